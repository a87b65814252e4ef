/*
 * Drives the running game: Run_Frame paces a frame against the clock, runs Run_Step, then acts on
 * the room request the step left behind. Run_Step runs the event phases in a fixed order and
 * commits queued changes between them, leaving early once a request stands. A pass goes type by
 * type and takes a stamp from g_Run_EventPassCounter, so that instances too new for it are passed
 * over. Object, depth and activation changes wait in three lists until Run_ProcessPending applies
 * them, and two of those lists are also filed by object index so that lookups can find waiting
 * instances before the commit.
 */
#include "Files/Run/Run_Main.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Value.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Debug/Overlay.h"
#include "Files/Debug/Profiler.h"
#include "Files/Debug/Win32/Debug_MainM.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Networking/Http.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/CommandLine.h"
#include "Files/Option/Option_Main.h"
#include "Files/Physics/PhysicsWorld.h"
#include "Files/Platform/Timing.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_Services.h"
#include "Files/Run/Run_StepServices.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sound/Sound_Services.h"
#include "Files/timeline/Timeline_Main.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Win32Shim.h"
#include "Win32/LarkspireM.h"

bool g_Run_Running = false;
bool g_Run_Paused = false;
bool g_Run_WaitForDebugger = false;

CRoom* g_Run_Room = nullptr;
int32_t g_Run_RoomIndex = 0;
// A room index or one of the ROOM_REQUEST_ values. Whatever differs from ROOM_REQUEST_NONE ends
// the step at its next commit, and Run_Frame acts on it after the frame is finished.
int32_t g_Run_RoomRequest = 0;
int32_t g_Run_Score = 0;
int32_t g_Run_Lives = -1;
double g_Run_Health = 100;
bool g_Run_ShowScore = true;
bool g_Run_ShowScoreSet = false;
bool g_Run_ShowLives = false;
bool g_Run_ShowHealth = false;
char* g_Run_CaptionScore = nullptr;
char* g_Run_CaptionLives = nullptr;
char* g_Run_CaptionHealth = nullptr;
int32_t g_Run_CursorSprite = -1;
int32_t g_Run_TransitionKind = 0;
int32_t g_Run_StepCount = 0;
bool g_Run_DrawEventEnabled = true;
// Frames counted in the last finished second of the clock, not an average.
int32_t g_Run_FPS = 0;
int32_t g_Run_GameId = 0;
// Measured microseconds between the starts of the last two steps.
int64_t g_Run_DeltaTime = 0;
RunAppSurface g_Run_AppSurface;

List<CInstance> g_Run_ObjectChanges;
List<CInstance> g_Run_ActivationChanges;
List<CInstance> g_Run_DepthChanges;
// Forces the activation commit even when g_Run_ActivationChanges is empty.
bool g_Run_ActivationChanged = false;
// A pass takes the value and leaves the counter one higher. A pass stamped 41 leaves 42 behind, so
// an instance with creation stamp 42 is refused by it and accepted by the next one.
uint64_t g_Run_EventPassCounter = 0;
int32_t g_Run_AsyncMap = -1;

namespace {

// One pending list's members by object index, in list order, extended as
// the list grows. An instance already filed that takes another object is
// filed under that one too, at the end, its old entry left for readers to
// skip; a removal from the list files it all anew.
struct Filing {
    std::vector<CInstance*> members;
    bool ordered = true;  // false once a member was filed behind a later one
};
struct PendingByObject {
    explicit PendingByObject(List<CInstance>* of) : list(of) {}
    List<CInstance>* list;
    std::unordered_map<int32_t, Filing> byObject;
    // Every object an instance has an entry under, once it has moved: an
    // instance moved back finds its old entry standing again.
    std::set<std::pair<const CInstance*, int32_t>> moved;
    int32_t filed = 0;  // the list's first items already filed
    // The list's Reshapes() value and the g_pendingRegroups value at the last full filing. If
    // either has moved on, the entries can no longer be relied on and FileUpTo starts over.
    uint32_t reshapes = 0;
    uint32_t regroups = 0;
};
PendingByObject g_pendingObjectChanges{&g_Run_ObjectChanges};
PendingByObject g_pendingActivationChanges{&g_Run_ActivationChanges};
uint32_t g_pendingRegroups = 0;  // regroups of all
uint32_t g_pendingMoves = 0;     // regroups of one or all

// Frame timing, in microseconds of Timing_Time.
int64_t g_lastFrameTime = 0;
int64_t g_fpsSecondStart = 0;
int32_t g_fpsFrames = 0;
int64_t g_lastStepTime = 0;

// Mouse position in the room at this step's mouse phase and at the one before, compared for the
// enter and leave events.
double g_mouseX = 0, g_mouseY = 0;
double g_mousePrevX = 0, g_mousePrevY = 0;

// The copy includes the terminator and belongs to the caller, who releases it with
// MemoryManager::Free. Null gives null.
char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::char_traits<char>::length(text);
    char* copy = static_cast<char*>(MEM_ALLOC(n + 1));
    std::copy(text, text + n + 1, copy);
    return copy;
}

// The old text is freed before the new one is copied, so text must not point into the slot's own
// string.
void SetText(char** slot, const char* text) {
    MemoryManager::Free(*slot);
    *slot = CopyText(text);
}

bool StopRequested() { return g_Run_RoomRequest != ROOM_REQUEST_NONE; }

// An instance a pass with this stamp runs: live, active and not newer.
bool Runs(const CInstance* inst, uint64_t stamp) {
    return !inst->i_marked && !inst->i_deactivated && inst->m_creationStamp <= stamp;
}

