/*
 * Gathers keyboard, mouse and touch input and presents it as a state that holds still for a whole
 * step. Window message handlers write into g_IOMessage at any time between steps; IO_StartStep
 * latches that into g_IOStep, which most queries read, then polls the gamepads and lets touched
 * virtual buttons drive keys and mouse buttons. A step can be written to a file as a fixed-size
 * frame, or be read back from one in place of live input. IO_Init must run first, since it opens
 * that file and makes the virtual button table.
 */
#include "Files/IO/IO_Main.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "Files/Base/Console.h"
#include "Files/Base/IniFile.h"
#include "Files/Base/UTF8.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Debug/Overlay.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/IO/Gamepad.h"
#include "Files/Option/CommandLine.h"
#include "Shim/D3D9/D3D9Shim.h"

IOStepState g_IOStep;
IOMessageState g_IOMessage;
TouchSlot g_IOTouch[IO_TOUCH_SLOTS];

namespace {

// While set, the next latch first copies the step state over the message state. IO_Init sets it,
// and that latch clears it.
bool g_resync = true;
int32_t g_keyMap[IO_KEY_COUNT];
bool g_keyMapReady = false;
FILE* g_inputFile = nullptr;
bool g_recording = false;
bool g_playing = false;
// Window positions of the mouse devices as latched (only device 0 is fed).
int32_t g_windowMouseX[IO_MOUSE_DEVICES] = {};
int32_t g_windowMouseY[IO_MOUSE_DEVICES] = {};

VirtualKey* g_virtualKeys = nullptr;  // null while no table exists
// Bit i tells whether virtual button i was touched at the last update; comparing it with the new
// mask gives the edges.
uint32_t g_virtualMask = 0;
IOWindowToDisplay g_windowToDisplay = nullptr;

bool ValidKey(int key) { return key >= 0 && key < IO_KEY_COUNT; }
bool ValidDevice(int device) { return device >= 0 && device < IO_MOUSE_DEVICES; }
bool ValidButton(int button) { return button >= 1 && button <= IO_MOUSE_BUTTONS; }

// Without this an unfilled table would map every key to 0.
void EnsureKeyMap() {
    if (g_keyMapReady) return;
    IO_ResetKeyMap();
}

// The first in-use keys and their flags: pressed, held or released by a touch.
void DriveKey(int key, bool pressed, bool down, bool released) {
    if (!ValidKey(key)) return;
    // Flags are only set here, so a real key held at the same time is not cancelled. The next
    // latch copies keyDown afresh, which ends a hold once the touch is gone.
    if (pressed) g_IOStep.keyPressed[key] = 1;
    if (down) g_IOStep.keyDown[key] = 1;
    if (released) g_IOStep.keyReleased[key] = 1;
}

void DriveButton(int button, bool pressed, bool down, bool released) {
    // Buttons count from 1 and are stored from 0; touches act as mouse device 0.
    if (!ValidButton(button)) return;
    if (pressed) g_IOStep.mousePressed[0][button - 1] = 1;
    if (down) g_IOStep.mouseDown[0][button - 1] = 1;
    if (released) g_IOStep.mouseReleased[0][button - 1] = 1;
}

// Only what lasts a single step is cleared; keys and buttons that are down stay down.
void ClearStepEdges() {
    std::memset(g_IOStep.keyPressed, 0, sizeof g_IOStep.keyPressed);
    std::memset(g_IOStep.keyReleased, 0, sizeof g_IOStep.keyReleased);
    std::memset(g_IOStep.mousePressed, 0, sizeof g_IOStep.mousePressed);
    std::memset(g_IOStep.mouseReleased, 0, sizeof g_IOStep.mouseReleased);
    std::memset(g_IOStep.wheelUp, 0, sizeof g_IOStep.wheelUp);
    std::memset(g_IOStep.wheelDown, 0, sizeof g_IOStep.wheelDown);
}

// Little-endian writer and reader over a frame.
struct FrameWriter {
    // The pointer moves on with each write, so the caller's buffer must have room for all of them.
    // 0x1234 is stored as 34 then 12, whatever the machine's byte order.
    uint8_t* p;
    void U16(uint16_t v) { *p++ = uint8_t(v); *p++ = uint8_t(v >> 8); }
    void S32(int32_t v) {
        uint32_t u = uint32_t(v);
        for (int i = 0; i < 4; ++i) *p++ = uint8_t(u >> (8 * i));
    }
    void Bytes(const uint8_t* b, int n) { std::memcpy(p, b, size_t(n)); p += n; }
};
struct FrameReader {
    // Mirrors FrameWriter; the caller makes sure the bytes are there before reading.
    const uint8_t* p;
    uint16_t U16() { uint16_t v = uint16_t(p[0] | p[1] << 8); p += 2; return v; }
    int32_t S32() {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= uint32_t(p[i]) << (8 * i);
        p += 4;
        return int32_t(u);
    }
    void Bytes(uint8_t* b, int n) { std::memcpy(b, p, size_t(n)); p += n; }
};

void OpenInputFile() {
    g_recording = g_RecordInput;
    g_playing = g_PlaybackInput;
    // Playback wins when both are asked for, so the file being played is not opened for writing.
    if (g_playing) g_recording = false;
    if (!(g_recording || g_playing)) return;
    if (g_InputFileName == nullptr || g_InputFileName[0] == '\0') {
        g_recording = g_playing = false;
        return;
    }
    g_inputFile = std::fopen(g_InputFileName, g_playing ? "rb" : "w+b");
    if (g_inputFile == nullptr) {
        // Said in the log: a run that was meant to be recorded must not look as if it were.
        DebugConsole->Output("Unable to open input %s file %s\n", g_playing ? "playback" : "record", g_InputFileName);
        g_recording = g_playing = false;
        return;
    }
    // Without buffering each frame is handed to the system as it is written, so the steps up to a
    // crash are kept.
    std::setvbuf(g_inputFile, nullptr, _IONBF, 0);
    // The size is only examined to warn about a partial last step; playback goes on either way and
    // needs the position back at the start.
    if (g_playing && std::fseek(g_inputFile, 0, SEEK_END) == 0) {
        long size = std::ftell(g_inputFile);
        if (size >= 0 && size % IO_FRAME_BYTES != 0)
            DebugConsole->Output("Input playback file %s is damaged: %ld bytes is not a whole number of %d-byte "
                                 "steps; the last partial step is not played\n",
                                 g_InputFileName, size, IO_FRAME_BYTES);
        std::fseek(g_inputFile, 0, SEEK_SET);
    }
}

}  // namespace

