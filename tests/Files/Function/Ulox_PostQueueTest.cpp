// The achievement post queue: its cache file in the save area, the limit on
// waiting posts, and the sending state machine with its retry pause, driven
// step by step against a stand-in service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/Function/Ulox_PostQueue.h"
#include "Files/Function/Win32/Ulox_FunctionsM.h"
#include "support/ConsoleCapture.h"
#include "support/FileAreas.h"
#include "support/TestSupport.h"

using testsupport::FileAreas;

namespace {

const std::string kCache = "playerachievementcache.dat";

// The senders are plain functions with no context argument, so what they receive is logged in a
// global; SetUp clears it for each test.
std::vector<std::string> g_sent;
// Returning true only means the post was taken. The queue then stays in POSTSTATE_WAITING until a
// test gives the service's answer with PostQueue_SetState.
bool SendScore(int32_t kind, const char* name, int32_t value) {
    g_sent.push_back(std::to_string(kind) + " " + name + " " + std::to_string(value));
    return true;
}
// The value is cut to an int so that the logged text has no decimals: 25.0f is logged as "2 second
// 25".
bool SendAchievement(int32_t kind, const char* name, float value) {
    g_sent.push_back(std::to_string(kind) + " " + name + " " + std::to_string(int(value)));
    return true;
}

// Builds the expected bytes of one cache record by hand: the kind as four bytes, low byte first,
// the name with its closing zero, then the value as four bytes. "ach" gives 4 + 3 + 1 + 4 = 12
// bytes.
std::string Record(int32_t kind, const std::string& name, uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += char(uint32_t(kind) >> (8 * i));
    bytes += name;
    bytes += '\0';
    for (int i = 0; i < 4; ++i) bytes += char(value >> (8 * i));
    return bytes;
}

// Follows the links from the head, so the names come out in sending order and a test can check
// reordering as well as content.
std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const PostRecord* r = PostQueue_Head(); r != nullptr; r = r->next) names.push_back(r->name);
    return names;
}

// The queue, the senders and DebugConsole are process-wide, so each test resets them on the way in
// and again on the way out.
class PostQueue : public ::testing::Test {
protected:
    void SetUp() override {
        PostQueue_Init();
        g_sent.clear();
        PlatformServices_SetSenders(SendScore, SendAchievement);
        m_old = DebugConsole;
        DebugConsole = &m_console;
    }
    void TearDown() override {
        // DebugConsole points at a member of this fixture and has to be put back before the
        // fixture is destroyed, or it would dangle.
        DebugConsole = m_old;
        PlatformServices_SetSenders(nullptr, nullptr);
        PostQueue_SetAvailable(false);
        PostQueue_Init();
    }
    std::string CacheBytes() const { return testsupport::ReadFile(m_areas.save + kCache); }

    FileAreas m_areas;
    testsupport::CaptureConsole m_console;
    tagIConsole* m_old = nullptr;
};

TEST_F(PostQueue, EveryChangeRewritesTheCacheFile) {
    PostQueue_Add(POST_SCORE, "board", PostQueue_IntBits(42));
    const std::string one = CacheBytes();
    // The name's length + 9 bytes.
    ASSERT_EQ(one.size(), 14u);
    // The explicit length keeps the zero bytes, at the first of which the string would otherwise
    // end. The literal is split before "board" because a hex escape takes every hex digit after
    // it, and b is one.
    EXPECT_EQ(one, std::string("\x01\x00\x00\x00" "board\x00" "\x2A\x00\x00\x00", 14));
    PostQueue_Add(POST_ACHIEVEMENT, "ach", PostQueue_FloatBits(50.0f));
    EXPECT_EQ(CacheBytes(), one + Record(2, "ach", PostQueue_FloatBits(50.0f)));
    // The add has already written the file, so no change is left to save.
    EXPECT_FALSE(PostQueue_Dirty());
    PostQueue_Drop(PostQueue_Head());
    EXPECT_EQ(CacheBytes(), Record(2, "ach", PostQueue_FloatBits(50.0f)));
}

TEST_F(PostQueue, LoadingTakesWholeRecordsUpToTheLimit) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> names;
        bool damaged;
    } cases[] = {
        {"empty file", "", {}, false},
        {"two records", Record(1, "a", 5) + Record(3, "b", 7), {"a", "b"}, false},
        {"a cut name", Record(1, "a", 5) + std::string("\x01\x00\x00\x00" "bro", 7), {"a"}, true},
        {"a cut value", Record(1, "a", 5) + Record(2, "b", 6).substr(0, 8), {"a"}, true},
        {"a cut kind", Record(1, "a", 5) + "\x01\x00", {"a"}, true},
    };
    // The cut name has its kind and three letters but no closing zero. The cut value keeps 8 of
    // the record's 10 bytes, so two of the value's four are missing. In each damaged case the
    // whole record in front survives.
    for (const Case& c : cases) {
        // Load does nothing to a queue that holds posts, so the previous case's records must go
        // first; the console text is cleared so that an earlier "damaged" line is not found again.
        PostQueue_Init();
        m_console.out.clear();
        m_areas.PutSave(kCache, c.file);
        PostQueue_Load();
        EXPECT_EQ(Names(), c.names) << c.what;
        EXPECT_EQ(m_console.out.find("damaged") != std::string::npos, c.damaged) << c.what;
        // What was kept is written back without the damage.
        std::string kept;
        for (const PostRecord* r = PostQueue_Head(); r != nullptr; r = r->next) kept += Record(r->kind, r->name, r->value);
        EXPECT_EQ(CacheBytes(), c.names.empty() ? c.file : kept) << c.what;
    }
    // A queue that holds posts is not loaded into.
    PostQueue_Init();
    PostQueue_Add(1, "x", 1);
    // This must follow the add, which writes the cache itself and would replace the planted
    // record.
    m_areas.PutSave(kCache, Record(1, "a", 5));
    PostQueue_Load();
    EXPECT_EQ(Names(), std::vector<std::string>{"x"});
}

