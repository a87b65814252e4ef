#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Base/Console.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Networking/Http.h"
#include "Files/Networking/LoopbackServer.h"
#include "Files/Support/DS_Map.h"
#include "support/ScriptHarness.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Platform/TBitmap.h"
#include "Files/Run/Run_Load.h"
#include "Files/Script/Script_Main.h"
#include "Files/Support/Support_CRC32.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"
#include "support/ConsoleCapture.h"
#include "support/FileAreas.h"
#include "support/TestSupport.h"

namespace {

using packwriter::Project;

class Backgrounds : public ::testing::Test {
protected:
    // The last argument replaces a value already set, so each test gets its own data folder.
    // m_home is a member, so the folder exists before SetUp and goes after TearDown.
    void SetUp() override { setenv("XDG_DATA_HOME", m_home.path().c_str(), 1); }
    void TearDown() override {
        // Requests end before the table is cleared, because the completion of a web image writes
        // into a background slot.
        Http_Shutdown();
        Background_Clear();
        Package_Free();
        Script_Clear();
        Option_Init();
        Object_FreeAll();
    }
    // Turns the project into package bytes and loads them as a game would be loaded. ASSERT_
    // macros return void, so this function, which returns bool, has to use EXPECT_ for the write
    // step.
    bool Load(const Project& project) {
        packwriter::Output out;
        std::string error;
        EXPECT_TRUE(packwriter::Write(project, {}, &out, &error)) << error;
        // out is gone when Load returns, while the loaded package stays in use until Package_Free
        // in TearDown, so the bytes move to a block of their own. Load does not free it.
        auto* block = static_cast<unsigned char*>(MEM_ALLOC(out.package.size()));
        std::memcpy(block, out.package.data(), out.package.size());
        // The header pass comes first: the main pass takes its range from Package_Start and
        // Package_Size, not from the local block.
        Package_HeaderPass(block, int(out.package.size()));
        return Package_MainPass(Package_Start(), Package_Size());
    }
    // A package with a 12 x 7 sky and an empty slot named "none".
    void LoadTwo() {
        Project p;
        packwriter::Background sky;
        sky.name = "bg_sky";
        sky.image = packwriter::FilledImage(12, 7, 0xFF3060C0);
        sky.smooth = true;
        packwriter::Background none;
        none.name = "none";
        // These flags are the reverse of the sky's, whose transparent and preload stay at their
        // defaults, so a mix-up between the two entries would show.
        none.transparent = true;
        none.preload = false;
        p.backgrounds = {sky, none};
        // A failed ASSERT_ leaves LoadTwo only; the test that called it goes on.
        ASSERT_TRUE(Load(p));
    }

    testsupport::TempDir m_home;
};

TEST_F(Backgrounds, PackageEntriesTakeTheirSizeFromThePageEntry) {
    LoadTwo();
    // The empty slot counts too. It has a record with size zero and no page entry, which keeps the
    // indices of the table equal to those of the package.
    ASSERT_EQ(Background_Count(), 2);
    const CBackground* sky = Background_Get(0);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->GetWidth(), 12);
    EXPECT_EQ(sky->GetHeight(), 7);
    EXPECT_TRUE(sky->GetSmooth() && sky->GetPreload() && !sky->GetTransparent());
    EXPECT_NE(sky->m_tpe, nullptr);
    EXPECT_EQ(sky->m_bitmap, nullptr) << "package backgrounds draw from their page";
    const CBackground* none = Background_Get(1);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetWidth(), 0);
    EXPECT_EQ(none->m_tpe, nullptr);
    EXPECT_TRUE(none->GetTransparent() && !none->GetPreload());
    Background_InitTextures();
    EXPECT_EQ(sky->m_texture, -1) << "no bitmap, no texture of its own";
}

