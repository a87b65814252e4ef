#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/timeline/Timeline_Main.h"
#include "support/ModelFixture.h"

namespace {

using testsupport::ModelFixture;

// Moments are script references here, so the runner sees which moment ran.
class Timelines : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        current = this;
        g_EventCodeHooks.runScript = [](int32_t script, CInstance* self, CInstance*) {
            current->moments.push_back({script, Event_CurrentType, Event_CurrentNumber, Event_CurrentObject, self});
            return true;
        };
        line = TimeLine_Add();
        type = Object("runner");
    }
    void TearDown() override {
        TimeLine_Clear();
        ModelFixture::TearDown();
    }
    // A moment at each time, running the script whose index is the time.
    void Moments(std::initializer_list<int> times) {
        for (int t : times) TimeLine_Get(line)->AddMomentScript(t, t);
    }
    CInstance* Runner(float position, float speed, bool loop = false) {
        CInstance* inst = Instance(type);
        inst->i_timelineindex = line;
        inst->i_timelineposition = position;
        inst->i_timelinespeed = speed;
        inst->i_timelinerunning = true;
        inst->i_timelineloop = loop;
        return inst;
    }
    std::vector<int> Step() {
        moments.clear();
        Run_TimeLines(g_Run_EventPassCounter++);
        std::vector<int> ran;
        for (const Moment& m : moments) ran.push_back(m.script);
        return ran;
    }

    struct Moment {
        int script, type, number, object;
        CInstance* self;
    };
    static Timelines* current;
    std::vector<Moment> moments;
    int line = -1;
    int32_t type = -1;
};
Timelines* Timelines::current = nullptr;

TEST_F(Timelines, ForwardsOverHalfOpenWindowsAndLooping) {
    Moments({10, 0});
    Runner(0, 1, true);
    EXPECT_EQ(Step(), std::vector<int>{0});
    ASSERT_EQ(moments.size(), 1u);
    EXPECT_EQ(moments[0].type, 100000);
    EXPECT_EQ(moments[0].number, 0);
    EXPECT_EQ(moments[0].object, line);
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(Step().empty());
    EXPECT_EQ(Step(), std::vector<int>{10}) << "the eleventh step";
    EXPECT_EQ(Step(), std::vector<int>{0}) << "past the last moment the position went back to 0";
}

TEST_F(Timelines, FractionalSpeedRunsEachMomentOnce) {
    Moments({0, 1, 2, 3, 4, 5, 6, 7});
    Runner(0, 2.5f);
    std::vector<int> all;
    for (int i = 0; i < 4; ++i)
        for (int m : Step()) all.push_back(m);
    EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(Timelines, BackwardsFromTheEndAndLoopingToTheLastMoment) {
    Moments({2, 5, 10});
    CInstance* inst = Runner(10, -5, true);
    EXPECT_EQ(Step(), (std::vector<int>{10})) << "times in (5, 10]";
    EXPECT_EQ(Step(), (std::vector<int>{5, 2})) << "times in (0, 5], latest first";
    EXPECT_TRUE(Step().empty());
    EXPECT_EQ(inst->i_timelineposition, 10) << "below 0: the last moment's time";
}

TEST_F(Timelines, SkippedInstancesAndStillTimelines) {
    Moments({0});
    CInstance* still = Runner(0, 0);
    CInstance* marked = Runner(0, 1);
    marked->i_marked = true;
    CInstance* off = Runner(0, 1);
    off->i_deactivated = true;
    CInstance* stopped = Runner(0, 1);
    stopped->i_timelinerunning = false;
    CInstance* fresh = Runner(0, 1);
    fresh->m_creationStamp = g_Run_EventPassCounter + 1;
    EXPECT_TRUE(Step().empty());
    EXPECT_EQ(still->i_timelineposition, 0);
    g_Run_RoomRequest = 2;
    fresh->m_creationStamp = 0;
    EXPECT_TRUE(Step().empty()) << "no moments while a room change is pending";
    g_Run_RoomRequest = -1;
}

TEST_F(Timelines, MomentEditingKeepsTimeOrder) {
    CTimeLine* t = TimeLine_Get(line);
    t->AddMomentScript(20, 1);
    t->AddMomentScript(5, 2);
    t->AddMomentScript(12, 3);
    t->AddMomentScript(12, 9);  // exists: nothing
    ASSERT_EQ(t->GetCount(), 3);
    EXPECT_EQ(t->GetTime(0), 5);
    EXPECT_EQ(t->GetTime(1), 12);
    EXPECT_EQ(t->GetEvent(1), uintptr_t(3 * 2 + 1));
    t->SetMomentScript(12, 4);
    EXPECT_EQ(t->GetEvent(1), uintptr_t(4 * 2 + 1));
    EXPECT_EQ(t->FirstAtOrAfter(12), 1);
    EXPECT_EQ(t->FirstAtOrAfter(21), 3);
    EXPECT_EQ(t->LastAtOrBefore(11.9), 0);
    EXPECT_EQ(t->LastAtOrBefore(4), -1);
    t->DeleteMoment(13);
    EXPECT_EQ(t->GetCount(), 3);
    t->DeleteMoment(12);
    EXPECT_EQ(t->GetCount(), 2);
    EXPECT_EQ(t->GetTime(1), 20);
    EXPECT_EQ(t->GetTime(7), 0);
    EXPECT_EQ(t->GetEvent(-1), 0u);
}

TEST_F(Timelines, TheTable) {
    EXPECT_EQ(TimeLine_Add(), 1);
    EXPECT_STREQ(TimeLine_GetName(1), "__newtimeline1");
    EXPECT_EQ(TimeLine_Find("__newtimeline1"), 1);
    EXPECT_TRUE(TimeLine_Delete(0));
    EXPECT_FALSE(TimeLine_Exists(0));
    EXPECT_STREQ(TimeLine_GetName(0), "<undefined>");
    EXPECT_EQ(TimeLine_Find("__newtimeline0"), -1);
    EXPECT_EQ(TimeLine_GetCount(), 2) << "later indices keep their meaning";
    line = 1;
}

}  // namespace
