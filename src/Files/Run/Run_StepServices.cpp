#include "Files/Run/Run_StepServices.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Room/Room_Draw.h"

// Stand-ins: weak, so the owning unit's definition wins once it exists.
#define STEP_STANDIN __attribute__((weak))

STEP_STANDIN void IO_StartStep() {}
STEP_STANDIN void IO_Clear() {}
STEP_STANDIN int IO_KeyDown(int) { return 0; }
STEP_STANDIN int IO_KeyPressed(int) { return 0; }
STEP_STANDIN int IO_KeyReleased(int) { return 0; }
STEP_STANDIN int IO_MouseButtonDown(int, int) { return 0; }
STEP_STANDIN int IO_MouseButtonPressed(int, int) { return 0; }
STEP_STANDIN int IO_MouseButtonReleased(int, int) { return 0; }
STEP_STANDIN int IO_WheelUp(int) { return 0; }
STEP_STANDIN int IO_WheelDown(int) { return 0; }
STEP_STANDIN void Run_PollJoysticks() {}
STEP_STANDIN void VirtualKey_Draw() {}
STEP_STANDIN void VirtualKey_ClearAll() {}
// No virtual buttons yet: the saved block holds the version and no records.
STEP_STANDIN void VirtualKey_Save(IBuffer* buffer) {
    VMValue v = {};
    v.real = 851;
    buffer->Write(eBuffer_S32, &v);
    v.real = 0;
    buffer->Write(eBuffer_S32, &v);
}
// Reads past the records: flags and id (s16), then ten s32 fields each.
STEP_STANDIN bool VirtualKey_Load(IBuffer* buffer) {
    VMValue v = {};
    if (buffer->Read(eBuffer_S32, &v) != 0 || v.real != 851) return false;
    if (buffer->Read(eBuffer_S32, &v) != 0 || v.real < 0 || v.real > 128) return false;
    const int count = int(v.real);
    for (int i = 0; i < count; ++i) {
        for (int f = 0; f < 12; ++f)
            if (buffer->Read(f < 2 ? eBuffer_S16 : eBuffer_S32, &v) != 0) return false;
    }
    return true;
}

STEP_STANDIN bool Window_IsActive() { return true; }
STEP_STANDIN bool Window_TakeResetRequest() { return false; }
STEP_STANDIN void GR_Window_Set_Cursor(int) {}

STEP_STANDIN bool Extension_RunInit() { return true; }
STEP_STANDIN bool Extension_RunFinal() { return true; }
STEP_STANDIN void Debug_Poll() {}
STEP_STANDIN bool Debug_FrameWaitEnabled() { return true; }
