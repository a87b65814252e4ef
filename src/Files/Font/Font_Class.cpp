#include "Files/Font/Font_Class.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Files/Base/Common.h"
#include "Files/Base/Console.h"
#include "Files/Base/UTF8.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_Texture.h"
#include "Files/Support/Support_Colour.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3D9/D3D9Shim.h"

namespace {

constexpr float kDegToRad = 0.017453292f;

FT_Face Face(const GlyphAtlas& atlas) { return static_cast<FT_Face>(atlas.face); }

// 26.6 fixed point up to whole pixels.
// Sizes far past any atlas give metrics past int: they stay at its ends.
int Ceil26(long v) { return int(std::clamp(std::ceil(double(v) / 64.0), -2147483648.0, 2147483647.0)); }

int16_t Clamp16(long v) { return int16_t(std::clamp<long>(v, -32768, 32767)); }

// The glyphs of the piece of a line being drawn (main thread only).
std::vector<const FontGlyph*>& PieceGlyphs() {
    static std::vector<const FontGlyph*> glyphs;
    return glyphs;
}

uint32_t CornerColour(uint32_t argb, int corner) {
    if (!GR_Get_Corner_Ids()) return argb;
    return (argb & ~0x00010001u) | uint32_t(corner & 1) | uint32_t(corner >> 1) << 16;
}

}  // namespace

int UTF16_Length(const uint16_t* text) {
    if (text == nullptr) return 0;
    int n = 0;
    while (text[n] != 0) ++n;
    return n;
}

CFontZQ::CFontZQ() = default;

CFontZQ::~CFontZQ() { Clear(); }

void CFontZQ::CloseFace() {
    if (m_atlas.face != nullptr) FT_Done_Face(Face(m_atlas));
    m_atlas.face = nullptr;
}

void CFontZQ::Clear() {
    MemoryManager::Free(m_name);
    m_name = nullptr;
    CloseFace();
    m_fileData.clear();
    FreeTexture();
    m_atlas = GlyphAtlas{};
    m_bitmap.clear();
    m_bitmapWidth = m_bitmapHeight = 0;
    if (m_ownsTPE) {
        GR_TPage_Forget(m_tpe);
        delete m_tpe;
    }
    m_tpe = nullptr;
    m_ownsTPE = false;
    m_glyphs.clear();
    m_size = 12;
    m_bold = m_italic = false;
    m_charset = 0;
    m_antialias = 3;
    m_first = 32;
    m_last = 128;
    m_sprite = -1;
    m_xscale = m_yscale = 1.0f;
    m_margin = 0.5f;
    m_lineHeight = 0;
    m_ascender = 0;
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

void CFontZQ::CreateFromFile(const char* fileName, int size, bool bold, bool italic, int first, int last) {
    Clear();
    STRING_ASSIGN(&m_name, fileName);
    m_size = size;
    m_bold = bold;
    m_italic = italic;
    m_first = std::max(first, 0);
    m_last = std::min(last, 255);
    m_charset = 0;
    m_antialias = 3;
    LoadTrueType();
    if (m_texture < 0) CreateTexture();
}

void CFontZQ::LoadTrueType() {
    const char* name = m_name ? m_name : "";
    int bytes = 0;
    unsigned char* data = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &bytes) : nullptr;
    if (data == nullptr && LoadSave_BundleFileExists(name)) data = LoadSave_ReadBundleFile(name, &bytes);
    if (data == nullptr) {
        DebugConsole->Output("FreeType :: unable to find font file %s\n", name);
        return;
    }
    m_fileData.assign(data, data + std::max(bytes, 0));
    MemoryManager::Free(data);
    FT_Library library = static_cast<FT_Library>(Font_FreeTypeLibrary());
    if (library == nullptr) return;
    FT_Face face = nullptr;
    FT_Error error = FT_New_Memory_Face(library, m_fileData.data(), FT_Long(m_fileData.size()), 0, &face);
    if (error) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", unsigned(error), int(error),
                             name);
        return;
    }
    m_atlas.face = face;
    // FreeType makes a size below one point (0 and below included) one point: a one-pixel face.
    error = FT_Set_Char_Size(face, 0, FT_F26Dot6(m_size) * 64, 0, 0);
    if (error) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", unsigned(error),
                             int(error));
        CloseFace();
        return;
    }
    error = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (error) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n",
                             unsigned(error), int(error));
        CloseFace();
        return;
    }
    m_ascender = int(face->size->metrics.ascender);
    // The space first, then every character of the map. Codes beyond 16 bits
    // cannot be drawn from 16-bit text and are left out.
    FontGlyph space{};
    space.code = 32;
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), FT_LOAD_DEFAULT) == 0)
        space.shift = Clamp16(Ceil26(face->glyph->advance.x));
    m_glyphs.push_back(space);
    FT_UInt index = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
        if (code > 0xFFFF || code == 32) continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        FontGlyph g{};
        g.code = uint16_t(code);
        g.x = g.y = -1;
        g.width = Clamp16(Ceil26(m.width));
        g.height = Clamp16(Ceil26(m_ascender - m.horiBearingY + m.height));
        g.shift = Clamp16(Ceil26(face->glyph->advance.x));
        g.offset = Clamp16(Ceil26(m.horiBearingX));
        m_glyphs.push_back(g);
    }
    SortGlyphs();
    if (!SetUpAtlas()) {
        m_glyphs.clear();
        CloseFace();
        return;
    }
    m_texture = m_atlas.texture;
    m_lineHeight = Ceil26(face->size->metrics.height);
    m_margin = 0;
}

