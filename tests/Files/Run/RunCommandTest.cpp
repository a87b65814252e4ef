// Run commands in a small room: creating, destroying and changing instances
// with their events, room requests with their fatal checks, collision and
// position queries, movement to contact, bouncing, snapping and wrapping,
// and unpacking archives that try to leave their folder.
#include "Files/Run/Run_Command.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Files/Object/Event_Class.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"
#include "support/ConsoleCapture.h"
#include "support/FileAreas.h"
#include "support/ScriptFixture.h"
#include "support/TestSupport.h"

namespace {

// Fixture shared by the instance, query and movement tests. Sprite 0 gives its users a 10 by 10
// pixel box, covering x to x+9 and y to y+9, and self stands at (10, 20). The coordinates in the
// tests are worked out from these two facts.
class RunCommands : public testsupport::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        Sprite(0, {1, 0, 0, 9, 9, 0, 0, false});
        m_wall = Object("wall");
        self->SetSpriteIndex(0);
        // The console pointer is global, so the old one is kept and put back in TearDown.
        // Otherwise it would still point at this fixture's member after the test has ended.
        m_saved = OutputConsole;
        OutputConsole = &console;
    }
    void TearDown() override {
        OutputConsole = m_saved;
        // Instances made through the command are deleted here, while the room set up by the base
        // fixture still exists, so this has to come before ScriptFixture::TearDown.
        for (CInstance* inst : m_created) g_Run_Room->DeleteInstance(inst);
        ScriptFixture::TearDown();
    }

    // Walls share sprite 0 with self, so a wall at x = 50 covers pixels 50 to 59. They are solid
    // unless the caller says otherwise.
    CInstance* Wall(float x, float y, bool solid = true) {
        CInstance* w = Instance(m_wall, x, y);
        w->SetSpriteIndex(0);
        w->i_solid = solid;
        return w;
    }
    // Runs the real command and remembers the result for TearDown. A null result is handed back
    // but not stored, so the cleanup loop gets no null from here.
    CInstance* Create(int32_t object, float x, float y) {
        CInstance* inst = Command_CreateInstance(object, x, y);
        if (inst != nullptr) m_created.push_back(inst);
        return inst;
    }
    // Counts the recorded event runs whose label equals the one given to Code, so one test can
    // tell several events apart.
    int Count(const std::string& label) const {
        int n = 0;
        for (const auto& r : runs) n += r.code == label;
        return n;
    }

    int32_t m_wall = -1;
    testsupport::CaptureConsole console;
    std::vector<CInstance*> m_created;

private:
    tagIConsole* m_saved = nullptr;
};

// ---- instances ----

TEST_F(RunCommands, CreatingAMissingObjectReportsOnceAndCreatesNothing) {
    // The create event belongs to an object that does exist. The empty run list below therefore
    // shows that the failed creation did not run it either.
    Code(m_object, EVENT_CREATE, 0, "create");
    const int before = g_Run_Room->m_Active.count;
    EXPECT_EQ(Create(42, 0, 0), nullptr);
    EXPECT_EQ(g_Run_Room->m_Active.count, before);
    EXPECT_TRUE(runs.empty());
    EXPECT_NE(console.out.find("Creating instance for non-existing object: 42"), std::string::npos);
    EXPECT_EQ(ErrorQuitting, 0) << "not fatal";
}

TEST_F(RunCommands, CreatingRunsTheCreateEventOnTheNewInstance) {
    Code(m_object, EVENT_CREATE, 0, "create");
    CInstance* inst = Create(m_object, 5, 6);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].self, inst);
    EXPECT_EQ(runs[0].other, inst);
    // This flag is a member of the instance and has nothing to do with the fixture's list of the
    // same name.
    EXPECT_TRUE(inst->m_created);
    EXPECT_EQ(inst->i_x, 5);
    // Two, because self is already an instance of this object.
    EXPECT_EQ(Command_InstanceNumber(m_object), 2);
}

TEST_F(RunCommands, DestroyingTwiceRunsTheDestroyEventOnce) {
    Code(m_object, EVENT_DESTROY, 0, "destroy");
    Command_DestroyInstance(self);
    Command_DestroyInstance(self);
    EXPECT_EQ(Count("destroy"), 1);
    EXPECT_TRUE(self->i_marked);
    // Destroying only marks the instance: it can still be read here, yet it no longer counts,
    // neither under its object nor under -3, which stands for all instances.
    EXPECT_EQ(Command_InstanceNumber(m_object), 0);
    EXPECT_EQ(Command_InstanceNumber(-3), 0);
}

