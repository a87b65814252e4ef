// The GUI layer and device input of the platform-services family: the GUI
// layer's size and scaling, pointer devices in GUI and room units, their
// buttons, the tilt sensors, the on-screen virtual keys and the automatic
// drawing of the application surface.
#include <cmath>

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Counts.h"
#include "Files/Function/Function_Interaction.h"
#include "Files/Function/Ulox_Functions.h"
#include "Files/Graphics/Graphics_Views.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Run/Run_Main.h"

namespace {

// Answers script queries about pointer devices and edits the GUI, virtual key and application
// surface state that the rest of the runner draws from. Button queries store the device here, then
// let Interaction_ButtonTest call back one of the three small readers. The GUI setters write
// g_Room_GUI, which the size getters and the mouse-to-GUI conversion read; a negative width or
// height there stands for the back buffer's size. Virtual keys are known to scripts by their id
// plus one, and the routines taking a handle undo that through HandleEntry.
int g_device = 0;  // the device the current button test reads
// The second parameter is there to fit the callback's type and is unused. The type has no place
// for a device, hence g_device.
int DeviceDown(int button, int) { return IO_MouseButtonDown(button, g_device); }
int DevicePressed(int button, int) { return IO_MouseButtonPressed(button, g_device); }
int DeviceReleased(int button, int) { return IO_MouseButtonReleased(button, g_device); }

// A device outside 0-9 has no button held: every query of it answers 0.
void DeviceButtonTest(VMValue* result, VMValue* args, int (*flag)(int, int)) {
    // Must be stored before the test below, which reads it through the callback. The value is
    // shared, so a second test must not start while one is running.
    g_device = Arg_Int(args, 0);
    Result_Bool(result, Interaction_ButtonTest(Arg_Int(args, 1), flag));
}

void F_DeviceMouseCheckButton(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    DeviceButtonTest(result, args, DeviceDown);
}
void F_DeviceMouseCheckButtonPressed(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    DeviceButtonTest(result, args, DevicePressed);
}
void F_DeviceMouseCheckButtonReleased(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    DeviceButtonTest(result, args, DeviceReleased);
}

void F_DeviceMouseRawX(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // Truncation is toward zero: 1.9 asks for device 1 and -0.5 for device 0.
    Result_Real(result, IO_GetWindowMouseX(Real_TruncToInt32(Arg_Real(args, 0))));
}
void F_DeviceMouseRawY(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, IO_GetWindowMouseY(Real_TruncToInt32(Arg_Real(args, 0))));
}

// True when argc is 0, so a caller needing arguments has to check the count as well.
bool AllReals(int32_t argc, VMValue* args) {
    for (int32_t i = 0; i < argc; ++i)
        if (Value_Kind(&args[i]) != VALUE_REAL) return false;
    return true;
}

void F_VirtualKeyAdd(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (argc != 5) {
        Code_Error_Report("Illegal argument count", 0);
        return;
    }
    if (!AllReals(argc, args)) {
        Code_Error_Report("Illegal argument type", 0);
        return;
    }
    VirtualKey* k = VirtualKey_FindFree();
    // With no free entry the call ends without a report and without writing the result.
    if (k == nullptr) return;
    // The id is kept aside because clearing the entry wipes it, and the handle is built from it.
    const int16_t id = k->id;
    *k = VirtualKey{};
    k->id = id;
    k->left = Real_TruncToInt32(args[0].real);
    k->top = Real_TruncToInt32(args[1].real);
    k->width = Real_TruncToInt32(args[2].real);
    k->height = Real_TruncToInt32(args[3].real);
    k->key = Real_TruncToInt32(args[4].real);
    // The right and bottom edges are stored beside the size: left 10 and width 32 give right 42.
    // Code that moves or resizes a key must update both.
    k->right = k->left + k->width;
    k->bottom = k->top + k->height;
    // Only the in-use bit is set, so a new key lacks the visible bit until virtual_key_show sets
    // it.
    k->flags = VIRTUALKEY_IN_USE;
    // The entry with id 0 gets handle 1, which keeps 0 from naming a key.
    Result_Real(result, id + 1);
}

// The entry a handle names, or null after reporting why not.
VirtualKey* HandleEntry(int32_t argc, VMValue* args) {
    // The count is checked before args[0] is read. Each refusal reports and returns null, so
    // callers need just a null test.
    if (argc != 1) {
        Code_Error_Report("Illegal argument count", 0);
        return nullptr;
    }
    if (Value_Kind(&args[0]) != VALUE_REAL) {
        Code_Error_Report("Illegal argument", 0);
        return nullptr;
    }
    // Takes off the one added by F_VirtualKeyAdd: handle 1 looks up entry 0.
    VirtualKey* k = VirtualKey_Get(Real_TruncToInt32(args[0].real) - 1);
    if (k == nullptr) Code_Error_Report("Illegal virtual key handle", 0);
    return k;
}

