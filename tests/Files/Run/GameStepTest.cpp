// The game step's phases and passes, room changes, game start, end and
// restart, and frame pacing, on small games made in code.
#include <gtest/gtest.h>

#include "Files/Object/Event_Class.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "RunFixture.h"

namespace {

using runtest::RunFixture;
using Strings = std::vector<std::string>;

constexpr int STEP = EVENT_STEP, OTHER = EVENT_OTHER;

// Adds nothing to RunFixture; the subclass gives these tests their own suite name in gtest.
class GameStep : public RunFixture {};

// Makes an instance in the current room from inside a running event. CreateInstance is followed by
// the create event performed by hand, with the new instance as both self and other, so its label
// lands in the log at the moment of creation.
CInstance* Create(float x, float y, int32_t object) {
    CInstance* inst = g_Run_Room->CreateInstance(x, y, object);
    PerformEvent(inst, inst, object, EVENT_CREATE, 0);
    return inst;
}

TEST_F(GameStep, GameStartAndFirstStepsRunEveryEventInOrder) {
    const int32_t a = Object("a"), b = Object("b");
    // An alarm set to 2 at creation goes to 1 in the first frame and fires in the second, which is
    // why "alarm" is missing from the first frame's list and sits between begin and step in the
    // next.
    Code(a, EVENT_CREATE, 0, "create", [](CInstance* self, CInstance*) { self->SetAlarm(0, 2); });
    Code(a, OTHER, 2, "game start");
    Code(a, OTHER, 4, "room start");
    Code(a, STEP, 1, "begin");
    Code(a, STEP, 0, "step");
    Code(a, STEP, 2, "end");
    Code(a, EVENT_ALARM, 0, "alarm");
    Code(b, EVENT_CREATE, 0, "create b");
    Code(b, STEP, 0, "step b");
    const int32_t room = Room({a, b});
    Room_Get(room)->m_pCreationCode = NewLabel("room code");
    Order({room});

    Start();
    // Labels carry the instance id, and ids run from 100001 in the order the room lists its
    // objects. Both create events come before game start, and the room's creation code runs
    // between game start and room start.
    EXPECT_EQ(Take(), (Strings{"create:100001", "create b:100002", "game start:100001", "room code", "room start:100001"}));
    Run_Frame();
    EXPECT_EQ(Take(), (Strings{"begin:100001", "step:100001", "step b:100002", "end:100001"}));
    Run_Frame();
    EXPECT_EQ(Take(), (Strings{"begin:100001", "alarm:100001", "step:100001", "step b:100002", "end:100001"}));
    EXPECT_EQ(g_Run_StepCount, 2);
}

TEST_F(GameStep, AnInstanceCreatedInAPassSkipsTheRestOfThatPassOnly) {
    const int32_t a = Object("a"), b = Object("b");
    // The room already holds 100001 and 100002, so the instance made here becomes 100003. It is
    // missing from the begin pass that was under way, yet takes part in the step and end passes of
    // the same frame.
    Code(a, STEP, 1, "begin a", [b](CInstance*, CInstance*) { Create(5, 5, b); });
    Code(b, EVENT_CREATE, 0, "create b");
    Code(b, STEP, 1, "begin b");
    Code(b, STEP, 0, "step b");
    Code(b, STEP, 2, "end b");
    Order({Room({a, b})});
    Start();
    // Empties the log of what Start wrote, so the next Take holds the frame's own events.
    Take();
    Run_Frame();
    EXPECT_EQ(Take(), (Strings{"begin a:100001", "create b:100003", "begin b:100002", "step b:100002",
                               "step b:100003", "end b:100002", "end b:100003"}));
}

TEST_F(GameStep, ADestroyedInstanceIsSkippedAndRemovedBeforeDrawing) {
    const int32_t a = Object("a"), b = Object("b");
    // Sets the mark directly on the second instance while the first one's step runs. 100002 has
    // not had its turn yet, so its step must be passed over although it was in the room when the
    // pass began.
    Code(a, STEP, 0, "step a", [](CInstance*, CInstance*) { Instance_Find(100002)->i_marked = true; });
    Code(b, STEP, 0, "step b");
    Code(b, STEP, 2, "end b");
    Code(b, EVENT_ALARM, 0, "alarm b");
    Order({Room({a, b, b})});
    Start();
    Run_Frame();
    EXPECT_EQ(Take(), (Strings{"step a:100001", "step b:100003", "end b:100003"}));
    EXPECT_EQ(Live().size(), 2u);
    EXPECT_EQ(Instance_Find(100002), nullptr);
}

TEST_F(GameStep, AlarmsCountDownOnlyOnObjectsWithThatAlarm) {
    struct Case {
        int set;
        int firesAtStep;  // 0: never
    } const cases[] = {{1, 1}, {2, 2}, {0, 0}, {-1, 0}, {3, 3}};
    // gtest sets the fixture up once per test, so the world is torn down and rebuilt by hand for
    // each case; otherwise objects and ids would pile up from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        TearDown();
        SetUp();
        const int32_t a = Object("a"), silent = Object("silent");
        Code(a, EVENT_ALARM, 4, "ring");
        Order({Room({a, silent})});
        Start();
        First(a)->SetAlarm(4, c.set);
        // This object has no event for alarm 4, so its counter must still read 2 after four frames
        // instead of running down.
        First(silent)->SetAlarm(4, 2);
        int firedAt = 0;
        for (int step = 1; step <= 4; ++step) {
            Run_Frame();
            // Take also empties the log, so each pass of the loop sees that step's events alone.
            // The first firing is kept: an alarm set to 3 goes 2, 1, 0 and is noted at step 3,
            // while 0 and -1 leave firedAt at 0.
            if (!Take().empty() && firedAt == 0) firedAt = step;
        }
        EXPECT_EQ(firedAt, c.firesAtStep);
        EXPECT_EQ(First(silent)->GetAlarm(4), 2);
    }
}

