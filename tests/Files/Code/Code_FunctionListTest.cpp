// docs/builtins.md must list exactly what the runtime registers.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace {

TEST(BuiltinList, TheReferenceInDocsIsUpToDate) {
    auto r = testsupport::Run({LARKSPIRE_EXE, "--list-builtins"}, "", {"ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("| `show_debug_message` | 1 |"), std::string::npos);
    const std::string doc = testsupport::ReadFile(std::string(LARKSPIRE_SOURCE_DIR) + "/docs/builtins.md");
    EXPECT_TRUE(doc == r.out) << "docs/builtins.md is out of date: remake it with\n"
                                 "  build/larkspire --list-builtins > docs/builtins.md";
}

}  // namespace
