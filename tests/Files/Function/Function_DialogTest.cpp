// The dialog built-ins as game code calls them: texts shown, answers
// returned, the asynchronous queue (oldest first, one at a time) and the
// event-63 maps field by field, and closed dialogs when no one answers.
#include "Files/Function/Function_Dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Files/Buffer/IBuffer.h"
#include "Files/Debug/InputQuery.h"
#include "Files/Function/Function_D3DPrimitive.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_Interaction.h"
#include "Files/Function/Function_Services.h"
#include "Files/Function/Function_Math.h"
#include "Files/IO/IO_Main.h"
#include "Files/Networking/Http.h"
#include "Files/Support/DS_Map.h"
#include "Shim/Win32/Shim_Dialog.h"
#include "Shim/Win32/Win32Shim.h"
#include "support/ConsoleCapture.h"
#include "support/FileAreas.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"

using testsupport::ScriptHarness;

namespace {

using Fields = std::map<std::string, std::string>;

// Script expressions run against the dialog built-ins while hooks take the place of the windows.
// Requests that reach the dialog hook are kept in shown and answered from the front of answers;
// message box texts go to boxes. Eval makes the call, and for an asynchronous one Event then
// finishes the request and hands back its map. With answers empty the hook returns a default
// ShimDialogAnswer, which the tests count as a closed dialog. The hooks hold a pointer to the
// fixture, so TearDown has to take them out before it is destroyed.
class DialogFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        IO_Init();
        // The global console pointer is kept before it is replaced, so that TearDown can put it
        // back; until then console output collects in m_capture.
        m_console = DebugConsole;
        DebugConsole = &m_capture;
        Shim_SetMessageBoxHook([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return SHIM_IDOK;
        });
        // The request is recorded before an answer is looked for, so a dialog that ends up closed
        // still counts in shown.
        Shim_SetDialogHook([this](const ShimDialogRequest& r) {
            shown.push_back(r);
            if (answers.empty()) return ShimDialogAnswer{};
            ShimDialogAnswer a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    void TearDown() override {
        // A test can end with a request still on the list, as the message formatting test does, so
        // this comes before the hooks and the console are taken away.
        Http_Shutdown();
        // The display test's box hook refers to that test's local variables. Clearing it here also
        // covers the case where an ASSERT leaves the test early.
        Shim_SetSystemBoxHook(nullptr);
        Shim_SetDialogHook(nullptr);
        Shim_SetMessageBoxHook(nullptr);
        DebugConsole = m_console;
        IO_Shutdown();
    }
    testsupport::HeldValue Eval(const std::string& e) { return h.Eval(e, true); }
    void Answer(bool ok, const std::string& text = "", const std::string& password = "") {
        answers.push_back(ShimDialogAnswer{ok, text, password});
    }
    // The oldest complete request's event: its number and map fields; the
    // request goes as the walk would take it.
    Fields Event(int* number = nullptr) {
        // The loop has no break: each complete request replaces the one before, so the one nearest
        // the tail wins. That is the oldest as long as new requests join at the head.
        HTTP_REQ_CONTEXT* done = nullptr;
        for (HTTP_REQ_CONTEXT* c = Http_ListHead(); c != nullptr; c = c->m_pNext)
            if (c->m_state == HTTP_STATE_COMPLETE) done = c;
        // With nothing complete the result is an empty map and number keeps the caller's value.
        if (done == nullptr) return {};
        // The completion callback fills in the index of a ds_map and returns the event number.
        int32_t map = -1;
        const int n = done->m_pCompletion(done, done->m_pUserData, &map);
        if (number) *number = n;
        Fields f;
        // Keys are read as strings. ValueForm puts string values in quotes, so the text "12.5" and
        // the number 12.5 stay distinct in the comparisons.
        if (CDS_Map* m = DS_MapFromIndex(map))
            for (const VMValue* k = m->FindFirst(); k != nullptr; k = m->FindNext(k))
                f[k->str] = testsupport::ValueForm(m->Find(k)->value);
        // The fields are already copied into f, so the map can go. The request goes last because
        // the callback needed it and its user data.
        Http_DestroyMap(map);
        Http_RemoveRequest(done);
        return f;
    }

    ScriptHarness h{{InitMathFunctions, InitDSFunctions, InitInteractionFunctions}};
    std::vector<std::string> boxes;
    std::vector<ShimDialogRequest> shown;
    std::deque<ShimDialogAnswer> answers;
    testsupport::CaptureConsole m_capture;
    tagIConsole* m_console = nullptr;
};

TEST_F(DialogFunctions, MessagesFormatNumbersAndBreakLinesAtNumberSigns) {
    // Whole numbers show without decimals and fractions are rounded to two, so -1.999 becomes
    // -2.00. 10 to the power 20 is whole but beyond a 64-bit integer (about 9.2e18), and it shows
    // with decimals. chr(92) is a backslash, which keeps the number sign after it as a plain
    // character.
    const std::pair<const char*, const char*> cases[] = {
        {"3", "3"}, {"2.5", "2.50"}, {"-1.999", "-2.00"}, {"\"a#b\"", "a\rb"}, {"\"a\" + chr(92) + \"#b\"", "a#b"},
        // Whole numbers past 32 bits show as string() writes them.
        {"3000000000", "3000000000"}, {"-5000000000", "-5000000000"},
        {"power(10, 20)", "100000000000000000000.00"}, {"power(10, 400)", "inf"},
    };
    for (auto [arg, text] : cases) {
        // Emptied for each case, so that a size of 1 below means this call showed exactly one box.
        boxes.clear();
        EXPECT_EQ(Eval(std::string("show_message(") + arg + ")").real(), 1) << arg;
        ASSERT_EQ(boxes.size(), 1u) << arg;
        EXPECT_EQ(boxes[0], text) << arg;
    }
    // The asynchronous message writes its numbers the same way.
    Answer(true);
    // The asynchronous form goes through the dialog hook and not the message box hook, so its text
    // is looked for in shown.
    Eval("show_message_async(-5000000000)");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].prompt, "-5000000000");
}

