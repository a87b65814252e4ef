// Skeleton sprites and the posed skeleton of each instance: loading, frames
// turned into animation time, drawing and the collision tests.
#include "Files/Animation/SkeletonAnimation_Class.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "Files/Base/Console.h"
#include "Files/Code/Value.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Support/DS_Map.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3D9/D3D9Shim.h"

namespace {

constexpr int kEventAnimationUpdate = 58;

// The page image of the package sprite being loaded; null while a file loads.
struct PageImage {
    // These four values describe the image inside the package block and own nothing. LoadFromData
    // sets them just before the atlas is read and clears them straight after, and
    // Skeleton_CreateAtlasPageTexture takes a non-null bytes as the sign to use this image instead
    // of opening a file.
    const uint8_t* bytes = nullptr;
    int32_t size = 0, width = 0, height = 0;
} g_pageImage;

// The key starts at a fixed byte and runs on with each stored byte.
constexpr uint8_t kScrambleSeed = 0xA7;
// The key moves on by the stored byte, not the plain one, so both directions walk through the same
// keys. A plain 0x41 under the seed 0xA7 is stored as 0xE6, and the next key is (167 * 5 + 230 +
// 1) mod 256 = 42.
uint8_t NextKey(uint8_t key, uint8_t stored) { return uint8_t(key * 5 + stored + 1); }

// Building a std::string from a null pointer is undefined, as is printing one with %s, so names
// that may be null pass through here first.
const char* Text(const char* s) { return s != nullptr ? s : ""; }

// A skeleton that does not read is named on the terminal too: the sprite is lost.
void TellNotRead(const char* spriteName, const char* why) {
    Console_Notice("Error: skeleton sprite %s: %s\n", Text(spriteName), why);
}

// A file is named by its path: a sprite being added from it has only the
// name the next sprite will take, and is dropped.
void TellFileNotRead(const std::string& path, const char* why) {
    Console_Notice("Error: skeleton file %s: %s\n", path.c_str(), why);
}

// With no room running, 30 stands in, so FrameCount still turns a duration into a usable number of
// frames.
float RoomSpeed() { return g_Run_Room != nullptr ? float(g_Run_Room->m_speed) : 30.0f; }

// Animation Update events running inside posing, nested.
int g_poseEvents = 0;
// A count rather than a flag: an Animation Update event may pose another skeleton and start a
// second event, and the end of the inner one must not hide that the outer is still running.
// Copying is barred because a copy would count down without having counted up.
struct PoseEventScope {
    PoseEventScope() { ++g_poseEvents; }
    ~PoseEventScope() { --g_poseEvents; }
    PoseEventScope(const PoseEventScope&) = delete;
    PoseEventScope& operator=(const PoseEventScope&) = delete;
};

}  // namespace

bool SkeletonAnimation_PoseEventRunning() { return g_poseEvents > 0; }

// Works in place. The key is advanced from bytes[i] after the write, when it already holds the
// stored byte that Unscramble will see.
void SkeletonAnimation_Scramble(uint8_t* bytes, size_t length) {
    uint8_t key = kScrambleSeed;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = uint8_t(bytes[i] ^ key);
        key = NextKey(key, bytes[i]);
    }
}

void SkeletonAnimation_Unscramble(uint8_t* bytes, size_t length) {
    uint8_t key = kScrambleSeed;
    for (size_t i = 0; i < length; ++i) {
        // The stored byte is saved before it is overwritten, because the next key depends on it
        // and not on the plain byte.
        const uint8_t stored = bytes[i];
        bytes[i] = uint8_t(stored ^ key);
        key = NextKey(key, stored);
    }
}

// --- runtime callbacks -----------------------------------------------------------

namespace {

// The device may pad a texture past its image; region coordinates are
// fractions of the page, so the page is widened by the padding.
void FitPageToTexture(skel::AtlasPage* page, int imageWidth, int imageHeight) {
    const TextureEntry* t = GR_Texture_Get_Entry(page->texture);
    if (t == nullptr || t->texelWidth <= 0 || t->texelHeight <= 0 || imageWidth <= 0 || imageHeight <= 0) return;
    // Assuming texelWidth is one over the texture's width, a 100 pixel image in a 128 pixel
    // texture gives 100 / (100 / 128) = 128, so a region at x 50 lies at 50/128 of the texture. If
    // the page is declared 200 wide for the same image, the result is 256, which keeps that scale.
    const double w = std::round(double(page->width) / (double(imageWidth) * t->texelWidth));
    const double h = std::round(double(page->height) / (double(imageHeight) * t->texelHeight));
    // Written as a negated range so that a NaN, which fails each comparison, is turned away too.
    // The page then keeps the size it had.
    if (!(w >= 1 && w <= 65536 && h >= 1 && h <= 65536)) return;
    page->width = int(w);
    page->height = int(h);
}

}  // namespace

namespace {

// The images the atlas being read has made into textures, by path (the
// package's one image under ""): pages that name an image again share its
// texture, so a few lines of atlas text cannot decode one image over and over.
struct PageTexture {
    int texture, width, height;
    const Texture* record;
};
// Shared at file level because the atlas reader reaches Skeleton_CreateAtlasPageTexture through a
// plain callback that has no argument for it. One load at a time may use it: a second
// PageTextureScope opened during a load would clear the first one's entries.
std::map<std::string, PageTexture> g_pageTextures;

// Lasts while one skeleton loads: the textures its atlas makes go to the
// data that keeps the atlas, or are freed with the scope when the load
// fails part-way (a page read, then a later page or the JSON not).
class PageTextureScope {
public:
    PageTextureScope() { g_pageTextures.clear(); }
    // After a successful load Take has already emptied the map, so nothing is left to free here.
    // On an early return the map still holds what was made, and those textures are disposed of.
    ~PageTextureScope() {
        for (const SkeletonPageTexture& t : Take()) Skeleton_DisposeAtlasPageTexture(t);
    }
    PageTextureScope(const PageTextureScope&) = delete;
    PageTextureScope& operator=(const PageTextureScope&) = delete;