bool HasSpriteOrMask(const CInstance* inst) {
    return Sprite_Exists(inst->i_spriteindex) || Sprite_Exists(inst->i_maskindex);
}

// The list of types a pass walks, copied when it starts: code the pass runs
// may rebuild the lists (object_set_parent), and the pass keeps to the types
// it started with. One stack serves nested passes; it grows, never shrinks.
std::vector<int32_t> g_passObjects;

class PassObjects {
public:
    // The types are appended behind those of the passes still running. With an outer pass holding
    // three types at 0 to 2, a nested one starts at base 3. kind and number must already be in
    // range, as they index the tables directly.
    PassObjects(int kind, int number) : m_base(g_passObjects.size()) {
        const int32_t count = g_ObjectEventCount[kind][number];
        const int32_t* items = g_ObjectEventList[kind][number].items;
        if (count > 0) g_passObjects.insert(g_passObjects.end(), items, items + count);
        m_count = g_passObjects.size() - m_base;
    }
    // Cuts the stack back to where this pass began, which is right only when passes end in the
    // reverse order of their start, as scoped locals do.
    ~PassObjects() { g_passObjects.resize(m_base); }
    PassObjects(const PassObjects&) = delete;
    PassObjects& operator=(const PassObjects&) = delete;
    size_t Count() const { return m_count; }
    // Goes through the vector and the base on each access: a nested pass may make the vector
    // reallocate, which would leave a kept pointer dangling.
    int32_t operator[](size_t i) const { return g_passObjects[m_base + i]; }

private:
    size_t m_base, m_count;
};

// Runs (kind, number) on the instances of one object type for which the
// filter agrees. Every instance of the type finds the same code, until a
// type's events or parents change or the instance changes type.
template <typename Filter>
void DispatchObject(int32_t index, int kind, int number, uint64_t stamp, Filter& filter) {
    CObject* object = Object_Get(index);
    if (object == nullptr) return;
    int found;
    // Looked up once for the type and shared by its instances through the EventPass, instead of
    // once per instance.
    CEvent* event = Event_FindHandler(index, kind, number, &found);
    const uint64_t version = g_ObjectEventsVersion;
    EventPass pass(event, found, kind, number);
    for (auto* node = object->m_Instances.GetFirst(); node != nullptr;) {
        // Taken before the event runs, so that the walk does not depend on where inst is linked
        // afterwards.
        auto* next = node->next;
        CInstance* inst = node->item;
        // The order matters: a filter may change the instance, as the alarm countdown does, so it
        // must not see one the pass does not run.
        if (Runs(inst, stamp) && filter(inst)) {
            // Tested for each instance, since an earlier event of this same pass may have changed
            // its type or the event tables. The shared handler is then out of date and
            // PerformEvent looks up the right one.
            if (inst->i_objindex == index && version == g_ObjectEventsVersion)
                pass.Perform(inst);
            else
                PerformEvent(inst, inst, inst->i_objindex, kind, number);
        }
        node = next;
    }
}

// Runs (kind, number) on every instance of the objects that have it, for
// which the filter (when given) agrees.
template <typename Filter>
void DispatchWith(int kind, int number, uint64_t stamp, Filter&& filter) {
    // Numbers outside the event tables are dropped silently, so callers may pass a number they
    // have not checked.
    if (kind < 0 || kind >= 12 || number < 0 || number >= OBJECT_EVENT_NUMBERS) return;
    const PassObjects objects(kind, number);
    for (size_t i = 0; i < objects.Count(); ++i) DispatchObject(objects[i], kind, number, stamp, filter);
}

void Dispatch(int kind, int number, uint64_t stamp) {
    DispatchWith(kind, number, stamp, [](CInstance*) { return true; });
}

// Mouse events take one stamp per object.
template <typename Filter>
void DispatchPerObject(int number, Filter&& filter) {
    if (number < 0 || number >= OBJECT_EVENT_NUMBERS) return;
    const PassObjects objects(EVENT_MOUSE, number);
    for (size_t i = 0; i < objects.Count(); ++i) {
        if (Object_Get(objects[i]) == nullptr) continue;
        // A later object's turn has a higher stamp, so it can accept an instance that an earlier
        // turn would have refused as too new.
        DispatchObject(objects[i], EVENT_MOUSE, number, g_Run_EventPassCounter++, filter);
    }
}

bool MouseOver(CInstance* inst, double x, double y) { return inst->CollisionPoint(float(x), float(y), true); }

void LocalMouse(int number) {
    DispatchPerObject(number, [](CInstance* inst) { return MouseOver(inst, g_mouseX, g_mouseY); });
}
void GlobalMouse(int number) {
    DispatchPerObject(number, [](CInstance*) { return true; });
}

