/*
 * Exercises CIniFile both as a document in memory and as a file. Text comes in through
 * OpenFromString or a file name, is looked up with ReadString and ReadInteger, changed with
 * WriteString and the delete calls, and leaves through Flush. Flush returns the text and, for a
 * changed document opened by name, also writes it to the save area. Tests that open by name build
 * a FileAreas first, which supplies the save and game folders.
 */
#include "Files/Base/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Platform/MemoryManager.h"
#include "support/ConsoleCapture.h"
#include "support/FileAreas.h"

namespace {

using testsupport::FileAreas;

// Flush hands its block over to the caller, so the text is copied before the block is freed.
std::string FlushText(CIniFile& ini) {
    char* text = ini.Flush();
    std::string out = text;
    MemoryManager::Free(text);
    return out;
}

struct Lookup {
    const char* section;
    const char* key;
    const char* expected;  // null: the key is absent
};

struct ParseCase {
    const char* what;
    const char* text;
    std::vector<Lookup> lookups;
};

TEST(IniParse, Rules) {
    // A value must start on the line of its equals sign. In "k=\nv\nw=2" the key k is dropped, and
    // the next key runs up to the following equals sign, line break included, giving "v\nw". Only
    // when the equals sign ends the whole text does k exist with an empty value. A repeated
    // section replaces the earlier one as a whole rather than merging with it, so "old" is gone.
    const ParseCase cases[] = {
        {"quoted value with comment",
         "[a]\r\nx=1\r\ny = 'two words'  ; note\r\n",
         {{"a", "x", "1"}, {"a", "y", "two words"}}},
        {"hash comment after value", "[s]\nk = v # c\n", {{"s", "k", "v"}}},
        {"value on the next line is dropped and starts the next key",
         "[s]\nk=\nv\nw=2\n",
         {{"s", "k", nullptr}, {"s", "v\nw", "2"}}},
        {"equals followed by a comment is dropped", "[s]\nk=;c\nm=3\n", {{"s", "k", nullptr}, {"s", "m", "3"}}},
        {"text before the first header is ignored", "top=1\n[s]\nk=2\n", {{"s", "top", nullptr}, {"s", "k", "2"}}},
        {"later section of the same name wins", "[s]\nk=1\nold=1\n[s]\nk=2\n",
         {{"s", "k", "2"}, {"s", "old", nullptr}}},
        {"later key wins", "[s]\nk=1\nk=2\n", {{"s", "k", "2"}}},
        {"comment line before a header", "[a]\nk=1\n; about b\n[b]\nk=2\n", {{"a", "k", "1"}, {"b", "k", "2"}}},
        {"byte-order mark", "\xEF\xBB\xBF[s]\nk=1\n", {{"s", "k", "1"}}},
        {"double quotes, rest of line skipped", "[s]\nk=\"a;b\" junk\nn=4", {{"s", "k", "a;b"}, {"s", "n", "4"}}},
        {"unclosed quote ends at the line end", "[s]\nk='abc\nn=5\n", {{"s", "k", "abc"}, {"s", "n", "5"}}},
        {"section names are kept as written", "[ my sec ]\nk=1\n", {{" my sec ", "k", "1"}, {"my sec", "k", nullptr}}},
        {"names are case-sensitive", "[S]\nK=1\n", {{"s", "k", nullptr}, {"S", "K", "1"}}},
        {"unclosed header ends the parse", "[s]\nk=1\n[broken\nj=2\n", {{"s", "k", "1"}, {"s", "j", nullptr}}},
        {"equals as the last character", "[s]\nk=", {{"s", "k", ""}}},
        {"no header at all", "k=1\n", {{"", "k", nullptr}}},
        {"comment characters before the equals sign are cut from the key like spaces",
         "[s]\nk;=1\nj#=2\nm \t;# =3\na;b=4\n",
         {{"s", "k", "1"}, {"s", "k;", nullptr}, {"s", "j", "2"}, {"s", "m", "3"}, {"s", "a;b", "4"}}},
        {"blanks inside closing quotes are the value's own", "[s]\nk=\" a \"  \nu=' b \t\nw=c \n",
         {{"s", "k", " a "}, {"s", "u", " b"}, {"s", "w", "c"}}},
    };
    // Each case parses into a fresh document, so no key can carry over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CIniFile ini;
        ini.OpenFromString(c.text);
        for (const auto& l : c.lookups) {
            // The null default tells an absent key from one whose value is empty.
            const char* got = ini.ReadString(l.section, l.key, nullptr);
            if (l.expected == nullptr)
                EXPECT_EQ(got, nullptr) << l.section << "/" << l.key;
            else
                EXPECT_STREQ(got, l.expected) << l.section << "/" << l.key;
        }
    }
}

TEST(IniParse, ReadIntegerAndDefaults) {
    CIniFile ini;
    ini.OpenFromString("[s]\na=42\nb=7x\nc=x\n");
    EXPECT_EQ(ini.ReadInteger("s", "a", -1), 42);
    EXPECT_EQ(ini.ReadInteger("s", "b", -1), 7);
    // Text without leading digits reads as 0, not as the default; the default is given only for a
    // missing key. "7x" above stops at the x and gives 7.
    EXPECT_EQ(ini.ReadInteger("s", "c", -1), 0);
    EXPECT_EQ(ini.ReadInteger("s", "missing", -1), -1);
    EXPECT_STREQ(ini.ReadString("t", "a", "dflt"), "dflt");
}

