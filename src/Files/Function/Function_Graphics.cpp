// The graphics family. Each section converts its arguments and forwards to
// the drawing core; InitGraphicsFunctions registers the sections in order.
#include "Files/Function/Function_Graphics.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Display.h"
#include "Files/Function/Function_Services.h"
#include "Files/Function/Function_Text.h"
#include "Files/Function/Function_Texture.h"
#include "Files/Function/Function_Tile.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_Views.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Support/Support_Colour.h"
#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Run/Run_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"

// Script-callable drawing routines: each one reads its arguments from an array of script values,
// converts them to floats, integers, colours or flags, passes them to the graphics core or to a
// sprite, background or path, and writes a number or boolean into the result. Small conversion
// helpers at the head of each section decide how an argument is narrowed. Sprite and background
// routines first look up their resource and stop with a reported error if it does not exist.
// Colour, alpha, blend and open-primitive state lives in the graphics core, so one call affects
// later ones. The init functions bind script names to routines and must run before scripts can use
// those names.
#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

namespace {

// ============================================================================
// Drawing state and colours
// ============================================================================

// Colour values keep their low 24 bits; the two's-complement word of a
// negative value keeps its low bits as the processor's conversion does.
uint32_t ColourArg(const VMValue* args, int i) { return uint32_t(Arg_Int(args, i)); }
// Takes a different conversion path from ColourArg, through Arg_IntFromFloat instead of Arg_Int.
// The two are not interchangeable, so a routine should keep the helper it already uses. The cast
// to unsigned is modulo 2^32, so a negative number becomes a defined bit pattern.
uint32_t ColourArgFromFloat(const VMValue* args, int i) { return uint32_t(Arg_IntFromFloat(args, i)); }
// Narrowing to float loses whole numbers above 16777216: 16777217 arrives as 16777216. That is why
// colours and indices go through the integer helpers instead.
float FloatArg(const VMValue* args, int i) { return float(Arg_Real(args, i)); }

// The current colour is kept by the graphics core, and F_DrawGetColour reads it back from there.
ROUTINE(F_DrawSetColour) {
    (void)argc;
    // The mask drops the top byte, so a colour argument cannot carry alpha bits into the state.
    // For example -1 becomes 0xFFFFFFFF and is stored as 0xFFFFFF.
    GR_Set_Colour(ColourArg(args, 0) & 0xFFFFFF);
    Result_Real(result, 0);
}

ROUTINE(F_DrawSetAlpha) {
    (void)argc;
    // The value is passed on as given, with no clamping to 0..1 at this level.
    GR_Set_Alpha(FloatArg(args, 0));
    Result_Real(result, 0);
}

ROUTINE(F_DrawGetColour) {
    (void)argc, (void)args;
    // Masked again on the way out, so a script sees 0..16777215 whatever the core holds in the top
    // byte.
    Result_Real(result, double(GR_Get_Colour() & 0xFFFFFF));
}

ROUTINE(F_DrawGetAlpha) {
    (void)argc, (void)args;
    // Alpha is read back as a byte, so the result moves in steps of 1/255. Byte 127 gives about
    // 0.498 and byte 128 about 0.502, so exactly 0.5 can never be returned. The division is done
    // in float and only then widened.
    Result_Real(result, double(float(GR_Get_Alpha_Byte()) / 255.0f));
}

ROUTINE(F_MakeColourRGB) {
    (void)argc;
    // Parts out of 0..255 carry into (or borrow from) their neighbours.
    const uint32_t r = uint32_t(Real_TruncToInt32(Arg_Real(args, 0)));
    // The parts are held unsigned so that out-of-range values wrap instead of overflowing a signed
    // integer. With red 300 and the others 0 the sum is 300, which reads back as red 44 and green
    // 1.
    const uint32_t g = uint32_t(Real_TruncToInt32(Arg_Real(args, 1)));
    const uint32_t b = uint32_t(Real_TruncToInt32(Arg_Real(args, 2)));
    // Red is the lowest byte and blue the highest of the three: 255, 128, 0 gives 128 * 256 + 255
    // = 33023. The cast back to int32_t lets a borrow show as a negative number, so red -1 with
    // the others 0 returns -1.
    Result_Real(result, double(int32_t((b * 256 + g) * 256 + r)));
}

ROUTINE(F_MakeColourHSV) {
    (void)argc;
    HSVTriple hsv;
    // Each part is wrapped into one byte, not clamped: 256 becomes 0 and -1 becomes 255. Unlike
    // the RGB form, nothing carries into a neighbouring part.
    HSVTriple_Set(&hsv, Arg_Int(args, 0) & 0xFF, Arg_Int(args, 1) & 0xFF, Arg_Int(args, 2) & 0xFF);
    Result_Real(result, double(HSVTriple_ToColour(&hsv)));
}

// Parts of a signed colour: truncating division, remainder with the dividend's sign.
ROUTINE(F_ColourGetRed) {
    (void)argc;
    // For 33023 this gives 255. For -1 it gives -1, not 255, so replacing the remainder with a bit
    // mask would change the results for negative colours.
    Result_Real(result, double(Arg_Int(args, 0) % 256));
}
ROUTINE(F_ColourGetGreen) {
    (void)argc;
    // Division comes first, then the remainder: 33023 / 256 = 128, and 128 % 256 = 128. For -1 the
    // division truncates to 0, where a right shift would have kept the sign bits.
    Result_Real(result, double(Arg_Int(args, 0) / 256 % 256));
}
ROUTINE(F_ColourGetBlue) {
    (void)argc;
    // The final remainder discards anything above the blue byte: 16777216 / 65536 = 256, and 256 %
    // 256 = 0.
    Result_Real(result, double(Arg_Int(args, 0) / 65536 % 256));
}
ROUTINE(F_ColourGetHue) {
    (void)argc;
    // The three HSV getters each convert the whole colour and return a single field of it, so
    // reading hue, saturation and value separately does the conversion three times.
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
    // The blend amount is handed over as a float without being limited to 0..1 here.
    Result_Real(result,
                double(Colour_Merge(ColourArgFromFloat(args, 0), ColourArgFromFloat(args, 1), FloatArg(args, 2))));
}

ROUTINE(F_DrawSetBlendMode) {
    (void)argc;
    // The mode number is forwarded unchecked, so deciding what to do with an unknown value is left
    // to the core. The extended form below does the same with its two factors.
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
    // The four flags are independent and keep the script's order. They are tested with
    // Arg_FlagAbove, not with the FlagArg helper of the shape routines.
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
    // The cast to unsigned before widening means a script never receives a negative reference
    // value.
    Result_Real(result, double(uint32_t(GR_Get_Alpha_Test_Ref())));
}

ROUTINE(F_DrawClear) {
    (void)argc;
    // The argument's top byte is replaced by 0xFF, so this form clears with full alpha whatever
    // the script passed: 255 becomes 0xFF0000FF.
    GR_Draw_Clear((ColourArgFromFloat(args, 0) & 0xFFFFFF) | 0xFF000000u);
    Result_Real(result, 0);
}

ROUTINE(F_DrawClearAlpha) {
    (void)argc;
    // The shift binds tighter than the OR, so only the alpha byte moves to the top. It is made
    // unsigned first because a byte of 128 or more would otherwise be shifted into the sign bit of
    // an int; 128 becomes 0x80000000.
    GR_Draw_Clear(ColourArgFromFloat(args, 0) | uint32_t(Colour_Alpha_To_Byte(Arg_Real(args, 1))) << 24);
    Result_Real(result, 0);
}

// The pixel under a room point as alpha * 16777216 + colour value: the point
// goes through the view being drawn; outside view drawing it is only rounded.
uint32_t PixelAt(const VMValue* args) {
    // Both are left unset here and depend on the view conversion to fill them before the pixel is
    // read.
    int x, y;
    GR_View_Room_To_Window(g_View_Current, FloatArg(args, 0), FloatArg(args, 1), &x, &y);
    return GR_D3D_Get_Pixel(x, y);
}

ROUTINE(F_DrawGetPixelExt) {
    (void)argc;
    // The unsigned word converts to double exactly, so an alpha of 128 or more gives a large
    // positive number above 2147483647, not a negative one.
    Result_Real(result, double(PixelAt(args)));
}

ROUTINE(F_DrawGetPixel) {
    (void)argc;
    // Same lookup as the extended form with the alpha byte cut off, leaving a value that can be
    // compared with the result of make_colour_rgb for parts within 0..255.
    Result_Real(result, double(PixelAt(args) & 0xFFFFFF));
}

// The last argument of each registration is the script argument count. The routines of this
// section index args without looking at argc, so the count has to cover the highest index read:
// draw_clear_alpha reads args 0 and 1 and is registered with 2.
void InitDrawStateFunctions() {
    Code_Function_Register("draw_getpixel", F_DrawGetPixel, 2);
    Code_Function_Register("draw_getpixel_ext", F_DrawGetPixelExt, 2);
    // The two spellings of a name share one routine. A change to the count or the routine must be
    // made on both lines, or the spellings will behave differently.
    Code_Function_Register("draw_set_colour", F_DrawSetColour, 1);
    Code_Function_Register("draw_set_color", F_DrawSetColour, 1);
    Code_Function_Register("draw_set_alpha", F_DrawSetAlpha, 1);
    Code_Function_Register("draw_get_colour", F_DrawGetColour, 0);
    Code_Function_Register("draw_get_color", F_DrawGetColour, 0);
    Code_Function_Register("draw_get_alpha", F_DrawGetAlpha, 0);
    Code_Function_Register("make_colour_rgb", F_MakeColourRGB, 3);
    Code_Function_Register("make_color_rgb", F_MakeColourRGB, 3);
    // The names without a suffix are further aliases of the RGB form, so four names lead to
    // F_MakeColourRGB.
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
// Shapes and primitives
// ============================================================================

// Flags of the shape routines: the float-narrowed argument from 0.5 up.
bool FlagArg(const VMValue* args, int i) { return FloatArg(args, i) >= 0.5f; }

// The shape routines share one pattern: coordinates go through FloatArg, colours through
// ColourArgFromFloat, and flags through FlagArg, then the result is set to 0. They do not check
// argc and rely on the counts in the table of InitShapeFunctions.
ROUTINE(F_DrawPoint) {
    (void)argc;
    GR_Draw_Point(FloatArg(args, 0), FloatArg(args, 1));
    Result_Real(result, 0);
}
ROUTINE(F_DrawPointColour) {
    (void)argc;
    // Unlike draw_set_colour, the colour is not cut to 24 bits here; the whole converted word
    // reaches the core. The other coloured shapes do the same.
    GR_Draw_Point_Colour(FloatArg(args, 0), FloatArg(args, 1), ColourArgFromFloat(args, 2));
    Result_Real(result, 0);
}
ROUTINE(F_DrawLine) {
    (void)argc;
    GR_Draw_Line(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3));
    Result_Real(result, 0);
}
ROUTINE(F_DrawLineColour) {
    (void)argc;
    // One colour per end point, in the order of the points: argument 4 goes with the first pair,
    // argument 5 with the second.
    GR_Draw_Line_Colour(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3),
                        ColourArgFromFloat(args, 4), ColourArgFromFloat(args, 5));
    Result_Real(result, 0);
}
ROUTINE(F_DrawLineWidth) {
    (void)argc;
    GR_Draw_Line_Width(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3), FloatArg(args, 4));
    Result_Real(result, 0);
}
ROUTINE(F_DrawLineWidthColour) {
    (void)argc;
    GR_Draw_Line_Width_Colour(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3),
                              FloatArg(args, 4), ColourArgFromFloat(args, 5), ColourArgFromFloat(args, 6));
    Result_Real(result, 0);
}
ROUTINE(F_DrawRectangle) {
    (void)argc;
    // FlagArg accepts exactly 0.5 as true, so 0.5 sets the flag and 0.49 does not.
    GR_Draw_Rectangle(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3), FlagArg(args, 4));
    Result_Real(result, 0);
}
ROUTINE(F_DrawRectangleColour) {
    (void)argc;
    GR_Draw_Rectangle_Colour(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3),
                             ColourArgFromFloat(args, 4), ColourArgFromFloat(args, 5), ColourArgFromFloat(args, 6),
                             ColourArgFromFloat(args, 7), FlagArg(args, 8));
    Result_Real(result, 0);
}
ROUTINE(F_DrawRoundRect) {
    (void)argc;
    // The two 10s fill the places that draw_roundrect_ext takes from arguments 4 and 5, so this
    // call equals the extended one with 10 and 10 there.
    GR_Draw_RoundRect(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3), 10, 10,
                      FlagArg(args, 4));
    Result_Real(result, 0);
}
ROUTINE(F_DrawRoundRectExt) {
    (void)argc;
    // The two extra sizes sit before the flag, which moves from argument 4 to argument 6.
    GR_Draw_RoundRect(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3), FloatArg(args, 4),
                      FloatArg(args, 5), FlagArg(args, 6));
    Result_Real(result, 0);
}
ROUTINE(F_DrawRoundRectColour) {
    (void)argc;
    GR_Draw_RoundRect_Colour(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3), 10, 10,
                             ColourArgFromFloat(args, 4), ColourArgFromFloat(args, 5), FlagArg(args, 6));
    Result_Real(result, 0);
}
ROUTINE(F_DrawRoundRectColourExt) {
    (void)argc;
    // Here too the sizes are inserted at 4 and 5, pushing the colours to 6 and 7 and the flag to
    // 8.
    GR_Draw_RoundRect_Colour(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3),
                             FloatArg(args, 4), FloatArg(args, 5), ColourArgFromFloat(args, 6),
                             ColourArgFromFloat(args, 7), FlagArg(args, 8));
    Result_Real(result, 0);
}
ROUTINE(F_DrawTriangle) {
    (void)argc;
    GR_Draw_Triangle(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3), FloatArg(args, 4),
                     FloatArg(args, 5), FlagArg(args, 6));
    Result_Real(result, 0);
}
ROUTINE(F_DrawTriangleColour) {
    (void)argc;
    // Six coordinates come first, then one colour for each of the three points, then the flag,
    // which makes ten arguments.
    GR_Draw_Triangle_Colour(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3),
                            FloatArg(args, 4), FloatArg(args, 5), ColourArgFromFloat(args, 6),
                            ColourArgFromFloat(args, 7), ColourArgFromFloat(args, 8), FlagArg(args, 9));
    Result_Real(result, 0);
}
ROUTINE(F_DrawCircle) {
    (void)argc;
    GR_Draw_Circle(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FlagArg(args, 3));
    Result_Real(result, 0);
}
ROUTINE(F_DrawCircleColour) {
    (void)argc;
    GR_Draw_Circle_Colour(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), ColourArgFromFloat(args, 3),
                          ColourArgFromFloat(args, 4), FlagArg(args, 5));
    Result_Real(result, 0);
}
ROUTINE(F_DrawEllipse) {
    (void)argc;
    GR_Draw_Ellipse(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3), FlagArg(args, 4));
    Result_Real(result, 0);
}
ROUTINE(F_DrawEllipseColour) {
    (void)argc;
    GR_Draw_Ellipse_Colour(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3),
                           ColourArgFromFloat(args, 4), ColourArgFromFloat(args, 5), FlagArg(args, 6));
    Result_Real(result, 0);
}
ROUTINE(F_DrawArrow) {
    (void)argc;
    GR_Draw_Arrow(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3), FloatArg(args, 4));
    Result_Real(result, 0);
}
ROUTINE(F_DrawButton) {
    (void)argc;
    GR_Draw_Button(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3), FlagArg(args, 4));
    Result_Real(result, 0);
}
ROUTINE(F_DrawHealthbar) {
    (void)argc;
    // Both end colours are read up front because each is used twice: once directly and once to
    // build the middle colour.
    const uint32_t minColour = ColourArgFromFloat(args, 6), maxColour = ColourArgFromFloat(args, 7);
    // The core wants three bar colours but the script gives only two, so the middle one is their
    // merge with an amount of 0.5. Argument 5 is a separate colour and takes no part in that
    // merge.
    GR_Draw_Healthbar(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3), FloatArg(args, 4),
                      ColourArgFromFloat(args, 5), minColour, Colour_Merge(minColour, maxColour, 0.5), maxColour,
                      Arg_IntFromFloat(args, 8), FlagArg(args, 9), FlagArg(args, 10));
    Result_Real(result, 0);
}
ROUTINE(F_DrawPath) {
    (void)argc;
    // The result is set first because this routine has several early exits, and each of them must
    // still leave 0 behind.
    Result_Real(result, 0);
    // The index is checked before the path is fetched, and a null from either step ends in the
    // same report.
    const CPath* path = Path_Exists(Arg_Int(args, 0)) ? Path_Get(Arg_Int(args, 0)) : nullptr;
    if (!path) {
        Code_Error_Report("Trying to drawn non-existing path.", 0);
        return;
    }
    // With the flag set the offsets are forced to 0, so arguments 1 and 2 have no effect: a call
    // with 100, 50 and true passes 0, 0 to the path.
    const bool absolute = FlagArg(args, 3);
    // Two floats per vertex, x at 2 * i and y at 2 * i + 1, so vertex 3 is in elements 6 and 7.
    // The buffer is static, which keeps it off the stack but means every call shares it; the
    // routine must not be re-entered or run on two threads at once.
    static float points[2 * GR_PRIMITIVE_MAX_VERTICES];
    const int n = path->DrawVertices(absolute ? 0 : FloatArg(args, 1), absolute ? 0 : FloatArg(args, 2), absolute,
                                     points, GR_PRIMITIVE_MAX_VERTICES);
    // Leaving before the begin call keeps begin and end paired when the path gives no vertices.
    if (n <= 0) return;
    // The -1 stands where draw_primitive_begin_texture passes its texture. The path goes through
    // the same begin, vertex and end calls as scripted primitives.
    GR_Primitive_Begin(3, -1);
    // The second bound keeps the reads inside the buffer even if the returned count is larger than
    // the capacity that was passed in.
    for (int i = 0; i < n && i < GR_PRIMITIVE_MAX_VERTICES; ++i) GR_Primitive_Vertex(points[2 * i], points[2 * i + 1]);
    GR_Primitive_End();
}
ROUTINE(F_DrawSetCirclePrecision) {
    (void)argc;
    GR_Set_Circle_Precision(Arg_IntFromFloat(args, 0));
    Result_Real(result, 0);
}
ROUTINE(F_DrawPrimitiveBegin) {
    (void)argc;
    // Begin, vertex and end are separate script calls joined only by state in the core, so a
    // script has to issue them in that order.
    GR_Primitive_Begin(Arg_IntFromFloat(args, 0), -1);
    Result_Real(result, 0);
}
ROUTINE(F_DrawPrimitiveBeginTexture) {
    (void)argc;
    // The texture may come as a pointer or as a number, so it needs its own conversion and must
    // not be narrowed through float.
    GR_Primitive_Begin(Arg_Int(args, 0), Arg_GetPointerOrInt(args, 1));
    Result_Real(result, 0);
}
ROUTINE(F_DrawVertex) {
    (void)argc;
    GR_Primitive_Vertex(FloatArg(args, 0), FloatArg(args, 1));
    Result_Real(result, 0);
}
ROUTINE(F_DrawVertexColour) {
    (void)argc;
    // The last argument is the vertex's own alpha, so transparency can vary from one vertex to the
    // next.
    GR_Primitive_Vertex_Colour(FloatArg(args, 0), FloatArg(args, 1), ColourArgFromFloat(args, 2), FloatArg(args, 3));
    Result_Real(result, 0);
}
ROUTINE(F_DrawVertexTexture) {
    (void)argc;
    GR_Primitive_Vertex_Texture(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3));
    Result_Real(result, 0);
}
ROUTINE(F_DrawVertexTextureColour) {
    (void)argc;
    // Arguments 2 and 3 are the texture position, which pushes colour and alpha to 4 and 5, two
    // places later than in draw_vertex_colour.
    GR_Primitive_Vertex_Texture_Colour(FloatArg(args, 0), FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3),
                                       ColourArgFromFloat(args, 4), FloatArg(args, 5));
    Result_Real(result, 0);
}
ROUTINE(F_DrawPrimitiveEnd) {
    (void)argc, (void)args;
    GR_Primitive_End();
    Result_Real(result, 0);
}

