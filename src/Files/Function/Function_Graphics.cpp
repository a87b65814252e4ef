// The graphics family. Each section converts its arguments and forwards to
// the drawing core; InitGraphicsFunctions registers the sections in order.
#include "Files/Function/Function_Graphics.h"

#include <cstdint>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Services.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Support/Support_Colour.h"

#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

namespace {

// ============================================================================
// Drawing state and colours
// ============================================================================

// Colour values keep their low 24 bits; the two's-complement word of a
// negative value keeps its low bits as the processor's conversion does.
uint32_t ColourArg(const VMValue* args, int i) { return uint32_t(Arg_Int(args, i)); }
uint32_t ColourArgFromFloat(const VMValue* args, int i) { return uint32_t(Arg_IntFromFloat(args, i)); }
float FloatArg(const VMValue* args, int i) { return float(Arg_Real(args, i)); }

ROUTINE(F_DrawSetColour) {
    (void)argc;
    GR_Set_Colour(ColourArg(args, 0) & 0xFFFFFF);
    Result_Real(result, 0);
}

ROUTINE(F_DrawSetAlpha) {
    (void)argc;
    GR_Set_Alpha(FloatArg(args, 0));
    Result_Real(result, 0);
}

ROUTINE(F_DrawGetColour) {
    (void)argc, (void)args;
    Result_Real(result, double(GR_Get_Colour() & 0xFFFFFF));
}

ROUTINE(F_DrawGetAlpha) {
    (void)argc, (void)args;
    Result_Real(result, double(float(GR_Get_Alpha_Byte()) / 255.0f));
}

ROUTINE(F_MakeColourRGB) {
    (void)argc;
    // Parts out of 0..255 carry into (or borrow from) their neighbours.
    const uint32_t r = uint32_t(Real_TruncToInt32(Arg_Real(args, 0)));
    const uint32_t g = uint32_t(Real_TruncToInt32(Arg_Real(args, 1)));
    const uint32_t b = uint32_t(Real_TruncToInt32(Arg_Real(args, 2)));
    Result_Real(result, double(int32_t((b * 256 + g) * 256 + r)));
}

ROUTINE(F_MakeColourHSV) {
    (void)argc;
    HSVTriple hsv;
    HSVTriple_Set(&hsv, Arg_Int(args, 0) & 0xFF, Arg_Int(args, 1) & 0xFF, Arg_Int(args, 2) & 0xFF);
    Result_Real(result, double(HSVTriple_ToColour(&hsv)));
}

// Parts of a signed colour: truncating division, remainder with the dividend's sign.
ROUTINE(F_ColourGetRed) {
    (void)argc;
    Result_Real(result, double(Arg_Int(args, 0) % 256));
}
ROUTINE(F_ColourGetGreen) {
    (void)argc;
    Result_Real(result, double(Arg_Int(args, 0) / 256 % 256));
}
ROUTINE(F_ColourGetBlue) {
    (void)argc;
    Result_Real(result, double(Arg_Int(args, 0) / 65536 % 256));
}
ROUTINE(F_ColourGetHue) {
    (void)argc;
    Result_Real(result, double(Colour_GetHSV(ColourArg(args, 0)).hue));
}
ROUTINE(F_ColourGetSaturation) {
    (void)argc;
    Result_Real(result, double(Colour_GetHSV(ColourArg(args, 0)).saturation));
}
ROUTINE(F_ColourGetValue) {
    (void)argc;
    Result_Real(result, double(Colour_GetHSV(ColourArg(args, 0)).value));
}

ROUTINE(F_MergeColour) {
    (void)argc;
    Result_Real(result,
                double(Colour_Merge(ColourArgFromFloat(args, 0), ColourArgFromFloat(args, 1), FloatArg(args, 2))));
}

ROUTINE(F_DrawSetBlendMode) {
    (void)argc;
    GR_Set_Blend_Mode(Arg_IntFromFloat(args, 0));
    Result_Real(result, 0);
}

ROUTINE(F_DrawSetBlendModeExt) {
    (void)argc;
    GR_Set_Blend_Mode_Ext(Arg_IntFromFloat(args, 0), Arg_IntFromFloat(args, 1));
    Result_Real(result, 0);
}

ROUTINE(F_DrawSetColourWriteEnable) {
    (void)argc;
    GR_Set_Colour_Write_Enable(Arg_FlagAbove(args, 0), Arg_FlagAbove(args, 1), Arg_FlagAbove(args, 2),
                               Arg_FlagAbove(args, 3));
    Result_Real(result, 0);
}

ROUTINE(F_DrawSetAlphaTest) {
    (void)argc;
    GR_Set_Alpha_Test(Arg_FlagAbove(args, 0));
    Result_Real(result, 0);
}

ROUTINE(F_DrawSetAlphaTestRefValue) {
    (void)argc;
    GR_Set_Alpha_Test_Ref(Arg_Int(args, 0));
    Result_Real(result, 0);
}

ROUTINE(F_DrawGetAlphaTest) {
    (void)argc, (void)args;
    Result_Bool(result, GR_Get_Alpha_Test());
}

ROUTINE(F_DrawGetAlphaTestRefValue) {
    (void)argc, (void)args;
    Result_Real(result, double(uint32_t(GR_Get_Alpha_Test_Ref())));
}

ROUTINE(F_DrawClear) {
    (void)argc;
    GR_Draw_Clear((ColourArgFromFloat(args, 0) & 0xFFFFFF) | 0xFF000000u);
    Result_Real(result, 0);
}

ROUTINE(F_DrawClearAlpha) {
    (void)argc;
    GR_Draw_Clear(ColourArgFromFloat(args, 0) | uint32_t(Colour_Alpha_To_Byte(Arg_Real(args, 1))) << 24);
    Result_Real(result, 0);
}

// The pixel under a room point as alpha * 16777216 + colour value. Outside
// view drawing the point is only rounded.
uint32_t PixelAt(const VMValue* args) {
    const float x = FloatArg(args, 0), y = FloatArg(args, 1);
    return GR_D3D_Get_Pixel(Real_RoundToInt32(x), Real_RoundToInt32(y));
}

ROUTINE(F_DrawGetPixelExt) {
    (void)argc;
    Result_Real(result, double(PixelAt(args)));
}

ROUTINE(F_DrawGetPixel) {
    (void)argc;
    Result_Real(result, double(PixelAt(args) & 0xFFFFFF));
}

void InitDrawStateFunctions() {
    Code_Function_Register("draw_getpixel", F_DrawGetPixel, 2);
    Code_Function_Register("draw_getpixel_ext", F_DrawGetPixelExt, 2);
    Code_Function_Register("draw_set_colour", F_DrawSetColour, 1);
    Code_Function_Register("draw_set_color", F_DrawSetColour, 1);
    Code_Function_Register("draw_set_alpha", F_DrawSetAlpha, 1);
    Code_Function_Register("draw_get_colour", F_DrawGetColour, 0);
    Code_Function_Register("draw_get_color", F_DrawGetColour, 0);
    Code_Function_Register("draw_get_alpha", F_DrawGetAlpha, 0);
    Code_Function_Register("make_colour_rgb", F_MakeColourRGB, 3);
    Code_Function_Register("make_color_rgb", F_MakeColourRGB, 3);
    Code_Function_Register("make_colour", F_MakeColourRGB, 3);
    Code_Function_Register("make_color", F_MakeColourRGB, 3);
    Code_Function_Register("make_colour_hsv", F_MakeColourHSV, 3);
    Code_Function_Register("make_color_hsv", F_MakeColourHSV, 3);
    Code_Function_Register("colour_get_red", F_ColourGetRed, 1);
    Code_Function_Register("color_get_red", F_ColourGetRed, 1);
    Code_Function_Register("colour_get_green", F_ColourGetGreen, 1);
    Code_Function_Register("color_get_green", F_ColourGetGreen, 1);
    Code_Function_Register("colour_get_blue", F_ColourGetBlue, 1);
    Code_Function_Register("color_get_blue", F_ColourGetBlue, 1);
    Code_Function_Register("colour_get_hue", F_ColourGetHue, 1);
    Code_Function_Register("color_get_hue", F_ColourGetHue, 1);
    Code_Function_Register("colour_get_saturation", F_ColourGetSaturation, 1);
    Code_Function_Register("color_get_saturation", F_ColourGetSaturation, 1);
    Code_Function_Register("colour_get_value", F_ColourGetValue, 1);
    Code_Function_Register("color_get_value", F_ColourGetValue, 1);
    Code_Function_Register("merge_colour", F_MergeColour, 3);
    Code_Function_Register("merge_color", F_MergeColour, 3);
    Code_Function_Register("draw_set_blend_mode", F_DrawSetBlendMode, 1);
    Code_Function_Register("draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2);
    Code_Function_Register("draw_set_colour_write_enable", F_DrawSetColourWriteEnable, 4);
    Code_Function_Register("draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4);
    Code_Function_Register("draw_set_alpha_test", F_DrawSetAlphaTest, 1);
    Code_Function_Register("draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRefValue, 1);
    Code_Function_Register("draw_get_alpha_test", F_DrawGetAlphaTest, 0);
    Code_Function_Register("draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRefValue, 0);
    Code_Function_Register("draw_clear", F_DrawClear, 1);
    Code_Function_Register("draw_clear_alpha", F_DrawClearAlpha, 2);
}

// ============================================================================
// Shader corner ids
// ============================================================================

ROUTINE(F_ShaderEnableCornerId) {
    Result_Real(result, -1);
    if (argc != 1) {
        Code_Error_Report("draw_enable_corner_id: Illegal argument count", 0);
        return;
    }
    if (Value_Kind(&args[0]) != VALUE_REAL) {
        Code_Error_Report("draw_enable_corner_id: Illegal argument type", 0);
        return;
    }
    GR_Set_Corner_Ids(args[0].real > 0.5);
}

void InitCornerIdFunctions() { Code_Function_Register("shader_enable_corner_id", F_ShaderEnableCornerId, 1); }

}  // namespace

void InitGraphicsFunctions() {
    InitDrawStateFunctions();
    // Later sections (shapes, textures, text, sprites and backgrounds) register here, in that order.
    InitCornerIdFunctions();
}
