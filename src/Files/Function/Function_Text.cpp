/*
 * Turns game-code calls about text and fonts into calls on the graphics and font modules. Each
 * routine unpacks its arguments by position, passes them on and writes its answer into result.
 * Drawing and measuring share one path: TextArg turns the value into text, and the plain forms
 * pass -1 where the ext forms pass a separation and a width. Routines that replace or delete a
 * font first check that it exists, and otherwise report an error and leave 0. The routines are
 * private to this file, so they are reached by name only after the two Init functions have
 * registered them.
 */
#include "Files/Function/Function_Text.h"

#include <cinttypes>
#include <cstdio>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Common.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/Sprite/Sprite_Main.h"

// Both instance parameters stay unnamed because nothing here depends on the calling instance.
#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

// Integer kinds are printed directly and so stay exact; everything else that isn't a string goes
// through a float. Output that doesn't fit is cut to size - 1 characters and still terminated.
void FormatValueForText(const VMValue* value, size_t size, char* buffer) {
    // With no room even for the terminator, the buffer is left untouched.
    if (size == 0) return;
    switch (Value_Kind(value)) {
        case VALUE_STRING:
            // A string value may carry a null pointer, which must not reach %s; it prints as empty
            // text.
            std::snprintf(buffer, size, "%s", value->str ? value->str : "");
            return;
        case VALUE_INT32:
            std::snprintf(buffer, size, "%d", value->v32);
            return;
        case VALUE_INT64:
            std::snprintf(buffer, size, "%" PRId64, value->v64);
            return;
        default: break;
    }
    // Shown as the 32-bit float it is narrowed to: whole values without a fraction.
    const float x = float(Arg_Real(value, 0));
    // The comparison after rounding decides the form: 3.0 gives n = 3 and prints "3", while 1.999
    // rounds to 2, differs from it and prints "2.00". A whole value beyond the int32 range can't
    // match n either, so 1e10 prints as "10000000000.00".
    const int32_t n = Real_RoundToInt32(double(x));
    if (float(n) == x) std::snprintf(buffer, size, "%d", n);
    else std::snprintf(buffer, size, "%.2f", double(x));
}

