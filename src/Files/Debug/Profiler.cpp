/*
 * Builds a tree of timed calls while the game runs and writes it, with per-frame samples, into a
 * buffer. All state sits in P: Push finds or adds a child of the current node and stacks its start
 * time, and Pop adds the elapsed time and returns to the parent. BeginFrame and EndFrame bracket a
 * frame, and a step must lie wholly inside one because the overhead count restarts with each.
 * WriteUpdate sends totals and samples between frames, then clears both. Init must come first,
 * since it allocates the arrays and connects the interpreter's services.
 */
#include "Files/Debug/Profiler.h"

#include <cstring>

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/VM.h"
#include "Files/Platform/Timing.h"
#include "Platform/MemoryManager.h"

bool g_ProfilerMeasuring = false;

namespace {

// An entry of the open stack. The node is held as an index because the node table can move when it
// grows, and start is a clock reading with the overhead so far taken off.
struct OpenNode {
    int32_t kind;
    int32_t id;
    uint64_t node;
    uint64_t start;
};

struct ProfilerState {
    // Microseconds Push has spent on its own work since the frame began.
    uint64_t overhead = 0;
    uint64_t lastFrameOverhead = 0;
    OpenNode* stack = nullptr;
    int32_t stackCount = 0;
    int32_t stackCapacity = 0;
    ProfileNode* nodes = nullptr;
    int32_t nodeCount = 0;
    int32_t nodeCapacity = 0;
    bool initialised = false;
    bool enabled = false;
    bool paused = false;
    bool inFrame = false;
    int32_t frameCount = 0;
    uint64_t frameStart = 0;
    uint64_t frameWork = 0;
    uint64_t frameInterval = 0;
    uint64_t stepStart = 0;
    uint64_t stepTotal = 0;
    uint64_t lastStepTime = 0;
    int32_t current = 0;
    uint32_t* samples = nullptr;
    int32_t sampleCount = 0;
    int32_t sampleCapacity = 0;
};

ProfilerState P;

uint64_t Now() { return static_cast<uint64_t>(Timing_Time()); }

// The block may move, so the result must replace the old pointer. Contents are moved as raw bytes,
// which suits plain structs only.
template <typename T>
T* Grow(T* block, int32_t capacity) {
    return static_cast<T*>(MemoryManager::ReAlloc(block, sizeof(T) * static_cast<size_t>(capacity), __FILE__, __LINE__));
}

int32_t AddNode(uint32_t key) {
    // Doubles while one slot is still free: a capacity of 128 becomes 256 when the count reaches
    // 127.
    if (P.nodeCount >= P.nodeCapacity - 1) {
        P.nodeCapacity *= 2;
        P.nodes = Grow(P.nodes, P.nodeCapacity);
    }
    P.nodes[P.nodeCount] = ProfileNode{key, 0, 0, -1, -1, 0};
    return P.nodeCount++;
}

// Node 0 is the root. Its key equals that of built-in 0, but the search looks only at children, so
// it is never matched. The stack is emptied because its indices would be stale.
void ResetNodes() {
    P.stackCount = 0;
    P.nodeCount = 0;
    AddNode(0);
    P.current = 0;
}

void ReserveSamples(int32_t more) {
    int64_t needed = static_cast<int64_t>(P.sampleCount) + more;
    if (needed <= P.sampleCapacity) return;
    // Doubling needs a capacity above zero to end; Init sets 32768. A need of 40000 gives 65536.
    int64_t capacity = P.sampleCapacity;
    while (capacity < needed) capacity *= 2;
    P.sampleCapacity = static_cast<int32_t>(capacity);
    P.samples = Grow(P.samples, P.sampleCapacity);
}

// A double holds any 32-bit integer exactly, so nothing is lost on the way into the buffer.
void WriteU32(IBuffer* buffer, uint32_t word) {
    VMValue v{};
    Value_SetReal(&v, static_cast<double>(word));
    buffer->Write(5, &v);
}
void WriteS32(IBuffer* buffer, int32_t word) {
    VMValue v{};
    Value_SetReal(&v, static_cast<double>(word));
    buffer->Write(6, &v);
}
void WriteF32(IBuffer* buffer, double value) {
    VMValue v{};
    Value_SetReal(&v, value);
    buffer->Write(8, &v);
}

// Code runs and built-in calls reach the profiler through the interpreter's
// services, which know nothing of the debugging subsystem.
bool VMProfilerOn() { return g_ProfilerMeasuring; }
void VMProfilerPush(int32_t kind, int32_t id) { CProfiler::Push(kind, id); }
void VMProfilerPop() { CProfiler::Pop(); }
void VMProfilerPause() { CProfiler::SetPaused(true); }

}  // namespace