    // Hands over ownership: the map is cleared, so the caller must see that the textures are
    // freed. Entries with texture -1 record an image that did not read and are left out.
    std::vector<SkeletonPageTexture> Take() {
        std::vector<SkeletonPageTexture> made;
        for (const auto& [path, t] : g_pageTextures)
            if (t.texture >= 0) made.push_back({t.texture, t.record});
        g_pageTextures.clear();
        return made;
    }
};

// The texture of the image, made once per atlas; texture -1 when it does not read.
PageTexture MakePageTexture(const std::string& key, const uint8_t* bytes, int size) {
    // A failed image is remembered as well, with texture -1, so further pages that name it do not
    // try to decode it again.
    auto found = g_pageTextures.find(key);
    if (found != g_pageTextures.end()) return found->second;
    PageTexture made{-1, 0, 0, nullptr};
    const uint32_t* pixels = bytes != nullptr ? DecodePNG(bytes, size, &made.width, &made.height, false) : nullptr;
    if (pixels != nullptr)
        made.texture =
            GR_Texture_Create_From_Pixels(made.width, made.height, pixels, size_t(made.width) * size_t(made.height) * 4);
    // Runs whether or not decoding worked, and has to come after the texture is made, because the
    // pixels are read from the decoder's buffer up to that point.
    FreeDecodedPNG();
    made.record = GR_Texture_Get_Record(made.texture);
    g_pageTextures.emplace(key, made);
    return made;
}

}  // namespace

// Callback of the atlas reader, run for a page. The image comes from the package block when one is
// set and from the file at path otherwise. If it does not read, the function returns without
// touching the page.
void Skeleton_CreateAtlasPageTexture(skel::AtlasPage* page, const std::string& path) {
    if (g_pageImage.bytes != nullptr) {
        const PageTexture t = MakePageTexture("", g_pageImage.bytes, g_pageImage.size);
        if (t.texture < 0) return;
        page->texture = t.texture;
        // The page takes the size given with the package, which may differ from that of the
        // decoded image. FitPageToTexture gets the decoded size and works out the ratio between
        // the two.
        page->width = g_pageImage.width;
        page->height = g_pageImage.height;
        FitPageToTexture(page, t.width, t.height);
        return;
    }
    PageTexture t{-1, 0, 0, nullptr};
    // The map is asked before the file is opened, so a page that repeats a path costs neither a
    // read nor a decode.
    if (g_pageTextures.count(path) != 0) {
        t = g_pageTextures[path];
    } else {
        int size = 0;
        unsigned char* bytes = LoadSave_ReadFile(path.c_str(), &size);
        t = MakePageTexture(path, bytes, size);
        MemoryManager::Free(bytes);
    }
    if (t.texture < 0) return;
    page->texture = t.texture;
    page->width = t.width;
    page->height = t.height;
    FitPageToTexture(page, t.width, t.height);
}

// Pages go with the data that holds them rather than staying for the whole
// game: kept, every replace or delete of a skeleton sprite left its pages behind.
void Skeleton_DisposeAtlasPageTexture(const SkeletonPageTexture& texture) {
    Texture* record = GR_Texture_Get_Record(texture.id);
    // The id alone does not prove ownership, since it may have been freed and given to another
    // texture. If the record found under it is not the one noted at creation, the texture is left
    // alone.
    if (record == nullptr || record != texture.record) return;
    // An instance may let go of the data just after drawing with it: what it
    // drew must keep its texture.
    if (Batch_HoldsTexture(record)) Batch_Flush();
    GR_Texture_Free(texture.id);
}

// Returns the whole file in a block that the caller releases with MemoryManager::Free, or null
// with length 0 when it cannot be opened or measured or is larger than 1 GiB. One extra byte holds
// a closing zero, so the text can also be used as a C string; length leaves that byte out.
char* Skeleton_ReadFile(const char* path, int* length) {
    *length = 0;
    FILE* f = LoadSave_FOpenRead(path);
    if (f == nullptr) return nullptr;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (size < 0 || size > (1L << 30)) {
        std::fclose(f);
        return nullptr;
    }
    char* block = static_cast<char*>(MEM_ALLOC(size_t(size) + 1));
    const size_t got = std::fread(block, 1, size_t(size), f);
    std::fclose(f);
    block[got] = '\0';
    *length = int(got);
    return block;
}

// --- skeleton sprite -----------------------------------------------------------------

bool CSkeletonSprite::LoadFromData(const uint8_t* data, size_t available, int32_t skeletonLength,
                                   int32_t atlasLength, int32_t pageSize, int32_t pageWidth, int32_t pageHeight,
                                   const char* spriteName) {
    // The old skeleton is let go before the new data is checked, so a load that fails leaves the
    // sprite empty rather than showing its former skeleton.
    Free();
    if (skeletonLength < 0 || atlasLength < 0 || pageSize < 0) return false;
    // The lengths are added in 64 bits, where three non-negative 32-bit values cannot wrap round
    // and slip under available. The block holds skeleton text, atlas text and page image in that
    // order: with lengths 1000, 200 and 5000 the atlas starts at 1000, the image at 1200, and 6200
    // bytes are needed.
    const uint64_t need = uint64_t(skeletonLength) + uint64_t(atlasLength) + uint64_t(pageSize);
    if (data == nullptr || need > available) return false;
    // The texts are unscrambled in copies: the package block stays as it was read.
    std::vector<uint8_t> skeleton(data, data + skeletonLength);
    std::vector<uint8_t> atlas(data + skeletonLength, data + skeletonLength + atlasLength);
    SkeletonAnimation_Unscramble(skeleton.data(), skeleton.size());
    SkeletonAnimation_Unscramble(atlas.data(), atlas.size());
    g_pageImage = {data + skeletonLength + atlasLength, pageSize, pageWidth, pageHeight};
    std::string error;
    auto a = std::make_unique<skel::Atlas>();
    PageTextureScope pages;
    const bool atlasRead =
        a->Read(reinterpret_cast<const char*>(atlas.data()), atlas.size(), "", Skeleton_CreateAtlasPageTexture, &error);
    // Cleared before the result is looked at, so the failure path too leaves no pointer into the
    // caller's block behind for a later load from files.
    g_pageImage = {};
    if (!atlasRead) {
        TellNotRead(spriteName, error.c_str());
        return false;
    }
    skel::SetYDown(true);
    // The atlas must be read first, because it is passed in for the skeleton's attachments to find
    // their regions. They keep pointing at it, which is why Keep stores both together.
    std::unique_ptr<skel::SkeletonData> read =
        skel::ReadSkeletonJson(reinterpret_cast<const char*>(skeleton.data()), skeleton.size(), a.get(), &error);
    if (read == nullptr) {
        TellNotRead(spriteName, error.c_str());
        return false;
    }
    Keep(std::move(a), std::move(read), pages.Take());
    return true;
}

