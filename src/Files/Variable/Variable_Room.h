// Accessors of the room variables: the running room, its colour, its eight
// background layers and its eight views. Each fails while no room is current.
#pragma once

#include <cstdint>

// Only pointers to these two types appear below, so the declarations are enough and the header
// needs no includes for them.
class CInstance;
struct VMValue;

// The getters share this shape: true with *out set, or false with *out untouched. None of them
// uses self, and index matters only for the layer and view variables. This one reads the running
// room index without testing for a current room.
bool GV_Room(CInstance* self, int32_t index, VMValue* out);
bool GV_RoomCaption(CInstance* self, int32_t index, VMValue* out);
bool GV_RoomSpeed(CInstance* self, int32_t index, VMValue* out);
// Reads as 1 or 0, like the other flags here.
bool GV_RoomPersistent(CInstance* self, int32_t index, VMValue* out);
// One colour for the whole room, so index is ignored although the layer variables after it use
// theirs.
bool GV_BackgroundColor(CInstance* self, int32_t index, VMValue* out);
bool GV_BackgroundShowcolor(CInstance* self, int32_t index, VMValue* out);
// From here to the blend and alpha, index picks a layer, and one outside 0 to 7 reads layer 0
// instead of failing.
bool GV_BackgroundVisible(CInstance* self, int32_t index, VMValue* out);
bool GV_BackgroundForeground(CInstance* self, int32_t index, VMValue* out);
// The number of the background the layer shows; the width and height getters look up their image
// through it.
bool GV_BackgroundIndex(CInstance* self, int32_t index, VMValue* out);
bool GV_BackgroundX(CInstance* self, int32_t index, VMValue* out);
bool GV_BackgroundY(CInstance* self, int32_t index, VMValue* out);
bool GV_BackgroundHtiled(CInstance* self, int32_t index, VMValue* out);
bool GV_BackgroundVtiled(CInstance* self, int32_t index, VMValue* out);
bool GV_BackgroundXscale(CInstance* self, int32_t index, VMValue* out);
bool GV_BackgroundYscale(CInstance* self, int32_t index, VMValue* out);
bool GV_BackgroundHspeed(CInstance* self, int32_t index, VMValue* out);
bool GV_BackgroundVspeed(CInstance* self, int32_t index, VMValue* out);
bool GV_BackgroundBlend(CInstance* self, int32_t index, VMValue* out);
bool GV_BackgroundAlpha(CInstance* self, int32_t index, VMValue* out);
// A single switch for the room, separate from the visible flag each view has.
bool GV_ViewEnabled(CInstance* self, int32_t index, VMValue* out);
bool GV_ViewVisible(CInstance* self, int32_t index, VMValue* out);
bool GV_ViewXview(CInstance* self, int32_t index, VMValue* out);
bool GV_ViewYview(CInstance* self, int32_t index, VMValue* out);
bool GV_ViewWview(CInstance* self, int32_t index, VMValue* out);
bool GV_ViewHview(CInstance* self, int32_t index, VMValue* out);
bool GV_ViewXport(CInstance* self, int32_t index, VMValue* out);
bool GV_ViewYport(CInstance* self, int32_t index, VMValue* out);
bool GV_ViewWport(CInstance* self, int32_t index, VMValue* out);
bool GV_ViewHport(CInstance* self, int32_t index, VMValue* out);
// The one view value that can read back with a fraction.
bool GV_ViewAngle(CInstance* self, int32_t index, VMValue* out);
bool GV_ViewHborder(CInstance* self, int32_t index, VMValue* out);
bool GV_ViewVborder(CInstance* self, int32_t index, VMValue* out);
bool GV_ViewHspeed(CInstance* self, int32_t index, VMValue* out);
bool GV_ViewVspeed(CInstance* self, int32_t index, VMValue* out);
bool GV_ViewObject(CInstance* self, int32_t index, VMValue* out);
bool GV_ViewSurfaceId(CInstance* self, int32_t index, VMValue* out);
// The getters from here to GV_ViewCurrent have no setter: a room's size, a layer's image size and
// the first and last room can only be read through these functions.
bool GV_RoomFirst(CInstance* self, int32_t index, VMValue* out);
bool GV_RoomLast(CInstance* self, int32_t index, VMValue* out);
bool GV_RoomWidth(CInstance* self, int32_t index, VMValue* out);
bool GV_RoomHeight(CInstance* self, int32_t index, VMValue* out);
// Succeeds with 0 when the layer's index names no existing background, so 0 does not mean that the
// room is missing.
bool GV_BackgroundWidth(CInstance* self, int32_t index, VMValue* out);
bool GV_BackgroundHeight(CInstance* self, int32_t index, VMValue* out);
// Returns g_View_Current as it stands, with no test for a room and no use of index.
bool GV_ViewCurrent(CInstance* self, int32_t index, VMValue* out);
// The setters return false and change nothing when the value has the wrong kind: a string for the
// caption, a number for the rest. This one passes the rounded number on as a request to change
// room.
bool SV_Room(CInstance* self, int32_t index, VMValue* value);
bool SV_RoomCaption(CInstance* self, int32_t index, VMValue* value);
// The rounded speed must be at least 1; anything lower is reported as an error and refused.
bool SV_RoomSpeed(CInstance* self, int32_t index, VMValue* value);
bool SV_RoomPersistent(CInstance* self, int32_t index, VMValue* value);
// Rounded and then stored as an unsigned number, while SV_BackgroundBlend stores the signed one.
bool SV_BackgroundColor(CInstance* self, int32_t index, VMValue* value);
bool SV_BackgroundShowcolor(CInstance* self, int32_t index, VMValue* value);
// An index outside 0 to 7 writes to layer 0, so a wrong index changes that layer and still returns
// true.
bool SV_BackgroundVisible(CInstance* self, int32_t index, VMValue* value);
bool SV_BackgroundForeground(CInstance* self, int32_t index, VMValue* value);
// Any number is accepted and rounded; whether such a background exists is tested only when its
// size is read.
bool SV_BackgroundIndex(CInstance* self, int32_t index, VMValue* value);
bool SV_BackgroundX(CInstance* self, int32_t index, VMValue* value);
bool SV_BackgroundY(CInstance* self, int32_t index, VMValue* value);
bool SV_BackgroundHtiled(CInstance* self, int32_t index, VMValue* value);
bool SV_BackgroundVtiled(CInstance* self, int32_t index, VMValue* value);
bool SV_BackgroundXscale(CInstance* self, int32_t index, VMValue* value);
bool SV_BackgroundYscale(CInstance* self, int32_t index, VMValue* value);
bool SV_BackgroundHspeed(CInstance* self, int32_t index, VMValue* value);
bool SV_BackgroundVspeed(CInstance* self, int32_t index, VMValue* value);
bool SV_BackgroundBlend(CInstance* self, int32_t index, VMValue* value);
bool SV_BackgroundAlpha(CInstance* self, int32_t index, VMValue* value);
bool SV_ViewEnabled(CInstance* self, int32_t index, VMValue* value);
bool SV_ViewVisible(CInstance* self, int32_t index, VMValue* value);
// Position, size, port, border and speed of a view are whole numbers, so adding 0.25 to one of
// them at each step does not build up.
bool SV_ViewXview(CInstance* self, int32_t index, VMValue* value);
bool SV_ViewYview(CInstance* self, int32_t index, VMValue* value);
bool SV_ViewWview(CInstance* self, int32_t index, VMValue* value);
bool SV_ViewHview(CInstance* self, int32_t index, VMValue* value);
bool SV_ViewXport(CInstance* self, int32_t index, VMValue* value);
bool SV_ViewYport(CInstance* self, int32_t index, VMValue* value);
bool SV_ViewWport(CInstance* self, int32_t index, VMValue* value);
bool SV_ViewHport(CInstance* self, int32_t index, VMValue* value);
bool SV_ViewAngle(CInstance* self, int32_t index, VMValue* value);
bool SV_ViewHborder(CInstance* self, int32_t index, VMValue* value);
bool SV_ViewVborder(CInstance* self, int32_t index, VMValue* value);
bool SV_ViewHspeed(CInstance* self, int32_t index, VMValue* value);
bool SV_ViewVspeed(CInstance* self, int32_t index, VMValue* value);
// The number is rounded and stored as given, with no test here that it names an existing object;
// the surface id is treated the same way.
bool SV_ViewObject(CInstance* self, int32_t index, VMValue* value);
bool SV_ViewSurfaceId(CInstance* self, int32_t index, VMValue* value);

// The index of the view being drawn; the room drawing keeps it.
extern int32_t g_View_Current;
