// The game family: instances and their activation, room requests, the room
// order lookups, the end, restart, save and load requests, transitions and
// sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Game.h"
#include "Files/Graphics/Graphics_Transition.h"
#include "Files/Option/CommandLine.h"
#include "Files/Run/RunFixture.h"
#include "Files/Run/Run_LoadCode.h"
#include "Files/Variable/Variable_Main.h"
#include "Shim/Win32/Win32Shim.h"
#include "support/ConsoleCapture.h"

namespace {

VMValue Real(double d) {
    VMValue v = {};
    Value_SetReal(&v, d);
    return v;
}

VMValue Text(const char* t) {
    VMValue v = {};
    Value_SetString(&v, t);
    return v;
}

// Calls a registered routine as game code would, with self and other.
double Invoke(const char* name, CInstance* self, CInstance* other, std::vector<VMValue> args = {}) {
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    VMValue result = {};
    if (id >= 0) Code_Function_Get(id)->routine(&result, self, other, int32_t(args.size()), args.data());
    for (VMValue& v : args) Value_Free(&v);
    return result.real;
}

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
        return Invoke(name, nullptr, nullptr, std::move(args));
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

TEST_F(GameFunctions, TransitionsDefineWithoutBecomingBuiltIn) {
    testsupport::CaptureConsole console;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &console;
    EXPECT_EQ(Call("transition_define", {Real(30), Text("room_goto")}), 1);
    int32_t roomGoto = -1;
    Code_Function_Find("room_goto", &roomGoto);
    EXPECT_EQ(Transition_GetFunction(30), roomGoto);
    EXPECT_EQ(Call("transition_define", {Real(31), Text("no_such_function")}), 0);
    EXPECT_EQ(Call("transition_define", {Real(32), Real(5)}), 0);
    // Found names answer 1 even where the kind is not stored.
    EXPECT_EQ(Call("transition_define", {Real(0), Text("game_end")}), 1);
    EXPECT_EQ(Transition_GetFunction(31), -1);
    EXPECT_EQ(Transition_GetFunction(0), -1);
    EXPECT_EQ(Call("transition_exists", {Real(21)}), 1);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(Call("transition_exists", {Real(30)}), 0);
    EXPECT_EQ(console.out, "TransFunctionExists()\n");
    DebugConsole = saved;
    Transition_Clear();
}

// The clock of the fixture moves 1 microsecond per message pump and by the
// time asked of the system sleep.
int g_systemSleeps = 0;
int64_t g_systemSlept = 0;
void CountingSleep(uint32_t ms) {
    ++g_systemSleeps;
    g_systemSlept += int64_t(ms) * 1000;
    runtest::FakeSleep(ms);
}

TEST_F(GameFunctions, SleepIsCutToThreeSecondsAndPumpsTheLastMillisecond) {
    Timing_SetSystemSleep(CountingSleep);
    struct Case {
        double ms;
        int64_t elapsed;  // microseconds
        int systemSleeps;
        int64_t systemSlept;
    } const cases[] = {
        {5000, 3000000, 1, 2999000}, {10, 10000, 1, 9000}, {1.5, 1500, 0, 0}, {0, 0, 0, 0}, {-4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        g_systemSleeps = 0;
        g_systemSlept = 0;
        const int64_t before = Timing_Time();
        EXPECT_EQ(Call("sleep", {Real(c.ms)}), 0);
        EXPECT_EQ(Timing_Time() - before, c.elapsed);
        EXPECT_EQ(g_systemSleeps, c.systemSleeps);
        EXPECT_EQ(g_systemSlept, c.systemSlept);
    }
}

// A room of instances of a small family: child descends from parent; every
// object shows the 10 x 10 box sprite with its origin at the top left.
class InstanceFunctions : public runtest::RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        InitGameFunctions();
        m_dialogs = g_ErrorDialogs;
        g_ErrorDialogs = false;
        ErrorQuitting = 0;
        for (const char* name : {"parent", "child", "loner", "three", "four"}) {
            const int32_t o = Object(name);
            Object_Get(o)->m_spriteIndex = 0;
        }
        Object_Get(kChild)->m_parentIndex = kParent;
        Object_LinkParents();
        // At x = 10, 20, 30 and y = 20.
        Room({kParent, kChild, kLoner});
        Order({0});
        Start();
        parent = First(kParent);
        child = First(kChild);
        loner = First(kLoner);
    }
    void TearDown() override {
        g_ErrorDialogs = m_dialogs;
        ErrorQuitting = 0;
        Code_Function_Free();
        Shim_FlushMessages();
        RunFixture::TearDown();
    }
    double Call(const char* name, std::vector<VMValue> args = {}, CInstance* self = nullptr,
                CInstance* other = nullptr) {
        return Invoke(name, self, other, std::move(args));
    }
    std::string LastError() const { return LastErrorText != nullptr ? LastErrorText : ""; }

