// Sprites built at run time: frames cut from decoded images and screen or
// surface grabs, frames appended, merged and given alpha from another sprite,
// copies, and package frames read back from their texture pages.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Base/Console.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/GIF_Main.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Platform/TBitmap.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Texture.h"
#include "Platform/MemoryManager.h"

namespace {

// A frame image made by the keep-alpha rule.
CBitmap32* FrameImage(TBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha) {
    return keepAlpha ? CBitmap32::CBitmap32_TBitmap32(bitmap, transparent, smooth)
                     : CBitmap32::CBitmap32_TBitmap(bitmap, transparent, smooth);
}

// The array of count items one item longer, the item last.
template <typename T>
void AppendItem(T*& items, int32_t count, const T& item) {
    // Items are copied by value, so for an array of pointers only the old array is deleted and the
    // objects pointed at move over to the new one. A null array with a count of 0 works too:
    // nothing is copied and deleting null does nothing.
    auto* grown = new T[size_t(count) + 1];
    std::copy(items, items + count, grown);
    grown[count] = item;
    delete[] items;
    items = grown;
}

// The array's first count items in a new array of room items.
template <typename T>
void Regrow(T*& items, int32_t count, int32_t room) {
    // The trailing parentheses zero the slots past count, so room not yet used holds null pointers
    // and zero ids. Mask records are copied as plain structs, which hands their byte buffers to
    // the new array without copying or freeing them.
    auto* grown = new T[size_t(room)]();
    std::copy(items, items + count, grown);
    delete[] items;
    items = grown;
}

bool StartsWith(const unsigned char* bytes, int size, const char* magic, int length) {
    // The length test comes first so that data shorter than the magic is not read past its end.
    return size >= length && std::memcmp(bytes, magic, size_t(length)) == 0;
}

}  // namespace

// Name and index say which sprite this is rather than what it shows, so they are carried across
// Clear. Loaders that replace the content use this instead of a bare Clear.
void CSprite::ClearKeepingIdentity() {
    const char* name = m_name;
    const int32_t index = m_index;
    Clear();
    m_name = name;
    m_index = index;
}

// Needs m_bitmaps, m_numBitmaps, m_numFrames, the frame size, box mode, precise and preload
// settings in place, since everything here is derived from them. Textures come before local
// entries because an entry is made from a frame's image and its texture id.
void CSprite::RebuildFromBitmaps() {
    // Only entries the sprite made itself are freed here; entries lent by the package are not this
    // sprite's to delete.
    if (m_ownsLocalTPE) Sprite_FreeLocalEntries(m_tpe, m_numLocalTPE);
    m_tpe = nullptr;
    m_ownsLocalTPE = false;
    m_numLocalTPE = 0;
    InitTexture();
    InitLocalTPE();
    ComputeBoundingBox();
    CreateMask();
    // Set last, because the steps above change the box and masks, and such changes may clear the
    // flag.
    m_builtFromFrames = true;
}

bool CSprite::CanBuildAppendedFrameAlone() const {
    // Appending alone is possible only when every per-frame array already has one item per image:
    // the new frame goes to the same index f in each of them. A sprite with no frames, or with
    // arrays out of step, takes the full rebuild instead.
    return m_numBitmaps > 0 && m_numFrames == m_numBitmaps && m_numTextures == m_numBitmaps && m_ownsLocalTPE &&
           m_numLocalTPE == m_numBitmaps && (!m_hasMasks || m_numMasks == m_numBitmaps);
}

// Room for one more frame in every per-frame array, grown by doubling so
// that appending frames one by one copies each array a few times, not once
// an append.
void CSprite::MakeRoomForAFrame() {
    if (m_numBitmaps < m_frameRoom) return;
    // With 1 frame the room becomes 8, which lasts until 8 frames are held; the next append makes
    // it 16, then 32. The doubling is done in 64 bits and capped so that it cannot overflow an
    // int32_t.
    const int32_t room = m_numBitmaps < 4 ? 8 : int32_t(std::min<int64_t>(2 * int64_t(m_numBitmaps), INT32_MAX));
    Regrow(m_bitmaps, m_numBitmaps, room);
    Regrow(m_textures, m_numTextures, room);
    Regrow(m_tpe, m_numLocalTPE, room);
    // Masks are grown only when the sprite has them. When they first appear later, CreateMask
    // allocates the array itself.
    if (m_hasMasks) Regrow(m_masks, m_numMasks, room);
    m_frameRoom = room;
}