TEST_F(DialogFunctions, PromptsShowTheirDefaultsAndReturnTheAnswer) {
    Answer(true, "typed");
    EXPECT_EQ(Eval("get_string(\"Name?\", 5)").text(), "typed");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, ShimDialogKind::Input);
    EXPECT_EQ(shown[0].prompt, "Name?");
    // A number given as the default of a text prompt gets two decimals even when it is whole,
    // unlike show_message, where 3 shows as "3".
    EXPECT_EQ(shown[0].text, "5.00");
    EXPECT_EQ(shown[0].caption, "Larkspire:Vireo");

    EXPECT_EQ(Eval("get_integer(\"n\", 7.6)").real(), 8);  // closed: the preset
    // The preset is rounded before it is shown, so the field and the result of a closed dialog
    // agree on 8.
    EXPECT_EQ(shown.back().text, "8");
    Answer(true, "12abc");
    EXPECT_EQ(Eval("get_integer(\"n\", 7.6)").real(), 12);
    Answer(true, "3.5");
    // Rounding applies to the preset and not to the answer: a typed 3.5 comes back with its
    // fraction.
    EXPECT_EQ(Eval("get_integer(\"n\", 0)").real(), 3.5);
    EXPECT_EQ(Eval("get_string(\"n\", \"def\")").text(), "");  // closed
    Answer(true);
    EXPECT_EQ(Eval("show_question(\"Sure?\")").real(), 1);
    // The one queued answer went to the question before, so this one counts as closed and gives 0.
    EXPECT_EQ(Eval("show_question(\"Sure?\")").real(), 0);
}