    static constexpr int32_t kParent = 0, kChild = 1, kLoner = 2, kThree = 3, kFour = 4;
    CInstance* parent = nullptr;
    CInstance* child = nullptr;
    CInstance* loner = nullptr;
    bool m_dialogs = true;
};

TEST_F(InstanceFunctions, ArgumentsRoundOrTruncateAsEachRoutineReads) {
    // Object arguments of creating and changing truncate; counting rounds.
    const double three = Call("instance_create", {Real(0), Real(0), Real(3.9)});
    ASSERT_GT(three, 100000);
    EXPECT_EQ(Instance_Find(int32_t(three))->i_objindex, kThree);
    Call("instance_create", {Real(0), Real(0), Real(4)});
    struct Case {
        const char* name;
        double selector;
        double expected;
    } const cases[] = {
        {"instance_number", 3.5, 1},    // rounds to object 4
        {"instance_number", 2.5, 1},    // rounds to object 2
        {"instance_number", 0.5, 2},    // rounds to object 0: parent and child
        {"instance_exists", 4.9, 1},    // truncates to object 4
        {"instance_exists", -0.9, 1},   // truncates to object 0
        {"instance_exists", -1, 0},     // no self
        {"instance_exists", -5, 0},     // global names no instance
        {"instance_number", -3, 5},     // all
        {"instance_number", 99, 0},     // no such object
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.selector));
        EXPECT_EQ(Call(c.name, {Real(c.selector)}), c.expected);
    }
    // A text where a number belongs reads as 0, never through its address.
    EXPECT_EQ(Call("instance_number", {Text("4")}), 2);
    EXPECT_EQ(Call("instance_find", {Text("all"), Real(0)}), parent->i_id);
    EXPECT_EQ(Call("position_empty", {Text("45"), Text("25")}), 0) << "(0, 0), where the new ones stand";
    // A flag is true from 0.5 up.
    const double flags[][2] = {{0.49, 0}, {0.5, 1}, {1, 1}};
    Code(kLoner, EVENT_CREATE, 0, "loner create");
    for (const auto& f : flags) {
        runs.clear();
        const double copy = Call("instance_copy", {Real(f[0])}, loner);
        EXPECT_EQ(runs.size(), size_t(f[1])) << f[0];
        EXPECT_EQ(Instance_Find(int32_t(copy))->m_created, f[1] == 1);
    }
}

TEST_F(InstanceFunctions, CreateReportsWrongKindsAndMissingObjects) {
    EXPECT_EQ(Call("instance_create", {Real(0), Text("1"), Real(kLoner)}), -1);
    EXPECT_EQ(LastError().find("instance_create( ) error: Illegal type") != std::string::npos, true) << LastError();
    EXPECT_EQ(Call("instance_create", {Real(0), Real(0), Real(42)}), -1);
    EXPECT_NE(LastError().find("Creating instance for non-existing object: 42"), std::string::npos) << LastError();
    EXPECT_EQ(ErrorQuitting, 0);
    EXPECT_EQ(Call("instance_number", {Real(-3)}), 3);
}

