/*
 * Checks where console text ends up: log files, the debug form, the debugger, stdout and stderr.
 * The sinks are switched on through the global g_ConsoleSinks, which the fixture resets before and
 * after each test. Callback lines are gathered in two global lists, while StreamToFile diverts a
 * standard stream to a file and gives it back when its text is read. The terminal tests also
 * depend on records of reports and notices that outlive a call, so their fixture empties those as
 * well.
 */
#include "Files/Base/Console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Shim/Win32/Win32Shim.h"
#include "support/TestSupport.h"

namespace {

// The sink callbacks capture nothing, so what they receive has to be kept outside the fixture.
std::vector<std::string> g_formLines;
std::vector<std::string> g_debuggerLines;

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_formLines.clear();
        g_debuggerLines.clear();
        g_ConsoleSinks = ConsoleSinks{};
    }
    // Log names point into this test's temporary folder, so they are dropped before the folder
    // goes.
    void TearDown() override { g_ConsoleSinks = ConsoleSinks{}; }

    void LogDebugTo(const std::string& path) {
        g_ConsoleSinks.debugOutputFile = true;
        // The name is a fixed array, so a longer path would be cut to fit. Only the name is stored
        // here; the file first appears when something is written.
        std::snprintf(g_ConsoleSinks.debugOutputName, sizeof g_ConsoleSinks.debugOutputName, "%s", path.c_str());
    }
    void LogOutputTo(const std::string& path) {
        g_ConsoleSinks.outputFile = true;
        std::snprintf(g_ConsoleSinks.outputName, sizeof g_ConsoleSinks.outputName, "%s", path.c_str());
    }
    void ListenOnFormAndDebugger() {
        g_ConsoleSinks.debugFormAddMessage = [](const char* t) { g_formLines.emplace_back(t); };
        g_ConsoleSinks.debuggerAppendOutput = [](const char* t) { g_debuggerLines.emplace_back(t); };
    }

    testsupport::TempDir dir;
};

TEST_F(ConsoleTest, LongLinesReachEverySinkCutTo4095Bytes) {
    LogDebugTo(dir.file("debug.log"));
    ListenOnFormAndDebugger();
    // 4095 characters and a terminator make 4096 bytes. The line has no line end, so the whole
    // room goes to its text.
    std::string longLine(5000, 'x');
    DebugConsole->Output("%s", longLine.c_str());
    std::string cut(4095, 'x');
    EXPECT_EQ(testsupport::ReadFile(dir.file("debug.log")), cut);
    ASSERT_EQ(g_formLines.size(), 1u);
    EXPECT_EQ(g_formLines[0], cut);
    ASSERT_EQ(g_debuggerLines.size(), 1u);
    EXPECT_EQ(g_debuggerLines[0], cut);
}

TEST_F(ConsoleTest, GameTextWithPercentSignsIsWrittenAsFormatted) {
    LogOutputTo(dir.file("out.log"));
    // Used as a format, this text would ask for arguments that nobody passed. It must come out
    // byte for byte, so it may be formatted only once.
    const char* gameText = "100% done %s %d %n\n";
    OutputConsole->Output("%s", gameText);
    Console_DebugOutput("%s", gameText);  // the debug console has no file here
    EXPECT_EQ(testsupport::ReadFile(dir.file("out.log")), gameText);
}

TEST_F(ConsoleTest, EachConsoleAppendsToItsOwnFile) {
    LogDebugTo(dir.file("debug.log"));
    LogOutputTo(dir.file("out.log"));
    // Text from before the first write must survive, which shows that the log is opened for
    // appending.
    testsupport::WriteFile(dir.file("debug.log"), "earlier run\n");
    DebugConsole->Output("step %d\n", 1);
    OutputConsole->Output("game %s\n", "text");
    // Console_DebugOutput and DebugConsole end in the same log, in the order of the calls.
    Console_DebugOutput("step %d\n", 2);
    EXPECT_EQ(testsupport::ReadFile(dir.file("debug.log")), "earlier run\nstep 1\nstep 2\n");
    EXPECT_EQ(testsupport::ReadFile(dir.file("out.log")), "game text\n");
}

TEST_F(ConsoleTest, NullFormatWritesNothing) {
    LogDebugTo(dir.file("debug.log"));
    ListenOnFormAndDebugger();
    const char* none = nullptr;
    static_cast<TConsole*>(DebugConsole)->Output(none);
    // The console returns before it opens the log, so the file is not even created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("debug.log")));
    EXPECT_TRUE(g_formLines.empty());
    EXPECT_TRUE(g_debuggerLines.empty());
}