bool CFontZQ::SetUpAtlas() {
    FT_Face face = Face(m_atlas);
    GlyphAtlas& a = m_atlas;
    a.cellWidth = std::max(Ceil26(face->size->metrics.max_advance), 1);
    a.cellHeight = std::max(Ceil26(face->size->metrics.height), 1);
    // Glyphs taller or wider than their cell are cut to it when rendered. A
    // size whose cell does not fit the atlas is refused here, whatever it is.
    const int rows = int((a.height - 4) / (int64_t(a.cellHeight) + a.gapY));
    const int columns = int((a.width - 4) / (int64_t(a.cellWidth) + a.gapX));
    if (rows <= 0 || columns <= 0) {
        DebugConsole->Output("FreeType :: glyphs of %s at size %d do not fit the glyph atlas\n", m_name ? m_name : "",
                             m_size);
        return false;
    }
    a.texture = GR_Texture_Create(a.width, a.height, false);
    if (a.texture < 0) {
        DebugConsole->Output("FreeType :: unable to create the glyph atlas of %s\n", m_name ? m_name : "");
        return false;
    }
    Texture* t = GR_Texture_Get_Record(a.texture);
    if (t && t->systemCopyStart) {
        auto* px = reinterpret_cast<uint32_t*>(t->systemCopyStart);
        std::fill(px, px + size_t(Texture_Width(t)) * Texture_Height(t), 0x00FFFFFFu);
        Texture_UpdateRect(t, 0, 0, Texture_Width(t), Texture_Height(t));
    }
    const int count = rows * columns;
    a.cells.resize(size_t(count));
    int x = 2, y = 2;
    for (int i = 0; i < count; ++i) {
        GlyphCell& c = a.cells[size_t(i)];
        c.x = x;
        c.y = y;
        c.prev = i - 1;
        c.next = i + 1 < count ? i + 1 : -1;
        x += a.cellWidth + a.gapX;
        if (a.width - a.cellWidth < x) {
            x = 2;
            y += a.cellHeight + a.gapY;
        }
    }
    a.head = 0;
    a.tail = count - 1;
    a.takenIn.assign(m_glyphs.size(), 0);
    return true;
}