TEST_F(InstanceFunctions, ANewInstanceIsSelectableInItsOwnCreateEvent) {
    double counted = -1, exists = -1, selfNumber = -1;
    Code(kFour, EVENT_CREATE, 0, "four create", [&](CInstance* self, CInstance* other) {
        EXPECT_EQ(self, other);
        counted = Call("instance_number", {Real(kFour)}, self, other);
        exists = Call("instance_exists", {Real(self->i_id)}, self, other);
        selfNumber = Call("instance_number", {Real(-1)}, self, other);
    });
    const double id = Call("instance_create", {Real(5), Real(6), Real(kFour)});
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(selfNumber, 1);
    CInstance* four = Instance_Find(int32_t(id));
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->i_x, 5);
    EXPECT_TRUE(four->m_created);
}

TEST_F(InstanceFunctions, DestroyHidesAtOnceAndRunsTheDestroyEventOnce) {
    Code(kLoner, EVENT_DESTROY, 0, "loner destroy");
    const int32_t id = loner->i_id;
    Call("instance_destroy", {}, loner);
    EXPECT_EQ(Call("instance_exists", {Real(id)}), 0);
    EXPECT_EQ(Call("instance_number", {Real(kLoner)}), 0);
    EXPECT_EQ(Call("instance_find", {Real(-3), Real(2)}), SELECTOR_NOONE);
    EXPECT_EQ(Instance_Find(id), loner);  // still listed until the step removes it
    Call("instance_destroy", {}, loner);
    EXPECT_EQ(Take(), std::vector<std::string>{"loner destroy:" + std::to_string(id)});
    // Code without an instance of its own destroys nothing.
    CInstance bare;
    Call("instance_destroy", {}, &bare);
    EXPECT_EQ(Call("instance_number", {Real(-3)}), 2);
}

TEST_F(InstanceFunctions, FindCountsFromZeroInWalkOrder) {
    EXPECT_EQ(Call("instance_find", {Real(kParent), Real(0)}), parent->i_id);
    EXPECT_EQ(Call("instance_find", {Real(kParent), Real(1)}), child->i_id);
    EXPECT_EQ(Call("instance_find", {Real(kParent), Real(2)}), SELECTOR_NOONE);
    EXPECT_EQ(Call("instance_find", {Real(loner->i_id), Real(0)}), loner->i_id);
    EXPECT_EQ(Call("instance_find", {Real(loner->i_id), Real(1)}), SELECTOR_NOONE);
    EXPECT_EQ(Call("instance_find", {Real(-1), Real(0)}, loner), SELECTOR_NOONE);
    EXPECT_EQ(Call("instance_find", {Real(-3), Real(-1)}), SELECTOR_NOONE);
    EXPECT_EQ(Call("instance_find", {Real(-3), Real(0.9)}), Call("instance_find", {Real(-3), Real(0)}));
    for (CInstance* inst : Live()) inst->i_marked = true;
    EXPECT_EQ(Call("instance_find", {Real(-3), Real(0)}), SELECTOR_NOONE);
}

TEST_F(InstanceFunctions, NearestIgnoresTenThousandPixelsAwayWhileFurthestFindsIt) {
    loner->SetPosition(10000, 0);
    EXPECT_EQ(Call("instance_nearest", {Real(0), Real(0), Real(kLoner)}), SELECTOR_NOONE);
    EXPECT_EQ(Call("instance_furthest", {Real(0), Real(0), Real(kLoner)}), loner->i_id);
    EXPECT_EQ(Call("instance_nearest", {Real(0), Real(0), Real(-3)}), parent->i_id);
    // An id selects nothing for either.
    EXPECT_EQ(Call("instance_furthest", {Real(0), Real(0), Real(loner->i_id)}), SELECTOR_NOONE);
    // Ties keep the first in walk order.
    child->SetPosition(10, 20);
    EXPECT_EQ(Call("instance_nearest", {Real(10), Real(20), Real(kParent)}), parent->i_id);
}

