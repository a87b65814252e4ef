// System events pushed into the SDL queue, as a person at the keyboard
// would cause them; the game window's message pump picks them up.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace testsupport {

inline void PushKey(SDL_Scancode scancode, bool down, bool repeat = false, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

inline void PushText(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    SDL_PushEvent(&e);
}

// A change of the game window's state: focus lost or gained, resized...
// windowID names the window it is about (0: none in particular).
inline void PushWindowEvent(uint8_t event, int data1 = 0, int data2 = 0, uint32_t windowID = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = windowID;
    e.window.event = event;
    e.window.data1 = data1;
    e.window.data2 = data2;
    SDL_PushEvent(&e);
}

}  // namespace testsupport
