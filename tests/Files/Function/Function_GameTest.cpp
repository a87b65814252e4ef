// The game family: room requests, the room order lookups and the end,
// restart, save and load requests.
#include <gtest/gtest.h>

#include <cstring>

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Game.h"
#include "Files/Option/CommandLine.h"
#include "Files/Run/RunFixture.h"
#include "Shim/Win32/Win32Shim.h"

namespace {

class GameFunctions : public runtest::RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        InitGameFunctions();
        m_dialogs = g_ErrorDialogs;
        g_ErrorDialogs = false;
        ErrorQuitting = 0;
        for (int i = 0; i < 3; ++i) Room();
        Order({2, 0, 1});
        Start();
    }
    void TearDown() override {
        g_ErrorDialogs = m_dialogs;
        ErrorQuitting = 0;
        Code_Function_Free();
        Buffer_DeleteAll();
        // A fatal report posts the quit message; it must not reach later tests.
        Shim_FlushMessages();
        RunFixture::TearDown();
    }
    double Call(const char* name, std::vector<VMValue> args = {}) {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        VMValue result = {};
        Code_Function_Get(id)->routine(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        for (VMValue& v : args) Value_Free(&v);
        return result.real;
    }
    static VMValue Real(double d) {
        VMValue v = {};
        Value_SetReal(&v, d);
        return v;
    }
    static VMValue Text(const char* t) {
        VMValue v = {};
        Value_SetString(&v, t);
        return v;
    }
    bool m_dialogs = true;
};

TEST_F(GameFunctions, PreviousAndNextFollowTheRoomOrder) {
    struct Case {
        double room;
        double previous, next;
    } const cases[] = {{0, 2, 1}, {2, -1, 0}, {1, 0, -1}, {7, -1, -1}, {0.5, 2, 1}, {1.5, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        EXPECT_EQ(Call("room_previous", {Real(c.room)}), c.previous);
        EXPECT_EQ(Call("room_next", {Real(c.room)}), c.next);
    }
}

TEST_F(GameFunctions, RoomRequestsAndTheirFatalEnds) {
    ASSERT_EQ(g_Run_RoomIndex, 2);
    Call("room_goto", {Real(1)});
    EXPECT_EQ(g_Run_RoomRequest, 1);
    Call("room_goto_next");
    EXPECT_EQ(g_Run_RoomRequest, 0);
    Call("room_restart");
    EXPECT_EQ(g_Run_RoomRequest, 2);
    Call("game_restart");
    EXPECT_EQ(g_Run_RoomRequest, ROOM_REQUEST_RESTART);
    Call("game_end");
    EXPECT_EQ(g_Run_RoomRequest, ROOM_REQUEST_END);

    struct Case {
        const char* name;
        double room;  // the argument of room_goto
        const char* message;
    } const fatal[] = {
        {"room_goto", 9, "Unexisting room number: 9"},
        {"room_goto_previous", 0, "Moving to previous room before the first room."},
    };
    for (const Case& c : fatal) {
        SCOPED_TRACE(c.name);
        ErrorQuitting = 0;
        g_Run_RoomRequest = ROOM_REQUEST_NONE;
        if (std::strcmp(c.name, "room_goto") == 0) Call(c.name, {Real(c.room)});
        else Call(c.name);
        EXPECT_EQ(g_Run_RoomRequest, ROOM_REQUEST_ABORT);
        ASSERT_NE(LastErrorText, nullptr);
        EXPECT_NE(std::strstr(LastErrorText, c.message), nullptr) << LastErrorText;
    }
    ErrorQuitting = 0;
    Run_GotoRoom(1);
    Call("room_goto_next");
    EXPECT_EQ(g_Run_RoomRequest, ROOM_REQUEST_ABORT);
    EXPECT_NE(std::strstr(LastErrorText, "Moving to next room after the last room."), nullptr);
}

TEST_F(GameFunctions, SaveAndLoadActOnlyOnTheirArgumentKind) {
    const int buffer = Buffer_Create(64, eBuffer_Grow, 1);
    EXPECT_EQ(Call("game_save_buffer", {Text("0")}), -1);
    EXPECT_EQ(Buffer_Get(buffer)->m_Tell, 0);
    EXPECT_EQ(Call("game_save_buffer", {Real(buffer)}), -1);
    EXPECT_GT(Buffer_Get(buffer)->m_Tell, 0);
    Buffer_Get(buffer)->m_Tell = 0;
    g_Run_Score = 8;
    EXPECT_EQ(Call("game_load_buffer", {Real(buffer)}), -1);
    Run_ApplyQueuedLoad();
    EXPECT_EQ(g_Run_Score, 0);
}

}  // namespace
