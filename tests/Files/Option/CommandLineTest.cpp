/*
 * Checks how a command line is cut into tokens and how the options among them set global state.
 * The tokenizer leaves its text in one shared buffer and returns a position, from which the caller
 * resumes. The parser's results are globals that outlast a parse, some of them kept even by the
 * next one, so the parser tests reset them before and after. Order within the line matters as
 * well, since an option can depend on those before it.
 */
#include "Files/Option/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Platform/MemoryManager.h"
#include "Win32/LarkspireM.h"

namespace {

// Each token is copied at once because the next call overwrites the shared buffer. The loop stops
// only at the terminator, so trailing separators cause one more call, which yields an empty token.
// Empty text yields no tokens.
std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> out;
    int position = 0;
    while (text.c_str()[position] != '\0') {
        position = NextCommandLineToken(position, text.c_str());
        out.emplace_back(CommandLine_Token());
    }
    return out;
}

using V = std::vector<std::string>;

TEST(CommandLineToken, SplitsOnSeparatorsOutsideQuotes) {
    struct Case {
        std::string text;
        V tokens;
    };
    // Quotes are dropped and do not end a token, so x"y z"w stays whole. The last text is written
    // as two literals because \x01b would be read as the single byte 0x1B.
    const Case cases[] = {
        {"a b", {"a", "b"}},
        {"  a\t\tb  ", {"a", "b", ""}},
        {"-game \"C:\\My Games\\data.win\"", {"-game", "C:\\My Games\\data.win"}},
        {"x\"y z\"w", {"xy zw"}},
        {"caf\xC3\xA9.win", {"caf", ".win"}},            // bytes of 0x80 and above separate
        {"\"caf\xC3\xA9 1.win\"", {"caf\xC3\xA9 1.win"}},  // ... but not inside quotes
        {"\"unterminated text", {"unterminated text"}},
        {"a\x01" "b", {"a", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

// The two leading spaces are skipped, abc fills 2 to 4, and 5 is the space after it. Passing 5
// back in skips that space; 9 is the terminator.
TEST(CommandLineToken, ReturnsThePositionOfTheEndingByte) {
    EXPECT_EQ(NextCommandLineToken(0, "  abc def"), 5);
    EXPECT_STREQ(CommandLine_Token(), "abc");
    EXPECT_EQ(NextCommandLineToken(5, "  abc def"), 9);
    EXPECT_STREQ(CommandLine_Token(), "def");
}

TEST(CommandLineToken, LongTokensAreCutToTheBuffer) {
    std::string text(10000, 'x');
    text += " next";
    int end = NextCommandLineToken(0, text.c_str());
    // The scan runs to the real end of the token even though the buffer is full. Stopping at the
    // cut would hand out the remaining characters as a further token.
    EXPECT_EQ(end, 10000);
    EXPECT_EQ(std::string(CommandLine_Token()), std::string(kCommandLineTokenSize - 1, 'x'));
    NextCommandLineToken(end, text.c_str());
    EXPECT_STREQ(CommandLine_Token(), "next");
}

class ParseCommandLineTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    // The game name is freed through MemoryManager and then set to null. Without the null, the
    // TearDown of one test followed by the SetUp of the next would free the same block twice.
    static void ResetAll() {
        CommandLine_Reset();
        MemoryManager::Free(g_GameFileName);
        g_GameFileName = nullptr;
    }
};

// Some switches turn a flag off: -noerrors and -oldexec clear settings that are otherwise on. The
// unknown option is passed over without stopping the parse.
TEST_F(ParseCommandLineTest, SwitchesSetTheirFlags) {
    ParseCommandLine("larkspire -trace -ext -noerrors -oldexec -noaudio -inawindow -steam -software "
                     "-audiodebug -unknown");
    EXPECT_TRUE(g_Trace);
    EXPECT_TRUE(g_ExternalCallsOff);
    EXPECT_FALSE(g_ErrorDialogs);
    EXPECT_FALSE(g_UseBytecode);
    EXPECT_TRUE(g_NoAudio);
    EXPECT_TRUE(g_InAWindow);
    EXPECT_TRUE(g_SteamWanted);
    EXPECT_TRUE(g_SoftwareVertexProcessing);
    EXPECT_EQ(g_OverlayFlags, 16);
    EXPECT_FALSE(g_DebugMode);
}

// -TRACE differs in case and -traced only begins like an option, so neither counts. As -Game is
// not recognised either, the name after it is not taken and the pointer stays null.
TEST_F(ParseCommandLineTest, OptionsAreCaseSensitiveAndWhole) {
    ParseCommandLine("larkspire -TRACE -traced -Game x.win");
    EXPECT_FALSE(g_Trace);
    EXPECT_EQ(g_GameFileName, nullptr);
}

// Values arrive through the shared token buffer, so a name kept as a bare pointer would change
// with the next token. The game name is owned by MemoryManager and must be released there.
TEST_F(ParseCommandLineTest, ValuesAreKeptAsCopies) {
    ParseCommandLine("larkspire -game \"my game/data.win\" -exit back.win -dir start -record rec.bin");
    ASSERT_NE(g_GameFileName, nullptr);
    EXPECT_STREQ(g_GameFileName, "my game/data.win");
    EXPECT_TRUE(MemoryManager::IsTracked(g_GameFileName));
    EXPECT_STREQ(g_ExitPackageName, "back.win");
    EXPECT_STREQ(g_StartFolderName, "start");
    EXPECT_STREQ(g_InputFileName, "rec.bin");
    EXPECT_TRUE(g_RecordInput);
    ParseCommandLine("larkspire -game other.win -playback play.bin");
    EXPECT_STREQ(g_GameFileName, "other.win");
    EXPECT_STREQ(g_InputFileName, "play.bin");  // the two options share one name; the later wins
    EXPECT_TRUE(g_PlaybackInput);
    EXPECT_FALSE(g_RecordInput);  // reset by the new parse
}

// Reading past the last option gives an empty token, and that is stored as a real string. A null
// name therefore still means that no -game was given.
TEST_F(ParseCommandLineTest, MissingValueReadsAsEmptyText) {
    ParseCommandLine("larkspire -game");
    ASSERT_NE(g_GameFileName, nullptr);
    EXPECT_STREQ(g_GameFileName, "");
}

TEST_F(ParseCommandLineTest, DebugOnlyBeforeAGameIsKnown) {
    // Options act from left to right: here -debug is met while no game name is set, whereas in the
    // second line -game has already set one and -debug is ignored.
    ParseCommandLine("larkspire -debug -game a.win");
    EXPECT_TRUE(g_DebugMode);
    EXPECT_EQ(g_OverlayFlags, 2);
    EXPECT_TRUE(g_PhysicsReportAsserts);
    ResetAll();
    ParseCommandLine("larkspire -game a.win -debug");
    EXPECT_FALSE(g_DebugMode);
    EXPECT_EQ(g_OverlayFlags, 0);
}

// There is no reset between the two parses, so this shows what a bare parse clears by itself:
// debug mode, audio and overlay flags go back, while trace and the error dialog setting survive.
TEST_F(ParseCommandLineTest, FirstGroupResetsEachParseTheRestIsKept) {
    ParseCommandLine("larkspire -debug -noaudio -trace -noerrors");
    ParseCommandLine("larkspire");
    EXPECT_FALSE(g_DebugMode);
    EXPECT_FALSE(g_NoAudio);
    EXPECT_EQ(g_OverlayFlags, 0);
    EXPECT_TRUE(g_Trace);
    EXPECT_FALSE(g_ErrorDialogs);
}

// -intel sets two flags and -vanillaGFX only its own. The reset in between keeps the first line's
// flags from showing up in the second check.
TEST_F(ParseCommandLineTest, IntelAndVanillaGraphicsAreIndependent) {
    ParseCommandLine("larkspire -intel -vanillaGFX");
    EXPECT_TRUE(g_ClearByDrawing);
    EXPECT_TRUE(g_SmallVertexBuffers);
    EXPECT_TRUE(g_VanillaGraphics);
    ResetAll();
    ParseCommandLine("larkspire -vanillaGFX");
    EXPECT_FALSE(g_ClearByDrawing);
    EXPECT_FALSE(g_SmallVertexBuffers);
    EXPECT_TRUE(g_VanillaGraphics);
}

TEST_F(ParseCommandLineTest, LogFilesSwitchTheConsoleSinks) {
    ParseCommandLine("larkspire -output out.log -debugoutput debug.log");
    EXPECT_TRUE(g_ConsoleSinks.outputFile);
    EXPECT_STREQ(g_ConsoleSinks.outputName, "out.log");
    EXPECT_TRUE(g_ConsoleSinks.debugOutputFile);
    EXPECT_STREQ(g_ConsoleSinks.debugOutputName, "debug.log");
    // A name the console cannot hold whole turns that log off instead of cutting it.
    std::string longName(2000, 'n');
    ParseCommandLine(("larkspire -output " + longName).c_str());
    EXPECT_FALSE(g_ConsoleSinks.outputFile);
    // The second line does not mention this log, so it stays on from the first parse; refusing one
    // name leaves the other sink alone.
    EXPECT_TRUE(g_ConsoleSinks.debugOutputFile);
}

}  // namespace
