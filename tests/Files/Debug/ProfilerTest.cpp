/*
 * Runs the frame profiler against a hand-moved clock, so the durations it reports can be checked
 * as exact numbers. Between BeginFrame and EndFrame, Push and Pop build a tree of nodes under a
 * root, and EndFrame appends that frame's times and nodes to a list of samples. WriteUpdate sends
 * the totals and the samples, then clears both for the next round. The tests read the tree and
 * samples directly, or decode the written words, and reach the same profiler through the
 * interpreter's hooks and the scope object.
 */
#include "Files/Debug/Profiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/VM.h"
#include "Files/Platform/Timing.h"

namespace {

// Time stands still unless a test adds to this, so code run between two additions costs nothing.
int64_t g_clock = 0;
int64_t FakeCounter() { return g_clock; }

class Profiler : public ::testing::Test {
protected:
    // The order matters: timing is set up while the counter reads 0, and the counter moves on
    // before any frame can begin.
    void SetUp() override {
        g_clock = 0;
        Timing_SetCounter(FakeCounter);
        Timing_Init();
        g_clock = 1000;  // a frame start of 0 means "not measuring"
        CProfiler::Init();
        CProfiler::SetEnabled(true);
    }
    void TearDown() override {
        CProfiler::Shutdown();
        Timing_SetCounter(nullptr);
        Timing_Init();
    }