TEST_F(RunCommands, ChangingRunsEventsOnlyForAnotherObjectAndCountsBeforeTheCommit) {
    Code(m_object, EVENT_DESTROY, 0, "destroy");
    Code(m_wall, EVENT_CREATE, 0, "wall create");
    Command_ChangeInstance(self, m_object, true);
    EXPECT_TRUE(runs.empty()) << "changing into its own object does nothing";
    // With the last argument true, the destroy event of the old object and the create event of the
    // new one each run once.
    Command_ChangeInstance(self, m_wall, true);
    EXPECT_EQ(Count("destroy"), 1);
    EXPECT_EQ(Count("wall create"), 1);
    EXPECT_EQ(self->i_objindex, m_wall);
    EXPECT_EQ(Command_InstanceNumber(m_wall), 1) << "the pending change already counts";
    Command_ChangeInstance(self, 77, false);
    EXPECT_NE(console.out.find("Asking to change into non-existing object: 77"), std::string::npos);
    // Commits the pending change, then empties the two global change lists so that they hold no
    // entry for this instance when the next test starts.
    self->ApplyObjectChange();
    g_Run_ObjectChanges.Clear();
    g_Run_DepthChanges.Clear();
}

TEST_F(RunCommands, SettingAMissingSpriteReportsAndKeepsTheSprite) {
    Command_SetSprite(self, 5);
    EXPECT_EQ(self->i_spriteindex, 0);
    EXPECT_NE(console.out.find("Setting instance to non-existing sprite: 5"), std::string::npos);
}

// ---- rooms ----

class RoomRequests : public RunCommands {
protected:
    void SetUp() override {
        RunCommands::SetUp();
        Room_InitGlobals();
        for (int i = 0; i < 3; ++i) Room_Add();
        // Version 13 keeps the room order at 124 in the header: 2, 0, 1.
        std::vector<uint8_t> gen8(124 + 16, 0);
        // The first value is the count and the rest are room numbers in play order. Four values of
        // 4 bytes fill the 16 bytes reserved after offset 124.
        const uint32_t order[] = {3, 2, 0, 1};
        std::memcpy(gen8.data() + 124, order, sizeof order);
        Room_LoadOrder(gen8.data(), 13);
        m_index = g_Run_RoomIndex;
    }
    void TearDown() override {
        // The current room index is global and From overwrites it, so it is restored before the
        // base fixture takes its room down.
        g_Run_RoomIndex = m_index;
        Room_InitGlobals();
        RunCommands::TearDown();
    }
    // The request a command leaves from a room, and whether it was fatal.
    std::pair<int32_t, bool> From(int32_t room, void (*command)()) {
        g_Run_RoomIndex = room;
        // Request and error state are reset before each command, so a result cannot be left over
        // from an earlier call.
        g_Run_RoomRequest = -1;
        ResetErrors();
        command();
        return {g_Run_RoomRequest, ErrorQuitting != 0};
    }
    int32_t m_index = 0;
};

TEST_F(RoomRequests, FollowTheRoomOrderWithFatalEnds) {
    using P = std::pair<int32_t, bool>;
    // In the order 2, 0, 1, room 0 has 1 after it and 2 before it. Room 1 is last and room 2 is
    // first, so stepping beyond them leaves the request -400 and a fatal error.
    EXPECT_EQ(From(0, Command_GotoNextRoom), P(1, false));
    EXPECT_EQ(From(0, Command_GotoPreviousRoom), P(2, false));
    EXPECT_EQ(From(1, Command_GotoNextRoom), P(-400, true));
    EXPECT_NE(console.out.find("Moving to next room after the last room."), std::string::npos);
    EXPECT_EQ(From(2, Command_GotoPreviousRoom), P(-400, true));
    EXPECT_NE(console.out.find("Moving to previous room before the first room."), std::string::npos);
    EXPECT_EQ(From(1, Command_RestartRoom), P(1, false));
    EXPECT_EQ(From(1, Command_EndGame), P(-100, false));
    EXPECT_EQ(From(1, Command_RestartGame), P(-200, false));
}

