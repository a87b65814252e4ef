// The sprite record: frames, origin, bounding box, collision masks and the
// per-pixel collision tests, and the drawing of its frames.
#pragma once

#include <cstddef>
#include <cstdint>

class CBitmap32;
class CStream;
class CSkeletonSprite;
class TBitmap;
struct ChunkSpan;
struct TPageEntry;
struct VectorData;

// The room rectangle {left, top, right, bottom} being drawn, set by the room
// drawing before each view and its draw events; sprites outside it are skipped.
extern int32_t DrawRegion[4];
// Whether a surface is the drawing target (no culling then).
bool GR_Surface_Is_Target();

enum { SPRITE_KIND_BITMAP = 0, SPRITE_KIND_VECTOR = 1, SPRITE_KIND_SKELETON = 2 };
enum { SPRITE_BBOX_AUTOMATIC = 0, SPRITE_BBOX_FULL = 1, SPRITE_BBOX_MANUAL = 2 };
enum { SPRITE_MASK_PRECISE = 0, SPRITE_MASK_RECTANGLE = 1, SPRITE_MASK_ELLIPSE = 2, SPRITE_MASK_DIAMOND = 3 };

// One byte per frame pixel, row by row: 1 solid, 0 empty.
struct SpriteMask {
    int32_t size = 0;
    uint8_t* bytes = nullptr;
};

// An instance's frame as the collision tests see it: the instance box
// (left, top, right, bottom, inclusive), the rounded position, the image
// scales and the angle in degrees.
struct SpritePlace {
    int frame;
    const int32_t* bbox;
    int x, y;
    float xscale, yscale, angle;
};