// Registers the section from a table, so a new shape needs one more row, or two if it has both
// spellings.
void InitShapeFunctions() {
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int32_t count;
    };
    // Each count is one more than the highest argument index its routine reads; draw_healthbar
    // reads up to index 10 and has 11. Raise the count along with the index when a routine gains
    // an argument.
    static const Entry entries[] = {
        {"draw_point", F_DrawPoint, 2},
        {"draw_point_colour", F_DrawPointColour, 3},
        {"draw_point_color", F_DrawPointColour, 3},
        {"draw_line", F_DrawLine, 4},
        {"draw_line_colour", F_DrawLineColour, 6},
        {"draw_line_color", F_DrawLineColour, 6},
        {"draw_line_width", F_DrawLineWidth, 5},
        {"draw_line_width_colour", F_DrawLineWidthColour, 7},
        {"draw_line_width_color", F_DrawLineWidthColour, 7},
        {"draw_rectangle", F_DrawRectangle, 5},
        {"draw_rectangle_colour", F_DrawRectangleColour, 9},
        {"draw_rectangle_color", F_DrawRectangleColour, 9},
        {"draw_roundrect", F_DrawRoundRect, 5},
        {"draw_roundrect_ext", F_DrawRoundRectExt, 7},
        {"draw_roundrect_colour", F_DrawRoundRectColour, 7},
        {"draw_roundrect_color", F_DrawRoundRectColour, 7},
        {"draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9},
        {"draw_triangle", F_DrawTriangle, 7},
        {"draw_triangle_colour", F_DrawTriangleColour, 10},
        {"draw_triangle_color", F_DrawTriangleColour, 10},
        {"draw_circle", F_DrawCircle, 4},
        {"draw_circle_colour", F_DrawCircleColour, 6},
        {"draw_circle_color", F_DrawCircleColour, 6},
        {"draw_ellipse", F_DrawEllipse, 5},
        {"draw_ellipse_colour", F_DrawEllipseColour, 7},
        {"draw_ellipse_color", F_DrawEllipseColour, 7},
        {"draw_arrow", F_DrawArrow, 5},
        {"draw_button", F_DrawButton, 5},
        {"draw_healthbar", F_DrawHealthbar, 11},
        {"draw_path", F_DrawPath, 4},
        {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
        {"draw_primitive_begin", F_DrawPrimitiveBegin, 1},
        {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2},
        {"draw_vertex", F_DrawVertex, 2},
        {"draw_vertex_colour", F_DrawVertexColour, 4},
        {"draw_vertex_color", F_DrawVertexColour, 4},
        {"draw_vertex_texture", F_DrawVertexTexture, 4},
        {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6},
        {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6},
        {"draw_primitive_end", F_DrawPrimitiveEnd, 0},
    };
    for (const Entry& e : entries) Code_Function_Register(e.name, e.routine, e.count);
}

// ============================================================================
// Shader corner ids
// ============================================================================

ROUTINE(F_ShaderEnableCornerId) {
    // The result is -1 on every path, including success, so a script cannot use it to tell whether
    // the call worked.
    Result_Real(result, -1);
    // This routine checks count and type itself, where the drawing routines above trust the
    // registered count. Either failure leaves the corner id setting unchanged.
    if (argc != 1) {
        Code_Error_Report("draw_enable_corner_id: Illegal argument count", 0);
        return;
    }
    // The kind is tested before the real field is read below, and no conversion is attempted: only
    // a real number is accepted.
    if (Value_Kind(&args[0]) != VALUE_REAL) {
        Code_Error_Report("draw_enable_corner_id: Illegal argument type", 0);
        return;
    }
    // The comparison is strict and made on the full double, so exactly 0.5 switches the ids off,
    // while FlagArg would take it as true.
    GR_Set_Corner_Ids(args[0].real > 0.5);
}

void InitCornerIdFunctions() { Code_Function_Register("shader_enable_corner_id", F_ShaderEnableCornerId, 1); }

}  // namespace