TEST_F(Backgrounds, TheTableNamesAppendsDeletesAndAssigns) {
    LoadTwo();
    EXPECT_EQ(Background_Find("bg_sky"), 0);
    // Names are compared with their case.
    EXPECT_EQ(Background_Find("BG_SKY"), -1);
    // A new slot goes at the end and takes its name from its index: two entries exist, so the
    // index is 2 and the name "__newbackground2".
    EXPECT_EQ(Background_AddNew(), 2);
    EXPECT_STREQ(Background_GetName(2), "__newbackground2");
    // Deleting leaves a hole and moves nothing. Index 1 then has no background to delete again and
    // no name, and the next new one gets 3, not 1.
    EXPECT_TRUE(Background_Delete(1));
    EXPECT_FALSE(Background_Delete(1));
    EXPECT_STREQ(Background_GetName(1), "<undefined>");
    EXPECT_EQ(Background_AddNew(), 3) << "a hole is never reused";

    // The destination comes first, the source second. Slot 1 is the hole made above, so there is
    // nothing to copy and slot 0 must keep its 12 x 7 image.
    EXPECT_FALSE(Background_Assign(0, 1)) << "empty source";
    EXPECT_FALSE(Background_Assign(9, 0)) << "destination outside the table";
    ASSERT_NE(Background_Get(0), nullptr);
    EXPECT_EQ(Background_Get(0)->GetWidth(), 12) << "unchanged";
    ASSERT_TRUE(Background_Assign(1, 0));
    ASSERT_TRUE(Background_Exists(1)) << "the empty destination gets a record";
    EXPECT_EQ(Background_Get(1)->GetWidth(), 12);
    // A copied package background shares the page entry of its source. Backgrounds with a bitmap
    // of their own behave differently: the copy gets separate pixels.
    EXPECT_EQ(Background_Get(1)->m_tpe, Background_Get(0)->m_tpe);
    EXPECT_EQ(Background_Duplicate(7), -1);
    const int copy = Background_Duplicate(0);
    // Slots 0 to 3 are taken, the once empty slot 1 included, so the duplicate is appended as 4.
    EXPECT_EQ(copy, 4);
    EXPECT_STREQ(Background_GetName(copy), "__newbackground4");
    ASSERT_NE(Background_Get(copy), nullptr);
    EXPECT_EQ(Background_Get(copy)->GetHeight(), 7);
}

TEST_F(Backgrounds, OversizedImagesBecomeBlueAtTheLimit) {
    // Only the width is over the limit, so only it may change: 5000 becomes 4096 while 300 stays.
    // The green fill tells the real image from the blue one put in its place.
    std::vector<uint32_t> pixels(5000 * 300, 0xFF00FF00);
    BitmapLoader* loader = BitmapLoader_Create(pixels.data(), 5000, 300);
    auto* image = static_cast<TBitmap*>(loader->GetBitmap(0));
    testsupport::ConsoleCapture console;
    CBackground b;
    b.CreateFromBitmap(image, false, false, true, true);
    EXPECT_NE(console.text().find("exceeds maximum texture size of 4096\n"), std::string::npos) << console.text();
    EXPECT_EQ(b.GetWidth(), 4096);
    EXPECT_EQ(b.GetHeight(), 300);
    ASSERT_NE(b.m_bitmap, nullptr);
    EXPECT_EQ(b.m_bitmap->GetWidth(), 4096);
    EXPECT_EQ(b.m_bitmap->Pixel(17, 100), 0xFF0000FFu) << "opaque blue, not the image";
    // The background has its own bitmap, so the test still owns both the image and the loader and
    // deletes each.
    delete image;
    delete loader;
}

TEST_F(Backgrounds, ColourGradientAlphaAndAssign) {
    CBackground red, copy;
    // Colours given to CreateColour carry red in the lowest byte, while pixels read back have
    // alpha on top, then red, green and blue. 0x0000FF therefore comes back as 0xFFFF0000.
    red.CreateColour(3, 2, 0x0000FF, true);
    EXPECT_EQ(red.GetWidth(), 3);
    EXPECT_EQ(red.m_bitmap->Pixel(2, 1), 0xFFFF0000u);
    copy.Assign(&red);
    EXPECT_NE(copy.m_bitmap, red.m_bitmap) << "a copy owns its own pixels";
    EXPECT_EQ(copy.m_bitmap->Pixel(0, 0), 0xFFFF0000u);
    // An Assign that freed the old bitmap before copying would lose the image here, as source and
    // destination are the same object.
    copy.Assign(&copy);
    EXPECT_NE(copy.m_bitmap, nullptr) << "assigning to itself keeps the image";

    // plain has no bitmap to receive alpha, so the call reports this and changes nothing in red,
    // which does have one.
    CBackground plain;
    testsupport::ConsoleCapture console;
    plain.SetAlphaFromBackground(&red);
    EXPECT_EQ(console.text(), "Both bitmaps need to be duplicated first\n");

    CBackground ramp;
    ramp.CreateGradient(4, 1, 0x000000, 0xFFFFFF, 0, false);
    // Compares just the blue byte of the first and last pixel: the ramp has to rise from left to
    // right, with no exact steps demanded.
    EXPECT_LT(ramp.m_bitmap->Pixel(0, 0) & 0xFF, ramp.m_bitmap->Pixel(3, 0) & 0xFF);
}

