// Text drawing: the current font and alignment, breaking text into lines
// (at "#" and line breaks, and at a wrap width by whole words), placing the
// lines and handing each to the font; measuring text the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CFontZQ;

// The lines of one text: 16-bit characters, each line ended by a 0 in buf.
struct TextLines {
    std::vector<uint16_t> buf;
    std::vector<int> starts;  // index of each line's first character
    int Count() const { return int(starts.size()); }
    const uint16_t* Line(int i) const { return buf.data() + starts[size_t(i)]; }
};

void GR_Set_Font(int font);
int GR_Get_Font();
void GR_Set_HAlign(int align);
void GR_Set_VAlign(int align);
int GR_Get_HAlign();
int GR_Get_VAlign();

// The font to draw with now: the current one, else the default font.
CFontZQ* GR_Text_Select_Font();
CFontZQ* GR_Text_Create_Default_Font();
void GR_Text_Free_Default_Font();
// The runner's shutdown step for the text layer.
void GR_Font_Release();

// Splits text (rewritten in place by the "#" conversion) at a wrap width
// (below 0: none) into lines.
void GR_Text_Split(char* text, int wrapWidth, TextLines* lines);

// The texts are copied: callers' texts stay as they are.
int GR_String_Width(const char* text, int wrapWidth);
int GR_String_Height(const char* text, int separation, int wrapWidth);
void GR_Draw_Text(float x, float y, const char* text, int separation, int wrapWidth);
void GR_Draw_Text_Transformed(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                              float yscale, float angle);
void GR_Draw_Text_Colour(float x, float y, const char* text, int separation, int wrapWidth, uint32_t c1, uint32_t c2,
                         uint32_t c3, uint32_t c4, float alpha);
void GR_Draw_Text_Transformed_Colour(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                     float alpha);