// The cell filled longest ago takes the glyph, even when its old glyph is
// drawn every frame: that one is rendered again when next needed.
void CFontZQ::RenderIntoAtlas(int glyphIndex) {
    GlyphAtlas& a = m_atlas;
    if (a.tail < 0 || a.face == nullptr) return;
    const int ci = a.tail;
    GlyphCell& cell = a.cells[size_t(ci)];
    Texture* t = GR_Texture_Get_Record(a.texture);
    // Quads queued earlier in the frame may still point at the cell's old
    // glyph: they are drawn before its pixels change.
    if (cell.glyph >= 0 && Batch_HoldsTexture(t)) Batch_Flush();
    if (ci != a.head) {
        a.tail = cell.prev;
        a.cells[size_t(a.tail)].next = -1;
        cell.prev = -1;
        cell.next = a.head;
        a.cells[size_t(a.head)].prev = ci;
        a.head = ci;
    }
    if (cell.glyph >= 0) m_glyphs[size_t(cell.glyph)].x = m_glyphs[size_t(cell.glyph)].y = -1;
    cell.glyph = glyphIndex;
    FontGlyph& g = m_glyphs[size_t(glyphIndex)];
    g.x = int16_t(cell.x);
    g.y = int16_t(cell.y);

    if (t == nullptr || t->systemCopyStart == nullptr) return;
    const int stride = Texture_Width(t);
    auto* px = reinterpret_cast<uint32_t*>(t->systemCopyStart);
    for (int row = 0; row < a.cellHeight; ++row)
        std::fill_n(px + size_t(cell.y + row) * stride + cell.x, a.cellWidth, 0x00FFFFFFu);
    FT_Face face = Face(a);
    const FT_UInt index = FT_Get_Char_Index(face, g.code);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bm = face->glyph->bitmap;
        const int top = Ceil26(m_ascender - face->glyph->metrics.horiBearingY);
        for (int row = 0; row < int(bm.rows); ++row) {
            const int y = top + row;
            if (y < 0 || y >= a.cellHeight) continue;
            const unsigned char* src = bm.buffer + ptrdiff_t(row) * bm.pitch;
            const int w = std::min(int(bm.width), a.cellWidth);
            for (int col = 0; col < w; ++col)
                px[size_t(cell.y + y) * stride + size_t(cell.x + col)] = uint32_t(src[col]) << 24 | 0x00FFFFFFu;
        }
    }
    Texture_UpdateRect(t, cell.x, cell.y, a.cellWidth, a.cellHeight);
}

void CFontZQ::CreateFromSprite(int sprite, const char* characters, bool proportional, int separation) {
    std::vector<uint16_t> codes;
    const CSprite* s = Sprite_Get(sprite);
    const size_t frames = s ? size_t(std::max(s->m_numFrames, 0)) : 0;
    for (const char* p = characters ? characters : ""; *p != 0 && codes.size() < frames;) codes.push_back(UTF8_Decode(&p));
    CreateFromSpriteCodes(sprite, codes, proportional, separation);
}

void CFontZQ::CreateFromSpriteCodes(int sprite, const std::vector<uint16_t>& given, bool proportional,
                                    int separation) {
    Clear();
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) return;
    m_sprite = sprite;
    std::vector<uint16_t> codes(given.begin(), given.begin() + std::min<size_t>(given.size(), size_t(s->m_numFrames)));
    const bool spaceAdded = std::find(codes.begin(), codes.end(), uint16_t(32)) == codes.end();
    if (spaceAdded) codes.push_back(32);
    int widest = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        int left = 0, right = s->m_width;
        if (proportional && int(i) < s->m_numFrames) {
            if (s->m_tpe != nullptr && s->m_tpe[i] != nullptr) {
                left = TPageEntry_Field(s->m_tpe[i], TPE_TARGET_X);
                right = left + TPageEntry_Field(s->m_tpe[i], TPE_TARGET_W);
            } else if (int32_t* box = s->GetFrameBoundingBox(int(i))) {
                // The box's right edge is its last pixel; one past it, as the
                // page entry's edge is, or every glyph would overlap the next.
                left = box[0];
                right = box[2] + 1;
                delete[] box;
            }
        }
        FontGlyph g{};
        g.code = codes[i];
        g.width = int16_t(i);
        g.height = Clamp16(s->m_height);
        g.shift = Clamp16(long(separation) + right - left);
        g.offset = Clamp16(-left);
        m_lineHeight = std::max(m_lineHeight, int(g.height));
        if (!(spaceAdded && i + 1 == codes.size())) widest = std::max(widest, int(g.shift));
        m_glyphs.push_back(g);
    }
    if (spaceAdded) m_glyphs.back().shift = Clamp16(widest);
    SortGlyphs();
    m_first = m_glyphs.empty() ? 0 : m_glyphs.front().code;
    m_last = m_first + int(m_glyphs.size());
}

void CFontZQ::CreateDefault(const uint8_t* metrics, int first, int last, int texture) {
    Clear();
    STRING_ASSIGN(&m_name, "debug");
    m_size = 10;
    m_charset = 0;
    m_antialias = 3;
    m_first = first;
    m_last = last;
    for (int code = first; code <= last; ++code) {
        const uint8_t* m = metrics + 4 * (code - first);
        FontGlyph g{};
        g.code = uint16_t(code);
        g.x = m[0];
        g.y = m[1];
        g.width = m[2];
        g.height = m[3];
        g.shift = m[2];
        m_lineHeight = std::max(m_lineHeight, int(g.height));
        m_glyphs.push_back(g);
    }
    // A page entry of its own over the whole texture.
    m_tpe = new TPageEntry{0, 0, 256, 128, 0, 0, 256, 128, 256, 128, texture};
    m_ownsTPE = true;
    m_bitmapWidth = 256;
    m_bitmapHeight = 128;
}

