// The FONT chunk as the writer makes it, read back into the font table;
// damaged chunks; the table's add, replace and delete rules; sprite fonts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Run/Run_Load.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Support/Support_Stream.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"
#include "support/ConsoleCapture.h"
#include "support/TestSupport.h"

namespace {

using packwriter::Project;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Three 8 x 8 frames side by side; frame i is solid in its first 2i + 2 columns.
packwriter::Image Strip() {
    packwriter::Image strip;
    strip.width = 24;
    strip.height = 8;
    strip.pixels.assign(24 * 8, 0);
    for (int f = 0; f < 3; ++f)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 2 * f + 2; ++x) strip.pixels[size_t(y * 24 + f * 8 + x)] = 0xFFFFFFFFu;
    return strip;
}

packwriter::Font StripFont() {
    packwriter::Font f;
    f.name = "fnt_strip";
    f.faceName = "Strip";
    const packwriter::Image strip = Strip();
    f.stripPixels = strip.pixels;
    f.stripWidth = strip.width;
    f.stripHeight = strip.height;
    f.stripFrames = 3;
    f.stripCharacters = "abc";
    f.size = 8;
    f.first = 97;
    f.last = 99;
    f.charset = 1;
    f.antialias = 2;
    f.bold = true;
    return f;
}

// The same three frames as a sprite.
packwriter::Sprite StripSprite() {
    packwriter::Sprite s;
    s.name = "spr_glyphs";
    const packwriter::Image strip = Strip();
    for (int f = 0; f < 3; ++f) {
        packwriter::Image frame;
        frame.width = frame.height = 8;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) frame.pixels.push_back(strip.pixels[size_t(y * 24 + f * 8 + x)]);
        s.frames.push_back(frame);
    }
    s.masks = packwriter::Masks::None;
    return s;
}

std::vector<uint16_t> Text16(const char* s) {
    std::vector<uint16_t> out(s, s + std::strlen(s));
    out.push_back(0);
    return out;
}

class FontChunk : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_DATA_HOME", m_home.path().c_str(), 1); }
    void TearDown() override {
        Font_Init();
        Sprite_Clear();
        Package_Free();
        Script_Clear();
        Option_Init();
        Object_FreeAll();
    }
    std::string Bytes(const Project& project) {
        packwriter::Output out;
        std::string error;
        EXPECT_TRUE(packwriter::Write(project, {}, &out, &error)) << error;
        return out.package;
    }
    bool LoadBytes(const std::string& bytes) {
        auto* block = static_cast<unsigned char*>(MEM_ALLOC(bytes.size()));
        std::memcpy(block, bytes.data(), bytes.size());
        Package_HeaderPass(block, int(bytes.size()));
        return Package_MainPass(Package_Start(), Package_Size());
    }
    Project Fonts() {
        Project p;
        p.fonts = {StripFont()};
        if (std::filesystem::exists(kDejaVu)) {
            packwriter::Font tt;
            tt.name = "fnt_sans";
            tt.faceName = "DejaVu Sans";
            tt.trueTypeFile = kDejaVu;
            tt.size = 16;
            tt.first = 32;
            tt.last = 126;
            tt.italic = true;
            p.fonts.push_back(tt);
        }
        p.sprites = {StripSprite()};
        p.characterTable.resize(256);
        for (int i = 0; i < 256; ++i) p.characterTable[size_t(i)] = uint16_t(i >= 65 && i <= 67 ? i + 1 : i);
        return p;
    }
    // The offset of the FONT chunk's data in the package bytes.
    static size_t FontData(const std::string& bytes) { return bytes.find("FONT") + 8; }
    static uint32_t U32(const std::string& b, size_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    static void Put32(std::string* b, size_t at, uint32_t v) { std::memcpy(b->data() + at, &v, 4); }

    testsupport::TempDir m_home;
};

TEST_F(FontChunk, EntriesReadBackWithTheirGlyphsAndStyles) {
    ASSERT_TRUE(LoadBytes(Bytes(Fonts())));
    ASSERT_TRUE(Font_Exists(0));
    EXPECT_STREQ(Font_GetName(0), "fnt_strip");
    EXPECT_EQ(Font_Find("fnt_strip"), 0);
    CFontZQ* f = Font_Get(0);
    EXPECT_STREQ(f->GetFontName(), "Strip");
    EXPECT_EQ(f->GetSize(), 8);
    EXPECT_TRUE(f->GetBold());
    EXPECT_FALSE(f->GetItalic());
    // The first word keeps its character in the low bits; charset and antialias come out.
    EXPECT_EQ(f->GetFirst(), 97);
    EXPECT_EQ(f->GetLast(), 99);
    EXPECT_EQ(f->GetCharset(), 1);
    EXPECT_EQ(f->GetAntialias(), 2);
    ASSERT_NE(f->GetPageEntry(), nullptr);
    // Proportional frames: 2, 4 and 6 columns wide, one pixel of separation.
    EXPECT_EQ(f->CharWidth('a'), 3);
    EXPECT_EQ(f->CharWidth('b'), 5);
    EXPECT_EQ(f->CharWidth('c'), 7);
    EXPECT_EQ(f->CharWidth('z'), 0);  // absent: measures nothing
    EXPECT_EQ(f->TextWidth(Text16("abzc").data()), 15);
    EXPECT_EQ(f->TextHeight(nullptr), 8);
    EXPECT_EQ(f->GlyphAt(1).x, 8);
    EXPECT_EQ(f->GlyphAt(1).width, 4);
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu font (fonts-dejavu-core)";
    CFontZQ* sans = Font_Get(1);
    ASSERT_NE(sans, nullptr);
    EXPECT_TRUE(sans->GetItalic());
    EXPECT_EQ(sans->GetGlyphCount(), 95);
    EXPECT_GT(sans->CharWidth('W'), sans->CharWidth('i'));
    EXPECT_EQ(sans->GetLineHeight(), 19);  // the face's line height at 16 pixels
}