// Touches, keys and the key map are reset before any input file is opened. The button table is
// replaced, so virtual buttons from an earlier call are lost.
void IO_Init() {
    for (TouchSlot& t : g_IOTouch) t = TouchSlot{};
    IO_Clear();
    IO_ResetKeyMap();
    g_resync = true;
    OpenInputFile();
    delete[] g_virtualKeys;
    g_virtualKeys = new VirtualKey[IO_VIRTUAL_KEYS];
    for (int i = 0; i < IO_VIRTUAL_KEYS; ++i) g_virtualKeys[i].id = int16_t(i);
    g_virtualMask = 0;
    // Keys held when an error dialog opened must not stay down after it.
    g_CodeErrorServices.ioClear = IO_Clear;
}

void IO_Shutdown() {
    // Removed first, so that an error dialog no longer calls back into the input state.
    g_CodeErrorServices.ioClear = nullptr;
    Gamepad_Shutdown();
    if (g_inputFile) std::fclose(g_inputFile);
    g_inputFile = nullptr;
    g_recording = g_playing = false;
    delete[] g_virtualKeys;
    g_virtualKeys = nullptr;
}

void IO_StartStep() {
    // The edges must go first, because latching and virtual buttons only add to them; without this
    // a press would last for more than one step.
    ClearStepEdges();
    if (g_playing) {
        IO_PlaybackFrame();
    } else {
        IO_Latch();
        Gamepad_Poll();
        // Runs after the latch, which would otherwise overwrite the held keys and buttons that
        // touches set.
        VirtualKey_Update();
    }
    // Comes last so that the frame includes what the virtual buttons did. Gamepad readings are not
    // part of a frame.
    if (g_recording) IO_RecordFrame();
}

// Both states are cleared, since a key left down in the message state would return at the next
// latch. Only mouse device 0 is touched, and the mouse position is kept.
void IO_Clear() {
    for (uint16_t* s : {g_IOStep.keyboardString, g_IOMessage.keyboardString}) std::memset(s, 0, IO_STRING_UNITS * 2);
    g_IOMessage.stringLength = 0;
    g_IOStep.lastKey = g_IOStep.currentKey = g_IOMessage.lastKey = g_IOMessage.currentKey = 0;
    g_IOStep.lastChar = g_IOMessage.lastChar = 0;
    for (uint8_t* a : {g_IOStep.keyDown, g_IOStep.keyPressed, g_IOStep.keyReleased, g_IOMessage.keyDown,
                       g_IOMessage.keyPressed, g_IOMessage.keyReleased})
        std::memset(a, 0, IO_KEY_COUNT);
    g_IOStep.lastButton[0] = g_IOStep.button[0] = g_IOMessage.lastButton = g_IOMessage.button = 0;
    g_IOStep.wheelUp[0] = g_IOStep.wheelDown[0] = g_IOMessage.wheelUp = g_IOMessage.wheelDown = 0;
    for (int b = 0; b < IO_MOUSE_BUTTONS; ++b) {
        g_IOStep.mouseDown[0][b] = g_IOStep.mousePressed[0][b] = g_IOStep.mouseReleased[0][b] = 0;
        g_IOMessage.mouseDown[b] = g_IOMessage.mousePressed[b] = g_IOMessage.mouseReleased[b] = 0;
    }
}