// The first phase of a step: previous positions and animation.
void UpdateInstances(bool* anyTimeline, bool* anyPath) {
    *anyTimeline = *anyPath = false;
    // Both flags are already false here, so without a room the step skips its timeline pass.
    if (g_Run_Room == nullptr) return;
    // Where no type has an animation-end event there is no chain to walk;
    // only code the event runs may add one.
    bool animationEnd = Object_AnyHasEvent(EVENT_OTHER, 7);
    // Asks again after each event, because the code just run may have added or removed the last
    // animation-end event.
    const auto AnimationEnd = [&animationEnd](CInstance* inst) {
        if (!animationEnd) return;
        PerformEvent(inst, inst, inst->i_objindex, EVENT_OTHER, 7);
        animationEnd = Object_AnyHasEvent(EVENT_OTHER, 7);
    };
    for (CInstance* inst = g_Run_Room->m_Active.first; inst != nullptr;) {
        CInstance* next = inst->m_pNext;
        // Saved before anything in the step moves the instance; MoveBack returns to these values
        // when a solid collision is met.
        inst->i_xprevious = inst->i_x;
        inst->i_yprevious = inst->i_y;
        inst->i_pathpositionprevious = inst->i_pathposition;
        inst->i_imageindex += inst->i_imagespeed;
        // Without frames there is no animation to end.
        const int frames = inst->GetImageCount();
        if (frames > 0) {
            // With 4 frames, an index of 3.75 and a speed of 0.5, the index becomes 4.25 and wraps
            // to 0.25. The wrap comes before the event, so event code sees the wrapped index.
            if (Real_TruncToInt32(inst->i_imageindex) >= frames) {
                inst->i_imageindex -= float(frames);
                AnimationEnd(inst);
            } else if (inst->i_imageindex < 0) {
                // Backward animation: with 4 frames, -0.25 becomes 3.75, and the same event marks
                // the end.
                inst->i_imageindex += float(frames);
                AnimationEnd(inst);
            }
        }
        // Read after the event, so a timeline or path started by animation-end code counts in this
        // step.
        if (inst->i_timelinerunning) *anyTimeline = true;
        if (inst->i_pathindex >= 0) *anyPath = true;
        inst = next;
    }
}

bool CommitAndStop() {
    // The commit comes first, so queued changes are applied even when the step is about to stop,
    // and a request made during the commit is seen as well.
    Run_ProcessPending();
    return StopRequested();
}

void MoveBack(CInstance* inst) {
    // Undoes the whole step's movement, path position included, not just the last move.
    inst->SetPosition(inst->i_xprevious, inst->i_yprevious);
    inst->SetPathPosition(inst->i_pathpositionprevious);
}

void Advance(CInstance* inst) {
    inst->StepPath();
    inst->SetPosition(inst->i_x + inst->i_hspeed, inst->i_y + inst->i_vspeed);
}

// For a solid pair both go back to where the step began before their events run, so the code finds
// them apart if they were apart then. Say a went from x 10 to 14 and its event turns hspeed from 4
// to -4: it is put back to 10 and then advanced to 6.
void CollidePair(CInstance* a, CInstance* b) {
    if (!a->CollisionInstance(b, true)) return;
    if (a->i_solid || b->i_solid) {
        MoveBack(a);
        MoveBack(b);
    }
    PerformEvent(a, b, a->i_objindex, EVENT_COLLISION, b->i_objindex);
    // The object indexes are read afresh, so a type change made by the first event decides which
    // handler the second one finds.
    PerformEvent(b, a, b->i_objindex, EVENT_COLLISION, a->i_objindex);
    // Solidity is asked again because the events may have changed it. The pair then repeats its
    // move with the speeds the events left, and gives it up if the two still overlap.
    if (a->i_solid || b->i_solid) {
        Advance(a);
        Advance(b);
        if (a->CollisionInstance(b, true)) {
            MoveBack(a);
            MoveBack(b);
        }
    }
}

}  // namespace

// Can be run again: SetText releases the captions of an earlier run. The pending lists are not
// emptied here; Run_ClearPendingLists does that.
void Run_Init() {
    g_Run_Running = false;
    g_Run_Paused = false;
    g_Run_RoomRequest = 0;
    g_Run_Room = nullptr;
    g_Run_RoomIndex = 0;
    g_Run_Score = 0;
    g_Run_Lives = -1;
    g_Run_Health = 100;
    g_Run_ShowScore = true;
    g_Run_ShowScoreSet = false;
    g_Run_ShowLives = false;
    g_Run_ShowHealth = false;
    SetText(&g_Run_CaptionScore, "Score: '");
    SetText(&g_Run_CaptionLives, "Lives: ");
    SetText(&g_Run_CaptionHealth, "Health: ");
    g_Run_CursorSprite = -1;
    g_Run_TransitionKind = 0;
    g_Run_StepCount = 0;
    g_Run_DrawEventEnabled = true;
    g_Run_FPS = 0;
    g_Run_GameId = 0;
    g_Run_DeltaTime = 0;
    g_Run_AppSurface = RunAppSurface{};
    g_Run_ActivationChanged = false;
    g_Run_AsyncMap = -1;
    Audio_RoomSpeedHook = Run_RoomSpeed;
    // Lets a code error end the game: the request stops the step at its next commit and Run_Frame
    // then clears g_Run_Running, while the quit message reaches the message loop.
    g_CodeErrorServices.endGame = [] {
        g_Run_RoomRequest = ROOM_REQUEST_ABORT;
        Shim_PostQuitMessage();
    };
}

// Pointers are set to null after the free, so a later Run_Init does not release the same memory
// twice.
void Run_Cleanup() {
    for (char** caption : {&g_Run_CaptionScore, &g_Run_CaptionLives, &g_Run_CaptionHealth}) {
        MemoryManager::Free(*caption);
        *caption = nullptr;
    }
    MemoryManager::Free(g_GameFileName);
    g_GameFileName = nullptr;
    g_Run_GameId = 0;
    g_Run_AppSurface = RunAppSurface{};
}

void Run_Start() {
    g_Run_GameId = Package_GameId();
    // StartGame is skipped when the game already runs. The flag is set before the call and again
    // after it, so the main loop is entered as running whatever StartGame did to it.
    if (!g_Run_Running) {
        g_Run_Running = true;
        StartGame();
    }
    g_Run_Running = true;
    g_Run_Paused = false;
    Run_EnterMainLoop();
    if (g_Run_WaitForDebugger) {
        // While paused, Run_Frame goes on pacing, ticking the sound and polling the debugger, but
        // runs no step and draws nothing until the flag is cleared.
        g_Run_Paused = true;
        CProfiler::Init();
        OutputConsole->Output("...Waiting for debugger to connect...\n");
    }
}

