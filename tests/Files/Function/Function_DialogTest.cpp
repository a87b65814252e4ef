// The dialog built-ins as game code calls them: texts shown, answers
// returned, the asynchronous queue (oldest first, one at a time) and the
// event-63 maps field by field, and closed dialogs when no one answers.
#include "Files/Function/Function_Dialog.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "Files/Debug/InputQuery.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_Interaction.h"
#include "Files/Function/Function_Services.h"
#include "Files/Function/Function_Math.h"
#include "Files/IO/IO_Main.h"
#include "Files/Networking/Http.h"
#include "Files/Support/DS_Map.h"
#include "Shim/Win32/Shim_Dialog.h"
#include "Shim/Win32/Win32Shim.h"
#include "support/ConsoleCapture.h"
#include "support/ScriptHarness.h"

using testsupport::ScriptHarness;

namespace {

using Fields = std::map<std::string, std::string>;

class DialogFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        IO_Init();
        m_console = DebugConsole;
        DebugConsole = &m_capture;
        Shim_SetMessageBoxHook([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return SHIM_IDOK;
        });
        Shim_SetDialogHook([this](const ShimDialogRequest& r) {
            shown.push_back(r);
            if (answers.empty()) return ShimDialogAnswer{};
            ShimDialogAnswer a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    void TearDown() override {
        Http_Shutdown();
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
        HTTP_REQ_CONTEXT* done = nullptr;
        for (HTTP_REQ_CONTEXT* c = Http_ListHead(); c != nullptr; c = c->m_pNext)
            if (c->m_state == HTTP_STATE_COMPLETE) done = c;
        if (done == nullptr) return {};
        int32_t map = -1;
        const int n = done->m_pCompletion(done, done->m_pUserData, &map);
        if (number) *number = n;
        Fields f;
        if (CDS_Map* m = DS_MapFromIndex(map))
            for (const VMValue* k = m->FindFirst(); k != nullptr; k = m->FindNext(k))
                f[k->str] = testsupport::ValueForm(m->Find(k)->value);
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
    const std::pair<const char*, const char*> cases[] = {
        {"3", "3"}, {"2.5", "2.50"}, {"-1.999", "-2.00"}, {"\"a#b\"", "a\rb"}, {"\"a\" + chr(92) + \"#b\"", "a#b"},
    };
    for (auto [arg, text] : cases) {
        boxes.clear();
        EXPECT_EQ(Eval(std::string("show_message(") + arg + ")").real(), 1) << arg;
        ASSERT_EQ(boxes.size(), 1u) << arg;
        EXPECT_EQ(boxes[0], text) << arg;
    }
}

TEST_F(DialogFunctions, PromptsShowTheirDefaultsAndReturnTheAnswer) {
    Answer(true, "typed");
    EXPECT_EQ(Eval("get_string(\"Name?\", 5)").text(), "typed");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, ShimDialogKind::Input);
    EXPECT_EQ(shown[0].prompt, "Name?");
    EXPECT_EQ(shown[0].text, "5.00");
    EXPECT_EQ(shown[0].caption, "Larkspire:Vireo");

    EXPECT_EQ(Eval("get_integer(\"n\", 7.6)").real(), 8);  // closed: the preset
    EXPECT_EQ(shown.back().text, "8");
    Answer(true, "12abc");
    EXPECT_EQ(Eval("get_integer(\"n\", 7.6)").real(), 12);
    Answer(true, "3.5");
    EXPECT_EQ(Eval("get_integer(\"n\", 0)").real(), 3.5);
    EXPECT_EQ(Eval("get_string(\"n\", \"def\")").text(), "");  // closed
    Answer(true);
    EXPECT_EQ(Eval("show_question(\"Sure?\")").real(), 1);
    EXPECT_EQ(Eval("show_question(\"Sure?\")").real(), 0);
}

TEST_F(DialogFunctions, HeadlessDialogsAnswerAsClosedOnes) {
    Shim_SetDialogHook(nullptr);
    EXPECT_EQ(Eval("show_question(\"q\")").real(), 0);
    EXPECT_EQ(Eval("get_string(\"p\", \"d\")").text(), "");
    EXPECT_EQ(Eval("get_open_filename(\"Text|*.txt\", \"a.txt\")").text(), "");
    const int id = int(Eval("show_message_async(\"hi\")").real());
    EXPECT_EQ(Event(), (Fields{{"id", std::to_string(id)}, {"status", "1"}}));
    Eval("get_integer_async(\"p\", 3)");
    Fields f = Event();
    EXPECT_EQ(f["status"], "0");
    EXPECT_EQ(f["result"], "\"\"");
}

TEST_F(DialogFunctions, AsynchronousDialogsShowOneAtATimeOldestFirst) {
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
    EXPECT_EQ(Event(), (Fields{{"id", std::to_string(id)}, {"result", "\"12.5\""}, {"value", "12.5"}, {"status", "1"}}));
    Answer(true, "abc");
    Eval("get_string_async(\"n\", \"\")");
    EXPECT_EQ(Event()["value"], "0");
    Answer(false);
    id = int(Eval("show_question_async(\"q\")").real());
    EXPECT_EQ(Event(), (Fields{{"id", std::to_string(id)}, {"result", "\"\""}, {"value", "0"}, {"status", "0"}}));
    Answer(true, "ab", "cd");
    id = int(Eval("get_login_async(\"me\", \"old\")").real());
    EXPECT_EQ(shown.back().text, "me");
    EXPECT_EQ(shown.back().password, "old");
    EXPECT_EQ(Event(), (Fields{{"id", std::to_string(id)}, {"username", "\"ab\""}, {"password", "\"cd\""}, {"status", "3"}}));
    Answer(true, "", "cd");
    Eval("get_login_async(\"\", \"\")");
    Fields f = Event();
    EXPECT_EQ(f["status"], "0");
    EXPECT_EQ(f["password"], "\"cd\"");
    EXPECT_EQ(Eval("get_login_async(\"me\", 5)").real(), 0);
    EXPECT_EQ(Http_ListHead(), nullptr);
}

TEST_F(DialogFunctions, LongDefaultsAreCutToTheBuffer) {
    Eval("get_string_async(\"p\", string_repeat(\"x\", 9000))");
    EXPECT_EQ(shown.back().text.size(), size_t(INPUTQUERY_BUFFER - 1));
    Event();
}

TEST_F(DialogFunctions, StubsWriteTheirLine) {
    Eval("message_alpha(0.5)");
    EXPECT_EQ(Eval("show_menu(\"a|b\", 0)").real(), 0);
    EXPECT_EQ(Eval("get_directory(\"\")").text(), "");
    EXPECT_EQ(m_capture.out,
              "message_alpha(alpha) not impleneted\nshow_menu(str,default) not implemented.\n"
              "get_directory(dname) not implemented.\n");
}

}  // namespace