// Moves the messages gathered since the last step into the step state. A key tapped between two
// latches arrives with pressed and released both set and down clear, so it is not lost.
void IO_Latch() {
    IOStepState& s = g_IOStep;
    IOMessageState& m = g_IOMessage;
    if (g_resync) {
        m.lastChar = s.lastChar;
        std::memcpy(m.keyboardString, s.keyboardString, sizeof m.keyboardString);
        // The copied text is terminated and then measured, because the character handler appends
        // at stringLength.
        m.keyboardString[IO_STRING_UNITS - 1] = 0;
        int length = 0;
        while (length < IO_STRING_UNITS - 1 && m.keyboardString[length] != 0) ++length;
        m.stringLength = length;
        m.lastKey = s.lastKey;
        m.currentKey = s.currentKey;
        std::memcpy(m.keyDown, s.keyDown, IO_KEY_COUNT);
        std::memcpy(m.keyPressed, s.keyPressed, IO_KEY_COUNT);
        std::memcpy(m.keyReleased, s.keyReleased, IO_KEY_COUNT);
        m.lastButton = s.lastButton[0];
        m.button = s.button[0];
        std::memcpy(m.mouseDown, s.mouseDown[0], IO_MOUSE_BUTTONS);
        std::memcpy(m.mousePressed, s.mousePressed[0], IO_MOUSE_BUTTONS);
        std::memcpy(m.mouseReleased, s.mouseReleased[0], IO_MOUSE_BUTTONS);
        m.wheelUp = s.wheelUp[0];
        m.wheelDown = s.wheelDown[0];
        g_resync = false;
    }
    // The cursor is asked for directly, while the frame's mouse position comes from the last move
    // message.
    Shim_GetCursorPos(&s.cursorX, &s.cursorY);
    s.lastChar = m.lastChar;
    std::memcpy(s.keyboardString, m.keyboardString, sizeof s.keyboardString);
    s.frameMouseX = g_windowMouseX[0] = m.mouseX;
    s.frameMouseY = g_windowMouseY[0] = m.mouseY;
    std::memcpy(s.keyDown, m.keyDown, IO_KEY_COUNT);
    s.currentKey = m.currentKey;
    s.lastKey = m.lastKey;
    // Edges are added rather than copied; IO_StartStep has already cleared the old ones.
    for (int k = 0; k < IO_KEY_COUNT; ++k) {
        if (m.keyPressed[k]) s.keyPressed[k] = 1;
        if (m.keyReleased[k]) s.keyReleased[k] = 1;
    }
    s.button[0] = m.button;
    s.lastButton[0] = m.lastButton;
    std::memcpy(s.mouseDown[0], m.mouseDown, IO_MOUSE_BUTTONS);
    s.wheelUp[0] = m.wheelUp;
    s.wheelDown[0] = m.wheelDown;
    for (int b = 0; b < IO_MOUSE_BUTTONS; ++b) {
        if (m.mousePressed[b]) s.mousePressed[0][b] = 1;
        if (m.mouseReleased[b]) s.mouseReleased[0][b] = 1;
    }
    // Edges and wheel flags are used up here so that they reach one step only. The down flags stay
    // until a release message or an explicit clear.
    std::memset(m.keyPressed, 0, IO_KEY_COUNT);
    std::memset(m.keyReleased, 0, IO_KEY_COUNT);
    std::memset(m.mousePressed, 0, IO_MOUSE_BUTTONS);
    std::memset(m.mouseReleased, 0, IO_MOUSE_BUTTONS);
    m.wheelUp = m.wheelDown = 0;
}

bool IO_IsRecording() { return g_recording; }
bool IO_IsPlayingBack() { return g_playing; }

