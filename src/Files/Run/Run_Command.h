// The back ends of the instance, room, collision and movement built-ins:
// creating, destroying and changing instances, room requests, collision and
// position queries in the current room, and stepwise movement.
#pragma once

#include <cstdint>

// Declares free functions, many of which work on an instance passed by pointer or look one up from
// coordinates and an object number. Some lookups return the CInstance itself, others reduce the
// answer to a bool. CInstance is only forward-declared, which is enough for pointers; code that
// reads its members needs the full definition.
class CInstance;

CInstance* Command_CreateInstance(int32_t object, float x, float y);
void Command_DestroyInstance(CInstance* instance);
void Command_ChangeInstance(CInstance* instance, int32_t object, bool performEvents);
void Command_SetSprite(CInstance* instance, int32_t sprite);

void Command_GotoRoom(int32_t room);
void Command_GotoPreviousRoom();
void Command_GotoNextRoom();
void Command_RestartRoom();
void Command_EndGame();
void Command_RestartGame();

void Command_SaveScreen(const char* name);
// Unpacks every entry of the archive under the folder; the number of entries.
int Command_Unzip(const char* zipPath, const char* folder);

// The two trailing flags are both bool, here and in the three shapes below, so swapping precise
// and notMe still compiles.
CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t object, bool precise, bool notMe);
CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t object,
                                      bool precise, bool notMe);
CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t object,
                                    bool precise, bool notMe);
CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t object,
                                 bool precise, bool notMe);

int Command_InstanceNumber(int32_t object);
CInstance* Command_InstancePosition(float x, float y, int32_t object);
CInstance* Command_InstanceNearest(float x, float y, int32_t object);
CInstance* Command_InstanceFurthest(float x, float y, int32_t object);
CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t object);
// The object comes before the position here, but after it in Command_InstancePlace. Numbers
// convert implicitly, so passing (self, 10.5f, 20, 3) compiles with object 10, x 20 and y 3.
bool Command_PlaceMeeting(CInstance* self, int32_t object, float x, float y);
bool Command_PlaceEmpty(CInstance* self, float x, float y);
bool Command_PlaceFree(CInstance* self, float x, float y);
// With no self parameter, a call cannot name an instance to leave out.
bool Command_PositionMeeting(float x, float y, int32_t object);
void Command_PositionDestroy(float x, float y);
void Command_PositionChange(float x, float y, int32_t object, bool performEvents);

// Returns nothing, unlike Command_MoveOutside with the same parameters, so a caller that needs the
// outcome must look at the instance afterwards.
void Command_MoveContact(CInstance* self, float direction, float maxDistance, bool all);
bool Command_MoveOutside(CInstance* self, float direction, float maxDistance, bool all);
void Command_MoveBounce(CInstance* self, bool advanced, bool all);
void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
void Command_SnapToGrid(CInstance* self, float hsnap, float vsnap);
void Command_Wrap(CInstance* self, bool horizontal, bool vertical);

// Entries larger than this are not unpacked.
constexpr uint64_t UNZIP_ENTRY_LIMIT = 256u << 20;