void Run_EnterMainLoop() {
    // Restarts the clocks, so that time spent loading does not count as one very long frame.
    g_lastFrameTime = g_fpsSecondStart = Timing_Time();
    g_fpsFrames = 0;
    ProcessMessages();
    DebugConsole->Output("**********************************.\n");
    DebugConsole->Output("Entering main loop.\n");
    DebugConsole->Output("**********************************.\n");
    // Read again after the messages and console output, to keep their time out of the first
    // g_Run_DeltaTime.
    g_lastStepTime = Timing_Time();
}

int Run_RoomSpeed() {
    if (g_Run_Room == nullptr) return 60;
    // Zero or negative speeds are corrected in the room itself, so Run_Frame can divide by the
    // result. Without a room the speed is 60.
    if (g_Run_Room->m_speed <= 0) g_Run_Room->m_speed = 1;
    return g_Run_Room->m_speed;
}

// Returns the frame rate in force for the caller: 60 when the game is not running, otherwise the
// room's speed.
int Run_Frame() {
    CProfiler::BeginFrame();
    const int64_t now = Timing_Time();
    // The stored time can lie ahead of the clock, when the clock was set back or when the last
    // wait was worked out but not slept. Elapsed time then counts from zero instead of going
    // negative.
    if (now < g_lastFrameTime) g_lastFrameTime = now;
    const int speed = Run_RoomSpeed();
    // The profiler's own time does not count against the frame.
    const int64_t elapsed = now - g_lastFrameTime - (g_ProfilerMeasuring ? int64_t(CProfiler::LastFrameOverhead()) : 0);
    // At speed 50 a frame has 20000 microseconds; with 15000 used, 5000 are left to wait. A late
    // frame waits zero, and its delay is not made up by later frames.
    double waitReal = 1000000.0 / speed - double(elapsed);
    if (waitReal < 0) waitReal = 0;
    int64_t wait = int64_t(waitReal);
    // At most one second. The limit matters at speed 1, where subtracting the profiler's overhead
    // can make elapsed negative and the wait longer than that.
    wait = std::min<int64_t>(wait, int64_t(float(1000000)));
    if (Debug_FrameWaitEnabled()) {
        CProfileScope node(PROFILE_FRAME_WAIT);
        Support_Sleep(wait);
    }
    // The profiler frame opened above is closed here, and the frame is neither counted nor
    // stepped.
    if (!g_Run_Running) {
        CProfiler::EndFrame();
        return 60;
    }

    // The time the frame was due, not the time the sleep ended, so oversleeping is charged to the
    // next frame and shortens its wait.
    g_lastFrameTime = now + wait;
    if (g_lastFrameTime < g_fpsSecondStart) g_fpsSecondStart = g_lastFrameTime;
    // Compares whole seconds of the clock: going from 1999000 to 2003000 crosses from second 1 to
    // 2, so the count is published. The present frame is counted afterwards and belongs to the new
    // second.
    if (g_lastFrameTime / 1000000 > g_fpsSecondStart / 1000000) {
        g_Run_FPS = g_fpsFrames;
        g_fpsFrames = 0;
        g_fpsSecondStart = g_lastFrameTime;
    }
    ++g_fpsFrames;
    Platform_CountFrame();
    Sound_Tick();

    if (!g_Run_Paused) {
        if (Window_TakeResetRequest()) GR_D3D_Reset();
        GR_D3D_Start_Frame();
        // Remembered because code in the step may switch measuring on or off: EndStep runs only
        // when BeginStep did and measuring is still on.
        const bool measured = g_ProfilerMeasuring;
        if (measured) CProfiler::BeginStep();
        Run_Step();
        if (measured && g_ProfilerMeasuring) CProfiler::EndStep();
        VirtualKey_Draw();
        // The flag is worked out after the step, so a room index requested during it turns the
        // flag off.
        GR_D3D_Finish_Frame(g_Run_RoomRequest < 0 && g_Run_DrawEventEnabled);
        // Replaces whatever request the step made, so a runner restart wins over a room change.
        if (Runner_RestartRequested()) g_Run_RoomRequest = ROOM_REQUEST_ABORT;
        switch (g_Run_RoomRequest) {
            case ROOM_REQUEST_NONE: break;
            case ROOM_REQUEST_END:
            case ROOM_REQUEST_ABORT: g_Run_Running = false; return 60;
            case ROOM_REQUEST_RESTART:
                Run_EndGame();
                StartGame();
                break;
            default: Run_GotoRoom(g_Run_RoomRequest); break;
        }
    }
    CProfiler::EndFrame();
    Debug_Poll();
    // Asked again, since the frame may have changed the room or its speed.
    return Run_RoomSpeed();
}