namespace {

// ============================================================================
// Sprites and backgrounds
// ============================================================================

constexpr uint32_t kWhite = 0xFFFFFF;

// The reopened unnamed namespace is the same one as above, so these helpers need names different
// from FloatArg and ColourArg although they convert in the same way.
float ArgF(const VMValue* args, int i) { return float(Arg_Real(args, i)); }
uint32_t ArgColour(const VMValue* args, int i) { return uint32_t(Arg_Int(args, i)); }
// Supplies the alpha for the forms that have no alpha argument of their own. It asks for the
// current alpha directly, not through the byte that draw_get_alpha reads.
float DrawAlpha() { return float(GR_Get_Alpha()); }

// The room the tiled forms cover: 0, 0, room width, room height.
void RoomArea(float* width, float* height) {
    *width = g_Run_Room != nullptr ? float(g_Run_Room->m_width) : 0.0f;
    *height = g_Run_Room != nullptr ? float(g_Run_Room->m_height) : 0.0f;
}

// The sprite and frame of the first two arguments: a negative frame takes the
// instance's image index; the sprite index is truncated.
CSprite* DrawSpriteCommon(CInstance* self, const VMValue* args, int* frame) {
    *frame = Real_TruncToInt32(std::floor(float(Arg_Real(args, 1))));
    // The floor comes before this test, so -0.5 becomes -1 and selects the instance's image, while
    // 2.9 becomes frame 2. Without an instance the frame is 0. An image index that is itself
    // negative is passed on unchanged.
    if (*frame < 0) *frame = self != nullptr ? Real_TruncToInt32(std::floor(self->i_imageindex)) : 0;
    // Truncation makes 3.9 select sprite 3, whereas backgrounds round their index and would select
    // 4.
    const int index = Real_TruncToInt32(Arg_Real(args, 0));
    if (!Sprite_Exists(index)) {
        Code_Error_Report("Trying to draw non-existing sprite.", 0);
        return nullptr;
    }
    return Sprite_Get(index);
}

// Vector and skeleton sprites have no parts, corners or general form.
bool RefusedKind(const CSprite* s, const char* routine) {
    // Bitmap sprites pass without a report. For any other kind the message names vector sprites
    // or, failing that, skeleton sprites, and the caller must stop drawing.
    if (s->m_kind == SPRITE_KIND_BITMAP) return false;
    char text[128];
    std::snprintf(text, sizeof text, "%s: not supported for %s", routine,
                  s->m_kind == SPRITE_KIND_VECTOR ? "vector sprites" : "skeleton based sprites");
    Code_Error_Report(text, 0);
    return true;
}

// Every sprite drawing routine returns 0; with too few arguments it draws
// nothing. `routine` names those that draw bitmap sprites only.
CSprite* SpriteToDraw(VMValue* result, CInstance* self, int32_t argc, const VMValue* args, int need, int* frame,
                      const char* routine = nullptr) {
    // Written before any check, so callers can simply return when they get null.
    Result_Real(result, 0);
    // Too few arguments end quietly without a report. The test has to come before
    // DrawSpriteCommon, which reads the first two arguments.
    if (argc < need) return nullptr;
    CSprite* s = DrawSpriteCommon(self, args, frame);
    // The order matters: the kind can only be read once the sprite is known to exist. A null
    // routine name means that sprites of all kinds are accepted.
    if (s == nullptr || (routine != nullptr && RefusedKind(s, routine))) return nullptr;
    return s;
}

// Same signature as ROUTINE, but the first instance has a name, because a negative frame is
// resolved from its image index.
#define SPRITE_ROUTINE(name) void name(VMValue* result, CInstance* self, CInstance*, int32_t argc, VMValue* args)

SPRITE_ROUTINE(F_DrawSelf) {
    (void)args, (void)argc;
    Result_Real(result, 0);
    // Takes the sprite from the instance, not from an argument, and returns before the global
    // below is touched.
    if (self == nullptr || !Sprite_Exists(self->i_spriteindex)) {
        Code_Error_Report("Trying to draw non-existing sprite.", 0);
        return;
    }
    // Set only around the DrawExt call, so code reached from it can tell which instance is being
    // drawn. It is null again afterwards. The draw_sprite routines do not set it.
    InstanceBeingDrawn = self;
    Sprite_Get(self->i_spriteindex)
        ->DrawExt(Real_TruncToInt32(std::floor(self->i_imageindex)), self->i_x, self->i_y, self->i_imagescalex, self->i_imagescaley,
                  self->i_imageangle, self->i_imageblend, self->i_imagealpha);
    InstanceBeingDrawn = nullptr;
}

SPRITE_ROUTINE(F_DrawSprite) {
    // Left unset on purpose: SpriteToDraw fills it before it returns a sprite, and it is not used
    // when null comes back.
    int frame;
    if (CSprite* s = SpriteToDraw(result, self, argc, args, 4, &frame)) s->Draw(frame, ArgF(args, 2), ArgF(args, 3));
}

SPRITE_ROUTINE(F_DrawSpriteExt) {
    int frame;
    if (CSprite* s = SpriteToDraw(result, self, argc, args, 9, &frame))
        s->DrawExt(frame, ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5), ArgF(args, 6),
                   ArgColour(args, 7), ArgF(args, 8));
}

