// A writer-made game run in-process frame by frame, as the executable runs
// it: the package is written, loaded and prepared as start-up does, each
// frame handles the queued system events first, and what the game printed
// comes back as lines. The frame's clock moves only when it sleeps.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ConsoleCapture.h"
#include "support/TestSupport.h"

struct tagIConsole;

namespace packwriter {
struct Project;
}

namespace testsupport {

// A fatal report ends the process; in these tests it ends the test.
struct ProcessExit {
    int code;
};

class PackageGame : public ::testing::Test {
protected:
    using Lines = std::vector<std::string>;

    void SetUp() override;
    void TearDown() override;

    // Writes the game from its project description and starts it.
    void Start(const char* description);
    // Writes the game from a project and starts it; the writer must warn
    // exactly m_expectedWarnings (none unless the test sets them).
    void Start(const packwriter::Project& project);
    // One frame; the lines the game printed during it.
    Lines Frame();
    // The game window and the OpenGL device before Start, as start-up makes
    // them, for games that draw; skips the test when no window can be made.
    void OpenGraphics(int width, int height);

    TempDir m_dir;
    CaptureConsole m_output;
    tagIConsole* m_oldOutput = nullptr;
    // The save-area root the test found, put back at its end.
    std::string m_oldDataHome;
    bool m_hadDataHome = false;
    // Error dialogs and message boxes the game raised.
    std::vector<std::string> m_reports;
    // Writer warnings the test's game draws on purpose, each whole.
    Lines m_expectedWarnings;
};

// A PackageGame that draws: a hidden window of m_width by m_height with the
// OpenGL device on it and the particle textures, made as start-up makes them
// (a subclass may change the size in its constructor). Where no window can
// be made the test is skipped, never passed.
class DrawnGame : public PackageGame {
protected:
    void SetUp() override;

    int m_width = 64, m_height = 64;
};

}  // namespace testsupport