void Run_Step() {
    const int64_t now = Timing_Time();
    g_Run_DeltaTime = now - g_lastStepTime;
    g_lastStepTime = now;

    // Comes before input and events, so the whole step runs on the loaded state.
    Run_ApplyQueuedLoad();
    Overlay_MarkBegin(0xFF00FF00u, "IO&Ulox");
    IO_StartStep();
    PlatformServices_Tick();
    Overlay_MarkEnd();
    // Frozen steps still poll input and services but run no events and do not count in
    // g_Run_StepCount. g_lastStepTime has already moved on, so inactive time does not pile up in
    // g_Run_DeltaTime.
    if (g_Options.freezeWhenInactive && !Window_IsActive()) return;

    Overlay_MarkBegin(0xFF0000FFu, "Update");
    bool anyTimeline, anyPath;
    // Must precede the events and the motion: it records the previous positions that the collision
    // phase falls back on.
    UpdateInstances(&anyTimeline, &anyPath);

    // The three step events surround the other phases: 1 before input, 0 after it and before
    // motion, 2 after collisions.
    Run_StepEvents(1);
    if (CommitAndStop()) return;
    Network_Poll();
    Steam_Tick();
    if (CommitAndStop()) return;
    // The flag dates from UpdateInstances. If no timeline was running then, one started by step
    // event 1 waits for the next step.
    if (anyTimeline) {
        Run_TimeLines(g_Run_EventPassCounter++);
        if (CommitAndStop()) return;
    }
    Run_AlarmEvents();
    if (CommitAndStop()) return;
    Run_KeyboardEvents();
    if (CommitAndStop()) return;
    Run_PollJoysticks();
    if (CommitAndStop()) return;
    Run_MouseEvents();
    if (CommitAndStop()) return;
    Run_StepEvents(0);
    if (CommitAndStop()) return;
    const bool physics = Run_UpdateMotion(anyPath);
    if (CommitAndStop()) return;
    Run_OtherEvents();
    if (CommitAndStop()) return;
    Run_AsyncEvents();
    if (CommitAndStop()) return;
    // True from the motion phase means the physics world handled this step, so the pairwise
    // collision pass is left out.
    if (!physics) {
        Run_CollisionEvents();
        if (CommitAndStop()) return;
    }
    Run_StepEvents(2);
    if (CommitAndStop()) return;
    ParticleSystem_UpdateAll();
    Overlay_MarkEnd();

    Overlay_MarkBegin(0xFF00FFFFu, "Draw");
    // Until here the passes merely skip destroyed instances. The removal follows a commit, which
    // has emptied the pending lists of instance pointers.
    if (g_Run_Room != nullptr) g_Run_Room->RemoveMarkedInstances();
    if (g_Run_DrawEventEnabled) {
        Room_Draw();
        // Draw events may queue changes too; they are applied before the backgrounds scroll.
        Run_ProcessPending();
    }
    Overlay_MarkEnd();
    Overlay_MarkBegin(0xFF008080u, "Scroll");
    if (g_Run_Room != nullptr) g_Run_Room->ScrollBackgrounds();
    Run_ProcessPending();
    // Counts completed steps; one that stopped early for a request is not included.
    ++g_Run_StepCount;
    if (g_DebugMode && g_DebugForm != nullptr) g_DebugForm->Update();
    Overlay_MarkEnd();
}

// --- dispatch passes -----------------------------------------------------------

void Run_StepEvents(int number) {
    CProfileScope node(PROFILE_STEP_EVENTS);
    Dispatch(EVENT_STEP, number, g_Run_EventPassCounter++);
}

void Run_AlarmEvents() {
    CProfileScope node(PROFILE_ALARMS);
    // One stamp for all alarms, so an instance too new for the first alarm is refused by the later
    // ones in this step as well.
    const uint64_t stamp = g_Run_EventPassCounter++;
    for (int alarm = 0; alarm < INSTANCE_ALARMS; ++alarm) {
        // Only objects with that alarm event count it down.
        DispatchWith(EVENT_ALARM, alarm, stamp, [alarm](CInstance* inst) {
            // Negative means off. A timer of 2 goes to 1, then to 0 and runs the event; if the
            // event does not set it again, the next pass takes it to -1, where it rests. A timer
            // set to 0 drops to -1 without an event.
            if (inst->i_timer[alarm] < 0) return false;
            return --inst->i_timer[alarm] == 0;
        });
    }
}

void Run_KeyboardEvents() {
    const uint64_t stamp = g_Run_EventPassCounter++;
    bool anyHeld = false, anyPressed = false, anyReleased = false;
    // Starts at 8 because numbers 0 and 1 are not keys here: they stand for no key and any key,
    // and are sent after the loop.
    for (int key = 8; key < 256; ++key) {
        // A key pressed and let go between two steps still gets one held event.
        if (IO_KeyDown(key) || IO_KeyPressed(key)) {
            anyHeld = true;
            Dispatch(EVENT_KEYBOARD, key, stamp);
        }
        if (IO_KeyPressed(key)) {
            anyPressed = true;
            Dispatch(EVENT_KEYPRESS, key, stamp);
        }
        if (IO_KeyReleased(key)) {
            anyReleased = true;
            Dispatch(EVENT_KEYRELEASE, key, stamp);
        }
    }
    // Each of the three kinds gets exactly one summary event per step: 1 when some key matched, 0
    // when none did.
    Dispatch(EVENT_KEYBOARD, anyHeld ? 1 : 0, stamp);
    Dispatch(EVENT_KEYPRESS, anyPressed ? 1 : 0, stamp);
    Dispatch(EVENT_KEYRELEASE, anyReleased ? 1 : 0, stamp);
}