TEST_F(InstanceFunctions, PositionQueriesTestTheMasksAtThePoint) {
    // parent covers 10..19 x 20..29, child 20..29, loner 30..39.
    EXPECT_EQ(Call("instance_position", {Real(25), Real(25), Real(-3)}), child->i_id);
    EXPECT_EQ(Call("instance_position", {Real(25), Real(25), Real(kParent)}), child->i_id);
    EXPECT_EQ(Call("instance_position", {Real(25), Real(25), Real(kLoner)}), SELECTOR_NOONE);
    EXPECT_EQ(Call("instance_position", {Real(25), Real(25), Real(-1)}, child), SELECTOR_NOONE);
    EXPECT_EQ(Call("position_empty", {Real(25), Real(25)}), 0);
    EXPECT_EQ(Call("position_empty", {Real(45), Real(25)}), 1);
    EXPECT_EQ(Call("position_meeting", {Real(25), Real(25), Real(-1)}, child), 1);
    EXPECT_EQ(Call("position_meeting", {Real(25), Real(25), Real(-2)}, child, loner), 0);
    EXPECT_EQ(Call("position_meeting", {Real(35), Real(25), Real(-2)}, child, loner), 1);
    EXPECT_EQ(Call("instance_place", {Real(20), Real(20), Real(-3)}, loner), child->i_id);
    EXPECT_EQ(loner->i_x, 30);
}

TEST_F(InstanceFunctions, PositionDestroyActsOnlyOnWhatCoveredThePoint) {
    // Each destroyed instance leaves another where it stood: the walk must
    // not reach the new ones, or it would never end.
    Code(kChild, EVENT_DESTROY, 0, "child destroy", [&](CInstance* self, CInstance* other) {
        Call("instance_create", {Real(self->i_x), Real(self->i_y), Real(kChild)}, self, other);
    });
    Call("position_destroy", {Real(25), Real(25)});
    EXPECT_EQ(Take().size(), 1u);
    EXPECT_TRUE(child->i_marked);
    EXPECT_EQ(Call("instance_number", {Real(kChild)}), 1);

    Code(kLoner, EVENT_CREATE, 0, "loner create", [&](CInstance* self, CInstance* other) {
        Call("instance_create", {Real(self->i_x), Real(self->i_y), Real(kFour)}, self, other);
    });
    Call("position_change", {Real(15), Real(25), Real(kLoner), Real(1)});
    EXPECT_EQ(parent->i_objindex, kLoner);
    EXPECT_EQ(Call("instance_number", {Real(kFour)}), 1);
    Call("position_change", {Real(15), Real(25), Real(77), Real(1)});
    EXPECT_NE(LastError().find("Asking to change into non-existing object: 77"), std::string::npos);
}

TEST_F(InstanceFunctions, CopyTakesSelfsStateUnderItsOwnId) {
    loner->SetPosition(33, 44);
    VMValue v = Real(7);
    Variable_SetValue(loner, Code_Variable_Find("hp"), -1, &v);
    const double id = Call("instance_copy", {Real(0)}, loner);
    CInstance* copy = Instance_Find(int32_t(id));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, loner);
    EXPECT_EQ(copy->i_id, int32_t(id));
    EXPECT_EQ(copy->i_x, 33);
    EXPECT_EQ(copy->i_objindex, kLoner);
    VMValue got = {};
    EXPECT_TRUE(Variable_GetValue(copy, Code_Variable_Find("hp"), -1, &got));
    EXPECT_EQ(got.real, 7);
    EXPECT_EQ(Call("instance_number", {Real(kLoner)}), 2);
    CInstance bare;
    EXPECT_EQ(Call("instance_copy", {Real(1)}, &bare), SELECTOR_NOONE);
}

TEST_F(InstanceFunctions, ChangeAndSpriteReportMissingTargets) {
    Call("instance_change", {Real(9.7), Real(0)}, loner);
    EXPECT_NE(LastError().find("Asking to change into non-existing object: 9"), std::string::npos) << LastError();
    Call("instance_sprite", {Real(5)}, loner);
    EXPECT_NE(LastError().find("Setting instance to non-existing sprite: 5"), std::string::npos) << LastError();
    Call("instance_change", {Real(kFour + 0.9), Real(0)}, loner);
    EXPECT_EQ(loner->i_objindex, kFour);
    // Counted under the new object before the step moves it between lists.
    EXPECT_EQ(Call("instance_number", {Real(kFour)}), 1);
    EXPECT_EQ(ErrorQuitting, 0);
    // A child changed into its parent is counted once, before and after the commit.
    Call("instance_change", {Real(kParent), Real(0)}, child);
    EXPECT_EQ(Call("instance_number", {Real(kParent)}), 2);
    Run_ProcessPending();
    EXPECT_EQ(Call("instance_number", {Real(kParent)}), 2);
    EXPECT_EQ(Call("instance_number", {Real(kChild)}), 0);
}

