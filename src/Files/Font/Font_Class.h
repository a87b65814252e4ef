// The font record: package fonts on a texture page, sprite fonts, TrueType
// fonts rasterised glyph by glyph into an atlas, and the built-in default
// font; each measures and draws one line of 16-bit characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ChunkSpan;
struct TPageEntry;
class CStream;

// One character: its place on the font's texture or page, its size and how
// the pen moves. Sprite fonts keep the frame index in width.
struct FontGlyph {
    uint16_t code;
    int16_t x, y;  // -1, -1 while a TrueType glyph is not in the atlas
    int16_t width, height;
    int16_t shift;   // pen advance after the character
    int16_t offset;  // glyph left relative to the pen
    int16_t spare;
};
static_assert(sizeof(FontGlyph) == 16);

// The cells of a TrueType font's 512 × 512 atlas, most recently filled first.
struct GlyphCell {
    int next = -1, prev = -1;
    int glyph = -1;  // index into the font's glyphs, -1 when empty
    int x = 0, y = 0;
};

struct GlyphAtlas {
    int texture = -1;
    void* face = nullptr;  // the FreeType face
    std::vector<GlyphCell> cells;
    int head = -1, tail = -1;
    int cellWidth = 0, cellHeight = 0;
    int width = 512, height = 512;
    int gapX = 2, gapY = 2;
    // Per glyph: the piece of a line that last took it. A piece never
    // refills a cell that one of its own glyphs stands in.
    std::vector<uint32_t> takenIn;
    uint32_t piece = 0;
};

class CFontZQ {
public:
    CFontZQ();
    virtual ~CFontZQ();
    CFontZQ(const CFontZQ&) = delete;
    CFontZQ& operator=(const CFontZQ&) = delete;

    void Clear();

    // Construction by kind.
    void CreateFromFile(const char* fileName, int size, bool bold, bool italic, int first, int last);
    void CreateFromSprite(int sprite, const char* characters, bool proportional, int separation);
    // Sprite font whose frame i is character codes[i].
    void CreateFromSpriteCodes(int sprite, const std::vector<uint16_t>& codes, bool proportional, int separation);
    void CreateDefault(const uint8_t* metrics, int first, int last, int texture);
    // The entry at a package offset; false when any part of it lies outside the package.
    bool LoadFromChunk(const ChunkSpan& package, uint32_t entry);
    bool LoadFromStream(CStream* stream);
    void Assign(const CFontZQ* other);

    // Textures: fonts with their own 8-bit sheet make it at graphics start-up.
    void CreateTexture();
    void FreeTexture();

    // Measuring; characters without a glyph count 0.
    const FontGlyph* FindGlyph(int code);
    int CharWidth(int code);
    int TextWidth(const uint16_t* text);
    int TextHeight(const uint16_t* text) const;

    // One line, 0-terminated. Colours are game colours 0xBBGGRR, alpha 0..1,
    // angles in degrees.
    void Draw(float x, float y, const uint16_t* line, uint32_t colour, float alpha);
    void DrawTransformed(float x, float y, const uint16_t* line, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha);
    void DrawColour(float x, float y, const uint16_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                    float alpha);
    void DrawTransformedColour(float x, float y, const uint16_t* line, float xscale, float yscale, float angle,
                               uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

    // The page entry's handle when the font lies on a page, else its texture id.
    int64_t GetTexture() const;
    TPageEntry* GetPageEntry() const { return m_tpe; }
    const char* GetFontName() const { return m_name; }
    int GetSize() const { return m_size; }
    bool GetBold() const { return m_bold; }
    bool GetItalic() const { return m_italic; }
    int GetFirst() const { return m_first; }
    int GetLast() const { return m_last; }
    int GetSprite() const { return m_sprite; }
    int GetLineHeight() const { return m_lineHeight; }
    int GetGlyphCount() const { return int(m_glyphs.size()); }
    int GetCharset() const { return m_charset; }
    int GetAntialias() const { return m_antialias; }
    float GetXScale() const { return m_xscale; }
    float GetYScale() const { return m_yscale; }
    int GetTextureId() const { return m_texture; }
    const GlyphAtlas& GetAtlas() const { return m_atlas; }
    // The glyph at a position of the sorted list (tests and tools).
    const FontGlyph& GlyphAt(int i) const { return m_glyphs[size_t(i)]; }

private:
    struct QuadColours;
    void DrawLine(float x, float y, const uint16_t* line, float xs, float ys, float angle, uint32_t colour,
                  float alpha, bool plain);
    void DrawQuads(float x, float y, const uint16_t* line, float xs, float ys, float angle,
                   const QuadColours& colours);
    void DrawColourLine(float x, float y, const uint16_t* line, float xs, float ys, float angle, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha, bool plain);
    void LoadTrueType();
    bool SetUpAtlas();
    void RenderIntoAtlas(int glyphIndex);
    void StartPiece();
    bool TakeGlyph(int code, const FontGlyph** glyph);
    void CloseFace();
    void SortGlyphs();
    int FindIndex(int code) const;
    // The texture the glyph quads sample, or -1.
    int QuadTexture() const;

    char* m_name = nullptr;
    int m_size = 12;
    bool m_bold = false, m_italic = false;
    int m_charset = 0, m_antialias = 3;
    int m_first = 32, m_last = 128;
    int m_sprite = -1;
    int m_bitmapWidth = 0, m_bitmapHeight = 0;
    int m_lineHeight = 0;
    std::vector<uint8_t> m_bitmap;
    int m_texture = -1;
    TPageEntry* m_tpe = nullptr;
    bool m_ownsTPE = false;
    std::vector<FontGlyph> m_glyphs;
    float m_xscale = 1.0f, m_yscale = 1.0f;
    float m_margin = 0.5f;
    std::vector<uint8_t> m_fileData;
    int m_ascender = 0;  // TrueType: the face size's ascender, 26.6
    GlyphAtlas m_atlas;
};

// Null-safe forms of the line drawers.
void Font_Draw(CFontZQ* font, float x, float y, const uint16_t* line, uint32_t colour, float alpha);
void Font_DrawColour(CFontZQ* font, float x, float y, const uint16_t* line, uint32_t c1, uint32_t c2, uint32_t c3,
                     uint32_t c4, float alpha);

// The number of 16-bit units before the terminating 0.
int UTF16_Length(const uint16_t* text);


// Cosine and sine of a turn given in degrees. A whole number of quarter
// turns gives exactly 0 and +-1: the float sine of such an angle in radians
// is off by a few 1e-8, enough to tip pixel centres that fall on a texel edge
// (text on a half pixel, text at half scale) to one texel or the other along
// the line, so a stroke drawn thinner or a row out of line.
void Font_Turn(float degrees, float* c, float* s);