void Run_MouseEvents() {
    CProfileScope node(PROFILE_MOUSE_EVENTS);
    // Must be saved before the new position is read, or entering and leaving would never be
    // noticed.
    g_mousePrevX = g_mouseX;
    g_mousePrevY = g_mouseY;
    g_mouseX = GR_Mouse_Get_Room_X(0);
    g_mouseY = GR_Mouse_Get_Room_Y(0);
    bool anyHeld = false;
    // Button b maps to held event b - 1 for instances under the mouse and 49 + b for all: button 2
    // gives 1 and 51.
    for (int b = 1; b <= 3; ++b) {
        if (IO_MouseButtonDown(b, 0) || IO_MouseButtonPressed(b, 0)) {
            anyHeld = true;
            LocalMouse(b - 1);
            GlobalMouse(49 + b);
        }
    }
    // Sent only when none of the three buttons is held or pressed.
    if (!anyHeld) LocalMouse(3);
    // Pressed events are 4 to 6 under the mouse and 53 to 55 everywhere. Number 12 goes out once
    // per pressed button, so two buttons in one step run it twice.
    for (int b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonPressed(b, 0)) continue;
        LocalMouse(b + 3);
        GlobalMouse(12);
        GlobalMouse(52 + b);
    }
    // The same scheme for releases: 7 to 9, 56 to 58, and 13 once per button.
    for (int b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonReleased(b, 0)) continue;
        LocalMouse(b + 6);
        GlobalMouse(13);
        GlobalMouse(55 + b);
    }
    // Both mouse points are tested against the instance where it is now. With the mouse at rest
    // the two tests agree, so an instance sliding under it gets neither enter nor leave.
    DispatchPerObject(10, [](CInstance* inst) {
        return MouseOver(inst, g_mouseX, g_mouseY) && !MouseOver(inst, g_mousePrevX, g_mousePrevY);
    });
    DispatchPerObject(11, [](CInstance* inst) {
        return !MouseOver(inst, g_mouseX, g_mouseY) && MouseOver(inst, g_mousePrevX, g_mousePrevY);
    });
    if (IO_WheelUp(0)) GlobalMouse(60);
    if (IO_WheelDown(0)) GlobalMouse(61);
}

// Joystick events share the mouse kind's numbering and go to instances wherever the mouse is.
void Run_JoystickEvent(int number) { GlobalMouse(number); }

void Run_OtherEvents() {
    CProfileScope node(PROFILE_OTHER_EVENTS);
    CRoom* room = g_Run_Room;
    if (room == nullptr) return;
    const float w = float(room->m_width), h = float(room->m_height);

    // Outside room: once, when the instance leaves.
    DispatchWith(EVENT_OTHER, 0, g_Run_EventPassCounter++, [w, h](CInstance* inst) {
        bool inside;
        if (HasSpriteOrMask(inst)) {
            // Refreshed before the test, since earlier events may have moved or changed the
            // instance. The box holds left, top, right and bottom in that order.
            inst->UpdateBoundingBox();
            // Touching the edge still counts as inside: in a room 640 wide, a left side at 640 is
            // inside and one at 641 is outside.
            inside = inst->i_bbox[2] >= 0 && inst->i_bbox[0] <= w && inst->i_bbox[3] >= 0 && inst->i_bbox[1] <= h;
        } else {
            inside = inst->i_x >= 0 && inst->i_x <= w && inst->i_y >= 0 && inst->i_y <= h;
        }
        if (inside) {
            // Coming back in arms the event again for the next time it leaves.
            inst->m_outsideRoom = false;
            return false;
        }
        if (inst->m_outsideRoom) return false;
        inst->m_outsideRoom = true;
        return true;
    });

    // Boundary: every step while not wholly inside.
    DispatchWith(EVENT_OTHER, 1, g_Run_EventPassCounter++, [w, h](CInstance* inst) {
        // A box from -3 to 29 crosses the left edge, so it gets this event but not the outside
        // one.
        if (HasSpriteOrMask(inst)) {
            inst->UpdateBoundingBox();
            return !(inst->i_bbox[0] >= 0 && inst->i_bbox[2] <= w && inst->i_bbox[1] >= 0 && inst->i_bbox[3] <= h);
        }
        return !(inst->i_x >= 0 && inst->i_x <= w && inst->i_y >= 0 && inst->i_y <= h);
    });

    if (!room->m_enableViews) return;
    // Each visible view has its own pair of events: view 2 uses 42 for outside and 52 for
    // boundary.
    for (int v = 0; v < ROOM_VIEWS; ++v) {
        const RoomView* view = room->m_pViews[v];
        if (view == nullptr || !view->visible) continue;
        const float l = float(view->xview), t = float(view->yview);
        const float r = l + float(view->wview), b = t + float(view->hview);
        // Unlike leaving the room, this has no memory: the event repeats in every step spent
        // outside the view.
        DispatchWith(EVENT_OTHER, 40 + v, g_Run_EventPassCounter++, [=](CInstance* inst) {
            if (HasSpriteOrMask(inst)) {
                inst->UpdateBoundingBox();
                return inst->i_bbox[2] < l || inst->i_bbox[0] > r || inst->i_bbox[3] < t || inst->i_bbox[1] > b;
            }
            return inst->i_x < l || inst->i_x > r || inst->i_y < t || inst->i_y > b;
        });
        DispatchWith(EVENT_OTHER, 50 + v, g_Run_EventPassCounter++, [=](CInstance* inst) {
            if (HasSpriteOrMask(inst)) {
                inst->UpdateBoundingBox();
                return !(inst->i_bbox[0] >= l && inst->i_bbox[2] <= r && inst->i_bbox[1] >= t && inst->i_bbox[3] <= b);
            }
            return !(inst->i_x >= l && inst->i_x <= r && inst->i_y >= t && inst->i_y <= b);
        });
    }
}