namespace {

// The text argument of the drawing and measuring routines: a string as it is,
// anything else in its text form.
struct TextArg {
    // Used only for values that aren't strings. Since text may point into this member, a copied
    // TextArg would still point at the buffer of the original.
    char buffer[1024];
    // Borrowed, never freed here: it points at the argument's own string, at a literal or at
    // buffer. The routines use a temporary TextArg, which lives until the end of the full
    // expression, so text stays valid for the whole graphics call but must not be kept after it.
    const char* text;
    TextArg(const VMValue* args, int i) {
        if (Arg_IsString(args, i)) {
            // The string is not copied, so its length isn't bound by the 1024 bytes of buffer.
            text = args[i].str ? args[i].str : "";
        } else {
            FormatValueForText(&args[i], sizeof buffer, buffer);
            text = buffer;
        }
    }
};

// Narrows to single precision, the form in which positions and the other fractional arguments are
// handed to the drawing calls.
float F(const VMValue* args, int i) { return float(Arg_Real(args, i)); }
// Separations and widths: rounded through single precision.
int Sep(const VMValue* args, int i) { return Arg_IntFromFloat(args, i); }
// Goes through a signed int, so a negative value wraps to its unsigned bit pattern: -1 becomes
// 0xFFFFFFFF.
uint32_t Colour(const VMValue* args, int i) { return uint32_t(Arg_Int(args, i)); }

ROUTINE(F_DrawSetFont) {
    (void)argc;
    // The index is passed on as given; whether such a font exists isn't tested at this point.
    GR_Set_Font(Arg_Int(args, 0));
    Result_Real(result, 0);
}

ROUTINE(F_DrawSetHAlign) {
    (void)argc;
    GR_Set_HAlign(Arg_Int(args, 0));
    Result_Real(result, 0);
}

ROUTINE(F_DrawSetVAlign) {
    (void)argc;
    GR_Set_VAlign(Arg_Int(args, 0));
    Result_Real(result, 0);
}

ROUTINE(F_StringWidth) {
    (void)argc;
    // The -1 fills the width slot, as in F_DrawText, so that plain measuring and plain drawing
    // agree on the same layout settings.
    Result_Real(result, GR_String_Width(TextArg(args, 0).text, -1));
}

ROUTINE(F_StringHeight) {
    (void)argc;
    Result_Real(result, GR_String_Height(TextArg(args, 0).text, -1, -1));
}

ROUTINE(F_StringWidthExt) {
    (void)argc;
    // Measuring a width takes no separation, so argument 1 is not read. The width stays at
    // argument 2, the same place as in string_height_ext.
    Result_Real(result, GR_String_Width(TextArg(args, 0).text, Sep(args, 2)));
}

ROUTINE(F_StringHeightExt) {
    (void)argc;
    Result_Real(result, GR_String_Height(TextArg(args, 0).text, Sep(args, 1), Sep(args, 2)));
}

ROUTINE(F_DrawText) {
    (void)argc;
    // Position comes first and the text third in all the drawing routines; only the arguments
    // after the text differ between the variants.
    GR_Draw_Text(F(args, 0), F(args, 1), TextArg(args, 2).text, -1, -1);
    Result_Real(result, 0);
}

ROUTINE(F_DrawTextExt) {
    (void)argc;
    GR_Draw_Text(F(args, 0), F(args, 1), TextArg(args, 2).text, Sep(args, 3), Sep(args, 4));
    Result_Real(result, 0);
}

ROUTINE(F_DrawTextTransformed) {
    (void)argc;
    // Without separation and width, the three transform values follow the text directly at 3 to 5;
    // the ext form has them at 5 to 7.
    GR_Draw_Text_Transformed(F(args, 0), F(args, 1), TextArg(args, 2).text, -1, -1, F(args, 3), F(args, 4),
                             F(args, 5));
    Result_Real(result, 0);
}

ROUTINE(F_DrawTextExtTransformed) {
    (void)argc;
    GR_Draw_Text_Transformed(F(args, 0), F(args, 1), TextArg(args, 2).text, Sep(args, 3), Sep(args, 4), F(args, 5),
                             F(args, 6), F(args, 7));
    Result_Real(result, 0);
}

ROUTINE(F_DrawTextColour) {
    (void)argc;
    // Four colours and then one float end the list. The ext form moves all five up by two places.
    GR_Draw_Text_Colour(F(args, 0), F(args, 1), TextArg(args, 2).text, -1, -1, Colour(args, 3), Colour(args, 4),
                        Colour(args, 5), Colour(args, 6), F(args, 7));
    Result_Real(result, 0);
}

ROUTINE(F_DrawTextExtColour) {
    (void)argc;
    GR_Draw_Text_Colour(F(args, 0), F(args, 1), TextArg(args, 2).text, Sep(args, 3), Sep(args, 4), Colour(args, 5),
                        Colour(args, 6), Colour(args, 7), Colour(args, 8), F(args, 9));
    Result_Real(result, 0);
}

ROUTINE(F_DrawTextTransformedColour) {
    (void)argc;
    GR_Draw_Text_Transformed_Colour(F(args, 0), F(args, 1), TextArg(args, 2).text, -1, -1, F(args, 3), F(args, 4),
                                    F(args, 5), Colour(args, 6), Colour(args, 7), Colour(args, 8), Colour(args, 9),
                                    F(args, 10));
    Result_Real(result, 0);
}

ROUTINE(F_DrawTextExtTransformedColour) {
    (void)argc;
    // The longest argument list: it reads up to args[12], which is why it is registered with 13
    // arguments. Changing the order here changes what existing game code means.
    GR_Draw_Text_Transformed_Colour(F(args, 0), F(args, 1), TextArg(args, 2).text, Sep(args, 3), Sep(args, 4),
                                    F(args, 5), F(args, 6), F(args, 7), Colour(args, 8), Colour(args, 9),
                                    Colour(args, 10), Colour(args, 11), F(args, 12));
    Result_Real(result, 0);
}

// ---------------------------------------------------------------------------
// Font resources
// ---------------------------------------------------------------------------

ROUTINE(F_FontGetName) {
    (void)argc;
    // No lookup is made here, so the answer for an index without a font is whatever Font_GetName
    // gives.
    Result_String(result, Font_GetName(Arg_Int(args, 0)));
}

ROUTINE(F_FontExists) {
    (void)argc;
    Result_Bool(result, Font_Exists(Arg_Int(args, 0)));
}

ROUTINE(F_FontGetFontName) {
    (void)argc;
    const CFontZQ* font = Font_Get(Arg_Int(args, 0));
    // A missing font and a font without a stored name both give empty text, so null never reaches
    // Result_String.
    Result_String(result, font && font->GetFontName() ? font->GetFontName() : "");
}

// The accessor is a template argument, so each instantiation is a separate function with the plain
// routine signature and can be registered like the others. A new numeric property needs only an
// accessor and a registration.
template <int (*Get)(const CFontZQ*)>
ROUTINE(F_FontGetNumber) {
    (void)argc;
    const CFontZQ* font = Font_Get(Arg_Int(args, 0));
    // A missing font answers -1 without an error report. Get runs only on a font that was found,
    // which is why the accessors below don't test for null.
    Result_Real(result, font ? Get(font) : -1);
}
int SizeOf(const CFontZQ* f) { return f->GetSize(); }
// Flags become exactly 1 or 0, so game code can tell them from the -1 of a missing font.
int BoldOf(const CFontZQ* f) { return f->GetBold() ? 1 : 0; }
int ItalicOf(const CFontZQ* f) { return f->GetItalic() ? 1 : 0; }
int FirstOf(const CFontZQ* f) { return f->GetFirst(); }
int LastOf(const CFontZQ* f) { return f->GetLast(); }

ROUTINE(F_FontAdd) {
    (void)argc;
    // The answer of Font_Add goes back as a number, unlike that of Font_Replace, which goes back
    // as a boolean.
    Result_Real(result, Font_Add(Arg_Text(args, 0), Arg_Int(args, 1), Arg_Flag(args, 2), Arg_Flag(args, 3),
                                 Arg_Int(args, 4), Arg_Int(args, 5)));
}

ROUTINE(F_FontReplace) {
    (void)argc;
    // Set before the checks, so that an early return still leaves a defined answer of 0.
    Result_Real(result, 0);
    const int index = Arg_Int(args, 0);
    if (!Font_Exists(index)) {
        Code_Error_Report("Trying to replace non-existing font.", 0);
        return;
    }
    // After the font index come the same arguments as in font_add, each one place later.
    Result_Bool(result, Font_Replace(index, Arg_Text(args, 1), Arg_Int(args, 2), Arg_Flag(args, 3), Arg_Flag(args, 4),
                                     Arg_Int(args, 5), Arg_Int(args, 6)));
}

ROUTINE(F_FontAddSprite) {
    (void)argc;
    Result_Real(result, 0);
    const int sprite = Arg_Int(args, 0);
    if (!Sprite_Exists(sprite)) {
        Code_Error_Report("Trying to create font from non-existing sprite.", 0);
        return;
    }
    // Argument 1 is read as a number here but as text in the ext form; the other arguments match.
    Result_Real(result, Font_AddSprite(sprite, Arg_Int(args, 1), Arg_Flag(args, 2), Arg_Int(args, 3)));
}

ROUTINE(F_FontAddSpriteExt) {
    (void)argc;
    Result_Real(result, 0);
    const int sprite = Arg_Int(args, 0);
    if (!Sprite_Exists(sprite)) {
        Code_Error_Report("Trying to create font from non-existing sprite.", 0);
        return;
    }
    Result_Real(result, Font_AddSpriteExt(sprite, Arg_Text(args, 1), Arg_Flag(args, 2), Arg_Int(args, 3)));
}

// The font first, then the sprite, each with its own report.
bool CheckReplaceSprite(const VMValue* args) {
    // When both the font and the sprite are missing, only the font is reported, because the first
    // failure returns.
    if (!Font_Exists(Arg_Int(args, 0))) {
        Code_Error_Report("Trying to replace non-existing font.", 0);
        return false;
    }
    if (!Sprite_Exists(Arg_Int(args, 1))) {
        Code_Error_Report("Trying to replace font from non-existing sprite.", 0);
        return false;
    }
    return true;
}

ROUTINE(F_FontReplaceSprite) {
    (void)argc;
    Result_Real(result, 0);
    // The helper has already reported the reason, so the caller only leaves its 0 in place.
    if (!CheckReplaceSprite(args)) return;
    Result_Bool(result, Font_ReplaceSprite(Arg_Int(args, 0), Arg_Int(args, 1), Arg_Int(args, 2), Arg_Flag(args, 3),
                                           Arg_Int(args, 4)));
}

ROUTINE(F_FontReplaceSpriteExt) {
    (void)argc;
    Result_Real(result, 0);
    if (!CheckReplaceSprite(args)) return;
    Result_Bool(result, Font_ReplaceSpriteExt(Arg_Int(args, 0), Arg_Int(args, 1), Arg_Text(args, 2),
                                              Arg_Flag(args, 3), Arg_Int(args, 4)));
}

ROUTINE(F_FontDelete) {
    (void)argc;
    Result_Real(result, 0);
    const int index = Arg_Int(args, 0);
    if (!Font_Exists(index)) {
        Code_Error_Report("Trying to delete non-existing font.", 0);
        return;
    }
    // Reached only for an existing font; the boolean then tells whether Font_Delete succeeded.
    Result_Bool(result, Font_Delete(index));
}

}  // namespace

