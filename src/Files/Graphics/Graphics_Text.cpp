/*
 * Draws and measures text by cutting it into lines and passing each to the selected font. Each
 * call copies the caller's text, converts its line marks, decodes it to 16-bit characters and
 * splits it at breaks and at the wrap width. Measuring and drawing share that splitter, so they
 * agree on the lines. The current font and alignment are file-wide state that later calls read,
 * and a built-in font, made on first need, steps in when no current font is found. Turned and
 * scaled text goes through one shared template that places the lines along rotated axes.
 */
#include "Files/Graphics/Graphics_Text.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Files/Base/Common.h"
#include "Files/Base/UTF8.h"
#include "Files/Debug/Overlay.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/Platform/EmbeddedFont.h"
#include "Files/Platform/EmbeddedImages.h"

namespace {

// -1 stands for the default font.
int g_font = -1;
// Horizontal: 0 left, 1 centre, 2 right. Vertical: 0 top, 1 middle, 2 bottom.
int g_halign = 0, g_valign = 0;
CFontZQ* g_defaultFont = nullptr;
int g_defaultTexture = -1;

// Wrap widths from here up take the unwrapped path, which measures no characters.
constexpr int kNoWrap = 10000000;

bool IsBreak(uint16_t c) { return c == 13; }

// The lines of a copy of the text.
void SplitCopy(const char* text, int wrapWidth, TextLines* lines) {
    lines->buf.clear();
    lines->starts.clear();
    if (text == nullptr) return;
    // GR_Text_Split writes into its text, so it gets a copy. The copy may die on return, since the
    // lines hold their own decoded characters.
    std::string copy(text);
    GR_Text_Split(copy.data(), wrapWidth, lines);
}

// A negative separation means the height of an "M" in this font; 0 is kept as given and puts all
// lines at the same height.
int Separation(CFontZQ* font, int separation) {
    static const uint16_t kM[2] = {'M', 0};
    return separation < 0 ? font->TextHeight(kM) : separation;
}

}  // namespace

void GR_Set_Font(int font) {
    // An unknown id becomes -1, and the default font is then built at once rather than at the
    // first draw.
    g_font = Font_Exists(font) ? font : -1;
    if (g_font == -1) GR_Text_Create_Default_Font();
}
int GR_Get_Font() { return g_font; }
void GR_Set_HAlign(int align) { g_halign = align >= 0 && align <= 2 ? align : 0; }
void GR_Set_VAlign(int align) { g_valign = align >= 0 && align <= 2 ? align : 0; }
int GR_Get_HAlign() { return g_halign; }
int GR_Get_VAlign() { return g_valign; }

CFontZQ* GR_Text_Create_Default_Font() {
    if (g_defaultFont != nullptr) return g_defaultFont;
    // The overlay's picture (built-in image 15) is the default font's sheet.
    if (Texture* t = EmbeddedImages_CreateTexture(15))
        g_defaultTexture = GR_Texture_Register(t, EMBEDDED_FONT_WIDTH, EMBEDDED_FONT_HEIGHT);
    // The sheet comes first because the font takes its texture id; without a picture the font is
    // still made, with -1.
    g_defaultFont = new CFontZQ;
    g_defaultFont->CreateDefault(EmbeddedFont_Metrics(), EMBEDDED_FONT_FIRST, EMBEDDED_FONT_LAST, g_defaultTexture);
    return g_defaultFont;
}

void GR_Text_Free_Default_Font() {
    delete g_defaultFont;
    g_defaultFont = nullptr;
    // The texture itself goes with the texture table.
    g_defaultTexture = -1;
}

void GR_Font_Release() {
    GR_Text_Free_Default_Font();
    g_font = -1;
}

CFontZQ* GR_Text_Select_Font() {
    // Looked up again on each call, so a g_font that Font_Get no longer finds falls back to the
    // default font.
    if (CFontZQ* font = Font_Get(g_font)) return font;
    return GR_Text_Create_Default_Font();
}