void Run_CollisionEvents() {
    CProfileScope node(PROFILE_COLLISION_EVENTS);
    for (int32_t p = 0; p < g_CollisionPairCount; ++p) {
        const int32_t ia = g_CollisionPairs[p].a, ib = g_CollisionPairs[p].b;
        CObject* A = Object_Get(ia);
        CObject* B = Object_Get(ib);
        if (A == nullptr || B == nullptr) continue;
        // One stamp per pair of types, so an instance refused as too new in one pair may take part
        // in a later one.
        const uint64_t stamp = g_Run_EventPassCounter++;
        for (auto* na = A->m_Instances.GetFirst(); na != nullptr; na = na->next) {
            CInstance* a = na->item;
            if (!Runs(a, stamp)) continue;
            // Within one object the two loops meet each two instances twice,
            // (a, b) and later (b, a): each runs its event twice per step.
            for (auto* nb = B->m_Instances.GetFirst(); nb != nullptr; nb = nb->next) {
                CInstance* b = nb->item;
                if (b == a || !Runs(b, stamp)) continue;
                CollidePair(a, b);
                // The events may have destroyed or deactivated a; it must then meet no further
                // partners.
                if (!Runs(a, stamp)) break;
            }
        }
    }
}

bool Run_UpdateMotion(bool anyPath) {
    CProfileScope node(PROFILE_MOTION);
    CRoom* room = g_Run_Room;
    if (room == nullptr) return false;
    // The world's own result goes back to Run_Step, where true suppresses the pairwise collisions.
    if (room->m_pPhysicsWorld != nullptr) return Physics_StepRoomWorld(room, Run_RoomSpeed(), anyPath);
    const uint64_t stamp = g_Run_EventPassCounter++;
    for (CInstance* inst = room->m_Active.first; inst != nullptr;) {
        CInstance* next = inst->m_pNext;
        if (!inst->i_marked && !inst->i_deactivated) {
            // Goes before the move, so the speeds it leaves are the ones this step uses.
            inst->ApplyFrictionGravity();
            // Every instance takes its path step: one may have started a path
            // since the step began.
            if (inst->StepPath() && inst->m_creationStamp <= stamp)
                PerformEvent(inst, inst, inst->i_objindex, EVENT_OTHER, 8);
            // Follows the path-end event, so a position or speed set there already counts in this
            // move.
            inst->SetPosition(inst->i_x + inst->i_hspeed, inst->i_y + inst->i_vspeed);
        }
        inst = next;
    }
    return false;
}

void Run_AsyncEvent(int number) {
    // Other numbers, such as 65 and 68, are ignored, which also keeps a caller from setting off
    // the room and view events of the same kind.
    const bool accepted = (number >= 60 && number <= 64) || number == 66 || number == 67 || (number >= 69 && number <= 72);
    if (!accepted) return;
    Dispatch(EVENT_OTHER, number, g_Run_EventPassCounter++);
}

void Run_AsyncEvents() {
    IAP_ProcessEvents();
    Push_ProcessEvents();
    ScriptCallbacks_Process();
    Http_ReapThreads();
    Http_ProcessRequests();
}

// --- commit --------------------------------------------------------------------

void Run_ProcessPending() {
    CProfileScope node(PROFILE_PENDING_CHANGES);
    // Object changes go first and activation last: the depth commit passes over instances that are
    // not in the active list, and the activation commit then files them by depth.
    if (g_Run_ObjectChanges.GetCount() > 0) Run_ProcessObjectChanges();
    if (g_Run_DepthChanges.GetCount() > 0) Run_ProcessDepthChanges();
    if (g_Run_ActivationChanged || g_Run_ActivationChanges.GetCount() > 0) {
        if (g_Run_Room != nullptr) g_Run_Room->UpdateActivation();
        // Cleared even without a room, so no instance pointers are carried into the next one.
        g_Run_ActivationChanges.Clear();
        g_Run_ActivationChanged = false;
    }
}

// Makes both filings stale; each is rebuilt when it is next read, not here.
void Run_PendingRegroup() {
    ++g_pendingRegroups;
    ++g_pendingMoves;
}

// Counts single moves as well as full regroups, so a reader can compare two values to learn
// whether any grouping changed in between.
uint32_t Run_PendingRegroups() { return g_pendingMoves; }

namespace {

// Brings the filing up to date with its list.
void FileUpTo(PendingByObject& index) {
    List<CInstance>& list = *index.list;
    if (index.reshapes != list.Reshapes() || index.regroups != g_pendingRegroups) {
        // The vectors are emptied but their keys stay, so refiling can reuse their memory. Readers
        // must therefore expect empty filings.
        for (auto& entry : index.byObject) {
            entry.second.members.clear();
            entry.second.ordered = true;
        }
        index.moved.clear();
        index.filed = 0;
        index.reshapes = list.Reshapes();
        index.regroups = g_pendingRegroups;
    }
    // Only items added since the last call are filed. Null entries are counted but not filed,
    // which keeps filed in step with the list.
    for (const int32_t count = list.GetCount(); index.filed < count; ++index.filed) {
        CInstance* inst = list[index.filed];
        if (inst != nullptr) index.byObject[inst->i_objindex].members.push_back(inst);
    }
}

// Files an instance already filed under its previous object under its new
// one as well, costing no refiling of the rest.
void Refile(PendingByObject& index, CInstance* inst, int32_t previous) {
    List<CInstance>& list = *index.list;
    if (index.reshapes != list.Reshapes() || index.regroups != g_pendingRegroups) return;  // filed anew when read
    const int at = list.IndexOf(inst);
    if (at < 0 || at >= index.filed) return;  // filed under its object when reached
    // Both objects are noted so that a return is recognised. For 5 to 8 and back to 5, the first
    // move notes 5 and 8 and files under 8; the second finds 5 already noted and adds no
    // duplicate.
    index.moved.insert({inst, previous});
    if (!index.moved.insert({inst, inst->i_objindex}).second) return;  // its entry there stands again
    Filing& filing = index.byObject[inst->i_objindex];
    // The newcomer goes at the end, so if the last member stands later in the list, as with place
    // 2 added behind place 7, the filing must be sorted before it is read.
    if (!filing.members.empty() && list.IndexOf(filing.members.back()) > at) filing.ordered = false;
    filing.members.push_back(inst);
}

// Puts the members back in list order after one was filed out of it.
void Order(PendingByObject& index, Filing& filing) {
    if (filing.ordered) return;
    static std::vector<std::pair<int, CInstance*>> placed;  // reused between calls
    placed.clear();
    // Looks up every member's place, which is why sorting waits until someone reads the filing.
    for (CInstance* inst : filing.members) placed.emplace_back(index.list->IndexOf(inst), inst);
    std::sort(placed.begin(), placed.end());
    for (size_t i = 0; i < placed.size(); ++i) filing.members[i] = placed[i].second;
    filing.ordered = true;
}

}  // namespace

