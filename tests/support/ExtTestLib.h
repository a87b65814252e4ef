// The game library the tests build from support/exttest.c, copied beside a
// game as its extension or external library.
#pragma once

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "PackageWriter.h"
#include "support/TestSupport.h"

#define LARKSPIRE_EXTTEST_LIB LARKSPIRE_BINARY_DIR "/tests/exttest.so"

namespace testsupport {

// A game of one object whose create event runs the code (lines of script)
// and then ends the game, with the library beside it as "exttest.so".
inline packwriter::Project GameWithTestLibrary(const std::string& name, const std::string& createCode) {
    std::string text = "game \"" + name + "\"\nwindow 32 32\nobject obj_ctl\n    event create:\n";
    size_t at = 0;
    while (at < createCode.size()) {
        const size_t end = std::min(createCode.find('\n', at), createCode.size());
        text += "        " + createCode.substr(at, end - at) + "\n";
        at = end + 1;
    }
    text += "        game_end();\nroom rm_main\n    instance obj_ctl 0 0\n";
    packwriter::Project project;
    std::string error;
    EXPECT_TRUE(packwriter::ParseProject(text, &project, &error)) << error;
    project.files = {{"exttest.so", ReadFile(LARKSPIRE_EXTTEST_LIB)}};
    return project;
}

}  // namespace testsupport
