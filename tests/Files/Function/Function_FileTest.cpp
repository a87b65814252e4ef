// The file family as game code calls it, on both engines: text and binary
// handles written and read back byte for byte, the legacy file, file system
// and file name routines, INI documents and the registry list, and names
// that try to leave the save area.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Files/Buffer/IBuffer.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_Math.h"
#include "Files/Function/Function_Services.h"
#include "Files/Support/Win32/Support_FileM.h"
#include "support/ConsoleCapture.h"
#include "support/FakeOpener.h"
#include "support/FileAreas.h"
#include "support/ScriptHarness.h"

using testsupport::ScriptHarness;
using testsupport::ValueForm;

namespace {

namespace fs = std::filesystem;

// One script program with what it must leave behind. RunCases compares only the registers listed
// in expected, so a result a program sets beyond that list goes unchecked. The default error of ""
// is itself a check: a program that reports a message the case does not name fails.
struct Case {
    // Not owned. A program built at run time has to live in a string that outlasts the RunCases
    // call; a temporary in the call's own argument list just reaches far enough.
    const char* program;
    std::vector<const char*> expected;  // r0, r1, ... in ValueForm
    const char* error = "";             // the last reported message, "" for none
};

// Runs each test body once per engine, chosen by the bool parameter. The file routines keep their
// handles, buffers, INI document, registry list and search outside the fixture, so the fixture has
// to clear them itself between programs and at the end of a test.
class FileScript : public ::testing::TestWithParam<bool> {
protected:
    // Runs before the members are destroyed, so files still open are closed, and so written, while
    // the test's folders and the console capture still exist.
    void TearDown() override { Reset(); }
    // Drops the state the script routines keep between calls, but leaves the files on disk. Later
    // cases in one RunCases list can therefore build on files written by earlier ones, while their
    // handle numbers start again at 1.
    void Reset() {
        File_CloseAll();
        Buffer_DeleteAll();
        Ini_Reset();
        RegistryList_Clear();
        FileFind_Close();
    }
    bool bytecode() const { return GetParam(); }

    // Runs the cases in order on the one harness, with a Reset before each but none after the
    // last, so what the last program left open stays open until the next Reset. A compile error
    // ends this helper, not the calling test, because ASSERT only returns from the function it
    // stands in.
    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            Reset();
            h.Run(c.program, bytecode());
            ASSERT_EQ(h.compileError, "") << c.program;
            // Only the first line of the report is compared; the lines after it are cut off. With
            // no line break find gives npos, and substr then keeps the whole text.
            EXPECT_EQ(h.error.substr(0, h.error.find('\n')), c.error) << c.program;
            // The registers are joined into one string on each side, so a failure shows all the
            // listed values of the program together and not just the first that differs.
            std::string got, want;
            for (size_t i = 0; i < c.expected.size(); ++i) {
                std::string name = "r" + std::to_string(i);
                got += ValueForm(h.Var(name.c_str()).v) + " ";
                want += std::string(c.expected[i]) + " ";
            }
            EXPECT_EQ(got, want) << c.program;
        }
    }
    // The save and game paths are joined to a name directly, while root and work need a "/" in
    // between.
    std::string Save(const std::string& name) const { return testsupport::ReadFile(areas.save + name); }
    bool InSave(const std::string& name) const { return fs::exists(areas.save + name); }

    // Every file below the test's root, as paths relative to it.
    std::vector<std::string> Files() const {
        // The iterator does not descend into linked folders, and a link to a folder counts as a
        // folder here, so neither the link nor what lies behind it appears under the link's name.
        // Files are listed where they really are, such as "save/src.txt".
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(areas.root))
            if (!e.is_directory()) out.push_back(fs::relative(e.path(), areas.root).string());
        // Directory iteration has no set order, so the list is sorted to make it comparable with a
        // fixed one.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Declared first, so it is built before the console capture and the harness and destroyed
    // after them.
    testsupport::FileAreas areas;
    testsupport::ConsoleCapture console;
    ScriptHarness h{{InitMathFunctions, InitFileFunctions, InitBufferFunctions}};
};

TEST_P(FileScript, TextHandlesWriteWithCrLfAndReadBackLineByLine) {
    // Writing a real puts a blank after the number, giving "3.5 2 " on the second line. Reading
    // takes "3.5", then skips the blank and takes "2", and stops there, so the string read that
    // follows returns the one blank left on the line. file_text_readln returns the line break it
    // passes, here "\r\n".
    RunCases({{"f = file_text_open_write(\"sub/t.txt\"); r0 = f; file_text_write_string(f, \"hello world\");"
               "file_text_writeln(f); file_text_write_real(f, 3.5); file_text_write_real(f, 2); file_text_writeln(f);"
               "file_text_write_string(f, \"last\"); file_text_close(f);"
               "g = file_text_open_read(\"sub/t.txt\"); r1 = file_text_read_string(g); r2 = file_text_eoln(g);"
               "r3 = file_text_readln(g); r4 = file_text_read_real(g); r5 = file_text_read_real(g);"
               "r6 = file_text_read_string(g); file_text_readln(g); r7 = file_text_read_string(g); r8 = file_text_eof(g);"
               "file_text_close(g)",
               {"1", "\"hello world\"", "1", "\"\r\n\"", "3.5", "2", "\" \"", "\"last\"", "1"}}});
    EXPECT_EQ(Save("sub/t.txt"), "hello world\r\n3.5 2 \r\nlast");
    // The write went to the save area alone; the game's folder must not gain a file.
    EXPECT_FALSE(fs::exists(areas.game + "sub/t.txt"));
}

TEST_P(FileScript, TextReadingFollowsTheLineBreakAndNumberRules) {
    // Three inputs for three rules: a two-byte line break, a UTF-8 byte order mark that must not
    // show up in the text, and a number with blanks before it and text after it.
    areas.PutGame("ab.txt", "a\r\nb");
    areas.PutGame("bom.txt", "\xEF\xBB\xBFxy");
    areas.PutGame("num.txt", "  12.5 abc");
    // A string read stops in front of the line break and does not pass it, so a second read on
    // "a\r\nb" gives "" until file_text_readln moves on. A real read skips leading blanks and
    // leaves the rest: "  12.5 abc" gives 12.5 and then " abc". At the end of the text a real read
    // gives 0.
    RunCases({
        {"f = file_text_open_read(\"ab.txt\"); r0 = file_text_read_string(f); r1 = file_text_read_string(f);"
         "r2 = file_text_readln(f); r3 = file_text_read_string(f); r4 = file_text_eof(f)",
         {"\"a\"", "\"\"", "\"\r\n\"", "\"b\"", "1"}},
        {"f = file_text_open_read(\"bom.txt\"); r0 = file_text_read_string(f)", {"\"xy\""}},
        {"f = file_text_open_read(\"num.txt\"); r0 = file_text_read_real(f); r1 = file_text_read_string(f);"
         "r2 = file_text_read_real(f); r3 = file_text_eof(f)",
         {"12.5", "\" abc\"", "0", "1"}},
        {"f = file_text_open_from_string(\"1 2\" + chr(10) + \"x\"); r0 = file_text_read_real(f);"
         "r1 = file_text_read_real(f); file_text_readln(f); r2 = file_text_read_string(f); file_text_close(f)",
         {"1", "2", "\"x\""}},
        // The save area's copy comes before the game folder's.
        {"f = file_text_open_read(\"missing.txt\"); r0 = f", {"-1"}},
    });
    // A missing file is no script error: the program gets -1 and carries on, and the reason
    // appears only on the console.
    EXPECT_NE(console.text().find("ERROR!!! :: Failed to open file: missing.txt"), std::string::npos);
}

