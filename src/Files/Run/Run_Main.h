// The run globals, the frame driver paced to the room speed, the game step
// with its fixed order of event phases, room changes with game start and end,
// and saved games.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "Platform/List.h"

class CInstance;
class CRoom;
class IBuffer;

// The main loop runs while set; the message pump clears it on quit.
extern bool g_Run_Running;
// Set by the debugger link and the debug windows; a paused frame runs no step.
extern bool g_Run_Paused;
// Set when start-up made the game wait for the remote debugger.
extern bool g_Run_WaitForDebugger;

// Room requests.
constexpr int32_t ROOM_REQUEST_NONE = -1;
constexpr int32_t ROOM_REQUEST_END = -100;
constexpr int32_t ROOM_REQUEST_RESTART = -200;
constexpr int32_t ROOM_REQUEST_ABORT = -400;

// The room being played; null before the first room.
extern CRoom* g_Run_Room;
extern int32_t g_Run_RoomIndex;
// -1 none; a room index, -100 end, -200 restart, -400 abort. 0 until the
// first room starts.
extern int32_t g_Run_RoomRequest;
extern int32_t g_Run_Score;
extern int32_t g_Run_Lives;
extern double g_Run_Health;
extern bool g_Run_ShowScore;
extern bool g_Run_ShowScoreSet;
extern bool g_Run_ShowLives;
extern bool g_Run_ShowHealth;
// Owned texts; kept and saved, not displayed.
extern char* g_Run_CaptionScore;
extern char* g_Run_CaptionLives;
extern char* g_Run_CaptionHealth;
extern int32_t g_Run_CursorSprite;
extern int32_t g_Run_TransitionKind;
// Steps since the game started.
extern int32_t g_Run_StepCount;
// Also decides whether a frame is presented.
extern bool g_Run_DrawEventEnabled;
// Frames counted in the last whole second.
extern int32_t g_Run_FPS;
extern int32_t g_Run_GameId;
// Microseconds between the last two steps.
extern int64_t g_Run_DeltaTime;

struct RunAppSurface {
    uint32_t id = 0xFEEEDEAD;  // none yet
    bool enabled = true;
    int32_t width = -1, height = -1;
    int32_t extra[3] = {-1, -1, -1};
    // A size change asked for by the game, applied at the next frame's drawing.
    bool resizePending = false;
    int32_t requestedWidth = -1, requestedHeight = -1;
};
extern RunAppSurface g_Run_AppSurface;

// Instances whose object, depth or activation changed during this step;
// committed after each phase.
extern List<CInstance> g_Run_ObjectChanges;
extern List<CInstance> g_Run_ActivationChanges;
extern List<CInstance> g_Run_DepthChanges;
extern bool g_Run_ActivationChanged;
// The members of g_Run_ObjectChanges or g_Run_ActivationChanges filed under
// the object index, in list order, or null when none: filed as the list
// grows, so asking for one object costs no walk of the whole list. A member
// that took another object since it was filed is filed under that one too
// and stays here: the caller checks each for the object it asks for (and
// what else it asks: active, selectable). Valid until the lists or an
// instance's object next change.
const std::vector<CInstance*>* Run_PendingOfObject(List<CInstance>& list, int32_t object);
// Calls visit, in list order, once for each pending object change into the
// object or one of its descendants (the instance's object now), until visit
// returns true; returns the instance it stopped at, or null. The caller
// still checks each; visit must not change the pending lists.
using PendingVisit = bool (*)(CInstance* inst, void* context);
CInstance* Run_VisitChangesInto(int32_t object, PendingVisit visit, void* context);
template <typename Visit>
CInstance* Run_ForChangesInto(int32_t object, Visit&& visit) {
    using V = std::remove_reference_t<Visit>;
    return Run_VisitChangesInto(
        object, [](CInstance* inst, void* context) { return bool((*static_cast<V*>(context))(inst)); }, &visit);
}
// An instance in a pending list took another object index: it is filed
// under the new one from here on. The no-argument form files the lists anew
// when next asked.
void Run_PendingRegroup(CInstance* inst, int32_t previousObject);
void Run_PendingRegroup();
// Moves on at every regroup, of one instance or of all.
uint32_t Run_PendingRegroups();
// Every dispatch pass takes its stamp from here and moves it on; instances
// newer than a pass's stamp are skipped by that pass.
extern uint64_t g_Run_EventPassCounter;
// The data-structure map the instances read during an asynchronous event; -1 outside.
extern int32_t g_Run_AsyncMap;

void Run_Init();
void Run_Cleanup();
void Run_Start();
void Run_EnterMainLoop();
// One frame; returns the current room's speed.
int Run_Frame();
void Run_Step();
// The current room's speed (a speed of 0 or less is written back as 1), or
// 60 without a room.
int Run_RoomSpeed();

// Dispatch passes.
void Run_StepEvents(int number);
void Run_AlarmEvents();
void Run_KeyboardEvents();
void Run_MouseEvents();
void Run_JoystickEvent(int number);
void Run_OtherEvents();
void Run_CollisionEvents();
bool Run_UpdateMotion(bool anyPath);
void Run_AsyncEvent(int number);
void Run_AsyncEvents();

// Commit of pending changes.
void Run_ProcessPending();
void Run_ProcessObjectChanges();
void Run_ProcessDepthChanges();

// Rooms, game start and game end.
void StartGame();
void Run_EndGame();
void Run_GotoRoom(int32_t room);
void Run_StartRoom(int32_t room, bool gameStart);
void Run_EndRoom(bool gameEnd);
void Run_Stop();
void Run_FreePersistentCopies();
// The live room table: one slot per room index, filled when the room is entered.
int32_t Run_LiveRoomCount();
CRoom* Run_LiveRoom(int32_t index);

// Saved games.
// False when the file could not be written (the file layer said why).
bool Run_SaveGame(const char* name);
bool Run_SaveToBuffer(int32_t bufferIndex);
void Run_LoadGame(const char* name);
bool Run_QueueLoadBuffer(int32_t bufferIndex);
void Run_ApplyQueuedLoad();
void Run_SaveGlobals(IBuffer* buffer);
bool Run_LoadGlobals(IBuffer* buffer);
void Run_SaveRooms(IBuffer* buffer);
bool Run_LoadRooms(IBuffer* buffer);
// Writes the whole saved game.
void Run_WriteSavedGame(IBuffer* buffer);
