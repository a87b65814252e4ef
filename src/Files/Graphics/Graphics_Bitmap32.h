// The 32-bit in-memory image that sprites, backgrounds, fonts and textures
// pass around: 0xAARRGGBB words, rows from the top, with a validity flag.
#pragma once

#include <cstddef>
#include <cstdint>

class CStream;
class TBitmap;

// Stream tags of the saved forms.
constexpr int BITMAP32_TAG_COMPRESSED = 540;
constexpr int BITMAP32_TAG_RAW = 800;

// Gradient kinds.
enum {
    BITMAP32_GRADIENT_HORIZONTAL = 0,
    BITMAP32_GRADIENT_VERTICAL = 1,
    BITMAP32_GRADIENT_RECTANGLE = 2,
    BITMAP32_GRADIENT_ELLIPSE = 3,
    BITMAP32_GRADIENT_DOUBLE_HORIZONTAL = 4,
    BITMAP32_GRADIENT_DOUBLE_VERTICAL = 5,
};

struct Bitmap32Data {
    int size;  // bytes: width * height * 4
    uint32_t* pixels;
};

class CBitmap32 {
public:
    CBitmap32() = default;
    CBitmap32(const CBitmap32& other);
    CBitmap32& operator=(const CBitmap32& other) = delete;
    virtual ~CBitmap32();

    static CBitmap32* CBitmap32_Stream(CStream* stream);
    static CBitmap32* CBitmap32_Part(const CBitmap32* source, int x, int y, int w, int h);
    // colour is a game colour, 0x00BBGGRR.
    static CBitmap32* CBitmap32_Fill(int w, int h, uint32_t colour);
    static CBitmap32* CBitmap32_TBitmapOpaque(TBitmap* bitmap, bool removeBackground, bool smoothEdges);
    static CBitmap32* CBitmap32_TBitmap32(TBitmap* bitmap, bool removeBackground, bool smoothEdges);
    static CBitmap32* CBitmap32_TBitmap(TBitmap* bitmap, bool removeBackground, bool smoothEdges);
    static CBitmap32* CBitmap32_TBitmapAlpha(TBitmap* bitmap, bool keepAlpha, bool removeBackground,
                                             bool smoothEdges);
    static CBitmap32* CBitmap32_Gradient(int w, int h, uint32_t colour1, uint32_t colour2, int kind);

    void Assign(const CBitmap32* other);
    void Resize(int w, int h);
    void SetAlphaFromBitmap(const CBitmap32* other);
    void SetAlpha(int alpha);
    // A new left, top, right, bottom rectangle the caller frees with delete[].
    int* GetBoundingBox() const;
    TBitmap* CreateTBitmap24() const;
    TBitmap* CreateTBitmap32() const;
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool IsValid() const { return m_valid; }
    Bitmap32Data GetData() const { return {m_size, m_pixels}; }
    bool Save(CStream* stream) const;
    bool WritePNG(const char* path) const;
    void RemoveBackground();
    void SmoothEdges();
    void FillTransparentRGB();

    uint32_t Pixel(int x, int y) const { return m_pixels[static_cast<size_t>(y) * m_width + x]; }

private:
    void Clear();
    // False (and invalid) when the size is negative or too large.
    bool Allocate(int w, int h);
    void ApplyOptions(bool removeBackground, bool smoothEdges);
    static CBitmap32* FromTBitmap(TBitmap* bitmap, bool keepAlpha, bool removeBackground, bool smoothEdges);

    bool m_valid = false;
    int m_width = 0;
    int m_height = 0;
    int m_size = 0;
    uint32_t* m_pixels = nullptr;
};

// The gradient's blend of two game colours at t, each byte rounded to nearest, halves to even.
uint32_t Bitmap32_Blend(uint32_t colour1, uint32_t colour2, double t);
