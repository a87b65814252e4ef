// The per-frame profile tree the remote debugger reads: runner phases,
// built-in calls and code runs, nested as entered, with the profiler's own
// cost taken out of every time.
#pragma once

#include <cstdint>

class IBuffer;

// Node kinds: built-in call (id = function index), code run (id = code
// index), runner phase (ids below).
enum : int32_t { PROFILE_BUILTIN = 0, PROFILE_CODE = 1, PROFILE_RUNNER = 6 };
enum : int32_t {
    PROFILE_COLLISION_EVENTS = 0,
    PROFILE_COLLISION_TEST = 1,
    PROFILE_BBOX = 2,
    PROFILE_PRECISE_COLLISION = 3,
    PROFILE_STEP_EVENTS = 4,
    PROFILE_MOTION = 5,
    PROFILE_PENDING_CHANGES = 7,
    PROFILE_ALARMS = 8,
    PROFILE_MOUSE_EVENTS = 9,
    PROFILE_OTHER_EVENTS = 10,
    PROFILE_PARTICLES = 11,
    PROFILE_DRAW_ROOM = 12,
    PROFILE_DRAW_VIEW = 13,
    PROFILE_BATCH_FLUSH = 14,
    PROFILE_SPRITE_EXT = 15,
    PROFILE_SPRITE = 16,
    PROFILE_SOUND_UPDATE = 17,
    PROFILE_FRAME_WAIT = 20,
    PROFILE_GAME_STEP = 21,
    PROFILE_BEGIN_FRAME = 25,
    PROFILE_END_FRAME = 26,
};

struct ProfileNode {
    uint32_t key;       // kind in the top 4 bits, id in the low 28
    uint32_t calls;
    uint32_t total;     // microseconds since the last reset, less overhead
    int32_t firstChild;
    int32_t nextSibling;
    uint32_t frameTime; // microseconds in the current frame
};

// True only while enabled, not paused and inside a measured frame: every
// marker tests this one flag before calling Push or Pop.
extern bool g_ProfilerMeasuring;

class CProfiler {
public:
    static void Init();
    static void Shutdown();
    static void SetEnabled(bool enabled);
    static void SetPaused(bool paused);

    static void BeginFrame();
    static void BeginStep();
    static void EndStep();
    static void EndFrame();

    static void Push(int32_t kind, int32_t id);
    static void Pop();
    static int32_t FindOrAddChild(int32_t kind, int32_t id);
    static void AddTime(int32_t kind, int32_t id, uint32_t microseconds);

    // The profiler block of the debugger's status reply; resets the totals.
    static void WriteUpdate(IBuffer* buffer);
    static void Reset();

    // The overhead of the last measured frame, which the frame wait leaves out.
    static uint64_t LastFrameOverhead();

    // Read access for the debugger and tests.
    static bool IsInitialised();
    static int32_t NodeCount();
    static const ProfileNode* Node(int32_t index);
    static int32_t FrameCount();
    static int32_t SampleCount();
    static const uint32_t* Samples();
};

// Opens a runner-phase node for the life of the scope when measuring.
class CProfileScope {
public:
    explicit CProfileScope(int32_t id) : m_open(g_ProfilerMeasuring) {
        if (m_open) CProfiler::Push(PROFILE_RUNNER, id);
    }
    ~CProfileScope() {
        // A node opened before measuring stopped was dropped with the stack.
        if (m_open && g_ProfilerMeasuring) CProfiler::Pop();
    }
    CProfileScope(const CProfileScope&) = delete;
    CProfileScope& operator=(const CProfileScope&) = delete;

private:
    bool m_open;
};
