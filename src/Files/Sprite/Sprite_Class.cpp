// The sprite record, its package and stream forms, and its textures.
#include "Files/Sprite/Sprite_Class.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Base/Console.h"
#include "Files/Code/Value.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Sprite/Sprite_Texture.h"
#include "Files/Sprite/Sprite_Vector.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

namespace {

// The two stream layouts LoadFromStream accepts. The old one stores size, box and flags ahead of
// the origin, and its masks are built after loading; the newer one takes the size from its first
// bitmap and carries the masks itself.
constexpr int kStreamVersionOld = 542;
constexpr int kStreamVersion = 800;

// Bytes left to read in a stream.
int64_t Remaining(CStream* stream) {
    const int64_t left = stream->GetSize() - stream->GetPosition();
    // A position past the end counts as nothing left, so the size checks built on this never
    // compare with a negative number.
    return left > 0 ? left : 0;
}

}  // namespace

CSprite::CSprite() = default;

CSprite::~CSprite() { Clear(); }

// Replaces any masks already held. m_hasMasks stays false here: the loaders set it once the masks
// are filled. A count of zero or less leaves the sprite with no masks.
void CSprite::AllocMasks(int count) {
    FreeMasks();
    if (count <= 0) return;
    m_masks = new SpriteMask[size_t(count)];
    m_numMasks = count;
}

void CSprite::FreeMasks() {
    m_frameRoom = 0;
    // The mask bytes come from MEM_ALLOC and the array from new[], so each goes back by its own
    // route, the bytes first while the array still exists.
    for (int i = 0; i < m_numMasks; ++i) MemoryManager::Free(m_masks[i].bytes);
    delete[] m_masks;
    m_masks = nullptr;
    m_numMasks = 0;
    m_hasMasks = false;
}

// Releases what the sprite holds and returns it to an empty bitmap sprite of 1 by 1 pixel. Both
// loaders start here, so a sprite can be loaded again over old contents. Each array is freed by
// its count before that count is zeroed.
void CSprite::Clear() {
    FreeVectorData();
    delete m_skeleton;
    m_skeleton = nullptr;
    // Entries made by InitLocalTPE belong to the sprite and go with the array. For a package
    // sprite only the array of pointers was allocated here, so only that is deleted.
    if (m_ownsLocalTPE) Sprite_FreeLocalEntries(m_tpe, m_numLocalTPE);
    else delete[] m_tpe;
    m_tpe = nullptr;
    m_ownsLocalTPE = false;
    m_numLocalTPE = 0;
    for (int i = 0; i < m_numBitmaps; ++i) delete m_bitmaps[i];
    delete[] m_bitmaps;
    m_bitmaps = nullptr;
    m_numBitmaps = 0;
    for (int i = 0; i < m_numTextures; ++i)
        if (m_textures[i] >= 0) GR_Texture_Free(m_textures[i]);
    delete[] m_textures;
    m_textures = nullptr;
    m_numTextures = 0;
    FreeMasks();  // and the frames' room
    m_builtFromFrames = false;
    m_bboxMode = SPRITE_BBOX_AUTOMATIC;
    m_bbox[0] = m_bbox[1] = m_bbox[2] = m_bbox[3] = 0;
    m_packageBox[0] = m_packageBox[1] = m_packageBox[2] = m_packageBox[3] = 0;
    m_packageBoxKnown = false;
    m_numFrames = 0;
    m_width = m_height = 1;
    m_xOrigin = m_yOrigin = 0;
    m_collisionRadius = 0;
    m_precise = true;
    m_transparent = true;
    m_smooth = false;
    m_preload = true;
    m_name = nullptr;
    m_index = 0;
    m_kind = SPRITE_KIND_BITMAP;
}

// Brings any frame number into 0 to m_numFrames - 1. With 4 frames, 5 gives 1; -1 leaves a
// remainder of -1, which becomes 3. Without frames the answer is 0, which is then no valid index.
int CSprite::WrapFrame(int frame) const {
    if (m_numFrames <= 0) return 0;
    int f = frame % m_numFrames;
    if (f < 0) f += m_numFrames;
    return f;
}