// The extension is dropped and both files are found from the bare name: "sprites/hero.json"
// becomes folder "sprites/" and name "hero", and Load opens hero.atlas and hero.json there. The
// dot is searched for after the folder is cut off, so a dot in a folder name does no harm, and
// "hero.v2.json" gives "hero.v2".
bool CSkeletonSprite::LoadFromFile(const char* path) {
    const std::string p = Text(path);
    const size_t slash = p.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);
    g_pageImage = {};
    return Load(base, folder);
}

// Does the work of LoadFromData from two files on disk: atlas with its page images first, then the
// skeleton. The sprite is emptied at the start and filled by Keep at the very end, so a failure at
// either step leaves it unloaded.
bool CSkeletonSprite::Load(const std::string& baseName, const std::string& folder) {
    Free();
    std::string error;
    int length = 0;
    const std::string atlasPath = folder + baseName + ".atlas", jsonPath = folder + baseName + ".json";
    char* text = Skeleton_ReadFile(atlasPath.c_str(), &length);
    auto atlas = std::make_unique<skel::Atlas>();
    PageTextureScope pages;
    const bool atlasRead =
        text != nullptr && atlas->Read(text, size_t(length), folder, Skeleton_CreateAtlasPageTexture, &error);
    MemoryManager::Free(text);
    if (!atlasRead) {
        TellFileNotRead(atlasPath, text == nullptr ? "the atlas file cannot be read" : error.c_str());
        return false;
    }
    if (!atlas->regions.empty())
        DebugConsole->Output("First region name: %s, x: %d, y: %d\n", atlas->regions[0].name.c_str(),
                             atlas->regions[0].x, atlas->regions[0].y);
    DebugConsole->Output("First page name: %s, size: %d, %d\n", atlas->pages[0].name.c_str(), atlas->pages[0].width,
                         atlas->pages[0].height);
    text = Skeleton_ReadFile(jsonPath.c_str(), &length);
    skel::SetYDown(true);
    std::unique_ptr<skel::SkeletonData> data =
        text != nullptr ? skel::ReadSkeletonJson(text, size_t(length), atlas.get(), &error) : nullptr;
    MemoryManager::Free(text);
    if (data == nullptr) {
        TellFileNotRead(jsonPath, text == nullptr ? "the skeleton file cannot be read" : error.c_str());
        return false;
    }
    DebugConsole->Output("Default skin name: %s\n", data->defaultSkin != nullptr ? data->defaultSkin->name.c_str() : "");
    Keep(std::move(atlas), std::move(data), pages.Take());
    return true;
}

// The names gathered in the data's unapplied list are printed one per line. A sprite without data
// prints nothing.
void CSkeletonSprite::ReportUnapplied(const char* spriteName) const {
    if (Data() == nullptr) return;
    for (const std::string& what : Data()->unapplied)
        Console_Notice("Skeleton sprite %s: %s cannot be applied\n", Text(spriteName), what.c_str());
}

// Wraps a finished load in a new shared object instead of refilling an old one, so instances that
// still hold the previous data are not changed under their feet.
void CSkeletonSprite::Keep(std::unique_ptr<skel::Atlas> atlas, std::unique_ptr<skel::SkeletonData> data,
                           std::vector<SkeletonPageTexture> pageTextures) {
    auto shared = std::make_shared<SkeletonSpriteData>();
    shared->atlas = std::move(atlas);
    shared->data = std::move(data);
    shared->pageTextures = std::move(pageTextures);
    m_shared = std::move(shared);
}

// Instances still posing the data keep it until their next use.
void CSkeletonSprite::Free() {
    if (m_shared == nullptr) return;
    // The mark is set before the reset, since the reset may drop the last reference and destroy
    // the object.
    m_shared->retired = true;
    m_shared.reset();
}

SkeletonSpriteData::~SkeletonSpriteData() {
    // The attachments in the data point into the atlas, so the data goes first. The atlas itself
    // is a member and outlives this body, and the page textures are released in between.
    data.reset();
    for (const SkeletonPageTexture& t : pageTextures) Skeleton_DisposeAtlasPageTexture(t);
}

// When the instance being drawn has a skeleton of its own, that one is posed and drawn, so its
// animation, skin and attachments carry on from frame to frame. Otherwise DrawAnimation poses a
// throwaway skeleton with the first animation and the default skin.
void CSkeletonSprite::Draw(int frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                           float alpha) const {
    if (!IsLoaded()) return;
    skel::SetYDown(true);
    CInstance* inst = InstanceBeingDrawn;
    if (inst != nullptr) {
        if (CSkeletonInstance* s = inst->GetSkeletonInstance()) {
            s->SetFrame(frame, x, y, xscale, yscale, angle);
            DrawSkeleton(s->GetSkeleton(), colour, alpha);
            if (s->m_drawCollision) DrawCollisionShapes(s->GetBounds());
            return;
        }
    }
    DrawAnimation(nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha);
}

void CSkeletonSprite::DrawAnimation(const char* animation, const char* skin, int frame, float x, float y,
                                    float xscale, float yscale, float angle, uint32_t colour, float alpha) const {
    if (!IsLoaded()) return;
    skel::SetYDown(true);
    // A fresh instance is built for this one call and shares the loaded data. Animation and skin
    // are chosen before SetFrame, which then poses them at the requested frame; a null animation
    // keeps the first one that Init started.
    CSkeletonInstance temporary(this);
    if (animation != nullptr) temporary.SetAnimation(animation);
    temporary.SetSkin(skin);
    temporary.SetFrame(frame, x, y, xscale, yscale, angle);
    DrawSkeleton(temporary.GetSkeleton(), colour, alpha);
}