TEST_F(RoomRequests, GotoAMissingRoomIsFatal) {
    g_Run_RoomRequest = -1;
    // A transition kind is set beforehand to show that the failed request clears it.
    g_Run_TransitionKind = 4;
    Command_GotoRoom(7);
    EXPECT_EQ(g_Run_RoomRequest, -400);
    EXPECT_EQ(g_Run_TransitionKind, 0);
    EXPECT_NE(console.out.find("Unexisting room number: 7"), std::string::npos);
    // The assigned value is rounded, so 1.4 asks for room 1, which exists.
    EXPECT_EQ(Run("room = 1.4;"), "") << "assigning room requests the change";
    EXPECT_EQ(g_Run_RoomRequest, 1);
}

// ---- queries ----

TEST_F(RunCommands, CollisionQueriesFindTheFirstHitByAllIdOrObject) {
    CInstance* wall = Wall(50, 0);
    const int32_t all = -3;
    // The last argument leaves out the calling instance. The wall covers (50, 0) to (59, 9) and
    // self covers (10, 20) to (19, 29), so (55, 5) lies in the wall and (15, 25) in self.
    EXPECT_EQ(Command_CollisionPoint(self, 55, 5, all, false, false), wall);
    EXPECT_EQ(Command_CollisionPoint(self, 15, 25, all, false, true), nullptr) << "not me";
    EXPECT_EQ(Command_CollisionPoint(self, 15, 25, all, false, false), self);
    EXPECT_EQ(Command_CollisionPoint(self, 15, 25, self->i_id, false, true), nullptr);
    // The first rectangle reaches x = 52 and overlaps the wall from 50 on, while the second ends
    // at 45, short of it.
    EXPECT_EQ(Command_CollisionRectangle(self, 40, 0, 52, 3, m_wall, false, false), wall);
    EXPECT_EQ(Command_CollisionRectangle(self, 20, 0, 45, 3, m_wall, false, false), nullptr);
    EXPECT_EQ(Command_CollisionEllipse(self, 45, 0, 65, 10, all, false, true), wall);
    // This line falls 30 pixels over 100, so at x = 50 it is at y = 5, inside the wall. The level
    // line at y = 30 passes just below self, whose last row is 29.
    EXPECT_EQ(Command_CollisionLine(self, 0, 20, 100, -10, m_wall, false, false), wall);
    EXPECT_EQ(Command_CollisionLine(self, 0, 30, 100, 30, all, false, false), nullptr);
    EXPECT_TRUE(Command_PositionMeeting(52, 8, m_wall));
    EXPECT_FALSE(Command_PositionMeeting(48, 8, m_wall));
    EXPECT_EQ(Command_InstancePosition(13, 23, -3), self);
    wall->i_deactivated = true;
    EXPECT_EQ(Command_CollisionPoint(self, 55, 5, all, false, false), nullptr) << "deactivated";
    wall->i_deactivated = false;
}

TEST_F(RunCommands, NearestAndFurthestMeasureFromTheInstancePosition) {
    CInstance* near = Wall(100, 20);
    CInstance* far = Wall(300, 20);
    EXPECT_EQ(Command_InstanceNearest(110, 20, m_wall), near);
    EXPECT_EQ(Command_InstanceFurthest(110, 20, m_wall), far);
    // Self at (10, 20) is about 22 pixels from the origin and the nearer wall about 102.
    EXPECT_EQ(Command_InstanceNearest(0, 0, -3), self);
    EXPECT_EQ(Command_InstanceNearest(0, 0, near->i_id), nullptr) << "an id is no candidate list";
    // Even the wall at x = 300 is 20000 pixels away from here.
    EXPECT_EQ(Command_InstanceNearest(20300, 20, m_wall), nullptr) << "10000 pixels or more are never found";
}

TEST_F(RunCommands, PlaceQueriesPutTheInstanceBack) {
    Wall(50, 0, true);
    Wall(0, 50, false);
    // At (45, 0) self would cover x 45 to 54 and overlap the solid wall at 50. At (0, 45) it
    // overlaps just the non-solid one, which PlaceFree ignores but PlaceEmpty and PlaceMeeting
    // see.
    EXPECT_FALSE(Command_PlaceFree(self, 45, 0));
    EXPECT_TRUE(Command_PlaceFree(self, 0, 45)) << "only solid instances block";
    EXPECT_FALSE(Command_PlaceEmpty(self, 0, 45));
    EXPECT_TRUE(Command_PlaceMeeting(self, m_wall, 0, 45));
    EXPECT_TRUE(Command_PlaceEmpty(self, 20, 20));
    EXPECT_EQ(self->i_x, 10);
    EXPECT_EQ(self->i_y, 20);
}