SPRITE_ROUTINE(F_DrawSpriteStretched) {
    int frame;
    // The plain form draws in white, which leaves the colours untinted, with the current alpha;
    // the extended form takes both from arguments 6 and 7.
    if (CSprite* s = SpriteToDraw(result, self, argc, args, 6, &frame))
        s->DrawStretched(frame, ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5), kWhite, DrawAlpha());
}

SPRITE_ROUTINE(F_DrawSpriteStretchedExt) {
    int frame;
    if (CSprite* s = SpriteToDraw(result, self, argc, args, 8, &frame))
        s->DrawStretched(frame, ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5), ArgColour(args, 6),
                         ArgF(args, 7));
}

SPRITE_ROUTINE(F_DrawSpriteTiled) {
    int frame;
    float w, h;
    // Read on every call, even if no sprite is found. With no room loaded both sizes are 0, so the
    // area to cover is empty.
    RoomArea(&w, &h);
    // The scale is fixed at 1, 1 here; draw_sprite_tiled_ext takes it from arguments 4 and 5.
    if (CSprite* s = SpriteToDraw(result, self, argc, args, 4, &frame))
        s->DrawTiled(frame, ArgF(args, 2), ArgF(args, 3), 1, 1, true, true, 0, 0, w, h, kWhite, DrawAlpha());
}