// Poses a temporary skeleton just as DrawAnimation does, but draws its bounds in place of its
// images. No skin is passed in, so the default one set by Init stays.
void CSkeletonSprite::DrawCollision(const char* animation, int frame, float x, float y, float xscale, float yscale,
                                    float angle) const {
    if (!IsLoaded()) return;
    skel::SetYDown(true);
    CSkeletonInstance temporary(this);
    if (animation != nullptr) temporary.SetAnimation(animation);
    temporary.SetFrame(frame, x, y, xscale, yscale, angle);
    DrawCollisionShapes(temporary.GetBounds());
}

// Draws the skeleton as it was last posed, slot by slot in draw order, so later slots cover
// earlier ones. Bones must already have their world transforms, which SetFrame computes. Slots
// that are empty or hold something other than a region are skipped.
void CSkeletonSprite::DrawSkeleton(const skel::Skeleton* skeleton, uint32_t colour, float alpha) {
    if (skeleton == nullptr) return;
    // The incoming colour has red in its low byte, while the vertices want red in bits 16 to 23.
    // With white skeleton and slot colours and alpha 1, the colour 0x0000FF comes out as
    // 0xFFFF0000.
    const float dr = float(colour & 0xFF) / 255.0f, dg = float((colour >> 8) & 0xFF) / 255.0f,
                db = float((colour >> 16) & 0xFF) / 255.0f;
    for (const int index : skeleton->drawOrder) {
        const skel::Slot& slot = skeleton->slots[size_t(index)];
        if (slot.attachment == nullptr || slot.attachment->type != skel::AttachmentType::Region) continue;
        const auto* region = static_cast<const skel::RegionAttachment*>(slot.attachment);
        float corners[8];
        region->ComputeWorldVertices(skeleton->bones[size_t(slot.bone)], corners);
        const int textureId = region->atlas != nullptr && region->region != nullptr
                                  ? region->atlas->PageTexture(*region->region)
                                  : -1;
        // Products outside the range are clamped before packing, as an overflowing channel would
        // spill into its neighbour. Fractions are cut off: an alpha of 0.5 gives 127.
        auto channel = [](float v) { return uint32_t(std::clamp(int(v), 0, 255)); };
        const uint32_t r = channel(255 * skeleton->colour.r * slot.colour.r * dr);
        const uint32_t g = channel(255 * skeleton->colour.g * slot.colour.g * dg);
        const uint32_t b = channel(255 * skeleton->colour.b * slot.colour.b * db);
        const uint32_t a = channel(255 * skeleton->colour.a * slot.colour.a * alpha);
        const uint32_t argb = (a << 24) | (r << 16) | (g << 8) | b;
        auto* v = static_cast<VertexXYZCUV*>(
            Batch_Alloc(int(D3DPT_TRIANGLELIST), GR_Texture_Get_Record(textureId), 24, 6));
        if (v == nullptr) return;
        const float z = GR_3D_Get_Depth();
        // Two triangles make up the quad, 1-2-3 and 3-0-1, sharing the edge between corners 1 and
        // 3.
        static const int kOrder[6] = {1, 2, 3, 3, 0, 1};  // corners run bottom-left, top-left, top-right, bottom-right
        for (int i = 0; i < 6; ++i) {
            const int c = kOrder[i];
            v[i] = {corners[c * 2], corners[c * 2 + 1], z, argb, region->uvs[c * 2], region->uvs[c * 2 + 1]};
        }
    }
}

// Draws the box around the bounds first, then the outline of each polygon inside it.
void CSkeletonSprite::DrawCollisionShapes(const skel::SkeletonBounds* bounds) {
    if (bounds == nullptr) return;
    const float l = bounds->minX, t = bounds->minY, r = bounds->maxX, b = bounds->maxY;
    GR_Draw_Line(l, t, l, b);
    GR_Draw_Line(l, b, r, b);
    GR_Draw_Line(r, b, r, t);
    GR_Draw_Line(r, t, l, t);
    for (const skel::Polygon& p : bounds->polygons) {
        // Vertices are stored flat as x, y pairs, so four corners take eight floats. The modulo
        // below closes the outline: edges run 0-1, 1-2, 2-3 and 3-0. A polygon without vertices
        // gives n = 0 and skips the loop, so no division by zero arises.
        const size_t n = p.vertices.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            GR_Draw_Line(p.vertices[i * 2], p.vertices[i * 2 + 1], p.vertices[j * 2], p.vertices[j * 2 + 1]);
        }
    }
}

// --- skeleton instance ---------------------------------------------------------------

CSkeletonInstance::CSkeletonInstance(const CSkeletonSprite* sprite) {
    // A null sprite is accepted and gives an instance without a skeleton. The other methods check
    // for that and do nothing or return empty results.
    Init(sprite != nullptr ? sprite->Shared() : nullptr);
}

// The copy shares the loaded data but gets its own skeleton, animation state and bounds from Init.
// The caller owns the returned object.
CSkeletonInstance* CSkeletonInstance::CopyFrom(const CSkeletonInstance* other) {
    auto* copy = new CSkeletonInstance();
    copy->m_frame = other->m_frame;
    copy->m_drawCollision = other->m_drawCollision;
    copy->Init(other->m_shared);
    return copy;
}

void CSkeletonInstance::TakeInstanceSettings(CSkeletonInstance* stale) {
    m_drawCollision = stale->m_drawCollision;
    // Ownership moves over, while the attachments stay at their addresses. Each travels with the
    // small atlas it points into, and stale keeps none.
    for (auto& made : stale->m_created) m_created.push_back(std::move(made));
    stale->m_created.clear();
}

// Taken down from user to used: the state was built on the state data, and the skeleton's slots
// may point at attachments in m_created. The shared data, to which the skeleton and state data
// refer, is released last, after this body.
CSkeletonInstance::~CSkeletonInstance() {
    m_state.reset();
    m_stateData.reset();
    m_bounds.reset();
    m_skeleton.reset();
    m_created.clear();
}

