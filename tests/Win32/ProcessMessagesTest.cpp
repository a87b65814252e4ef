#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Files/Run/Run_Main.h"
#include "Shim/Win32/Win32Shim.h"
#include "Shim/Win32/Win32Signals.h"
#include "Win32/LarkspireM.h"

namespace {

std::vector<unsigned> g_seen;
void Record(const ShimMessage& msg) { g_seen.push_back(msg.message); }

TEST(ProcessMessages, QuitClearsRunningAndLeavesLaterMessagesQueued) {
    Shim_FlushMessages();
    Shim_SetMessageHandler(Record);
    g_seen.clear();
    g_Run_Running = true;
    Shim_PostMessage(0x400);
    Shim_PostQuitMessage();
    Shim_PostMessage(0x401);
    ProcessMessages();
    EXPECT_FALSE(g_Run_Running);
    EXPECT_EQ(g_seen, std::vector<unsigned>{0x400});
    ProcessMessages();
    EXPECT_EQ(g_seen, (std::vector<unsigned>{0x400, 0x401}));
    Shim_SetMessageHandler(nullptr);
}

// A closed window asks the game to end, but its code loops on; the signal
// that finally stops it names the run's end.
TEST(ProcessMessages, ASignalAfterTheWindowClosedNamesTheEnd) {
    Shim_FlushMessages();
    Runner_ResetExitCode();
    Shim_InstallStopSignals();
    g_Run_Running = true;
    Shim_PostQuitMessage();
    ProcessMessages();
    ASSERT_FALSE(g_Run_Running);
    raise(SIGINT);
    ProcessMessages();
    EXPECT_EQ(Runner_ExitCode(), 128 + SIGINT);
    Shim_RestoreStopSignals();
    Runner_ResetExitCode();
}

TEST(ProcessMessages, EmptyQueueReturnsAndKeepsRunning) {
    Shim_FlushMessages();
    g_Run_Running = true;
    ProcessMessages();
    EXPECT_TRUE(g_Run_Running);
    g_Run_Running = false;
}

TEST(ProcessMessages, SystemQuitEventEndsTheMainLoop) {
    Shim_FlushMessages();
    Shim_SetMessageHandler(Record);
    g_seen.clear();
    ProcessMessages();  // brings the system queue up
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&user), 1);
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    g_Run_Running = true;
    ProcessMessages();
    EXPECT_FALSE(g_Run_Running);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], SHIM_WM_SYSTEM);
    Shim_SetMessageHandler(nullptr);
}

// The system's own queue is read at most once a millisecond, yet every pump
// takes what already sits in the event queue, in order, however soon it
// follows the last one.
std::vector<uint32_t> g_types;
void RecordType(const ShimMessage& msg) {
    SDL_Event e;
    std::memcpy(&e, msg.data, sizeof e);
    g_types.push_back(e.type);
}

TEST(ProcessMessages, EveryPumpTakesTheQueuedEventsInOrder) {
    Shim_FlushMessages();
    Shim_SetMessageHandler(RecordType);
    ProcessMessages();  // brings the system queue up
    g_types.clear();
    g_Run_Running = true;
    std::vector<uint32_t> expected;
    for (uint32_t round = 0; round < 5; ++round) {
        for (uint32_t k = 0; k < 2; ++k) {
            SDL_Event e{};
            e.type = SDL_USEREVENT + 2 * round + k;
            ASSERT_EQ(SDL_PushEvent(&e), 1);
            expected.push_back(e.type);
        }
        ProcessMessages();
        EXPECT_EQ(g_types, expected) << "round " << round;
    }
    EXPECT_TRUE(g_Run_Running);
    g_Run_Running = false;
    Shim_SetMessageHandler(nullptr);
}

}  // namespace
