// The room, background and view variables read and write the run copy of
// the current room; with no room current every access fails.
#include "Files/Variable/Variable_Room.h"

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Value.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Main.h"
#include "Files/Variable/Variable_BuiltIn.h"

namespace {

// Takes real, int32 and int64 values as a double. For a string or any other kind it returns false
// and leaves *out unset, so callers must test the result before they use the number. An int64
// beyond 2^53 can lose its lowest digits in the conversion.
bool Number(const VMValue* v, double* out) {
    switch (Value_Kind(v)) {
        case VALUE_REAL: *out = v->real; return true;
        case VALUE_INT32: *out = v->v32; return true;
        case VALUE_INT64: *out = double(v->v64); return true;
        default: return false;
    }
}

// The constant true lets a getter store its result and report success in one return statement,
// also behind a && that tests the room first.
bool Real(VMValue* out, double d) {
    Value_SetReal(out, d);
    return true;
}

// Layers and views: any index outside 0 to 7 means element 0.
int Element(int32_t index) { return index >= 0 && index < ROOM_VIEWS ? index : 0; }

// Null means that no room is current, not that the index was bad: index 9 or -1 gives layer 0, as
// Element maps it. The bound ROOM_VIEWS serves the layers as well as the views.
RoomBackground* Layer(int32_t index) {
    return g_Run_Room != nullptr ? g_Run_Room->m_pBackgrounds[Element(index)] : nullptr;
}
// Follows the same rule as Layer, so index 8 reads and writes view 0.
RoomView* View(int32_t index) { return g_Run_Room != nullptr ? g_Run_Room->m_pViews[Element(index)] : nullptr; }

}  // namespace

// Makes a getter and setter pair for a value the room holds once, so the index is ignored. The
// read expression may use room, the write statement room and d. Both tests come before the write,
// so a refused value leaves the room as it was.
#define ROOM_ACCESSORS(Name, read, write)                                   \
    bool GV_##Name(CInstance*, int32_t, VMValue* out) {                     \
        CRoom* room = g_Run_Room;                                           \
        if (room == nullptr) return false;                                  \
        return Real(out, double(read));                                     \
    }                                                                       \
    bool SV_##Name(CInstance*, int32_t, VMValue* value) {                   \
        CRoom* room = g_Run_Room;                                           \
        double d;                                                           \
        if (room == nullptr || !Number(value, &d)) return false;            \
        write;                                                              \
        return true;                                                        \
    }
// The same pair for a value held per layer or view. Find is Layer or View, and the expressions
// reach the element as e and the new number as d. A null e can only come from having no current
// room, since Find brings the index into range first.
#define ELEMENT_ACCESSORS(Name, Find, read, write)                         \
    bool GV_##Name(CInstance*, int32_t index, VMValue* out) {               \
        auto* e = Find(index);                                              \
        if (e == nullptr) return false;                                     \
        return Real(out, double(read));                                     \
    }                                                                       \
    bool SV_##Name(CInstance*, int32_t index, VMValue* value) {             \
        auto* e = Find(index);                                              \
        double d;                                                           \
        if (e == nullptr || !Number(value, &d)) return false;               \
        write;                                                              \
        return true;                                                        \
    }
// Flags read as exactly 1 or 0, whatever number was written to set them.
#define LAYER_FLAG(Name, field) \
    ELEMENT_ACCESSORS(Name, Layer, e->field ? 1 : 0, e->field = Variable_FlagAtLeastOne(d))
// The field takes a float, so a fraction can read back slightly changed: 0.1 written comes back as
// about 0.10000000149.
#define LAYER_FLOAT(Name, field) ELEMENT_ACCESSORS(Name, Layer, e->field, e->field = float(d))
// The number is rounded before it is stored, so a fraction written to one of these view fields
// does not read back.
#define VIEW_INT(Name, field) ELEMENT_ACCESSORS(Name, View, e->field, e->field = Variable_RoundInt(d))

// ---- room and run ----

