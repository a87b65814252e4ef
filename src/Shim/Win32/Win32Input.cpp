/*
 * Turns SDL events into Windows-style messages and keeps the key state that the two state queries
 * answer from. Shim_TranslateMessage unpacks one event, and its helpers append messages to the
 * caller's array through Put, handing back the new count. Key state moves only as key events are
 * translated, so an event still waiting in the queue is not yet visible to the queries;
 * Shim_KeybdEvent merely queues an event and takes the same path. A resize by dragging opens a
 * sizing phase here, which ends only when Shim_PeekSizeMoveEnd is polled after a quiet spell.
 */
#include "Shim/Win32/Win32Input.h"

#include <SDL.h>

#include <cstring>

#include "Shim/D3D9/D3D9Shim.h"

namespace {

// Indexed by virtual key. Shift, Control and Alt fill both their side entries and a generic one,
// which UpdateKeys keeps in step.
struct KeyState {
    bool down[256] = {};
    bool toggled[256] = {};
    bool pressedSinceQuery[256] = {};
};
KeyState g_keys;

bool g_sizing = false;
// SDL ticks in milliseconds at the latest dragged size; it has meaning only while g_sizing is set.
uint64_t g_lastResize = 0;
int g_quietMs = 150;
uintptr_t g_nextSizeKind = ~uintptr_t(0);  // a maximise or restore names the next resize

// Several scancodes may share one code, as Return and the keypad's Enter share 0x0D, so the table
// is unambiguous only from scancode to virtual key.
struct ScanVK {
    SDL_Scancode scancode;
    uint8_t vk;
};

// Keys whose code does not depend on NumLock.
const ScanVK kFixed[] = {
    {SDL_SCANCODE_RETURN, 0x0D}, {SDL_SCANCODE_ESCAPE, 0x1B}, {SDL_SCANCODE_BACKSPACE, 0x08},
    {SDL_SCANCODE_TAB, 0x09}, {SDL_SCANCODE_SPACE, 0x20}, {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_EQUALS, 0xBB}, {SDL_SCANCODE_LEFTBRACKET, 0xDB}, {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_BACKSLASH, 0xDC}, {SDL_SCANCODE_NONUSHASH, 0xDC}, {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_APOSTROPHE, 0xDE}, {SDL_SCANCODE_GRAVE, 0xC0}, {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_PERIOD, 0xBE}, {SDL_SCANCODE_SLASH, 0xBF}, {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C}, {SDL_SCANCODE_SCROLLLOCK, 0x91}, {SDL_SCANCODE_PAUSE, 0x13},
    {SDL_SCANCODE_INSERT, 0x2D}, {SDL_SCANCODE_HOME, 0x24}, {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_DELETE, 0x2E}, {SDL_SCANCODE_END, 0x23}, {SDL_SCANCODE_PAGEDOWN, 0x22},
    {SDL_SCANCODE_RIGHT, 0x27}, {SDL_SCANCODE_LEFT, 0x25}, {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_UP, 0x26}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x90}, {SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A}, {SDL_SCANCODE_KP_MINUS, 0x6D}, {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_ENTER, 0x0D}, {SDL_SCANCODE_NONUSBACKSLASH, 0xE2}, {SDL_SCANCODE_APPLICATION, 0x5D},
    {SDL_SCANCODE_MENU, 0x5D}, {SDL_SCANCODE_KP_EQUALS, 0x92}, {SDL_SCANCODE_EXECUTE, 0x2B},
    {SDL_SCANCODE_HELP, 0x2F}, {SDL_SCANCODE_SELECT, 0x29}, {SDL_SCANCODE_MUTE, 0xAD},
    {SDL_SCANCODE_VOLUMEUP, 0xAF}, {SDL_SCANCODE_VOLUMEDOWN, 0xAE}, {SDL_SCANCODE_KP_COMMA, 0x6C},
    {SDL_SCANCODE_LANG1, 0x15}, {SDL_SCANCODE_LANG2, 0x19}, {SDL_SCANCODE_CANCEL, 0x03},
    {SDL_SCANCODE_CLEAR, 0x0C}, {SDL_SCANCODE_CRSEL, 0xF7}, {SDL_SCANCODE_EXSEL, 0xF8},
    {SDL_SCANCODE_LCTRL, 0xA2}, {SDL_SCANCODE_LSHIFT, 0xA0}, {SDL_SCANCODE_LALT, 0xA4},
    {SDL_SCANCODE_LGUI, 0x5B}, {SDL_SCANCODE_RCTRL, 0xA3}, {SDL_SCANCODE_RSHIFT, 0xA1},
    {SDL_SCANCODE_RALT, 0xA5}, {SDL_SCANCODE_RGUI, 0x5C}, {SDL_SCANCODE_AUDIONEXT, 0xB0},
    {SDL_SCANCODE_AUDIOPREV, 0xB1}, {SDL_SCANCODE_AUDIOSTOP, 0xB2}, {SDL_SCANCODE_AUDIOPLAY, 0xB3},
    {SDL_SCANCODE_AUDIOMUTE, 0xAD}, {SDL_SCANCODE_MEDIASELECT, 0xB5}, {SDL_SCANCODE_MAIL, 0xB4},
    {SDL_SCANCODE_AC_SEARCH, 0xAA}, {SDL_SCANCODE_AC_HOME, 0xAC}, {SDL_SCANCODE_AC_BACK, 0xA6},
    {SDL_SCANCODE_AC_FORWARD, 0xA7}, {SDL_SCANCODE_AC_STOP, 0xA9}, {SDL_SCANCODE_AC_REFRESH, 0xA8},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xAB}, {SDL_SCANCODE_SLEEP, 0x5F}, {SDL_SCANCODE_APP1, 0xB6},
    {SDL_SCANCODE_APP2, 0xB7},
};

