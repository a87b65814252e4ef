// docs/builtins.md must list exactly what the runtime defines.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace {

TEST(BuiltinList, TheReferenceInDocsIsUpToDate) {
    // Leak detection is turned off for the child process, since a leak report at exit could change
    // the exit code checked next.
    auto r = testsupport::Run({LARKSPIRE_EXE, "--list-builtins"}, "", {"ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Routines, variables and constants, under plain family names.
    EXPECT_NE(r.out.find("| `show_debug_message` | 1 |"), std::string::npos);
    EXPECT_NE(r.out.find("| `room_speed` | read and write |"), std::string::npos);
    EXPECT_NE(r.out.find("| `fps_real` | read only |"), std::string::npos);
    EXPECT_NE(r.out.find("| `c_white` | 16777215 |"), std::string::npos);
    // Searches the whole output, so the text may not appear in any name or description.
    EXPECT_EQ(r.out.find("Init"), std::string::npos);
    const std::string doc = testsupport::ReadFile(std::string(LARKSPIRE_SOURCE_DIR) + "/docs/builtins.md");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both documents in full.
    EXPECT_TRUE(doc == r.out) << "docs/builtins.md is out of date: remake it with\n"
                                 "  build/larkspire --list-builtins > docs/builtins.md";
}

}  // namespace