bool GV_Room(CInstance*, int32_t, VMValue* out) { return Real(out, g_Run_RoomIndex); }
// Asks for the change through Command_GotoRoom instead of writing g_Run_RoomIndex here. It works
// without a current room, and true means only that the value was a number; the command's outcome
// is not looked at.
bool SV_Room(CInstance*, int32_t, VMValue* value) {
    double d;
    if (!Number(value, &d)) return false;
    Command_GotoRoom(Variable_RoundInt(d));
    return true;
}
// Room_First and Room_Last are asked directly, so neither getter depends on a current room.
bool GV_RoomFirst(CInstance*, int32_t, VMValue* out) { return Real(out, Room_First()); }
bool GV_RoomLast(CInstance*, int32_t, VMValue* out) { return Real(out, Room_Last()); }
// The && must keep this order: the room pointer is tested before m_width is read through it, and
// on failure out is not touched.
bool GV_RoomWidth(CInstance*, int32_t, VMValue* out) {
    return g_Run_Room != nullptr && Real(out, g_Run_Room->m_width);
}
bool GV_RoomHeight(CInstance*, int32_t, VMValue* out) {
    return g_Run_Room != nullptr && Real(out, g_Run_Room->m_height);
}
bool GV_RoomCaption(CInstance*, int32_t, VMValue* out) {
    if (g_Run_Room == nullptr) return false;
    Value_SetString(out, g_Run_Room->m_pCaption);
    return true;
}
// Only a string is taken. A number is refused, not turned into text, and the old caption stays.
bool SV_RoomCaption(CInstance*, int32_t, VMValue* value) {
    if (g_Run_Room == nullptr || Value_Kind(value) != VALUE_STRING) return false;
    g_Run_Room->SetCaption(value->str);
    return true;
}
bool GV_RoomSpeed(CInstance*, int32_t, VMValue* out) {
    return g_Run_Room != nullptr && Real(out, g_Run_Room->m_speed);
}
// A missing room or a value that is not a number fails silently, while a speed of 0 or less also
// reports an error. In each case the old speed is kept.
bool SV_RoomSpeed(CInstance*, int32_t, VMValue* value) {
    double d;
    if (g_Run_Room == nullptr || !Number(value, &d)) return false;
    // Rounding comes before the range test, so a small positive fraction that rounds to 0 is
    // refused too, and m_speed never gets a 0 from here.
    const int32_t speed = Variable_RoundInt(d);
    if (speed <= 0) {
        Code_Error_Report("Trying to set the room speed to a value <= 0.", 0);
        return false;
    }
    g_Run_Room->m_speed = speed;
    return true;
}
ROOM_ACCESSORS(RoomPersistent, room->m_persistent ? 1 : 0, room->m_persistent = Variable_FlagAtLeastOne(d))

// ---- room colour ----

ROOM_ACCESSORS(BackgroundColor, room->m_colour, room->m_colour = uint32_t(Variable_RoundInt(d)))
ROOM_ACCESSORS(BackgroundShowcolor, room->m_showColour ? 1 : 0, room->m_showColour = Variable_FlagAtLeastOne(d))

// ---- background layers ----

LAYER_FLAG(BackgroundVisible, visible)
LAYER_FLAG(BackgroundForeground, foreground)
ELEMENT_ACCESSORS(BackgroundIndex, Layer, e->index, e->index = Variable_RoundInt(d))
LAYER_FLOAT(BackgroundX, x)
LAYER_FLOAT(BackgroundY, y)
LAYER_FLAG(BackgroundHtiled, htiled)
LAYER_FLAG(BackgroundVtiled, vtiled)
LAYER_FLOAT(BackgroundXscale, xscale)
LAYER_FLOAT(BackgroundYscale, yscale)
LAYER_FLOAT(BackgroundHspeed, hspeed)
LAYER_FLOAT(BackgroundVspeed, vspeed)
// Unlike the room colour, a layer's blend reads as the signed number stored.
ELEMENT_ACCESSORS(BackgroundBlend, Layer, e->blend, e->blend = Variable_RoundInt(d))
LAYER_FLOAT(BackgroundAlpha, alpha)

namespace {
// Gives the size of the image a layer shows, found through the layer's background index at each
// call, so a new index takes effect at once. Having no room is a failure, but a layer without an
// image succeeds with size 0.
bool LayerImageSize(int32_t index, VMValue* out, bool height) {
    RoomBackground* layer = Layer(index);
    if (layer == nullptr) return false;
    // The layer's index can be set to any whole number by its setter, so it is checked with
    // Background_Exists before the lookup.
    const CBackground* image = Background_Exists(layer->index) ? Background_Get(layer->index) : nullptr;
    if (image == nullptr) return Real(out, 0);
    return Real(out, height ? image->GetHeight() : image->GetWidth());
}
}  // namespace

bool GV_BackgroundWidth(CInstance*, int32_t index, VMValue* out) { return LayerImageSize(index, out, false); }
bool GV_BackgroundHeight(CInstance*, int32_t index, VMValue* out) { return LayerImageSize(index, out, true); }

// ---- views ----

ROOM_ACCESSORS(ViewEnabled, room->m_enableViews ? 1 : 0, room->m_enableViews = Variable_FlagAtLeastOne(d))
bool GV_ViewCurrent(CInstance*, int32_t, VMValue* out) { return Real(out, g_View_Current); }
// Visibility is written out in full because LAYER_FLAG is tied to Layer. Among the view fields
// below, the angle alone is stored as a float and keeps its fraction; the others are rounded.
ELEMENT_ACCESSORS(ViewVisible, View, e->visible ? 1 : 0, e->visible = Variable_FlagAtLeastOne(d))
VIEW_INT(ViewXview, xview)
VIEW_INT(ViewYview, yview)
VIEW_INT(ViewWview, wview)
VIEW_INT(ViewHview, hview)
VIEW_INT(ViewXport, xport)
VIEW_INT(ViewYport, yport)
VIEW_INT(ViewWport, wport)
VIEW_INT(ViewHport, hport)
ELEMENT_ACCESSORS(ViewAngle, View, e->angle, e->angle = float(d))
VIEW_INT(ViewHborder, hborder)
VIEW_INT(ViewVborder, vborder)
VIEW_INT(ViewHspeed, hspeed)
VIEW_INT(ViewVspeed, vspeed)
VIEW_INT(ViewObject, object)
VIEW_INT(ViewSurfaceId, surfaceId)