// The order of the fields is the file format, with released before pressed, and IO_DecodeFrame
// must follow it exactly. The output buffer needs IO_FRAME_BYTES bytes.
void IO_EncodeFrame(const IOStepState& s, uint8_t* out) {
    FrameWriter w{out};
    w.U16(s.lastChar);
    for (uint16_t unit : s.keyboardString) w.U16(unit);
    w.S32(s.lastKey);
    w.S32(s.currentKey);
    w.Bytes(s.keyDown, IO_KEY_COUNT);
    w.Bytes(s.keyReleased, IO_KEY_COUNT);
    w.Bytes(s.keyPressed, IO_KEY_COUNT);
    for (int32_t v : s.lastButton) w.S32(v);
    for (int32_t v : s.button) w.S32(v);
    w.Bytes(&s.mouseDown[0][0], IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS);
    w.Bytes(&s.mouseReleased[0][0], IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS);
    w.Bytes(&s.mousePressed[0][0], IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS);
    w.Bytes(s.wheelUp, IO_MOUSE_DEVICES);
    w.Bytes(s.wheelDown, IO_MOUSE_DEVICES);
    w.S32(s.cursorX);
    w.S32(s.cursorY);
    w.S32(s.frameMouseX);
    w.S32(s.frameMouseY);
}

bool IO_DecodeFrame(const uint8_t* in, int size, IOStepState* s) {
    // A short frame is refused before anything is written, so the state stays whole.
    if (size < IO_FRAME_BYTES) return false;
    FrameReader r{in};
    s->lastChar = r.U16();
    for (uint16_t& unit : s->keyboardString) unit = r.U16();
    // The text stays terminated whatever the file holds.
    s->keyboardString[IO_STRING_UNITS - 1] = 0;
    s->lastKey = r.S32();
    s->currentKey = r.S32();
    r.Bytes(s->keyDown, IO_KEY_COUNT);
    r.Bytes(s->keyReleased, IO_KEY_COUNT);
    r.Bytes(s->keyPressed, IO_KEY_COUNT);
    for (int32_t& v : s->lastButton) v = r.S32();
    for (int32_t& v : s->button) v = r.S32();
    r.Bytes(&s->mouseDown[0][0], IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS);
    r.Bytes(&s->mouseReleased[0][0], IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS);
    r.Bytes(&s->mousePressed[0][0], IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS);
    r.Bytes(s->wheelUp, IO_MOUSE_DEVICES);
    r.Bytes(s->wheelDown, IO_MOUSE_DEVICES);
    s->cursorX = r.S32();
    s->cursorY = r.S32();
    s->frameMouseX = r.S32();
    s->frameMouseY = r.S32();
    return true;
}

void IO_RecordFrame() {
    if (g_inputFile == nullptr) return;
    uint8_t frame[IO_FRAME_BYTES];
    IO_EncodeFrame(g_IOStep, frame);
    if (std::fwrite(frame, 1, sizeof frame, g_inputFile) != sizeof frame) {
        DebugConsole->Output("Unable to write input record file %s; recording stops\n",
                             g_InputFileName ? g_InputFileName : "");
        // Ends recording after a failed write; the file itself stays open until IO_Shutdown.
        g_recording = false;
    }
    std::fflush(g_inputFile);
}

// Playback mode is not left at the end of the file, so live input does not take over: later steps
// have no edges, and keys that were down in the last frame remain down.
bool IO_PlaybackFrame() {
    if (g_inputFile == nullptr) return false;
    uint8_t frame[IO_FRAME_BYTES];
    size_t got = std::fread(frame, 1, sizeof frame, g_inputFile);
    // At the end (or a partial last step) the step keeps its cleared edges.
    if (got != sizeof frame) return false;
    return IO_DecodeFrame(frame, int(got), &g_IOStep);
}

// ---- window message handlers ----

void IO_OnKeyDown(int key, bool repeat) {
    // Mapping comes before the range check because IO_SetKeyMap accepts any target, even one
    // outside the key table.
    key = IO_MapKey(key);
    if (!ValidKey(key)) return;
    g_IOMessage.lastKey = g_IOMessage.currentKey = key;
    // Automatic repeats and a key already down give no new press, but the key still counts as
    // down.
    if (!g_IOMessage.keyDown[key] && !repeat) g_IOMessage.keyPressed[key] = 1;
    g_IOMessage.keyDown[key] = 1;
}

void IO_OnKeyUp(int key) {
    key = IO_MapKey(key);
    if (!ValidKey(key)) return;
    // The current key is cleared only by its own release: with A held and then B, letting A go
    // leaves B current.
    if (g_IOMessage.currentKey == key) g_IOMessage.currentKey = 0;
    // A tap shorter than a step keeps its press: the step sees both edges.
    g_IOMessage.keyDown[key] = 0;
    g_IOMessage.keyReleased[key] = 1;
}