TEST_F(DialogFunctions, HeadlessDialogsAnswerAsClosedOnes) {
    Shim_SetDialogHook(nullptr);
    EXPECT_EQ(Eval("show_question(\"q\")").real(), 0);
    EXPECT_EQ(Eval("get_string(\"p\", \"d\")").text(), "");
    EXPECT_EQ(Eval("get_open_filename(\"Text|*.txt\", \"a.txt\")").text(), "");
    const int id = int(Eval("show_message_async(\"hi\")").real());
    // The whole map is compared: a message's event has no result or value field, and its status is
    // 1 even though nobody was there to answer.
    EXPECT_EQ(Event(), (Fields{{"id", std::to_string(id)}, {"status", "1"}}));
    Eval("get_integer_async(\"p\", 3)");
    Fields f = Event();
    EXPECT_EQ(f["status"], "0");
    // Looking up a missing key in f would give an empty text without quotes, so the quoted form
    // also shows that the field is present.
    EXPECT_EQ(f["result"], "\"\"");
}

// On a display a message or question is the system's box: the number signs
// of the game's text break its lines there, and its buttons give the answer.
TEST_F(DialogFunctions, OnADisplayBoxesBreakLinesAndAnswerByTheirButtons) {
    // Both hooks from SetUp would take the call before it became a system box, so they are removed
    // first.
    Shim_SetDialogHook(nullptr);
    Shim_SetMessageBoxHook(nullptr);
    const char* display = std::getenv("DISPLAY");
    // An existing DISPLAY is kept and otherwise ":0" is used. No real screen is needed, because
    // the system box hook below receives the box.
    const testsupport::ScopedEnv onDisplay("DISPLAY", display != nullptr ? display : ":0");
    const testsupport::ScopedEnv noDriver("SDL_VIDEODRIVER", nullptr);
    ASSERT_TRUE(Shim_HaveDisplay());
    std::vector<ShimSystemBox> seen;
    int press = 0;
    // press is captured by reference and read when the box appears, so the loop has to set it
    // before each Eval.
    Shim_SetSystemBoxHook([&](const ShimSystemBox& box) {
        seen.push_back(box);
        return press;
    });
    // The rows keep references to these two lists, so the lists must outlive the table.
    const std::vector<std::string> yesNo = {"Yes", "No"}, ok = {"OK"};
    const struct {
        const char* call;
        // -1 is a box closed without a button, which has to count as a no.
        int press;
        double result;
        const char* text;
        const std::vector<std::string>& buttons;
    } rows[] = {
        {"show_question(\"Keep#going?\")", SHIM_IDYES, 1, "Keep\ngoing?", yesNo},
        {"show_question(\"a#b#\")", SHIM_IDNO, 0, "a\nb\n", yesNo},
        {"show_question(\"Closed\" + chr(92) + \"#\")", -1, 0, "Closed#", yesNo},
        {"show_message(\"one#two\")", SHIM_IDOK, 1, "one\ntwo", ok},
    };
    for (const auto& r : rows) {
        seen.clear();
        press = r.press;
        EXPECT_EQ(Eval(r.call).real(), r.result) << r.call;
        ASSERT_EQ(seen.size(), 1u) << r.call;
        // The line breaks arrive here as \n, while the message box hook receives \r for the same
        // number sign.
        EXPECT_EQ(seen[0].text, r.text) << r.call;
        std::vector<std::string> labels;
        for (const auto& b : seen[0].buttons) labels.push_back(b.second);
        EXPECT_EQ(labels, r.buttons) << r.call;
        EXPECT_EQ(seen[0].caption, "Larkspire:Vireo") << r.call;
    }
}

