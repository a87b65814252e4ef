// A writer-made game run frame by frame through the run loop while system
// key events are pushed into the SDL queue between frames: its keyboard,
// key-press and key-release events and its step code's key tests print what
// they saw, and the printed lines must be what the event code says.
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/PackageGame.h"
#include "support/SdlEvents.h"

namespace {

using testsupport::PushKey;
using testsupport::PushText;

using Lines = std::vector<std::string>;

// Each key event prints its name; the step prints what the key tests answer
// for A, Space and the Shift keys, and the typed text.
const char* kKeys = R"(game "Keys"
object obj_keys
    event create:
        frame = 0;
    event keyboard 65:
        show_debug_message("hold A");
    event keypress 65:
        show_debug_message("press A");
    event keyrelease 65:
        show_debug_message("release A");
    event keypress 32:
        show_debug_message("press space");
    event keyrelease 32:
        show_debug_message("release space");
    event keyboard 16:
        show_debug_message("hold shift");
    event keypress 1:
        show_debug_message("press any");
    event keyrelease 1:
        show_debug_message("release any");
    event step:
        frame += 1;
        var s;
        s = "step " + string(frame);
        if (keyboard_check_pressed(ord("A"))) s += " pA";
        if (keyboard_check(ord("A"))) s += " dA";
        if (keyboard_check_released(ord("A"))) s += " rA";
        if (keyboard_check_pressed(vk_space)) s += " pSpace";
        if (keyboard_check(vk_space)) s += " dSpace";
        if (keyboard_check_released(vk_space)) s += " rSpace";
        if (keyboard_check(vk_rshift)) s += " dRShift";
        if (keyboard_check(vk_lshift)) s += " dLShift";
        if (keyboard_check_direct(vk_shift)) s += " direct";
        if (keyboard_check(vk_nokey)) s += " none";
        if (keyboard_string != "") s += " text=" + keyboard_string;
        show_debug_message(s);
room rm_keys
    speed 30
    instance obj_keys 0 0
)";

class KeyboardPackage : public testsupport::PackageGame {};

TEST_F(KeyboardPackage, KeyEventsAndKeyTestsFollowTheInjectedKeys) {
    Start(kKeys);
    // The key events run in the keyboard phase, key by key (held, pressed,
    // released), then the any-key events; the step event comes after them.
    struct Case {
        const char* what;
        std::function<void()> push;
        Lines printed;
    } cases[] = {
        {"nothing", [] {}, {"step 1 none"}},
        {"A goes down", [] { PushKey(SDL_SCANCODE_A, true); },
         {"hold A", "press A", "press any", "step 2 pA dA"}},
        {"A repeats", [] { PushKey(SDL_SCANCODE_A, true, true); }, {"hold A", "step 3 dA"}},
        {"A goes up, right Shift down",
         [] {
             PushKey(SDL_SCANCODE_A, false);
             PushKey(SDL_SCANCODE_RSHIFT, true);
         },
         {"hold shift", "release A", "press any", "release any", "step 4 rA dRShift direct"}},
        {"Space down and up between two steps",
         [] {
             PushKey(SDL_SCANCODE_SPACE, true);
             PushKey(SDL_SCANCODE_SPACE, false);
         },
         {"hold shift", "press space", "release space", "press any", "release any",
          "step 5 pSpace rSpace dRShift direct"}},
        {"Shift up, text typed",
         [] {
             PushKey(SDL_SCANCODE_RSHIFT, false);
             PushText("Hi");
         },
         {"release any", "step 6 none text=Hi"}},
        {"nothing again", [] {}, {"step 7 none text=Hi"}},
    };
    for (const Case& c : cases) {
        c.push();
        EXPECT_EQ(Frame(), c.printed) << c.what;
    }
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

}  // namespace