SPRITE_ROUTINE(F_DrawSpriteTiledExt) {
    int frame;
    float w, h;
    RoomArea(&w, &h);
    if (CSprite* s = SpriteToDraw(result, self, argc, args, 8, &frame))
        s->DrawTiled(frame, ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5), true, true, 0, 0, w, h,
                     ArgColour(args, 6), ArgF(args, 7));
}

SPRITE_ROUTINE(F_DrawSpritePart) {
    int frame;
    // Passing a name limits the call to bitmap sprites, and the same name appears in the error
    // report. It should match the registered name.
    CSprite* s = SpriteToDraw(result, self, argc, args, 8, &frame, "draw_sprite_part");
    if (s == nullptr) return;
    s->DrawPart(frame, ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5), ArgF(args, 6), ArgF(args, 7), 1,
                1, kWhite, DrawAlpha());
}

SPRITE_ROUTINE(F_DrawSpritePartExt) {
    int frame;
    CSprite* s = SpriteToDraw(result, self, argc, args, 12, &frame, "draw_sprite_part_ext");
    if (s == nullptr) return;
    s->DrawPart(frame, ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5), ArgF(args, 6), ArgF(args, 7),
                ArgF(args, 8), ArgF(args, 9), ArgColour(args, 10), ArgF(args, 11));
}

