// The window and system built-ins: each is one call on the game window, the
// clipboard, the scheduler or the device.
#include "Files/Function/Win32/Function_MiscM.h"

#include <algorithm>
#include <string>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Shim/Win32/Win32System.h"
#include "Shim/Win32/Win32Window.h"

#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

// The priority levels -3..3 (idle, lowest, below normal, normal, above
// normal, highest, time critical) as nice values; any other level is normal.
int MiscM_PriorityNice(int priority) {
    switch (priority) {
        case -3: return 19;
        case -2: return 10;
        case -1: return 5;
        case 1: return -5;
        case 2: return -10;
        case 3: return -20;
        default: return 0;
    }
}

namespace {

bool g_toldRaise = false;
bool g_toldLower = false;

// The priority is the whole program's: the game's thread takes the level,
// every other thread keeps its offset from it (a library's thread set lower
// stays lower), and threads started later inherit their maker's. The game
// expects every level to be reachable from every other. An ordinary user may raise a
// nice value but not lower it again (past the user's nice limit), so a lower
// priority taken as a nice value would last for the rest of the run: where it
// could not be undone, the threads go to the background scheduling class
// instead, which every user may leave. A higher priority the system refuses
// goes as high as it allows. Each refusal is said once.
ROUTINE(F_SetProgramPriority) {
    (void)argc;
    Result_Real(result, 0);
    const int wanted = MiscM_PriorityNice(Arg_Int(args, 0));
    const int current = Shim_GetThreadNice();
    const int lowest = Shim_LowestNiceAllowed();
    if (wanted > current && lowest > current) {
        Shim_SetProgramBackground(true);
        if (!g_toldLower) {
            g_toldLower = true;
            Console_Notice(
                "set_program_priority: this user could not undo a lower priority; the program is only put in "
                "the background scheduling class\n");
        }
        return;
    }
    Shim_SetProgramBackground(false);
    // As high as asked, or as the system allows; staying where it is always is.
    const int nice = std::max(wanted, std::min(current, lowest));
    Shim_MoveProgramNice(current, nice, lowest);
    if (nice != wanted && !g_toldRaise) {
        g_toldRaise = true;
        Console_Notice("set_program_priority: the system does not let this user raise the priority to nice %d; "
                       "it is nice %d\n",
                       wanted, nice);
    }
}

// The bytes go to the title as they are; the kept caption does not change.
ROUTINE(F_SetApplicationTitle) {
    (void)argc;
    if (const char* title = Arg_Text(args, 0)) Shim_SetWindowTitle(Window_GetHandle(), title);
    Result_Real(result, 0);
}

ROUTINE(F_ClipboardHasText) {
    (void)argc, (void)args;
    Result_Bool(result, Shim_ClipboardHasText());
}

ROUTINE(F_ClipboardGetText) {
    (void)argc, (void)args;
    const std::string text = Shim_GetClipboardText();
    Result_StringN(result, text.data(), text.size());
}

// Anything but a text puts the empty text on the clipboard.
ROUTINE(F_ClipboardSetText) {
    (void)argc;
    const char* text = Arg_Text(args, 0);
    Shim_SetClipboardText(text != nullptr ? text : "");
    Result_Real(result, 0);
}

ROUTINE(F_WindowHandle) {
    (void)argc, (void)args;
    Result_Pointer(result, Window_GetHandle());
}

ROUTINE(F_WindowDevice) {
    (void)argc, (void)args;
    Result_Pointer(result, D3D_GetDeviceHandle());
}

}  // namespace

void MiscM_ForgetPriorityRefusals() {
    g_toldRaise = false;
    g_toldLower = false;
}

void InitWindowSystemFunctions() {
    Code_Function_Register("set_program_priority", F_SetProgramPriority, 1);
    Code_Function_Register("set_application_title", F_SetApplicationTitle, 1);
    Code_Function_Register("clipboard_has_text", F_ClipboardHasText, 0);
    Code_Function_Register("clipboard_get_text", F_ClipboardGetText, 0);
    Code_Function_Register("clipboard_set_text", F_ClipboardSetText, 1);
    Code_Function_Register("window_handle", F_WindowHandle, 0);
    Code_Function_Register("window_device", F_WindowDevice, 0);
}