// The last number is the argument count. Most routines ignore argc and index args directly, so it
// must cover the highest index read: draw_text_ext reads args[4] and is registered with 5. The
// colour and color spellings share one routine, so a change to it reaches both names.
void InitTextFunctions() {
    Code_Function_Register("draw_set_font", F_DrawSetFont, 1);
    Code_Function_Register("draw_set_halign", F_DrawSetHAlign, 1);
    Code_Function_Register("draw_set_valign", F_DrawSetVAlign, 1);
    Code_Function_Register("string_width", F_StringWidth, 1);
    Code_Function_Register("string_height", F_StringHeight, 1);
    Code_Function_Register("string_width_ext", F_StringWidthExt, 3);
    Code_Function_Register("string_height_ext", F_StringHeightExt, 3);
    Code_Function_Register("draw_text", F_DrawText, 3);
    Code_Function_Register("draw_text_ext", F_DrawTextExt, 5);
    Code_Function_Register("draw_text_transformed", F_DrawTextTransformed, 6);
    Code_Function_Register("draw_text_ext_transformed", F_DrawTextExtTransformed, 8);
    Code_Function_Register("draw_text_colour", F_DrawTextColour, 8);
    Code_Function_Register("draw_text_color", F_DrawTextColour, 8);
    Code_Function_Register("draw_text_ext_colour", F_DrawTextExtColour, 10);
    Code_Function_Register("draw_text_ext_color", F_DrawTextExtColour, 10);
    Code_Function_Register("draw_text_transformed_colour", F_DrawTextTransformedColour, 11);
    Code_Function_Register("draw_text_transformed_color", F_DrawTextTransformedColour, 11);
    Code_Function_Register("draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13);
    Code_Function_Register("draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13);
}

// As with the text functions, each count must cover the highest index its routine reads. font_name
// and font_get_name are two names for the same routine.
void InitFontResourceFunctions() {
    Code_Function_Register("font_name", F_FontGetName, 1);
    Code_Function_Register("font_exists", F_FontExists, 1);
    Code_Function_Register("font_get_name", F_FontGetName, 1);
    Code_Function_Register("font_get_fontname", F_FontGetFontName, 1);
    Code_Function_Register("font_get_size", F_FontGetNumber<SizeOf>, 1);
    Code_Function_Register("font_get_bold", F_FontGetNumber<BoldOf>, 1);
    Code_Function_Register("font_get_italic", F_FontGetNumber<ItalicOf>, 1);
    Code_Function_Register("font_get_first", F_FontGetNumber<FirstOf>, 1);
    Code_Function_Register("font_get_last", F_FontGetNumber<LastOf>, 1);
    Code_Function_Register("font_add", F_FontAdd, 6);
    Code_Function_Register("font_replace", F_FontReplace, 7);
    Code_Function_Register("font_add_sprite", F_FontAddSprite, 4);
    Code_Function_Register("font_add_sprite_ext", F_FontAddSpriteExt, 4);
    Code_Function_Register("font_replace_sprite", F_FontReplaceSprite, 5);
    Code_Function_Register("font_replace_sprite_ext", F_FontReplaceSpriteExt, 5);
    Code_Function_Register("font_delete", F_FontDelete, 1);
}