TEST_F(ConsoleTest, AnUnopenableLogFileIsSkippedAndOtherSinksStillReceive) {
    // The folders in this path do not exist, so the log cannot be opened.
    LogDebugTo(dir.file("no/such/folder/debug.log"));
    ListenOnFormAndDebugger();
    DebugConsole->Output("still here\n");
    ASSERT_EQ(g_formLines.size(), 1u);
    EXPECT_EQ(g_formLines[0], "still here\n");
    EXPECT_EQ(g_debuggerLines.size(), 1u);
}

// A console that is not a TConsole, as the error collector is.
struct CollectingConsole : tagIConsole {
    std::string text;
    void Output(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        // Text over 255 bytes is cut here, far more than this test sends.
        char buf[256];
        std::vsnprintf(buf, sizeof buf, format, args);
        va_end(args);
        text += buf;
    }
};

TEST_F(ConsoleTest, DebugOutputFollowsAReplacedDebugConsole) {
    CollectingConsole collector;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &collector;
    // Console_DebugOutput has to use whichever console DebugConsole points to at the time of the
    // call. The text is formatted once; a second pass would stumble over the bare percent sign in
    // "value 5%".
    Console_DebugOutput("value %d%%\n", 5);
    DebugConsole = saved;
    EXPECT_EQ(collector.text, "value 5%\n");
}

TEST_F(ConsoleTest, ShowMessageUsesTheWindowCaptionAndTopmostStyle) {
    std::string text, caption;
    unsigned style = 0;
    Shim_SetMessageBoxHook([&](const std::string& t, const std::string& c, unsigned s) {
        text = t, caption = c, style = s;
        return SHIM_IDOK;
    });
    Shim_SetWindowCaption("My Game");
    // The percent sign shows that the message is shown as it is and not used as a format.
    EXPECT_EQ(ShowMessage("caf\xC3\xA9 100%"), SHIM_IDOK);
    // The hook refers to locals of this test, and the caption is shared, so both are put back
    // before the checks.
    Shim_SetMessageBoxHook(nullptr);
    Shim_SetWindowCaption("");
    EXPECT_EQ(text, "caf\xC3\xA9 100%");
    EXPECT_EQ(caption, "My Game");
    // The style combines several flags, so just this bit is tested.
    EXPECT_TRUE(style & SHIM_MB_TOPMOST);
}

// What stderr or stdout receives while one lives (a file stands in for it).
class StreamToFile {
public:
    StreamToFile(FILE* stream, const std::string& path) : m_stream(stream), m_fd(fileno(stream)), m_path(path) {
        // Text still buffered from before belongs to the real stream, so it is flushed while the
        // descriptor still leads there.
        std::fflush(m_stream);
        // Keeps a second descriptor for the real stream, the only way back once dup2 has replaced
        // m_fd.
        m_saved = dup(m_fd);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // From here the stream's descriptor leads to the file. The extra descriptor fd is then no
        // longer needed and is closed.
        dup2(fd, m_fd);
        close(fd);
    }
    ~StreamToFile() { Restore(); }
    std::string Text() {
        // Restoring flushes the stream, so the file is complete when it is read, and failures
        // reported later reach the real stream.
        Restore();
        return testsupport::ReadFile(m_path);
    }

private:
    void Restore() {
        // A negative m_saved means the stream has been given back, so the destructor does nothing
        // after Text.
        if (m_saved < 0) return;
        // Flushed before the switch, or the last captured text would come out on the real stream
        // and be missing from the file.
        std::fflush(m_stream);
        dup2(m_saved, m_fd);
        close(m_saved);
        m_saved = -1;
    }
    FILE* m_stream;
    int m_fd;
    std::string m_path;
    int m_saved = -1;
};