TEST_F(PostQueue, ThreeThousandRecordsLoadAsTwoThousandFortyNine) {
    std::string file;
    for (int i = 0; i < 3000; ++i) file += Record(1, "p" + std::to_string(i), uint32_t(i));
    m_areas.PutSave(kCache, file);
    PostQueue_Load();
    // Loading stops at one record past the limit, p0 to p2048 here, and the rest of the file is
    // dropped when the cache is rewritten.
    EXPECT_EQ(PostQueue_Count(), POSTQUEUE_MAX_WAITING + 1);
    std::string first;
    for (int i = 0; i <= POSTQUEUE_MAX_WAITING; ++i) first += Record(1, "p" + std::to_string(i), uint32_t(i));
    EXPECT_EQ(CacheBytes(), first);
    PostQueue_Add(1, "more", 1);
    EXPECT_EQ(PostQueue_Count(), POSTQUEUE_MAX_WAITING + 1) << "a full queue drops new posts";
}

TEST_F(PostQueue, AnOversizedCacheIsIgnoredWithALine) {
    // One byte over 4 MiB: 4194305 bytes.
    m_areas.PutSave(kCache, std::string((4 << 20) + 1, '\x01'));
    PostQueue_Load();
    EXPECT_EQ(PostQueue_Count(), 0);
    EXPECT_NE(m_console.out.find("not a cache file"), std::string::npos);
}

TEST_F(PostQueue, NothingIsSentWhileTheServiceIsAbsent) {
    PostQueue_Add(1, "board", 3);
    for (int i = 0; i < 5; ++i) PostQueue_Pump();
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(PostQueue_State(), POSTSTATE_IDLE);
}

TEST_F(PostQueue, AFailedPostIsRetriedBehindTheOthersAfterThePause) {
    PostQueue_SetAvailable(true);
    PostQueue_Add(POST_SCORE, "first", PostQueue_IntBits(-7));
    PostQueue_Pump();
    ASSERT_EQ(g_sent, std::vector<std::string>{"1 first -7"});
    EXPECT_EQ(PostQueue_State(), POSTSTATE_WAITING);
    PostQueue_Pump();
    EXPECT_EQ(g_sent.size(), 1u) << "waiting for the answer";
    // Added while "first" is still unanswered, so it queues behind it.
    PostQueue_Add(POST_ACHIEVEMENT, "second", PostQueue_FloatBits(25.0f));

    // Plays the service's answer. Setting the state moves nothing by itself; the next pump acts on
    // it.
    PostQueue_SetState(POSTSTATE_FAILED);
    PostQueue_Pump();  // the step that handles the failure
    // The failed post goes to the tail, so one that keeps failing cannot hold up the others, and
    // the cache is rewritten in the new order.
    EXPECT_EQ(Names(), (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(CacheBytes(), Record(2, "second", PostQueue_FloatBits(25.0f)) + Record(1, "first", PostQueue_IntBits(-7)));
    int steps = 0;
    // The cap of 1000 ends the loop if the queue never sends again.
    while (g_sent.size() == 1 && steps < 1000) {
        PostQueue_Pump();
        ++steps;
    }
    // The count includes the pump that sends, since steps goes up after every pump.
    EXPECT_EQ(steps, 602);
    EXPECT_EQ(g_sent.back(), "2 second 25");

    PostQueue_SetState(POSTSTATE_SENT);
    // This pump only removes the answered post and returns to idle; sending the next one takes
    // another pump.
    PostQueue_Pump();
    EXPECT_EQ(Names(), std::vector<std::string>{"first"});
    EXPECT_EQ(PostQueue_State(), POSTSTATE_IDLE);
    PostQueue_Pump();
    EXPECT_EQ(g_sent.back(), "1 first -7");
    PostQueue_SetState(POSTSTATE_SENT);
    PostQueue_Pump();
    EXPECT_EQ(PostQueue_Count(), 0);
    EXPECT_EQ(CacheBytes(), "");
}

TEST_F(PostQueue, AnUnknownKindIsDroppedAndPausesTheQueue) {
    PostQueue_SetAvailable(true);
    PostQueue_Add(9, "odd", 1);
    PostQueue_Add(1, "board", 2);
    // Kind 9 has no sender. The post is removed so that it cannot block the head, but the same
    // pump does not go on to "board": it starts the pause, with the full step count still to run.
    PostQueue_Pump();
    EXPECT_EQ(Names(), std::vector<std::string>{"board"});
    EXPECT_EQ(PostQueue_State(), POSTSTATE_BACKOFF);
    EXPECT_EQ(PostQueue_Backoff(), POSTQUEUE_BACKOFF_STEPS);
    EXPECT_TRUE(g_sent.empty());
}

}  // namespace
