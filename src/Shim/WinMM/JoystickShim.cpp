/*
 * Answers each poll with the present state of one of the first two SDL joysticks, translated into
 * WinMM ranges and flags. Every query first gets its handle from Joystick(), which starts SDL's
 * joystick subsystem when needed, refreshes the state and replaces a handle whose stick was pulled
 * out. Axis, Buttons and Pov then convert what SDL reports. The handles and the ready flag are
 * shared by all calls, and after a shutdown the next query starts everything again.
 */
#include "Shim/WinMM/JoystickShim.h"

#include <SDL.h>

#include <cstring>

namespace {

SDL_Joystick* g_open[2] = {};
// True only while this code holds its own start of the subsystem, so that shutdown gives back
// exactly that one.
bool g_ready = false;

// The joystick behind a WinMM id, opened on first use and again after a replug.
SDL_Joystick* Joystick(uint32_t id) {
    if (id > 1) return nullptr;
    if (!g_ready) {
        // Joysticks are read whatever window has the focus: SDL would drop
        // their input while no window of the game has it.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // On failure the flag stays false, and the next query tries again.
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return nullptr;
        g_ready = true;
    }
    // Refreshes the state without an event loop; the attached test and the later reads depend on
    // it.
    SDL_JoystickUpdate();
    if (g_open[id] && !SDL_JoystickGetAttached(g_open[id])) {
        SDL_JoystickClose(g_open[id]);
        g_open[id] = nullptr;
    }
    if (g_open[id] == nullptr && int(id) < SDL_NumJoysticks()) g_open[id] = SDL_JoystickOpen(int(id));
    return g_open[id];
}

// Shifts SDL's signed range up by 32768: -32768 gives 0 and 32767 gives 65535. An axis the stick
// lacks reads as the middle.
uint32_t Axis(SDL_Joystick* j, int axis) {
    if (axis >= SDL_JoystickNumAxes(j)) return 32767;
    return uint32_t(int(SDL_JoystickGetAxis(j, axis)) + 32768) & 0xFFFF;
}

uint32_t Buttons(SDL_Joystick* j) {
    uint32_t bits = 0;
    const int n = SDL_JoystickNumButtons(j);
    // Buttons past 32 are left out, since the mask has no bit for them.
    for (int b = 0; b < n && b < 32; ++b)
        if (SDL_JoystickGetButton(j, b)) bits |= 1u << b;
    return bits;
}

// Reads the first hat only, as an angle clockwise from up. A centred hat falls to the default.
uint32_t Pov(SDL_Joystick* j) {
    if (SDL_JoystickNumHats(j) < 1) return SHIM_JOY_POVCENTERED;
    switch (SDL_JoystickGetHat(j, 0)) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return SHIM_JOY_POVCENTERED;
    }
}

}  // namespace

uint32_t Shim_joyGetPos(uint32_t id, ShimJoyInfo* info) {
    if (id > 1) return SHIM_JOYERR_PARMS;
    SDL_Joystick* j = Joystick(id);
    if (j == nullptr) return SHIM_JOYERR_UNPLUGGED;
    info->wXpos = Axis(j, 0);
    info->wYpos = Axis(j, 1);
    info->wZpos = Axis(j, 2);
    // The short form reports the first four buttons only.
    info->wButtons = Buttons(j) & 0xF;
    return SHIM_JOYERR_NOERROR;
}

uint32_t Shim_joyGetPosEx(uint32_t id, ShimJoyInfoEx* info) {
    if (id > 1) return SHIM_JOYERR_PARMS;
    SDL_Joystick* j = Joystick(id);
    if (j == nullptr) return SHIM_JOYERR_UNPLUGGED;
    // Only the fields asked for are written; the others keep the caller's values.
    const uint32_t f = info->dwFlags;
    if (f & SHIM_JOY_RETURNX) info->dwXpos = Axis(j, 0);
    if (f & SHIM_JOY_RETURNY) info->dwYpos = Axis(j, 1);
    if (f & SHIM_JOY_RETURNZ) info->dwZpos = Axis(j, 2);
    if (f & SHIM_JOY_RETURNR) info->dwRpos = Axis(j, 3);
    if (f & SHIM_JOY_RETURNU) info->dwUpos = Axis(j, 4);
    if (f & SHIM_JOY_RETURNV) info->dwVpos = Axis(j, 5);
    if (f & SHIM_JOY_RETURNBUTTONS) {
        info->dwButtons = Buttons(j);
        info->dwButtonNumber = 0;
        // Each round clears the lowest set bit, so this counts the buttons held: 1010 becomes
        // 1000, then 0, giving 2.
        for (uint32_t b = info->dwButtons; b; b &= b - 1) ++info->dwButtonNumber;
    }
    if (f & SHIM_JOY_RETURNPOV) info->dwPOV = Pov(j);
    return SHIM_JOYERR_NOERROR;
}

uint32_t Shim_joyGetDevCaps(uint32_t id, ShimJoyCaps* caps) {
    if (id > 1) return SHIM_JOYERR_PARMS;
    SDL_Joystick* j = Joystick(id);
    if (j == nullptr) return SHIM_JOYERR_UNPLUGGED;
    // Clearing first also ends the name with a zero, as at most 31 of its 32 bytes are copied.
    std::memset(caps, 0, sizeof *caps);
    const char* name = SDL_JoystickName(j);
    std::strncpy(caps->szPname, name ? name : "", sizeof caps->szPname - 1);
    int axes = SDL_JoystickNumAxes(j);
    if (axes > 6) axes = 6;
    caps->wNumAxes = uint32_t(axes > 0 ? axes : 0);
    int buttons = SDL_JoystickNumButtons(j);
    caps->wNumButtons = uint32_t(buttons > 32 ? 32 : (buttons > 0 ? buttons : 0));
    static const uint32_t kAxisCaps[6] = {0, 0, SHIM_JOYCAPS_HASZ, SHIM_JOYCAPS_HASR, SHIM_JOYCAPS_HASU,
                                          SHIM_JOYCAPS_HASV};
    // X and Y have no capability bit, so the loop starts at Z; four axes give Z and R.
    for (int a = 2; a < axes; ++a) caps->wCaps |= kAxisCaps[a];
    if (SDL_JoystickNumHats(j) > 0) caps->wCaps |= SHIM_JOYCAPS_HASPOV | SHIM_JOYCAPS_POV4DIR;
    return SHIM_JOYERR_NOERROR;
}

void Shim_JoystickShutdown() {
    // The sticks are closed before the subsystem they belong to goes down.
    for (SDL_Joystick*& j : g_open) {
        if (j) SDL_JoystickClose(j);
        j = nullptr;
    }
    if (g_ready) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    g_ready = false;
}