namespace {
// Installed so that the animation state has something to call; events keyed in an animation are
// accepted and dropped here.
void EmptyListener(skel::AnimationState*, int, const skel::Event&) {}
}  // namespace

void CSkeletonInstance::Init(std::shared_ptr<SkeletonSpriteData> shared) {
    m_shared = std::move(shared);
    skel::SkeletonData* data = m_shared != nullptr ? m_shared->data.get() : nullptr;
    // A plain pointer for quick access, valid because m_shared keeps the data alive as long as
    // this instance holds it.
    m_data = data;
    m_bounds = std::make_unique<skel::SkeletonBounds>();
    if (data == nullptr) return;
    m_skeleton = std::make_unique<skel::Skeleton>(data);
    m_stateData = std::make_unique<skel::AnimationStateData>(data);
    m_state = std::make_unique<skel::AnimationState>(m_stateData.get());
    m_state->listener = EmptyListener;
    m_state->userData = this;
    // The first animation starts looping on track 0 by itself, so an instance moves without
    // SetAnimation having been called. Without animations m_current stays unset and FrameCount
    // gives 0.
    if (!data->animations.empty()) {
        m_current = data->animations[0].get();
        m_state->SetAnimation(0, m_current, true);
        m_frame = 0;
    }
    if (data->defaultSkin != nullptr) m_skeleton->SetSkin(data->defaultSkin);
    m_skeleton->SetSlotsToSetupPose();
}

void CSkeletonInstance::SetAnimation(const char* name) { SetAnimationExt(name, 0); }

// A null name means the first animation, accepted on track 0 alone. An unknown name, or a track
// the state refuses, changes nothing.
void CSkeletonInstance::SetAnimationExt(const char* name, int track) {
    if (m_data == nullptr) return;
    const skel::Animation* a = nullptr;
    if (name == nullptr) {
        if (track != 0 || m_data->animations.empty()) return;
        a = m_data->animations[0].get();
    } else {
        a = m_data->FindAnimation(name);
        if (a == nullptr) return;
    }
    if (m_state->SetAnimation(track, a, true) == nullptr) return;
    // Frame numbers are counted along track 0 alone. Starting an animation on another track leaves
    // m_current and the frame as they are, so it does not alter FrameCount.
    if (track == 0) {
        m_current = a;
        m_frame = 0;
    }
}

// The time is stored in this instance's own state data, so other instances of the same sprite keep
// their own mixing.
void CSkeletonInstance::Mix(const char* from, const char* to, float duration) {
    if (m_data == nullptr) return;
    m_stateData->SetMix(m_data->FindAnimation(Text(from)), m_data->FindAnimation(Text(to)), duration);
}

std::string CSkeletonInstance::GetAnimation(int track) const {
    if (m_state == nullptr) return "";
    const skel::TrackEntry* e = m_state->GetCurrent(track);
    return e != nullptr && e->animation != nullptr ? e->animation->name : "";
}

// Null selects the default skin and an unknown name keeps the present one. The slots return to
// their setup pose in either case, so a later SetAttachment is needed to put a swapped attachment
// back.
void CSkeletonInstance::SetSkin(const char* name) {
    if (m_data == nullptr) return;
    if (name == nullptr) {
        if (m_data->defaultSkin != nullptr) m_skeleton->SetSkin(m_data->defaultSkin);
    } else if (skel::Skin* s = m_data->FindSkin(name)) {
        m_skeleton->SetSkin(s);
    }
    m_skeleton->SetSlotsToSetupPose();
}

std::string CSkeletonInstance::GetSkin() const {
    return m_skeleton != nullptr && m_skeleton->skin != nullptr ? m_skeleton->skin->name : "";
}

bool CSkeletonInstance::SetAttachment(const char* slotName, const char* attachment) {
    if (m_data == nullptr) return false;
    const int slot = m_data->FindSlot(Text(slotName));
    if (slot < 0) return false;
    skel::Slot& s = m_skeleton->slots[size_t(slot)];
    // A null attachment empties the slot and counts as success.
    if (attachment == nullptr) {
        s.SetAttachment(nullptr);
        return true;
    }
    // The skins are searched in order, not just the one being worn, and the first hit wins.
    // Attachments made by CreateAttachment come after them, so a skin's attachment hides a created
    // one of the same name.
    for (const auto& skin : m_data->skins)
        if (skel::Attachment* a = skin->Get(slot, attachment)) {
            s.SetAttachment(a);
            return true;
        }
    for (const auto& [a, atlas] : m_created)
        if (a->name == attachment) {
            s.SetAttachment(a.get());
            return true;
        }
    return true;
}

std::string CSkeletonInstance::GetAttachment(const char* slotName) const {
    if (m_data == nullptr) return "";
    const int slot = m_data->FindSlot(Text(slotName));
    if (slot < 0) return "";
    const skel::Attachment* a = m_skeleton->slots[size_t(slot)].attachment;
    return a != nullptr ? a->name : "";
}

// Makes a frame of an ordinary sprite wearable by a slot. A private atlas of one page and one
// region is built around the texture the sprite already uses, and the result waits in m_created
// until SetAttachment asks for it by name.
void CSkeletonInstance::CreateAttachment(const char* name, const CSprite* sprite, int frame, float x, float y,
                                         float xscale, float yscale, float rotation) {
    if (m_data == nullptr || sprite == nullptr || sprite->m_tpe == nullptr || sprite->m_numFrames <= 0) return;
    const TPageEntry* entry = sprite->m_tpe[sprite->WrapFrame(frame)];
    if (entry == nullptr) return;
    const TextureEntry* texture = GR_Texture_Get_Entry(entry->texture);
    auto atlas = std::make_unique<skel::Atlas>();
    skel::AtlasPage page;
    page.name = Text(sprite->m_name);
    page.texture = entry->texture;
    page.width = texture != nullptr ? texture->width : 0;
    page.height = texture != nullptr ? texture->height : 0;
    atlas->pages.push_back(page);
    const float tw = texture != nullptr ? texture->texelWidth : 0, th = texture != nullptr ? texture->texelHeight : 0;
    skel::AtlasRegion region;
    region.name = Text(name);
    region.x = entry->sourceX;
    region.y = entry->sourceY;
    // Texture coordinates are pixels times texel size: with a texture 256 wide, a source at x 64
    // and 32 wide runs from 0.25 to 0.375.
    region.u = float(entry->sourceX) * tw;
    region.v = float(entry->sourceY) * th;
    region.u2 = float(entry->sourceX + entry->sourceWidth) * tw;
    region.v2 = float(entry->sourceY + entry->sourceHeight) * th;
    region.width = region.originalWidth = sprite->m_width;
    region.height = region.originalHeight = sprite->m_height;
    atlas->regions.push_back(region);
    // The region is found in the atlas by name, so it has to be added before this call.
    std::unique_ptr<skel::RegionAttachment> a = skel::NewRegionAttachment(atlas.get(), Text(name), Text(name));
    if (a == nullptr) return;
    a->x = x;
    a->y = y;
    a->scaleX = xscale;
    a->scaleY = yscale;
    a->rotation = rotation;
    a->width = float(sprite->m_width);
    a->height = float(sprite->m_height);
    // Must follow the assignments above, since the offsets are worked out from position, scale,
    // rotation and size.
    a->UpdateOffset();
    // The atlas is stored beside the attachment because the attachment holds only a pointer to it,
    // which DrawSkeleton follows to find the texture.
    m_created.emplace_back(std::move(a), std::move(atlas));
}

