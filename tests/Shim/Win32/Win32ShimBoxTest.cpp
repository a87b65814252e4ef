// What a message box shows: the runtime's texts break lines with carriage
// returns (a hash sign of the game's text becomes one), the SDL box and the
// terminal break them at line feeds.
#include "Shim/Win32/Win32Shim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MessageBoxText, EveryLineBreakShowsAsALineBreak) {
    const struct {
        const char* given;
        const char* shown;
    } rows[] = {
        {"a\rb", "a\nb"},        {"a\r\nb", "a\nb"}, {"a\nb", "a\nb"},  {"a\r\rb", "a\n\nb"},
        {"a\n\rb", "a\n\nb"},    {"a\r", "a\n"},     {"\r\n", "\n"},    {"ab", "ab"},
        {"", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(Shim_MessageBoxText(r.given), r.shown) << r.given;
}

// Without a display the box's text goes to the terminal, where a carriage
// return would draw the second line over the first.
TEST(MessageBoxText, WithoutADisplayTheLinesReachTheTerminal) {
    if (Shim_HaveDisplay()) GTEST_SKIP() << "a display would show a real box";
    testing::internal::CaptureStderr();
    const int answer = Shim_MessageBox("a\rb", "Caption", SHIM_MB_OK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, SHIM_IDOK);
    EXPECT_EQ(err, "Caption: a\nb\n");
}

}  // namespace