// Wraps by the number of masks, not of frames, so a single mask serves every frame: frame 7 with
// one mask gives 7 % 1 = 0. Null when the sprite has no masks. The pointer is good only until the
// masks are freed or replaced.
const SpriteMask* CSprite::MaskForFrame(int frame) const {
    if (m_numMasks <= 0) return nullptr;
    int m = frame % m_numMasks;
    if (m < 0) m += m_numMasks;
    return &m_masks[m];
}

// The largest distance from the origin to a frame corner, rounded up: squares
// in single precision, their sum in double then single, the root in single.
void CSprite::ComputeCollisionRadius() {
    // Horizontal distances from the origin to the left and right edges; their signs vanish in the
    // squares. A 32 by 32 sprite with origin 16, 16 has sum 512, root about 22.6 and radius 23;
    // with origin 0, 0 the far corner gives 2048, about 45.3 and 46.
    const float dxs[2] = {float(m_xOrigin), float(double(m_width) - m_xOrigin)};
    const float dys[2] = {float(m_yOrigin), float(double(m_height) - m_yOrigin)};
    float best = 0;
    for (float dx : dxs)
        for (float dy : dys) {
            const float sum = float(double(dx * dx) + double(dy * dy));
            const float r = std::ceil(float(std::sqrt(double(sum))));
            if (r > best) best = r;
        }
    // Converting a float beyond the int32 range is undefined, so such a radius is held at
    // INT32_MAX.
    m_collisionRadius = best < 2147483647.0f ? int32_t(best) : INT32_MAX;
}