namespace {

// The order must match that of the value array in PutLocal and of the field arrays in SetBoneData
// and SetBoneState, which are paired with these keys by index.
const char* const kLocalKeys[5] = {"x", "y", "angle", "xscale", "yscale"};

void PutReal(CDS_Map* map, const char* key, double value) {
    VMValue k{}, v{};
    Value_SetString(&k, key);
    Value_SetReal(&v, value);
    map->Set(&k, &v);
    Value_Free(&k);
    Value_Free(&v);
}

void PutString(CDS_Map* map, const char* key, const std::string& value) {
    VMValue k{}, v{};
    Value_SetString(&k, key);
    Value_SetString(&v, value.c_str());
    map->Set(&k, &v);
    Value_Free(&k);
    Value_Free(&v);
}

// The map's number under key; false when the key is absent or not a number.
bool GetReal(CDS_Map* map, const char* key, float* out) {
    VMValue k{};
    Value_SetString(&k, key);
    const DSMapEntry* e = map->Find(&k);
    Value_Free(&k);
    if (e == nullptr) return false;
    switch (Value_Kind(&e->value)) {
        case VALUE_REAL: *out = float(e->value.real); return true;
        case VALUE_INT32: *out = float(e->value.v32); return true;
        case VALUE_INT64: *out = float(e->value.v64); return true;
        default: return false;
    }
}

void PutLocal(CDS_Map* map, float x, float y, float angle, float sx, float sy) {
    const float v[5] = {x, y, angle, sx, sy};
    for (int i = 0; i < 5; ++i) PutReal(map, kLocalKeys[i], v[i]);
}

}  // namespace

// Reports the bone's setup values from the loaded data, not its present pose, which GetBoneState
// gives. A bone without a parent stores an empty string under "parent".
bool CSkeletonInstance::GetBoneData(const char* bone, int map) const {
    CDS_Map* m = DS_MapFromIndex(map);
    const int b = m_data != nullptr ? m_data->FindBone(Text(bone)) : -1;
    if (m == nullptr || b < 0) return false;
    const skel::BoneData& d = m_data->bones[size_t(b)];
    PutLocal(m, d.x, d.y, d.rotation, d.scaleX, d.scaleY);
    PutString(m, "parent", d.parent >= 0 ? m_data->bones[size_t(d.parent)].name : "");
    return true;
}

// The setup values live in the data shared by the sprite, so a change here reaches all instances
// that hold the same data.
bool CSkeletonInstance::SetBoneData(const char* bone, int map) {
    CDS_Map* m = DS_MapFromIndex(map);
    const int b = m_data != nullptr ? m_data->FindBone(Text(bone)) : -1;
    if (m == nullptr || b < 0) return false;
    skel::BoneData& d = m_data->bones[size_t(b)];
    float* fields[5] = {&d.x, &d.y, &d.rotation, &d.scaleX, &d.scaleY};
    // GetReal leaves its target alone when a key is absent or not a number, so a map holding only
    // "angle" changes the rotation and nothing else.
    for (int i = 0; i < 5; ++i) GetReal(m, kLocalKeys[i], fields[i]);
    return true;
}

bool CSkeletonInstance::GetBoneState(const char* bone, int map) const {
    CDS_Map* m = DS_MapFromIndex(map);
    const int b = m_data != nullptr ? m_data->FindBone(Text(bone)) : -1;
    if (m == nullptr || b < 0) return false;
    const skel::Bone& s = m_skeleton->bones[size_t(b)];
    PutLocal(m, s.x, s.y, s.rotation, s.scaleX, s.scaleY);
    // World values date from the last UpdateWorldTransform. Asked for inside the Animation Update
    // event, they still describe the previous pose, while the local values above are already the
    // new ones.
    PutReal(m, "worldX", s.worldX);
    PutReal(m, "worldY", s.worldY);
    PutReal(m, "worldAngle", s.WorldRotation());
    PutReal(m, "worldScaleX", s.WorldScaleX());
    PutReal(m, "worldScaleY", s.WorldScaleY());
    PutString(m, "parent", s.data->parent >= 0 ? m_data->bones[size_t(s.data->parent)].name : "");
    return true;
}

// Changes this instance's bone alone. Only local values are read from the map; the world values
// follow at the next UpdateWorldTransform. Applying an animation can overwrite what is set here,
// so the Animation Update event, which runs between the two, is where a change takes hold for the
// frame being posed.
bool CSkeletonInstance::SetBoneState(const char* bone, int map) {
    CDS_Map* m = DS_MapFromIndex(map);
    const int b = m_data != nullptr ? m_data->FindBone(Text(bone)) : -1;
    if (m == nullptr || b < 0) return false;
    skel::Bone& s = m_skeleton->bones[size_t(b)];
    float* fields[5] = {&s.x, &s.y, &s.rotation, &s.scaleX, &s.scaleY};
    for (int i = 0; i < 5; ++i) GetReal(m, kLocalKeys[i], fields[i]);
    return true;
}