void IO_OnChar(uint16_t character) {
    IOMessageState& m = g_IOMessage;
    m.lastChar = character;
    // A full string starts over, so it stays a terminated text of at most 1024 characters.
    if (m.stringLength >= 1023) {
        m.stringLength = 0;
        m.keyboardString[0] = 0;
    }
    // Backspace takes the last character off and, like other control characters, is still
    // remembered as the last character.
    if (character == 8) {
        if (m.stringLength > 0) m.keyboardString[--m.stringLength] = 0;
        return;
    }
    if (character < 32) return;
    // The length is at most 1022 at this point, so the terminator lands at 1023 or before.
    m.keyboardString[m.stringLength++] = character;
    m.keyboardString[m.stringLength] = 0;
}

void IO_OnMouseDown(int button) {
    if (!ValidButton(button)) return;
    g_IOMessage.lastButton = g_IOMessage.button = button;
    // A second down message without a release between gives no further press.
    if (!g_IOMessage.mouseDown[button - 1]) g_IOMessage.mousePressed[button - 1] = 1;
    g_IOMessage.mouseDown[button - 1] = 1;
}

void IO_OnMouseUp(int button) {
    if (!ValidButton(button)) return;
    g_IOMessage.button = 0;
    // A click shorter than a step keeps its press, as a key tap does.
    g_IOMessage.mouseDown[button - 1] = 0;
    g_IOMessage.mouseReleased[button - 1] = 1;
}

// A flag rather than a count: several notches within one step read as one.
void IO_OnWheelUp() { g_IOMessage.wheelUp = 1; }
void IO_OnWheelDown() { g_IOMessage.wheelDown = 1; }
void IO_OnMouseMove(int x, int y) {
    g_IOMessage.mouseX = x;
    g_IOMessage.mouseY = y;
}

// ---- queries and setters ----

uint16_t IO_GetLastChar() { return g_IOStep.lastChar; }
// Both states are written, or the next latch would bring the old character back.
void IO_SetLastChar(uint16_t c) { g_IOStep.lastChar = g_IOMessage.lastChar = c; }

const char* IO_GetKeyboardString() {
    // A 16-bit unit takes up to three bytes in UTF-8, hence the size. The buffer is shared, so the
    // result holds only until the next call.
    static char text[IO_STRING_UNITS * 3 + 1];
    char* p = text;
    for (int i = 0; i < IO_STRING_UNITS - 1 && g_IOStep.keyboardString[i] != 0; ++i)
        UTF8_Encode(&p, g_IOStep.keyboardString[i]);
    *p = 0;
    return text;
}

// The message copy and its length are set together so that typing goes on after the new text. Null
// gives an empty text, and what does not fit is cut off.
void IO_SetKeyboardString(const char* utf8) {
    int length = 0;
    if (utf8) {
        const char* p = utf8;
        while (*p && length < IO_STRING_UNITS - 1) g_IOMessage.keyboardString[length++] = UTF8_Decode(&p);
    }
    g_IOMessage.keyboardString[length] = 0;
    g_IOMessage.stringLength = length;
    std::memcpy(g_IOStep.keyboardString, g_IOMessage.keyboardString, sizeof g_IOStep.keyboardString);
}

int IO_GetLastKey() { return g_IOStep.lastKey; }
void IO_SetLastKey(int key) {
    g_IOStep.lastKey = g_IOMessage.lastKey = key;
    // The current key of this step stays as it is; the next latch then makes it 0, unless another
    // key goes down first.
    g_IOMessage.currentKey = 0;
}
int IO_GetKey() { return g_IOStep.currentKey; }
void IO_SetKey(int key) {
    // Changes the step state alone, so the value lasts until the next latch.
    if (key < IO_KEY_COUNT) g_IOStep.currentKey = key;
}
int IO_KeyDown(int key) { return ValidKey(key) ? g_IOStep.keyDown[key] : 0; }
int IO_KeyPressed(int key) { return ValidKey(key) ? g_IOStep.keyPressed[key] : 0; }
int IO_KeyReleased(int key) { return ValidKey(key) ? g_IOStep.keyReleased[key] : 0; }

// Clearing both states makes a held key read as up from now on. A later automatic repeat sets it
// down again, but without a press.
void IO_ClearKey(int key) {
    if (!ValidKey(key)) return;
    g_IOStep.keyDown[key] = g_IOStep.keyPressed[key] = g_IOStep.keyReleased[key] = 0;
    g_IOMessage.keyDown[key] = g_IOMessage.keyPressed[key] = g_IOMessage.keyReleased[key] = 0;
}