TEST_F(InstanceFunctions, AChangedInstanceIsOneOfItsNewObjectsAncestorsBeforeTheCommit) {
    // Object 4 a child of object 3, neither with an instance of its own.
    Object_Get(kFour)->m_parentIndex = kThree;
    Object_LinkParents();
    Call("instance_change", {Real(kFour), Real(0)}, loner);
    struct Case {
        const char* name;
        double selector, n;
        double expected;
    } const cases[] = {
        {"instance_number", kFour, 0, 1},   {"instance_number", kThree, 0, 1},
        {"instance_number", kLoner, 0, 1},  // still listed under the object it left
        {"instance_number", -3, 0, 3},      {"instance_exists", kThree, 0, 1},
        {"instance_exists", kFour, 0, 1},   {"instance_find", kThree, 0, double(loner->i_id)},
        {"instance_find", kThree, 1, SELECTOR_NOONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.selector));
        if (std::strcmp(c.name, "instance_find") == 0)
            EXPECT_EQ(Call(c.name, {Real(c.selector), Real(c.n)}), c.expected);
        else
            EXPECT_EQ(Call(c.name, {Real(c.selector)}), c.expected);
    }
    // Changed again within the step, and into the ancestor itself: still once.
    Call("instance_change", {Real(kThree), Real(0)}, loner);
    EXPECT_EQ(Call("instance_number", {Real(kThree)}), 1);
    EXPECT_EQ(Call("instance_number", {Real(kFour)}), 0);
    // A child moved within its parent's family is not counted twice.
    Call("instance_change", {Real(kFour), Real(0)}, loner);
    Call("instance_change", {Real(kThree), Real(0)}, child);
    EXPECT_EQ(Call("instance_number", {Real(kParent)}), 2);
    EXPECT_EQ(Call("instance_number", {Real(kThree)}), 2);
    Call("instance_change", {Real(kChild), Real(0)}, child);
    EXPECT_EQ(Call("instance_number", {Real(kParent)}), 2);
    Run_ProcessPending();
    EXPECT_EQ(Call("instance_number", {Real(kThree)}), 1);
    EXPECT_EQ(Call("instance_number", {Real(kLoner)}), 0);
    EXPECT_EQ(Call("instance_number", {Real(kParent)}), 2);
    EXPECT_EQ(Call("instance_find", {Real(kThree), Real(0)}), loner->i_id);
}

TEST_F(InstanceFunctions, DeactivatedInstancesLeaveEverySelectorUntilActivated) {
    Call("instance_deactivate_object", {Real(kParent)});
    EXPECT_TRUE(parent->i_deactivated);
    EXPECT_TRUE(child->i_deactivated);
    EXPECT_EQ(Call("instance_number", {Real(-3)}), 1);
    EXPECT_EQ(Call("instance_exists", {Real(child->i_id)}), 0);
    Run_ProcessPending();
    EXPECT_EQ(g_Run_Room->m_Deactivated.count, 2);
    // Back at once for instance_exists, though the lists change at the commit.
    Call("instance_activate_object", {Real(kChild)});
    EXPECT_EQ(Call("instance_exists", {Real(kChild)}), 1);
    EXPECT_EQ(Call("instance_exists", {Real(kParent)}), 0);
    Run_ProcessPending();
    EXPECT_EQ(Call("instance_number", {Real(kParent)}), 1);
    EXPECT_EQ(g_Run_Room->m_Deactivated.count, 1);
    // A missing object deactivates nothing; activation still matches by number.
    Call("instance_deactivate_object", {Real(50)});
    EXPECT_EQ(Call("instance_number", {Real(-3)}), 2);
    Call("instance_deactivate_all", {Real(1)}, loner);
    EXPECT_FALSE(loner->i_deactivated);
    EXPECT_TRUE(child->i_deactivated);
    Call("instance_activate_all");
    // The parent waits in the deactivated list until the commit.
    EXPECT_EQ(Call("instance_number", {Real(-3)}), 2);
    EXPECT_EQ(Call("instance_exists", {Real(parent->i_id)}), 1);
    Run_ProcessPending();
    EXPECT_EQ(Call("instance_number", {Real(-3)}), 3);
    EXPECT_EQ(g_Run_Room->m_Deactivated.count, 0);
    EXPECT_EQ(g_Run_Room->m_Active.count, 3);
}