TEST(IniFlush, WritesNewestFirstWithCrLf) {
    CIniFile ini;
    ini.OpenFromString("[a]\nx=1\ny=2\n[b]\nz=3\n");
    EXPECT_EQ(FlushText(ini), "[b]\r\nz=3\r\n[a]\r\ny=2\r\nx=1\r\n");
    EXPECT_TRUE(ini.WriteString("a", "new", "v"));
    EXPECT_TRUE(ini.WriteString("c", "k", nullptr));
    EXPECT_TRUE(ini.WriteString("a", "x", "9"));
    // The new section c and the new key "new" go to the front of their lists, while x takes its
    // new value without leaving its place after y. The null value written to k comes out as an
    // empty quoted one.
    EXPECT_EQ(FlushText(ini), "[c]\r\nk=\"\"\r\n[b]\r\nz=3\r\n[a]\r\nnew=v\r\ny=2\r\nx=9\r\n");
    EXPECT_FALSE(ini.WriteString(nullptr, "k", "v"));
    EXPECT_FALSE(ini.WriteString("a", nullptr, "v"));
}

// What the game writes reads back the same, comment characters inside a
// name included.
TEST(IniFlush, WrittenKeysReadBackTheSame) {
    const std::pair<const char*, const char*> keys[] = {
        {"plain", "1"}, {"two words", "a b"}, {"a;b", "x"}, {"c#d", "y"}, {"e", "\xC3\xA9t\xC3\xA9"},
    };
    CIniFile written;
    written.Init();
    for (auto [key, value] : keys) ASSERT_TRUE(written.WriteString("sec", key, value));
    const std::string text = FlushText(written);
    CIniFile read;
    // Parsing into a second document makes the answers come from the flushed text, not from the
    // records that were written.
    read.OpenFromString(text.c_str());
    for (auto [key, value] : keys) EXPECT_STREQ(read.ReadString("sec", key, nullptr), value) << key;
}

// Through the file and back: a value is written bare when it reads back so
// (the file keeps its old form), else between quotes it does not hold; what
// cannot read back at all is refused with a console line, and the document
// keeps what it had.
TEST(IniFiles, WhatIsWrittenReadsBackOrIsRefused) {
    struct Row {
        const char* section;
        const char* key;
        const char* value;
        const char* line;  // as it stands in the file; null: refused
    };
    // A value needs quotes when it holds a comment character, starts with a quote, begins or ends
    // with a blank, or is empty. Double quotes are taken unless the value holds one, then single
    // quotes: "q" it becomes '"q" it'. A value with both kinds is still fine bare, as in the
    // "inner" row, but is refused once a semicolon makes quoting necessary. For the section "[s"
    // the line looked for is its header.
    const Row rows[] = {
        {"s", "plain", "as it was", "plain=as it was"},
        {"s", "inner", "it's \"x\" 1", "inner=it's \"x\" 1"},
        {"s", "real", "2.500000", "real=2.500000"},
        {"s", "semi", "has ; semicolon", "semi=\"has ; semicolon\""},
        {"s", "colour", "#FF8800", "colour=\"#FF8800\""},
        {"s", "dq", "\"q\" it", "dq='\"q\" it'"},
        {"s", "ap", "'a' #1", "ap=\"'a' #1\""},
        {"s", "lead", " \tx", "lead=\" \tx\""},
        {"s", "trail", "x \t", "trail=\"x \t\""},
        {"s", "empty", "", "empty=\"\""},
        {"s", "mid;dle a]b", "v", "mid;dle a]b=v"},
        {"[s", "k", "v", "[[s]"},
        {"s", "both", "x;\"'", nullptr},
        {"s", "lf", "a\nb", nullptr},
        {"s", "cr", "a\r", nullptr},
        {"s", " lead", "v", nullptr},
        {"s", "trail\t", "v", nullptr},
        {"s", ";c", "v", nullptr},
        {"s", "c#", "v", nullptr},
        {"s", "[k", "v", nullptr},
        {"s", "a=b", "v", nullptr},
        {"s", "a\nb", "v", nullptr},
        {"a]b", "k", "v", nullptr},
    };
    FileAreas areas;
    // Has to be in place before the writes, because the refusals print their lines during
    // WriteString.
    testsupport::ConsoleCapture console;
    {
        CIniFile ini("rt.ini", false);
        for (const Row& r : rows) EXPECT_EQ(ini.WriteString(r.section, r.key, r.value), r.line != nullptr) << r.key;
        EXPECT_FALSE(ini.WriteString("s", "plain", "new\r\nline")) << "a refused value keeps the old one";
        EXPECT_STREQ(ini.ReadString("s", "plain", nullptr), "as it was");
        // This call puts the file on disk for the checks below; the returned text itself is not
        // needed.
        MemoryManager::Free(ini.Flush());
    }
    // The added line break lets the very first line of the file match too, as each search below
    // wants a break on both sides of a whole line.
    const std::string file = "\r\n" + testsupport::ReadFile(areas.save + "rt.ini");
    CIniFile read("rt.ini", false);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.section) + "/" + r.key);
        if (r.line) {
            EXPECT_NE(file.find(std::string("\r\n") + r.line + "\r\n"), std::string::npos) << file;
            EXPECT_STREQ(read.ReadString(r.section, r.key, nullptr), r.value);
        } else {
            EXPECT_EQ(read.ReadString(r.section, r.key, nullptr), nullptr);
            // A refusal must name both the key and the section, so each refused row can be found
            // by its own message.
            EXPECT_NE(console.text().find(std::string("\"") + r.key + "\" in section \"" + r.section + "\" is not written"),
                      std::string::npos) << console.text();
        }
    }
    EXPECT_STREQ(read.ReadString("s", "plain", nullptr), "as it was");
}