// The entry starts with 15 words: name offset, size, box, flags, origin and frame count. A count
// of -1 marks another kind of sprite with its own data; otherwise page offsets, a mask count and
// packed masks follow.
bool CSprite::LoadFromChunk(const ChunkSpan& pkg, uint32_t entry) {
    Clear();
    int32_t w[15];
    for (int i = 0; i < 15; ++i)
        if (!pkg.S32(entry + 4 * uint32_t(i), &w[i])) return false;
    m_width = w[1];
    m_height = w[2];
    m_bbox[0] = w[3];  // the entry holds left, right, bottom, top
    m_bbox[2] = w[4];
    m_bbox[3] = w[5];
    m_bbox[1] = w[6];
    m_transparent = w[7] != 0;
    m_smooth = w[8] != 0;
    m_preload = w[9] != 0;
    m_bboxMode = w[10];
    m_precise = w[11] != 0;
    m_xOrigin = w[12];
    m_yOrigin = w[13];
    const int32_t frames = w[14];
    if (frames == -1) {
        int32_t kind;
        if (!pkg.S32(entry + 64, &kind)) return false;
        m_kind = kind;
        if (kind == SPRITE_KIND_VECTOR) {
            // The data runs to the package's end at most; a damaged record
            // leaves a sprite without frames and says so.
            const uint32_t data = entry + 72;
            // Set before the data is read, so it holds even for a vector sprite that fails to
            // load. The bounds test below comes first in the condition because the subtraction
            // would wrap if data lay past the end.
            m_packageVector = true;
            if (data > pkg.size || !LoadVectorData(pkg.base + data, pkg.size - data, m_xOrigin, m_yOrigin))
                DebugConsole->Output("Vector sprite %u could not be read\n", entry);
        } else if (kind == SPRITE_KIND_SKELETON) {
            // With this count WrapFrame leaves ordinary non-negative frame numbers as they are
            // instead of wrapping them.
            m_numFrames = INT32_MAX;
            int32_t sizes[5];
            for (int i = 0; i < 5; ++i)
                if (!pkg.S32(entry + 72 + 4 * uint32_t(i), &sizes[i])) return false;
            const uint32_t text = entry + 92;
            if (text > pkg.size) return false;
            // A skeleton that does not read leaves a sprite that draws nothing.
            // The entry starts with the name's place, for the messages.
            const char* name = w[0] != 0 ? pkg.Text(uint32_t(w[0])) : nullptr;
            m_skeleton = new CSkeletonSprite;
            if (!m_skeleton->LoadFromData(pkg.base + text, pkg.size - text, sizes[0], sizes[1], sizes[2], sizes[3],
                                          sizes[4], name != nullptr ? name : ""))
                DebugConsole->Output("Skeleton sprite %u could not be read\n", entry);
        }
        // These kinds skip the page entries, masks, package box and radius worked out below.
        return true;
    }
    if (frames < 0) return false;
    uint32_t at = entry + 60;
    // The 32-bit product can wrap: 0x40000001 frames times 4 becomes 4 and would pass the first
    // test. The 64-bit comparison turns such a count away before the array is allocated.
    if (!pkg.Has(at, uint32_t(frames) * 4u) || uint64_t(frames) * 4 > pkg.size) return false;
    m_numFrames = frames;
    m_tpe = new TPageEntry*[size_t(frames) + 1];
    for (int32_t i = 0; i < frames; ++i, at += 4) {
        uint32_t page = 0;
        pkg.U32(at, &page);
        // Offset 0 means a frame without a page entry, which stays null. Any other offset must
        // leave room for a whole entry before it is used.
        if (page != 0 && !pkg.Has(page, kTPageEntrySize)) return false;
        m_tpe[i] = page != 0 ? GR_TPage_From_Package(pkg.base + page) : nullptr;
        if (m_tpe[i] == nullptr) continue;
        // What the entry claims past the sprite's own size is no part of it.
        TPageEntry_HoldToSize(m_tpe[i], m_width, m_height);
        const std::string refusal = TPageEntry_Refusal(m_tpe[i]);
        if (refusal.empty()) continue;
        const char* name = w[0] != 0 ? pkg.Text(uint32_t(w[0])) : nullptr;
        Console_Notice("Sprite %s: frame %d's page entry claims %s: the frame draws nothing\n",
                       name != nullptr ? name : "", int(i), refusal.c_str());
        m_tpe[i] = nullptr;
    }
    int32_t masks;
    if (!pkg.S32(at, &masks) || masks < 0) return false;
    at += 4;
    if (masks > 0) {
        if (m_width < 0 || m_height < 0) return false;
        // Mask rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes, so 5
        // rows take 10.
        const uint64_t rowBytes = (uint64_t(m_width) + 7) / 8;
        const uint64_t packed = rowBytes * uint64_t(m_height);
        // An empty mask still costs a block: count each as at least one byte
        // of the package, so the count is bounded by what the package holds.
        const uint64_t bytes = (packed > 0 ? packed : 1) * uint64_t(masks);
        if (bytes > pkg.size || !pkg.Has(at, uint32_t(bytes))) return false;
        AllocMasks(masks);
        const size_t pixels = size_t(m_width) * size_t(m_height);
        for (int32_t m = 0; m < masks; ++m) {
            SpriteMask& mask = m_masks[m];
            mask.size = int32_t(pixels);
            mask.bytes = static_cast<uint8_t*>(MEM_ALLOC(pixels > 0 ? pixels : 1));
            const uint8_t* src = pkg.base + at;
            // Unpacks one bit per pixel into one byte of 0 or 1, the highest bit being the
            // leftmost pixel. For x = 10 that is byte 1 of the row, shifted right by 7 - 2 = 5.
            for (int32_t y = 0; y < m_height; ++y)
                for (int32_t x = 0; x < m_width; ++x)
                    mask.bytes[size_t(y) * size_t(m_width) + size_t(x)] =
                        (src[size_t(y) * rowBytes + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
            // Moves on by the real packed size, not the one-byte minimum used in the check above,
            // since an empty mask has no bytes in the package.
            at += uint32_t(packed);
        }
        m_hasMasks = true;
    }
    // Has to follow the mask loop, because outside automatic mode the box is read from the
    // unpacked masks.
    RememberPackageBox();
    ComputeCollisionRadius();
    return true;
}

// The box an automatic mode gives frames that live on the package's pages.
// The package's box is that box when it was made in automatic mode; else the
// masks' solid pixels give it; without masks the pages' pixels give it, read
// back the first time the box is needed (the pages are not made yet here).
void CSprite::RememberPackageBox() {
    m_packageBoxKnown = true;
    if (m_bboxMode == SPRITE_BBOX_AUTOMATIC) {
        std::memcpy(m_packageBox, m_bbox, sizeof m_packageBox);
        return;
    }
    int32_t box[4] = {0, 0, m_width - 1, m_height - 1};
    m_packageBoxKnown = m_hasMasks && m_numMasks > 0;
    if (m_packageBoxKnown) {
        // Starts inside out so that the first solid pixel sets all four sides. Solid pixels at 3,
        // 4 and 9, 6 give left 3, top 4, right 9, bottom 6. If no pixel is solid the box stays
        // inverted.
        box[0] = m_width - 1, box[1] = m_height - 1, box[2] = 0, box[3] = 0;
        for (int m = 0; m < m_numMasks; ++m)
            for (int32_t y = 0; y < m_height; ++y)
                for (int32_t x = 0; x < m_width; ++x)
                    if (m_masks[m].bytes[size_t(y) * size_t(m_width) + size_t(x)] == 1) {
                        box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                        box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
                    }
    }
    std::memcpy(m_packageBox, box, sizeof m_packageBox);
}

bool CSprite::LoadFromStream(CStream* stream) {
    Clear();
    const int version = stream->ReadInteger();
    if (version != kStreamVersionOld && version != kStreamVersion) return false;
    int32_t frames;
    if (version == kStreamVersionOld) {
        m_width = stream->ReadInteger();
        m_height = stream->ReadInteger();
        m_bbox[0] = stream->ReadInteger();
        m_bbox[2] = stream->ReadInteger();
        m_bbox[3] = stream->ReadInteger();
        m_bbox[1] = stream->ReadInteger();
        m_transparent = stream->ReadBoolean();
        m_smooth = stream->ReadBoolean();
        m_preload = stream->ReadBoolean();
        m_bboxMode = stream->ReadInteger();
        m_precise = stream->ReadBoolean();
    }
    m_xOrigin = stream->ReadInteger();
    m_yOrigin = stream->ReadInteger();
    frames = stream->ReadInteger();
    // Every frame takes at least one word: a larger count is damage.
    if (frames < 0 || frames > Remaining(stream) / 4) return false;
    m_numFrames = frames;
    m_numBitmaps = frames;
    // The parentheses null every slot, so Clear can delete the whole array whatever has been read
    // so far.
    m_bitmaps = new CBitmap32*[size_t(frames) + 1]();
    for (int32_t i = 0; i < frames; ++i) m_bitmaps[i] = CBitmap32::CBitmap32_Stream(stream);
    if (version == kStreamVersionOld) {
        CreateMask();
        ComputeCollisionRadius();
        return true;
    }
    // Only the first bitmap sets the sprite's size. With no frames, or a null first bitmap, the 1
    // by 1 size from Clear remains.
    if (frames > 0 && m_bitmaps[0] != nullptr) {
        m_width = m_bitmaps[0]->GetWidth();
        m_height = m_bitmaps[0]->GetHeight();
    }
    const bool separate = stream->ReadBoolean();
    if (frames > 0) {
        // Either one mask per frame or a single one for all, which MaskForFrame then returns for
        // any frame.
        AllocMasks(separate ? frames : 1);
        for (int32_t m = 0; m < m_numMasks; ++m) {
            if (stream->ReadInteger() != kStreamVersion) continue;
            const int32_t mw = stream->ReadInteger(), mh = stream->ReadInteger();
            // These four words are not kept, but must be read to bring the stream to the mask's
            // pixels.
            for (int k = 0; k < 4; ++k) stream->ReadInteger();
            // Counts four bytes of stream per pixel, so a 16 by 16 mask needs 1024 bytes left. The
            // product is taken in 64 bits and tested before anything is allocated.
            if (mw < 0 || mh < 0 || int64_t(mw) * mh > Remaining(stream) / 4) return false;
            const size_t pixels = size_t(mw) * size_t(mh);
            SpriteMask& mask = m_masks[m];
            mask.size = int32_t(pixels);
            mask.bytes = static_cast<uint8_t*>(MEM_ALLOC(pixels > 0 ? pixels : 1));
            for (size_t p = 0; p < pixels; ++p) mask.bytes[p] = stream->ReadBoolean() ? 1 : 0;
        }
        m_hasMasks = true;
    }
    ComputeBoundingBox();
    return true;
}

// --- textures -------------------------------------------------------------------

void CSprite::FreeTextures() {
    // Keeps the array and its count but marks each freed slot -1, so a second call, or Clear
    // afterwards, does not free the same texture twice.
    for (int i = 0; i < m_numTextures; ++i)
        if (m_textures[i] >= 0) {
            GR_Texture_Free(m_textures[i]);
            m_textures[i] = -1;
        }
}

// Rebuilds the textures from the sprite's own bitmaps; a sprite with package entries gets none.
// The array is reallocated only when the number of bitmaps has changed, and a null bitmap yields
// -1.
void CSprite::InitTexture() {
    m_frameRoom = 0;
    FreeTextures();
    if (HasPackageEntries()) return;
    if (m_numTextures != m_numBitmaps) {
        delete[] m_textures;
        m_textures = m_numBitmaps > 0 ? new int32_t[size_t(m_numBitmaps)] : nullptr;
        m_numTextures = m_numBitmaps;
    }
    for (int i = 0; i < m_numBitmaps; ++i) {
        m_textures[i] = m_bitmaps[i] != nullptr ? GR_Texture_Create_From_Bitmap32(m_bitmaps[i]) : -1;
        if (m_preload && m_textures[i] >= 0) GR_Texture_Preload(m_textures[i]);
    }
}

// Rebuilds the page entries for the sprite's own bitmaps. They are made from m_textures, so
// InitTexture has to run first. Sprites with package entries keep theirs.
void CSprite::InitLocalTPE() {
    m_frameRoom = 0;
    if (HasPackageEntries()) return;
    // Uses the old count, which may differ from m_numBitmaps by now, so it must run before the
    // fields are reset.
    if (m_ownsLocalTPE) Sprite_FreeLocalEntries(m_tpe, m_numLocalTPE);
    m_tpe = nullptr;
    m_numLocalTPE = 0;
    m_ownsLocalTPE = false;
    if (m_numBitmaps <= 0) return;
    m_tpe = Sprite_MakeLocalEntries(m_bitmaps, m_textures, m_numBitmaps);
    if (m_tpe == nullptr) return;
    // Tells Clear and the next call that the entries themselves must be freed, not just the array.
    m_ownsLocalTPE = true;
    m_numLocalTPE = m_numBitmaps;
}

// Returns a new array of left, top, right, bottom that the caller must delete[]. A frame out of
// range gives zeros, without wrapping. Page entries take precedence over vector bounds and
// bitmaps, and a null entry also gives zeros.
int32_t* CSprite::GetFrameBoundingBox(int frame) const {
    auto* box = new int32_t[4]{0, 0, 0, 0};
    if (frame < 0 || frame >= m_numFrames) return box;
    if (m_tpe != nullptr) {
        if (m_tpe[frame] != nullptr) TPageEntry_FrameBox(m_tpe[frame], box);
        return box;
    }
    if (m_kind == SPRITE_KIND_VECTOR && m_vector != nullptr && size_t(frame) < m_vector->frames.size()) {
        const float* b = m_vector->frames[size_t(frame)].bounds;  // left, right, top, bottom
        // The middle two values change places: bounds of 2, 30, 4, 20 become the box 2, 4, 30, 20.
        box[0] = Real_TruncToInt32(b[0]);
        box[1] = Real_TruncToInt32(b[2]);
        box[2] = Real_TruncToInt32(b[1]);
        box[3] = Real_TruncToInt32(b[3]);
        return box;
    }
    if (m_kind == SPRITE_KIND_BITMAP && frame < m_numBitmaps && m_bitmaps[frame] != nullptr) {
        int* b = m_bitmaps[frame]->GetBoundingBox();
        std::memcpy(box, b, sizeof(int32_t) * 4);
        // The bitmap hands over a newly allocated array too, so it is freed once copied.
        delete[] b;
    }
    return box;
}