SPRITE_ROUTINE(F_DrawSpriteGeneral) {
    int frame;
    CSprite* s = SpriteToDraw(result, self, argc, args, 16, &frame, "draw_sprite_general");
    if (s == nullptr) return;
    // Arguments 11 to 14 are four separate colours and 15 is one alpha shared by all of them.
    s->DrawGeneral(frame, ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5), ArgF(args, 6), ArgF(args, 7),
                   ArgF(args, 8), ArgF(args, 9), ArgF(args, 10), ArgColour(args, 11), ArgColour(args, 12),
                   ArgColour(args, 13), ArgColour(args, 14), ArgF(args, 15));
}

// The frame is truncated here, and a negative one counts from the end.
SPRITE_ROUTINE(F_DrawSpritePos) {
    // SpriteToDraw is not used because its frame rule differs: there -1 means the instance's
    // image, while here -1 has to reach DrawPos unchanged. The checks are therefore repeated in
    // this routine.
    Result_Real(result, 0);
    (void)self;
    if (argc < 11) return;
    const int index = Real_TruncToInt32(Arg_Real(args, 0));
    const int frame = Real_TruncToInt32(Arg_Real(args, 1));
    if (!Sprite_Exists(index)) {
        Code_Error_Report("Trying to draw non-existing sprite.", 0);
        return;
    }
    CSprite* s = Sprite_Get(index);
    // Only possible after the fetch, since the kind is stored in the sprite.
    if (RefusedKind(s, "draw_sprite_pos")) return;
    s->DrawPos(frame, ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5), ArgF(args, 6), ArgF(args, 7),
               ArgF(args, 8), ArgF(args, 9), ArgF(args, 10));
}