// The keypad's digits with NumLock on, and what the same keys send with it off.
const struct {
    // With NumLock off a keypad key becomes the same code as its navigation twin: keypad 7 gives
    // 0x67 with it on and 0x24, the Home key's code, with it off.
    SDL_Scancode scancode;
    uint8_t digit, navigation;
} kKeypad[] = {
    {SDL_SCANCODE_KP_0, 0x60, 0x2D}, {SDL_SCANCODE_KP_1, 0x61, 0x23}, {SDL_SCANCODE_KP_2, 0x62, 0x28},
    {SDL_SCANCODE_KP_3, 0x63, 0x22}, {SDL_SCANCODE_KP_4, 0x64, 0x25}, {SDL_SCANCODE_KP_5, 0x65, 0x0C},
    {SDL_SCANCODE_KP_6, 0x66, 0x27}, {SDL_SCANCODE_KP_7, 0x67, 0x24}, {SDL_SCANCODE_KP_8, 0x68, 0x26},
    {SDL_SCANCODE_KP_9, 0x69, 0x21}, {SDL_SCANCODE_KP_PERIOD, 0x6E, 0x2E},
};

// Keys Windows marks as extended (bit 24): the right-hand modifiers, the
// navigation cluster and the keypad's Enter and divide.
bool IsExtended(int scancode) {
    switch (scancode) {
    case SDL_SCANCODE_RCTRL: case SDL_SCANCODE_RALT: case SDL_SCANCODE_INSERT: case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_HOME: case SDL_SCANCODE_END: case SDL_SCANCODE_PAGEUP: case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_LEFT: case SDL_SCANCODE_RIGHT: case SDL_SCANCODE_UP: case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_ENTER: case SDL_SCANCODE_KP_DIVIDE: case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_LGUI: case SDL_SCANCODE_RGUI: case SDL_SCANCODE_APPLICATION:
        return true;
    default:
        return false;
    }
}

// Gives a scan code for the modifiers alone and 0 for other keys. The two Shift keys differ by
// scan code, while left and right Control share 0x1D and left and right Alt share 0x38, so those
// pairs are told apart by the extended bit.
int HardwareScan(int scancode) {
    switch (scancode) {
    case SDL_SCANCODE_LSHIFT: return SHIM_SCAN_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return SHIM_SCAN_RSHIFT;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return 0x1D;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return 0x38;
    default: return 0;
    }
}

