// Saved games: the byte layout of the globals, a whole game saved and loaded
// back, and loads that must change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Value.h"
#include "Files/Variable/Variable_Main.h"
#include "RunFixture.h"
#include "support/ConsoleCapture.h"
#include "support/FileAreas.h"

namespace {

using runtest::RunFixture;
using testsupport::CaptureConsole;

// Adds global variables, a captured debug console and buffer clean-up to the run fixture. MakeGame
// builds the state, SaveToNewBuffer stores it, and Positions and Global read back what a load
// should have restored or left alone.
class SavedGame : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        Variable_Global_Init();
        m_oldDebug = DebugConsole;
        DebugConsole = &log;
    }
    // Undoes SetUp in reverse: the console pointer goes back first, because log is a member and
    // dies with the fixture, and the base fixture is torn down last.
    void TearDown() override {
        DebugConsole = m_oldDebug;
        Buffer_DeleteAll();
        RunFixture::TearDown();
    }

    // Two rooms, the first persistent, with a mover in each and a global.
    void MakeGame() {
        mover = Object("mover");
        // The two movers of the first room are placed at x 10 and 20 and gain 1 per step, so
        // positions show whether a step ran after a load.
        Code(mover, EVENT_STEP, 0, "step", [](CInstance* self, CInstance*) { self->SetPosition(self->i_x + 1, self->i_y); });
        first = Room({mover, mover}, 30, true);
        second = Room({mover});
        Order({first, second});
        g_Run_GameId = 77;
        Start();
        Run_Frame();
        Run_GotoRoom(second);
        Run_GotoRoom(first);
        Run_Frame();
        g_Run_Score = 1234;
        g_Run_Lives = 3;
        g_Run_Health = 42.5;
        VMValue v = {};
        Value_SetReal(&v, 9);
        m_global = Code_Variable_Find("saved_coins");
        Variable_Global_Set(m_global, -1, &v);
    }
    int SaveToNewBuffer() {
        const int index = Buffer_Create(1024, eBuffer_Grow, 1);
        EXPECT_TRUE(Run_SaveToBuffer(index));
        // Saving leaves the position at the end of the written data; loading has to start from
        // byte 0.
        Buffer_Get(index)->m_Tell = 0;
        return index;
    }
    std::vector<float> Positions() const {
        std::vector<float> out;
        for (CInstance* i : Live()) out.push_back(i->i_x);
        return out;
    }
    double Global() const {
        VMValue v = {};
        Variable_Global_Get(m_global, -1, &v);
        // The number is copied out before Value_Free releases the value it came from.
        const double d = v.real;
        Value_Free(&v);
        return d;
    }

    CaptureConsole log;
    int32_t mover = -1, first = -1, second = -1;

    int32_t m_global = -1;

private:
    tagIConsole* m_oldDebug = nullptr;
};

TEST_F(SavedGame, GlobalsAreWrittenInTheirFixedLayout) {
    g_Run_GameId = 5;
    g_Run_RoomIndex = 2;
    g_Run_RoomRequest = -1;
    g_Run_Score = 300;
    g_Run_Lives = 2;
    g_Run_Health = 0.5;
    g_Run_StepCount = 7;
    // The default caption is released before the pointer is cleared, so that the save meets a null
    // caption.
    MemoryManager::Free(g_Run_CaptionLives);
    g_Run_CaptionLives = nullptr;
    Buffer_Standard b(64, eBuffer_Grow, 1);
    Run_SaveGlobals(&b);

    std::string expected;
    auto s32 = [&](int32_t v) { expected.append(reinterpret_cast<const char*>(&v), 4); };
    auto text = [&](const char* t) { expected.append(t, std::strlen(t) + 1); };
    // The score of 300 is followed by two more integers and its caption, ended by a zero byte. The
    // null lives caption becomes the single byte 4 and a terminator, which keeps it apart from an
    // empty text. Nothing is aligned: health starts at byte 51. The whole is 84 bytes, so the
    // 64-byte buffer also has to grow.
    s32(851), s32(5), s32(2), s32(-1), s32(0), s32(300), s32(1), s32(0), text("Score: '");
    s32(2), s32(0), text("\x04");
    const double health = 0.5;
    expected.append(reinterpret_cast<const char*>(&health), 8);
    s32(0), text("Health: "), s32(-1), s32(7), s32(1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.m_pData), size_t(b.m_Tell)), expected);

    b.m_Tell = 0;
    g_Run_Score = 0;
    // A caption that is present now must be replaced by null on loading, not merely left as it
    // was.
    g_Run_CaptionLives = static_cast<char*>(MEM_ALLOC(8));
    std::memcpy(g_Run_CaptionLives, "changed", 8);
    ASSERT_TRUE(Run_LoadGlobals(&b));
    EXPECT_EQ(g_Run_Score, 300);
    EXPECT_EQ(g_Run_CaptionLives, nullptr);
    EXPECT_STREQ(g_Run_CaptionScore, "Score: '");
}