// Each pass finds e, the end of the line beginning at start, writes a 0 there and goes on at e +
// 1. The character at e, a break or a space, is thereby used up. A break at the very end adds no
// further empty line.
void GR_Text_Split(char* text, int wrapWidth, TextLines* lines) {
    lines->buf.clear();
    lines->starts.clear();
    if (text == nullptr) return;
    const int W = wrapWidth < 0 ? kNoWrap : wrapWidth;
    const int n = String_HashToNewline(text);
    std::vector<uint16_t>& s = lines->buf;
    s.reserve(size_t(n) + 1);
    const char* p = text;
    for (int i = 0; i < n; ++i) s.push_back(UTF8_Decode(&p));
    // Ends the last line, which has no break or space of its own to overwrite.
    s.push_back(0);
    CFontZQ* font = GR_Text_Select_Font();
    int start = 0;
    // Whether this line starts the text or follows a line break, rather than
    // following a wrap.
    bool afterBreak = true;
    while (start < n) {
        int e;
        bool add = true;
        if (W >= kNoWrap) {
            e = start;
            while (e < n && s[size_t(e)] != 13 && s[size_t(e)] != 10) ++e;
        } else {
            int i = start;
            while (i < n && s[size_t(i)] == ' ') ++i;
            // Leading spaces were skipped without adding to the sum, yet they stay in the line,
            // which still begins at start.
            int sum = 0;
            while (i < n) {
                if (sum >= W || IsBreak(s[size_t(i)])) break;
                sum += font->CharWidth(s[size_t(i)]);
                ++i;
            }
            // The last character went over the width, so it is given back. At width 50 with
            // characters 20 wide the sum runs 20, 40, 60, and two characters stay.
            if (sum > W) --i;
            auto backOverSpaces = [&](int at) {
                while (at > start && s[size_t(at - 1)] == ' ') --at;
                return at;
            };
            if (i < n && IsBreak(s[size_t(i)])) {
                e = i;
            } else if (i == start) {
                break;  // a first character wider than the line: the rest is dropped
            } else if (i == n || s[size_t(i)] == ' ') {
                e = backOverSpaces(i);
            } else {
                // Stopped inside a word: go back to the space before it, so the whole word moves
                // down. If "one two three" stops in "three", j lands on index 7, the line is "one
                // two" and the next starts at 8.
                int j = i;
                while (j > start && s[size_t(j)] != ' ') --j;
                if (s[size_t(j)] == ' ' && j > start) {
                    e = backOverSpaces(j);
                } else {
                    // A word longer than the line stands alone and overflows up
                    // to the next space, a line break within it included.
                    e = i;
                    while (e < n && s[size_t(e)] != ' ') ++e;
                }
            }
            // Only spaces: no line, the scan moves on. A line break that
            // starts the text or follows another one still makes its empty
            // line, as it does unwrapped, so paragraph spacing survives a
            // switch to the wrapping call. After a wrap the break only ends
            // the wrapped line: the spaces the wrap fell on make no line.
            const bool blank = std::all_of(s.begin() + start, s.begin() + e, [](uint16_t c) { return c == ' '; });
            const bool breaksHere = e < n && IsBreak(s[size_t(e)]);
            // Between "a" and "b", two breaks in a row give three lines: the second break follows
            // another one, so its empty line is kept.
            if (blank && (breaksHere ? !afterBreak : e == start)) add = false;
        }
        // Has to be read before the break at e is overwritten with 0 below.
        afterBreak = e < n && IsBreak(s[size_t(e)]);
        if (!add) {
            start = e + 1;
            continue;
        }
        const int at = e;
        if (at < n) s[size_t(at)] = 0;
        lines->starts.push_back(start);
        start = at + 1;
    }
}

int GR_String_Width(const char* text, int wrapWidth) {
    TextLines lines;
    SplitCopy(text, wrapWidth, &lines);
    CFontZQ* font = GR_Text_Select_Font();
    int widest = 0;
    // The widest line after wrapping; text without lines measures 0.
    for (int i = 0; i < lines.Count(); ++i) widest = std::max(widest, font->TextWidth(lines.Line(i)));
    return widest;
}

int GR_String_Height(const char* text, int separation, int wrapWidth) {
    TextLines lines;
    SplitCopy(text, wrapWidth, &lines);
    if (lines.Count() == 0) return 0;
    CFontZQ* font = GR_Text_Select_Font();
    static const uint16_t kM[2] = {'M', 0};
    // Only the gaps between lines use the separation: with an "M" 16 high, separation 20 and 3
    // lines, 16 + 20 * 2 = 56.
    return font->TextHeight(kM) + Separation(font, separation) * (lines.Count() - 1);
}

