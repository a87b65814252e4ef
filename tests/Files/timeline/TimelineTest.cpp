/*
 * Checks which time line moments run in each step of a running instance, and how the list of
 * moments behaves while it is edited. The fixture installs a script hook that records each moment
 * run; a stepping test adds moments whose script index equals their time, places an instance and
 * compares what Step returns. Editing tests call the time line directly, and the largest keeps a
 * simple vector model beside it and compares the two after batches of changes. The time line
 * table, the hook and the pass counter are global, so SetUp and TearDown frame each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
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
        // The hook below captures nothing, so it reaches the running test's record through this
        // static pointer, which must be set before a step runs.
        current = this;
        g_EventCodeHooks.runScript = [](int32_t script, CInstance* self, CInstance*) {
            // The Event_ globals are read during the call, while they describe the moment being
            // run; the tests look at the record after the step is over.
            current->moments.push_back({script, Event_CurrentType, Event_CurrentNumber, Event_CurrentObject, self});
            return true;
        };
        line = TimeLine_Add();
        type = Object("runner");
    }
    void TearDown() override {
        // The table outlives the fixture object. TheTable expects its second time line to get
        // index 1, which holds only if it starts from an empty table.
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
    // Runs one pass and returns the scripts in the order they ran. The old record is dropped
    // first, so the result covers a single step. The counter goes up after its value is passed, so
    // an instance stamped with counter + 1 beforehand is newer than the pass about to run.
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
    // At speed 1 a step covers [position, position + 1). Step 1 covers [0, 1) and runs 0, steps 2
    // to 10 cover 1 up to 10 and find nothing, and step 11 covers [10, 11). The position is then
    // 11, beyond the last moment at 10, so looping takes it to 0.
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
    // The four windows are [0, 2.5), [2.5, 5), [5, 7.5) and [7.5, 10), running 0 1 2, then 3 4,
    // then 5 6 7, then nothing. Moment 5 sits on a border and belongs to the later window alone.
    Runner(0, 2.5f);
    std::vector<int> all;
    for (int i = 0; i < 4; ++i)
        for (int m : Step()) all.push_back(m);
    EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(Timelines, BackwardsFromTheEndAndLoopingToTheLastMoment) {
    Moments({2, 5, 10});
    // Going backwards, a window leaves out its lower end and takes in its upper. The third step
    // starts at 0 and covers (-5, 0], where nothing stands. It ends at -5, and looping then moves
    // the position to 10 without running that moment in the same step.
    CInstance* inst = Runner(10, -5, true);
    EXPECT_EQ(Step(), (std::vector<int>{10})) << "times in (5, 10]";
    EXPECT_EQ(Step(), (std::vector<int>{5, 2})) << "times in (0, 5], latest first";
    EXPECT_TRUE(Step().empty());
    EXPECT_EQ(inst->i_timelineposition, 10) << "below 0: the last moment's time";
}

TEST_F(Timelines, SkippedInstancesAndStillTimelines) {
    // The only moment is at 0, where all the runners below start, so an empty result means each
    // was held back by its own setting.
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
    // With this stamp the instance is no longer too new for the pass, so only the pending room
    // request keeps its moment from running.
    fresh->m_creationStamp = 0;
    EXPECT_TRUE(Step().empty()) << "no moments while a room change is pending";
    g_Run_RoomRequest = -1;
}

TEST_F(Timelines, MomentEditingKeepsTimeOrder) {
    CTimeLine* t = TimeLine_Get(line);
    // Added as 20, 5, 12 but kept as 5, 12, 20, so index 1 is time 12.
    t->AddMomentScript(20, 1);
    t->AddMomentScript(5, 2);
    t->AddMomentScript(12, 3);
    t->AddMomentScript(12, 9);  // exists: nothing
    ASSERT_EQ(t->GetCount(), 3);
    EXPECT_EQ(t->GetTime(0), 5);
    EXPECT_EQ(t->GetTime(1), 12);
    // A script's event value is its index times two plus one, so script 3 reads as 7 and script 4
    // as 9. Finding 7 here shows that the second add at 12, with script 9, left the first in
    // place.
    EXPECT_EQ(t->GetEvent(1), uintptr_t(3 * 2 + 1));
    t->SetMomentScript(12, 4);
    EXPECT_EQ(t->GetEvent(1), uintptr_t(4 * 2 + 1));
    // The searches return indices: the count, here 3, when no moment is late enough, and -1 when
    // none is early enough. 11.9 lies between 5 and 12, so it gives index 0.
    EXPECT_EQ(t->FirstAtOrAfter(12), 1);
    EXPECT_EQ(t->FirstAtOrAfter(21), 3);
    EXPECT_EQ(t->LastAtOrBefore(11.9), 0);
    EXPECT_EQ(t->LastAtOrBefore(4), -1);
    t->DeleteMoment(13);
    EXPECT_EQ(t->GetCount(), 3);
    t->DeleteMoment(12);
    EXPECT_EQ(t->GetCount(), 2);
    EXPECT_EQ(t->GetTime(1), 20);
    // An index out of range reads as 0. Since 0 is also a valid time, a caller must check the
    // index against the count to tell the two apart.
    EXPECT_EQ(t->GetTime(7), 0);
    EXPECT_EQ(t->GetEvent(-1), 0u);
}

TEST_F(Timelines, TheTable) {
    // SetUp already made index 0. Deleting that one leaves its slot in the table, so the count
    // stays 2 and index 1 still names the same time line.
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

// A plain copy of the moment rules: a vector in time order, searched from
// the front, against which many adds and clears in every order are checked,
// enough of them to fill, split and empty many blocks of the time line.
struct PlainMoments {
    std::vector<std::pair<int, uintptr_t>> m;
    int Find(int time) const {
        for (size_t i = 0; i < m.size(); ++i)
            if (m[i].first == time) return int(i);
        return -1;
    }
    // An existing time is left alone, script included. Otherwise the new moment goes before the
    // first later one: adding 12 to 5, 20 puts it at index 1.
    void Add(int time, int script) {
        if (Find(time) >= 0) return;
        size_t at = 0;
        while (at < m.size() && m[at].first <= time) ++at;
        m.insert(m.begin() + long(at), {time, uintptr_t(uint32_t(script)) * 2 + 1});
    }
    void Delete(int time) {
        const int i = Find(time);
        if (i >= 0) m.erase(m.begin() + i);
    }
    void Set(int time, int script) {
        const int i = Find(time);
        if (i >= 0) m[size_t(i)].second = uintptr_t(uint32_t(script)) * 2 + 1;
    }
    // Comparisons with NaN are false, so this search stops at 0 and the one below stops at the
    // last index. The real time line must give the same answers.
    int FirstAtOrAfter(double x) const {
        int i = 0;
        while (i < int(m.size()) && m[size_t(i)].first < x) ++i;
        return i;
    }
    int LastAtOrBefore(double x) const {
        int i = int(m.size()) - 1;
        while (i >= 0 && m[size_t(i)].first > x) --i;
        return i;
    }
};

// A failed ASSERT leaves only this helper, not the calling test. The counts are compared first, so
// the loop then walks indices that both sides have.
void ExpectSame(const CTimeLine& t, const PlainMoments& plain, const std::string& when) {
    ASSERT_EQ(t.GetCount(), int(plain.m.size())) << when;
    for (size_t i = 0; i < plain.m.size(); ++i) {
        ASSERT_EQ(t.GetTime(int(i)), plain.m[i].first) << when << ", moment " << i;
        ASSERT_EQ(t.GetEvent(int(i)), plain.m[i].second) << when << ", moment " << i;
    }
    EXPECT_EQ(t.GetTime(int(plain.m.size())), 0) << when;
    EXPECT_EQ(t.GetEvent(-1), 0u) << when;
}

TEST_F(Timelines, MomentsAddedAndClearedInEveryOrderKeepTheRules) {
    CTimeLine* t = TimeLine_Get(line);
    PlainMoments plain;
    std::mt19937 random(108);
    // Phases: in time order, latest first, scattered, then clears in each
    // order, with adds of existing times and clears of absent ones mixed in.
    auto time = [&](int phase, int i, int n) {
        // Round 0 gives 0, 3, up to 8997; round 1 gives 30000 down to 25503, all after the first
        // round's times; round 2 scatters over 0 to 39999 and may hit times already taken.
        switch (phase) {
            case 0: return i * 3;
            case 1: return 30000 - i * 3;
            default: return int(random() % uint32_t(n));
        }
    };
    int script = 0;
    for (int round = 0; round < 3; ++round) {
        const int n = round == 0 ? 3000 : 1500;
        for (int i = 0; i < n; ++i) {
            const int at = time(round, i, 40000);
            // The script number goes up with each call, so the event read back tells which add or
            // set took effect.
            t->AddMomentScript(at, ++script);
            plain.Add(at, script);
            if (i % 7 == 0) {  // a time that is there already: nothing changes
                const int again = plain.m[size_t(random() % plain.m.size())].first;
                t->AddMomentScript(again, ++script);
                plain.Add(again, script);
            }
            if (i % 11 == 0) {
                const int absent = -1 - int(random() % 100);
                t->DeleteMoment(absent);
                plain.Delete(absent);
                // Only the real time line gets this call. If it created a moment for the absent
                // time, the comparison after the round would find one too many.
                t->SetMomentScript(absent, 1);
            }
            if (i % 13 == 0) {
                t->SetMomentScript(at, ++script);
                plain.Set(at, script);
            }
        }
        ExpectSame(*t, plain, "after adding round " + std::to_string(round));
    }
    for (double x : {-5.0, 0.0, 1.5, 2999.0, 3000.0, 15000.5, 29999.0, 30000.0, 40001.0, double(NAN)}) {
        EXPECT_EQ(t->FirstAtOrAfter(x), plain.FirstAtOrAfter(x)) << x;
        EXPECT_EQ(t->LastAtOrBefore(x), plain.LastAtOrBefore(x)) << x;
    }
    for (int i = 0; i < 200; ++i) {
        const int at = plain.m[size_t(random() % plain.m.size())].first;
        EXPECT_EQ(t->FindMoment(at), plain.Find(at));
        EXPECT_EQ(t->FindMoment(at + 1), plain.Find(at + 1));
    }
    // Clears: from the front, from the back, then scattered, with absent ones.
    for (int phase = 0; !plain.m.empty(); ++phase) {
        for (int i = 0; i < 1200 && !plain.m.empty(); ++i) {
            // Phase 0 clears the first moment, phase 1 the last, and later phases a random one.
            // The time is copied out before the model erases its entry.
            const size_t k = phase == 0 ? 0 : phase == 1 ? plain.m.size() - 1 : random() % plain.m.size();
            const int at = plain.m[k].first;
            t->DeleteMoment(at);
            plain.Delete(at);
            t->DeleteMoment(at);  // gone already: nothing
            if (i % 100 == 0) {
                ExpectSame(*t, plain, "clearing, phase " + std::to_string(phase));
                // Nothing is added once the model is empty, and a phase makes at most 12 adds
                // against 1200 clears, so the outer loop comes to an end.
                if (!plain.m.empty()) {  // an add between the clears
                    const int fresh = int(random() % 40000);
                    t->AddMomentScript(fresh, ++script);
                    plain.Add(fresh, script);
                }
            }
        }
    }
    ExpectSame(*t, plain, "all cleared");
    EXPECT_EQ(t->FirstAtOrAfter(0), 0);
    EXPECT_EQ(t->LastAtOrBefore(0), -1);
    t->DeleteMoment(0);  // none at all
    t->AddMomentScript(4, 4);
    EXPECT_EQ(t->GetCount(), 1);
    EXPECT_EQ(t->GetTime(0), 4);
}

TEST_F(Timelines, ARunningTimelineMeetsMomentsAddedAndClearedBetweenSteps) {
    // More moments than one block holds, changed while the instance runs.
    CTimeLine* t = TimeLine_Get(line);
    for (int i = 0; i < 1000; ++i) t->AddMomentScript(i * 2, i * 2);
    Runner(0, 4);
    EXPECT_EQ(Step(), (std::vector<int>{0, 2}));
    t->AddMomentScript(5, 5);
    t->DeleteMoment(6);
    t->DeleteMoment(7);  // absent
    EXPECT_EQ(Step(), (std::vector<int>{4, 5}));
    // These clears shift the indices under the running instance: time 1200 moves from index 600 to
    // index 2, behind 5 and 1199. The steps that follow come out right only if the position is
    // matched to times, not to a remembered index. 297 steps of 4 add 1188 to position 8.
    for (int i = 0; i < 600; ++i) t->DeleteMoment(i * 2);  // 0 to 1198
    t->AddMomentScript(1199, 1199);
    for (int s = 0; s < 297; ++s) EXPECT_TRUE(Step().empty()) << s;  // from 8 up to position 1196
    EXPECT_EQ(Step(), (std::vector<int>{1199}));  // [1196, 1200): 1199 only
    EXPECT_EQ(Step(), (std::vector<int>{1200, 1202}));
    EXPECT_EQ(t->GetTime(t->GetCount() - 1), 1998);
}

}  // namespace