bool CFontZQ::LoadFromChunk(const ChunkSpan& pkg, uint32_t entry) {
    Clear();
    uint32_t w[11];
    for (int i = 0; i < 11; ++i)
        if (!pkg.U32(entry + 4 + 4 * uint32_t(i), &w[i])) return false;
    const uint32_t faceName = w[0], page = w[6], glyphCount = w[9];
    if (faceName != 0) {
        const char* text = pkg.Text(faceName);
        if (text == nullptr) return false;
        STRING_ASSIGN(&m_name, text);
    }
    m_size = int32_t(w[1]);
    m_bold = w[2] != 0;
    m_italic = w[3] != 0;
    const uint32_t first = w[4];
    m_first = int(first & 0xFFFF);
    if ((first >> 16) & 0xFF) m_charset = int((first >> 16) & 0xFF);
    if (first >> 24) m_antialias = int(first >> 24) - 1;
    m_last = int32_t(w[5]);
    if (page != 0) {
        if (!pkg.Has(page, kTPageEntrySize)) return false;
        m_tpe = GR_TPage_From_Package(pkg.base + page);
        m_bitmapWidth = TPageEntry_Field(m_tpe, TPE_SOURCE_W);
        m_bitmapHeight = TPageEntry_Field(m_tpe, TPE_SOURCE_H);
    }
    std::memcpy(&m_xscale, &w[7], 4);
    std::memcpy(&m_yscale, &w[8], 4);
    const uint32_t list = entry + 44;
    if (glyphCount > (pkg.size - std::min(pkg.size, list)) / 4) return false;
    m_glyphs.reserve(glyphCount);
    for (uint32_t i = 0; i < glyphCount; ++i) {
        uint32_t at;
        if (!pkg.U32(list + 4 * i, &at)) return false;
        if (at == 0) continue;  // no record: the character is simply absent
        if (!pkg.Has(at, 14)) return false;
        FontGlyph g{};
        std::memcpy(&g, pkg.base + at, 14);
        // Every glyph lies inside the sheet it is cut from.
        if (g.width < 0 || g.height < 0) return false;
        if (m_tpe != nullptr && (g.x < 0 || g.y < 0 || g.x + g.width > m_bitmapWidth || g.y + g.height > m_bitmapHeight))
            return false;
        m_lineHeight = std::max(m_lineHeight, int(g.height));
        m_glyphs.push_back(g);
    }
    // A lookup by halves needs the codes in order; a package out of order
    // would otherwise lose characters.
    SortGlyphs();
    return true;
}

// Versions 540 (zlib sheet) and 800 (plain sheet).
bool CFontZQ::LoadFromStream(CStream* stream) {
    Clear();
    const int version = stream->ReadInteger();
    if (version != 540 && version != 800) return false;
    stream->ReadString(&m_name);
    m_size = stream->ReadInteger();
    m_bold = stream->ReadBoolean();
    m_italic = stream->ReadBoolean();
    const uint32_t first = uint32_t(stream->ReadInteger());
    if ((first >> 16) & 0xFF) m_charset = int((first >> 16) & 0xFF);
    if (first > 0xFFFFFF) m_antialias = int(first >> 24) - 1;
    m_first = int(first & 0xFFFF);
    m_last = stream->ReadInteger();
    for (int code = 0; code < 256; ++code) {
        FontGlyph g{};
        g.code = uint16_t(code);
        g.x = Clamp16(stream->ReadInteger());
        g.y = Clamp16(stream->ReadInteger());
        g.width = Clamp16(stream->ReadInteger());
        g.height = Clamp16(stream->ReadInteger());
        g.shift = Clamp16(stream->ReadInteger());
        g.offset = Clamp16(stream->ReadInteger());
        m_lineHeight = std::max(m_lineHeight, int(g.height));
        m_glyphs.push_back(g);
    }
    const int width = stream->ReadInteger(), height = stream->ReadInteger();
    if (width < 0 || height < 0 || (width > 0 && height > 0x7FFFFFFF / width)) return false;
    CStream* sheet = version == 540 ? ZDecompressStream(stream) : stream;
    if (sheet == nullptr) return false;
    const int64_t need = int64_t(width) * height;
    bool ok = sheet->GetSize() - sheet->GetPosition() >= need;
    if (ok) {
        m_bitmap.resize(size_t(need));
        ok = sheet->ReadBuffer(m_bitmap.data(), need) == need;
    }
    if (sheet != stream) delete sheet;
    if (!ok) {
        m_bitmap.clear();
        return false;
    }
    m_bitmapWidth = width;
    m_bitmapHeight = height;
    return true;
}

