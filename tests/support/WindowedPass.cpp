// The windowed pass runs the drawing tests once more in a real X server
// (SDL_VIDEODRIVER=x11, under xvfb-run). Without a server no window can be
// made: every test of the program then reports itself skipped, not passed.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "NoWindow.h"

namespace {

class WindowedPass : public ::testing::Environment {
public:
    void SetUp() override {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return;
        }
        // Where the pass must make windows (./dev test runs it under
        // xvfb-run), no server is a failure: no test of the program runs.
        if (testsupport::WindowRequired()) FAIL() << "no X server where windows are required: " << SDL_GetError();
        // A skip here runs no test, yet the summary counts them as passed:
        // the skip is also written in the form ctest reads as one.
        std::printf("[  SKIPPED ] every test: no X server (%s)\n", SDL_GetError());
        std::fflush(stdout);
        GTEST_SKIP() << "no X server";
    }
};

[[maybe_unused]] ::testing::Environment* const g_windowedPass =
    ::testing::AddGlobalTestEnvironment(new WindowedPass);

}  // namespace