void GR_Draw_Text(float x, float y, const char* text, int separation, int wrapWidth) {
    OverlayMarkScope marker(0x00FFFF00u, "Text");
    const uint32_t colour = GR_Get_Colour() & 0xFFFFFF;
    const float alpha = float(GR_Get_Alpha());
    TextLines lines;
    SplitCopy(text, wrapWidth, &lines);
    CFontZQ* font = GR_Text_Select_Font();
    const int sep = Separation(font, separation);
    // Alignment counts a full separation for every line, the last included. The half is cut to a
    // whole number: 3 lines of 15 make 45 and move the text up 22.
    if (g_valign == 1) y -= float((sep * lines.Count()) / 2);
    else if (g_valign == 2) y -= float(sep * lines.Count());
    for (int i = 0; i < lines.Count(); ++i) {
        const uint16_t* line = lines.Line(i);
        // An empty line draws nothing but still moves y down below.
        if (line[0] != 0) {
            const int width = font->TextWidth(line);
            const int dx = g_halign == 1 ? -(width / 2) : g_halign == 2 ? -width : 0;
            font->Draw(x + float(dx), y, line, colour, alpha);
        }
        y += float(sep);
    }
}

// Colours and alpha come from the caller, not from the current draw state, and each line gets the
// same four colours.
void GR_Draw_Text_Colour(float x, float y, const char* text, int separation, int wrapWidth, uint32_t c1, uint32_t c2,
                         uint32_t c3, uint32_t c4, float alpha) {
    TextLines lines;
    SplitCopy(text, wrapWidth, &lines);
    CFontZQ* font = GR_Text_Select_Font();
    const int sep = Separation(font, separation);
    if (g_valign == 1) y -= float((sep * lines.Count()) / 2);
    else if (g_valign == 2) y -= float(sep * lines.Count());
    for (int i = 0; i < lines.Count(); ++i) {
        const uint16_t* line = lines.Line(i);
        if (line[0] != 0) {
            const int width = font->TextWidth(line);
            const int dx = g_halign == 1 ? -(width / 2) : g_halign == 2 ? -width : 0;
            font->DrawColour(x + float(dx), y, line, c1, c2, c3, c4, alpha);
        }
        y += float(sep);
    }
}

namespace {

// The lines step along the turned y axis; each is moved back along the
// turned x axis by its alignment.
template <class DrawLine>
void DrawTurned(float x, float y, const char* text, int separation, int wrapWidth, float xs, float ys, float angle,
                DrawLine draw) {
    TextLines lines;
    SplitCopy(text, wrapWidth, &lines);
    CFontZQ* font = GR_Text_Select_Font();
    const int sep = Separation(font, separation);
    const float a = angle * 3.1415927f / 180.0f;
    float s = std::sin(a), c = std::cos(a);
    // Whole quarter turns step and align lines along exact axes.
    if (std::isfinite(angle) && std::fmod(angle, 90.0f) == 0.0f) Font_Turn(angle, &c, &s);
    // One line step along the turned y axis. At 90 degrees s is 1 and c is 0, so the lines advance
    // to the right and y stays put.
    const float sx = s * ys * float(sep), sy = c * ys * float(sep);
    const float count = float(lines.Count());
    if (g_valign == 1) {
        x -= count * sx / 2;
        y -= count * sy / 2;
    } else if (g_valign == 2) {
        x -= count * sx;
        y -= count * sy;
    }
    for (int i = 0; i < lines.Count(); ++i) {
        const uint16_t* line = lines.Line(i);
        if (line[0] != 0) {
            const float width = float(font->TextWidth(line));
            const float d = g_halign == 1 ? -(width * xs / 2) : g_halign == 2 ? -(width * xs) : 0.0f;
            draw(font, x + d * c, y - d * s, line);
        }
        x += sx;
        y += sy;
    }
}

}  // namespace

// Wrapping is measured before scaling, so a wrap width of 200 at xscale 2 fills up to about 400 on
// screen. The separation is scaled by yscale.
void GR_Draw_Text_Transformed(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                              float yscale, float angle) {
    OverlayMarkScope marker(0x00FFFF00u, "Text");
    const uint32_t colour = GR_Get_Colour() & 0xFFFFFF;
    const float alpha = float(GR_Get_Alpha());
    DrawTurned(x, y, text, separation, wrapWidth, xscale, yscale, angle,
               [&](CFontZQ* font, float lx, float ly, const uint16_t* line) {
                   font->DrawTransformed(lx, ly, line, xscale, yscale, angle, colour, alpha);
               });
}

void GR_Draw_Text_Transformed_Colour(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                     float alpha) {
    DrawTurned(x, y, text, separation, wrapWidth, xscale, yscale, angle,
               [&](CFontZQ* font, float lx, float ly, const uint16_t* line) {
                   // The position is already aligned and turned; the angle is passed on so the
                   // font can turn the characters too.
                   font->DrawTransformedColour(lx, ly, line, xscale, yscale, angle, c1, c2, c3, c4, alpha);
               });
}