void CFontZQ::Assign(const CFontZQ* other) {
    if (other == this || other == nullptr) return;
    Clear();
    STRING_ASSIGN(&m_name, other->m_name);
    m_size = other->m_size;
    m_bold = other->m_bold;
    m_italic = other->m_italic;
    m_first = other->m_first;
    m_last = other->m_last;
    m_sprite = other->m_sprite;
    if (m_sprite < 0) {
        m_bitmapWidth = other->m_bitmapWidth;
        m_bitmapHeight = other->m_bitmapHeight;
        m_bitmap = other->m_bitmap;
    }
    m_lineHeight = other->m_lineHeight;
    m_glyphs = other->m_glyphs;
    CreateTexture();
}

void CFontZQ::SortGlyphs() {
    std::stable_sort(m_glyphs.begin(), m_glyphs.end(),
                     [](const FontGlyph& a, const FontGlyph& b) { return a.code < b.code; });
}

// ---------------------------------------------------------------------------
// Textures and measuring
// ---------------------------------------------------------------------------

void CFontZQ::CreateTexture() {
    if (m_atlas.face != nullptr) return;  // a TrueType font keeps its atlas
    FreeTexture();
    if (m_sprite < 0 && m_name != nullptr && m_name[0] != 0 && !m_bitmap.empty() &&
        m_bitmap.size() >= size_t(m_bitmapWidth) * size_t(m_bitmapHeight))
        m_texture = GR_Texture_Create_From_Alpha8(m_bitmapWidth, m_bitmapHeight, m_bitmap.data());
}

void CFontZQ::FreeTexture() {
    if (m_texture >= 0) GR_Texture_Free(m_texture);
    if (m_texture == m_atlas.texture) m_atlas.texture = -1;
    m_texture = -1;
}