TEST_F(SavedGame, ALoadedGameReturnsToTheSavedRoomWithItsState) {
    MakeGame();
    const int saved = SaveToNewBuffer();
    const std::vector<float> positions = Positions();
    const int32_t steps = g_Run_StepCount;

    // Score, coins and room are all moved away from the saved state, so a load that did nothing
    // could not pass the checks below.
    g_Run_Score = 0;
    VMValue zero = {};
    Variable_Global_Set(m_global, -1, &zero);
    Run_GotoRoom(second);
    Run_Frame();
    ASSERT_TRUE(Run_QueueLoadBuffer(saved));
    Run_Frame();  // applied first, then this step runs

    EXPECT_EQ(g_Run_RoomIndex, first);
    EXPECT_EQ(g_Run_Score, 1234);
    EXPECT_EQ(g_Run_Lives, 3);
    EXPECT_EQ(g_Run_Health, 42.5);
    EXPECT_EQ(Global(), 9);
    // One more than at the save, because the frame that applies the load also runs a step; the
    // positions are 1 higher for the same reason.
    EXPECT_EQ(g_Run_StepCount, steps + 1);
    std::vector<float> moved;
    for (float x : positions) moved.push_back(x + 1);
    EXPECT_EQ(Positions(), moved);
    // The id lookup must lead to the very instances now in the room, not to ones from before the
    // load.
    for (CInstance* i : Live()) EXPECT_EQ(Instance_Find(i->i_id), i);
    // The other room was saved too, and the persistent first room stays.
    ASSERT_NE(Run_LiveRoom(first), nullptr);
    EXPECT_NE(Buffer_Get(saved), nullptr) << "a buffer given by the game is kept";
}