TEST_F(GameStep, ARoomRequestEndsTheStepAtThePhaseBoundaryAndChangesRoomAtFrameEnd) {
    const int32_t a = Object("a"), b = Object("b");
    // A request of zero or more names a room by index, here the second one. It is made during the
    // step pass, so the "end" label must not show up in the frame's log.
    Code(a, STEP, 0, "step", [](CInstance*, CInstance*) { g_Run_RoomRequest = 1; });
    Code(a, STEP, 2, "end");
    Code(a, OTHER, 5, "room end");
    Code(b, EVENT_CREATE, 0, "create b");
    Code(b, OTHER, 4, "room start b");
    const int32_t first = Room({a}), second = Room({b});
    Order({first, second});
    Start();
    Take();
    Run_Frame();
    EXPECT_EQ(Take(), (Strings{"step:100001", "room end:100001", "create b:100002", "room start b:100002"}));
    EXPECT_EQ(g_Run_RoomIndex, second);
    // The request has to be cleared once it is carried out, or the next frame would change rooms
    // again.
    EXPECT_EQ(g_Run_RoomRequest, ROOM_REQUEST_NONE);
    EXPECT_EQ(Instance_Find(100001), nullptr);
}

TEST_F(GameStep, APersistentRoomKeepsItsInstancesAndRunsOnlyRoomStartAgain) {
    const int32_t a = Object("a"), b = Object("b");
    Code(a, EVENT_CREATE, 0, "create a");
    Code(a, OTHER, 4, "room start a");
    // Moving by 1 each step takes x from the placed 10 to 12 over two frames, so a room rebuilt
    // from its placement data could not pass for the kept one.
    Code(a, STEP, 0, "step a", [](CInstance* self, CInstance*) { self->SetPosition(self->i_x + 1, self->i_y); });
    Code(b, EVENT_CREATE, 0, "create b");
    const int32_t kept = Room({a}, 30, true), other = Room({b});
    Order({kept, other});
    Start();
    Run_Frame();
    Run_Frame();
    const float x = First(a)->i_x;
    Run_GotoRoom(other);
    // While the game is in the other room, a kept instance cannot be found by id; once back, the
    // lookup must give the same instance the room lists.
    EXPECT_EQ(Instance_Find(100001), nullptr);
    Run_GotoRoom(kept);
    Take();
    ASSERT_NE(First(a), nullptr);
    EXPECT_EQ(First(a)->i_x, x);
    EXPECT_EQ(Instance_Find(100001), First(a));
    Run_GotoRoom(other);
    Run_GotoRoom(kept);
    // Covers the second round trip, the first having been emptied by Take. The other room is not
    // persistent, so b is created afresh each time under its old id, while a gets room start and
    // no create event.
    EXPECT_EQ(Take(), (Strings{"create b:100002", "room start a:100001"}));
}