// The background of the first argument, rounded; null after the report, or
// with fewer than `need` arguments. The routines return 0.
const CBackground* BackgroundToDraw(VMValue* result, int32_t argc, const VMValue* args, int need) {
    // The background counterpart of SpriteToDraw. Backgrounds have no frames and no kinds to
    // refuse, so the instance is not needed.
    Result_Real(result, 0);
    if (argc < need) return nullptr;
    const int index = Arg_Int(args, 0);
    if (!Background_Exists(index)) {
        Code_Error_Report("Trying to draw non-existing background.", 0);
        return nullptr;
    }
    return Background_Get(index);
}

SPRITE_ROUTINE(F_DrawBackground) {
    (void)self;
    // With no frame argument, everything after the index sits one place earlier than in the
    // matching sprite routine, here and in all the background forms below.
    if (const CBackground* b = BackgroundToDraw(result, argc, args, 3)) b->Draw(ArgF(args, 1), ArgF(args, 2));
}

SPRITE_ROUTINE(F_DrawBackgroundExt) {
    (void)self;
    // Colour and alpha are arguments 6 and 7, against 7 and 8 in draw_sprite_ext.
    if (const CBackground* b = BackgroundToDraw(result, argc, args, 8))
        b->DrawExt(ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5), ArgColour(args, 6),
                   ArgF(args, 7));
}