TEST_F(Backgrounds, AddReadsFilesFromTheSaveAreaThenTheGameFolder) {
    testsupport::FileAreas areas;
    // Alpha 0x80 is neither clear nor opaque, so a load that drops or forces the alpha would be
    // noticed.
    const std::string png = packwriter::EncodePNG(packwriter::FilledImage(5, 4, 0x80FFFFFF));
    areas.PutGame("sky.png", png);
    Background_Clear();
    EXPECT_EQ(Background_Add("missing.png", false, false, true), -1);
    EXPECT_EQ(Background_Count(), 0) << "nothing is added for a missing file";
    EXPECT_EQ(Background_Add("HTTP://example.org/a.png", false, false, true), -1) << "the web prefix is exact";
    // The file is only in the game folder at this point, so this add shows the fallback after the
    // save area was searched.
    const int index = Background_Add("sky.png", false, false, true);
    ASSERT_EQ(index, 0);
    ASSERT_NE(Background_Get(0), nullptr);
    EXPECT_EQ(Background_Get(0)->GetWidth(), 5);
    ASSERT_NE(Background_Get(0)->m_bitmap, nullptr);
    EXPECT_EQ(Background_Get(0)->m_bitmap->Pixel(0, 0) >> 24, 0x80u) << "kept alpha without background removal";
    // The alpha form takes just one flag and marks the background as transparent by itself.
    ASSERT_EQ(Background_AddAlpha("sky.png", true), 1);
    EXPECT_TRUE(Background_Get(1)->GetTransparent());

    // The same name now exists in both places with different sizes: width 2 means the save area
    // was read, width 5 the game folder.
    areas.PutSave("sky.png", packwriter::EncodePNG(packwriter::FilledImage(2, 2, 0xFF000000)));
    EXPECT_TRUE(Background_Replace(0, "sky.png", false, false, true));
    EXPECT_EQ(Background_Get(0)->GetWidth(), 2) << "the save area's copy comes first";
    // Replacing needs both an index inside the table, which holds two entries here, and a file
    // that can be found.
    EXPECT_FALSE(Background_Replace(5, "sky.png", false, false, true));
    EXPECT_FALSE(Background_Replace(0, "gone.png", false, false, true));

}

// A PNG whose header declares w x h over the data of a 1 x 1 image: every
// decode of it fails, so what is made of it was made from the header alone.
std::string DeclaredPNG(uint32_t w, uint32_t h) {
    std::string png = testsupport::EncodeOneBitPNG(1, 1);
    // Writes v with its highest byte first, as PNG stores numbers: 5000 is 0x1388 and becomes 00
    // 00 13 88.
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + size_t(i)] = char(v >> (24 - 8 * i));
    };
    put(16, w);  // the header chunk's data follows the signature, its length and its type
    put(20, h);
    // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12, and is
    // stored right behind them at 12 + 17 = 29. It has to follow both size changes. CRC32 leaves
    // the final complement to its caller, hence the ~. With a matching checksum the header is
    // valid and only the pixel data falls short.
    put(29, ~CRC32(png.data() + 12, 17));
    return png;
}