void F_VirtualKeyDelete(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // Clearing all flags drops the in-use bit, which releases the entry. Its other fields keep
    // their old values until virtual_key_add clears them.
    if (VirtualKey* k = HandleEntry(argc, args)) k->flags = 0;
}
void F_VirtualKeyShow(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (VirtualKey* k = HandleEntry(argc, args)) k->flags |= VIRTUALKEY_VISIBLE;
}
void F_VirtualKeyHide(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // The mask removes the visible bit alone, so the key stays in use and can be shown again with
    // the same handle.
    if (VirtualKey* k = HandleEntry(argc, args)) k->flags &= int16_t(~VIRTUALKEY_VISIBLE);
}

// ---- the GUI layer ----

// A change made during the GUI events applies to the rest of that pass.
void ReapplyGUIView() {
    // Outside that pass only the settings change, and no view is set up here.
    if (g_Room_GUIPass) Room_SetupGUIView();
}

void F_DisplaySetGuiSize(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    g_Room_GUI.width = Arg_IntTrunc(args, 0);
    g_Room_GUI.height = Arg_IntTrunc(args, 1);
    // Scale and offsets go back to their defaults along with this flag, so nothing from an earlier
    // display_set_gui_maximise carries over.
    g_Room_GUI.maximise = false;
    g_Room_GUI.scaleX = g_Room_GUI.scaleY = 1.0;
    g_Room_GUI.offsetX = g_Room_GUI.offsetY = GUI_OFFSET_NONE;
    ReapplyGUIView();
}

// Each of the four values is optional: only those passed are taken, so it
// registers for any count and refuses more than four itself.
constexpr BuiltinCounts kGuiMaximiseCounts{0, 4, -1, 0, "Wrong number of arguments to function or script."};

void F_DisplaySetGuiMaximise(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // Checked before any setting is touched, so a refused call leaves the GUI layer as it was.
    if (!Arg_CountFits(kGuiMaximiseCounts, argc, args)) {
        Code_Error_Show(kGuiMaximiseCounts.refusal, 0);
        return;
    }
    RoomGUISettings& gui = g_Room_GUI;
    // Drops any fixed size, so the size getters answer with the back buffer's from here on.
    gui.width = gui.height = -1;
    gui.offsetX = gui.offsetY = GUI_OFFSET_NONE;
    gui.maximise = true;
    gui.scaleX = gui.scaleY = 1.0;
    // The order here is the script's argument order: horizontal scale, vertical scale, horizontal
    // offset, vertical offset.
    double* fields[4] = {&gui.scaleX, &gui.scaleY, &gui.offsetX, &gui.offsetY};
    // Arguments left out keep the defaults set above: a call with (2, 3) gives scales 2 and 3 and
    // leaves both offsets at GUI_OFFSET_NONE. The trip through float drops a value to 32-bit
    // precision before it is stored.
    for (int32_t i = 0; i < argc && i < 4; ++i) *fields[i] = double(float(Arg_Real(args, i)));
    ReapplyGUIView();
}

int32_t BackBufferWidth() { return g_DisplayState.backBufferWidth; }
int32_t BackBufferHeight() { return g_DisplayState.backBufferHeight; }

void F_DisplayGetGuiWidth(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    // The back buffer is read at the time of the call, so the answer follows a resize while no
    // fixed width is set.
    Result_Real(result, g_Room_GUI.width < 0 ? BackBufferWidth() : g_Room_GUI.width);
}
void F_DisplayGetGuiHeight(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    Result_Real(result, g_Room_GUI.height < 0 ? BackBufferHeight() : g_Room_GUI.height);
}

// A raw device position scaled from the back buffer to the GUI layer, in
// 32-bit floats as the GUI view is built; 0 for a device outside 0-9 and
// while there is no back buffer to scale from.
double DeviceToGui(int32_t argc, VMValue* args, const char* message, int32_t guiSize, int32_t backBuffer,
                   int (*raw)(int)) {
    // Any count but one, or a kind other than a real, shows the message and yields 0, which the
    // callers still write as their result.
    if (argc != 1 || Value_Kind(&args[0]) != VALUE_REAL) {
        Code_Error_Show(message, 0);
        return 0;
    }
    const int32_t device = Real_TruncToInt32(args[0].real);
    // Also keeps the division below from a zero back buffer, and the raw reader from a device
    // number out of range.
    if (device < 0 || device >= IO_MOUSE_DEVICES || backBuffer <= 0) return 0;
    const float size = float(guiSize < 0 ? backBuffer : guiSize);
    // With a 640 GUI layer on a 1280 back buffer, a raw position of 101 becomes 50.5 and is
    // floored to 50. Flooring goes downward for negatives too, so -3 becomes -1.5 and then -2.
    const float scaled = size / float(backBuffer) * float(raw(device));
    return std::floor(double(scaled));
}

void F_DeviceMouseXToGui(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // Size, back buffer and reader must belong to the same axis; the vertical version passes the
    // matching three.
    Result_Real(result, DeviceToGui(argc, args, "Too few arguments to device_mouse_x_to_gui()", g_Room_GUI.width,
                                    BackBufferWidth(), IO_GetWindowMouseX));
}
void F_DeviceMouseYToGui(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, DeviceToGui(argc, args, "Too few arguments to device_mouse_y_to_gui()", g_Room_GUI.height,
                                    BackBufferHeight(), IO_GetWindowMouseY));
}

