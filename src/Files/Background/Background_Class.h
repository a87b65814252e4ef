// The background record: one image, drawn from its texture-page entry when it
// came with the package, else from a texture made from its own bitmap.
#pragma once

#include <cstdint>

class CBitmap32;
class TBitmap;
struct ChunkSpan;
struct TPageEntry;

class CBackground {
public:
    CBackground() = default;
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    void Clear();
    // Fills the record from the entry at a package offset; false when the
    // entry does not fit the package.
    bool LoadFromChunk(const ChunkSpan& package, uint32_t entry);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool GetTransparent() const { return m_transparent; }
    bool GetSmooth() const { return m_smooth; }
    bool GetPreload() const { return m_preload; }
    // The page entry's handle when there is one, else the texture id.
    int64_t GetTexture() const;

    void CreateTexture();
    void FreeTexture();
    // An image wider or taller than the largest texture becomes an opaque
    // blue background of the size clamped to it. Its pixels are never used,
    // so the size from an image's header is enough and nothing is decoded.
    // False, with nothing changed, for an image that fits.
    bool CreateIfOversized(int width, int height, bool transparent, bool smooth, bool preload);
    void CreateFromBitmap(TBitmap* bitmap, bool transparent, bool smooth, bool preload, bool keepAlpha);
    void CreateFromImageData(const uint32_t* pixels, int width, int height, bool transparent, bool smooth,
                             bool preload, bool keepAlpha);
    bool LoadFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha);
    // colour is a game colour 0xBBGGRR.
    void CreateColour(int width, int height, uint32_t colour, bool preload);
    void CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind, bool preload);
    void SetAlphaFromBackground(const CBackground* other);
    void Assign(const CBackground* other);
    // Gives a package background a bitmap of its own read back from its page.
    bool CopyFromTexturePage();

    // Drawing; colours are game colours 0xBBGGRR, angles in degrees.
    void Draw(float x, float y) const;
    void DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha) const;
    void DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha) const;
    void DrawPart(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha) const;
    void DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                     float alpha) const;
    void DrawTiled(float x, float y, float xscale, float yscale, bool horizontal, bool vertical, float left,
                   float top, float width, float height, uint32_t colour, float alpha) const;

    int32_t m_width = 0, m_height = 0;
    bool m_transparent = false, m_smooth = false, m_preload = false;
    int32_t m_texture = -1;
    CBitmap32* m_bitmap = nullptr;
    TPageEntry* m_tpe = nullptr;  // borrowed from the package
};
