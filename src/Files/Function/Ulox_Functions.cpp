// Device input and virtual-key built-ins of the platform-services family: the
// mouse devices' buttons and raw positions, and the on-screen virtual keys.
// The family's other services register here as they are built.
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Interaction.h"
#include "Files/Function/Function_Services.h"
#include "Files/Function/Ulox_Digest.h"
#include "Files/IO/IO_Main.h"

namespace {

int g_device = 0;  // the device the current button test reads
int DeviceDown(int button, int) { return IO_MouseButtonDown(button, g_device); }
int DevicePressed(int button, int) { return IO_MouseButtonPressed(button, g_device); }
int DeviceReleased(int button, int) { return IO_MouseButtonReleased(button, g_device); }

// A device outside 0-9 has no button held: every query of it answers 0.
void DeviceButtonTest(VMValue* result, VMValue* args, int (*flag)(int, int)) {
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
    Result_Real(result, IO_GetWindowMouseX(Real_TruncToInt32(Arg_Real(args, 0))));
}
void F_DeviceMouseRawY(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, IO_GetWindowMouseY(Real_TruncToInt32(Arg_Real(args, 0))));
}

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
    if (k == nullptr) return;
    const int16_t id = k->id;
    *k = VirtualKey{};
    k->id = id;
    k->left = Real_TruncToInt32(args[0].real);
    k->top = Real_TruncToInt32(args[1].real);
    k->width = Real_TruncToInt32(args[2].real);
    k->height = Real_TruncToInt32(args[3].real);
    k->key = Real_TruncToInt32(args[4].real);
    k->right = k->left + k->width;
    k->bottom = k->top + k->height;
    k->flags = VIRTUALKEY_IN_USE;
    Result_Real(result, id + 1);
}

// The entry a handle names, or null after reporting why not.
VirtualKey* HandleEntry(int32_t argc, VMValue* args) {
    if (argc != 1) {
        Code_Error_Report("Illegal argument count", 0);
        return nullptr;
    }
    if (Value_Kind(&args[0]) != VALUE_REAL) {
        Code_Error_Report("Illegal argument", 0);
        return nullptr;
    }
    VirtualKey* k = VirtualKey_Get(Real_TruncToInt32(args[0].real) - 1);
    if (k == nullptr) Code_Error_Report("Illegal virtual key handle", 0);
    return k;
}

void F_VirtualKeyDelete(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (VirtualKey* k = HandleEntry(argc, args)) k->flags = 0;
}
void F_VirtualKeyShow(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (VirtualKey* k = HandleEntry(argc, args)) k->flags |= VIRTUALKEY_VISIBLE;
}
void F_VirtualKeyHide(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (VirtualKey* k = HandleEntry(argc, args)) k->flags &= int16_t(~VIRTUALKEY_VISIBLE);
}

}  // namespace

void InitUloxFunctions() {
    struct Entry {
        const char* name;
        const char* alias;
        BuiltinRoutine routine;
        int32_t count;
    };
    static const Entry kEntries[] = {
        {"device_mouse_check_button", "Ulox_MouseCheckButton", F_DeviceMouseCheckButton, 2},
        {"device_mouse_check_button_pressed", "Ulox_MouseCheckButtonPressed", F_DeviceMouseCheckButtonPressed, 2},
        {"device_mouse_check_button_released", "Ulox_MouseCheckButtonReleased", F_DeviceMouseCheckButtonReleased, 2},
        {"device_mouse_raw_x", "Ulox_MouseXRaw", F_DeviceMouseRawX, 1},
        {"device_mouse_raw_y", "Ulox_MouseYRaw", F_DeviceMouseRawY, 1},
        {"virtual_key_add", "Ulox_AddVirtualKey", F_VirtualKeyAdd, 5},
        {"virtual_key_delete", "Ulox_DeleteVirtualKey", F_VirtualKeyDelete, 1},
        {"virtual_key_show", "Ulox_ShowVirtualKey", F_VirtualKeyShow, 1},
        {"virtual_key_hide", "Ulox_HideVirtualKey", F_VirtualKeyHide, 1},
    };
    for (const Entry& e : kEntries) Code_Function_Register(e.name, e.routine, e.count);
    for (const Entry& e : kEntries) Code_Function_Register(e.alias, e.routine, e.count);
    InitUloxDigestFunctions();
}