TEST_P(FileScript, TextHandlesAreBoundedAndCheckedByState) {
    // Text handles run from 1 to 31. With all of them open, both a read and a write open give -1
    // and report the maximum. Closing 0 or 32 is out of range and reported, while closing 5, in
    // range but not open, passes silently. Reading a handle opened for writing gives 0 with a
    // message.
    RunCases({
        {"for (i = 0; i < 31; i += 1) last = file_text_open_from_string(\"x\"); r0 = last;"
         "r1 = file_text_open_read(\"a\"); r2 = file_text_open_write(\"b\")",
         {"31", "-1", "-1"},
         "Cannot open another file (maximum exceeded)."},
        {"file_text_close(0)", {}, "Trying to close unexisting text file."},
        {"file_text_close(32)", {}, "Trying to close unexisting text file."},
        {"file_text_close(5)", {}},
        {"f = file_text_open_write(\"w.txt\"); r0 = file_text_read_string(f)", {"0"}, "File is not opened for reading."},
        {"f = file_text_open_from_string(\"x\"); file_text_write_string(f, \"y\")", {}, "File not opened for writing."},
        {"r0 = file_text_open_read(5)", {"-1"}},
    });
    // A name that is not a string is answered with -1 and a console line; the case above expects
    // no reported script error for it.
    EXPECT_NE(console.text().find("ERROR!!! :: wrong type for filename"), std::string::npos);
}

TEST_P(FileScript, AppendContinuesTheGameFoldersCopyInTheSaveArea) {
    areas.PutGame("log.txt", "one\r\n");
    // The first append starts from the game's "one\r\n" and puts the result in the save area. The
    // second must continue that save copy: were it to start from the game's file again, "two"
    // would be lost.
    RunCases({{"f = file_text_open_append(\"log.txt\"); file_text_write_string(f, \"two\"); file_text_writeln(f);"
               "file_text_close(f); f = file_text_open_append(\"log.txt\"); file_text_write_string(f, \"three\");"
               "file_text_close(f)",
               {}}});
    EXPECT_EQ(Save("log.txt"), "one\r\ntwo\r\nthree");
    // The game's own copy has to stay as it was shipped, although the appends began from it.
    EXPECT_EQ(testsupport::ReadFile(areas.game + "log.txt"), "one\r\n");
}

TEST_P(FileScript, LegacyFileWritesAndReadsOneFile) {
    // The legacy routines work on one current file without a handle. file_write_real pads to ten
    // places with four decimals, so 2.5 becomes "    2.5000". After the first line has been read,
    // file_readln returns the whole next line with its break as a single "\n", where
    // file_text_readln returns only the break. With no file open a read gives 0 and a message.
    RunCases({{"file_open_write(\"old.txt\"); file_write_string(\"x\"); file_write_real(2.5); file_writeln();"
               "file_write_string(\"y\"); file_writeln(); file_close();"
               "file_open_read(\"old.txt\"); r0 = file_read_string(); r1 = file_eof(); r2 = file_readln();"
               "r3 = file_read_string(); r4 = file_eof(); file_close()",
               {"\"x    2.5000\"", "0", "\"y\n\"", "\"\"", "1"}},
              {"r0 = file_read_string()", {"0"}, "File not opened for reading."},
              {"r0 = file_eof()", {"0"}, "File is not opened for reading."},
              {"file_write_string(\"z\")", {}, "File not opened for writing."}});
    // On disk the line breaks are "\r\n", although file_readln handed the script "\n".
    EXPECT_EQ(Save("old.txt"), "x    2.5000\r\ny\r\n");
}