// To be called once i_objindex holds the new object: Refile takes the new one from the instance
// and only the previous one from the argument.
void Run_PendingRegroup(CInstance* inst, int32_t previousObject) {
    ++g_pendingMoves;
    Refile(g_pendingObjectChanges, inst, previousObject);
    Refile(g_pendingActivationChanges, inst, previousObject);
}

// Null when nothing is filed there. The vector may hold instances that have since taken another
// object, so callers must compare i_objindex; later filing or regrouping changes its contents.
const std::vector<CInstance*>* Run_PendingOfObject(List<CInstance>& list, int32_t object) {
    PendingByObject& index = &list == &g_Run_ObjectChanges ? g_pendingObjectChanges : g_pendingActivationChanges;
    if (index.list != &list) return nullptr;  // only those two lists are filed
    FileUpTo(index);
    auto found = index.byObject.find(object);
    if (found == index.byObject.end() || found->second.members.empty()) return nullptr;
    Order(index, found->second);
    return &found->second.members;
}

// Offers the queued instances that are now of this object or a descendant to visit, and returns
// the first it accepts, or null. visit must not add to the list or regroup it, because the filings
// are being walked.
CInstance* Run_VisitChangesInto(int32_t object, PendingVisit visit, void* context) {
    PendingByObject& index = g_pendingObjectChanges;
    FileUpTo(index);
    // One key per object a change went to: a few, whatever the instances.
    struct Cursor {
        int32_t key;
        const std::vector<CInstance*>* members;
        size_t next;
        int place;  // the list place of members[next]
    };
    std::vector<Cursor> cursors;
    for (auto& [key, filing] : index.byObject) {
        if (filing.members.empty()) continue;
        const CObject* into = Object_Get(key);
        if (key != object && (into == nullptr || !into->HasAncestor(object))) continue;
        Order(index, filing);
        cursors.push_back({key, &filing.members, 0, index.list->IndexOf(filing.members.front())});
    }
    // With a single object the filing is already in list order, so the place lookups of the merge
    // are saved.
    if (cursors.size() == 1) {
        for (CInstance* inst : *cursors[0].members)
            if (inst->i_objindex == cursors[0].key && visit(inst, context)) return inst;
        return nullptr;
    }
    // Merged by list place: the order the list itself has.
    while (!cursors.empty()) {
        // Takes the cursor with the lowest place: filings at places 1, 4 and 2, 3 are visited as
        // 1, 2, 3, 4.
        size_t pick = 0;
        for (size_t c = 1; c < cursors.size(); ++c)
            if (cursors[c].place < cursors[pick].place) pick = c;
        Cursor& cursor = cursors[pick];
        CInstance* inst = (*cursor.members)[cursor.next++];
        // Copied out because the exhausted cursor may be overwritten below, before the key is
        // compared.
        const int32_t key = cursor.key;
        if (cursor.next < cursor.members->size()) {
            cursor.place = index.list->IndexOf((*cursor.members)[cursor.next]);
        } else {
            // The last cursor fills the gap; their order is irrelevant, as each turn searches for
            // the lowest place.
            cursors[pick] = cursors.back();
            cursors.pop_back();
        }
        // An entry left behind by a later change: met under the object it went to.
        if (inst->i_objindex != key) continue;
        if (visit(inst, context)) return inst;
    }
    return nullptr;
}

// Drops the queued changes without applying them.
void Run_ClearPendingLists() {
    g_Run_ObjectChanges.Clear();
    g_Run_DepthChanges.Clear();
    g_Run_ActivationChanges.Clear();
    g_Run_ActivationChanged = false;
}

void Run_ProcessObjectChanges() {
    // The count is read on every turn, so a change queued while another is applied is handled in
    // the same commit.
    for (int i = 0; i < g_Run_ObjectChanges.GetCount(); ++i) g_Run_ObjectChanges[i]->ApplyObjectChange();
    g_Run_ObjectChanges.Clear();
}

void Run_ProcessDepthChanges() {
    CRoom* room = g_Run_Room;
    if (room != nullptr) {
        // Only those the active list holds: one re-activated during the
        // phase is still in the deactivated list, and the activation commit
        // files it by its depth.
        const int n = g_Run_DepthChanges.GetCount();
        static std::vector<CInstance*> moving;  // kept between commits, with its room
        moving.clear();
        for (int i = 0; i < n; ++i) {
            CInstance* inst = g_Run_DepthChanges[i];
            if (!inst->i_deactivated && room->InActiveList(inst)) {
                // All are unlinked before any goes back in. Inserting one at a time would search a
                // list in which others still stand at the place of their old depth.
                room->UnlinkActive(inst);
                moving.push_back(inst);
            }
        }
        for (CInstance* inst : moving) room->InsertByDepth(inst);
    }
    // Emptied without a room too; the skipped instances are not kept for a later commit.
    g_Run_DepthChanges.Clear();
}