TEST_F(FontChunk, DamagedChunksAreRefusedWithAMessage) {
    const std::string good = Bytes(Fonts());
    const size_t data = FontData(good);
    const uint32_t entry = U32(good, data + 4);
    const uint32_t glyph = U32(good, entry + 44);
    struct Damage {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Damage cases[] = {
        {"count beyond the chunk", data, 0x00FFFFFF},
        {"entry offset outside the package", data + 4, 0xFFFFFFF0u},
        {"glyph count beyond the package", entry + 40, 0x40000000},
        {"glyph offset outside the package", entry + 44, 0xFFFFFFF0u},
        {"glyph wider than its sheet", glyph + 4, 0x7F000000},  // y and width: width 0x7F00
        {"page entry outside the package", entry + 28, 0xFFFFFFF0u},
    };
    for (const Damage& d : cases) {
        std::string bad = good;
        Put32(&bad, d.at, d.value);
        testsupport::ConsoleCapture console;
        EXPECT_FALSE(LoadBytes(bad)) << d.what;
        EXPECT_NE(console.text().find("FONT chunk is damaged"), std::string::npos) << d.what;
        EXPECT_EQ(Font_Count(), 0) << d.what;
        Package_Free();
    }
}

// A glyph list with an empty offset and two records out of order still
// loads: the empty one is simply absent, and lookups find the others.
TEST_F(FontChunk, GlyphListsWithGapsOrOutOfOrderStillLoad) {
    std::string bytes = Bytes(Fonts());
    const size_t data = FontData(bytes);
    const uint32_t entry = U32(bytes, data + 4);
    const uint32_t a = U32(bytes, entry + 44), c = U32(bytes, entry + 52);
    Put32(&bytes, entry + 44, c);  // 'c' first, then 'b', then 'a'
    Put32(&bytes, entry + 52, a);
    ASSERT_TRUE(LoadBytes(bytes));
    EXPECT_EQ(Font_Get(0)->CharWidth('a'), 3);
    EXPECT_EQ(Font_Get(0)->CharWidth('b'), 5);
    EXPECT_EQ(Font_Get(0)->CharWidth('c'), 7);
    Font_Init();
    Package_Free();
    Put32(&bytes, entry + 48, 0);  // no record for 'b'
    ASSERT_TRUE(LoadBytes(bytes));
    EXPECT_EQ(Font_Get(0)->GetGlyphCount(), 2);
    EXPECT_EQ(Font_Get(0)->CharWidth('b'), 0);
    EXPECT_EQ(Font_Get(0)->CharWidth('c'), 7);
}

TEST_F(FontChunk, AddsAppendAndDeletedSlotsStayEmpty) {
    ASSERT_TRUE(LoadBytes(Bytes(Fonts())));
    const int count = Font_Count();
    // A missing file still gives a new index, with a console line.
    testsupport::ConsoleCapture console;
    const int added = Font_Add("missing.ttf", 12, false, false, -5, 900);
    EXPECT_EQ(added, count);
    EXPECT_EQ(std::string(Font_GetName(added)), "__newfont" + std::to_string(count));
    EXPECT_NE(console.text().find("FreeType :: unable to find font file missing.ttf"), std::string::npos);
    EXPECT_EQ(Font_Get(added)->GetGlyphCount(), 0);
    EXPECT_EQ(Font_Get(added)->GetFirst(), 0);
    EXPECT_EQ(Font_Get(added)->GetLast(), 255);

    EXPECT_TRUE(Font_Delete(0));
    EXPECT_FALSE(Font_Exists(0));
    EXPECT_STREQ(Font_GetName(0), "<undefined>");
    EXPECT_FALSE(Font_Delete(0));
    EXPECT_EQ(Font_AddSpriteExt(0, "xyz", true, 0), count + 1);

    // Replacing keeps the slot's name; an index outside the table is refused.
    EXPECT_TRUE(Font_ReplaceSpriteExt(added, 0, "pq", false, 2));
    EXPECT_EQ(std::string(Font_GetName(added)), "__newfont" + std::to_string(count));
    EXPECT_EQ(Font_Get(added)->GetSprite(), 0);
    EXPECT_FALSE(Font_Replace(99, "x.ttf", 10, false, false, 32, 127));
}

TEST_F(FontChunk, SpriteFontsTakeTheirCodesFromTheTableOrDirectly) {
    ASSERT_TRUE(LoadBytes(Bytes(Fonts())));
    // Entries 65 to 67 of the package's table hold 66 to 68.
    const int viaTable = Font_AddSprite(0, 65, true, 1);
    CFontZQ* f = Font_Get(viaTable);
    EXPECT_EQ(f->CharWidth(65), 0);
    EXPECT_EQ(f->CharWidth(66), 3);
    EXPECT_EQ(f->CharWidth(68), 7);
    EXPECT_EQ(f->GetFirst(), 32);  // the appended space has the smallest code
    EXPECT_EQ(f->GetLast(), 36);
    ASSERT_TRUE(Font_ReplaceSprite(viaTable, 0, 65, true, 1));
    f = Font_Get(viaTable);
    EXPECT_EQ(f->CharWidth(65), 3);
    EXPECT_EQ(f->CharWidth(67), 7);
}

TEST_F(FontChunk, SpriteFontSpacingRules) {
    ASSERT_TRUE(LoadBytes(Bytes(Fonts())));
    // No space among the characters: one is appended, as wide as the widest.
    CFontZQ* f = Font_Get(Font_AddSpriteExt(0, "abc", true, 1));
    EXPECT_EQ(f->CharWidth(' '), 7);
    EXPECT_EQ(f->GetLineHeight(), 8);
    // Not proportional: every character advances by the sprite width plus the separation.
    f = Font_Get(Font_AddSpriteExt(0, "a c", false, 2));
    EXPECT_EQ(f->CharWidth('a'), 10);
    EXPECT_EQ(f->CharWidth(' '), 10);
    EXPECT_EQ(f->CharWidth('c'), 10);
    // More characters than frames: the rest are dropped.
    f = Font_Get(Font_AddSpriteExt(0, "abcdef", true, 0));
    EXPECT_EQ(f->CharWidth('d'), 0);
    EXPECT_EQ(f->GetGlyphCount(), 4);
}

}  // namespace