TEST_F(RunCommands, PositionDestroyRunsEachDestroyEventOnce) {
    Code(m_wall, EVENT_DESTROY, 0, "destroy");
    CInstance* a = Wall(50, 0);
    CInstance* b = Wall(52, 2);
    Wall(200, 0);
    // The point lies in both a (50 to 59 across) and b (52 to 61 across), but not in the wall at
    // 200. The second call finds the same two already marked and runs no further events.
    Command_PositionDestroy(55, 5);
    Command_PositionDestroy(55, 5);
    EXPECT_EQ(Count("destroy"), 2);
    EXPECT_TRUE(a->i_marked && b->i_marked);
}

// ---- movement ----

TEST_F(RunCommands, MoveContactStopsAtTheWallOrAfterAThousandSteps) {
    self->SetPosition(0, 0);
    // A maximum of 0 does not mean standing still: it selects the limit of 1000 steps of one
    // pixel.
    Command_MoveContact(self, 0, 0, false);
    EXPECT_FLOAT_EQ(self->i_x, 1000);
    Wall(1100, 0);
    self->SetPosition(1000, 0);
    // Self is 10 pixels wide, so at 1090 its last column is 1099, right beside the wall at 1100.
    // The allowed 500 pixels are not used up.
    Command_MoveContact(self, 0, 500, false);
    EXPECT_FLOAT_EQ(self->i_x, 1090) << "touching the wall";
    self->SetPosition(1000, 0);
    // The distance becomes a whole number of steps, so 20.4 moves 20 pixels.
    Command_MoveContact(self, 0, 20.4f, false);
    EXPECT_FLOAT_EQ(self->i_x, 1020);
}

TEST_F(RunCommands, MoveOutsideLeavesTheObstacle) {
    Wall(0, 0);
    self->SetPosition(5, 0);
    // The wall covers x 0 to 9, so five steps to the right bring self from 5 to 10, the first free
    // position.
    EXPECT_TRUE(Command_MoveOutside(self, 0, 0, false));
    EXPECT_FLOAT_EQ(self->i_x, 10);
    self->SetPosition(5, 0);
    // Two steps end at 7, still inside the wall. The result is false, but the distance already
    // moved is kept.
    EXPECT_FALSE(Command_MoveOutside(self, 0, 2, false));
    EXPECT_FLOAT_EQ(self->i_x, 7);
}

TEST_F(RunCommands, BounceReversesTheBlockedComponents) {
    // A wall to the right: only hspeed turns.
    Wall(20, -50);
    Wall(20, -40);
    Wall(20, -30);
    self->SetPosition(8, -40);
    self->SetHSpeed(4);
    self->SetVSpeed(2);
    // Moving by hspeed alone puts the right edge at 21, inside the walls at 20. Moving by vspeed
    // alone keeps it at 17, which is clear, so vspeed keeps its sign.
    Command_MoveBounce(self, false, false);
    EXPECT_FLOAT_EQ(self->i_hspeed, -4);
    EXPECT_FLOAT_EQ(self->i_vspeed, 2);
    // A corner met diagonally: both turn.
    self->SetPosition(8, 8);
    Wall(20, 20);
    self->SetHSpeed(4);
    self->SetVSpeed(4);
    // Either component alone misses the wall at (20, 20), since one axis still ends at 17. Only
    // the combined move to (12, 12) overlaps it, and then both components turn.
    Command_MoveBounce(self, false, false);
    EXPECT_FLOAT_EQ(self->i_hspeed, -4);
    EXPECT_FLOAT_EQ(self->i_vspeed, -4);
}

TEST_F(RunCommands, AdvancedBounceTurnsAwayFromAWall) {
    // The three walls form one flat face from y = -10 to 19, reaching past self on both sides, so
    // a head-on approach turns straight back from 0 to 180 degrees.
    Wall(20, 0);
    Wall(20, 10);
    Wall(20, -10);
    self->SetPosition(8, 0);
    self->SetSpeed(4);
    self->SetDirection(0);
    Command_MoveBounce(self, true, false);
    EXPECT_NEAR(self->i_direction, 180, 0.01);
    // In the open nothing changes.
    self->SetPosition(-200, -200);
    self->SetDirection(40);
    Command_MoveBounce(self, true, false);
    EXPECT_NEAR(self->i_direction, 40, 0.01);
}