    // Reads back what WriteUpdate wrote as little-endian 32-bit words.
    static std::vector<uint32_t> Update() {
        // 64 bytes is only the starting size; the update checked below takes 25 words, or 100
        // bytes.
        Buffer_Standard buffer(64, 1, 1);
        CProfiler::WriteUpdate(&buffer);
        int size = buffer.Seek(1, 0);  // a relative seek reports the position
        std::vector<uint32_t> words(static_cast<size_t>(size) / 4);
        buffer.Seek(0, 0);
        for (auto& w : words) {
            VMValue v{};
            buffer.Read(5, &v);
            // A double holds each 32-bit unsigned value exactly, so words carrying the bits of a
            // float also survive.
            w = static_cast<uint32_t>(v.real);
        }
        return words;
    }
};

TEST_F(Profiler, ReplyBeforeAnyMeasuredFrameIsOnlyZero) {
    Buffer_Standard buffer(16, 1, 1);
    CProfiler::WriteUpdate(&buffer);
    // Four bytes written means a single word, with no totals or samples after it.
    EXPECT_EQ(buffer.Seek(1, 0), 4);
    buffer.Seek(0, 0);
    VMValue v{};
    buffer.Read(6, &v);
    EXPECT_EQ(v.real, 0);
}

TEST_F(Profiler, RepeatedEntriesShareOneNodeAndTimesLeaveOutOverhead) {
    CProfiler::BeginFrame();
    ASSERT_TRUE(g_ProfilerMeasuring);
    for (int i = 0; i < 2; ++i) {
        CProfiler::Push(PROFILE_CODE, 57);
        g_clock += 10;
        CProfiler::Pop();
    }
    CProfiler::EndFrame();
    ASSERT_EQ(CProfiler::NodeCount(), 2);
    const ProfileNode* node = CProfiler::Node(1);
    // The kind sits in the top four bits and the id below them. Both passes give the same key
    // under the same parent, so they add up to 2 calls and 2 x 10 = 20.
    EXPECT_EQ(node->key, (1u << 28) | 57u);
    EXPECT_EQ(node->calls, 2u);
    EXPECT_EQ(node->total, 20u);
    EXPECT_EQ(CProfiler::Node(0)->firstChild, 1);
}

TEST_F(Profiler, ChildrenChainInEntryOrderUnderTheirParent) {
    CProfiler::BeginFrame();
    CProfiler::BeginStep();
    CProfiler::Push(PROFILE_RUNNER, PROFILE_STEP_EVENTS);
    CProfiler::Push(PROFILE_CODE, 3);
    CProfiler::Pop();
    CProfiler::Push(PROFILE_BUILTIN, 9);
    CProfiler::Pop();
    CProfiler::Pop();
    CProfiler::EndStep();
    CProfiler::EndFrame();
    // root -> step -> step events -> {code 3, built-in 9}
    ASSERT_EQ(CProfiler::NodeCount(), 5);
    EXPECT_EQ(CProfiler::Node(0)->firstChild, 1);
    // BeginStep enters a node of its own, kind 6 with id 21, so the events pushed next become its
    // children.
    EXPECT_EQ(CProfiler::Node(1)->key, (6u << 28) | 21u);
    EXPECT_EQ(CProfiler::Node(1)->firstChild, 2);
    EXPECT_EQ(CProfiler::Node(2)->firstChild, 3);
    EXPECT_EQ(CProfiler::Node(3)->nextSibling, 4);
    EXPECT_EQ(CProfiler::Node(4)->nextSibling, -1);
}

TEST_F(Profiler, FrameSamplesCarryTimesCountsAndLinks) {
    CProfiler::BeginFrame();
    g_clock += 5;
    CProfiler::BeginStep();
    g_clock += 30;
    CProfiler::EndStep();
    g_clock += 5;
    CProfiler::EndFrame();

    // Three words head each frame, then each node adds three: key, time and links. Node n
    // therefore starts at 3 + 3n, which puts the step node at 6.
    ASSERT_EQ(CProfiler::SampleCount(), 3 + 3 * 2);
    const uint32_t* s = CProfiler::Samples();
    EXPECT_EQ(s[0], 40u);  // frame time
    EXPECT_EQ(s[1], 30u);  // step time
    EXPECT_EQ(s[2], 2u);   // node count
    EXPECT_EQ(s[3], 0u);   // root key
    EXPECT_EQ(s[5], 0xFFFF0001u);  // no sibling, first child 1
    // The wire uses a decimal key, kind x 100000 + id, so 6 and 21 give 600021 and not the shifted
    // key the node holds.
    EXPECT_EQ(s[6], 600021u);      // the step node on the wire
    EXPECT_EQ(s[7], 30u);
    EXPECT_EQ(s[8], 0xFFFFFFFFu);
}

// A root without children gets no record, although the node count in the header still includes it.
TEST_F(Profiler, FrameWithOnlyTheRootAppendsThreeWords) {
    CProfiler::BeginFrame();
    CProfiler::EndFrame();
    EXPECT_EQ(CProfiler::SampleCount(), 3);
    EXPECT_EQ(CProfiler::Samples()[2], 1u);
}

TEST_F(Profiler, SampleLinkWordPacksSiblingAboveChild) {
    // Three children of the root: the first has next sibling 2 and no child.
    CProfiler::BeginFrame();
    CProfiler::Push(PROFILE_CODE, 1);
    CProfiler::Pop();
    CProfiler::Push(PROFILE_CODE, 2);
    CProfiler::Pop();
    CProfiler::EndFrame();
    const uint32_t* s = CProfiler::Samples();
    // Node 1's link word is at index 8. The high half names sibling 2, and 0xFFFF in the low half
    // means no child.
    EXPECT_EQ(s[3 + 3 * 1 + 2], 0x0002FFFFu);
}

TEST_F(Profiler, UpdateSendsTotalsThenResets) {
    CProfiler::BeginFrame();
    CProfiler::BeginStep();
    g_clock += 2000;
    CProfiler::EndStep();
    CProfiler::EndFrame();

    std::vector<uint32_t> w = Update();
    ASSERT_GE(w.size(), 5u);
    EXPECT_EQ(w[0], 1u);  // frame count
    float work;
    // The word holds the bits of a float, so they are copied; a cast would convert the integer
    // instead. 2000 on the clock arrives as 2.0.
    std::memcpy(&work, &w[1], 4);
    EXPECT_FLOAT_EQ(work, 2.0f);
    EXPECT_EQ(w[4], 2u);  // node count, then two node records of 5 words
    EXPECT_EQ(w[5 + 5 + 0], 600021u);
    EXPECT_EQ(w[5 + 5 + 1], 1u);     // calls
    EXPECT_EQ(w[5 + 5 + 2], 2000u);  // total
    // Five header words and two records of five fill 0 to 14, so the marker is word 15 and the
    // samples start at 16.
    EXPECT_EQ(w[15], 1u);            // marker before the samples
    EXPECT_EQ(w.size(), 16u + 9u);   // one frame of 3 + 3 x 2 samples

    EXPECT_EQ(CProfiler::FrameCount(), 0);
    // The root outlives the reset, ready for the next frame.
    EXPECT_EQ(CProfiler::NodeCount(), 1);
    EXPECT_EQ(CProfiler::SampleCount(), 0);
}

// Each switch is tried with the other one set to allow measuring, so either alone must stop it.
TEST_F(Profiler, PausedOrDisabledFramesAreNotMeasured) {
    CProfiler::SetPaused(true);
    CProfiler::BeginFrame();
    EXPECT_FALSE(g_ProfilerMeasuring);
    CProfiler::EndFrame();
    CProfiler::SetPaused(false);
    CProfiler::SetEnabled(false);
    CProfiler::BeginFrame();
    CProfiler::EndFrame();
    EXPECT_EQ(CProfiler::FrameCount(), 0);
    EXPECT_EQ(CProfiler::SampleCount(), 0);
}

TEST_F(Profiler, InterpreterHooksFollowTheMeasuringFlag) {
    ASSERT_NE(g_VMServices.profilerOn, nullptr);
    // Script calls read the flag where the profiler keeps it.
    ASSERT_NE(g_VMServices.profilerMeasuring, nullptr);
    EXPECT_FALSE(g_VMServices.profilerOn());
    EXPECT_FALSE(*g_VMServices.profilerMeasuring);
    CProfiler::BeginFrame();
    EXPECT_TRUE(g_VMServices.profilerOn());
    EXPECT_TRUE(*g_VMServices.profilerMeasuring);
    g_VMServices.profilerPush(PROFILE_BUILTIN, 4);
    g_VMServices.profilerPop();
    g_VMServices.profilerPause();  // a breakpoint holds the game
    EXPECT_FALSE(g_ProfilerMeasuring);
    CProfiler::EndFrame();
    // Pausing in mid-frame drops the flag but keeps what was already counted.
    EXPECT_EQ(CProfiler::Node(1)->calls, 1u);
}

// The braces end each scope at once, so its destructor has run before the nodes are counted.
TEST_F(Profiler, ScopeOpensNothingWhenNotMeasuring) {
    { CProfileScope scope(PROFILE_DRAW_ROOM); }
    EXPECT_EQ(CProfiler::NodeCount(), 1);
    CProfiler::BeginFrame();
    { CProfileScope scope(PROFILE_DRAW_ROOM); }
    EXPECT_EQ(CProfiler::NodeCount(), 2);
    CProfiler::EndFrame();
}

// Distinct ids make 1000 siblings under the root, while the 50 unclosed pushes make a chain, each
// the child of the one before. With the root that is 1051 nodes.
TEST_F(Profiler, ManyNodesGrowTheTable) {
    CProfiler::BeginFrame();
    for (int i = 0; i < 1000; ++i) {
        CProfiler::Push(PROFILE_CODE, i);
        CProfiler::Pop();
    }
    // Deep nesting grows the open stack too.
    for (int i = 0; i < 50; ++i) CProfiler::Push(PROFILE_BUILTIN, i);
    for (int i = 0; i < 50; ++i) CProfiler::Pop();
    CProfiler::EndFrame();
    EXPECT_EQ(CProfiler::NodeCount(), 1 + 1000 + 50);
    EXPECT_EQ(CProfiler::SampleCount(), 3 + 3 * 1051);
}

}  // namespace