// An image wider or taller than the largest texture gives an opaque blue
// background of the clamped size, made from the size in its header: the
// image is never decoded, so an absurd header costs one 4096 x 4096 image.
TEST_F(Backgrounds, ImageFilesBeyondTheLargestTextureBecomeBlueFromTheirHeader) {
    testsupport::FileAreas areas;
    // This one holds real data for 300 x 5000 pixels; the other two have only a header that claims
    // their size.
    areas.PutSave("tall.png", testsupport::EncodeOneBitPNG(300, 5000));
    areas.PutSave("wide.png", DeclaredPNG(5000, 300));
    areas.PutSave("absurd.png", DeclaredPNG(100000, 100000));
    // Makes sure of the premise first: if these files could be decoded, a blue background would
    // not prove that the header alone was used.
    for (const char* name : {"wide.png", "absurd.png"}) {
        const std::string bytes = testsupport::ReadFile(areas.save + name);
        int w = 0, h = 0;
        ASSERT_EQ(DecodePNG(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), &w, &h, false),
                  nullptr)
            << name << " must not decode";
        FreeDecodedPNG();
    }
    Background_Clear();
    testsupport::DebugConsoleCapture console;
    const struct {
        const char* name;
        int width, height;
    } rows[] = {{"tall.png", 300, 4096}, {"wide.png", 4096, 300}, {"absurd.png", 4096, 4096}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Emptied for each row, so the exact comparison below sees the messages of this one file.
        console.out.clear();
        const int index = Background_Add(r.name, true, true, false);
        ASSERT_GE(index, 0);
        const CBackground* b = Background_Get(index);
        ASSERT_NE(b, nullptr);
        // Width and height are clamped separately: 300 x 5000 becomes 300 x 4096, and 100000 x
        // 100000 becomes 4096 x 4096.
        EXPECT_EQ(b->GetWidth(), r.width);
        EXPECT_EQ(b->GetHeight(), r.height);
        EXPECT_TRUE(b->GetTransparent() && b->GetSmooth() && !b->GetPreload()) << "the flags as given";
        ASSERT_NE(b->m_bitmap, nullptr);
        EXPECT_EQ(b->m_bitmap->GetWidth(), r.width);
        EXPECT_EQ(b->m_bitmap->GetHeight(), r.height);
        // The far corner is read, which shows that the blue fill reaches the end of the clamped
        // image.
        EXPECT_EQ(b->m_bitmap->Pixel(r.width - 1, r.height - 1), 0xFF0000FFu) << "opaque blue, not the image";
        EXPECT_EQ(console.out,
                  "Error creating background: image width or height exceeds maximum texture size of 4096\n")
            << "nothing tries to decode it";
    }
    // Replacing and the alpha forms take the same path.
    ASSERT_TRUE(Background_Replace(0, "wide.png", false, false, true));
    // Packs both sizes into one number: 4096 * 10000 + 300 = 40960300.
    EXPECT_EQ(Background_Get(0)->GetWidth() * 10000 + Background_Get(0)->GetHeight(), 40960300);
    EXPECT_TRUE(Background_Get(0)->GetPreload());
    const int alpha = Background_AddAlpha("tall.png", true);
    // The three rows took slots 0 to 2, and replacing slot 0 added none.
    ASSERT_EQ(alpha, 3);
    EXPECT_EQ(Background_Get(alpha)->GetHeight(), 4096);
    ASSERT_TRUE(Background_ReplaceAlpha(alpha, "absurd.png", false));
    EXPECT_EQ(Background_Get(alpha)->GetWidth(), 4096);
}

// Steps the request list until no request is left; the event maps' fields.
std::vector<std::string> FinishDownloads() {
    // Holds one text per finished request, in the order in which they are finished.
    std::vector<std::string> maps;
    // Two minutes at most: the limit only ends a broken run.
    for (int i = 0; i < 24000 && Http_ListHead() != nullptr; ++i) {
        Http_ReapThreads();
        // Only the head is looked at, so requests are finished in list order even if a later one
        // completes sooner. An unfinished head costs a 5 ms wait, and 24000 such waits make the
        // two minutes.
        HTTP_REQ_CONTEXT* c = Http_ListHead();
        if (c->m_state != HTTP_STATE_COMPLETE) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        int32_t map = -1;
        // The completion puts the downloaded image into its background, builds the event's map and
        // hands its index back through map. Until it runs, the slot keeps what it had.
        EXPECT_EQ(c->m_pCompletion(c, c->m_pUserData, &map), 60);
        std::string fields;
        CDS_Map* m = DS_MapFromIndex(map);
        // Each field becomes "key=value " with a space behind it, so a search for "id=0 " cannot
        // match a longer number that starts with 0.
        for (const VMValue* k = m->FindFirst(); k != nullptr; k = m->FindNext(k))
            fields += std::string(k->str) + "=" + testsupport::ValueForm(m->Find(k)->value) + " ";
        maps.push_back(fields);
        // The fields have been copied to text by now, so the map can go.
        Http_DestroyMap(map);
        // The cleanup still works on the context, so removal comes after it. Without the removal
        // the loop would meet the same head again.
        if (c->m_pCleanup) c->m_pCleanup(c);
        Http_RemoveRequest(c);
    }
    return maps;
}