TEST(IniFlush, DeletesUnlinkRecords) {
    CIniFile ini;
    ini.OpenFromString("[a]\nx=1\ny=2\n[b]\nz=3\n");
    EXPECT_TRUE(ini.DeleteKey("a", "y"));
    // A second delete finds nothing and returns false, which shows that the first one really took
    // the record out.
    EXPECT_FALSE(ini.DeleteKey("a", "y"));
    EXPECT_TRUE(ini.DeleteSection("b"));
    EXPECT_FALSE(ini.DeleteSection("b"));
    EXPECT_TRUE(ini.IsModified());
    EXPECT_EQ(FlushText(ini), "[a]\r\nx=1\r\n");
}

TEST(IniFiles, ReadsTheSaveAreaCopyFirstAndWritesOnlyWhenChanged) {
    FileAreas areas;
    areas.PutGame("options.ini", "[DEFAULT]\nDebug=0\n");
    {
        CIniFile ini("options.ini", false);
        EXPECT_EQ(ini.ReadInteger("DEFAULT", "Debug", -1), 0);
        MemoryManager::Free(ini.Flush());  // unchanged: nothing written
        // Reading from the game folder alone must not create a copy in the save area.
        EXPECT_FALSE(std::filesystem::exists(areas.save + "options.ini"));
        ini.WriteString("DEFAULT", "Debug", "1");
        MemoryManager::Free(ini.Flush());
        EXPECT_FALSE(ini.IsModified());
    }
    // The change lands in the save area with CR LF line ends, while the game's own file keeps its
    // 0 and its plain line feeds.
    EXPECT_EQ(testsupport::ReadFile(areas.save + "options.ini"), "[DEFAULT]\r\nDebug=1\r\n");
    EXPECT_EQ(testsupport::ReadFile(areas.game + "options.ini"), "[DEFAULT]\nDebug=0\n");
    CIniFile again("options.ini", false);
    // Both folders now hold the file; the 1 shows that the save area's copy is read first.
    EXPECT_EQ(again.ReadInteger("DEFAULT", "Debug", -1), 1);
}

TEST(IniFiles, FlushCommandWritesEvenWithoutChanges) {
    FileAreas areas;
    areas.PutGame("cfg\\g.ini", "");
    CIniFile ini("sub\\g.ini", false);
    // This section and key act as a command instead of being stored: the file is written at once,
    // without a call to Flush, and stays empty. The backslash in the name becomes a folder in the
    // save area.
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    EXPECT_EQ(testsupport::ReadFile(areas.save + "sub/g.ini"), "");
    EXPECT_TRUE(std::filesystem::exists(areas.save + "sub/g.ini"));
    // Folders are made in the save area only, never beside the working folder.
    EXPECT_FALSE(std::filesystem::exists(areas.work + "/sub"));
    // Another key in the command section also reports success, yet leaves no section behind.
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "OTHER", "NOW"));
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
}

TEST(IniFiles, MissingFileGivesAnEmptyDocumentAndDumpLogsTheText) {
    FileAreas areas;
    CIniFile none("none.ini", true);
    EXPECT_EQ(none.Sections(), nullptr);
    EXPECT_EQ(none.ReadInteger("a", "b", 5), 5);

    areas.PutGame("d.ini", "[s]\nk=1\n");
    // Starts before the next document is built, because with true as the second argument the
    // constructor logs the text it loads. The log adds its own line break after the one that ends
    // the file.
    testsupport::ConsoleCapture log;
    CIniFile dumped("d.ini", true);
    EXPECT_EQ(log.text(), "d.ini file contents: [s]\nk=1\n\n");
    EXPECT_EQ(dumped.ReadInteger("s", "k", 0), 1);
}

TEST(IniFiles, EscapingNameIsRefused) {
    FileAreas areas;
    // The name climbs one folder up, so a write that followed it would show up in the root folder
    // checked below.
    CIniFile ini("../evil.ini", false);
    ini.WriteString("s", "k", "v");
    MemoryManager::Free(ini.Flush());
    EXPECT_FALSE(std::filesystem::exists(areas.root + "/evil.ini"));
}

}  // namespace
