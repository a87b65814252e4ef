// The display, window and screen-capture sections of the graphics family:
// display modes and device options, the draw-event switch, the game window's
// place, size, caption, colour and cursor, the mouse in screen, window and
// room terms, and PNG captures of the back buffer.
#include "Files/Function/Function_Display.h"

#include <cstdint>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Views.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Option/Option_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Files/Support/Support_Colour.h"
#include "Platform/MemoryManager.h"

// Gives the routines below one common signature, so all of them fit the registration table. The
// two instance parameters have no name and cannot be used in a body; the void casts in the bodies
// mark named parameters that are left unread.
#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

namespace {

// ============================================================================
// Display
// ============================================================================

ROUTINE(F_DisplayGetWidth) {
    (void)argc, (void)args;
    Result_Real(result, Display_GetWidth());
}
ROUTINE(F_DisplayGetHeight) {
    (void)argc, (void)args;
    Result_Real(result, Display_GetHeight());
}
ROUTINE(F_DisplayGetColourDepth) {
    (void)argc, (void)args;
    Result_Real(result, Display_GetColourDepth());
}
ROUTINE(F_DisplayGetFrequency) {
    (void)argc, (void)args;
    Result_Real(result, Display_GetFrequency());
}
// Landscape: this platform has no display orientation.
ROUTINE(F_DisplayGetOrientation) {
    (void)argc, (void)args;
    Result_Real(result, 0);
}

// Mode changes reset the device at once, whether or not the change took.
ROUTINE(F_DisplaySetSize) {
    (void)argc;
    // The outcome is kept before the device reset, so the script learns whether the mode change
    // took and not how the reset went. The other mode setters follow the same order.
    const bool ok = Display_SetSize(Arg_Int(args, 0), Arg_Int(args, 1));
    GR_D3D_Reset();
    Result_Bool(result, ok);
}
ROUTINE(F_DisplaySetColourDepth) {
    (void)argc;
    const bool ok = Display_SetColourDepth(Arg_Int(args, 0));
    GR_D3D_Reset();
    Result_Bool(result, ok);
}
ROUTINE(F_DisplaySetFrequency) {
    (void)argc;
    const bool ok = Display_SetFrequency(Arg_Int(args, 0));
    GR_D3D_Reset();
    Result_Bool(result, ok);
}
ROUTINE(F_DisplaySetAll) {
    (void)argc;
    const bool ok = Display_SetAll(Arg_Int(args, 0), Arg_Int(args, 1), Arg_Int(args, 2), Arg_Int(args, 3));
    GR_D3D_Reset();
    Result_Bool(result, ok);
}
ROUTINE(F_DisplayTestAll) {
    (void)argc;
    // Takes the same four arguments in the same order as display_set_all, but no device reset
    // follows, as this is a question and not a change.
    Result_Bool(result, Display_TestAll(Arg_Int(args, 0), Arg_Int(args, 1), Arg_Int(args, 2), Arg_Int(args, 3)));
}

// Anti-aliasing (the low byte, truncated) and vertical sync take effect at
// the reset the next frame begins with.
ROUTINE(F_DisplayReset) {
    (void)argc;
    // The fraction is dropped before the mask is applied: 4.9 gives 4, 260 also gives 4, and -1
    // gives 255.
    D3D_SetMultisample(Real_TruncToInt32(Arg_Real(args, 0)) & 0xFF);
    // Truncation comes before the comparison, so 0.5 counts as off; 1 and above switch it on, and
    // negative values switch it off.
    D3D_SetVSync(Real_TruncToInt32(Arg_Real(args, 1)) > 0);
    // The reset is only requested here, where the mode setters call GR_D3D_Reset themselves. Code
    // that runs after this call in the same frame still draws with the old device settings.
    g_WindowResetPending = true;
    Result_Real(result, 0);
}

ROUTINE(F_DisplayMouseGetX) {
    (void)argc, (void)args;
    Result_Real(result, Display_MouseGetX());
}
ROUTINE(F_DisplayMouseGetY) {
    (void)argc, (void)args;
    Result_Real(result, Display_MouseGetY());
}
ROUTINE(F_DisplayMouseSet) {
    (void)argc;
    Display_MouseSet(Arg_Int(args, 0), Arg_Int(args, 1));
    Result_Real(result, 0);
}

// ============================================================================
// Draw-event switch and window
// ============================================================================

ROUTINE(F_DrawEnableDrawEvent) {
    // Stored ahead of the checks, so a rejected call answers 0 as well as an accepted one.
    Result_Real(result, 0);
    // The count has to be tested before the type, since the type test reads the first argument.
    if (argc != 1) {
        Code_Error_Report("Illegal argument count", 0);
        return;
    }
    // Only a value stored as a real passes. Integers are reported as errors and not converted,
    // because the line that sets the switch reads the real field directly, and that field is
    // meaningful only for this kind.
    if (Value_Kind(&args[0]) != VALUE_REAL) {
        Code_Error_Report("Illegal argument type", 0);
        return;
    }
    // The threshold is 0.5: 0.5 and above enable the draw event, 0.49 and negative values disable
    // it. The switch keeps its earlier state when a check above fails.
    g_Run_DrawEventEnabled = args[0].real >= 0.5;
}

// Window properties of other platforms: accepted, answered as fixed values.
ROUTINE(F_Ignored) {
    (void)argc, (void)args;
    // Registered under names that take from none to three arguments. As it reads none of them, one
    // routine can stand for setters, which do nothing, and for getters, which answer 0.
    Result_Real(result, 0);
}
ROUTINE(F_AlwaysTrue) {
    (void)argc, (void)args;
    // Serves window_get_visible, whose setter is one of the ignored names, so the answer stays 1
    // even after a script asks to hide the window.
    Result_Real(result, 1);
}

ROUTINE(F_WindowSetFullscreen) {
    (void)argc;
    GR_Window_Set_Fullscreen(Arg_Flag(args, 0));
    Result_Real(result, 0);
}
ROUTINE(F_WindowGetFullscreen) {
    (void)argc, (void)args;
    Result_Bool(result, GR_Window_Get_Fullscreen());
}

// A caption that is not text leaves the title as it is.
ROUTINE(F_WindowSetCaption) {
    (void)argc;
    // Only a null pointer is skipped. An empty text is not null, so it does go through and sets an
    // empty title.
    if (const char* text = Arg_Text(args, 0)) GR_Window_Set_Caption(text, false);
    Result_Real(result, 0);
}
ROUTINE(F_WindowGetCaption) {
    (void)argc, (void)args;
    Result_String(result, GR_Window_Get_Caption());
}

ROUTINE(F_WindowSetCursor) {
    (void)argc;
    // Read once and used twice, so the cursor set on the window and the option below come from the
    // same number.
    const int constant = Arg_Int(args, 0);
    GR_Window_Set_Cursor(constant);
    // Only -1 turns the cursor option off. Any other constant, 0 included, turns it on again, so
    // picking a new shape also undoes an earlier hiding.
    g_Options.showCursor = constant != -1;
    Result_Real(result, 0);
}
ROUTINE(F_WindowGetCursor) {
    (void)argc, (void)args;
    Result_Real(result, GR_Window_Get_Cursor());
}

ROUTINE(F_WindowSetColour) {
    (void)argc;
    // The cast keeps the 32 bits as they are, so a negative argument becomes a large unsigned
    // colour: -1 is passed as 0xFFFFFFFF.
    GR_Window_Set_Colour(uint32_t(Arg_Int(args, 0)));
    Result_Real(result, 0);
}
ROUTINE(F_WindowGetColour) {
    (void)argc, (void)args;
    Result_Real(result, double(GR_Window_Get_Colour()));
}

ROUTINE(F_WindowSetPosition) {
    (void)argc;
    GR_Window_Set_Position(Arg_Int(args, 0), Arg_Int(args, 1));
    Result_Real(result, 0);
}
ROUTINE(F_WindowSetSize) {
    (void)argc;
    GR_Window_Set_Size(Arg_Int(args, 0), Arg_Int(args, 1));
    Result_Real(result, 0);
}
ROUTINE(F_WindowSetRectangle) {
    (void)argc;
    GR_Window_Set_Rectangle(Arg_Int(args, 0), Arg_Int(args, 1), Arg_Int(args, 2), Arg_Int(args, 3));
    Result_Real(result, 0);
}
ROUTINE(F_WindowCenter) {
    (void)argc, (void)args;
    GR_Window_Center();
    Result_Real(result, 0);
}

ROUTINE(F_WindowGetX) {
    (void)argc, (void)args;
    Result_Real(result, GR_Window_Get_X());
}
ROUTINE(F_WindowGetY) {
    (void)argc, (void)args;
    Result_Real(result, GR_Window_Get_Y());
}
ROUTINE(F_WindowGetWidth) {
    (void)argc, (void)args;
    Result_Real(result, GR_Window_Get_Width());
}
ROUTINE(F_WindowGetHeight) {
    (void)argc, (void)args;
    Result_Real(result, GR_Window_Get_Height());
}

ROUTINE(F_WindowMouseGetX) {
    (void)argc, (void)args;
    Result_Real(result, GR_Window_Mouse_Get_X());
}
ROUTINE(F_WindowMouseGetY) {
    (void)argc, (void)args;
    Result_Real(result, GR_Window_Mouse_Get_Y());
}
ROUTINE(F_WindowMouseSet) {
    (void)argc;
    GR_Window_Set_Mouse_Position(Arg_Int(args, 0), Arg_Int(args, 1));
    Result_Real(result, 0);
}
ROUTINE(F_WindowViewMouseGetX) {
    (void)argc;
    // The argument selects the view to measure in, whereas the window_views forms further down
    // take no argument and pass a fixed 0 to the room-position functions.
    Result_Real(result, GR_View_Mouse_Get_X(Arg_Int(args, 0)));
}
ROUTINE(F_WindowViewMouseGetY) {
    (void)argc;
    Result_Real(result, GR_View_Mouse_Get_Y(Arg_Int(args, 0)));
}
ROUTINE(F_WindowViewsMouseGetX) {
    (void)argc, (void)args;
    Result_Real(result, GR_Mouse_Get_Room_X(0));
}
ROUTINE(F_WindowViewsMouseGetY) {
    (void)argc, (void)args;
    Result_Real(result, GR_Mouse_Get_Room_Y(0));
}

// ============================================================================
// Screen capture
// ============================================================================

// The file name of a capture, or null after the report.
const char* CaptureName(const VMValue* args) {
    // Shared by both capture routines and called before they read the screen, so a bad name costs
    // no pixel read. Null and empty text are reported alike, and the caller only has to test for
    // null and return.
    const char* name = Arg_Text(args, 0);
    if (name == nullptr || *name == '\0') {
        Code_Error_Report("Trying to save screen to empty image file name.", 0);
        return nullptr;
    }
    return name;
}

// Reads the rectangle of the current target and writes it as a PNG; a
// failed read writes nothing.
void SaveScreenRect(const char* name, int x, int y, int width, int height) {
    const DisplayState& ds = g_DisplayState;
    // Width and height are passed by address, so the reader can change them, and the steps below
    // use the values it leaves there. The back buffer's own size goes in separately from the
    // rectangle.
    uint8_t* pixels = D3D_ReadScreenPixels(ds.backBufferWidth, ds.backBufferHeight, x, y, &width, &height);
    if (pixels == nullptr) return;
    // Works in place on the buffer and has to come before the write, because PNG stores red as the
    // first channel of a pixel.
    SwapRedBlue(pixels, width, height);
    write_png_file(name, pixels, width, height);
    // The pixel buffer belongs to this function once the read succeeds, and it is released only
    // after the writer is done with it.
    MemoryManager::Free(pixels);
}

ROUTINE(F_ScreenSave) {
    (void)argc;
    // The answer is 0 whether or not a file is written, so a script cannot tell a failed capture
    // from a good one by the result.
    Result_Real(result, 0);
    const char* name = CaptureName(args);
    if (name == nullptr) return;
    // The rectangle is the back buffer itself, so none of the clipping in screen_save_part is
    // needed.
    SaveScreenRect(name, 0, 0, g_DisplayState.backBufferWidth, g_DisplayState.backBufferHeight);
}

ROUTINE(F_ScreenSavePart) {
    (void)argc;
    Result_Real(result, 0);
    const char* name = CaptureName(args);
    if (name == nullptr) return;
    // The name is argument 0, so the rectangle begins at argument 1: left, top, width, height.
    int x = Arg_Int(args, 1), y = Arg_Int(args, 2), w = Arg_Int(args, 3), h = Arg_Int(args, 4);
    // Clipped to the back buffer; 64-bit sums so huge arguments cannot wrap.
    if (x < 0) w = int(int64_t(w) + x), x = 0;
    // The part above the top edge is taken off the height before the top moves to 0. With y at -10
    // and h at 100, h becomes 90 and y becomes 0; in the other order nothing would be taken off.
    if (y < 0) h = int(int64_t(h) + y), y = 0;
    // Relies on x having been raised to 0 or more already. On a back buffer 640 wide, x at 600
    // with w at 100 ends at 700, so w is cut to 40.
    if (int64_t(x) + w > g_DisplayState.backBufferWidth) w = g_DisplayState.backBufferWidth - x;
    if (int64_t(y) + h > g_DisplayState.backBufferHeight) h = g_DisplayState.backBufferHeight - y;
    // Catches a rectangle that lies wholly outside as well as an empty one. With a width of 640, x
    // at 700 and w at 10 leave w at -60, and the routine returns without a file or an error
    // report.
    if (w < 1 || h < 1) return;
    SaveScreenRect(name, x, y, w, h);
}

}  // namespace