int CSkeletonInstance::FrameCount() const {
    if (m_current == nullptr) return 0;
    // Adding a half before cutting off rounds to the nearest frame: at 30 frames a second, 1.5
    // seconds give 45 frames and 0.33 seconds give 10. The count follows the room's speed, so it
    // can change while the animation stays the same.
    return Real_TruncToInt32(double(RoomSpeed()) * double(m_current->duration) + 0.5);
}

// Brings the skeleton to a frame and place; drawing, bounding boxes and collision tests all go
// through it. The order matters: animation first, then the place on the root bone, then the event,
// then world transforms, and last the bounds that are built from them.
void CSkeletonInstance::SetFrame(int frame, float x, float y, float xscale, float yscale, float angle) {
    if (m_skeleton == nullptr) return;
    skel::Bone* root = m_skeleton->RootBone();
    // The root holds a scale's size and the skeleton its sign, so a scale
    // turned back from negative (a character turning round where it stands)
    // changes only the flip, which must count as a change.
    if (frame == m_frame && m_skeleton->x == x && m_skeleton->y == y && root->scaleX == xscale &&
        root->scaleY == yscale && root->rotation == angle && m_skeleton->flipX == (xscale < 0) &&
        m_skeleton->flipY == (yscale < 0))
        return;
    if (m_current != nullptr) {
        const float d = m_current->duration;
        const int n = FrameCount();
        // An animation too short to fill a frame has n = 0 and is not applied, which also keeps
        // zero out of the remainder and divisions below.
        if (n > 0) {
            // The difference is taken in 64 bits so that distant frames cannot overflow, and the
            // remainder keeps its sign. With 30 frames in one second, going from 5 to 6 gives k =
            // 1 and advances the state by 1/30 second; going back from 5 to 4 gives -1.
            const int64_t k = (int64_t(frame) - m_frame) % n;
            if (k < 3) {
                m_state->Update(float(double(k) / n * d));
                m_state->Apply(m_skeleton.get());
            } else {
                // A jump of three frames or more skips the animation state and poses the track 0
                // animation directly over the span from the frame before. Frame 10 of 30 in one
                // second is applied from 9/30 to 10/30.
                const int64_t previous = int64_t(frame) - 1 < 0 ? n : int64_t(frame) - 1;
                m_current->Apply(m_skeleton.get(), float(double(previous) / n * d), float(double(frame) / n * d),
                                 true, nullptr, 1);
            }
        }
    }
    m_frame = frame;
    m_skeleton->x = x;
    m_skeleton->y = y;
    m_skeleton->flipX = xscale < 0;
    m_skeleton->flipY = yscale < 0;
    root->scaleX = std::fabs(xscale);
    root->scaleY = std::fabs(yscale);
    root->rotation = angle;
    // The event runs after the animation has written the bones and before their world transforms
    // are computed, so bone changes it makes show in this very frame. It is performed only while
    // an instance is being drawn; a pose made at another time, such as for a collision test, runs
    // no event.
    if (CInstance* drawn = InstanceBeingDrawn) {
        const PoseEventScope running;
        PerformInstanceEvent(drawn, drawn, EVENT_OTHER, kEventAnimationUpdate);
    }
    m_skeleton->UpdateWorldTransform();
    m_bounds->Update(*m_skeleton, true);
}

// Returns the bounds at the given place as whole pixels: a half is added before cutting off, so
// 10.6 becomes 11. The box is not written when the result is false.
bool CSkeletonInstance::GetBoundingBox(int32_t box[4], int frame, float x, float y, float xscale, float yscale,
                                       float angle) {
    if (m_bounds == nullptr || m_bounds->polygons.empty()) return false;
    SetFrame(frame, x, y, xscale, yscale, angle);
    box[0] = Real_TruncToInt32(double(m_bounds->minX) + 0.5);
    box[1] = Real_TruncToInt32(double(m_bounds->minY) + 0.5);
    box[2] = Real_TruncToInt32(double(m_bounds->maxX) + 0.5);
    box[3] = Real_TruncToInt32(double(m_bounds->maxY) + 0.5);
    return true;
}

// --- collisions ------------------------------------------------------------------------

bool CSkeletonInstance::CollisionPoint(const Place& at, float px, float py) {
    // The collision tests begin by posing at the given place, since the bounds hold room
    // coordinates of the last pose. This moves the instance's own skeleton, and the next draw
    // moves it again if its place differs.
    SetFrame(at.frame, at.x, at.y, at.xscale, at.yscale, at.angle);
    return m_bounds->ContainsPoint(px, py);
}

bool CSkeletonInstance::CollisionLine(const Place& at, float x1, float y1, float x2, float y2) {
    SetFrame(at.frame, at.x, at.y, at.xscale, at.yscale, at.angle);
    return m_bounds->IntersectsSegment(x1, y1, x2, y2);
}

// A polygon wholly inside the rectangle and clear of its diagonal does not count.
bool CSkeletonInstance::CollisionRectangle(const Place& at, float x1, float y1, float x2, float y2) {
    SetFrame(at.frame, at.x, at.y, at.xscale, at.yscale, at.angle);
    const skel::SkeletonBounds& b = *m_bounds;
    return b.IntersectsSegment(x1, y1, x2, y2) || b.IntersectsSegment(x1, y1, x2, y1) ||
           b.IntersectsSegment(x2, y1, x2, y2) || b.IntersectsSegment(x2, y2, x1, y2) ||
           b.IntersectsSegment(x1, y2, x1, y1);
}

