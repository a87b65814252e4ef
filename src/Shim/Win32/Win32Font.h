// Font handles in place of GDI's: a record of what the font was asked to be.
// Nothing on Linux draws with it; text drawing uses the game's own fonts.
#pragma once

constexpr int SHIM_FW_NORMAL = 400;
constexpr int SHIM_FW_BOLD = 700;
constexpr int SHIM_ANSI_CHARSET = 0;
constexpr int SHIM_FF_SWISS = 0x20;

struct ShimFont {
    int height = 0;
    int width = 0;
    int escapement = 0;
    int orientation = 0;
    int weight = SHIM_FW_NORMAL;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charSet = SHIM_ANSI_CHARSET;
    int pitchAndFamily = 0;
    char faceName[32] = {};  // cut to 31 bytes, as GDI does
};

ShimFont* Shim_CreateFont(const ShimFont& request);
void Shim_DeleteFont(ShimFont* font);