// Windows reports the side keys of Shift, Control and Alt under their generic code.
int GenericOf(int vk) {
    switch (vk) {
    case SHIM_VK_LSHIFT: case SHIM_VK_RSHIFT: return SHIM_VK_SHIFT;
    case SHIM_VK_LCONTROL: case SHIM_VK_RCONTROL: return SHIM_VK_CONTROL;
    case SHIM_VK_LMENU: case SHIM_VK_RMENU: return SHIM_VK_MENU;
    default: return vk;
    }
}

bool AltHeld() { return g_keys.down[SHIM_VK_LMENU] || g_keys.down[SHIM_VK_RMENU]; }

// The toggle flips and the press is noted only on a change from up to down, so auto-repeat does
// not flip Caps Lock back and forth. Codes outside 1 to 255 are ignored.
void SetDown(int vk, bool down) {
    if (vk <= 0 || vk > 255) return;
    if (down && !g_keys.down[vk]) {
        g_keys.toggled[vk] = !g_keys.toggled[vk];
        g_keys.pressedSinceQuery[vk] = true;
    }
    g_keys.down[vk] = down;
}

// Sets the side key first and then works out the generic one from both sides. With both Shift keys
// held, releasing the left leaves the right entry down, so generic Shift stays down too.
void UpdateKeys(int sideVk, bool down) {
    SetDown(sideVk, down);
    int generic = GenericOf(sideVk);
    if (generic != sideVk) {
        // The generic key is held while either side is.
        bool either = false;
        // Relies on the six side codes being consecutive, 0xA0 to 0xA5 in the table above.
        for (int v = SHIM_VK_LSHIFT; v <= SHIM_VK_RMENU; ++v)
            if (GenericOf(v) == generic && g_keys.down[v]) either = true;
        SetDown(generic, either);
    }
}

// Puts x in the low 16 bits and y in the next 16. The cast to 16 bits keeps a negative x from
// spilling into y: (-1, 2) packs to 0x0002FFFF.
intptr_t PackPoint(int x, int y) {
    return intptr_t(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
}

uintptr_t MouseKeyFlags() {
    uintptr_t flags = 0;
    if (g_keys.down[SHIM_VK_SHIFT]) flags |= SHIM_MK_SHIFT;
    if (g_keys.down[SHIM_VK_CONTROL]) flags |= SHIM_MK_CONTROL;
    return flags;
}

// Once the array is full, further messages are dropped and the count stays at max, so callers can
// chain calls without checking for room.
int Put(ShimWinMessage* out, int n, int max, unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (n < max) out[n] = ShimWinMessage{message, wParam, lParam};
    return n < max ? n + 1 : n;
}

// Typed text as UTF-16 code units, one character message each.
int PutText(const char* text, ShimWinMessage* out, int n, int max) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c = *p;
        // The lead byte tells how many continuation bytes follow, and each adds six bits. E2 82 AC
        // has two: 0x2, then 0x82, then 0x20AC.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
        ++p;
        // A continuation byte standing where a lead byte belongs is broken as well.
        bool bad = (*(p - 1) & 0xC0) == 0x80;
        for (int i = 0; i < extra; ++i, ++p) {
            // The closing zero fails this test too, so a sequence cut short never reads past the
            // end of the string. The offending byte is not consumed and is tried next as the start
            // of a character.
            if ((*p & 0xC0) != 0x80) {
                bad = true;
                break;
            }
            c = c << 6 | (*p & 0x3F);
        }
        if (bad) continue;  // a broken sequence types nothing
        if (c >= 0x10000) {
            // Beyond 16 bits a character becomes a surrogate pair, sent as two messages. U+1F600
            // leaves 0xF600 here, giving 0xD83D and then 0xDE00.
            c -= 0x10000;
            n = Put(out, n, max, SHIM_WM_CHAR, 0xD800 + (c >> 10), 1);
            n = Put(out, n, max, SHIM_WM_CHAR, 0xDC00 + (c & 0x3FF), 1);
        } else {
            n = Put(out, n, max, SHIM_WM_CHAR, c, 1);
        }
    }
    return n;
}