TEST_F(SavedGame, ADamagedOrForeignSaveChangesNothing) {
    MakeGame();
    Buffer_Standard good(1024, eBuffer_Grow, 1);
    Run_WriteSavedGame(&good);
    const std::string bytes(reinterpret_cast<char*>(good.m_pData), size_t(good.m_Tell));
    // The room count follows the globals and the global variables.
    Buffer_Standard probe(64, eBuffer_Grow, 1);
    // Writing the same globals and variables again, without the rooms, gives a length equal to the
    // offset of the room count in the full save.
    Run_SaveGlobals(&probe);
    Variable_Global_Save(&probe);
    const int rooms = probe.m_Tell;

    // The single-byte cases rely on the fixed layout with the low byte first. Byte 0 belongs to
    // 851, which is 0x353, so 0x54 turns it into 852. Byte 4 turns game id 77 into 78, and byte 8
    // sets the room index to 9 in a game of two rooms. A cut to 10 bytes ends inside that room
    // index.
    struct Case {
        const char* what;
        std::function<void(std::string*)> damage;
    } const cases[] = {
        {"cut in the globals", [](std::string* s) { s->resize(10); }},
        {"cut in the rooms", [](std::string* s) { s->resize(s->size() - 40); }},
        {"another version", [](std::string* s) { (*s)[0] = 0x54; }},
        {"another game", [](std::string* s) { (*s)[4] = 78; }},
        {"room index beyond the rooms", [](std::string* s) { (*s)[8] = 9; }},
        {"a huge room count",
         [rooms](std::string* s) {
             const int32_t huge = 0x7FFFFFF0;
             std::memcpy(s->data() + rooms, &huge, 4);
         }},
        {"a cut virtual-button block", [](std::string* s) { s->resize(s->size() - 1); }},
    };
    // Differs from the saved 1234, so a load that applied the globals before finding the damage
    // would show here.
    g_Run_Score = 55;
    const std::vector<float> before = Positions();
    // The pointers are compared as well as the positions: instances rebuilt at the same places
    // would still count as a change.
    const std::vector<CInstance*> live = Live();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string broken = bytes;
        c.damage(&broken);
        const int index = Buffer_Create(int(broken.size()), eBuffer_Grow, 1);
        Buffer_Get(index)->WriteBytes(broken.data(), 1, int(broken.size()));
        Buffer_Get(index)->m_Tell = 0;
        log.out.clear();
        // Queueing accepts a damaged save, since the contents are judged only when the load is
        // applied.
        ASSERT_TRUE(Run_QueueLoadBuffer(index));
        Run_ApplyQueuedLoad();
        EXPECT_NE(log.out.find("WARNING: Game load failed"), std::string::npos);
        EXPECT_EQ(g_Run_Score, 55);
        EXPECT_EQ(Live(), live);
        EXPECT_EQ(Positions(), before);
        EXPECT_EQ(Global(), 9);
        Buffer_Delete(index);
    }
}

// Names the game does not use are each named once, by the load itself (the
// check that reads the file first says nothing), and their values skipped.
TEST_F(SavedGame, AnUnknownVariableIsNamedOnceAndSkipped) {
    MakeGame();
    VMValue fuel = {};
    Value_SetReal(&fuel, 5);
    // One unknown name sits among an instance's variables and the other among the globals, so both
    // kinds of lookup are covered.
    Live()[0]->m_pVariables->Set(Code_Variable_Find("mover_fuel"), -1, &fuel);
    Buffer_Standard good(1024, eBuffer_Grow, 1);
    Run_WriteSavedGame(&good);
    std::string bytes(reinterpret_cast<char*>(good.m_pData), size_t(good.m_Tell));
    // The same lengths, so nothing else moves.
    const char* renames[][2] = {{"saved_coins", "saved_coinz"}, {"mover_fuel", "mover_fuez"}};
    for (const auto& r : renames) {
        // The search includes the terminator, so only a whole name ending there matches. The
        // replacement covers the letters alone and leaves the terminator in place.
        const size_t at = bytes.find(std::string(r[0]) + '\0');
        ASSERT_NE(at, std::string::npos) << r[0];
        bytes.replace(at, std::strlen(r[1]), r[1]);
        ASSERT_LT(Code_Variable_FindExisting(r[1]), 0) << "the game must not know " << r[1];
    }
    g_Run_Score = 0;
    const int index = Buffer_Create(int(bytes.size()), eBuffer_Grow, 1);
    Buffer_Get(index)->WriteBytes(bytes.data(), 1, int(bytes.size()));
    Buffer_Get(index)->m_Tell = 0;
    log.out.clear();
    ASSERT_TRUE(Run_QueueLoadBuffer(index));
    Run_ApplyQueuedLoad();
    EXPECT_EQ(g_Run_Score, 1234) << "the load went on";
    for (const auto& r : renames) {
        const std::string line = std::string("WARNING: Load game failed to find variable \"") + r[1] + "\"\n";
        size_t count = 0;
        for (size_t at = log.out.find(line); at != std::string::npos; at = log.out.find(line, at + 1)) ++count;
        EXPECT_EQ(count, 1u) << log.out;
    }
    // It was 9 before the load, so the load also cleared the global that the save no longer names.
    EXPECT_EQ(Global(), 0) << "the unknown global was skipped";
}

