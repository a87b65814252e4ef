// Keyboard and mouse state: the message copy the window handlers write, the
// step copy the game reads (latched once per step or played back from a
// file), the input recording, the key map and the virtual buttons.
#pragma once

#include <cstdint>

class CIniFile;
class IBuffer;

constexpr int IO_KEY_COUNT = 256;
constexpr int IO_MOUSE_DEVICES = 10;
constexpr int IO_MOUSE_BUTTONS = 3;
constexpr int IO_STRING_UNITS = 1025;  // at most 1024 characters and the terminator
constexpr int IO_FRAME_BYTES = 3034;   // one recorded step
constexpr int IO_VIRTUAL_KEYS = 128;
constexpr int IO_TOUCH_SLOTS = 128;

// What scripts see during one step.
struct IOStepState {
    uint16_t lastChar = 0;
    uint16_t keyboardString[IO_STRING_UNITS] = {};
    int32_t lastKey = 0, currentKey = 0;
    uint8_t keyDown[IO_KEY_COUNT] = {}, keyReleased[IO_KEY_COUNT] = {}, keyPressed[IO_KEY_COUNT] = {};
    int32_t lastButton[IO_MOUSE_DEVICES] = {}, button[IO_MOUSE_DEVICES] = {};
    uint8_t mouseDown[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS] = {};
    uint8_t mouseReleased[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS] = {};
    uint8_t mousePressed[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS] = {};
    uint8_t wheelUp[IO_MOUSE_DEVICES] = {}, wheelDown[IO_MOUSE_DEVICES] = {};
    int32_t cursorX = 0, cursorY = 0;       // screen position at the latch
    int32_t frameMouseX = 0, frameMouseY = 0;  // window position at the latch (recorded)
};

// What the window handlers write between two steps (mouse device 0 only).
struct IOMessageState {
    uint16_t lastChar = 0;
    uint16_t keyboardString[IO_STRING_UNITS] = {};
    int32_t stringLength = 0;
    int32_t lastKey = 0, currentKey = 0;
    uint8_t keyDown[IO_KEY_COUNT] = {}, keyReleased[IO_KEY_COUNT] = {}, keyPressed[IO_KEY_COUNT] = {};
    int32_t lastButton = 0, button = 0;
    uint8_t mouseDown[IO_MOUSE_BUTTONS] = {}, mouseReleased[IO_MOUSE_BUTTONS] = {},
            mousePressed[IO_MOUSE_BUTTONS] = {};
    uint8_t wheelUp = 0, wheelDown = 0;
    int32_t mouseX = 0, mouseY = 0;
};

struct VirtualKey {
    int16_t flags = 0;  // bit 0 in use, bit 1 visible
    int16_t id = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0, width = 0, height = 0;
    int32_t u = 0, v = 0;
    int32_t key = 0;     // key code driven; 0: a mouse button instead
    int32_t button = 0;  // mouse button 1..3 driven when key is 0
};
constexpr int16_t VIRTUALKEY_IN_USE = 1;
constexpr int16_t VIRTUALKEY_VISIBLE = 2;

struct TouchSlot {
    uint32_t flags = 0;  // bit 31: a new touch to test
    int32_t x = 0, y = 0, extra1 = 0, extra2 = 0;
};

extern IOStepState g_IOStep;
extern IOMessageState g_IOMessage;
extern TouchSlot g_IOTouch[IO_TOUCH_SLOTS];

// Life cycle.
void IO_Init();
void IO_Shutdown();
void IO_StartStep();
void IO_Clear();
void IO_Latch();
// Recording and playback of the step state (one frame per step).
bool IO_IsRecording();
bool IO_IsPlayingBack();
void IO_RecordFrame();
bool IO_PlaybackFrame();
// The frame bytes of the step state, and the reverse; false when size is short.
void IO_EncodeFrame(const IOStepState& s, uint8_t* out);
bool IO_DecodeFrame(const uint8_t* in, int size, IOStepState* s);

// Window message handlers.
void IO_OnKeyDown(int key, bool repeat);
void IO_OnKeyUp(int key);
void IO_OnChar(uint16_t character);
void IO_OnMouseDown(int button);
void IO_OnMouseUp(int button);
void IO_OnWheelUp();
void IO_OnWheelDown();
void IO_OnMouseMove(int x, int y);

// Queries and setters.
uint16_t IO_GetLastChar();
void IO_SetLastChar(uint16_t c);
const char* IO_GetKeyboardString();
void IO_SetKeyboardString(const char* utf8);
int IO_GetLastKey();
void IO_SetLastKey(int key);
int IO_GetKey();
void IO_SetKey(int key);
int IO_KeyDown(int key);
int IO_KeyPressed(int key);
int IO_KeyReleased(int key);
void IO_ClearKey(int key);
int IO_MouseLastButton(int device);
int IO_MouseButton(int device);
void IO_SetMouseLastButton(int button, int device);
void IO_SetMouseButton(int button, int device);
int IO_MouseButtonDown(int button, int device);
int IO_MouseButtonPressed(int button, int device);
int IO_MouseButtonReleased(int button, int device);
int IO_WheelUp(int device);
int IO_WheelDown(int device);
void IO_MouseClear(int button, int device);
void IO_ClearMouseButton(int button, int device);
int IO_MapKey(int key);
int IO_GetKeyMap(int key);
void IO_SetKeyMap(int key, int target);
void IO_ResetKeyMap();
// The window position of a mouse device as latched for the step (only
// device 0 is fed; others stay 0); what room coordinates start from.
int IO_GetWindowMouseX(int device);
int IO_GetWindowMouseY(int device);
// The message copy's window position (before the next latch).
int IO_GetMessageMouseX();
int IO_GetMessageMouseY();

// Virtual buttons.
void VirtualKey_LoadFromIni(CIniFile* ini);
VirtualKey* VirtualKey_FindFree();
VirtualKey* VirtualKey_Get(int index);
void VirtualKey_Delete(int index);
void VirtualKey_ClearAll();
void VirtualKey_Update();
void VirtualKey_Draw();
void VirtualKey_Save(IBuffer* buffer);
bool VirtualKey_Load(IBuffer* buffer);
// The window-to-drawing mapping used by the virtual buttons: the room drawing
// installs it; without one the window point is used as it is.
using IOWindowToDisplay = void (*)(int wx, int wy, int* dx, int* dy);
void VirtualKey_SetWindowToDisplay(IOWindowToDisplay fn);