// Walks the whole pixels where the ellipse's box and the skeleton's bounds overlap, and reports a
// hit at the first one that lies in the ellipse and in a polygon. If the boxes do not overlap, the
// loops do not run.
bool CSkeletonInstance::CollisionEllipse(const Place& at, float left, float top, float right, float bottom) {
    SetFrame(at.frame, at.x, at.y, at.xscale, at.yscale, at.angle);
    const skel::SkeletonBounds& bd = *m_bounds;
    const int32_t l = Real_TruncToInt32(left), t = Real_TruncToInt32(top);
    const int32_t r = Real_TruncToInt32(right), b = Real_TruncToInt32(bottom);
    // Sums and differences are taken in 64 bits, because two large 32-bit coordinates could
    // overflow before being halved.
    const int32_t cx = int32_t((int64_t(l) + r) / 2), cy = int32_t((int64_t(t) + b) / 2);
    const int32_t rx = int32_t((int64_t(r) - l) / 2), ry = int32_t((int64_t(b) - t) / 2);
    const int32_t x0 = std::max(Real_TruncToInt32(bd.minX), l), x1 = std::min(Real_TruncToInt32(bd.maxX), r);
    const int32_t y0 = std::max(Real_TruncToInt32(bd.minY), t), y1 = std::min(Real_TruncToInt32(bd.maxY), b);
    const double width = double(bd.maxX) - bd.minX, height = double(bd.maxY) - bd.minY;
    const double ox = double(m_skeleton->x) - bd.minX, oy = double(m_skeleton->y) - bd.minY;
    const bool plain = at.xscale == 1 && at.yscale == 1 && std::fabs(at.angle) < 0.0001f;
    const double a = -double(at.angle) * 3.1415927 / 180, s = std::sin(a), c = std::cos(a);
    // The counters are 64-bit so that i <= x1 can still become false when x1 is the largest 32-bit
    // value.
    for (int64_t i = x0; i <= x1; ++i)
        for (int64_t j = y0; j <= y1; ++j) {
            // Distances are scaled to a unit circle. For a box from (10, 0) to (20, 20) the centre
            // is (15, 10) and the radii 5 and 10: pixel (18, 17) gives 0.36 + 0.49 and is inside,
            // (18, 19) gives 0.36 + 0.81 and is outside. A zero radius adds nothing, so a flat
            // ellipse is tested as a line.
            const double ex = rx != 0 ? double(i - cx) / rx : 0, ey = ry != 0 ? double(j - cy) / ry : 0;
            if (ex * ex + ey * ey > 1) continue;
            double u, v;
            if (plain) {
                u = double(i) - Real_TruncToInt32(double(at.x) - ox - 0.5);
                v = double(j) - Real_TruncToInt32(double(at.y) - oy - 0.5);
            } else {
                u = std::floor((s * (double(j) - at.y) + c * (double(i) - at.x)) / at.xscale + ox);
                v = std::floor((c * (double(j) - at.y) - s * (double(i) - at.x)) / at.yscale + oy);
            }
            if (u < 0 || u >= width || v < 0 || v >= height) continue;
            if (bd.ContainsPoint(float(i), float(j))) return true;
        }
    return false;
}

// Tests the skeleton's polygons against the pixels of an ordinary sprite at place o, whose box ob
// holds left, top, right and bottom. Only the overlap of that box with the skeleton's bounds is
// searched.
bool CSkeletonInstance::CollisionSprite(const Place& at, const CSprite* sprite, const Place& o,
                                        const int32_t ob[4]) {
    if (sprite == nullptr || sprite->m_numFrames <= 0) return false;
    SetFrame(at.frame, at.x, at.y, at.xscale, at.yscale, at.angle);
    int frame = o.frame;
    if (sprite->m_numMasks > 0) {
        // The remainder may be negative, so it is lifted back into range: with 4 masks, frame -1
        // uses mask 3 and frame 6 uses mask 2.
        frame %= sprite->m_numMasks;
        if (frame < 0) frame += sprite->m_numMasks;
    }
    const SpriteMask* mask = sprite->MaskForFrame(frame);
    const skel::SkeletonBounds& bd = *m_bounds;
    const int32_t x0 = std::max(Real_TruncToInt32(bd.minX), ob[0]), x1 = std::min(Real_TruncToInt32(bd.maxX), ob[2]);
    const int32_t y0 = std::max(Real_TruncToInt32(bd.minY), ob[1]), y1 = std::min(Real_TruncToInt32(bd.maxY), ob[3]);
    const float r = -o.angle * 0.017453292f, s = std::sin(r), c = std::cos(r);
    const float ix = 1 / o.xscale, iy = 1 / o.yscale;
    for (int64_t i = x0; i <= x1; ++i)
        for (int64_t j = y0; j <= y1; ++j) {
            const float dx = float(i) - o.x, dy = float(j) - o.y;
            // The room pixel is turned back by the sprite's angle, unscaled and shifted by the
            // origin to find its place in the image. At angle 90 and scale 1, a pixel 10 above the
            // sprite's position lands about 10 to the right of the origin.
            const int32_t u = Real_TruncToInt32((s * dy + c * dx) * ix + float(sprite->m_xOrigin));
            const int32_t v = Real_TruncToInt32((c * dy - s * dx) * iy + float(sprite->m_yOrigin));
            if (u < 0 || v < 0 || u >= sprite->m_width || v >= sprite->m_height) continue;
            if (mask != nullptr) {
                // The mask holds one byte per pixel, row after row, with zero for empty. A pixel
                // past its end counts as empty, and a sprite without a mask is solid over its
                // whole rectangle.
                const size_t at2 = size_t(v) * size_t(sprite->m_width) + size_t(u);
                if (at2 >= size_t(mask->size) || mask->bytes[at2] == 0) continue;
            }
            if (bd.ContainsPoint(float(i), float(j))) return true;
        }
    return false;
}

// Both skeletons are posed first so that their bounds are in the same room coordinates. The edges
// of the other's polygons, including the closing one from last corner to first, are then tested
// against this one's until one meets.
bool CSkeletonInstance::CollisionSkeleton(const Place& at, CSkeletonInstance* other, const Place& otherAt) {
    SetFrame(at.frame, at.x, at.y, at.xscale, at.yscale, at.angle);
    other->SetFrame(otherAt.frame, otherAt.x, otherAt.y, otherAt.xscale, otherAt.yscale, otherAt.angle);
    for (const skel::Polygon& p : other->m_bounds->polygons) {
        const size_t n = p.vertices.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            if (m_bounds->IntersectsSegment(p.vertices[i * 2], p.vertices[i * 2 + 1], p.vertices[j * 2],
                                            p.vertices[j * 2 + 1]))
                return true;
        }
    }
    return false;
}