TEST_F(DialogFunctions, AsynchronousDialogsShowOneAtATimeOldestFirst) {
    // Both answers are queued up front because the second dialog appears during the first Event
    // call, with no further script call to start it.
    Answer(true);
    Answer(true);
    const int first = int(Eval("show_message_async(\"one\")").real());
    const int second = int(Eval("show_message_async(\"two\")").real());
    EXPECT_EQ(second, first + 1);
    ASSERT_EQ(shown.size(), 1u);  // the second waits for the first's event
    EXPECT_EQ(shown[0].prompt, "one");
    int number = 0;
    EXPECT_EQ(Event(&number)["id"], std::to_string(first));
    EXPECT_EQ(number, 63);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].prompt, "two");
    EXPECT_EQ(Event()["id"], std::to_string(second));
}

TEST_F(DialogFunctions, AnswerMapsOfPromptsQuestionsAndLogins) {
    Answer(true, "12.5");
    int id = int(Eval("get_integer_async(\"n\", 4)").real());
    EXPECT_EQ(shown.back().text, "4");
    // The result field keeps the typed text as a string, and value carries the same answer read as
    // a number.
    EXPECT_EQ(Event(), (Fields{{"id", std::to_string(id)}, {"result", "\"12.5\""}, {"value", "12.5"}, {"status", "1"}}));
    Answer(true, "abc");
    Eval("get_string_async(\"n\", \"\")");
    EXPECT_EQ(Event()["value"], "0");
    Answer(false);
    id = int(Eval("show_question_async(\"q\")").real());
    // A closed question still delivers both fields, as an empty result and a value of 0, so game
    // code can read them without checking first.
    EXPECT_EQ(Event(), (Fields{{"id", std::to_string(id)}, {"result", "\"\""}, {"value", "0"}, {"status", "0"}}));
    Answer(true, "ab", "cd");
    id = int(Eval("get_login_async(\"me\", \"old\")").real());
    EXPECT_EQ(shown.back().text, "me");
    EXPECT_EQ(shown.back().password, "old");
    EXPECT_EQ(Event(), (Fields{{"id", std::to_string(id)}, {"username", "\"ab\""}, {"password", "\"cd\""}, {"status", "3"}}));
    Answer(true, "", "cd");
    Eval("get_login_async(\"\", \"\")");
    Fields f = Event();
    // An accepted login with an empty user name reports status 0, yet the password typed beside it
    // is still delivered.
    EXPECT_EQ(f["status"], "0");
    EXPECT_EQ(f["password"], "\"cd\"");
    // A number as the default password makes the call return 0 without queuing a request, so the
    // list checked next must be empty.
    EXPECT_EQ(Eval("get_login_async(\"me\", 5)").real(), 0);
    EXPECT_EQ(Http_ListHead(), nullptr);
}

TEST_F(DialogFunctions, LongDefaultsAreCutToTheBuffer) {
    Eval("get_string_async(\"p\", string_repeat(\"x\", 9000))");
    // 9000 characters are more than the buffer holds; one place less than its size remains for
    // text because of the ending null.
    EXPECT_EQ(shown.back().text.size(), size_t(INPUTQUERY_BUFFER - 1));
    Event();
}

// The answer's "value" is read as real() reads a text; get_integer takes the
// decimal number at the start of the answer. Neither reads hexadecimal,
// infinities or NaN.
TEST_F(DialogFunctions, TypedNumbersAreReadAsDecimals) {
    // Literals such as "\x01" "5" are split so that the hex escape does not take in the digit
    // after it. The text " -3.5e2 " covers white space, sign and exponent together: -3.5 times 100
    // is -350.
    const struct {
        const char* typed;
        const char* value;    // the asynchronous map's "value"
        double integer;       // get_integer's result
    } rows[] = {
        {"0x10", "0", 0},        {"inf", "0", 0},     {"-infinity", "0", 0}, {"nan", "0", 0},
        {"12.5", "12.5", 12.5},  {"12abc", "12", 12}, {" -3.5e2 ", "-350", -350},
        {"1\xC3\xA9" "2", "12", 1},  // real() drops the character, the number at the start stops there
        {"\x01" "5", "5", 0},   // real() cuts control characters; they are no white space before a number
        {".5", "0.5", 0.5},      {"1e", "1", 1},      {"+", "0", 0},
    };
    for (const auto& r : rows) {
        // Each dialog uses up one answer, so the text is queued again for the second reader. The
        // two can differ: a control character before 5 gives a value of 5 but an integer of 0.
        Answer(true, r.typed);
        Eval("get_integer_async(\"n\", 0)");
        EXPECT_EQ(Event()["value"], r.value) << r.typed;
        Answer(true, r.typed);
        EXPECT_EQ(Eval("get_integer(\"n\", 0)").real(), r.integer) << r.typed;
    }
}