// The most frames one sprite is given at run time. Each frame costs its
// records (image, texture id, page entry, mask: about 256 bytes) even when
// it is 0 pixels wide; the frames of a sprite may take what one image may
// (2 GiB), past which making them would end the game out of memory.
constexpr int64_t SPRITE_FRAME_RECORD_BYTES = 256;
constexpr int SPRITE_MAX_FRAMES = int(0x7FFFFFFFLL / SPRITE_FRAME_RECORD_BYTES);

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    void Clear();
    // Fills the record from the entry at a package offset; false when the
    // entry does not fit the package.
    bool LoadFromChunk(const ChunkSpan& package, uint32_t entry);
    bool LoadFromStream(CStream* stream);

    // Building frames at run time. The record keeps its table index and name.
    // Pixels are 0xAARRGGBB words, rows from the top. A frame count past
    // SPRITE_MAX_FRAMES is refused (false, a console line, nothing changes).
    bool LoadFromImage(const uint32_t* pixels, int width, int height, int frames, bool precise, bool transparent,
                       bool smooth, int xOrigin, int yOrigin, bool keepAlpha);
    // Cuts the image into frame count strips side by side.
    void LoadStrip(TBitmap* image, bool transparent, bool smooth, int frames, bool keepAlpha);
    bool LoadPNG(const unsigned char* bytes, int size, int frames, bool precise, bool transparent, bool smooth,
                 int xOrigin, int yOrigin, bool keepAlpha);
    bool LoadJPEG(const unsigned char* bytes, int size, int frames, bool precise, bool transparent, bool smooth,
                  int xOrigin, int yOrigin, bool keepAlpha);
    bool LoadGIF(const unsigned char* bytes, int size, int frames, bool precise, bool transparent, bool smooth,
                 int xOrigin, int yOrigin, bool keepAlpha);
    // By the first bytes: JPEG, GIF or PNG; false when none of them reads it.
    bool LoadImageData(const unsigned char* bytes, int size, int frames, bool precise, bool transparent, bool smooth,
                       int xOrigin, int yOrigin, bool keepAlpha);
    // From the save area, else the game's folder; false when it is in neither or does not decode.
    bool LoadFromFile(const char* name, int frames, bool precise, bool transparent, bool smooth, bool preload,
                      int xOrigin, int yOrigin, bool keepAlpha);
    void CreateFromBitmap(TBitmap* bitmap, bool precise, bool transparent, bool smooth, bool preload, int xOrigin,
                          int yOrigin, bool keepAlpha);
    // False (nothing changes) for a sprite whose frames lie on the package's pages.
    bool AddFrameFromBitmap(TBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha);
    // False when either sprite's frames lie on the package's pages, or the
    // source holds no frame images, or the frames would pass SPRITE_MAX_FRAMES.
    bool Merge(const CSprite* source);
    // 0 done or nothing to do; 1 this sprite, 2 the source draws from the package's pages.
    int SetAlphaFromSprite(const CSprite* source);
    void Assign(const CSprite* source);
    // Gives a package sprite bitmaps of its own read back from its pages.
    bool CopyFromTexturePage();
    // A new copy of a frame's own image; null outside the frames or without images.
    CBitmap32* GetFrameBitmap(int frame) const;
    // Holds its frames as images of its own (not on the package's pages).
    bool OwnsFrameImages() const { return m_kind == SPRITE_KIND_BITMAP && !HasPackageEntries(); }
    bool DrawsFromPackage() const { return HasPackageEntries(); }

    // Vector sprites. The data is read with its size; false (and no vector
    // data) when it is absent or damaged.
    bool LoadVectorData(const uint8_t* data, size_t size, int xOrigin, int yOrigin);
    // From the save area, else the game's folder.
    bool LoadVectorFile(const char* name, int xOrigin, int yOrigin);
    void DrawVector(int frame, float xOrigin, float yOrigin, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha) const;
    void FreeVectorData();
    void BuildMasksFromRuns(const uint8_t* const* runs, const uint32_t* lengths, int count);
    const VectorData* GetVectorData() const { return m_vector; }

    void InitTexture();
    void InitLocalTPE();
    void FreeTextures();
    // A new {left, top, right, bottom} the caller frees with delete[].
    int32_t* GetFrameBoundingBox(int frame) const;

    // Frame f wraps into 0..frame count - 1 (frame -1 is the last).
    int WrapFrame(int frame) const;
    // The frame's texture as game code sees it: the package page entry's
    // handle, else the frame's texture id; -1 for vector, skeleton and empty sprites.
    int64_t GetTexture(int frame) const;
    const SpriteMask* MaskForFrame(int frame) const;

    // Masks and the bounding box.
    void ComputeCollisionRadius();
    void ComputeBoundingBox();
    void SetBoundingBoxMode(int mode);
    void SetBoundingBox(const int32_t rect[4]);
    void SetPrecise(bool precise);
    void CreateMask();
    // What CreateMask makes masks for: a precise bitmap sprite of its own frames.
    bool MasksWanted() const;
    void SetCollisionMask(bool separate, int boxMode, const int32_t rect[4], int kind, uint32_t tolerance);
    void FreeMasks();
    static void BuildShapeMask(const SpriteMask* previous, SpriteMask* target, const CBitmap32* bitmap, int width,
                               int height, const int32_t box[4], int kind, uint32_t tolerance);

    // Precise tests once the boxes overlap.
    bool CollisionPoint(const SpritePlace& at, int px, int py) const;
    bool CollisionRectangle(const SpritePlace& at, const int32_t rect[4]) const;
    bool CollisionEllipse(const SpritePlace& at, const int32_t rect[4]) const;
    bool CollisionLine(const SpritePlace& at, int x1, int y1, int x2, int y2) const;
    bool CollisionSprite(const SpritePlace& at, const CSprite* other, const SpritePlace& otherAt) const;

    // Drawing; colours are game colours 0xBBGGRR, angles in degrees.
    void Draw(int frame, float x, float y) const;
    void DrawExt(int frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                 float alpha) const;
    void DrawPart(int frame, float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha) const;
    void DrawGeneral(int frame, float left, float top, float width, float height, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                     float alpha) const;
    void DrawStretched(int frame, float x, float y, float width, float height, uint32_t colour, float alpha) const;
    void DrawTiled(int frame, float x, float y, float xscale, float yscale, bool horizontal, bool vertical,
                   float regionLeft, float regionTop, float regionWidth, float regionHeight, uint32_t colour,
                   float alpha) const;
    void DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 float alpha) const;

    int32_t m_bboxMode = SPRITE_BBOX_AUTOMATIC;
    int32_t m_bbox[4] = {0, 0, 0, 0};  // left, top, right, bottom, inclusive
    // The automatic box of frames on the package's pages, which have no
    // pixels here: the package's own box, else the one its masks give, else
    // the one the pages' pixels give, read back when first needed.
    int32_t m_packageBox[4] = {0, 0, 0, 0};
    bool m_packageBoxKnown = false;
    int32_t m_numFrames = 0;
    int32_t m_width = 1, m_height = 1;
    int32_t m_xOrigin = 0, m_yOrigin = 0;
    int32_t m_collisionRadius = 0;
    bool m_precise = true;
    bool m_hasMasks = false;
    bool m_transparent = true;
    bool m_smooth = false;
    bool m_preload = true;
    bool m_ownsLocalTPE = false;
    int32_t m_numLocalTPE = 0;
    int32_t m_numMasks = 0;
    SpriteMask* m_masks = nullptr;
    int32_t m_numBitmaps = 0;
    CBitmap32** m_bitmaps = nullptr;
    int32_t m_numTextures = 0;
    int32_t* m_textures = nullptr;
    TPageEntry** m_tpe = nullptr;  // one per frame; borrowed from the package unless owned
    CSkeletonSprite* m_skeleton = nullptr;
    const char* m_name = nullptr;  // held by the sprite table
    int32_t m_index = 0;
    int32_t m_kind = SPRITE_KIND_BITMAP;
    bool m_packageVector = false;
    VectorData* m_vector = nullptr;  // items and frames of a vector sprite

private:
    // Box and masks are what the frame images give, as the last rebuild made
    // them; anything else that sets them or the images' alpha clears it.
    bool m_builtFromFrames = false;
    // The per-frame arrays (images, textures, local entries, masks when there
    // are masks) hold room for this many frames: only appending sets it, and
    // whatever else makes or frees one of them clears it.
    int32_t m_frameRoom = 0;

    void ClearKeepingIdentity();
    // Textures, local entries, box and masks after the frames changed.
    void RebuildFromBitmaps();
    // The same for a frame just appended, when the earlier frames have
    // their textures and local entries.
    void BuildAppendedFrame();
    bool CanBuildAppendedFrameAlone() const;
    void MakeRoomForAFrame();
    // Frame f's precise mask from its image's alpha.
    void BuildFrameMask(int f);
    bool HasPackageEntries() const { return m_tpe != nullptr && !m_ownsLocalTPE; }
    void AllocMasks(int count);
    void RememberPackageBox();
    bool ReadPackageBox();
    int FrameTexture(int frame) const;
    void ReportFailedDraw(bool drawn) const;
    void DrawVectorTiled(int frame, float x, float y, float xscale, float yscale, float regionLeft, float regionTop,
                         float regionWidth, float regionHeight, uint32_t colour, float alpha) const;
};