// An instance re-activated during the step, then changed into one object and
// another before the commit: each query answers for the object it is now,
// though the pending lists were already asked about it under the old one.
TEST_F(InstanceFunctions, AReactivatedInstanceChangedTwiceIsFoundUnderItsNewObject) {
    VMValue v = Real(7);
    const int32_t hp = Code_Variable_Find("hp");
    Variable_SetValue(loner, hp, -1, &v);
    Call("instance_deactivate_object", {Real(kLoner)});
    Run_ProcessPending();
    Call("instance_activate_object", {Real(kLoner)});
    ASSERT_TRUE(g_Run_ActivationChanges.Contains(loner));
    struct Step {
        int32_t changeTo;  // -1: no change, only the queries
        int32_t now, before;
    } const steps[] = {{-1, kLoner, kThree}, {kThree, kThree, kLoner}, {kFour, kFour, kThree}, {kLoner, kLoner, kFour}};
    for (const Step& s : steps) {
        SCOPED_TRACE("changed to " + std::to_string(s.changeTo));
        if (s.changeTo >= 0) Call("instance_change", {Real(s.changeTo), Real(0)}, loner);
        EXPECT_EQ(Call("instance_exists", {Real(s.now)}), 1);
        EXPECT_EQ(Call("instance_exists", {Real(s.before)}), 0);
        VMValue got = {};
        EXPECT_TRUE(Variable_GetByOwner(s.now, hp, -1, &got));
        EXPECT_EQ(got.real, 7);
        EXPECT_FALSE(Variable_GetByOwner(s.before, hp, -1, &got));
    }
    Run_ProcessPending();
    EXPECT_EQ(loner->i_objindex, kLoner);
    EXPECT_EQ(Call("instance_exists", {Real(kLoner)}), 1);
    EXPECT_EQ(Call("instance_exists", {Real(kFour)}), 0);
}

// The queries of place and distance meet an instance changed into an object
// during the step as the selections do: under the new object and its
// ancestors at once, and under the one it left until the commit.
TEST_F(InstanceFunctions, PlaceAndDistanceQueriesMeetAChangedInstanceAsSelectionsDo) {
    Object_Get(kFour)->m_parentIndex = kThree;
    Object_LinkParents();
    // loner covers 30..39 x 20..29; parent 10..19 x 20..29.
    Call("instance_change", {Real(kFour), Real(0)}, loner);
    const double id = loner->i_id;
    const double byId = Call("distance_to_object", {Real(id)}, parent);
    ASSERT_LT(byId, 1000000);
    struct Case {
        const char* name;
        bool atPoint;  // x, y and the selector; else the selector alone
        double selector;
        double expected;
    } const cases[] = {
        {"instance_nearest", true, kFour, id},       {"instance_nearest", true, kThree, id},
        {"instance_nearest", true, kLoner, id},      {"instance_furthest", true, kFour, id},
        {"instance_furthest", true, kThree, id},     {"instance_furthest", true, kLoner, id},
        {"instance_position", true, kFour, id},      {"instance_position", true, kThree, id},
        {"instance_position", true, kLoner, id},     {"position_meeting", true, kThree, 1},
        {"distance_to_object", false, kFour, byId},  {"distance_to_object", false, kThree, byId},
        {"distance_to_object", false, kLoner, byId}, {"instance_exists", false, kThree, 1},
        {"instance_number", false, kThree, 1},
    };
    // The point (35, 25) is inside loner's box only.
    const auto Ask = [&](const Case& c) {
        if (c.atPoint) return Call(c.name, {Real(35), Real(25), Real(c.selector)});
        return Call(c.name, {Real(c.selector)}, parent);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.selector));
        EXPECT_EQ(Ask(c), c.expected);
    }
    EXPECT_EQ(Call("instance_position", {Real(15), Real(25), Real(kFour)}), SELECTOR_NOONE);
    // The collision queries follow the same rule.
    EXPECT_EQ(Call("collision_point", {Real(35), Real(25), Real(kThree), Real(1), Real(0)}, parent), id);
    EXPECT_EQ(Call("place_meeting", {Real(25), Real(20), Real(kFour)}, parent), 1);
    EXPECT_EQ(parent->i_x, 10);
    // A destroyed instance is met by none, changed or not.
    Call("instance_destroy", {}, loner);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("destroyed: ") + c.name + " " + std::to_string(c.selector));
        const double none = std::strcmp(c.name, "distance_to_object") == 0 ? 1000000
                            : c.expected == SELECTOR_NOONE || c.expected == id ? SELECTOR_NOONE
                                                                               : 0;
        EXPECT_EQ(Ask(c), none);
    }
}