// The entry field gives back at most 4096 UTF-16 units, within the answer
// buffer, whether typed or a long default accepted as it stands.
TEST_F(DialogFunctions, AcceptedAnswersStopAt4096Units) {
    // This hook replaces the fixture's and accepts the default unchanged, so what comes back shows
    // the limit on the answer alone.
    Shim_SetDialogHook([](const ShimDialogRequest& r) { return ShimDialogAnswer{true, r.text, ""}; });
    const struct {
        const char* character;
        // The emoji takes two units and four bytes, so 4096 units stop it at 2048 characters. The
        // euro sign takes one unit and three bytes: 2731 of them are 8193 bytes, and bytes run out
        // before units.
        size_t kept;  // characters
    } rows[] = {
        {"x", 4096},
        {"\xC3\xA9", 4096},
        {"\xF0\x9F\x98\x80", 2048},  // two units each
        {"\xE2\x82\xAC", 2731},        // three bytes each: the 8193-byte buffer is full first
    };
    for (const auto& r : rows) {
        const std::string c = r.character;
        const std::string repeat = "string_repeat(\"" + c + "\", 9000)";
        std::string kept;
        for (size_t i = 0; i < r.kept; ++i) kept += c;
        const std::string modal = Eval("get_string(\"p\", " + repeat + ")").text();
        // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of characters; the
        // message gives the sizes instead. The asynchronous text below is two bytes longer for its
        // quotes.
        EXPECT_TRUE(modal == kept) << c << ": " << modal.size() << " bytes back, not " << kept.size();
        Eval("get_string_async(\"p\", " + repeat + ")");
        const std::string async = Event()["result"];
        EXPECT_TRUE(async == "\"" + kept + "\"") << c << ": " << async.size() << " bytes back, not " << kept.size() + 2;
    }
}

TEST_F(DialogFunctions, StubsWriteTheirLine) {
    Eval("message_alpha(0.5)");
    EXPECT_EQ(Eval("show_menu(\"a|b\", 0)").real(), 0);
    EXPECT_EQ(Eval("get_directory(\"\")").text(), "");
    // The whole capture is compared to the letter, so an extra line or a changed spelling fails
    // the test.
    EXPECT_EQ(m_capture.out,
              "message_alpha(alpha) not impleneted\nshow_menu(str,default) not implemented.\n"
              "get_directory(dname) not implemented.\n");
}

// The place the player picks in a save dialog is the game's to write, by
// every family that writes; a path beside it that nobody picked, or the same
// name in other letters, is not.
class PickedSaveFile : public ::testing::Test {
protected:
    void SetUp() override {
        IO_Init();
        m_console = DebugConsole;
        DebugConsole = &m_capture;
        // picked is read when the dialog opens, so a test sets it before calling
        // get_save_filename.
        Shim_SetDialogHook([this](const ShimDialogRequest&) { return ShimDialogAnswer{true, picked, ""}; });
    }
    void TearDown() override {
        // Several of the programs leave buffers behind, so open files, the ini state and buffers
        // are cleared before the file layer shuts down.
        File_CloseAll();
        Ini_Reset();
        Buffer_DeleteAll();
        Shim_SetDialogHook(nullptr);
        DebugConsole = m_console;
        IO_Shutdown();
    }
    std::string picked;
    testsupport::FileAreas areas;
    ScriptHarness h{{InitMathFunctions, InitDSFunctions, InitInteractionFunctions, InitFileFunctions,
                     InitBufferFunctions, InitD3DModelFunctions}};
    testsupport::CaptureConsole m_capture;
    tagIConsole* m_console = nullptr;
};

