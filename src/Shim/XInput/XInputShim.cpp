/*
 * Keeps up to four SDL controllers open in fixed slots and translates their buttons, triggers and
 * sticks when a caller asks. Loading has to succeed first, and a refresh then fills the slots;
 * until both have happened, the per-user calls answer "not connected". A pad holds its slot, and
 * so its user number, across refreshes until it is found detached or the layer is unloaded.
 */
#include "Shim/XInput/XInputShim.h"

#include <SDL.h>

namespace {

// A slot is free exactly when controller is null. It owns the opened controller, which must be
// closed before the slot is reset.
struct Slot {
    SDL_GameController* controller = nullptr;
    // SDL's instance ID, which stays with a connected pad while device indices shift as others
    // come and go.
    SDL_JoystickID id = -1;
    // The motor speeds last sent, compared in Shim_XInputSetState.
    uint16_t left = 0, right = 0;
    uint32_t packet = 0;
};
Slot g_slots[SHIM_XUSER_MAX];
bool g_loaded = false;

const struct {
    SDL_GameControllerButton button;
    uint16_t bit;
} kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
    {SDL_CONTROLLER_BUTTON_START, 0x0010},        {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
    {SDL_CONTROLLER_BUTTON_A, 0x1000},            {SDL_CONTROLLER_BUTTON_B, 0x2000},
    {SDL_CONTROLLER_BUTTON_X, 0x4000},            {SDL_CONTROLLER_BUTTON_Y, 0x8000},
};

// SDL's y axis grows downwards. Negating -32768 gives 32768, which does not fit in int16_t, so it
// becomes 32767.
int16_t Flip(int16_t v) { return v == -32768 ? int16_t(32767) : int16_t(-v); }

// Scales 0..32767 to 0..255, rounding down: 16384 gives 127, 32767 gives 255.
uint8_t TriggerByte(int16_t v) { return v <= 0 ? 0 : uint8_t(int(v) * 255 / 32767); }

// Asks SDL about attachment on each call, so a pad pulled out since the last refresh is refused
// even though its slot is still held.
Slot* Connected(uint32_t user) {
    if (!g_loaded || user >= SHIM_XUSER_MAX) return nullptr;
    Slot& s = g_slots[user];
    return s.controller && SDL_GameControllerGetAttached(s.controller) ? &s : nullptr;
}

}  // namespace

bool Shim_XInputLoad() {
    // The pads are read whatever window has the focus: SDL would drop their
    // input while no window of the game has it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // A repeated load does not start the subsystem again, which keeps one start matched to the one
    // quit in Shim_XInputUnload.
    if (!g_loaded) g_loaded = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return g_loaded;
}

void Shim_XInputUnload() {
    if (!g_loaded) return;
    for (Slot& s : g_slots) {
        if (s.controller) SDL_GameControllerClose(s.controller);
        s = Slot{};
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    g_loaded = false;
}

void Shim_XInputRefresh() {
    if (!g_loaded) return;
    SDL_GameControllerUpdate();
    // Detached pads go first, so their slots can be taken in this same refresh.
    for (Slot& s : g_slots) {
        if (s.controller && !SDL_GameControllerGetAttached(s.controller)) {
            SDL_GameControllerClose(s.controller);
            s = Slot{};
        }
    }
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i)) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        bool known = false;
        // Without this match a pad already held would take a second slot.
        for (const Slot& s : g_slots) known = known || (s.controller && s.id == id);
        if (known) continue;
        // Takes the lowest free slot; with all four held the pad is passed over. A failed open
        // leaves the slot free for a later refresh to try again.
        for (Slot& s : g_slots) {
            if (s.controller) continue;
            s.controller = SDL_GameControllerOpen(i);
            s.id = s.controller ? id : -1;
            break;
        }
    }
}

uint32_t Shim_XInputGetState(uint32_t user, ShimXInputState* state) {
    Slot* s = Connected(user);
    if (s == nullptr) return SHIM_ERROR_DEVICE_NOT_CONNECTED;
    SDL_GameController* c = s->controller;
    ShimXInputGamepad& g = state->Gamepad;
    // Cleared first because the button bits are OR-ed in: A with Start held gives 0x1010.
    g = ShimXInputGamepad{};
    for (const auto& b : kButtons)
        if (SDL_GameControllerGetButton(c, b.button)) g.wButtons |= b.bit;
    g.bLeftTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    g.bRightTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    g.sThumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    g.sThumbLY = Flip(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    g.sThumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    g.sThumbRY = Flip(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    state->dwPacketNumber = ++s->packet;
    return SHIM_ERROR_SUCCESS;
}

// A new slot starts at 0, 0, so stopping motors that never ran sends nothing.
uint32_t Shim_XInputSetState(uint32_t user, uint16_t leftMotor, uint16_t rightMotor) {
    Slot* s = Connected(user);
    if (s == nullptr) return SHIM_ERROR_DEVICE_NOT_CONNECTED;
    // The motors keep running until told otherwise, so only changes are sent.
    if (s->left != leftMotor || s->right != rightMotor) {
        SDL_GameControllerRumble(s->controller, leftMotor, rightMotor, 0xFFFFFFFFu);
        s->left = leftMotor;
        s->right = rightMotor;
    }
    return SHIM_ERROR_SUCCESS;
}

// As in Shim_XInputGetState, the caller's structure is left unwritten when the pad is not
// connected.
uint32_t Shim_XInputGetCapabilities(uint32_t user, ShimXInputCapabilities* caps) {
    if (Connected(user) == nullptr) return SHIM_ERROR_DEVICE_NOT_CONNECTED;
    caps->Type = 1;     // a gamepad
    caps->SubType = 1;  // the standard layout every mapped controller has
    caps->Flags = 0;
    return SHIM_ERROR_SUCCESS;
}