// The earlier frames keep their textures (and the ids game code holds),
// entries and, while they are what the frames gave, box and masks: making
// them again would give the same pixels and make each append cost as much as
// all the frames before it.
void CSprite::BuildAppendedFrame() {
    // Expects the new image to be stored and counted already, while textures, entries and masks
    // still hold one item fewer. So m_numTextures and m_numLocalTPE both equal f here.
    const int f = m_numBitmaps - 1;
    CBitmap32* bitmap = m_bitmaps[f];
    // A missing image gets texture id -1, which keeps the texture array in step with the frames.
    const int texture = bitmap != nullptr ? GR_Texture_Create_From_Bitmap32(bitmap) : -1;
    if (m_preload && texture >= 0) GR_Texture_Preload(texture);
    m_textures[m_numTextures++] = texture;
    // Passing the addresses of item f with a count of 1 makes an entry for this frame alone. It
    // comes back in a one-item array; the entry moves into m_tpe and only that small array is
    // deleted.
    TPageEntry** made = Sprite_MakeLocalEntries(&m_bitmaps[f], &m_textures[f], 1);
    m_tpe[m_numLocalTPE++] = made[0];
    delete[] made;
    // The current box and masks were set by something else, such as a copied alpha, so they cannot
    // be extended. Both are worked out once over all frames, after which later appends can take
    // the short path.
    if (!m_builtFromFrames) {
        ComputeBoundingBox();
        CreateMask();
        m_builtFromFrames = true;
        return;
    }
    // The automatic box is the union of the frames' boxes: the earlier
    // frames' union is the box they gave.
    if (m_bboxMode == SPRITE_BBOX_AUTOMATIC && m_transparent && bitmap != nullptr) {
        ComputeCollisionRadius();
        int* b = bitmap->GetBoundingBox();
        // Left and top take the smaller value, right and bottom the larger. An old box {2, 3, 10,
        // 12} joined with a frame box {0, 5, 8, 15} gives {0, 3, 10, 15}.
        m_bbox[0] = std::min(m_bbox[0], int32_t(b[0]));
        m_bbox[1] = std::min(m_bbox[1], int32_t(b[1]));
        m_bbox[2] = std::max(m_bbox[2], int32_t(b[2]));
        m_bbox[3] = std::max(m_bbox[3], int32_t(b[3]));
        // GetBoundingBox returns a new array that the caller has to free.
        delete[] b;
    } else {
        ComputeBoundingBox();
    }
    if (m_hasMasks) {
        // An empty record is put in slot f first, so that the mask count covers the new frame
        // before BuildFrameMask fills it from the image's alpha.
        m_masks[m_numMasks++] = SpriteMask{};
        BuildFrameMask(f);
    } else if (MasksWanted()) {
        CreateMask();
    }
    // A sprite that takes no masks has none to free: freeing them would give
    // up the frame arrays' room, and every append would copy them all.
}

void CSprite::LoadStrip(TBitmap* image, bool transparent, bool smooth, int frames, bool keepAlpha) {
    DebugConsole->Output("calling pLoader->Create\n");
    DebugConsole->Output("calling Clear()\n");
    // The old content goes before the image is checked, so a null or empty image leaves a sprite
    // with no frames. The function only cuts the images: the caller has to build textures,
    // entries, box and masks afterwards, as LoadFromImage does.
    ClearKeepingIdentity();
    if (image == nullptr || image->GetWidth() <= 0 || image->GetHeight() <= 0) {
        DebugConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        return;
    }
    DebugConsole->Output("About to get widths and heights\n");
    if (frames < 1) frames = 1;
    // Whole-number division: an image 100 pixels wide cut into 3 frames gives frames 33 wide, and
    // the last column is left out. More frames than pixel columns gives frames of width 0.
    const int width = image->GetWidth() / frames, height = image->GetHeight();
    DebugConsole->Output("TBitmap has w=%d, h=%d\n", image->GetWidth(), image->GetHeight());
    m_transparent = transparent;
    m_smooth = smooth;
    // When alpha is kept, the image is converted with both flags off so its own alpha is left
    // alone, while m_transparent and m_smooth still record what was asked for.
    CBitmap32* whole = keepAlpha ? CBitmap32::CBitmap32_TBitmap32(image, false, false)
                                 : CBitmap32::CBitmap32_TBitmap(image, transparent, smooth);
    m_width = width;
    m_height = height;
    m_numFrames = frames;
    m_numBitmaps = frames;
    m_bitmaps = new CBitmap32*[size_t(frames)];
    // Frame i starts at column i * width and takes the full height, so with width 33 the frames
    // start at 0, 33 and 66. Each is an image of its own, which is why the whole one can be
    // deleted afterwards.
    for (int i = 0; i < frames; ++i) m_bitmaps[i] = CBitmap32::CBitmap32_Part(whole, i * width, 0, width, height);
    delete whole;
}