int IO_MouseLastButton(int device) { return ValidDevice(device) ? g_IOStep.lastButton[device] : 0; }
int IO_MouseButton(int device) { return ValidDevice(device) ? g_IOStep.button[device] : 0; }
// Out-of-range buttons or devices are ignored. Only the step state changes, so for device 0 the
// next latch replaces the value.
void IO_SetMouseLastButton(int button, int device) {
    if (ValidButton(button) && ValidDevice(device)) g_IOStep.lastButton[device] = button;
}
void IO_SetMouseButton(int button, int device) {
    if (ValidButton(button) && ValidDevice(device)) g_IOStep.button[device] = button;
}
int IO_MouseButtonDown(int button, int device) {
    return ValidButton(button) && ValidDevice(device) ? g_IOStep.mouseDown[device][button - 1] : 0;
}
int IO_MouseButtonPressed(int button, int device) {
    return ValidButton(button) && ValidDevice(device) ? g_IOStep.mousePressed[device][button - 1] : 0;
}
int IO_MouseButtonReleased(int button, int device) {
    return ValidButton(button) && ValidDevice(device) ? g_IOStep.mouseReleased[device][button - 1] : 0;
}
int IO_WheelUp(int device) { return ValidDevice(device) ? g_IOStep.wheelUp[device] : 0; }
int IO_WheelDown(int device) { return ValidDevice(device) ? g_IOStep.wheelDown[device] : 0; }

void IO_MouseClear(int button, int device) {
    if (!ValidButton(button) || !ValidDevice(device)) return;
    g_IOStep.mouseDown[device][button - 1] = g_IOStep.mousePressed[device][button - 1] =
        g_IOStep.mouseReleased[device][button - 1] = 0;
    // The message state describes device 0 alone, so other devices have nothing more to clear.
    if (device == 0)
        g_IOMessage.mouseDown[button - 1] = g_IOMessage.mousePressed[button - 1] =
            g_IOMessage.mouseReleased[button - 1] = 0;
}
void IO_ClearMouseButton(int button, int device) { IO_MouseClear(button, device); }

// A key outside the table comes back unchanged, which leaves the range check to the caller.
int IO_MapKey(int key) {
    if (!ValidKey(key)) return key;
    EnsureKeyMap();
    return g_keyMap[key];
}
int IO_GetKeyMap(int key) { return IO_MapKey(key); }
// Sends key to target from the next message on; the target's own entry is untouched, so two keys
// can act as one.
void IO_SetKeyMap(int key, int target) {
    if (!ValidKey(key)) return;
    EnsureKeyMap();
    g_keyMap[key] = target;
}
void IO_ResetKeyMap() {
    for (int k = 0; k < IO_KEY_COUNT; ++k) g_keyMap[k] = k;
    g_keyMapReady = true;
}

// The position as of the last latch, while the message getters below give the newest one, even in
// the middle of a step.
int IO_GetWindowMouseX(int device) { return ValidDevice(device) ? g_windowMouseX[device] : 0; }
int IO_GetWindowMouseY(int device) { return ValidDevice(device) ? g_windowMouseY[device] : 0; }
int IO_GetMessageMouseX() { return g_IOMessage.mouseX; }
int IO_GetMessageMouseY() { return g_IOMessage.mouseY; }

// ---- virtual buttons ----

VirtualKey* VirtualKey_FindFree() {
    if (g_virtualKeys == nullptr) return nullptr;
    for (int i = 0; i < IO_VIRTUAL_KEYS; ++i)
        if (g_virtualKeys[i].flags == 0) return &g_virtualKeys[i];
    return nullptr;
}

VirtualKey* VirtualKey_Get(int index) {
    if (g_virtualKeys == nullptr || index < 0 || index >= IO_VIRTUAL_KEYS) return nullptr;
    return &g_virtualKeys[index];
}

void VirtualKey_Delete(int index) {
    // Only the flags go; the key and button codes stay. If it was being touched, the next update
    // therefore still sends the release.
    if (VirtualKey* k = VirtualKey_Get(index)) k->flags = 0;
}

void VirtualKey_ClearAll() {
    if (g_virtualKeys == nullptr) return;
    for (int i = 0; i < IO_VIRTUAL_KEYS; ++i) g_virtualKeys[i].flags = 0;
}