void InitDisplayFunctions() {
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int32_t count;
    };
    // Both spellings of the colour names lead to the same routines. The count is registered with
    // the name, and most routines here do not check it themselves, so it must cover the highest
    // argument a routine reads: screen_save_part reads arguments 0 to 4 and is registered with 5.
    static const Entry entries[] = {
        {"display_get_width", F_DisplayGetWidth, 0},
        {"display_get_height", F_DisplayGetHeight, 0},
        {"display_get_colordepth", F_DisplayGetColourDepth, 0},
        {"display_get_frequency", F_DisplayGetFrequency, 0},
        {"display_get_orientation", F_DisplayGetOrientation, 0},
        {"display_set_size", F_DisplaySetSize, 2},
        {"display_set_colordepth", F_DisplaySetColourDepth, 1},
        {"display_set_frequency", F_DisplaySetFrequency, 1},
        {"display_set_all", F_DisplaySetAll, 4},
        {"display_test_all", F_DisplayTestAll, 4},
        {"display_reset", F_DisplayReset, 2},
        {"display_mouse_get_x", F_DisplayMouseGetX, 0},
        {"display_mouse_get_y", F_DisplayMouseGetY, 0},
        {"display_mouse_set", F_DisplayMouseSet, 2},
        {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1},
        {"window_set_visible", F_Ignored, 1},
        {"window_get_visible", F_AlwaysTrue, 0},
        {"window_set_fullscreen", F_WindowSetFullscreen, 1},
        {"window_get_fullscreen", F_WindowGetFullscreen, 0},
        {"window_set_showborder", F_Ignored, 1},
        {"window_set_showicons", F_Ignored, 1},
        {"window_set_stayontop", F_Ignored, 1},
        {"window_set_sizeable", F_Ignored, 1},
        {"window_get_showborder", F_Ignored, 0},
        {"window_get_showicons", F_Ignored, 0},
        {"window_get_stayontop", F_Ignored, 0},
        {"window_get_sizeable", F_Ignored, 0},
        {"window_set_caption", F_WindowSetCaption, 1},
        {"window_get_caption", F_WindowGetCaption, 0},
        {"window_set_cursor", F_WindowSetCursor, 1},
        {"window_get_cursor", F_WindowGetCursor, 0},
        {"window_set_colour", F_WindowSetColour, 1},
        {"window_set_color", F_WindowSetColour, 1},
        {"window_get_colour", F_WindowGetColour, 0},
        {"window_get_color", F_WindowGetColour, 0},
        {"window_set_position", F_WindowSetPosition, 2},
        {"window_set_size", F_WindowSetSize, 2},
        {"window_set_rectangle", F_WindowSetRectangle, 4},
        {"window_center", F_WindowCenter, 0},
        {"window_default", F_Ignored, 0},
        {"window_get_x", F_WindowGetX, 0},
        {"window_get_y", F_WindowGetY, 0},
        {"window_get_width", F_WindowGetWidth, 0},
        {"window_get_height", F_WindowGetHeight, 0},
        {"window_mouse_get_x", F_WindowMouseGetX, 0},
        {"window_mouse_get_y", F_WindowMouseGetY, 0},
        {"window_mouse_set", F_WindowMouseSet, 2},
        {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1},
        {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1},
        {"window_view_mouse_set", F_Ignored, 3},
        {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0},
        {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0},
        {"window_views_mouse_set", F_Ignored, 2},
        {"screen_save", F_ScreenSave, 1},
        {"screen_save_part", F_ScreenSavePart, 5},
    };
    for (const Entry& e : entries) Code_Function_Register(e.name, e.routine, e.count);
}