// The state is kept under the side code, while the message carries the generic code. A key without
// a virtual key yields no message and leaves the state alone.
int TranslateKey(const SDL_KeyboardEvent& k, bool down, ShimWinMessage* out, int max) {
    const int scancode = k.keysym.scancode;
    const int sideVk = Shim_ScancodeToVirtualKey(scancode, (k.keysym.mod & KMOD_NUM) != 0);
    if (sideVk == 0) return 0;
    const int vk = GenericOf(sideVk);
    // Must be read before UpdateKeys changes it. A second press without a release between then
    // counts as a repeat even when SDL does not flag it.
    const bool wasDown = g_keys.down[sideVk];
    const bool isAlt = vk == SHIM_VK_MENU;
    // The low word is a repeat count of 1, and the scan code starts at bit 16.
    intptr_t lParam = 1 | intptr_t(HardwareScan(scancode)) << 16;
    if (IsExtended(scancode)) lParam |= SHIM_KEY_EXTENDED;
    int n = 0;
    if (down) {
        // Recorded before AltHeld is asked, so pressing Alt itself already arrives as a system
        // key.
        UpdateKeys(sideVk, true);
        if (k.repeat || wasDown) lParam |= SHIM_KEY_REPEAT;
        const bool sys = AltHeld() || vk == 0x79;  // F10 is a menu key too
        n = Put(out, n, max, sys ? SHIM_WM_SYSKEYDOWN : SHIM_WM_KEYDOWN, uintptr_t(vk), lParam);
        // Only control characters are made here; printable text arrives separately as
        // SDL_TEXTINPUT. With another key, a held Alt suppresses the character.
        if (!sys || isAlt) {
            // Keys that type a control character, as the message loop's translation gives them.
            if (vk == SHIM_VK_BACK || vk == SHIM_VK_TAB || vk == SHIM_VK_RETURN || vk == SHIM_VK_ESCAPE)
                n = Put(out, n, max, SHIM_WM_CHAR, uintptr_t(vk), lParam);
        } else if (vk == SHIM_VK_RETURN && !(lParam & SHIM_KEY_REPEAT)) {
            // Alt+Enter adds this command after its key message, once per press, since repeats are
            // filtered out above.
            n = Put(out, n, max, SHIM_WM_SYSCOMMAND, SHIM_SC_KEYMENU, SHIM_VK_RETURN);
        }
    } else {
        // Asked before the release is recorded, the reverse of the press, so letting go of Alt
        // itself is still a system key.
        const bool sys = AltHeld();
        UpdateKeys(sideVk, false);
        // A release reports the key as previously down and sets bit 31. Shifting as unsigned keeps
        // that bit from extending into the upper half of a 64-bit value.
        lParam |= SHIM_KEY_REPEAT | intptr_t(uint32_t(1) << 31);
        n = Put(out, n, max, sys ? SHIM_WM_SYSKEYUP : SHIM_WM_KEYUP, uintptr_t(vk), lParam);
    }
    return n;
}

// One event can give up to three messages, or none when it only updates the sizing state.
int TranslateWindow(const SDL_WindowEvent& w, ShimWinMessage* out, int max) {
    int n = 0;
    switch (w.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        n = Put(out, n, max, SHIM_WM_ACTIVATEAPP, 1, 0);
        n = Put(out, n, max, SHIM_WM_SETFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST: {
        // Another window of ours took the focus: the game was not left.
        SDL_Window* now = SDL_GetKeyboardFocus();
        // SDL_GetKeyboardFocus knows only this program's windows and gives null when another
        // program has the focus. The result is a plain 1 or 0, not a window handle.
        const intptr_t ours = now != nullptr && SDL_GetWindowID(now) != w.windowID ? 1 : 0;
        n = Put(out, n, max, SHIM_WM_ACTIVATE, SHIM_WA_INACTIVE, ours);
        n = Put(out, n, max, SHIM_WM_ACTIVATEAPP, 0, 0);
        n = Put(out, n, max, SHIM_WM_KILLFOCUS, 0, 0);
        break;
    }
    case SDL_WINDOWEVENT_CLOSE:
        n = Put(out, n, max, SHIM_WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        // Nothing is sent yet, because this event carries no size; the next resize supplies it.
        g_nextSizeKind = SHIM_SIZE_MAXIMIZED;
        break;
    case SDL_WINDOWEVENT_RESTORED:
        g_nextSizeKind = SHIM_SIZE_RESTORED;
        break;
    case SDL_WINDOWEVENT_RESIZED:
        if (g_nextSizeKind != ~uintptr_t(0)) {
            // Handled before the drag logic and used up at once, so a maximise or restore gives
            // one size message and starts no drag.
            n = Put(out, n, max, SHIM_WM_SIZE, g_nextSizeKind, PackPoint(w.data1, w.data2));
            g_nextSizeKind = ~uintptr_t(0);
            break;
        }
        // The window system reports the runtime's own size changes back too
        // (full screen, sizes it set), at times late: no drag starts there.
        // Moves come back as moves, which nothing here reads.
        if (Shim_IsOwnWindowSize(SDL_GetWindowFromID(w.windowID), w.data1, w.data2)) break;
        // A drag sends many sizes and no end: it ends when the sizes stop.
        g_lastResize = SDL_GetTicks64();
        // Only the first size of a drag is announced. Later ones just move g_lastResize forward,
        // which postpones the end.
        if (!g_sizing) {
            g_sizing = true;
            n = Put(out, n, max, SHIM_WM_SIZING, 0, 0);
        }
        break;
    default:
        break;
    }
    return n;
}

// Gives the press message; 0 marks buttons that are not passed on, such as the side buttons.
int ButtonDown(int sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return SHIM_WM_LBUTTONDOWN;
    case SDL_BUTTON_RIGHT: return SHIM_WM_RBUTTONDOWN;
    case SDL_BUTTON_MIDDLE: return SHIM_WM_MBUTTONDOWN;
    default: return 0;
    }
}

}  // namespace