bool CSprite::LoadFromImage(const uint32_t* pixels, int width, int height, int frames, bool precise,
                            bool transparent, bool smooth, int xOrigin, int yOrigin, bool keepAlpha) {
    // Refused before the record is cleared, so a replace keeps the old frames.
    if (frames > SPRITE_MAX_FRAMES) {
        DebugConsole->Output("Sprite %s: %d frames cannot be made from a %d x %d image (at most %d frames)\n",
                             m_name != nullptr ? m_name : "", frames, width, height, SPRITE_MAX_FRAMES);
        return false;
    }
    // The pixels go through a bitmap loader to get the TBitmap that LoadStrip takes. If no bitmap
    // comes out, null is passed on and LoadStrip leaves the sprite without frames.
    BitmapLoader* loader = BitmapLoader_Create(pixels, width, height);
    IBitmap* image = loader != nullptr && loader->Count() > 0 ? loader->GetBitmap(0) : nullptr;
    LoadStrip(static_cast<TBitmap*>(image), transparent, smooth, frames, keepAlpha);
    delete image;
    delete loader;
    // These are set after LoadStrip, which clears the record, and before RebuildFromBitmaps, which
    // uses the box mode, preload and precise settings.
    m_xOrigin = xOrigin;
    m_yOrigin = yOrigin;
    m_bboxMode = SPRITE_BBOX_AUTOMATIC;
    m_preload = true;
    m_precise = precise;
    RebuildFromBitmaps();
    return true;
}

bool CSprite::LoadPNG(const unsigned char* bytes, int size, int frames, bool precise, bool transparent, bool smooth,
                      int xOrigin, int yOrigin, bool keepAlpha) {
    int w = 0, h = 0;
    // The decoded pixels stay with the PNG decoder, hence the const pointer. They are released
    // through FreeDecodedPNG, after LoadFromImage has read them and also when decoding failed.
    const uint32_t* pixels = DecodePNG(bytes, size, &w, &h, false);
    bool ok = false;
    if (pixels != nullptr)
        ok = LoadFromImage(pixels, w, h, frames, precise, transparent, smooth, xOrigin, yOrigin, keepAlpha);
    FreeDecodedPNG();
    return ok;
}

bool CSprite::LoadJPEG(const unsigned char* bytes, int size, int frames, bool precise, bool transparent, bool smooth,
                       int xOrigin, int yOrigin, bool keepAlpha) {
    int w = 0, h = 0;
    // Unlike the PNG decoder, this one hands over a buffer that must go back to MemoryManager,
    // whether or not LoadFromImage accepted the frame count.
    uint32_t* pixels = DecodeJPEG(bytes, size, &w, &h);
    if (pixels == nullptr) return false;
    const bool ok = LoadFromImage(pixels, w, h, frames, precise, transparent, smooth, xOrigin, yOrigin, keepAlpha);
    MemoryManager::Free(pixels);
    return ok;
}

bool CSprite::LoadGIF(const unsigned char* bytes, int size, int frames, bool precise, bool transparent, bool smooth,
                      int xOrigin, int yOrigin, bool keepAlpha) {
    int w = 0, h = 0;
    uint32_t* pixels = DecodeGIF(bytes, size, &w, &h);
    if (pixels == nullptr) return false;
    const bool ok = LoadFromImage(pixels, w, h, frames, precise, transparent, smooth, xOrigin, yOrigin, keepAlpha);
    MemoryManager::Free(pixels);
    return ok;
}