void CProfiler::Init() {
    // Frees the arrays of an earlier Init before P is overwritten.
    Shutdown();
    P = ProfilerState{};
    P.initialised = true;
    P.stackCapacity = 10;
    P.stack = Grow<OpenNode>(nullptr, P.stackCapacity);
    P.nodeCapacity = 128;
    P.nodes = Grow<ProfileNode>(nullptr, P.nodeCapacity);
    P.sampleCapacity = 32768;
    P.samples = Grow<uint32_t>(nullptr, P.sampleCapacity);
    g_ProfilerMeasuring = false;
    ResetNodes();
    g_VMServices.profilerOn = VMProfilerOn;
    g_VMServices.profilerMeasuring = &g_ProfilerMeasuring;
    g_VMServices.profilerPush = VMProfilerPush;
    g_VMServices.profilerPop = VMProfilerPop;
    g_VMServices.profilerPause = VMProfilerPause;
}

// Does nothing before Init. Clearing the service pointers keeps the interpreter from calling into
// freed arrays.
void CProfiler::Shutdown() {
    if (!P.initialised) return;
    MemoryManager::Free(P.stack);
    MemoryManager::Free(P.nodes);
    MemoryManager::Free(P.samples);
    P = ProfilerState{};
    g_ProfilerMeasuring = false;
    g_VMServices.profilerOn = nullptr;
    g_VMServices.profilerMeasuring = nullptr;
    g_VMServices.profilerPush = nullptr;
    g_VMServices.profilerPop = nullptr;
    g_VMServices.profilerPause = nullptr;
}

// Enabling does not start measuring; the next BeginFrame does, so no frame is measured from the
// middle. Disabling stops it at once.
void CProfiler::SetEnabled(bool enabled) {
    P.enabled = enabled;
    if (!enabled) g_ProfilerMeasuring = false;
}

void CProfiler::SetPaused(bool paused) {
    P.paused = paused;
    if (paused) g_ProfilerMeasuring = false;
}

void CProfiler::BeginFrame() {
    if (!P.initialised || !P.enabled || P.paused) {
        g_ProfilerMeasuring = false;
        // Zero marks a gap, so the first measured frame after it adds no interval.
        P.frameStart = 0;
        return;
    }
    g_ProfilerMeasuring = true;
    P.inFrame = true;
    P.lastFrameOverhead = P.overhead;
    P.overhead = 0;
    // Nodes left open by the last frame are dropped, while the tree and its totals stay.
    P.stackCount = 0;
    P.current = 0;
    uint64_t now = Now();
    if (P.frameStart != 0) P.frameInterval += now - P.frameStart;
    P.frameStart = now;
}

void CProfiler::Push(int32_t kind, int32_t id) {
    uint64_t t0 = Now();
    P.current = FindOrAddChild(kind, id);
    if (P.stackCount == P.stackCapacity) {
        P.stackCapacity += 10;
        P.stack = Grow(P.stack, P.stackCapacity);
    }
    OpenNode& entry = P.stack[P.stackCount++];
    entry = OpenNode{kind, id, static_cast<uint64_t>(P.current), 0};
    uint64_t t1 = Now();
    // If t0 is 100 and t1 is 103, the overhead is 3 and start becomes 100. A nested Push costing 2
    // raises it to 5, so a Pop at 153 gives 153 - 5 - 100 = 48: the 50 that passed, less those 2.
    P.overhead += t1 - t0;
    entry.start = t1 - P.overhead;
}

int32_t CProfiler::FindOrAddChild(int32_t kind, int32_t id) {
    // Kind 6 with id 21 gives 0x60000015.
    uint32_t key = (static_cast<uint32_t>(kind) << 28) | (static_cast<uint32_t>(id) & 0x0FFFFFFFu);
    int32_t last = -1;
    // Searches the children in the order they were first entered; a new one goes at the end.
    for (int32_t i = P.nodes[P.current].firstChild; i >= 0; i = P.nodes[i].nextSibling) {
        if (P.nodes[i].key == key) return i;
        last = i;
    }
    int32_t parent = P.current;
    int32_t added = AddNode(key);  // may move the table
    if (last < 0)
        P.nodes[parent].firstChild = added;
    else
        P.nodes[last].nextSibling = added;
    return added;
}

void CProfiler::Pop() {
    // Read first, so the bookkeeping below is not counted in this node.
    uint64_t now = Now();
    if (P.stackCount == 0) return;  // unpaired: the frame began since the push
    OpenNode entry = P.stack[--P.stackCount];
    uint32_t elapsed = static_cast<uint32_t>(now - P.overhead - entry.start);
    ProfileNode& node = P.nodes[entry.node];
    node.calls += 1;
    node.total += elapsed;
    node.frameTime += elapsed;
    // The entry now on top is the parent; with none left, it is the root.
    P.current = P.stackCount > 0 ? static_cast<int32_t>(P.stack[P.stackCount - 1].node) : 0;
}