void F_DeviceMouseX(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, GR_Mouse_Get_Room_X(Arg_Int(args, 0)));
}
void F_DeviceMouseY(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, GR_Mouse_Get_Room_Y(Arg_Int(args, 0)));
}

// No tilt sensor and no on-screen keyboard on a desktop: both stay 0.
void F_DeviceGetTilt(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue*) {
    // The result slot is not written, with or without the report.
    if (argc != 0) Code_Error_Report("Illegal argument count", 0);
}
void F_DeviceIsKeypadOpen(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) {}

void F_ApplicationGetPosition(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    int left, top, right, bottom;
    GR_Application_Get_Position(&left, &top, &right, &bottom);
    // The script gets edges, not a size: index 0 is left, 1 top, 2 right and 3 bottom.
    MakeRealArray(result, {double(left), double(top), double(right), double(bottom)});
}

void F_ApplicationSurfaceDrawEnable(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (argc != 1 || Value_Kind(&args[0]) != VALUE_REAL) {
        Code_Error_Show("Incorrect arguments to application_surface_draw_enable()", 0);
        return;
    }
    // The threshold is strict: 0.5 turns the automatic drawing off and 1 turns it on.
    g_Run_AppSurface.enabled = args[0].real > 0.5;
}

}  // namespace

void Ulox_RegisterDevice() {
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int32_t count;
    };
    // Most entries come in pairs, an ordinary name and a Ulox_ one with the same routine and
    // count; a change to one should be made to its twin.
    static const Entry kEntries[] = {
        {"display_set_gui_size", F_DisplaySetGuiSize, 2},
        {"display_set_gui_maximise", F_DisplaySetGuiMaximise, -1},
        {"display_get_gui_width", F_DisplayGetGuiWidth, 0},
        {"display_get_gui_height", F_DisplayGetGuiHeight, 0},
        {"device_mouse_x_to_gui", F_DeviceMouseXToGui, 1},
        {"device_mouse_y_to_gui", F_DeviceMouseYToGui, 1},
        {"device_mouse_raw_x", F_DeviceMouseRawX, 1},
        {"Ulox_MouseXRaw", F_DeviceMouseRawX, 1},
        {"device_mouse_raw_y", F_DeviceMouseRawY, 1},
        {"Ulox_MouseYRaw", F_DeviceMouseRawY, 1},
        {"device_mouse_x", F_DeviceMouseX, 1},
        {"Ulox_MouseX", F_DeviceMouseX, 1},
        {"device_mouse_y", F_DeviceMouseY, 1},
        {"Ulox_MouseY", F_DeviceMouseY, 1},
        {"device_mouse_check_button", F_DeviceMouseCheckButton, 2},
        {"Ulox_MouseCheckButton", F_DeviceMouseCheckButton, 2},
        {"device_mouse_check_button_pressed", F_DeviceMouseCheckButtonPressed, 2},
        {"Ulox_MouseCheckButtonPressed", F_DeviceMouseCheckButtonPressed, 2},
        {"device_mouse_check_button_released", F_DeviceMouseCheckButtonReleased, 2},
        {"Ulox_MouseCheckButtonReleased", F_DeviceMouseCheckButtonReleased, 2},
        {"device_get_tilt_x", F_DeviceGetTilt, 0},
        {"Ulox_GetTiltX", F_DeviceGetTilt, 0},
        {"device_get_tilt_y", F_DeviceGetTilt, 0},
        {"Ulox_GetTiltY", F_DeviceGetTilt, 0},
        {"device_get_tilt_z", F_DeviceGetTilt, 0},
        {"Ulox_GetTiltZ", F_DeviceGetTilt, 0},
        {"device_is_keypad_open", F_DeviceIsKeypadOpen, 0},
        {"Ulox_IsKeypadOpen", F_DeviceIsKeypadOpen, 0},
        {"virtual_key_add", F_VirtualKeyAdd, 5},
        {"Ulox_AddVirtualKey", F_VirtualKeyAdd, 5},
        {"virtual_key_delete", F_VirtualKeyDelete, 1},
        {"Ulox_DeleteVirtualKey", F_VirtualKeyDelete, 1},
        {"virtual_key_show", F_VirtualKeyShow, 1},
        {"Ulox_ShowVirtualKey", F_VirtualKeyShow, 1},
        {"virtual_key_hide", F_VirtualKeyHide, 1},
        {"Ulox_HideVirtualKey", F_VirtualKeyHide, 1},
        {"application_get_position", F_ApplicationGetPosition, 0},
        {"application_surface_draw_enable", F_ApplicationSurfaceDrawEnable, 1},
    };
    for (const Entry& e : kEntries) Code_Function_Register(e.name, e.routine, e.count);
    // Comes after the loop because it refers to the built-in by its registered name. It is given
    // the address of the counts, which stay valid as they live at namespace scope.
    Code_Function_SetCounts("display_set_gui_maximise", &kGuiMaximiseCounts);
}