bool CSprite::LoadImageData(const unsigned char* bytes, int size, int frames, bool precise, bool transparent,
                            bool smooth, int xOrigin, int yOrigin, bool keepAlpha) {
    if (bytes == nullptr || size <= 0) return false;
    if (StartsWith(bytes, size, "\xFF\xD8\xFF", 3))
        return LoadJPEG(bytes, size, frames, precise, transparent, smooth, xOrigin, yOrigin, keepAlpha);
    // These four characters are shared by both GIF signatures, GIF87a and GIF89a.
    if (StartsWith(bytes, size, "GIF8", 4))
        return LoadGIF(bytes, size, frames, precise, transparent, smooth, xOrigin, yOrigin, keepAlpha);
    if (StartsWith(bytes, size, "\x89PNG", 4))
        return LoadPNG(bytes, size, frames, precise, transparent, smooth, xOrigin, yOrigin, keepAlpha);
    return false;
}

// Image files are PNG; JPEG and GIF images come only from web addresses.
bool CSprite::LoadFromFile(const char* name, int frames, bool precise, bool transparent, bool smooth,
                           bool /*preload*/, int xOrigin, int yOrigin, bool keepAlpha) {
    if (name == nullptr) return false;
    const size_t length = std::strlen(name);
    // The last five characters are compared without regard to case, and the length test keeps the
    // pointer inside the name. For "a.json", length 6, the comparison starts at index 1.
    if (length > 4 && strcasecmp(name + length - 5, ".json") == 0) {
        char path[LOADSAVE_PATH_MAX];
        if (LoadSave_SaveFileExists(name)) LoadSave_GetSavePath(path, name);
        else LoadSave_GetBundlePath(path, name);
        // The skeleton is loaded into a separate object first, so the sprite keeps its old content
        // until the load has worked. On success the sprite takes the object over; on failure it is
        // deleted and the file is tried as a PNG.
        auto* skeleton = new CSkeletonSprite;
        if (path[0] != '\0' && skeleton->LoadFromFile(path)) {
            ClearKeepingIdentity();
            m_skeleton = skeleton;
            skeleton->ReportUnapplied(m_name);
            m_kind = SPRITE_KIND_SKELETON;
            // A skeleton has no fixed list of frame images, so the count is set as high as it goes
            // and does not limit frame numbers.
            m_numFrames = INT32_MAX;
            return true;
        }
        delete skeleton;
    }
    int size = 0;
    // A file in the save area wins over one of the same name in the game's folder.
    unsigned char* bytes = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size)
                                                         : LoadSave_ReadBundleFile(name, &size);
    if (bytes == nullptr) return false;
    const bool ok = LoadPNG(bytes, size, frames, precise, transparent, smooth, xOrigin, yOrigin, keepAlpha);
    MemoryManager::Free(bytes);
    return ok;
}

void CSprite::CreateFromBitmap(TBitmap* bitmap, bool precise, bool transparent, bool smooth, bool preload,
                               int xOrigin, int yOrigin, bool keepAlpha) {
    ClearKeepingIdentity();
    m_precise = precise;
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    m_bboxMode = SPRITE_BBOX_AUTOMATIC;
    m_xOrigin = xOrigin;
    m_yOrigin = yOrigin;
    // With no bitmap the sprite keeps the new settings but has no frames.
    if (bitmap == nullptr) return;
    m_width = bitmap->GetWidth();
    m_height = bitmap->GetHeight();
    m_numFrames = 1;
    m_numBitmaps = 1;
    m_bitmaps = new CBitmap32*[1];
    m_bitmaps[0] = FrameImage(bitmap, transparent, smooth, keepAlpha);
    DebugConsole->Output("Init Texture\n");
    // The same order as in RebuildFromBitmaps, written out with a console line before each step:
    // entries need the textures.
    InitTexture();
    DebugConsole->Output("Init local TPE\n");
    InitLocalTPE();
    DebugConsole->Output("Compute Bounding Box\n");
    ComputeBoundingBox();
    DebugConsole->Output("Create Mask\n");
    CreateMask();
    m_builtFromFrames = true;
}