TEST_F(SavedGame, AFileSaveLoadsBackFromTheSaveArea) {
    testsupport::FileAreas areas;
    std::filesystem::create_directories(areas.save);
    MakeGame();
    Run_SaveGame("slot1.sav");
    g_Run_Score = 1;
    Run_LoadGame("slot1.sav");
    // The first request stays queued and this one is dropped with a warning. Queued buffers behave
    // the other way: there the last one wins.
    Run_LoadGame("slot1.sav");
    EXPECT_NE(log.out.find("WARNING: Load game being ignored due to load game already queued\n"), std::string::npos);
    Run_Frame();
    EXPECT_EQ(g_Run_Score, 1234);

    log.out.clear();
    // A missing file is reported by the call itself; no frame has to run first.
    Run_LoadGame("missing.sav");
    EXPECT_EQ(log.out, "WARNING: Game load failed,  not found\n");
}

TEST_F(SavedGame, ARefusedNameSavesNothingAndSaysOnlyWhy) {
    // The save folder is not created here, which leaves its path free to be taken by a plain file
    // further down.
    testsupport::FileAreas areas;
    MakeGame();
    log.out.clear();
    Run_SaveGame("../outside.sav");
    EXPECT_NE(log.out.find("Error! not allowing save with filename"), std::string::npos) << log.out;
    EXPECT_EQ(log.out.find("could not write"), std::string::npos) << log.out;
    EXPECT_FALSE(std::filesystem::exists(areas.root + "/outside.sav"));
    // A save area that is a file, not a folder, is said so.
    testsupport::WriteFile(areas.root + "/save", "a file");
    log.out.clear();
    Run_SaveGame("slot.sav");
    EXPECT_NE(log.out.find("could not write"), std::string::npos) << log.out;
    std::filesystem::remove(areas.root + "/save");
}

TEST_F(SavedGame, TheLastQueuedBufferWinsAndADeletedOneIsForgotten) {
    MakeGame();
    // The score serves as a label for each save: 1 is in a, 2 is in b, and 3 is the running game,
    // so the score after a load tells which one was applied.
    g_Run_Score = 1;
    const int a = SaveToNewBuffer();
    g_Run_Score = 2;
    const int b = SaveToNewBuffer();
    g_Run_Score = 3;
    ASSERT_TRUE(Run_QueueLoadBuffer(a));
    ASSERT_TRUE(Run_QueueLoadBuffer(b));
    Run_ApplyQueuedLoad();
    EXPECT_EQ(g_Run_Score, 2);

    // The score is still 2 from b; had a been loaded after its deletion, it would be 1.
    ASSERT_TRUE(Run_QueueLoadBuffer(a));
    Buffer_Delete(a);
    Run_ApplyQueuedLoad();
    EXPECT_EQ(g_Run_Score, 2);

    log.out.clear();
    EXPECT_FALSE(Run_QueueLoadBuffer(a));
    EXPECT_EQ(log.out, "WARNING: No buffer available for " + std::to_string(a) + "\n");

    // Nor is a saved game made since in a buffer at the deleted one's index
    // loaded for it.
    ASSERT_EQ(Buffer_Create(1, eBuffer_Grow, 1), a);
    // The buffer just created fills a's index, so once b is deleted the next buffer takes b's
    // index. The save placed there holds score 7 while the game goes on with 8, and a queue that
    // remembered only the index would bring back the 7.
    ASSERT_TRUE(Run_QueueLoadBuffer(b));
    Buffer_Delete(b);
    g_Run_Score = 7;
    ASSERT_EQ(SaveToNewBuffer(), b) << "the later buffer takes the index";
    g_Run_Score = 8;
    Run_ApplyQueuedLoad();
    EXPECT_EQ(g_Run_Score, 8);
}

}  // namespace