// Random moves within steps (changes of object, again and back, destruction,
// deactivation, re-activation, creation, commits) with every object asked
// after each: the counts, existence, instance_find's order, with's order and
// instance_nearest against a plain copy of the rule. Listed instances come
// first in their family list's order, then those changed into the object or a
// descendant whose previous object was outside it, in the order they first
// changed; with adds those of exactly that object re-activated in the phase.
TEST_F(InstanceFunctions, SelectionsKeepTheRuleThroughManyMovesInAStep) {
    Object_Get(kFour)->m_parentIndex = kThree;
    Object_LinkParents();
    const int32_t objects[] = {kParent, kChild, kLoner, kThree, kFour};
    const auto Within = [](int32_t index, int32_t object) {
        const CObject* o = Object_Get(index);
        return index == object || (o != nullptr && o->HasAncestor(object));
    };
    const auto Live = [](const CInstance* i) { return !i->i_marked && !i->i_deactivated; };
    std::map<const CInstance*, int32_t> previous;  // the object left, while a change waits
    std::vector<const CInstance*> changed;         // in the order of their first change
    const auto Meets = [&](int32_t object) {
        std::vector<CInstance*> out;
        for (auto* n = Object_Get(object)->m_FamilyInstances.GetFirst(); n != nullptr; n = n->next)
            if (Live(n->item)) out.push_back(n->item);
        for (const CInstance* c : changed) {
            auto* i = const_cast<CInstance*>(c);
            if (Live(i) && Within(i->i_objindex, object) && !Within(previous.at(c), object)) out.push_back(i);
        }
        return out;
    };
    std::vector<CInstance*> reactivated;  // during this phase, in order
    uint32_t seed = 2024;
    const auto Next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const auto All = [] {
        std::vector<CInstance*> out;
        for (CInstance* i = g_Run_Room->m_Active.first; i != nullptr; i = i->m_pNext) out.push_back(i);
        for (CInstance* i = g_Run_Room->m_Deactivated.first; i != nullptr; i = i->m_pNext) out.push_back(i);
        return out;
    };
    for (int move = 0; move < 600; ++move) {
        const std::vector<CInstance*> all = All();
        CInstance* inst = all.empty() ? nullptr : all[Next(uint32_t(all.size()))];
        const uint32_t kind = Next(12);
        std::string what;
        // Not one re-activated in this phase: a change of object then is
        // another fault's (it is filed twice at the commit).
        const bool back = std::find(reactivated.begin(), reactivated.end(), inst) != reactivated.end();
        if (kind < 4 && inst != nullptr && Live(inst) && !back) {
            const int32_t to = objects[Next(5)];
            what = "change " + std::to_string(inst->i_id) + " to " + std::to_string(to);
            if (to != inst->i_objindex && previous.emplace(inst, inst->i_objindex).second) changed.push_back(inst);
            Call("instance_change", {Real(to), Real(0)}, inst);
        } else if (kind == 4 && inst != nullptr && Live(inst)) {
            what = "destroy " + std::to_string(inst->i_id);
            Call("instance_destroy", {}, inst);
        } else if (kind == 5 && inst != nullptr && Live(inst)) {
            what = "deactivate " + std::to_string(inst->i_id);
            Call("instance_deactivate_object", {Real(inst->i_id)});
        } else if (kind == 6 && inst != nullptr && inst->i_deactivated && !inst->i_marked) {
            what = "activate " + std::to_string(inst->i_id);
            Call("instance_activate_object", {Real(inst->i_id)});
            if (!inst->i_deactivated) reactivated.push_back(inst);
        } else if (kind == 7 || kind == 8) {
            const int32_t of = objects[Next(5)];
            what = "create " + std::to_string(of);
            Call("instance_create", {Real(Next(60)), Real(Next(60)), Real(of)});
        } else if (kind == 9) {
            what = "commit";
            Run_ProcessPending();
            if (Next(2) == 0) g_Run_Room->RemoveMarkedInstances();
            previous.clear();
            changed.clear();
            reactivated.clear();
        } else {
            continue;
        }
        for (int32_t object : objects) {
            SCOPED_TRACE("move " + std::to_string(move) + " (" + what + "), object " + std::to_string(object));
            const std::vector<CInstance*> meets = Meets(object);
            ASSERT_EQ(Call("instance_number", {Real(object)}), double(meets.size()));
            bool again = false;
            for (CInstance* r : reactivated) again |= Live(r) && r->i_objindex == object;
            ASSERT_EQ(Call("instance_exists", {Real(object)}), double(!meets.empty() || again));
            for (size_t k = 0; k <= meets.size(); ++k)
                ASSERT_EQ(Call("instance_find", {Real(object), Real(double(k))}),
                          k < meets.size() ? double(meets[k]->i_id) : double(SELECTOR_NOONE));
            std::vector<CInstance*> with = meets;
            const std::set<CInstance*> met(meets.begin(), meets.end());
            for (CInstance* r : reactivated)
                if (Live(r) && r->i_objindex == object && !met.count(r) &&
                    std::find(with.begin(), with.end(), r) == with.end())
                    with.push_back(r);
            std::vector<CInstance*> out(64);
            const int32_t got = Run_CollectInstances(object, out.data(), int32_t(out.size()));
            ASSERT_LE(got, int32_t(out.size()));
            out.resize(size_t(got));
            ASSERT_EQ(out, with);
            double best = 1e8;
            double nearest = SELECTOR_NOONE;
            for (CInstance* i : meets) {
                const double dx = double(i->i_x) - 7, dy = double(i->i_y) - 3;
                if (dx * dx + dy * dy < best) {
                    best = dx * dx + dy * dy;
                    nearest = i->i_id;
                }
            }
            ASSERT_EQ(Call("instance_nearest", {Real(7), Real(3), Real(object)}), nearest);
        }
    }
}