// Books a time measured elsewhere under the current node, without opening a node or changing the
// current one.
void CProfiler::AddTime(int32_t kind, int32_t id, uint32_t microseconds) {
    if (!g_ProfilerMeasuring) return;
    ProfileNode& node = P.nodes[FindOrAddChild(kind, id)];
    node.calls += 1;
    node.total += microseconds;
    node.frameTime += microseconds;
}

void CProfiler::BeginStep() {
    P.stepStart = Now() - P.overhead;
    P.lastStepTime = 0;
    Push(PROFILE_RUNNER, PROFILE_GAME_STEP);
}

void CProfiler::EndStep() {
    Pop();
    uint64_t stepTime = Now() - P.overhead - P.stepStart;
    P.stepTotal += stepTime;
    P.lastStepTime = stepTime;
}

void CProfiler::EndFrame() {
    // Cleared even if measuring stopped during the frame, or WriteUpdate would go on reporting
    // nothing.
    P.inFrame = false;
    if (!g_ProfilerMeasuring) return;
    P.frameCount += 1;
    uint64_t frameTime = Now() - P.frameStart - P.overhead;
    P.frameWork += frameTime;
    int32_t n = P.nodeCount;
    // Three words for the frame and three for each node, reserved before any is written.
    ReserveSamples(3 + 3 * n);
    P.samples[P.sampleCount++] = static_cast<uint32_t>(frameTime);
    P.samples[P.sampleCount++] = static_cast<uint32_t>(P.lastStepTime);
    P.samples[P.sampleCount++] = static_cast<uint32_t>(n);
    if (n < 2) return;
    for (int32_t i = 0; i < n; ++i) {
        ProfileNode& node = P.nodes[i];
        uint32_t kind = node.key >> 28;
        uint32_t id = node.key & 0x0FFFFFFFu;
        // Kind 6 with id 21 is sent as 600021.
        P.samples[P.sampleCount++] = kind * 100000u + id;
        P.samples[P.sampleCount++] = node.frameTime;
        node.frameTime = 0;
        // Sibling and child share one word, and -1 becomes 0xFFFF: sibling 5 with no child is
        // 0x0005FFFF.
        P.samples[P.sampleCount++] = ((static_cast<uint32_t>(node.nextSibling) & 0xFFFFu) << 16) |
                                     (static_cast<uint32_t>(node.firstChild) & 0xFFFFu);
    }
}

void CProfiler::WriteUpdate(IBuffer* buffer) {
    // A lone 0 stands for no report, either because a frame is open or because none was measured.
    if (!P.initialised || P.inFrame || P.frameCount == 0) {
        WriteS32(buffer, 0);
        return;
    }
    WriteS32(buffer, P.frameCount);
    WriteF32(buffer, static_cast<double>(P.frameWork) / 1000.0);
    WriteF32(buffer, static_cast<double>(P.stepTotal) / 1000.0);
    WriteF32(buffer, static_cast<double>(P.frameInterval) / 1000.0);
    WriteS32(buffer, P.nodeCount);
    if (P.nodeCount > 1) {
        for (int32_t i = 0; i < P.nodeCount; ++i) {
            const ProfileNode& node = P.nodes[i];
            WriteU32(buffer, (node.key >> 28) * 100000u + (node.key & 0x0FFFFFFFu));
            WriteU32(buffer, node.calls);
            WriteU32(buffer, node.total);
            WriteS32(buffer, node.firstChild);
            WriteS32(buffer, node.nextSibling);
        }
    }
    WriteU32(buffer, 1);
    // No length goes ahead of the samples; each frame's record carries its own node count.
    for (int32_t i = 0; i < P.sampleCount; ++i) WriteU32(buffer, P.samples[i]);
    // Reset leaves the samples alone, so they are cleared here.
    P.sampleCount = 0;
    Reset();
}

void CProfiler::Reset() {
    P.frameCount = 0;
    P.frameWork = 0;
    P.frameInterval = 0;
    P.stepTotal = 0;
    if (P.initialised) ResetNodes();
}

// Stored by BeginFrame, so during a frame it refers to the measured frame before it.
uint64_t CProfiler::LastFrameOverhead() { return P.lastFrameOverhead; }
bool CProfiler::IsInitialised() { return P.initialised; }
int32_t CProfiler::NodeCount() { return P.nodeCount; }
// The pointer holds only until the table grows or is reset.
const ProfileNode* CProfiler::Node(int32_t index) {
    return (index >= 0 && index < P.nodeCount) ? &P.nodes[index] : nullptr;
}
int32_t CProfiler::FrameCount() { return P.frameCount; }
int32_t CProfiler::SampleCount() { return P.sampleCount; }
const uint32_t* CProfiler::Samples() { return P.samples; }