TEST_P(FileScript, BinaryHandlesFollowTheirModes) {
    areas.PutGame("bundle.bin", std::string("\x01\x02\x03", 3));
    // The cases share b.bin and depend on their order. Mode 1 writes 65, 300 and 67; only the low
    // byte is kept, so 300 becomes 44, and a read in this mode gives 0 with a message. Mode 2
    // reads that 44 back and adds 68 at position 3, making four bytes. Mode 0 then leaves the size
    // at 4 despite a write. file_bin_rewrite empties a file opened in mode 0 and lets it be
    // written. Binary and text handles are numbered apart: with 31 binary files open, a text
    // handle is still 1.
    RunCases({
        {"f = file_bin_open(\"b.bin\", 1); file_bin_write_byte(f, 65); file_bin_write_byte(f, 300);"
         "file_bin_write_byte(f, 67); r0 = file_bin_size(f); r1 = file_bin_position(f); file_bin_seek(f, 0);"
         "r2 = file_bin_read_byte(f); file_bin_close(f)",
         {"3", "3", "0"},
         "Error reading byte."},
        {"f = file_bin_open(\"b.bin\", 2); file_bin_seek(f, 1); r0 = file_bin_read_byte(f); file_bin_seek(f, 3);"
         "file_bin_write_byte(f, 68); r1 = file_bin_size(f); file_bin_close(f)",
         {"44", "4"}},
        {"f = file_bin_open(\"b.bin\", 0); file_bin_seek(f, 4); r0 = file_bin_read_byte(f); file_bin_write_byte(f, 1);"
         "r1 = file_bin_size(f); file_bin_close(f)",
         {"0", "4"},
         "Error reading byte."},
        {"r0 = file_bin_open(\"none.bin\", 0)", {"-1"}},
        // A game-folder file opened for writing is written into the save area.
        {"f = file_bin_open(\"bundle.bin\", 2); file_bin_seek(f, 3); file_bin_write_byte(f, 4); file_bin_close(f);"
         "g = file_bin_open(\"r.bin\", 2); file_bin_write_byte(g, 9); file_bin_close(g);"
         "g = file_bin_open(\"r.bin\", 0); file_bin_rewrite(g); file_bin_write_byte(g, 7); r0 = file_bin_size(g);"
         "file_bin_close(g)",
         {"1"}},
        {"file_bin_close(32)", {}, "Trying to close unopened file."},
        {"file_bin_rewrite(3)", {}, "Trying to rewrite unopened file."},
        {"file_bin_seek(1, 0)", {}, "File is not opened."},
        {"for (i = 0; i < 31; i += 1) last = file_bin_open(\"m\" + string(i), 1); r0 = last;"
         "r1 = file_bin_open(\"x\", 1); r2 = file_text_open_from_string(\"t\")",
         {"31", "-1", "1"},
         "Cannot open another file (maximum exceeded)."},
    });
    // The bytes 65, 44, 67 and 68 as text, which shows that the write tried in mode 0 did not
    // reach the file.
    EXPECT_EQ(Save("b.bin"), "A,CD");
    // Mode 2 on a file that only the game's folder has starts from its three bytes, so the byte
    // written at position 3 lands behind them and not in an empty file.
    EXPECT_EQ(Save("bundle.bin"), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(testsupport::ReadFile(areas.game + "bundle.bin"), std::string("\x01\x02\x03", 3));
    EXPECT_EQ(Save("r.bin"), "\x07");
    EXPECT_NE(console.text().find("Error opening binary file none.bin"), std::string::npos);
}

// A write open that the save area cannot take fails at the open with the
// routine's failure value, rather than at the close with the text lost.
TEST_P(FileScript, WriteOpensFailAtTheOpenWhereTheSaveAreaCannotTakeTheFile) {
    fs::create_directories(areas.save + "taken.txt");  // a folder in the file's place
    testsupport::WriteFile(areas.save + "plain", "x");  // a file in a folder's place
    // The rows cover both ways a place can be taken, for new files, appends and binary modes 1 and
    // 2. The legacy open returns nothing to the script, so its failure shows only through the
    // message of the write that follows.
    RunCases({
        {"r0 = file_text_open_write(\"taken.txt\");", {"-1"}},
        {"r0 = file_text_open_append(\"taken.txt\");", {"-1"}},
        {"r0 = file_text_open_write(\"plain/inner.txt\");", {"-1"}},
        {"r0 = file_bin_open(\"taken.txt\", 1);", {"-1"}},
        {"r0 = file_bin_open(\"plain/inner.bin\", 2);", {"-1"}},
        {"file_open_write(\"taken.txt\"); file_write_string(\"lost\");", {}, "File not opened for writing."},
        // A writable name still opens and writes at its close.
        {"r0 = file_text_open_write(\"fine.txt\"); file_text_write_string(r0, \"kept\"); file_text_close(r0);",
         {"1"}},
    });
    EXPECT_EQ(Save("fine.txt"), "kept");
    // The refused opens must also leave what was in the way untouched, here the folder and, below,
    // the plain file.
    EXPECT_TRUE(fs::is_directory(areas.save + "taken.txt"));
    EXPECT_EQ(Save("plain"), "x");
}

// A name longer than the file system's 255-byte names cannot be held in the
// save area: every opening for writing fails at once with its failure value
// and a console line, and nothing is written; 255 bytes still work.
TEST_P(FileScript, NamesTooLongForTheFileSystemFailAtTheOpen) {
    const std::string fits(255, 'f'), tooLong(256, 'n');
    // The limit applies to one part of a path, not only to the last: here the file name is short
    // and the folder's name is a byte too long.
    const std::string folderTooLong = std::string(256, 'd') + "/a.txt";
    for (const std::string& name : {tooLong, folderTooLong}) {
        SCOPED_TRACE(name.size());
        const std::string q = "\"" + name + "\"";
        // The legacy open has no result to compare, so its program sets r0 to -1 itself and the
        // failed write proves the refusal. The array owns the strings, which keeps the pointers
        // handed to RunCases valid.
        const std::pair<std::string, const char*> opens[] = {
            {"r0 = file_text_open_write(" + q + ");", ""},
            {"r0 = file_text_open_append(" + q + ");", ""},
            {"r0 = file_bin_open(" + q + ", 1);", ""},
            {"r0 = file_bin_open(" + q + ", 2);", ""},
            {"r0 = -1; file_open_write(" + q + "); file_write_string(\"lost\");", "File not opened for writing."},
        };
        for (const auto& [program, error] : opens) {
            // Cleared for each program, so that a line printed for an earlier one cannot satisfy
            // the check below.
            console.clear();
            RunCases({{program.c_str(), {"-1"}, error}});
            EXPECT_NE(console.text().find("is longer than 255 bytes"), std::string::npos) << program;
        }
        // The INI document and the buffer say so at the call, before anything is lost.
        for (const std::string& program :
             {"ini_open(" + q + ");", "b = buffer_create(1, buffer_grow, 1); buffer_save(b, " + q + ");",
              "r0 = file_copy(\"src.txt\", " + q + ");"}) {
            // file_copy needs a source that exists; otherwise it could fail for the missing source
            // and not for the long target name.
            areas.PutSave("src.txt", "s");
            console.clear();
            h.Run(program, bytecode());
            EXPECT_NE(console.text().find("is longer than 255 bytes"), std::string::npos) << program;
        }
        // These programs ran through h.Run, which does no Reset, and left an INI document and
        // buffers open. Closing them here lets the file list below also catch anything written at
        // the close.
        Reset();
    }
    // src.txt was put there by the test itself, so this list means that none of the refused names
    // left a file or a shortened name behind.
    EXPECT_EQ(Files(), (std::vector<std::string>{"save/src.txt"}));
    const std::string write = "r0 = file_text_open_write(\"" + fits + "\"); file_text_write_string(r0, \"kept\");"
                              "file_text_close(r0);";
    RunCases({{write.c_str(), {"1"}}});
    EXPECT_EQ(Save(fits), "kept");
}

// A handle holds at most 256 MiB: a write past that (after a seek far past
// the end) is refused with a console line, and what came before stays.
TEST_P(FileScript, WritesPastTheFileSizeCapAreRefusedWithALine) {
    // 256 MiB is 268435456 bytes. After one byte, a write at 1900000000 is refused and the size
    // stays 1, so seeking alone does not grow the file. A write at position 268435456 is the
    // tightest refusal: it would make the file 268435457 bytes, one over the cap.
    RunCases({
        {"f = file_bin_open(\"big.bin\", 1); file_bin_write_byte(f, 7); file_bin_seek(f, 1900000000);"
         "file_bin_write_byte(f, 1); r0 = file_bin_size(f); file_bin_seek(f, 268435456); file_bin_write_byte(f, 2);"
         "r1 = file_bin_size(f); file_bin_close(f);",
         {"1", "1"}},
    });
    // One byte only: neither refused write padded the file up to the position it asked for.
    EXPECT_EQ(Save("big.bin"), "\x07");
    EXPECT_NE(console.text().find("ERROR!!! :: File too large (at most 268435456 bytes): big.bin"), std::string::npos)
        << console.text();
}

TEST_P(FileScript, OpenHandlesAreWrittenWhenTheGameEnds) {
    // Neither handle is closed by the script. Text and binary handles are both left open because
    // File_CloseAll has to finish both kinds.
    h.Run("f = file_text_open_write(\"open.txt\"); file_text_write_string(f, \"kept\");"
          "b = file_bin_open(\"open.bin\", 1); file_bin_write_byte(b, 66)",
          bytecode());
    EXPECT_FALSE(InSave("open.txt"));  // nothing is cut short: the file lands whole
    // Stands for the end of the game. The missing file above and the whole one below show that the
    // text is held until the close.
    File_CloseAll();
    EXPECT_EQ(Save("open.txt"), "kept");
    EXPECT_EQ(Save("open.bin"), "B");
}

TEST_P(FileScript, HostileNamesWriteNothingOutsideTheSaveArea) {
    fs::create_directories(areas.root + "/outside");
    // The save folder has to exist before a link can be made in it.
    fs::create_directories(areas.save);
    // A link inside the save area that leads out of it: a name like "link/t.txt" looks harmless as
    // text, so the routines have to check the folders on disk as well as the spelling.
    fs::create_directory_symlink(areas.root + "/outside", areas.save + "link");
    areas.PutGame("g.txt", "game");
    const std::string abs = areas.root + "/outside/abs.txt";
    // Covers climbing with "..", an absolute path, a path through the link, and an absolute path
    // that itself contains "..". The script keeps going after a refused open and uses the -1 it
    // got, so several messages are reported on the way and only the last one is compared.
    const std::string program =
        "r0 = file_text_open_write(\"../../escape.txt\"); file_text_close(r0);"
        "r1 = file_bin_open(\"" + abs + "\", 1); file_bin_close(r1);"
        "r2 = file_copy(\"g.txt\", \"link/copied.txt\"); directory_create(\"link/made\");"
        "r3 = file_text_open_write(\"link/t.txt\"); file_text_close(r3);"
        "b = file_bin_open(\"link/b.bin\", 1); file_bin_write_byte(b, 1); file_bin_close(b);"
        "file_open_write(\"/tmp/../" + areas.root.substr(1) + "/outside/legacy.txt\"); file_write_string(\"x\"); file_close()";
    // The expected message comes from file_write_string, the last call that had no file to work
    // on, since the legacy open before it was refused.
    RunCases({{program.c_str(), {"-1", "-1", "-1", "-1"}, "File not opened for writing."}});
    // The names mapped into the save area stay there; nothing reached the
    // folder behind the link or the folders above.
    EXPECT_TRUE(fs::is_empty(areas.root + "/outside"));
    // rfind with position 0 tests for a prefix: a file has to lie below save/ or be the one game
    // file the test put there. A file written next to these folders, or above them but still below
    // the root, would be caught here.
    for (const std::string& f : Files())
        EXPECT_TRUE(f.rfind("save/", 0) == 0 || f == "game/g.txt") << f;
    EXPECT_NE(console.text().find("not allowing save"), std::string::npos);
}

// Counts the places where part begins in text. The search resumes one character on, so overlapping
// matches count too: "aa" occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// An INI document under a name that cannot be saved says so at its opening,
// and its close, which writes nothing, does not say it again; the close
// still gives the document's text.
TEST_P(FileScript, ARefusedIniNameIsReportedOnce) {
    // Three reasons for a refusal: an absolute path, an absolute path with ".." in it, and a name
    // of 304 bytes.
    const std::string names[] = {areas.root + "/outside/abs.ini", "/tmp/../" + areas.root.substr(1) + "/up.ini",
                                 std::string(300, 'n') + ".ini"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        // Cleared per name, so the count below covers one opening and one close.
        console.clear();
        // The document stays usable in memory under a refused name: the value written is in the
        // text that ini_close returns, with six decimals as for a real.
        RunCases({{("ini_open(\"" + name + "\"); ini_write_real(\"s\", \"k\", 1); r0 = ini_close()").c_str(),
                   {"\"[s]\r\nk=1.000000\r\n\""}}});
        EXPECT_EQ(Count(console.text(), "not allowing save"), 1u) << console.text();
    }
    EXPECT_TRUE(Files().empty());
}

// Links count differently by place. One in the save area is treated as if nothing were there by
// opening, copying, searching and the tests for existence, also when it is a folder on the way to
// a file. One in the game's folder is followed.
TEST_P(FileScript, ReadsNeverFollowLinksPlacedInTheSaveArea) {
    fs::create_directories(areas.root + "/outside/dir");
    testsupport::WriteFile(areas.root + "/outside/secret.txt", "secret");
    testsupport::WriteFile(areas.root + "/outside/dir/hidden.txt", "hidden");
    areas.PutSave("real.txt", "mine");
    fs::create_symlink(areas.root + "/outside/secret.txt", areas.save + "link.txt");
    fs::create_directory_symlink(areas.root + "/outside/dir", areas.save + "linkdir");
    areas.PutGame("g.txt", "game");
    // The counterpart to link.txt: the same target, linked from the game's folder, must still be
    // readable.
    fs::create_symlink(areas.root + "/outside/secret.txt", areas.game + "glink.txt");
    RunCases({
        {"r0 = file_text_open_read(\"link.txt\"); r1 = file_copy(\"link.txt\", \"copied.txt\");"
         "r2 = file_find_first(\"linkdir/*\", 0); file_find_close(); r3 = file_exists(\"link.txt\");"
         "r4 = file_exists(\"linkdir/hidden.txt\"); r5 = directory_exists(\"linkdir\");"
         "r6 = file_text_open_read(\"linkdir/hidden.txt\"); r7 = file_bin_open(\"link.txt\", 0);"
         "r8 = file_attributes(\"linkdir\", fa_directory)",
         {"-1", "-1", "\"\"", "0", "0", "0", "-1", "-1", "0"}},
        // The save area's own files, and links in the game's folder, read as before.
        {"f = file_text_open_read(\"real.txt\"); r0 = file_text_read_string(f); file_text_close(f);"
         "f = file_text_open_read(\"glink.txt\"); r1 = file_text_read_string(f); file_text_close(f);"
         "r2 = file_copy(\"real.txt\", \"sub/real2.txt\")",
         {"\"mine\"", "\"secret\"", "0"}},
    });
    // A refused copy must not leave an empty target file either.
    EXPECT_FALSE(fs::exists(areas.save + "copied.txt"));
    EXPECT_EQ(Save("sub/real2.txt"), "mine");
    EXPECT_NE(console.text().find("'link.txt' in the save area is a link: not followed"), std::string::npos);
}

// a.txt exists in both areas with different text, so a result shows which copy was used. The
// others exist in one area only.
TEST_P(FileScript, FileSystemRoutinesReadBothAreasAndChangeOnlyTheSaveArea) {
    areas.PutGame("only.txt", "bundle");
    areas.PutGame("a.txt", "ga");
    areas.PutGame("b.txt", "gb");
    areas.PutGame("dir/x.txt", "x");
    areas.PutSave("a.txt", "sa");
    areas.PutSave("c.dat", "c");
    // Deleting only.txt gives 0 because only the game's folder has it, yet copying it works and
    // creates the folder "copy". file_copy answers 0 for success and -1 for failure, while
    // file_rename and file_delete answer 1 and 0. Renaming d.dat onto a.txt is refused since a.txt
    // exists. The search lists a.txt once though both areas hold it, does not go into subfolders,
    // and keeps giving "" after its end and after its close.
    RunCases({
        {"r0 = file_exists(\"only.txt\"); r1 = file_delete(\"only.txt\"); r2 = file_exists(\"nothing\");"
         "r3 = file_copy(\"only.txt\", \"copy/only2.txt\"); r4 = file_copy(\"nothing\", \"n2\");"
         "r5 = file_rename(\"c.dat\", \"d.dat\"); r6 = file_rename(\"d.dat\", \"a.txt\"); r7 = file_delete(\"d.dat\");"
         "r8 = file_exists(\"d.dat\")",
         {"1", "0", "0", "0", "-1", "1", "0", "1", "0"}},
        {"r0 = directory_exists(\"dir\"); r1 = directory_exists(\"new/deeper\"); directory_create(\"new/deeper\");"
         "r2 = directory_exists(\"new/deeper\")",
         {"1", "0", "1"}},
        {"r0 = file_find_first(\"*.txt\", 0); r1 = file_find_next(); r2 = file_find_next(); r3 = file_find_next();"
         "r4 = file_find_next(); file_find_close(); r5 = file_find_next()",
         {"\"a.txt\"", "\"b.txt\"", "\"only.txt\"", "\"\"", "\"\"", "\"\""}},
        {"r0 = file_find_first(\"*\", fa_directory); r1 = file_find_next(); r2 = file_find_first(\"*.none\", 0);"
         "r3 = file_find_next()",
         {"\"a.txt\"", "\"copy\"", "\"\"", "\"\""}},
        {"r0 = file_attributes(\"a.txt\", fa_archive); r1 = file_attributes(\"a.txt\", fa_directory);"
         "r2 = file_attributes(\"dir\", fa_directory)",
         {"1", "0", "0"}},
    });
    // The file_delete above must not have touched the game's copy.
    EXPECT_EQ(testsupport::ReadFile(areas.game + "only.txt"), "bundle");
    EXPECT_EQ(Save("copy/only2.txt"), "bundle");
    // Still the save area's own text: the refused rename did not put d.dat's "c" over it.
    EXPECT_EQ(Save("a.txt"), "sa");
    EXPECT_NE(console.text().find("Unable to open source file nothing"), std::string::npos);
}

// Where the file system refuses the no-replace flag, a rename still moves
// the file and still never replaces an existing one.
TEST_P(FileScript, RenamesNeverReplaceWhereTheFileSystemRefusesTheFlag) {
    // One way a file system can turn down the preferred call, as a set of replacement calls handed
    // to the file code.
    struct Refused {
        const char* label;
        FileMoveCalls calls;
    };
    // Each replacement sets errno and returns -1 through the comma operator, as a failing system
    // call would. The first two rows refuse only the first call, with different codes; the third
    // also fails the second one with EPERM, so the rename has to manage without either.
    const Refused refusals[] = {
        {"flag EINVAL", {[](const char*, const char*) { return errno = EINVAL, -1; }, nullptr, nullptr, nullptr}},
        {"flag ENOSYS", {[](const char*, const char*) { return errno = ENOSYS, -1; }, nullptr, nullptr, nullptr}},
        {"flag EOPNOTSUPP, no links",
         {[](const char*, const char*) { return errno = EOPNOTSUPP, -1; },
          [](const char*, const char*) { return errno = EPERM, -1; }, nullptr, nullptr}},
    };
    for (const Refused& r : refusals) {
        SCOPED_TRACE(r.label);
        // Every row begins with the same two files and an empty folder; what the row before moved
        // would change the results.
        fs::remove_all(areas.save);
        areas.PutSave("a.txt", "sa");
        areas.PutSave("c.dat", "c");
        fs::create_directories(areas.save + "sub");
        // Installs the replacement calls for one round and takes them out in its destructor, so
        // they cannot leak into later tests. It passes a pointer into refusals, which outlives the
        // round.
        struct Seam {
            explicit Seam(const FileMoveCalls* calls) { File_SetMoveCallsForTest(calls); }
            ~Seam() { File_SetMoveCallsForTest(nullptr); }
        } seam(&r.calls);
        // The first rename moves c.dat, so the old name is gone. The next three fail: a.txt
        // exists, the source is missing, and the folder "none" is missing and is not created.
        // Moving d.dat into "sub" works, and "sub" itself, being a folder, is not a possible
        // target for a.txt.
        RunCases({{"r0 = file_rename(\"c.dat\", \"d.dat\"); r1 = file_exists(\"c.dat\");"
                   "r2 = file_rename(\"d.dat\", \"a.txt\"); r3 = file_rename(\"missing\", \"m.dat\");"
                   "r4 = file_rename(\"d.dat\", \"none/e.dat\"); r5 = file_rename(\"d.dat\", \"sub/e.dat\");"
                   "r6 = file_rename(\"a.txt\", \"sub\")",
                   {"1", "0", "0", "0", "0", "1", "0"}}});
        EXPECT_EQ(Save("a.txt"), "sa");
        EXPECT_EQ(Save("sub/e.dat"), "c");
        // The exact list also shows that no second name or helper file stays behind from a rename
        // done in several steps.
        EXPECT_EQ(Files(), (std::vector<std::string>{"save/a.txt", "save/sub/e.dat"}));
    }
}

TEST_P(FileScript, WildcardsMatchNamesThatBeginWithADot) {
    areas.PutSave(".cfg", "c");
    areas.PutSave("a.cfg", "a");
    areas.PutSave(".dir/x", "x");
    // "?" may stand for the leading dot, so "?cfg" finds ".cfg". The folder attribute adds folders
    // to the files and does not replace them, and names come in byte order, which puts ".cfg" and
    // ".dir" before "a.cfg".
    RunCases({
        {"r0 = file_find_first(\"*\", 0); r1 = file_find_next(); r2 = file_find_next()",
         {"\".cfg\"", "\"a.cfg\"", "\"\""}},
        {"r0 = file_find_first(\"*.cfg\", 0); r1 = file_find_next(); r2 = file_find_first(\"?cfg\", 0)",
         {"\".cfg\"", "\"a.cfg\"", "\".cfg\""}},
        // The hidden attribute asks for the dot names alone.
        {"r0 = file_find_first(\"*\", fa_hidden); r1 = file_find_next()", {"\".cfg\"", "\"\""}},
        // Folders with a dot are listed; the folder itself and its parent never are.
        {"r0 = file_find_first(\"*\", fa_directory); r1 = file_find_next(); r2 = file_find_next();"
         "r3 = file_find_next()",
         {"\".cfg\"", "\".dir\"", "\"a.cfg\"", "\"\""}},
    });
}

// Only "*" and "?" are wildcards, "?" stands for one character, and a mask
// ending in ".*" also takes a name without a dot.
TEST_P(FileScript, MasksKnowOnlyStarAndQuestionMark) {
    // "\xC3\xA9" is one letter in two bytes of UTF-8, there to show that "?" counts characters and
    // not bytes.
    for (const char* name : {"a.cfg", "[a].cfg", "readme", "notes.txt", "\xC3\xA9.cfg"}) areas.PutSave(name, "x");
    // The game's folder comes second; a name is listed once, compared byte for byte.
    for (const char* name : {"a.cfg", "A.CFG"}) areas.PutGame(name, "x");
    // Each mask with the names it lists, joined by commas. The save area's names come first in
    // byte order and the game's follow, which is why A.CFG stands last. Masks ignore letter case,
    // so "*.CFG" finds a.cfg, but A.CFG and a.cfg remain two names. Square brackets are plain
    // characters: "[ab].cfg" finds nothing.
    const std::pair<const char*, const char*> masks[] = {
        {"*.*", "[a].cfg,a.cfg,notes.txt,readme,\xC3\xA9.cfg,A.CFG,"},
        {"*", "[a].cfg,a.cfg,notes.txt,readme,\xC3\xA9.cfg,A.CFG,"},
        {"[a].cfg", "[a].cfg,"},
        {"[ab].cfg", ""},
        {"*[*", "[a].cfg,"},
        {"?.cfg", "a.cfg,\xC3\xA9.cfg,A.CFG,"},
        {"*.CFG", "[a].cfg,a.cfg,\xC3\xA9.cfg,A.CFG,"},
        {"readme.*", "readme,"},
        {"r*e", "readme,"},
        {"*a*", "[a].cfg,a.cfg,readme,A.CFG,"},
        {"notes.*", "notes.txt,"},
    };
    std::vector<std::string> programs;
    std::vector<Case> cases;
    // The script collects names until the search answers "", so one register holds both the names
    // and their order.
    for (const auto& [mask, listed] : masks)
        programs.push_back(std::string("r0 = \"\"; n = file_find_first(\"") + mask +
                           "\", 0); while (n != \"\") { r0 += n + \",\"; n = file_find_next(); }");
    std::vector<std::string> expected;
    for (const auto& m : masks) expected.push_back("\"" + std::string(m.second) + "\"");
    // The pointers are taken only now that both vectors are complete. Taken while they were still
    // growing, a reallocation could move the strings and leave the cases pointing at freed memory.
    for (size_t i = 0; i < programs.size(); ++i) cases.push_back({programs[i].c_str(), {expected[i].c_str()}});
    RunCases(cases);
}

// The folders of a mask are found in the game's folder as a file test finds
// them, letter case ignored where the spelling is missing (an exact spelling
// first, else the first match in byte order); the last part is a pattern.
// The save area takes names as they are spelled, for searches as for tests.
TEST_P(FileScript, MaskFoldersFindTheGameFoldersLetterCaseAsFileTestsDo) {
    // Mixed and mixed, and Twin and TWIN, are pairs that differ in letter case alone, each folder
    // with its own file, so a result tells which of the two was chosen.
    for (const char* name : {"Levels/one.lvl", "Levels/two.lvl", "Levels/.h.lvl", "Levels/notes.txt",
                             "Levels/Sub/deep.lvl", "Data/Inner/x.dat", "Mixed/m1.lvl", "mixed/m2.lvl",
                             "Twin/a.lvl", "TWIN/b.lvl"})
        areas.PutGame(name, "x");
    // Spelled in lower case while the game has "Levels", so that only a mask beginning with
    // "levels" reaches this file.
    areas.PutSave("levels/mine.lvl", "x");
    areas.PutSave("Saves/s.lvl", "x");
    // Only "Twin" and "TWIN" were made. If "twin" exists as well, the file system folds letter
    // case and the pairs above are one folder.
    if (fs::exists(areas.game + "twin")) GTEST_SKIP() << "this file system ignores letter case";
    const struct {
        const char* mask;  // game code for the mask
        int attributes;
        const char* listed;
    } rows[] = {
        {"\"Levels/*.lvl\"", 0, ".h.lvl,one.lvl,two.lvl,"},
        {"\"levels/*.lvl\"", 0, "mine.lvl,.h.lvl,one.lvl,two.lvl,"},
        {"\"LEVELS/*\"", 0, ".h.lvl,notes.txt,one.lvl,two.lvl,"},
        {"\"LEVELS\" + chr(92) + \"*.LVL\"", 0, ".h.lvl,one.lvl,two.lvl,"},
        {"\"LEVELS/*\"", 16, ".h.lvl,Sub,notes.txt,one.lvl,two.lvl,"},
        {"\"LEVELS/*\"", 2, ".h.lvl,"},
        {"\"levels/sub/*.lvl\"", 0, "deep.lvl,"},
        {"\"data\" + chr(92) + \"INNER/X.DAT\"", 0, "x.dat,"},
        {"\"mixed/*\"", 0, "m2.lvl,"},
        {"\"Mixed/*\"", 0, "m1.lvl,"},
        {"\"MIXED/*\"", 0, "m1.lvl,"},
        {"\"twin/*\"", 0, "b.lvl,"},
        // A wildcard in a folder part is a character of the name, not a pattern.
        {"\"lev*/*.lvl\"", 0, ""},
        {"\"levels/one.lvl/*\"", 0, ""},
        {"\"nowhere/*\"", 0, ""},
        {"\"saves/*\"", 0, ""},
        {"\"Saves/*\"", 0, "s.lvl,"},
    };
    std::vector<std::string> programs, expected;
    for (const auto& r : rows) {
        // After the loop the program asks twice more, once at the end of the search and once after
        // its close; both must give "" and not start over.
        programs.push_back("r0 = \"\"; n = file_find_first(" + std::string(r.mask) + ", " +
                           std::to_string(r.attributes) +
                           "); while (n != \"\") { r0 += n + \",\"; n = file_find_next(); }"
                           " r1 = file_find_next(); file_find_close(); r2 = file_find_next()");
        expected.push_back("\"" + std::string(r.listed) + "\"");
    }
    // Besides the searches, the list gets one case of file and folder tests. There "twin/b.lvl"
    // exists and "twin/a.lvl" does not: once "TWIN" is chosen for the folder, "Twin" is not tried
    // as well. "Levels/mine.lvl" gives 0 because the save area's folder is spelled "levels".
    std::vector<Case> cases;
    for (size_t i = 0; i < programs.size(); ++i)
        cases.push_back({programs[i].c_str(), {expected[i].c_str(), "\"\"", "\"\""}});
    // The file and folder tests agree with the searches above.
    cases.push_back({"r0 = file_exists(\"levels/one.lvl\"); r1 = file_exists(\"LEVELS/SUB/deep.lvl\");"
                     "r2 = file_exists(\"twin/b.lvl\"); r3 = file_exists(\"twin/a.lvl\");"
                     "r4 = file_exists(\"MIXED/m1.lvl\"); r5 = file_exists(\"mixed/m1.lvl\");"
                     "r6 = file_exists(\"levels/mine.lvl\"); r7 = file_exists(\"Levels/mine.lvl\");"
                     "r8 = directory_exists(\"levels/sub\"); r9 = directory_exists(\"lev*\");"
                     "r10 = file_exists(\"saves/s.lvl\")",
                     {"1", "1", "1", "0", "1", "0", "1", "0", "1", "0", "0"}});
    RunCases(cases);
}

// A search or a folder test of a name outside the save area saves nothing,
// so it says nothing of a refused save: it lists what the game's folder
// holds there, and a name that maps nowhere lists nothing.
TEST_P(FileScript, SearchesAndFolderTestsOutsideTheSaveAreaSayNoSaveWasRefused) {
    areas.PutSave("s.txt", "s");
    areas.PutGame("g.txt", "g");
    testsupport::WriteFile(areas.root + "/above.txt", "a");
    const std::string longName(300, 'n');
    // Expects the mask in m and leaves the names in r0. The program below runs it four times and
    // moves r0 to another variable after each run, since the next one starts by clearing it.
    const std::string search = "r0 = \"\"; n = file_find_first(m, 0); while (n != \"\") { r0 += n + \",\"; n = file_find_next(); }";
    const std::string program = "m = \"../*\"; " + search + " a = r0;"
                                "m = \"../game/*\"; " + search + " b = r0;"
                                "m = \"" + areas.root + "/*\"; " + search + " c = r0;"
                                "m = \"" + longName + "/*\"; " + search + " d = r0;"
                                "r0 = a; r1 = b; r2 = c; r3 = d;"
                                "r4 = directory_exists(\"..\"); r5 = directory_exists(\"../game\");"
                                "r6 = directory_exists(\"" + longName + "\")";
    console.clear();
    RunCases({{program.c_str(), {"\"\"", "\"s.txt,g.txt,\"", "\"\"", "\"\"", "0", "1", "0"}}});
    EXPECT_EQ(console.text().find("not allowing save"), std::string::npos) << console.text();
}

TEST_P(FileScript, FileNamesAreSplitAsText) {
    // None of these names exists on disk; the routines work on the text alone. Both "/" and "\"
    // separate folders. The extension includes its dot and is "" where there is none. Changing it
    // supplies a missing dot, so "a" with "dat" becomes "a.dat", and an empty name stays empty.
    RunCases({
        {"p = \"C:\\games\\save.ini\"; r0 = filename_name(p); r1 = filename_path(p); r2 = filename_ext(p);"
         "r3 = filename_drive(p); r4 = filename_dir(p)",
         {"\"save.ini\"", "\"C:\\games\"", "\".ini\"", "\"C:\"", "\"C:\\games\""}},
        {"r0 = filename_path(\"file.txt\"); r1 = filename_name(\"a/b/c.txt\"); r2 = filename_path(\"/x\");"
         "r3 = filename_dir(\"a\\\\b\"); r4 = filename_ext(\"noext\")",
         {"\"\"", "\"c.txt\"", "\"\"", "\"a\"", "\"\""}},
        {"r0 = filename_change_ext(\"a.txt\", \".dat\"); r1 = filename_change_ext(\"a\", \"dat\");"
         "r2 = filename_change_ext(\"dir.old\\\\file\", \".txt\"); r3 = filename_change_ext(\"\", \".x\")",
         {"\"a.dat\"", "\"a.dat\"", "\"dir.txt\"", "\"\""}},
    });
}

TEST_P(FileScript, ProcessRoutinesUseArgumentListsAndTheEnvironment) {
    // The value contains "=" itself, so a lookup that cut at the wrong sign would not return "v=1"
    // whole.
    setenv("LARKSPIRE_TEST_VALUE", "v=1", 1);
    const std::string marker = areas.root + "/ran";
    // Takes the place of the desktop's program for opening files and records what it is given, so
    // nothing is really opened during the test.
    testsupport::FakeOpener opener;
    testsupport::WriteFile(areas.work + "/here.txt", "h");
    // The argument text splits into two words, the marker's path and ";rm". touch creates a file
    // for each, where a shell would have ended the command at the semicolon.
    RunCases({
        // Opening needs something to open: a name that exists nowhere fails.
        {"r0 = execute_shell(\"nosuch.txt\", \"\"); r1 = execute_shell(\"here.txt\", \"\")", {"-1", "0"}},
        {"r0 = environment_get_variable(\"LARKSPIRE_TEST_VALUE\"); r1 = environment_get_variable(\"LARKSPIRE_UNSET_X\")",
         {"\"v=1\"", "\"\""}},
        // The arguments reach the program as words; nothing is run by a shell.
        {("r0 = execute_program(\"touch\", \"" + marker + " ;rm\", true); r1 = execute_program(\"no-such-program-x\", \"\", true)")
             .c_str(),
         {"0", "-1"}},
    });
    // The environment belongs to the whole process, so the variable is taken out again for the
    // tests that follow.
    unsetenv("LARKSPIRE_TEST_VALUE");
    EXPECT_TRUE(fs::exists(marker));
    // A file with this odd name proves that ";rm" arrived as an ordinary argument.
    EXPECT_TRUE(fs::exists(areas.work + "/;rm"));
    EXPECT_NE(console.text().find("Cannot execute no-such-program-x"), std::string::npos);
    EXPECT_NE(console.text().find("Cannot execute nosuch.txt\n"), std::string::npos);
    // Only here.txt reached the opener; the name that does not exist was turned down before it.
    EXPECT_EQ(opener.Opened(1), std::vector<std::string>{"here.txt"});
}

// A bare program name is looked for beside the game, then in the working
// folder, and only then on the search path; a name with a folder is started
// as it stands.
TEST_P(FileScript, ProgramsAreFoundBesideTheGameAndHereBeforeThePath) {
    const std::string bin = areas.root + "/bin", log = areas.root + "/ran";
    fs::create_directories(bin);
    // The search path is the one folder, so no tool of the system's is found.
    testsupport::ScopedEnv path("PATH", bin.c_str());
    // Writes a small script that appends its own label and its first argument to the file named by
    // its second. The log thus tells which copy ran and whether a quoted argument arrived in one
    // piece. The shell is named by its full path and echo is built into it, so the script works
    // with the reduced search path.
    const auto put = [](const std::string& file, const std::string& who, bool runnable) {
        testsupport::WriteFile(file, "#!/bin/sh\necho " + who + " \"$1\" >> \"$2\"\n");
        fs::permissions(file, runnable ? fs::perms(0755) : fs::perms(0644));
    };
    // One arrangement of up to three copies of the tool, the name it is started by, and the log
    // line that must result. An empty label means there is no copy in that place.
    struct Row {
        const char* program;
        const char* game;  // the tool beside the game: "" none, else who it says it is
        const char* work;
        bool workRunnable;
        const char* onPath;
        const char* result;
        const char* ran;
    };
    // The copies are taken away one by one, so each row shows the next place in the order. In the
    // third row the working folder's copy may not be executed and is passed over, not treated as a
    // failure. "./tool" names a folder, so the copy beside the game is ignored although it exists.
    const Row rows[] = {
        {"tool", "game", "work", true, "path", "0", "game a b\n"},
        {"tool", "", "work", true, "path", "0", "work a b\n"},
        {"tool", "", "work", false, "path", "0", "path a b\n"},
        {"tool", "", "", true, "path", "0", "path a b\n"},
        {"tool", "", "", true, "", "-1", ""},
        {"./tool", "game", "work", true, "path", "0", "work a b\n"},
    };
    for (const Row& r : rows) {
        const std::string label = std::string(r.program) + " game:" + r.game + " work:" + r.work + " path:" + r.onPath;
        // The log goes too: the scripts append to it, so a line from the row before would
        // otherwise remain.
        for (const std::string& f : {areas.game + "tool", areas.work + "/tool", bin + "/tool", log}) fs::remove(f);
        if (*r.game) put(areas.game + "tool", r.game, true);
        if (*r.work) put(areas.work + "/tool", r.work, r.workRunnable);
        if (*r.onPath) put(bin + "/tool", r.onPath, true);
        // chr(34) is a double quote; it keeps "a b" together as one argument, with the log's path
        // as the second.
        const std::string program = "r0 = execute_program(\"" + std::string(r.program) + "\", chr(34) + \"a b\" + chr(34) + \" " +
                                    log + "\", true)";
        RunCases({{program.c_str(), {r.result}}});
        // Where nothing could be started there is no log, and reading it is expected to give an
        // empty string.
        EXPECT_EQ(testsupport::ReadFile(log), r.ran) << label;
    }
    EXPECT_NE(console.text().find("Cannot execute tool\n"), std::string::npos);

    // A folder written with "\" is a folder, as execute_shell takes it.
    fs::create_directories(areas.work + "/sub");
    put(areas.work + "/sub/tool", "sub", true);
    // Without this the line of the last row, "work a b", would stand in front of the one expected
    // below.
    fs::remove(log);
    const std::string inFolder = "r0 = execute_program(\"sub\\tool\", chr(34) + \"a b\" + chr(34) + \" " + log +
                                 "\", true); r1 = execute_program(\"none\\tool\", \"\", true)";
    RunCases({{inFolder.c_str(), {"0", "-1"}}});
    EXPECT_EQ(testsupport::ReadFile(log), "sub a b\n");
}

// A name is handed on whole or not at all: cut to the limit, a longer name
// could name another file that exists.
TEST_P(FileScript, ShellNamesPastTheLimitAreRefusedWhole) {
    testsupport::FakeOpener opener;
    testsupport::WriteFile(areas.work + "/here.txt", "h");
    // "./" leaves the meaning of a path unchanged, so repeating it lengthens the name at will: 508
    // times two is 1016 bytes, and "here.txt" adds eight to make 1024.
    std::string atLimit;
    while (atLimit.size() < 1024 - 8) atLimit += "./";
    atLimit += "here.txt";
    ASSERT_EQ(atLimit.size(), 1024u);
    // Its first 1024 bytes are exactly the name of an existing file, so a name cut at the limit
    // would open here.txt and return 0 where -1 is wanted.
    const std::string past = atLimit + "-missing";
    const std::string program = "r0 = execute_shell(\"" + atLimit + "\", \"\"); r1 = execute_shell(\"" + past + "\", \"\")";
    RunCases({{program.c_str(), {"0", "-1"}}});
    EXPECT_NE(console.text().find("Cannot execute " + past + "\n"), std::string::npos);
    // One entry, with the name at the limit passed on unshortened.
    EXPECT_EQ(opener.Opened(1), std::vector<std::string>{atLimit});
}

TEST_P(FileScript, IniDocumentsReadWriteAndFlushExactText) {
    areas.PutGame("cfg.ini", "[s]\r\nk=abc\r\nn=4.5\r\n");
    // The default serves a missing key, not a bad value: "abc" read as a real gives 0, not 5.
    // Section names keep their letter case, so "S" is missing, and a numeric default for a string
    // is cut to "3". With no document open a string read gives 0, but a real read still gives its
    // default. The SYSTEM_COMMAND write saves the document at once, so the file exists before any
    // close.
    RunCases({
        {"ini_open(\"cfg.ini\"); r0 = ini_read_string(\"s\", \"k\", \"def\"); r1 = ini_read_real(\"s\", \"n\", 0);"
         "r2 = ini_read_real(\"s\", \"k\", 5); r3 = ini_read_real(\"s\", \"none\", 5);"
         "r4 = ini_read_string(\"S\", \"k\", 3.7); r5 = ini_section_exists(\"s\"); r6 = ini_key_exists(\"s\", \"x\");"
         "r7 = ini_close()",
         {"\"abc\"", "4.5", "0", "5", "\"3\"", "1", "0", "\"[s]\r\nn=4.5\r\nk=abc\r\n\""}},
        {"ini_open(\"new.ini\"); ini_write_real(\"s\", \"k\", 2); ini_write_string(\"t\", \"a\", \"b\");"
         "ini_write_string(\"t\", \"gone\", \"x\"); ini_key_delete(\"t\", \"gone\"); r0 = ini_close()",
         {"\"[t]\r\na=b\r\n[s]\r\nk=2.000000\r\n\""}},
        {"ini_open_from_string(\"[a]\" + chr(10) + \"b=c\"); ini_write_string(\"a\", \"d\", \"e\");"
         "ini_section_delete(\"zz\"); r0 = ini_read_string(\"a\", \"b\", \"\"); ini_close()",
         {"\"c\""}},
        {"r0 = ini_read_string(\"s\", \"k\", \"d\")", {"0"}, "Trying to read from undefined INI file"},
        {"r0 = ini_read_real(\"s\", \"k\", 7)", {"7"}, "Trying to read from undefined INI file"},
        {"ini_key_delete(\"s\", \"k\")", {}, "Trying to change undefined INI file"},
        {"ini_open_from_string(\"\"); r0 = ini_read_string(\"s\", 1, \"d\")", {"\"\""},
         "ini_read_string wrong type of arguments"},
        {"ini_open_from_string(\"\"); ini_write_real(\"s\", \"k\", \"x\")", {}, "Wrong argument types for ini_write_real"},
        {"ini_open(\"flush.ini\"); ini_write_string(\"a\", \"b\", \"c\");"
         "ini_write_string(\"SYSTEM_COMMAND\", \"INI_FILE_FLUSH\", \"NOW\"); r0 = file_exists(\"flush.ini\")",
         {"1"}},
    });
    // The document lists the newest section and key first.
    EXPECT_EQ(Save("new.ini"), "[t]\r\na=b\r\n[s]\r\nk=2.000000\r\n");
    EXPECT_FALSE(InSave("cfg.ini"));  // unchanged documents are not written
    // Run apart from the cases because this one is fatal: a wrong type for the document's name
    // stops the program, where the errors above are only reported.
    h.Run("ini_open(5)", bytecode());
    EXPECT_TRUE(h.fatal);
    EXPECT_EQ(h.error.substr(0, h.error.find('\n')), "invalid parameter");
}

// Comment marks, quotes and blanks in a value survive the file; a key that
// would read as a header is refused and hides nothing.
TEST_P(FileScript, IniValuesReadBackWholeThroughTheFile) {
    // The document is closed and opened again before the reads, so the values come from the file's
    // text and not from memory. " 1.5 " keeps its blanks as a string and still reads as 1.5. A
    // line "[k=v" would look like a section header, so that key is refused and "plain" is still
    // found.
    RunCases({
        {"ini_open(\"v.ini\"); ini_write_string(\"s\", \"plain\", \"p\"); ini_write_string(\"s\", \"a\", \"has ; semicolon\");"
         "ini_write_string(\"s\", \"c\", \"#FF8800\"); ini_write_string(\"s\", \"n\", \" 1.5 \");"
         "ini_write_string(\"s\", \"q\", chr(34) + \"x\" + chr(34)); ini_write_real(\"s\", \"r\", -0.25);"
         "ini_write_string(\"s\", \"[k\", \"v\"); ini_close();"
         "ini_open(\"v.ini\"); r0 = ini_read_string(\"s\", \"a\", \"\"); r1 = ini_read_string(\"s\", \"c\", \"\");"
         "r2 = ini_read_real(\"s\", \"n\", 0); r3 = ini_read_string(\"s\", \"n\", \"\");"
         "r4 = ini_read_string(\"s\", \"q\", \"\") == chr(34) + \"x\" + chr(34); r5 = ini_read_real(\"s\", \"r\", 0);"
         "r6 = ini_key_exists(\"s\", \"[k\"); r7 = ini_read_string(\"s\", \"plain\", \"\"); ini_close()",
         {"\"has ; semicolon\"", "\"#FF8800\"", "1.5", "\" 1.5 \"", "1", "-0.25", "0", "\"p\""}},
    });
    // Quotes are added only where a value needs them: double ones around blanks at the ends, ";"
    // or "#", and single ones around a value that itself begins and ends with double quotes. A
    // plain value stays bare, and the newest key comes first.
    EXPECT_EQ(Save("v.ini"),
              "[s]\r\nr=-0.250000\r\nq='\"x\"'\r\nn=\" 1.5 \"\r\nc=\"#FF8800\"\r\na=\"has ; semicolon\"\r\nplain=p\r\n");
    EXPECT_NE(console.text().find("INI key \"[k\" in section \"s\" is not written"), std::string::npos);
}

TEST_P(FileScript, RegistryListKeepsValuesByNameIgnoringCase) {
    // A real is kept in a form that a string read returns with six decimals, "1.500000". A missing
    // name reads as 0 for a real. The _ext routines keep nothing: after the write, the read gives
    // "" and the test for existence 0.
    RunCases({{"registry_write_string(\"Key\", \"a\"); registry_write_real(\"n\", 1.5); r0 = registry_read_string(\"KEY\");"
               "r1 = registry_exists(\"other\"); r2 = registry_read_real(\"N\"); r3 = registry_read_string(\"n\");"
               "registry_write_string_ext(\"x\", \"y\", \"z\"); r4 = registry_read_string_ext(\"x\", \"y\");"
               "r5 = registry_exists_ext(\"x\", \"y\"); r6 = registry_read_real(\"missing\")",
               {"\"a\"", "0", "1.5", "\"1.500000\"", "\"\"", "0", "0"}}});
    // The list lives in memory only; writing to it leaves no file in any of the test's folders.
    EXPECT_TRUE(Files().empty() || Files().size() == 0);
}

// Bool() supplies false and true, so both engines run the same programs against the same
// expectations, and the suffix in a test's name tells which of them failed.
INSTANTIATE_TEST_SUITE_P(Engines, FileScript, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Bytecode" : "Tree"; });

}  // namespace