TEST_F(GameStep, APersistentInstanceTravelsWithoutCreateEventsAndIsNeverDoubled) {
    const int32_t hero = Object("hero"), tree = Object("tree");
    Object_Get(hero)->m_flags |= OBJECT_FLAG_PERSISTENT;
    Code(hero, EVENT_CREATE, 0, "create hero");
    Code(hero, OTHER, 4, "room start hero");
    Code(tree, EVENT_CREATE, 0, "create tree");
    const int32_t home = Room({hero, tree}), away = Room({tree});
    Order({home, away});
    Start();
    First(hero)->SetPosition(99, 7);
    Take();

    Run_GotoRoom(away);
    // The hero keeps id 100001 and gets room start in the new room, after that room's own tree has
    // been created. No "create hero" may appear.
    EXPECT_EQ(Take(), (Strings{"create tree:100003", "room start hero:100001"}));
    ASSERT_NE(First(hero), nullptr);
    EXPECT_EQ(First(hero)->i_x, 99);

    First(hero)->SetPosition(55, 7);
    Run_GotoRoom(home);
    // The home room's data still lists a hero under the same id. The carried one must take that
    // place, so one hero is counted, at x 55 and not at the placed position.
    EXPECT_EQ(Take(), (Strings{"create tree:100002", "room start hero:100001"}));
    int heroes = 0;
    for (CInstance* i : Live()) heroes += i->i_objindex == hero;
    EXPECT_EQ(heroes, 1);
    EXPECT_EQ(First(hero)->i_x, 55);
}

