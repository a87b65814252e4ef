// What a test that needs a window does without one: where none can be made
// (no video driver, no X server) it is skipped, but in the pass that runs
// under an X server to make them (./dev test sets LARKSPIRE_REQUIRE_WINDOW=1
// there) a missing window is a failure, never a silent skip.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

inline bool WindowRequired() {
    const char* required = std::getenv("LARKSPIRE_REQUIRE_WINDOW");
    return required != nullptr && std::strcmp(required, "1") == 0;
}

}  // namespace testsupport

// Returns from the test, its SetUp or its helper: a failure where a window is
// required, a skip elsewhere.
#define LARKSPIRE_NO_WINDOW(why)                                                       \
    do {                                                                               \
        if (::testsupport::WindowRequired())                                           \
            FAIL() << "no window where one is required: " << (why) << " (" << SDL_GetError() << ")"; \
        else GTEST_SKIP() << (why);                                                    \
    } while (0)