bool CSprite::AddFrameFromBitmap(TBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha) {
    if (bitmap == nullptr || !OwnsFrameImages()) return false;
    // The first frame sets the sprite's size; later ones are resized to it below, so all frames
    // appended here share one width and height.
    if (m_numFrames == 0) {
        m_width = bitmap->GetWidth();
        m_height = bitmap->GetHeight();
    }
    CBitmap32* frame = FrameImage(bitmap, transparent, smooth, keepAlpha);
    frame->Resize(m_width, m_height);
    // Asked before the frame is counted, because the test compares the arrays while they are still
    // equally long.
    if (CanBuildAppendedFrameAlone()) {
        MakeRoomForAFrame();
        m_bitmaps[m_numBitmaps++] = frame;
        m_numFrames = m_numBitmaps;
        BuildAppendedFrame();
    } else {
        // AppendItem gets the count from before the increment, which is the index the new frame
        // takes.
        AppendItem(m_bitmaps, m_numBitmaps++, frame);
        m_numFrames = m_numBitmaps;
        RebuildFromBitmaps();
    }
    return true;
}

bool CSprite::Merge(const CSprite* source) {
    if (source == nullptr || !OwnsFrameImages() || !source->OwnsFrameImages() || source->m_numBitmaps <= 0)
        return false;
    // Added in 64 bits so that two large counts cannot overflow before the limit is checked.
    const int64_t total = int64_t(m_numBitmaps) + source->m_numBitmaps;
    if (total > SPRITE_MAX_FRAMES) {
        Console_Notice("sprite_merge: %s would have %lld frames, more than a sprite may have (%d): nothing merged\n",
                       m_name != nullptr ? m_name : "", static_cast<long long>(total), SPRITE_MAX_FRAMES);
        return false;
    }
    if (m_numFrames == 0) {
        m_width = source->m_width;
        m_height = source->m_height;
    }
    // One array for the frames old and new: the source's are copied into it
    // before the old array goes, since the source may be this sprite.
    const int count = source->m_numBitmaps;
    // When a sprite of 3 frames is merged with itself, slots 0 to 2 take the existing image
    // pointers and slots 3 to 5 take copies of them. The count was read beforehand, so it does not
    // change as this sprite grows.
    auto** grown = new CBitmap32*[size_t(m_numBitmaps) + size_t(count)];
    for (int i = 0; i < m_numBitmaps; ++i) grown[i] = m_bitmaps[i];
    for (int i = 0; i < count; ++i) {
        // A missing source image becomes an empty one, so each added slot holds an image that can
        // be resized to this sprite's frame size.
        CBitmap32* copy = source->m_bitmaps[i] != nullptr ? new CBitmap32(*source->m_bitmaps[i]) : new CBitmap32();
        copy->Resize(m_width, m_height);
        grown[m_numBitmaps + i] = copy;
    }
    delete[] m_bitmaps;
    m_bitmaps = grown;
    m_numBitmaps += count;
    m_numFrames = m_numBitmaps;
    RebuildFromBitmaps();
    return true;
}

int CSprite::SetAlphaFromSprite(const CSprite* source) {
    if (source == nullptr || source->m_numFrames <= 0) return 0;
    if (!OwnsFrameImages()) return 1;
    if (!source->OwnsFrameImages() || source->m_numBitmaps <= 0) return 2;
    // Source frames repeat when there are fewer of them: 5 frames taking alpha from 2 use source
    // frames 0, 1, 0, 1, 0.
    for (int i = 0; i < m_numBitmaps; ++i)
        if (m_bitmaps[i] != nullptr) m_bitmaps[i]->SetAlphaFromBitmap(source->m_bitmaps[i % source->m_numBitmaps]);
    // The box and masks stay as they were, no longer what the frames give.
    m_builtFromFrames = false;
    // The textures were made from the old alpha, so they are made again, along with the local
    // entries that refer to them. The old entries must be freed while their count is still known.
    if (m_ownsLocalTPE) Sprite_FreeLocalEntries(m_tpe, m_numLocalTPE);
    m_tpe = nullptr;
    m_ownsLocalTPE = false;
    m_numLocalTPE = 0;
    InitTexture();
    InitLocalTPE();
    return 0;
}