TEST_F(PickedSaveFile, IsWrittenByEveryWriteFamilyAndNoOtherPathOutsideTheSaveArea) {
    const std::string outside = areas.root + "/documents/";
    std::filesystem::create_directories(outside);
    areas.PutSave("source.txt", "copied");
    // Each writes to the path in p; what the file then holds.
    const std::pair<const char*, const char*> families[] = {
        {"f = file_text_open_write(p); file_text_write_string(f, \"text\"); file_text_close(f);", "text"},
        {"f = file_text_open_append(p); file_text_write_string(f, \"appended\"); file_text_close(f);", "appended"},
        {"f = file_bin_open(p, 1); file_bin_write_byte(f, 66); file_bin_close(f);", "B"},
        {"f = file_bin_open(p, 2); file_bin_write_byte(f, 67); file_bin_close(f);", "C"},
        {"file_open_write(p); file_write_string(\"legacy\"); file_close();", "legacy"},
        {"ini_open(p); ini_write_string(\"s\", \"k\", \"ini\"); ini_close();", "k=ini"},
        {"b = buffer_create(1, 1, 1); buffer_write(b, 11, \"buffer\"); buffer_save(b, p);", "buffer"},
        {"b = buffer_create(8, 0, 1); buffer_write(b, 11, \"ranged\"); buffer_save_ext(b, p, 0, 6);", "ranged"},
        {"m = ds_map_create(); ds_map_add(m, \"k\", 1); ds_map_secure_save(m, p); ds_map_destroy(m);", ""},
        {"file_copy(\"source.txt\", p);", "copied"},
        {"m = d3d_model_create(); d3d_model_primitive_begin(m, pr_pointlist); d3d_model_vertex(m, 1, 2, 3);"
         "d3d_model_primitive_end(m); d3d_model_save(m, p);",
         "100"},
    };
    int n = 0;
    for (const auto& [program, held] : families) {
        SCOPED_TRACE(program);
        ++n;
        // Each family gets a new number in its file names, so neither a file nor a permission from
        // an earlier round can make it pass.
        picked = outside + "pick" + std::to_string(n) + ".sav";
        const std::string beside = outside + "other" + std::to_string(n) + ".sav";
        const std::string otherCase = outside + "PICK" + std::to_string(n) + ".sav";
        ASSERT_EQ(h.Eval("get_save_filename(\"Saves|*.sav\", \"\")", true).text(), picked);
        // The picked path comes first, so the two refusals are tried while a neighbouring file has
        // already been allowed and written.
        for (const std::string& path : {picked, beside, otherCase}) {
            h.Run("p = \"" + path + "\"; " + program, true);
            if (path == picked) {
                EXPECT_EQ(h.error, "");  // the others may find their handle refused
            }
        }
        ASSERT_TRUE(std::filesystem::exists(picked)) << m_capture.out;
        const std::string bytes = testsupport::ReadFile(picked);
        EXPECT_FALSE(bytes.empty());
        EXPECT_NE(bytes.find(held), std::string::npos) << bytes;
        EXPECT_FALSE(std::filesystem::exists(beside));
        // This needs a file system that tells upper and lower case apart; elsewhere the picked
        // file itself would be found under this name.
        EXPECT_FALSE(std::filesystem::exists(otherCase));
        // The captured output grows over all rounds, but the numbered name ties the message to
        // this family.
        EXPECT_NE(m_capture.out.find("Error! not allowing save with filename '" + beside + "'"), std::string::npos);
    }
    // Nothing else reached the folder outside the save area.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), n);
}

}  // namespace