TEST_F(RunCommands, MoveTowardsSnapAndWrap) {
    self->SetPosition(0, 0);
    // The target is 5 pixels away, so speed 10 splits into 10 * 3/5 = 6 and 10 * 4/5 = 8.
    Command_MoveTowardsPoint(self, 3, 4, 10);
    EXPECT_NEAR(self->i_hspeed, 6, 1e-4);
    EXPECT_NEAR(self->i_vspeed, 8, 1e-4);

    // Halves go to the even multiple: 45 / 10 = 4.5 gives 4, so 40, while 5.5 gives 6, so 60, and
    // -1.5 gives -2, so -20. A snap of 0 leaves that axis alone, as y shows throughout.
    const struct {
        float x, snap, expected;
    } snaps[] = {{45, 10, 40}, {55, 10, 60}, {-15, 10, -20}, {13, 0, 13}, {17, 8, 16}};
    for (const auto& s : snaps) {
        self->SetPosition(s.x, 7);
        Command_SnapToGrid(self, s.snap, 0);
        EXPECT_FLOAT_EQ(self->i_x, s.expected) << s.x << " on " << s.snap;
        EXPECT_FLOAT_EQ(self->i_y, 7);
    }

    // The sprite width is part of the wrap distance, so it is fixed here. Both jumps below span
    // 672 pixels: -1 to 671 and 645 to -27. In each case the speed points out through the edge
    // that was crossed.
    Sprite_Get(0)->m_width = 32;
    self->SetHSpeed(-2);
    self->SetVSpeed(0);
    self->SetPosition(-1, 10);
    Command_Wrap(self, true, true);
    EXPECT_FLOAT_EQ(self->i_x, 671);
    self->SetHSpeed(2);
    self->SetPosition(645, 10);
    Command_Wrap(self, true, false);
    EXPECT_FLOAT_EQ(self->i_x, -27);
}

// ---- archives ----

TEST(Unzip, WritesEntriesInsideTheFolderAndRefusesThoseLeavingIt) {
    testsupport::TempDir dir;
    const std::string zipPath = dir.path() + "/a.zip";
    {
        int error = 0;
        zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(z, nullptr);
        const struct {
            const char* name;
            const char* text;
        } entries[] = {{"ok.txt", "fine"}, {"../evil.txt", "bad"}, {"/abs.txt", "bad"},
                       {"sub/deep.txt", "deeper"}, {"sub\\..\\..\\evil2.txt", "bad"}};
        for (const auto& e : entries) {
            // The final 0 tells libzip not to free the text. It reads the buffer only in
            // zip_close, so the text must live until then, which string literals do.
            zip_source_t* s = zip_source_buffer(z, e.text, std::strlen(e.text), 0);
            ASSERT_GE(zip_file_add(z, e.name, s, ZIP_FL_ENC_UTF_8), 0) << e.name;
        }
        zip_dir_add(z, "empty", 0);
        // Closing is what writes the archive to disk, so it must succeed before Command_Unzip
        // opens the file.
        ASSERT_EQ(zip_close(z), 0);
    }
    // Archives are unpacked into the save area, whose folders are made as needed.
    testsupport::FileAreas areas;
    const std::string out = areas.save + "out";
    std::filesystem::create_directories(out);
    // The result counts archive entries, not files written: five files and one folder make 6, with
    // the three refused names included. A missing archive gives 0.
    EXPECT_EQ(Command_Unzip(zipPath.c_str(), out.c_str()), 6);
    EXPECT_EQ(testsupport::ReadFile(out + "/ok.txt"), "fine");
    EXPECT_EQ(testsupport::ReadFile(out + "/sub/deep.txt"), "deeper");
    // Both climbing names would land one level above the target, in the save area itself, so that
    // is where their absence is checked. The absolute name must not turn up inside the target with
    // its slash removed either.
    EXPECT_FALSE(std::filesystem::exists(areas.save + "evil.txt"));
    EXPECT_FALSE(std::filesystem::exists(areas.save + "evil2.txt"));
    EXPECT_FALSE(std::filesystem::exists(out + "/abs.txt"));
    EXPECT_EQ(Command_Unzip((dir.path() + "/missing.zip").c_str(), out.c_str()), 0);
}

}  // namespace