// Returns side codes for the modifiers, never the generic ones, and 0 for an unknown key. Letters,
// digits and function keys are computed from runs: F5 is 0x70 + 4 = 0x74. SDL places 0 after 9 and
// keeps F13 to F24 in a run of their own, hence the separate tests.
int Shim_ScancodeToVirtualKey(int scancode, bool numLock) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0) return '0';
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return 0x70 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return 0x7C + (scancode - SDL_SCANCODE_F13);
    for (const auto& k : kKeypad)
        if (k.scancode == scancode) return numLock ? k.digit : k.navigation;
    for (const ScanVK& k : kFixed)
        if (k.scancode == scancode) return k.vk;
    return 0;
}

// A generic modifier resolves to its left key, since the forward mapping yields only side codes.
// Returns 0 when nothing matches.
int Shim_VirtualKeyToScancode(int vk) {
    if (vk == SHIM_VK_SHIFT) vk = SHIM_VK_LSHIFT;
    if (vk == SHIM_VK_CONTROL) vk = SHIM_VK_LCONTROL;
    if (vk == SHIM_VK_MENU) vk = SHIM_VK_LMENU;
    // The lowest scancode wins, so 0x0D finds Return before the keypad's Enter. Assuming NumLock
    // on lets 0x67 find keypad 7 and 0x24 find the real Home key.
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
        if (Shim_ScancodeToVirtualKey(s, true) == vk) return s;
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
        if (Shim_ScancodeToVirtualKey(s, false) == vk) return s;
    return 0;
}

// Returns how many messages were written. A message that does not wrap a system event passes
// through with both parameters zero.
int Shim_TranslateMessage(const ShimMessage& msg, ShimWinMessage* out, int max) {
    if (msg.message != SHIM_WM_SYSTEM) return Put(out, 0, max, msg.message, 0, 0);
    SDL_Event e;
    std::memcpy(&e, msg.data, sizeof e);
    switch (e.type) {
    case SDL_KEYDOWN: return TranslateKey(e.key, true, out, max);
    case SDL_KEYUP: return TranslateKey(e.key, false, out, max);
    case SDL_TEXTINPUT: return PutText(e.text.text, out, 0, max);
    case SDL_MOUSEMOTION:
        return Put(out, 0, max, SHIM_WM_MOUSEMOVE, MouseKeyFlags(), PackPoint(e.motion.x, e.motion.y));
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int m = ButtonDown(e.button.button);
        if (m == 0) return 0;
        // Relies on each release message being numbered one above its press message, as Windows
        // numbers them.
        if (e.type == SDL_MOUSEBUTTONUP) m += 1;
        return Put(out, 0, max, unsigned(m), MouseKeyFlags(), PackPoint(e.button.x, e.button.y));
    }
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports reversed values, so negating them gives the same sign for either
        // setting. A purely horizontal scroll ends up as 0 and sends nothing.
        int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (y == 0) return 0;
        // The signed distance sits in the high word with the key flags below it; going through 16
        // bits keeps a negative one from touching higher bits.
        uintptr_t w = uintptr_t(uint16_t(int16_t(y * SHIM_WHEEL_DELTA))) << 16 | MouseKeyFlags();
        int mx = 0, my = 0;
        // Wheel messages carry screen coordinates, unlike motion and buttons, which use window
        // coordinates. Without video the point is (0, 0).
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_GetGlobalMouseState(&mx, &my);
        return Put(out, 0, max, SHIM_WM_MOUSEWHEEL, w, PackPoint(mx, my));
    }
    case SDL_WINDOWEVENT: return TranslateWindow(e.window, out, max);
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        return Put(out, 0, max, SHIM_WM_DEVICECHANGE, 7, 0);
    default:
        return 0;
    }
}