std::string Times(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// A cut line keeps its line end in every sink, so the next line starts on a
// line of its own, and no sink gets half a UTF-8 character.
TEST_F(ConsoleTest, ACutLineKeepsItsLineEndAndWholeCharacters) {
    const std::string emoji = "\xF0\x9F\x98\x80", e = "\xC3\xA9";
    // At most 4095 bytes are kept. A cut line that ended in a line end gives up its last byte for
    // it: 4094 + 1. With "a" and 2046 two-byte characters the text has 4093 bytes, and one more
    // would leave no room for the line end. 1023 emoji take 4092 bytes, and the 3 left cannot hold
    // another. In the last row the text stops after 4093 bytes, since the emoji does not fit, and
    // already ends in a line end, so none is added.
    const struct {
        const char* what;
        std::string text;  // written as "%s"
        std::string kept;
    } rows[] = {
        {"line end kept", Times("x", 5000) + "\n", Times("x", 4094) + "\n"},
        {"no line end to keep", Times("x", 5000), Times("x", 4095)},
        {"two-byte character not halved", "a" + Times(e, 3000) + "\n", "a" + Times(e, 2046) + "\n"},
        {"four-byte character not cut", Times(emoji, 2000), Times(emoji, 1023)},
        // Kept text that ends in its own line end gets no second one.
        {"own line end at the cut", Times("x", 4093) + "\n" + Times("y", 900) + "\n", Times("x", 4093) + "\n"},
        {"own line end before a character stepped out of",
         Times("x", 4092) + "\n" + Times(emoji, 300) + "\n", Times("x", 4092) + "\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        LogOutputTo(dir.file("out.log"));
        // Logs are appended to, so the file of the previous row has to go first.
        std::filesystem::remove(dir.file("out.log"));
        ListenOnFormAndDebugger();
        g_formLines.clear();
        g_debuggerLines.clear();
        g_ConsoleSinks.echoToStdout = true;
        StreamToFile out(stdout, dir.file("stdout"));
        OutputConsole->Output("%s", r.text.c_str());
        // A second line shows whether the cut one was ended: without its line end, "next" would
        // stand on the same line.
        OutputConsole->Output("%s\n", "next");
        const std::string both = r.kept + "next\n";
        const std::string printed = out.Text();  // stdout back before anything reports
        // Compared inside EXPECT_TRUE, so a failure names the sink and does not print thousands of
        // characters.
        EXPECT_TRUE(testsupport::ReadFile(dir.file("out.log")) == both) << "the -output file";
        EXPECT_TRUE(printed == both) << "stdout";
        ASSERT_EQ(g_formLines.size(), 2u);
        EXPECT_TRUE(g_formLines[0] == r.kept) << "the debug form, " << g_formLines[0].size() << " bytes";
        ASSERT_EQ(g_debuggerLines.size(), 2u);
        EXPECT_TRUE(g_debuggerLines[0] == r.kept) << "the debugger, " << g_debuggerLines[0].size() << " bytes";
    }
}

// The game's message call: a line end in the format is kept too, and the
// debug console's log file keeps it as well.
TEST_F(ConsoleTest, AShownDebugMessageKeepsItsLineEnd) {
    LogOutputTo(dir.file("out.log"));
    LogDebugTo(dir.file("debug.log"));
    const std::string message(5000, 'm');
    // Here the line end comes from the format and not from the argument, so the cut has to look at
    // the finished text.
    OutputConsole->Output("%s\n", message.c_str());
    OutputConsole->Output("%s\n", "next");
    DebugConsole->Output("%s\n", message.c_str());
    const std::string expected = std::string(4094, 'm') + "\n";
    EXPECT_TRUE(testsupport::ReadFile(dir.file("out.log")) == expected + "next\n");
    EXPECT_TRUE(testsupport::ReadFile(dir.file("debug.log")) == expected);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search goes on one byte after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class TerminalConsoleTest : public ConsoleTest {
protected:
    void SetUp() override {
        // The base class resets the sinks, so the stderr sink can be switched on only after it.
        ConsoleTest::SetUp();
        g_ConsoleSinks.errorsToStderr = true;
        // Counts left open by an earlier test are written now, before the test diverts stderr, and
        // so cannot turn up in its captured text.
        Console_FlushRepeats();
        Console_ForgetNotices();
    }
    void TearDown() override {
        Console_ForgetNotices();
        ConsoleTest::TearDown();
    }
};

// The debug console keeps every notice; the terminal has each text once.
TEST_F(TerminalConsoleTest, NoticesReachTheDebugConsoleEachTimeAndStderrOncePerText) {
    LogDebugTo(dir.file("debug.log"));
    StreamToFile err(stderr, dir.file("err"));
    for (int i = 0; i < 3; ++i) {
        Console_Notice("cap met in %s\n", "file_text_write_string");
        Console_Notice("service absent\n");
    }
    // The format is the same but the argument differs. Notices are told apart by their finished
    // text, so this one is new to stderr.
    Console_Notice("cap met in %s\n", "buffer_save");
    EXPECT_EQ(err.Text(), "cap met in file_text_write_string\nservice absent\ncap met in buffer_save\n");
    const std::string log = testsupport::ReadFile(dir.file("debug.log"));
    EXPECT_EQ(Count(log, "cap met in file_text_write_string\n"), 3u);
    EXPECT_EQ(Count(log, "service absent\n"), 3u);
}

// A notice whose text carries a request id reaches stderr once for its key.
TEST_F(TerminalConsoleTest, AKeyedNoticeReachesStderrOnceWhateverItsText) {
    LogDebugTo(dir.file("debug.log"));
    StreamToFile err(stderr, dir.file("err"));
    // The id makes each text different, so only the key "cloud" can hold back the second and third
    // on stderr; the debug log still has all three.
    for (int id = 0; id < 3; ++id) Console_NoticeOnce("cloud", "request %d gets no answer\n", id);
    EXPECT_EQ(err.Text(), "request 0 gets no answer\n");
    const std::string log = testsupport::ReadFile(dir.file("debug.log"));
    EXPECT_EQ(Count(log, "gets no answer\n"), 3u);
}

TEST_F(TerminalConsoleTest, NoticesStayOffStderrWhenThatSinkIsOff) {
    g_ConsoleSinks.errorsToStderr = false;
    ListenOnFormAndDebugger();
    StreamToFile err(stderr, dir.file("err"));
    Console_Notice("quiet %d\n", 1);
    EXPECT_EQ(err.Text(), "");
    // Only the terminal copy is switched off; the debug form still receives the notice.
    EXPECT_EQ(g_formLines, std::vector<std::string>{"quiet 1\n"});
}

// Its count line later quotes just the heading: the rows of # are dropped, line ends become
// spaces, and the text stops before the blank lines, so "Divide by zero" is not repeated.
const char kDrawReport[] = "############\nERROR in\naction number 1\nof Draw Event\nfor object obj_main:\n\n\n"
                           "Divide by zero\n############\n";

// A report made every frame is written once; its count follows when it stops
// coming, and a report that comes again after that is written afresh.
TEST_F(TerminalConsoleTest, ARepeatedReportIsWrittenOnceThenCountedWhenItStops) {
    StreamToFile err(stderr, dir.file("err"));
    for (int frame = 0; frame < 97; ++frame) {
        Console_ReportError(kDrawReport);
        // Reported in the even frames 0 to 96, which makes 49 times: one written and 48 counted.
        // The frame left out in between is too short a pause to close the count. The text has no
        // line end, and one is added on output.
        if (frame % 2 == 0) Console_ReportError("larkspire: could not save slot1.sav");
        Console_EndFrame();
    }
    // After this many frames without either report, both counts are written, in the order in which
    // the reports first came.
    for (int frame = 0; frame < kConsoleQuietFrames; ++frame) Console_EndFrame();
    Console_ReportError(kDrawReport);
    // The report came just once since its count was closed, so the flush adds no further line.
    Console_FlushRepeats();
    const std::string text = err.Text();
    EXPECT_EQ(text, std::string(kDrawReport) + "larkspire: could not save slot1.sav\n" +
                        "larkspire: repeated 96 more times: ERROR in action number 1 of Draw Event for object obj_main:\n"
                        "larkspire: repeated 48 more times: larkspire: could not save slot1.sav\n" + kDrawReport)
        << text;
}

// At the end, counts not yet written are: a game that ends while its error
// still repeats says how often it came.
TEST_F(TerminalConsoleTest, TheEndWritesTheCountsStillOpen) {
    StreamToFile err(stderr, dir.file("err"));
    // The first is written at once and the other two are counted, which gives "repeated 2 more
    // times". The single report after it gets no count line.
    for (int i = 0; i < 3; ++i) Console_ReportError("once more\n");
    Console_ReportError("a single one\n");
    Console_FlushRepeats();
    Console_FlushRepeats();  // nothing left to write
    EXPECT_EQ(err.Text(), "once more\na single one\nlarkspire: repeated 2 more times: once more\n");
}

// The terminal's records are bounded: a 257th distinct report writes the
// counts so far and starts again; notices past 4096 texts stay off stderr.
TEST_F(TerminalConsoleTest, ManyDistinctReportsAndNoticesStayBounded) {
    StreamToFile err(stderr, dir.file("err"));
    Console_ReportError("first\n");
    Console_ReportError("first\n");
    // With "first" these make 256 distinct reports, which fills the records without going over.
    for (int i = 0; i < 255; ++i) Console_ReportError(("other " + std::to_string(i) + "\n").c_str());
    Console_ReportError("one too many\n");
    // The records were emptied by the report before, so this is written in full and not counted.
    Console_ReportError("first\n");
    Console_FlushRepeats();
    for (int i = 0; i < 4097; ++i) Console_Notice("notice %d\n", i);
    const std::string text = err.Text();
    // The count comes only when the 257th report arrives, and "first" is then new again.
    const size_t count = text.find("larkspire: repeated 1 more time: first\n");
    ASSERT_NE(count, std::string::npos) << text;
    EXPECT_LT(text.find("other 254\n"), count);
    EXPECT_LT(count, text.find("one too many\n"));
    // Twice as a report, before and after the restart, and once at the end of the count line.
    EXPECT_EQ(Count(text, "first\n"), 3u);
    EXPECT_EQ(Count(text, "repeated"), 1u);
    // Numbering starts at 0, so 4095 is the 4096th text and the last one to reach stderr.
    EXPECT_NE(text.find("notice 4095\n"), std::string::npos);
    EXPECT_EQ(text.find("notice 4096\n"), std::string::npos);
}

}  // namespace