int CFontZQ::FindIndex(int code) const {
    int lo = 0, hi = int(m_glyphs.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = m_glyphs[size_t(mid)].code;
        if (c == code) return mid;
        if (c < code) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

const FontGlyph* CFontZQ::FindGlyph(int code) {
    const int i = FindIndex(code);
    if (i < 0) return nullptr;
    FontGlyph& g = m_glyphs[size_t(i)];
    if (g.x == -1 && g.y == -1 && m_atlas.face != nullptr) RenderIntoAtlas(i);
    return &g;
}

void CFontZQ::StartPiece() {
    GlyphAtlas& a = m_atlas;
    if (a.face == nullptr) return;
    // Marks of a piece 2^32 pieces old must not stop a new one.
    if (++a.piece == 0) {
        std::fill(a.takenIn.begin(), a.takenIn.end(), 0u);
        a.piece = 1;
    }
}

// The glyph of a code for the piece being built (null when the font lacks
// it). False when the glyph would be rendered into the cell of a glyph this
// piece took already: the piece ends before it. The first glyph of a piece
// is always taken.
bool CFontZQ::TakeGlyph(int code, const FontGlyph** glyph) {
    *glyph = nullptr;
    const int i = FindIndex(code);
    if (i < 0) return true;
    FontGlyph& g = m_glyphs[size_t(i)];
    GlyphAtlas& a = m_atlas;
    if (a.face != nullptr && size_t(i) < a.takenIn.size()) {
        if (g.x == -1 && g.y == -1) {
            const int held = a.tail >= 0 ? a.cells[size_t(a.tail)].glyph : -1;
            if (held >= 0 && a.takenIn[size_t(held)] == a.piece) return false;
            RenderIntoAtlas(i);
        }
        a.takenIn[size_t(i)] = a.piece;
    }
    *glyph = &g;
    return true;
}

int CFontZQ::CharWidth(int code) {
    const int i = FindIndex(code);
    return i < 0 ? 0 : m_glyphs[size_t(i)].shift;
}

int CFontZQ::TextWidth(const uint16_t* text) {
    if (text == nullptr) return 0;
    int width = 0;
    for (; *text != 0; ++text) width += CharWidth(*text);
    return width;
}

int CFontZQ::TextHeight(const uint16_t*) const { return m_lineHeight; }

int64_t CFontZQ::GetTexture() const { return m_tpe != nullptr ? GR_TPage_Handle(m_tpe) : m_texture; }

int CFontZQ::QuadTexture() const { return m_tpe != nullptr ? m_tpe->texture : m_texture; }

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

// Sprite fonts draw frames; the others one block of quads for the line.
void CFontZQ::Draw(float x, float y, const uint16_t* line, uint32_t colour, float alpha) {
    DrawLine(x, y, line, m_xscale, m_yscale, 0, colour, alpha, true);
}

void CFontZQ::DrawTransformed(float x, float y, const uint16_t* line, float xs, float ys, float angle,
                              uint32_t colour, float alpha) {
    DrawLine(x, y, line, xs, ys, angle, colour, alpha, false);
}

// Colours of a line's glyph quads: one colour, or the four-colour gradient
// over the whole line as the general texture draws colour it.
struct CFontZQ::QuadColours {
    bool gradient = false;
    uint32_t argb = 0;   // one colour
    uint32_t c[4] = {};  // gradient: c1 .. c4, script colours
    double alpha = 1;
    float total = 0;  // the line's unscaled width
    bool roundAlpha = false, cornerIds = true;
};

namespace {

// Alpha byte rounded to nearest, as the page entry's general draw takes it.
uint32_t RoundedARGB(uint32_t colour, double alpha) {
    const double a = alpha * 255.0;
    const int byte = !(a > 0.0) ? 0 : a >= 255.0 ? 255 : int(std::lround(a));
    return Colour_To_ARGB(colour, byte);
}

}  // namespace

void Font_Turn(float degrees, float* c, float* s) {
    if (std::isfinite(degrees) && std::fmod(degrees, 90.0f) == 0.0f) {
        double q = std::fmod(double(degrees) / 90.0, 4.0);
        if (q < 0) q += 4.0;
        static const float kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
        const int k = int(q) & 3;
        *c = kCos[k];
        *s = kSin[k];
        return;
    }
    const float a = degrees * kDegToRad;
    *c = std::cos(a);
    *s = std::sin(a);
}

void CFontZQ::DrawLine(float x, float y, const uint16_t* line, float xs, float ys, float angle, uint32_t colour,
                       float alpha, bool plain) {
    if (line == nullptr) return;
    if (m_sprite >= 0) {
        const int n = UTF16_Length(line);
        const bool turned = std::fabs(angle) >= 0.001f;
        float c = 1.0f, s = 0.0f;
        if (turned) Font_Turn(angle, &c, &s);
        const CSprite* sprite = Sprite_Get(m_sprite);
        if (sprite == nullptr) return;
        for (int i = 0; i < n; ++i) {
            const FontGlyph* g = FindGlyph(line[i]);
            if (g == nullptr) continue;
            if (g->code != 32) {
                // The plain draw and a turned one scale the offset; the
                // transformed draw at no angle adds it as it is.
                const float off = plain || turned ? float(g->offset) * xs : float(g->offset);
                sprite->DrawExt(g->width, x + c * off, y - s * off, xs, ys, plain ? 0.0f : angle, colour, alpha);
            }
            x += float(g->shift) * xs * c;
            y -= float(g->shift) * xs * s;
        }
        return;
    }
    QuadColours colours;
    colours.argb = Colour_MakeARGB(colour, alpha);
    DrawQuads(x, y, line, xs, ys, angle, colours);
}

// One block of glyph quads for the line. The plain and the four-colour
// transformed draws both come here (not through the general texture draws),
// so they place the same quads over the same texels and differ in colour
// alone: built apart, one corner's sums could differ in their last bit, and
// where a pixel centre falls on a texel edge (text on a half pixel, at half
// scale) the two drew different strokes.
void CFontZQ::DrawQuads(float x, float y, const uint16_t* line, float xs, float ys, float angle,
                        const QuadColours& colours) {
    const int n = UTF16_Length(line);
    if (n == 0) return;
    const bool turned = std::fabs(angle) >= 0.001f;
    float c = 1.0f, s = 0.0f;
    if (turned) Font_Turn(angle, &c, &s);
    const TextureEntry* tex = GR_Texture_Get_Entry(QuadTexture());
    if (tex == nullptr || tex->texture == nullptr) return;
    const float p = m_margin, z = GR_3D_Get_Depth();
    uint32_t flat[4];
    for (int k = 0; k < 4; ++k) flat[k] = CornerColour(colours.argb, k);
    // With a page entry the quad's margin reaches into the sheet as well.
    const float su = m_tpe ? float(m_tpe->sourceX) : 0.0f, sv = m_tpe ? float(m_tpe->sourceY) : 0.0f;
    const float pu = m_tpe ? p : 0.0f;
    float u = 0;  // the gradient's unscaled pen offset
    // A long line goes to the batcher in pieces, so it never asks for room
    // for the whole line at once. A TrueType line whose glyphs outnumber the
    // atlas cells ends a piece before a glyph that would refill a cell the
    // piece stands on; the refill draws the piece first.
    constexpr int kGlyphsPerPiece = 4096;
    std::vector<const FontGlyph*>& glyphs = PieceGlyphs();
    for (int from = 0; from < n;) {
        // Every glyph of the piece is in the atlas before room is taken: a
        // refill draws what the batch holds, and must not find half a block.
        StartPiece();
        glyphs.clear();
        while (from + int(glyphs.size()) < n && int(glyphs.size()) < kGlyphsPerPiece) {
            const FontGlyph* g = nullptr;
            if (!TakeGlyph(line[from + int(glyphs.size())], &g)) break;
            glyphs.push_back(g);
        }
        const int count = int(glyphs.size());
        auto* v = static_cast<VertexXYZCUV*>(Batch_Alloc(int(D3DPT_TRIANGLELIST), tex->texture, 24, 6 * count));
        if (v == nullptr) return;
        from += count;
        int used = 0;
        for (const FontGlyph* g : glyphs) {
            if (g == nullptr) {
                if (!turned && !colours.gradient) {
                    std::memset(static_cast<void*>(v + 6 * used), 0, sizeof(VertexXYZCUV) * 6);
                    ++used;
                }
                continue;
            }
            uint32_t corner[4] = {flat[0], flat[1], flat[2], flat[3]};
            if (colours.gradient) {
                const float shift = float(g->shift), total = colours.total;
                const double t0 = total != 0 ? u / total : 0.0, t1 = total != 0 ? (u + shift) / total : 0.0;
                const uint32_t script[4] = {Colour_Merge(colours.c[0], colours.c[1], t0),
                                            Colour_Merge(colours.c[0], colours.c[1], t1),
                                            Colour_Merge(colours.c[3], colours.c[2], t1),
                                            Colour_Merge(colours.c[3], colours.c[2], t0)};
                for (int k = 0; k < 4; ++k) {
                    const uint32_t argb = colours.roundAlpha ? RoundedARGB(script[k], colours.alpha)
                                                             : Colour_MakeARGB(script[k], colours.alpha);
                    corner[k] = colours.cornerIds ? CornerColour(argb, k) : argb;
                }
                u += shift;
            }
            float cx[4], cy[4];
            const float w = float(g->width), h = float(g->height);
            // The margin is scaled as the glyph is, so the quad maps onto its
            // texels (margin included) as the glyph alone would; an unscaled
            // margin stretches the texels against the pixels and moves the
            // glyph's edges at scales other than 1.
            const float mx = p * xs, my = p * ys;
            if (!turned) {
                const float px = x + float(g->offset) * xs;
                cx[0] = px - mx, cy[0] = y - my;
                cx[1] = px + w * xs + mx, cy[1] = y - my;
                cx[2] = cx[1], cy[2] = y + h * ys + my;
                cx[3] = cx[0], cy[3] = cy[2];
                x += float(g->shift) * xs;
            } else {
                // The margin is turned with the glyph: laid along the screen's
                // axes it would shear the quad against its texture margin, and
                // pixels near a turned glyph's edges would sample the texel
                // beside the one they cover.
                const float ox = x + c * xs * float(g->offset), oy = y - s * xs * float(g->offset);
                const float lx[4] = {-mx, w * xs + mx, w * xs + mx, -mx}, ly[4] = {-my, -my, h * ys + my, h * ys + my};
                for (int k = 0; k < 4; ++k) {
                    cx[k] = ox + lx[k] * c + ly[k] * s;
                    cy[k] = oy - lx[k] * s + ly[k] * c;
                }
                x += float(g->shift) * xs * c;
                y -= float(g->shift) * xs * s;
            }
            const float u1 = (su + float(g->x) - pu) * tex->texelWidth, v1 = (sv + float(g->y) - pu) * tex->texelHeight;
            const float u2 = (su + float(g->x) + w + pu) * tex->texelWidth,
                        v2 = (sv + float(g->y) + h + pu) * tex->texelHeight;
            const float us[4] = {u1, u2, u2, u1}, vs[4] = {v1, v1, v2, v2};
            static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
            for (int k = 0; k < 6; ++k) {
                const int at = kOrder[k];
                v[6 * used + k] = VertexXYZCUV{cx[at], cy[at], z, corner[at], us[at], vs[at]};
            }
            ++used;
        }
        if (used < count) Batch_Unreserve(6 * (count - used));
    }
}

void CFontZQ::DrawColour(float x, float y, const uint16_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha) {
    DrawColourLine(x, y, line, m_xscale, m_yscale, 0, c1, c2, c3, c4, alpha, true);
}

void CFontZQ::DrawTransformedColour(float x, float y, const uint16_t* line, float xs, float ys, float angle,
                                    uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    DrawColourLine(x, y, line, xs, ys, angle, c1, c2, c3, c4, alpha, false);
}

// The gradient runs over the whole line: c1 to c2 along the top, c4 to c3
// along the bottom. The plain form places texture glyphs by their unscaled
// offset and advance, as games drawn with it expect.
void CFontZQ::DrawColourLine(float x, float y, const uint16_t* line, float xs, float ys, float angle, uint32_t c1,
                             uint32_t c2, uint32_t c3, uint32_t c4, float alpha, bool plain) {
    if (line == nullptr) return;
    const float total = float(TextWidth(line));
    if (!plain && m_sprite < 0) {
        // Texture fonts turned or scaled: the plain transformed draw's quads.
        QuadColours colours;
        colours.gradient = true;
        colours.c[0] = c1, colours.c[1] = c2, colours.c[2] = c3, colours.c[3] = c4;
        colours.alpha = alpha;
        colours.total = total;
        colours.roundAlpha = colours.cornerIds = m_tpe != nullptr;
        DrawQuads(x, y, line, xs, ys, angle, colours);
        return;
    }
    const float a = plain ? 0.0f : angle * kDegToRad;
    float c = 1.0f, s = 0.0f;
    if (!plain) Font_Turn(angle, &c, &s);
    const CSprite* sprite = m_sprite >= 0 ? Sprite_Get(m_sprite) : nullptr;
    if (m_sprite >= 0 && sprite == nullptr) return;
    float u = 0;
    for (const uint16_t* p = line; *p != 0; ++p) {
        const FontGlyph* g = FindGlyph(*p);
        if (g == nullptr) continue;
        const float shift = float(g->shift);
        const double t0 = total != 0 ? u / total : 0.0, t1 = total != 0 ? (u + shift) / total : 0.0;
        const uint32_t tl = Colour_Merge(c1, c2, t0), tr = Colour_Merge(c1, c2, t1);
        const uint32_t br = Colour_Merge(c4, c3, t1), bl = Colour_Merge(c4, c3, t0);
        const bool scaled = sprite != nullptr || !plain;
        const float off = scaled ? float(g->offset) * xs : float(g->offset);
        const float step = scaled ? shift * xs : shift;
        if (sprite != nullptr) {
            if (g->code != 32)
                sprite->DrawGeneral(g->width, 0, 0, float(sprite->m_width), float(sprite->m_height), x + c * off,
                                    y - s * off, xs, ys, plain ? 0.0f : angle, tl, tr, br, bl, alpha);
        } else if (m_tpe != nullptr) {
            GR_TPage_Draw_General(m_tpe, g->x, g->y, g->width, g->height, x + c * off, y - s * off, xs, ys, a, tl, tr,
                                  br, bl, alpha);
        } else {
            const float gx = plain ? 1.0f : xs, gy = plain ? 1.0f : ys;
            GR_Texture_Draw_General(m_texture, g->x, g->y, g->width, g->height, x + c * off, y - s * off, gx, gy, a,
                                    tl, tr, br, bl, alpha);
        }
        u += shift;
        x += step * c;
        y -= step * s;
    }
}

void Font_Draw(CFontZQ* font, float x, float y, const uint16_t* line, uint32_t colour, float alpha) {
    if (font) font->Draw(x, y, line, colour, alpha);
}

void Font_DrawColour(CFontZQ* font, float x, float y, const uint16_t* line, uint32_t c1, uint32_t c2, uint32_t c3,
                     uint32_t c4, float alpha) {
    if (font) font->DrawColour(x, y, line, c1, c2, c3, c4, alpha);
}