SPRITE_ROUTINE(F_DrawBackgroundStretched) {
    (void)self;
    if (const CBackground* b = BackgroundToDraw(result, argc, args, 5))
        b->DrawStretched(ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), kWhite, DrawAlpha());
}

SPRITE_ROUTINE(F_DrawBackgroundStretchedExt) {
    (void)self;
    if (const CBackground* b = BackgroundToDraw(result, argc, args, 7))
        b->DrawStretched(ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgColour(args, 5),
                         ArgF(args, 6));
}

SPRITE_ROUTINE(F_DrawBackgroundPart) {
    (void)self;
    // The 1, 1 is the scale that the extended part form takes from arguments 7 and 8.
    if (const CBackground* b = BackgroundToDraw(result, argc, args, 7))
        b->DrawPart(ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5), ArgF(args, 6), 1, 1,
                    kWhite, DrawAlpha());
}

SPRITE_ROUTINE(F_DrawBackgroundPartExt) {
    (void)self;
    if (const CBackground* b = BackgroundToDraw(result, argc, args, 11))
        b->DrawPart(ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5), ArgF(args, 6),
                    ArgF(args, 7), ArgF(args, 8), ArgColour(args, 9), ArgF(args, 10));
}

SPRITE_ROUTINE(F_DrawBackgroundGeneral) {
    (void)self;
    // Four colours at 10 to 13 and one alpha at 14; the last index explains the minimum of 15.
    if (const CBackground* b = BackgroundToDraw(result, argc, args, 15))
        b->DrawGeneral(ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), ArgF(args, 5), ArgF(args, 6),
                       ArgF(args, 7), ArgF(args, 8), ArgF(args, 9), ArgColour(args, 10), ArgColour(args, 11),
                       ArgColour(args, 12), ArgColour(args, 13), ArgF(args, 14));
}

SPRITE_ROUTINE(F_DrawBackgroundTiled) {
    (void)self;
    float w, h;
    // The area comes from the room and not from the view, so the tiles cover the whole room.
    RoomArea(&w, &h);
    if (const CBackground* b = BackgroundToDraw(result, argc, args, 3))
        b->DrawTiled(ArgF(args, 1), ArgF(args, 2), 1, 1, true, true, 0, 0, w, h, kWhite, DrawAlpha());
}

SPRITE_ROUTINE(F_DrawBackgroundTiledExt) {
    (void)self;
    float w, h;
    RoomArea(&w, &h);
    if (const CBackground* b = BackgroundToDraw(result, argc, args, 7))
        b->DrawTiled(ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), ArgF(args, 4), true, true, 0, 0, w, h,
                     ArgColour(args, 5), ArgF(args, 6));
}

// These counts repeat the minimum each routine checks for itself. Change both together: a larger
// minimum with an old count would make a correct-looking call draw nothing, without a report.
void InitSpriteDrawFunctions() {
    Code_Function_Register("draw_self", F_DrawSelf, 0);
    Code_Function_Register("draw_sprite", F_DrawSprite, 4);
    Code_Function_Register("draw_sprite_ext", F_DrawSpriteExt, 9);
    Code_Function_Register("draw_sprite_stretched", F_DrawSpriteStretched, 6);
    Code_Function_Register("draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8);
    Code_Function_Register("draw_sprite_tiled", F_DrawSpriteTiled, 4);
    Code_Function_Register("draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8);
    Code_Function_Register("draw_sprite_part", F_DrawSpritePart, 8);
    Code_Function_Register("draw_sprite_part_ext", F_DrawSpritePartExt, 12);
    Code_Function_Register("draw_sprite_general", F_DrawSpriteGeneral, 16);
    Code_Function_Register("draw_sprite_pos", F_DrawSpritePos, 11);
    Code_Function_Register("draw_background", F_DrawBackground, 3);
    Code_Function_Register("draw_background_ext", F_DrawBackgroundExt, 8);
    Code_Function_Register("draw_background_stretched", F_DrawBackgroundStretched, 5);
    Code_Function_Register("draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7);
    Code_Function_Register("draw_background_part", F_DrawBackgroundPart, 7);
    Code_Function_Register("draw_background_part_ext", F_DrawBackgroundPartExt, 11);
    Code_Function_Register("draw_background_general", F_DrawBackgroundGeneral, 15);
    Code_Function_Register("draw_background_tiled", F_DrawBackgroundTiled, 3);
    Code_Function_Register("draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7);
}

}  // namespace

// The only function here visible to other files. Four of the calls run the sections above; the
// others register related families through their own init functions. A new section has to be added
// to this list, or its names stay unknown to scripts.
void InitGraphicsFunctions() {
    InitDisplayFunctions();
    InitDrawStateFunctions();
    InitShapeFunctions();
    InitTextureFunctions();
    InitTextFunctions();
    InitSpriteDrawFunctions();
    InitCornerIdFunctions();
    InitTileFunctions();
    InitSurfaceFunctions();
    InitSkeletonFunctions();
}
