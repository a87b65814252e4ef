// The entry dialogs in the game window of a writer-made game on the OpenGL
// device, driven by pushed system events: what is drawn (the prompt in the
// game's font), typing and editing, OK and Cancel by key and click, the queue
// of asynchronous dialogs and the modal form that holds game code.
#include "Files/Debug/Win32/InputQueryM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Files/Font/Font_Class.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/PixelFixture.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Platform/Timing.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Shim_Dialog.h"
#include "support/PackageGame.h"
#include "support/SdlEvents.h"
#include "support/NoWindow.h"

namespace {

constexpr int W = 200, H = 150;

// Each glyph of fnt_block is a solid 10 x 12 block, so the prompt "AB" shows
// as a black bar 22 pixels wide when the dialog draws with the game's font.
const char* kAsyncGame = R"(game "Prompts"
window 200 150
font fnt_block
    strip 2 "AB" fill 20 12 0xFFFFFFFF
object obj_ask
    event create:
        draw_set_font(fnt_block);
        show_debug_message("width " + string(string_width("AB")));
        a = get_string_async("AB", "Bob");
        b = get_login_async("me", "pw");
        c = get_integer_async("n", 5);
        show_debug_message("ids follow " + string(b - a) + " " + string(c - b));
    event other 63:
        which = "?";
        if (ds_map_find_value(async_load, "id") == a) which = "a";
        if (ds_map_find_value(async_load, "id") == b) which = "b";
        if (ds_map_find_value(async_load, "id") == c) which = "c";
        if (ds_map_exists(async_load, "username")) {
            show_debug_message("login " + which + " " +
                               ds_map_find_value(async_load, "username") + " " +
                               ds_map_find_value(async_load, "password") + " " +
                               string(ds_map_find_value(async_load, "status")));
        } else {
            show_debug_message("string " + which + " [" +
                               ds_map_find_value(async_load, "result") + "] " +
                               string(ds_map_find_value(async_load, "status")));
        }
    event keypress vk_enter:
        show_debug_message("the game saw enter");
room rm_ask
    size 200 150
    speed 30
    colour 0x400000
    instance obj_ask 0 0
)";

const char* kModalGame = R"(game "Modal"
window 200 150
font fnt_block
    strip 2 "AB" fill 20 12 0xFFFFFFFF
object obj_ask
    event create:
        draw_set_font(fnt_block);
        asked = false;
    event step:
        if (!asked) {
            asked = true;
            show_debug_message("modal [" + get_string("AB", "x") + "]");
        }
room rm_ask
    size 200 150
    speed 30
    instance obj_ask 0 0
)";

std::vector<uint32_t> Screen() { return ReadScreen(W, H); }

uint32_t At(const std::vector<uint32_t>& s, int x, int y) { return s[size_t(y) * W + size_t(x)] & 0xFFFFFFu; }