TEST_F(InstanceFunctions, RegionsIncludeTheirEdgesAndCanSpareSelf) {
    // Region 0..20 x 0..100: the parent lies inside, the child's box touches
    // the right edge at x = 20, the loner is outside.
    Call("instance_deactivate_region", {Real(0), Real(0), Real(20), Real(100), Real(1), Real(1)}, parent);
    EXPECT_FALSE(parent->i_deactivated);
    EXPECT_TRUE(child->i_deactivated);
    EXPECT_FALSE(loner->i_deactivated);
    Call("instance_activate_region", {Real(0), Real(0), Real(20), Real(100), Real(0)});
    EXPECT_TRUE(child->i_deactivated);
    Call("instance_activate_region", {Real(0), Real(0), Real(20), Real(100), Real(1)});
    EXPECT_FALSE(child->i_deactivated);
    // Outside, not sparing self.
    Call("instance_deactivate_region", {Real(0), Real(0), Real(20), Real(100), Real(0), Real(0)}, loner);
    EXPECT_TRUE(loner->i_deactivated);
    EXPECT_FALSE(parent->i_deactivated);
    // Without a sprite the position is the box.
    Run_ProcessPending();
    Call("instance_activate_all");
    Run_ProcessPending();
    loner->i_spriteindex = -1;
    Call("instance_deactivate_region", {Real(30), Real(20), Real(0), Real(0), Real(1), Real(0)});
    EXPECT_TRUE(loner->i_deactivated);
}

}  // namespace