namespace {
bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

double NumberOf(const VMValue* v) {
    switch (Value_Kind(v)) {
    case VALUE_REAL: return v->real;
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return double(v->v64);
    default: return 0;
    }
}

// The named constants are lower case; the options file may write them either way.
int ConstantCode(const char* name) {
    // Names are cut to 63 characters, and an unknown name gives 0, which a virtual button takes as
    // no key.
    char lower[64];
    size_t n = 0;
    for (; name[n] && n + 1 < sizeof lower; ++n) lower[n] = char(std::tolower(static_cast<unsigned char>(name[n])));
    lower[n] = 0;
    const VMValue* v = Code_Constant_Find(lower);
    return v ? Real_TruncToInt32(NumberOf(v)) : 0;
}
}  // namespace

namespace {
int32_t ClampedSum(int32_t a, int32_t b) {
    // Added in 64 bits so the sum cannot overflow: 2147483000 + 1000 stops at 2147483647.
    return int32_t(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX));
}
}  // namespace

// Adds the listed buttons to the table's free records; those already in use are kept.
void VirtualKey_LoadFromIni(CIniFile* ini) {
    if (ini == nullptr) return;
    const int count = ini->ReadInteger("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
    for (int i = 0; i < count; ++i) {
        VirtualKey* k = VirtualKey_FindFree();
        if (k == nullptr) break;  // no table yet, or all in use: no later entry finds one either
        char section[32];
        std::snprintf(section, sizeof section, "IO_BUTTON_%d", i);
        int x = ini->ReadInteger(section, "X", 0), y = ini->ReadInteger(section, "Y", 0);
        int w = ini->ReadInteger(section, "W", 0), h = ini->ReadInteger(section, "H", 0);
        k->left = x;
        k->top = y;
        k->width = w;
        k->height = h;
        // Edges past the coordinate range stop at its end.
        k->right = ClampedSum(x, w);
        k->bottom = ClampedSum(y, h);
        k->u = ini->ReadInteger(section, "U", 0);
        k->v = ini->ReadInteger(section, "V", 0);
        const char* key = ini->ReadString(section, "KEY", "");
        if (key == nullptr) key = "";
        // "VK_" names are looked up as constants, and other text gives its first character's code,
        // so "A" is 65. Blank text or an "MB_" name gives 0, because VirtualKey_Update looks at
        // the mouse button only when the key is 0.
        if (StartsWith(key, "VK_")) k->key = ConstantCode(key);
        else if (StartsWith(key, "MB_") || key[0] == ' ' || key[0] == '\t' || key[0] == '\0') k->key = 0;
        else k->key = static_cast<unsigned char>(key[0]);
        const char* button = ini->ReadString(section, "BUTTON", "");
        k->button = (button && StartsWith(button, "MB_")) ? ConstantCode(button) : 0;
        // Set last: this is what claims the record and makes the next search pass over it.
        k->flags = VIRTUALKEY_IN_USE;
    }
}

void VirtualKey_SetWindowToDisplay(IOWindowToDisplay fn) { g_windowToDisplay = fn; }

// Works out which buttons are touched, then turns the difference from the last update into key or
// mouse flags. Its order after IO_Latch matters, as it writes straight into the step state.
void VirtualKey_Update() {
    if (g_virtualKeys == nullptr) return;
    uint32_t mask = 0;
    for (TouchSlot& t : g_IOTouch) {
        if ((t.flags & 0x80000000u) == 0) continue;
        // Without a conversion function the window position is used as it is.
        int x = t.x, y = t.y;
        if (g_windowToDisplay) g_windowToDisplay(t.x, t.y, &x, &y);
        // The mask has 32 bits, so the first 32 records take part. One touch can hit several
        // overlapping buttons.
        for (int i = 0; i < 32; ++i) {
            const VirtualKey& k = g_virtualKeys[i];
            // Right and bottom edges are outside: left 10 and width 20 cover 10 to 29, so
            // neighbouring buttons do not share a pixel.
            if ((k.flags & VIRTUALKEY_IN_USE) && x >= k.left && x < k.right && y >= k.top && y < k.bottom)
                mask |= 1u << i;
        }
        // The touch is used up, so its slot must be marked again before the next update for a
        // button to count as held.
        t.flags = 0;
    }
    for (int i = 0; i < 32; ++i) {
        const VirtualKey& k = g_virtualKeys[i];
        // A button touched during steps 1 and 2 gives pressed in step 1, down in step 2 and
        // released in step 3.
        const bool touched = (mask >> i) & 1, changed = ((mask ^ g_virtualMask) >> i) & 1;
        const bool pressed = touched && changed, down = touched && !changed, released = !touched && changed;
        // Runs for unused records too, so a button deleted under a finger still gets its release.
        if (k.key != 0) DriveKey(k.key, pressed, down, released);
        else if (k.button != 0) DriveButton(k.button, pressed, down, released);
    }
    g_virtualMask = mask;
}

void VirtualKey_Save(IBuffer* buffer) {
    if (buffer == nullptr) return;
    VMValue v{};  // a real 0: setting it frees what it held
    auto put = [&](int type, double d) {
        Value_SetReal(&v, d);
        buffer->Write(type, &v);
    };
    put(eBuffer_S32, 851);
    // Without a table a count of 0 is written, which VirtualKey_Load accepts.
    const int count = g_virtualKeys ? IO_VIRTUAL_KEYS : 0;
    put(eBuffer_S32, count);
    for (int i = 0; i < count; ++i) {
        const VirtualKey& k = g_virtualKeys[i];
        put(eBuffer_S16, k.flags);
        put(eBuffer_S16, k.id);
        // The two 16-bit fields and these ten 32-bit ones must keep the order that VirtualKey_Load
        // reads.
        for (int32_t f : {k.left, k.top, k.right, k.bottom, k.width, k.height, k.u, k.v, k.key, k.button})
            put(eBuffer_S32, f);
    }
}

bool VirtualKey_Load(IBuffer* buffer) {
    if (buffer == nullptr) return false;
    VMValue v{};
    auto get = [&](int type) -> int32_t {
        // Reset before each read, so that a read that stores nothing gives 0 and not the previous
        // field's value.
        Value_SetReal(&v, 0);
        buffer->Read(type, &v);
        return Real_TruncToInt32(NumberOf(&v));
    };
    // The first value must match the one VirtualKey_Save writes; otherwise the table is left
    // untouched.
    if (get(eBuffer_S32) != 851) return false;
    int count = get(eBuffer_S32);
    // A count beyond the table fills the table and no more.
    if (count < 0) count = 0;
    if (count > IO_VIRTUAL_KEYS) count = IO_VIRTUAL_KEYS;
    // Stands in when there is no table: the records are still read from the buffer, and their
    // values dropped.
    VirtualKey scratch;
    for (int i = 0; i < count; ++i) {
        VirtualKey& k = g_virtualKeys ? g_virtualKeys[i] : scratch;
        k.flags = int16_t(get(eBuffer_S16));
        k.id = int16_t(get(eBuffer_S16));
        for (int32_t* f : {&k.left, &k.top, &k.right, &k.bottom, &k.width, &k.height, &k.u, &k.v, &k.key, &k.button})
            *f = get(eBuffer_S32);
    }
    return true;
}

void VirtualKey_Draw() {
    if (g_virtualKeys == nullptr) return;
    bool any = false;
    // Checked beforehand so that a run without visible buttons does not switch the drawing state.
    for (int i = 0; i < IO_VIRTUAL_KEYS; ++i) any = any || (g_virtualKeys[i].flags & VIRTUALKEY_VISIBLE) != 0;
    if (!any) return;
    // Window pixels to drawing pixels: the back buffer may differ from the client area.
    const DisplayState& ds = g_DisplayState;
    // A client area 800 wide with a back buffer of 1600 gives 2, so a left edge of 10 is drawn at
    // 20. A size of 0 falls back to 1.
    const float sx = ds.clientWidth > 0 && ds.backBufferWidth > 0 ? float(ds.backBufferWidth) / ds.clientWidth : 1.0f;
    const float sy =
        ds.clientHeight > 0 && ds.backBufferHeight > 0 ? float(ds.backBufferHeight) / ds.clientHeight : 1.0f;
    // Drawn in screen pixels whatever the room's view, as the overlay draws.
    Overlay_BeginDraw();
    for (int i = 0; i < IO_VIRTUAL_KEYS; ++i) {
        const VirtualKey& k = g_virtualKeys[i];
        if ((k.flags & VIRTUALKEY_VISIBLE) == 0) continue;
        auto* v = static_cast<VertexXYZCUV*>(Batch_Alloc(4 /* triangle list */, nullptr, FVF_FromSize(24), 6));
        // Leaves the loop rather than the function, so that Overlay_EndDraw still matches the
        // begin.
        if (v == nullptr) break;
        const float l = k.left * sx, t = k.top * sy, r = k.right * sx, b = k.bottom * sy;
        // Two triangles make the rectangle: top left, top right, bottom right, then bottom right,
        // bottom left, top left.
        const float xs[6] = {l, r, r, r, l, l}, ys[6] = {t, t, b, b, b, t};
        for (int n = 0; n < 6; ++n) v[n] = VertexXYZCUV{xs[n], ys[n], 0.5f, 0xFFFFFFFFu, 0.0f, 0.0f};
    }
    Overlay_EndDraw();
}