// Several persistent instances carried at once keep their list order, and an
// id met twice (in the room entered, or among those carried) is overwritten,
// never doubled: the first in list order takes the carried state.
TEST_F(GameStep, CarriedInstancesKeepTheirOrderAndEachIdOnce) {
    const int32_t hero = Object("hero"), tree = Object("tree");
    Object_Get(hero)->m_flags |= OBJECT_FLAG_PERSISTENT;
    const int32_t home = Room({hero, hero, hero, hero, tree}), away = Room({tree, tree, tree});
    // The fourth hero repeats the third's id; the away room's first two trees
    // take the second hero's id.
    auto& homeEntries = Room_Get(home)->m_pRoomEntry->instances;
    auto& awayEntries = Room_Get(away)->m_pRoomEntry->instances;
    homeEntries[3].id = homeEntries[2].id;
    awayEntries[0].id = awayEntries[1].id = homeEntries[1].id;
    const int32_t ids[3] = {homeEntries[0].id, homeEntries[1].id, homeEntries[2].id};
    Order({home, away});
    Start();
    // Collects id and x of each hero in list order, so one comparison checks both the order and
    // which state each id ended up with.
    auto heroes = [&] {
        std::vector<std::pair<int32_t, float>> out;
        for (CInstance* i : Live())
            if (i->i_objindex == hero) out.emplace_back(i->i_id, i->i_x);
        return out;
    };
    // What the game reads: four heroes, two under one id.
    ASSERT_EQ(heroes().size(), 4u);
    // Gives the heroes x 101 to 104 in list order, so that after a room change x tells which of
    // them supplied the state, even for the two sharing an id.
    float x = 100;
    for (CInstance* i : Live())
        if (i->i_objindex == hero) i->SetPosition(x += 1, 7);
    const auto left = heroes();
    ASSERT_EQ(left[3].first, ids[2]);

    Run_GotoRoom(away);
    // The repeated id came in once, with the later one's state. Of the trees
    // sharing the second hero's id the first became that hero, in its place.
    using Got = std::vector<std::pair<int32_t, float>>;
    // The second hero comes first because it took over the first tree's slot. The other two follow
    // in their old order, and the shared id has x 104, from the fourth hero, not 103 from the
    // third.
    EXPECT_EQ(heroes(), (Got{{ids[1], 102}, {ids[0], 101}, {ids[2], 104}}));
    int trees = 0;
    for (CInstance* i : Live()) trees += i->i_objindex == tree;
    EXPECT_EQ(trees, 2);
    EXPECT_EQ(Instance_Find(ids[1])->i_objindex, hero);

    // Home again: each carried hero overwrites the first of its id; the
    // room's own second entry under the repeated id stays as placed.
    Run_GotoRoom(home);
    // The order is the home room's own again. The last entry has x 40, its placement as the fourth
    // instance, since the carried state went to the third.
    EXPECT_EQ(heroes(), (Got{{ids[0], 101}, {ids[1], 102}, {ids[2], 104}, {ids[2], 40}}));
}

TEST_F(GameStep, RestartEndsTheGameAndStartsItInTheFirstRoom) {
    const int32_t a = Object("a");
    Code(a, EVENT_CREATE, 0, "create");
    Code(a, OTHER, 2, "game start");
    Code(a, OTHER, 3, "game end");
    Code(a, OTHER, 4, "room start");
    Code(a, OTHER, 5, "room end");
    Code(a, STEP, 0, "step", [](CInstance*, CInstance*) {
        // The room check keeps the restart from being requested again once the game is back in the
        // first room.
        if (g_Run_RoomIndex == 1) g_Run_RoomRequest = ROOM_REQUEST_RESTART;
    });
    const int32_t first = Room({a}), second = Room({a});
    Room_Get(first)->m_pCreationCode = NewLabel("room code");
    Order({first, second});
    Start();
    Run_GotoRoom(second);
    Take();
    Run_Frame();
    // The old room's closing events come first, then a full start as in a new game, all within the
    // one frame. No step follows for the new instance, so the step count below is 0.
    EXPECT_EQ(Take(), (Strings{"step:100002", "room end:100002", "game end:100002", "create:100001",
                               "game start:100001", "room code", "room start:100001"}));
    EXPECT_EQ(g_Run_RoomIndex, first);
    EXPECT_EQ(g_Run_StepCount, 0);
}

TEST_F(GameStep, AnInstanceDestroyedInItsCreateEventMissesGameStart) {
    const int32_t a = Object("a");
    Code(a, EVENT_CREATE, 0, "create", [](CInstance* self, CInstance*) { self->i_marked = true; });
    Code(a, OTHER, 2, "game start");
    Order({Room({a})});
    Start();
    // The instance is gone from the live list straight after Start, with no frame needed to remove
    // it.
    EXPECT_EQ(Take(), (Strings{"create:100001"}));
    EXPECT_TRUE(Live().empty());
}

