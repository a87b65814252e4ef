/*
 * Checks the ten-place highscore table, both in memory and as the file that carries it from one
 * run to the next. Each test starts from a reset table with its changed mark cleared and a save
 * folder inside a temporary directory. Inserting sets the mark, saving at exit writes only when it
 * is set, and loading at start fills a table that has just been reset. The table belongs to the
 * process, not to the fixture, so Score_Init stands in for a restart between saving and loading.
 */
#include "Files/Run/Run_Score.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Files/IO/Win32/LoadSave.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

class Highscores : public ::testing::Test {
protected:
    void SetUp() override {
        // The closing slash is needed because File() appends the file name directly.
        m_save = m_dir.path() + "/save area/";
        LoadSave_SetSaveDirectory(m_save.c_str());
        Score_Init();
        Score_Save(nullptr);  // clears the changed mark
    }
    void TearDown() override { LoadSave_SetSaveDirectory(nullptr); }
    std::string File() const { return m_save + "hiscore.dat"; }
    void Fill() {
        for (int i = 0; i < SCORE_ENTRIES; ++i) Score_Set(i + 1, ("p" + std::to_string(i + 1)).c_str(), 100 - 10 * i);
    }

    testsupport::TempDir m_dir;
    std::string m_save;
};

TEST_F(Highscores, InsertKeepsEqualScoresAboveTheNewOne) {
    Fill();  // 100, 90, ..., 10
    // p3 already holds 80, so the new entry goes to place 4 and p4 to p9 each move down one.
    Score_Insert("new", 80);
    EXPECT_STREQ(Score_GetName(3), "p3");
    EXPECT_STREQ(Score_GetName(4), "new");
    EXPECT_EQ(Score_GetValue(4), 80);
    EXPECT_STREQ(Score_GetName(5), "p4");
    EXPECT_STREQ(Score_GetName(10), "p9") << "the tenth dropped out";
    EXPECT_TRUE(Score_Changed());
}

TEST_F(Highscores, ScoreBelowAllTenChangesNothing) {
    Fill();
    // Equal to the tenth score, and equal scores stay above a newcomer, so its place would be the
    // eleventh.
    Score_Insert("low", 10);
    EXPECT_STREQ(Score_GetName(10), "p10");
    EXPECT_FALSE(Score_Changed());
    Score_Insert("nameless", 1000);
    Score_Insert(nullptr, 1000);
    EXPECT_STREQ(Score_GetName(1), "nameless");
}

// Another game started in the same process sees "<nobody>" in every place,
// whatever name the last game gave empty places.
TEST_F(Highscores, StartUpNamesEveryPlaceNobody) {
    Score_SetEmptyName("---");
    Score_Init();
    EXPECT_STREQ(Score_GetName(1), "<nobody>");
    Score_Clear();
    EXPECT_STREQ(Score_GetName(10), "<nobody>");
    Score_SetEmptyName("<nobody>");
}

TEST_F(Highscores, EntryNumbersOutsideTheTableReachNothing) {
    // Valid entries run from 1 to 10, so 0 and 11 are the nearest misses on either side.
    for (int entry : {0, -1, 11, 1 << 30}) {
        Score_Set(entry, "x", 5);
        EXPECT_EQ(Score_GetValue(entry), 0);
        EXPECT_STREQ(Score_GetName(entry), "");
    }
    EXPECT_STREQ(Score_GetName(1), "<nobody>");
}

// An empty name keeps its score in the file; only an entry with no name at
// all is written with score 0.
TEST_F(Highscores, FileLayoutPadsNamesWithF0) {
    Score_Set(1, "Alice", 7);  // 5 bytes: 3 padding bytes
    Score_Set(2, "", 6);
    for (int i = 3; i <= SCORE_ENTRIES; ++i) Score_Set(i, nullptr, 0);  // the empty text
    Score_Insert(nullptr, 5);                                           // place 3, no name
    Score_Save(File().c_str());
    const std::string bytes = ReadFile(File());
    std::string expected = "HISC";
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) expected.push_back(char(v >> (8 * i)));
    };
    // The size counts the 8 header bytes too: 8, then 4 + 8 + 4 for Alice's length, padded name
    // and score, then 8 for each of the nine entries without name bytes, 96 in all. The length
    // field holds 5, without the padding.
    u32(8 + 4 + 8 + 4 + 9 * 8);
    u32(5);
    expected += "Alice\xF0\xF0\xF0";
    u32(7);
    u32(0), u32(6);  // the empty name with its score
    u32(0), u32(0);  // no name: length 0, score 0
    for (int i = 4; i <= SCORE_ENTRIES; ++i) u32(0), u32(0);
    EXPECT_EQ(bytes, expected);
}