void PushClick(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

void Type(const char* text) { testsupport::PushText(text); }
void Press(SDL_Scancode key) {
    testsupport::PushKey(key, true);
    testsupport::PushKey(key, false);
}

struct Layout {
    int box[4] = {}, ok[2] = {}, cancel[2] = {};
};

Layout Top() {
    Layout l;
    EXPECT_TRUE(InputQueryM_TopLayout(l.box, l.ok, l.cancel));
    return l;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// What a field shows of a long text: the caret kept in view, as much after
// it as fits. Every letter of this font is 10 pixels wide; a 'z' has no
// glyph and takes no room.
TEST(EntryField, ShowsWhatFitsAroundTheCaret) {
    uint8_t metrics[25 * 4] = {};
    for (int i = 0; i < 25; ++i) metrics[4 * i + 2] = metrics[4 * i + 3] = 10;
    CFontZQ font;
    font.CreateDefault(metrics, 'a', 'y', -1);
    const struct {
        const char* text;
        size_t caret;
        int inner;
        size_t start, end;
        int caretX;
    } cases[] = {
        {"abcdef", 6, 35, 3, 6, 30},     // caret at the end: the front goes
        {"abcdef", 0, 35, 0, 3, 0},      // caret at the start: the end goes
        {"abcdef", 4, 35, 1, 4, 30},     // the front goes just far enough
        {"abcdef", 2, 100, 0, 6, 20},    // all of it fits
        {"abzzcd", 6, 25, 2, 6, 20},     // 'z's cost nothing
        {"", 0, 35, 0, 0, 0},
        {"\xC3\xA9" "abc", 5, 25, 3, 5, 20},  // a two-byte letter (no glyph) goes whole
    };
    for (const auto& c : cases) {
        const EntryFieldView v = InputQueryM_FieldView(&font, c.text, c.caret, c.inner);
        EXPECT_EQ(v.start, c.start) << c.text << " " << c.caret;
        EXPECT_EQ(v.end, c.end) << c.text << " " << c.caret;
        EXPECT_EQ(v.caretX, c.caretX) << c.text << " " << c.caret;
    }
}

class EntryDialogs : public testsupport::PackageGame {
protected:
    void SetUp() override {
        PackageGame::SetUp();
        Window_Create(W, H);
        if (Window_GetHandle() == nullptr) LARKSPIRE_NO_WINDOW("no video driver");
        ASSERT_TRUE(GR_D3D_Init(Window_GetHandle(), W, H, 0));
        Shim_SetEntryDialogsDriven(true);
    }
    void TearDown() override {
        Shim_SetEntryDialogsDriven(false);
        PackageGame::TearDown();
    }
};

TEST_F(EntryDialogs, ThePromptIsDrawnWithTheGameFontAndAnswersArriveOneDialogAtATime) {
    Start(kAsyncGame);
    EXPECT_EQ(m_output.out, "width 22\nids follow 1 1\n");
    Frame();
    EXPECT_EQ(InputQueryM_OpenCount(), 1);  // the login and the number wait their turn
    Layout l = Top();
    const int x0 = l.box[0], y0 = l.box[1];
    // Title bar 18, gap 8: the prompt's bar starts 8 in and 26 down.
    auto px = Screen();
    EXPECT_EQ(At(px, x0 + 8 + 2, y0 + 26 + 6), 0x000000u);
    EXPECT_EQ(At(px, x0 + 8 + 17, y0 + 26 + 6), 0x000000u);
    EXPECT_EQ(At(px, x0 + 8 + 24, y0 + 26 + 6), 0xE0E0E0u);  // the dialog's face beyond the text
    EXPECT_EQ(At(px, 2, 2), 0x000040u);                      // the room around it

    // Edited with the caret; Enter stays with the dialog.
    Press(SDL_SCANCODE_HOME);
    Type("A");
    Press(SDL_SCANCODE_END);
    Type("\xC3\x9F");  // ß
    Press(SDL_SCANCODE_BACKSPACE);
    Type("\xC3\xA9");  // é
    Press(SDL_SCANCODE_RETURN);
    Lines lines = Frame();
    EXPECT_TRUE(Has(lines, "string a [ABob\xC3\xA9] 1")) << testing::PrintToString(lines);
    EXPECT_FALSE(Has(lines, "the game saw enter"));

    // The login is next: user name typed, Tab to the password, OK clicked.
    Frame();
    ASSERT_EQ(InputQueryM_OpenCount(), 1);
    l = Top();
    Type("al");
    Press(SDL_SCANCODE_TAB);
    Press(SDL_SCANCODE_BACKSPACE);
    Press(SDL_SCANCODE_BACKSPACE);
    Type("xy");
    PushClick(l.ok[0], l.ok[1]);
    lines = Frame();
    EXPECT_TRUE(Has(lines, "login b meal xy 5")) << testing::PrintToString(lines);

    // The number last: Escape cancels with an empty text.
    Frame();
    ASSERT_EQ(InputQueryM_OpenCount(), 1);
    Type("12");
    Press(SDL_SCANCODE_ESCAPE);
    lines = Frame();
    EXPECT_TRUE(Has(lines, "string c [] 0")) << testing::PrintToString(lines);
    Frame();
    EXPECT_EQ(InputQueryM_OpenCount(), 0);
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(EntryDialogs, CancelByClickAndHeadlessDialogsAnswerAsClosed) {
    Start(kAsyncGame);
    Frame();
    const Layout l = Top();
    Type("zz");
    PushClick(l.cancel[0], l.cancel[1]);
    // Nobody to answer the dialogs after this one: headless, they close at once.
    Shim_SetEntryDialogsDriven(false);
    Lines lines;
    auto add = [&](const Lines& more) { lines.insert(lines.end(), more.begin(), more.end()); };
    if (!InputQueryM_Available()) {
        for (int i = 0; i < 3; ++i) add(Frame());
    } else {
        // A display shows them to a person: each is closed by its Cancel button.
        add(Frame());
        for (int i = 0; i < 2; ++i) {
            add(Frame());
            ASSERT_EQ(InputQueryM_OpenCount(), 1) << testing::PrintToString(lines);
            const Layout next = Top();
            PushClick(next.cancel[0], next.cancel[1]);
            add(Frame());
        }
    }
    EXPECT_EQ(lines, (Lines{"string a [] 0", "login b   0", "string c [] 0"}));
    EXPECT_EQ(InputQueryM_OpenCount(), 0);
}

const char* kMessageGame = R"(game "Messages"
window 200 150
font fnt_block
    strip 2 "AB" fill 20 12 0xFFFFFFFF
object obj_tell
    event create:
        draw_set_font(fnt_block);
        m = show_message_async("AB");
        q = show_question_async("AB");
    event step:
        show_debug_message("step");
    event other 63:
        which = "?";
        if (ds_map_find_value(async_load, "id") == m) which = "message";
        if (ds_map_find_value(async_load, "id") == q) which = "question";
        show_debug_message(which + " [" + string(ds_map_find_value(async_load, "result")) + "] " +
                           string(ds_map_find_value(async_load, "status")));
room rm_tell
    size 200 150
    speed 30
    colour 0x400000
    instance obj_tell 0 0
)";

// The asynchronous message and question stay open over a game that goes on
// stepping, one at a time, until the player answers them.
TEST_F(EntryDialogs, MessagesAndQuestionsLetTheGameRunUntilAnswered) {
    Start(kMessageGame);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Frame(), (Lines{"step"}));
        ASSERT_EQ(InputQueryM_OpenCount(), 1);
    }
    // The message in the game's font, with OK alone.
    Layout l = Top();
    auto px = Screen();
    EXPECT_EQ(At(px, l.box[0] + 8 + 2, l.box[1] + 26 + 6), 0x000000u);
    EXPECT_EQ(l.cancel[0], 0);
    Press(SDL_SCANCODE_RETURN);
    Lines lines = Frame();
    EXPECT_TRUE(Has(lines, "message [0] 1")) << testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "step"));

    // The question next, answered No by its button.
    EXPECT_EQ(Frame(), (Lines{"step"}));
    ASSERT_EQ(InputQueryM_OpenCount(), 1);
    l = Top();
    PushClick(l.cancel[0], l.cancel[1]);
    lines = Frame();
    EXPECT_TRUE(Has(lines, "question [] 0")) << testing::PrintToString(lines);
    EXPECT_EQ(InputQueryM_OpenCount(), 0);
    EXPECT_TRUE(m_reports.empty());
}