TEST_F(GameStep, EndAndAbortRequestsStopTheRun) {
    for (int32_t request : {ROOM_REQUEST_END, ROOM_REQUEST_ABORT}) {
        TearDown();
        SetUp();
        const int32_t a = Object("a");
        Code(a, STEP, 0, "step", [request](CInstance*, CInstance*) { g_Run_RoomRequest = request; });
        Code(a, OTHER, 3, "game end");
        Order({Room({a})});
        Start();
        EXPECT_EQ(Run_Frame(), 60);
        EXPECT_FALSE(g_Run_Running);
        Run_EndGame();
        // The log is read after both the frame and Run_EndGame, so it shows that together they
        // raise game end once, and that no room end event is raised on this way out.
        EXPECT_EQ(Take(), (Strings{"step:100001", "game end:100001"}));
    }
}

TEST_F(GameStep, AMissingFirstRoomEndsTheRunInsteadOfRunningWithoutARoom) {
    Order({});
    Start();
    EXPECT_EQ(g_Run_Room, nullptr);
    // With an empty room order Start leaves no current room; the frame must cope with that null
    // and clear the running flag.
    Run_Frame();
    EXPECT_FALSE(g_Run_Running);
}

TEST_F(GameStep, OutsideRoomRunsOnceAndBoundaryEveryStep) {
    const int32_t a = Object("a");
    Code(a, OTHER, 0, "outside");
    Code(a, OTHER, 1, "boundary");
    Order({Room({a})});
    Start();
    First(a)->SetHSpeed(300);  // 10 -> 310 -> 610 -> 910 in a 640 wide room
    Strings seen;
    for (int i = 0; i < 4; ++i) {
        Run_Frame();
        for (auto& s : Take()) seen.push_back(s);
    }
    // The instance is still inside after two frames. The third takes it to 910 and logs both
    // events, outside first; the fourth logs boundary alone.
    EXPECT_EQ(seen, (Strings{"outside:100001", "boundary:100001", "boundary:100001"}));
}

TEST_F(GameStep, SolidCollisionsMoveBothBackAndRaiseEventsBothWays) {
    const int32_t mover = Object("mover"), wall = Object("wall");
    Object_Get(mover)->m_spriteIndex = 0;
    Object_Get(wall)->m_spriteIndex = 0;
    Object_Get(wall)->m_flags |= OBJECT_FLAG_SOLID;
    Code(mover, EVENT_COLLISION, wall, "hit wall");
    Code(wall, EVENT_COLLISION, mover, "hit mover");
    Order({Room({mover, wall})});  // at x 10 and 20, each 10 wide
    Start();
    CInstance* m = First(mover);
    m->SetHSpeed(4);
    Run_Frame();
    // A speed of 4 takes the mover from 10 to 14, where its 10 wide sprite reaches into the wall
    // at 20. Each side has an event for the other's object, and the mover ends the frame back at
    // 10.
    EXPECT_EQ(Take(), (Strings{"hit wall:100001", "hit mover:100002"}));
    EXPECT_EQ(m->i_x, 10);
    EXPECT_EQ(First(wall)->i_x, 20);
}

TEST_F(GameStep, ObjectAndDepthChangesAreCommittedAfterThePhase) {
    const int32_t a = Object("a"), b = Object("b");
    // The object changes in the begin pass, so the step pass must already run b's code for this
    // instance, and "step a" must not be logged.
    Code(a, STEP, 1, "begin", [b](CInstance* self, CInstance*) {
        self->ChangeObject(b);
        self->i_depth = -10;
    });
    Code(a, STEP, 0, "step a");
    Code(b, STEP, 0, "step b");
    Order({Room({b, a})});
    Start();
    Take();
    Run_Frame();
    // Both now belong to b; the changed one moved to the front by its depth.
    EXPECT_EQ(Take(), (Strings{"begin:100002", "step b:100001", "step b:100002"}));
    // The live list puts the changed instance first, although the step pass above still ran 100001
    // before it.
    EXPECT_EQ(Live().front()->i_id, 100002);
}

