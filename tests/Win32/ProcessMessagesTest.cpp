#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "Files/Run/Run_Main.h"
#include "Shim/Win32/Win32Shim.h"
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

}  // namespace