TEST_F(Backgrounds, WebImagesGetTheirSlotAtOnceAndTheirPixelsWithTheEvent) {
    LoopbackServer server;
    server.extra["/a.png"] = packwriter::EncodePNG(packwriter::FilledImage(6, 3, 0xFF00FF00));
    // The server delivers this without trouble, so the failure comes from decoding and not from
    // the download.
    server.extra["/junk.png"] = "not an image";
    testsupport::CaptureConsole console;
    tagIConsole* old = DebugConsole;
    DebugConsole = &console;
    Background_Clear();
    const int web = Background_Add(server.Url("/a.png").c_str(), false, false, true);
    ASSERT_EQ(web, 0) << "a web image gets its slot at once";
    ASSERT_NE(Background_Get(web), nullptr);
    EXPECT_EQ(Background_Get(web)->GetWidth(), 0);
    std::vector<std::string> maps = FinishDownloads();
    ASSERT_EQ(maps.size(), 1u);
    // The id is the background's index, and a status of 0 goes with an image that arrived.
    EXPECT_NE(maps[0].find("id=0 "), std::string::npos) << maps[0];
    EXPECT_NE(maps[0].find("http_status=200 "), std::string::npos) << maps[0];
    EXPECT_NE(maps[0].find("status=0 "), std::string::npos) << maps[0];
    EXPECT_NE(maps[0].find("filename=\"" + server.Url("/a.png") + "\""), std::string::npos) << maps[0];
    EXPECT_EQ(Background_Get(web)->GetWidth(), 6);

    // The answer is false although both requests have been started, as the two maps below show.
    // What became of them is known only once their events run.
    EXPECT_FALSE(Background_Replace(web, server.Url("/junk.png").c_str(), false, false, true));
    EXPECT_FALSE(Background_Replace(web, server.Url("/missing.png").c_str(), false, false, true));
    maps = FinishDownloads();
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(Background_Get(web)->GetWidth(), 6) << "a failed download leaves the image";
    // The decode message names Sprite_Add for backgrounds too, and the test holds it to that text.
    EXPECT_NE(console.out.find("Failed to decode data in Sprite_Add " + server.Url("/junk.png")), std::string::npos);
    DebugConsole = old;
}

// Web images of each kind beyond the largest texture are sized from their
// header like files, and never decoded.
TEST_F(Backgrounds, WebImagesBeyondTheLargestTextureBecomeBlueFromTheirHeader) {
    LoopbackServer server;
    const std::vector<uint8_t> grey(size_t(8) * 5000, 128);
    server.extra["/tall.jpg"] = testsupport::EncodeJPEG(grey.data(), 8, 5000, 1, 90);
    // 4097 is one past the limit, the smallest height that has to be clamped.
    server.extra["/tall.gif"] = testsupport::EncodeOneColourGIF(2, 4097);
    server.extra["/wide.png"] = DeclaredPNG(5000, 300);
    server.extra["/absurd.png"] = DeclaredPNG(100000, 100000);
    testsupport::DebugConsoleCapture console;
    Background_Clear();
    const struct {
        const char* path;
        int width, height;
    } rows[] = {{"/tall.jpg", 8, 4096}, {"/tall.gif", 2, 4096}, {"/wide.png", 4096, 300}, {"/absurd.png", 4096, 4096}};
    // All four requests are queued before any is finished. Slots are given at once, so row i
    // belongs to background i whatever the downloads do.
    for (const auto& r : rows) EXPECT_GE(Background_Add(server.Url(r.path).c_str(), false, false, false), 0);
    ASSERT_EQ(FinishDownloads().size(), std::size(rows));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].path);
        const CBackground* b = Background_Get(i);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetWidth(), rows[i].width);
        EXPECT_EQ(b->GetHeight(), rows[i].height);
        ASSERT_NE(b->m_bitmap, nullptr);
        EXPECT_EQ(b->m_bitmap->Pixel(0, 0), 0xFF0000FFu);
    }
    // Either message would mean that an image was handed to a decoder instead of being sized from
    // its header.
    EXPECT_EQ(console.out.find("Failed to decode"), std::string::npos) << console.out;
    EXPECT_EQ(console.out.find("larger than the largest texture"), std::string::npos) << console.out;
}

}  // namespace