// The modal loop sleeps between repaints: the first sleep looks at the window
// and types the answer, as a player would.
std::vector<uint32_t> g_seen;
bool g_answered = false;
void PlayerAtTheModal(uint32_t) {
    if (g_answered || InputQueryM_OpenCount() != 1) return;
    g_answered = true;
    g_seen = Screen();
    Type("yz");
    Press(SDL_SCANCODE_KP_ENTER);
}

TEST_F(EntryDialogs, TheModalFormHoldsGameCodeWhileTheWindowRepaints) {
    g_seen.clear();
    g_answered = false;
    Timing_SetSystemSleep(PlayerAtTheModal);
    Start(kModalGame);
    const Lines lines = Frame();
    EXPECT_EQ(lines, (Lines{"modal [xyz]"}));
    ASSERT_EQ(g_seen.size(), size_t(W) * H);
    // The dialog was on screen while the step waited: its prompt bar in the game's font.
    const int dw = W - 8, x0 = (W - dw) / 2;
    const int dh = 18 + 8 + 12 + 8 + 18 + 8 + 20 + 8, y0 = (H - dh) / 2;
    EXPECT_EQ(At(g_seen, x0 + 8 + 4, y0 + 26 + 6), 0x000000u);
    EXPECT_EQ(At(g_seen, x0 + 8 + 24, y0 + 26 + 6), 0xE0E0E0u);
    EXPECT_EQ(InputQueryM_OpenCount(), 0);
    Timing_SetSystemSleep(nullptr);
}

// The file dialogs browse: the save dialog lists the folder through each
// type of the game's filter (Tab changes it), refuses a name in a missing
// folder, gives a bare name the type's extension and asks before it replaces
// a file; the open dialog walks into a folder. The chosen place is the
// game's to write: one in the working folder lands in the save area, one
// elsewhere is written as it stands, and a path beside it nobody picked is not.
std::deque<std::function<void()>> g_player;
void PlayerAtTheFileDialog(uint32_t) {
    if (InputQueryM_OpenCount() != 1 || g_player.empty()) return;
    auto next = std::move(g_player.front());
    g_player.pop_front();
    next();
}

