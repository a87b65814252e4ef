// The error dialog's loop over its box: what each showing shows (blank after
// Clear), the game window repainted before every showing, and which buttons
// end it with which answer.
#include "Shim/Win32/Shim_ErrorDialog.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Shared by the repaint callback and the box hook, so that the hook can tell how many repaints
// came before it.
int g_repaints = 0;
void CountRepaint() { ++g_repaints; }

// One run of the dialog: presses are the box's answers in turn, shown the text expected at each
// showing.
struct Case {
    const char* name;
    bool allowIgnore;
    std::vector<int> presses;
    int result;
    std::vector<std::string> shown;
};

class ErrorDialogLoop : public ::testing::Test {
protected:
    void SetUp() override {
        g_repaints = 0;
        Shim_SetErrorDialogRepaint(CountRepaint);
    }
    // The last hook refers to local variables of a finished loop pass, so it must not stay set.
    void TearDown() override {
        Shim_SetErrorBoxHook(nullptr);
        Shim_SetErrorDialogRepaint(nullptr);
    }
};

TEST_F(ErrorDialogLoop, ClearBlanksTheTextAndEveryShowingRepaintsTheWindowFirst) {
    const std::string full = "ERROR in\naction number 1";
    // A press of 0 stands for escape, -1 for a box that failed. Once cleared, the text stays
    // blank, also after Copy.
    const Case cases[] = {
        {"clear, copy, ignore", true, {SHIM_ERROR_CLEAR, SHIM_ERROR_COPY, SHIM_ERROR_IGNORE}, 0, {full, " ", " "}},
        {"ignore not offered", false, {SHIM_ERROR_IGNORE, SHIM_ERROR_ABORT}, 1, {full, full}},
        {"escape does nothing", true, {0, SHIM_ERROR_ABORT}, 1, {full, full}},
        {"box cannot show", true, {-1}, 1, {full}},
    };
    for (const Case& c : cases) {
        std::deque<int> presses(c.presses.begin(), c.presses.end());
        std::vector<std::string> shown;
        std::vector<int> repaintsBefore;
        Shim_SetErrorBoxHook([&](const std::string& text, bool allowIgnore) {
            EXPECT_EQ(allowIgnore, c.allowIgnore) << c.name;
            shown.push_back(text);
            repaintsBefore.push_back(g_repaints);
            // Ends a dialog that asks more often than planned, which would otherwise loop forever;
            // the longer list of showings then fails the test.
            if (presses.empty()) return SHIM_ERROR_ABORT;
            const int p = presses.front();
            presses.pop_front();
            return p;
        });
        g_repaints = 0;
        EXPECT_EQ(Shim_ErrorDialog(full.c_str(), c.allowIgnore), c.result) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
        std::vector<int> expected;
        // Showing number i, from 0, must find i + 1 repaints done.
        for (size_t i = 0; i < c.shown.size(); ++i) expected.push_back(int(i) + 1);
        EXPECT_EQ(repaintsBefore, expected) << c.name;
    }
}

}  // namespace