TEST_F(Highscores, SaveAndLoadRoundTripThroughAMissingFolder) {
    ASSERT_FALSE(std::filesystem::exists(m_save));
    Fill();
    // 95 falls between 100 and 90, so it takes place 2 and pushes p10 out. The insert also sets
    // the mark without which the save at exit would write nothing.
    Score_Insert("Zoë", 95);
    Score_SaveOnExit();
    ASSERT_TRUE(std::filesystem::exists(File())) << "the save folder is made when missing";
    Score_Init();
    Score_LoadOnStart();
    EXPECT_STREQ(Score_GetName(2), "Zoë");
    EXPECT_EQ(Score_GetValue(2), 95);
    EXPECT_STREQ(Score_GetName(10), "p9");
    EXPECT_FALSE(Score_Changed());
}

// Only an insert marks the table changed: after highscore_clear alone the
// file at exit keeps what it held.
TEST_F(Highscores, OnlyAnInsertMarksTheTableForWritingAtExit) {
    const struct {
        const char* what;
        void (*act)();
        const char* first;  // entry 1's name in the file after the exit
    } cases[] = {
        {"clear only", [] { Score_Clear(); }, "p1"},
        {"insert", [] { Score_Insert("new", 1000); }, "new"},
        {"insert below all ten", [] { Score_Insert("low", 1); }, "p1"},
        {"clear then insert", [] { Score_Clear(); Score_Insert("only", 5); }, "only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fill();
        // Puts p1 first in the file and clears the mark, so what happens at exit depends on this
        // row's action alone.
        Score_Save(File().c_str());
        c.act();
        Score_SaveOnExit();
        Score_Init();
        Score_LoadOnStart();
        EXPECT_STREQ(Score_GetName(1), c.first);
    }
}

TEST_F(Highscores, UnchangedTableIsNotWritten) {
    Score_SaveOnExit();
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(Highscores, DamagedFilesAreReadOnlyAsFarAsTheyGo) {
    Fill();
    Score_Save(File().c_str());
    const std::string good = ReadFile(File());
    struct Case {
        const char* what;
        std::string bytes;
        const char* first;  // entry 1's name after loading over the reset table
        const char* second;
    };
    std::string longName = good;
    // The low two bytes of the first name's length become 0x0101, which is 257, one above the
    // limit.
    longName[8] = char(0x01);
    longName[9] = char(0x01);  // 257 bytes
    // Keeps the header, the 12 bytes of p1 and 6 bytes of the second entry. The size field is set
    // to the new 26 bytes so that reading gets past the size check and stops inside entry 2.
    std::string cut = good.substr(0, 8 + 12 + 6);
    cut[4] = char(cut.size());
    cut[5] = cut[6] = cut[7] = 0;
    // A length of 255 is within the limit, so only the check against the remaining data can refuse
    // it.
    std::string hugeName = good.substr(0, 8 + 12) + std::string("\xFF\x00\x00\x00", 4);  // 255 bytes that are not there
    hugeName[4] = char(hugeName.size());
    hugeName[5] = hugeName[6] = hugeName[7] = 0;
    for (const Case& c : {Case{"foreign", "NOPE" + good.substr(4), "<nobody>", "<nobody>"},
                          Case{"name above 256", longName, "<nobody>", "<nobody>"},
                          Case{"entries past the end", cut, "p1", "<nobody>"},
                          Case{"name past the end", hugeName, "p1", "<nobody>"},
                          Case{"size above the data", good.substr(0, good.size() - 4), "<nobody>", "<nobody>"},
                          Case{"empty", "", "<nobody>", "<nobody>"}}) {
        SCOPED_TRACE(c.what);
        WriteFile(File(), c.bytes);
        // After this reset, "<nobody>" in a place means that the file gave it nothing.
        Score_Init();
        Score_LoadOnStart();
        EXPECT_STREQ(Score_GetName(1), c.first);
        EXPECT_STREQ(Score_GetName(2), c.second);
    }
}

}  // namespace