void CSprite::Assign(const CSprite* source) {
    // Assigning a sprite to itself has to stop here, since the clear below would wipe the source
    // before it is copied.
    if (source == nullptr || source == this || source->m_kind != SPRITE_KIND_BITMAP) return;
    ClearKeepingIdentity();
    m_width = source->m_width;
    m_height = source->m_height;
    std::memcpy(m_bbox, source->m_bbox, sizeof m_bbox);
    std::memcpy(m_packageBox, source->m_packageBox, sizeof m_packageBox);
    m_packageBoxKnown = source->m_packageBoxKnown;
    m_transparent = source->m_transparent;
    m_smooth = source->m_smooth;
    m_preload = source->m_preload;
    m_bboxMode = source->m_bboxMode;
    m_precise = source->m_precise;
    m_xOrigin = source->m_xOrigin;
    m_yOrigin = source->m_yOrigin;
    m_numFrames = source->m_numFrames;
    m_collisionRadius = source->m_collisionRadius;
    // Package entries are shared by pointer; the array holding them is our own,
    // so that either sprite can go without the other.
    if (source->HasPackageEntries()) {
        m_tpe = new TPageEntry*[size_t(source->m_numFrames) + 1];
        for (int i = 0; i < source->m_numFrames; ++i) m_tpe[i] = source->m_tpe[i];
    }
    // Images are copied in full, so each sprite can change or free its own. Missing images stay
    // null to keep the frame numbers the same.
    if (source->m_numBitmaps > 0) {
        m_numBitmaps = source->m_numBitmaps;
        m_bitmaps = new CBitmap32*[size_t(m_numBitmaps)];
        for (int i = 0; i < m_numBitmaps; ++i)
            m_bitmaps[i] = source->m_bitmaps[i] != nullptr ? new CBitmap32(*source->m_bitmaps[i]) : nullptr;
    }
    InitTexture();
    // Local entries are made only when none were taken from the package; otherwise the shared ones
    // in m_tpe already describe the frames.
    if (!source->HasPackageEntries()) InitLocalTPE();
    CreateMask();
}

bool CSprite::CopyFromTexturePage() {
    if (m_kind != SPRITE_KIND_BITMAP || !HasPackageEntries() || m_numFrames <= 0) return false;
    // Frames are read into a separate array, so a failure part way leaves the sprite drawing from
    // the package as before. The slots start as null, which lets the failure path delete all of
    // them, whether reached or not.
    auto** bitmaps = new CBitmap32*[size_t(m_numFrames)]();
    bool ok = true;
    for (int f = 0; f < m_numFrames && ok; ++f) {
        if (m_tpe[f] == nullptr) {
            ok = false;
            break;
        }
        // A copy draws from a texture of its own frame size: a frame no texture
        // can hold would be an image of up to 2 GB that draws nothing.
        const int fw = TPageEntry_Field(m_tpe[f], TPE_FRAME_W), fh = TPageEntry_Field(m_tpe[f], TPE_FRAME_H);
        const char* why = !TPageEntry_FrameFits(m_tpe[f])                       ? "larger than any image"
                          : fw > Texture_GetMaxSize() || fh > Texture_GetMaxSize() ? "larger than any texture"
                                                                                   : nullptr;
        if (why != nullptr) {
            DebugConsole->Output("Sprite %s: frame %d claims a %d x %d frame, %s: it cannot be copied off its page\n",
                                 m_name != nullptr ? m_name : "", f, fw, fh, why);
            ok = false;
            break;
        }
        bitmaps[f] = TPageEntry_ReadFrame(m_tpe[f]);
        ok = bitmaps[f] != nullptr;
    }
    if (!ok) {
        for (int f = 0; f < m_numFrames; ++f) delete bitmaps[f];
        delete[] bitmaps;
        return false;
    }
    // Every frame has been read by now, so the old images and the borrowed entry array can go.
    for (int i = 0; i < m_numBitmaps; ++i) delete m_bitmaps[i];
    delete[] m_bitmaps;
    m_bitmaps = bitmaps;
    m_numBitmaps = m_numFrames;
    delete[] m_tpe;  // the borrowed array goes; the entries stay with the package
    // With m_tpe null the sprite no longer counts as drawing from the package, so the textures and
    // entries made next are its own.
    m_tpe = nullptr;
    InitTexture();
    InitLocalTPE();
    return true;
}

CBitmap32* CSprite::GetFrameBitmap(int frame) const {
    // Both counts are checked because a sprite can have frames without images: a skeleton's frame
    // count is INT32_MAX while it holds no bitmaps.
    if (frame < 0 || frame >= m_numFrames || frame >= m_numBitmaps || HasPackageEntries()) return nullptr;
    const CBitmap32* bitmap = m_bitmaps[frame];
    // The caller owns the copy and must delete it; changing it does not affect the sprite.
    return bitmap != nullptr && bitmap->IsValid() ? new CBitmap32(*bitmap) : nullptr;
}