void TypeAndEnter(const char* text) {
    Type(text);
    Press(SDL_SCANCODE_RETURN);
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(EntryDialogs, FileDialogsBrowseByTypeRefuseMissingFoldersAndAskBeforeReplacing) {
    const std::string folder = m_dir.path();
    testsupport::TempDir elsewhere, work;
    const std::string away = elsewhere.path();
    // A working folder of the test's own: a name under the working folder
    // lands in the save area, so run from the system's temporary folder
    // both folders here would.
    const std::filesystem::path oldWork = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    struct BackToOldWork {
        const std::filesystem::path& path;
        ~BackToOldWork() { std::filesystem::current_path(path); }
    } backToOldWork{oldWork};
    std::filesystem::create_directories(folder + "/levels");
    testsupport::WriteFile(folder + "/levels/one.txt", "1");
    testsupport::WriteFile(folder + "/picture.png", "p");
    testsupport::WriteFile(away + "/keep.txt", "old");
    const std::string game = std::string(R"(game "Files"
window 200 150
font fnt_block
    strip 2 "AB" fill 20 12 0xFFFFFFFF
script write_to:
    var f; f = file_text_open_write(argument0);
    if (f >= 0) { file_text_write_string(f, "kept"); file_text_close(f); }
object obj_ask
    event create:
        draw_set_font(fnt_block);
        asked = false;
    event step:
        if (!asked) {
            asked = true;
            s = get_save_filename_ext("Text files|*.txt|Pictures|*.png", "", ")") + folder + R"(", "Save");
            show_debug_message("save [" + s + "]");
            write_to(s);
            o = get_open_filename_ext("Text files|*.txt", "", ")" + folder + R"(", "Open");
            show_debug_message("open [" + o + "]");
            a = get_save_filename_ext("Text files|*.txt", "", ")" + away + R"(", "Save");
            show_debug_message("away [" + a + "]");
            write_to(a);
            write_to(")" + away + R"(/other.txt");
        }
room rm_ask
    size 200 150
    speed 30
    instance obj_ask 0 0
)";
    std::vector<std::string> listed[3];
    std::string shown[4];
    g_player = {
        [&] {
            listed[0] = InputQueryM_TopFiles(nullptr);
            Press(SDL_SCANCODE_TAB);
        },
        [&] {
            listed[1] = InputQueryM_TopFiles(nullptr);
            shown[0] = InputQueryM_TopText();
            Press(SDL_SCANCODE_TAB);
        },
        [&] {
            listed[2] = InputQueryM_TopFiles(nullptr);
            TypeAndEnter("missing/notes");
        },
        [&] {
            shown[1] = InputQueryM_TopText();
            for (int i = 0; i < 13; ++i) Press(SDL_SCANCODE_BACKSPACE);
            TypeAndEnter("notes");
        },
        [] { TypeAndEnter("levels/"); },
        [] {
            Press(SDL_SCANCODE_DOWN);
            Press(SDL_SCANCODE_DOWN);  // "../", then one.txt
            Press(SDL_SCANCODE_RETURN);
        },
        [] { TypeAndEnter("keep"); },
        [&] {
            shown[2] = InputQueryM_TopText();
            Press(SDL_SCANCODE_ESCAPE);  // no: the name stays to be changed
        },
        [&] {
            shown[3] = InputQueryM_TopText();
            Press(SDL_SCANCODE_RETURN);  // the same name again: asked again
        },
        [] { Press(SDL_SCANCODE_RETURN); },  // yes
    };
    Timing_SetSystemSleep(PlayerAtTheFileDialog);
    Start(game.c_str());
    const Lines lines = Frame();
    Timing_SetSystemSleep(nullptr);
    const size_t unplayed = g_player.size();
    g_player.clear();
    EXPECT_EQ(unplayed, 0u);
    const auto has = [](const std::vector<std::string>& list, const char* name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    for (const auto& list : listed) {
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front(), "../");
        EXPECT_TRUE(has(list, "levels/"));
    }
    EXPECT_FALSE(has(listed[0], "picture.png")) << "not a text file";
    EXPECT_TRUE(has(listed[1], "picture.png")) << "the second type lists pictures";
    EXPECT_TRUE(Holds(shown[0], "Pictures (*.png)")) << shown[0];
    EXPECT_FALSE(has(listed[2], "picture.png")) << "Tab comes round to the first type";
    EXPECT_TRUE(Holds(shown[1], "does not exist")) << shown[1];
    EXPECT_TRUE(Holds(shown[2], away + "/keep.txt already exists")) << shown[2];
    EXPECT_FALSE(Holds(shown[3], "already exists")) << shown[3];
    EXPECT_EQ(lines, (Lines{"save [" + folder + "/notes.txt]", "open [" + folder + "/levels/one.txt]",
                            "away [" + away + "/keep.txt]"}));
    EXPECT_FALSE(std::filesystem::exists(folder + "/notes.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));
    EXPECT_EQ(testsupport::ReadFile(folder + "/Files/notes.txt"), "kept") << "the working folder's name lands in the save area";
    EXPECT_EQ(testsupport::ReadFile(away + "/keep.txt"), "kept") << "the picked place outside is written as it stands";
    EXPECT_FALSE(std::filesystem::exists(away + "/other.txt")) << "a path beside it, not picked, is not";
}

}  // namespace