// A path started in the step event moves the instance in that step's motion.
TEST_F(GameStep, APathStartedInTheStepEventAdvancesInTheSameStep) {
    Path_Init();
    const int path = Path_Add();
    Path_Get(path)->AddPoint(0, 0, 100);
    Path_Get(path)->AddPoint(100, 0, 100);
    Path_Get(path)->SetClosed(false);
    const int32_t a = Object("a");
    Code(a, STEP, 0, "step", [path](CInstance* self, CInstance*) {
        // Starts the path in the first step alone, and not when the instance already follows one,
        // so a later step cannot set it back to the beginning.
        if (self->i_pathindex < 0 && g_Run_StepCount == 0) self->StartPath(path, 10, 1, 0, true, 0);
    });
    Order({Room({a})});
    Start();
    Run_Frame();
    const CInstance* inst = First(a);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->i_pathindex, path);
    // Speed 10 on a path 100 long gives position 0.1 after one step. The instance moves from its
    // placed x of 10 to 20, so the path is followed from where it stands.
    EXPECT_FLOAT_EQ(inst->i_pathposition, 0.1f);
    EXPECT_FLOAT_EQ(inst->i_x, 20);
    Path_Init();
}

TEST_F(GameStep, BackgroundsScrollByTheirSpeedEveryStep) {
    Order({Room()});
    Start();
    RoomBackground* hidden = g_Run_Room->m_pBackgrounds[3];
    hidden->hspeed = 2;
    hidden->vspeed = -0.5f;
    Run_Frame();
    Run_Frame();
    // Two frames at 2 and -0.5 give 4 and -1, values a float holds exactly, so plain equality is
    // enough. The room has no instances, so scrolling does not depend on them.
    EXPECT_EQ(hidden->x, 4);
    EXPECT_EQ(hidden->y, -1);
}

// --- frame pacing -----------------------------------------------------------------

class FramePacing : public RunFixture {};

TEST_F(FramePacing, TheWaitIsOneRoomSpeedPeriodLessTheTimeTaken) {
    struct Case {
        int speed;
        int64_t busy;  // time the step itself takes
        int64_t frame;  // time from one frame's start to the next
    } const cases[] = {
        {30, 0, 33333}, {60, 0, 16666}, {30, 20000, 33333}, {30, 50000, 50000}, {0, 0, 1000000}, {-5, 0, 1000000},
    };
    // Times are in microseconds: at speed 30 the period is 1000000 / 30 = 33333, rounded down. A
    // step taking 20000 is absorbed by a shorter wait, one taking 50000 leaves nothing to wait
    // for, and speeds of 0 and -5 are paced as 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        TearDown();
        SetUp();
        const int32_t a = Object("a");
        const int64_t busy = c.busy;
        // The step pushes the test clock forward to stand for time spent working, so the timings
        // are exact and do not depend on the machine.
        Code(a, STEP, 0, "busy", [busy](CInstance*, CInstance*) { runtest::g_clock += busy; });
        Order({Room({a}, c.speed)});
        Start();
        Run_Frame();  // the first frame waits from the main loop's start
        const int64_t before = runtest::g_clock;
        Run_Frame();
        EXPECT_EQ(runtest::g_clock - before, c.frame);
    }
}

TEST_F(FramePacing, FramesPerSecondCountsTheLastWholeSecond) {
    Order({Room({}, 30)});
    Start();
    // Thirty periods of 33333 make 999990, just short of a second, so it takes a 31st frame to
    // complete one and publish the count.
    for (int i = 0; i < 31; ++i) Run_Frame();
    EXPECT_EQ(g_Run_FPS, 30);
    EXPECT_EQ(Run_RoomSpeed(), 30);
}

TEST_F(FramePacing, ARoomSpeedOfZeroIsWrittenBackAsOne) {
    Order({Room({}, 0)});
    Start();
    EXPECT_EQ(Run_RoomSpeed(), 1);
    // Checked after the call to Run_RoomSpeed, to show that the room's own field holds the 1 too
    // and not just the returned value.
    EXPECT_EQ(g_Run_Room->m_speed, 1);
}

}  // namespace