namespace {

// The older stream form: versions 540 (zlib sheet) and 800 (plain sheet).
void WriteFontStream(CStream* s, int version, int sheetWidth, int sheetHeight) {
    s->WriteInteger(version);
    s->WriteString("Old Face");
    s->WriteInteger(11);
    s->WriteBoolean(1);
    s->WriteBoolean(0);
    s->WriteInteger(int(0x04020000 | 32));  // antialias 3, charset 2, first 32
    s->WriteInteger(127);
    for (int code = 0; code < 256; ++code)
        for (int v : {code, 0, 5, 9, code == 'A' ? 6 : 0, 1}) s->WriteInteger(v);
    s->WriteInteger(sheetWidth);
    s->WriteInteger(sheetHeight);
    CStream sheet(0);
    for (int i = 0; i < sheetWidth * sheetHeight; ++i) {
        const uint8_t b = uint8_t(i);
        sheet.WriteBuffer(&b, 1);
    }
    if (version == 540) ZCompressStream(s, &sheet);
    else s->WriteBuffer(sheet.GetData(), sheet.GetPosition());
}

TEST(FontStream, BothVersionsReadTheirSheet) {
    for (int version : {540, 800}) {
        CStream s(0);
        WriteFontStream(&s, version, 4, 3);
        s.SetPosition(0);
        CFontZQ font;
        ASSERT_TRUE(font.LoadFromStream(&s)) << version;
        EXPECT_STREQ(font.GetFontName(), "Old Face");
        EXPECT_EQ(font.GetSize(), 11);
        EXPECT_TRUE(font.GetBold());
        EXPECT_EQ(font.GetFirst(), 32);
        EXPECT_EQ(font.GetCharset(), 2);
        EXPECT_EQ(font.GetAntialias(), 3);
        EXPECT_EQ(font.GetGlyphCount(), 256);
        EXPECT_EQ(font.CharWidth('A'), 6);
        EXPECT_EQ(font.GetLineHeight(), 9);
    }
    // An unknown version, and a sheet longer than the stream, are refused.
    CStream bad(0);
    WriteFontStream(&bad, 700, 4, 3);
    bad.SetPosition(0);
    CFontZQ font;
    EXPECT_FALSE(font.LoadFromStream(&bad));
    CStream cut(0);
    WriteFontStream(&cut, 800, 4, 3);
    CStream shorter(cut.GetPosition() - 2);  // exactly as long as its bytes
    shorter.WriteBuffer(cut.GetData(), cut.GetPosition() - 2);
    shorter.SetPosition(0);
    EXPECT_FALSE(font.LoadFromStream(&shorter));
}

}  // namespace