// The 0x8000 bit means held, which makes the result negative, and the low bit is the toggle.
int16_t Shim_GetKeyState(int vk) {
    if (vk <= 0 || vk > 255) return 0;
    bool toggled = g_keys.toggled[vk];
    // SDL's own lock state is preferred, because NumLock may have been on before any press was
    // seen here.
    if (vk == SHIM_VK_NUMLOCK && SDL_WasInit(SDL_INIT_VIDEO)) toggled = (SDL_GetModState() & KMOD_NUM) != 0;
    return int16_t((g_keys.down[vk] ? 0x8000 : 0) | (toggled ? 1 : 0));
}

// The low bit tells of a press since the last call for this key, even one already released.
// Reading clears it, so a second call straight after gives 0 there.
int16_t Shim_GetAsyncKeyState(int vk) {
    if (vk <= 0 || vk > 255) return 0;
    int16_t state = int16_t((g_keys.down[vk] ? 0x8000 : 0) | (g_keys.pressedSinceQuery[vk] ? 1 : 0));
    g_keys.pressedSinceQuery[vk] = false;
    return state;
}

// Also forgets the toggles and unread presses, besides the held keys.
void Shim_ResetKeyState() { g_keys = KeyState{}; }

// Queues a key event as if it had been typed; the key state changes only when that event is
// translated. A code with no matching scancode does nothing.
void Shim_KeybdEvent(int vk, unsigned flags) {
    const int scancode = Shim_VirtualKeyToScancode(vk);
    if (scancode == 0) return;
    // The event queue may be needed before anything else has started it, so it is started on
    // demand.
    if (!SDL_WasInit(SDL_INIT_EVENTS) && SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return;
    SDL_Event e{};
    const bool up = (flags & SHIM_KEYEVENTF_KEYUP) != 0;
    e.type = up ? SDL_KEYUP : SDL_KEYDOWN;
    e.key.state = up ? SDL_RELEASED : SDL_PRESSED;
    e.key.keysym.scancode = SDL_Scancode(scancode);
    e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
    // The keypad's digits only come back as digits with NumLock on.
    if (vk >= 0x60 && vk <= 0x6E) e.key.keysym.mod = KMOD_NUM;
    // A simulated NumLock press toggles the lock as a real one does.
    if (vk == SHIM_VK_NUMLOCK && !up && SDL_WasInit(SDL_INIT_VIDEO))
        SDL_SetModState(SDL_Keymod(SDL_GetModState() ^ KMOD_NUM));
    SDL_PushEvent(&e);
}

// A negative time counts as 0, which ends a drag at the next poll.
void Shim_SetSizeMoveQuietTime(int ms) { g_quietMs = ms < 0 ? 0 : ms; }

// Reports the end once per drag and leaves out untouched otherwise. With the default of 150 ms, a
// gap of 149 still counts as dragging and 150 ends it.
bool Shim_PeekSizeMoveEnd(ShimMessage* out) {
    if (!g_sizing || SDL_GetTicks64() - g_lastResize < uint64_t(g_quietMs)) return false;
    // Clearing this lets the next size start a new drag with its own opening message.
    g_sizing = false;
    *out = ShimMessage{};
    out->message = SHIM_WM_EXITSIZEMOVE;
    return true;
}
