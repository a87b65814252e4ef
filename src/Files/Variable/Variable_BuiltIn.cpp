// Every built-in variable: the getter and setter behind each name, registered
// in the fixed order that hands out the ids the package's code refers to.
#include "Files/Variable/Variable_BuiltIn.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Files/Base/Console.h"
#include "Files/Base/UTF8.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/VM.h"
#include "Files/Code/Value.h"
#include "Files/Function/Function_IAP.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Physics/PhysicsObject.h"
#include "Files/Physics/PhysicsWorld.h"
#include "Files/Platform/Timing.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_StepServices.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Support/Win32/Support_FileM.h"
#include "Files/Variable/Variable_Main.h"
#include "Files/Variable/Variable_Room.h"
#include "Platform/MemoryManager.h"
#include "Win32/LarkspireM.h"


// ---- conversions ----

int32_t Variable_RoundInt(double v) { return Real_TruncToInt32(std::nearbyint(v)); }
int32_t Variable_RoundIntThroughFloat(double v) { return Variable_RoundInt(double(float(v))); }
// The number is rounded before the test, and a tie at 0.5 goes to 0, so 0.5 is false while 0.51 is
// true. Negative numbers are false, unlike in Variable_FlagNonZero.
bool Variable_FlagAtLeastOne(double v) { return std::nearbyint(v) > 0.5; }
// Rounds the single-precision value and accepts anything but zero, so -1 counts as true. A number
// in -0.5 to 0.5 rounds to zero and is false; a NaN compares unequal to zero and is true.
bool Variable_FlagNonZero(double v) { return std::nearbyint(double(float(v))) != 0; }
// Compares without rounding: exactly 0.5 is false, and so is a NaN. The physics flags go through
// this test.
bool Variable_FlagAboveHalf(double v) { return v > 0.5; }
// Differs from Variable_FlagAboveHalf only at exactly 0.5, which is true here. error_occurred is
// set through this test.
bool Variable_FlagAtLeastHalf(double v) { return v >= 0.5; }

namespace {

// Null until Variable_BuiltIn_InitGameFolder stores a block made by NewText, which this pointer
// then owns. Variable_BuiltIn_FreeGameFolder releases it and sets it back to null.
char* g_gameFolder = nullptr;

// Copies n bytes and adds the terminator itself, so the source may be a slice of a longer text;
// the game folder is cut out of the package path this way. The caller owns the block and gives it
// back through MemoryManager::Free.
char* NewText(const char* text, size_t n) {
    auto* copy = static_cast<char*>(MEM_ALLOC(n + 1));
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

// The number an assignment carries; texts and arrays carry none.
bool Number(const VMValue* v, double* out) {
    // On false the output is left unwritten, so a setter must test the result before it uses the
    // number. The setters here return false in that case and change nothing.
    switch (Value_Kind(v)) {
        case VALUE_REAL: *out = v->real; return true;
        case VALUE_INT32: *out = v->v32; return true;
        // A double holds whole numbers exactly only up to 2^53, so a larger 64-bit value may be
        // rounded here.
        case VALUE_INT64: *out = double(v->v64); return true;
        default: return false;
    }
}

// The text an assignment carries: true for any string value, with null for
// a string without text.
bool Text(const VMValue* v, const char** out) {
    // A false result leaves the output unwritten. After a true one the caller still has to handle
    // a null text, and the setters differ in that: a caption is cleared, keyboard_string becomes
    // empty and keyboard_lastchar stays as it is.
    if (Value_Kind(v) != VALUE_STRING) return false;
    *out = v->str;
    return true;
}

// Returning true lets a getter end in a single return statement. False is kept for reads that
// fail, such as one without an instance.
bool Real(VMValue* out, double d) {
    Value_SetReal(out, d);
    return true;
}

// The string counterpart of Real. The text may be null, as it is for game_guid or a caption that
// was never given a text.
bool String(VMValue* out, const char* text) {
    Value_SetString(out, text);
    return true;
}

// The fixed arrays of 8 and 12: any index outside them selects element 0.
int Element(int32_t index, int count) { return index >= 0 && index < count ? index : 0; }

// ---- instance: position and motion ----

#define INSTANCE_GETTER(Name, expr)                                   \
    bool GV_##Name(CInstance* self, int32_t, VMValue* out) {         \
        if (self == nullptr) return false;                            \
        return Real(out, double(expr));                               \
    }
// A setter that receives the number as d.
#define INSTANCE_SETTER(Name, body)                                   \
    bool SV_##Name(CInstance* self, int32_t, VMValue* value) {        \
        double d;                                                     \
        if (self == nullptr || !Number(value, &d)) return false;      \
        body;                                                         \
        return true;                                                  \
    }
// For fields whose assignment needs no other work. The number is narrowed to float, so 0.1 reads
// back as about 0.100000001. A variable whose change must reach other state gets its own setter
// instead, as x and speed do.
#define FLOAT_FIELD(Name, field)          \
    INSTANCE_GETTER(Name, self->field)    \
    INSTANCE_SETTER(Name, self->field = float(d))

// Both coordinate setters go through SetPosition and pass the other coordinate unchanged, rather
// than storing into the field. The four plain position fields after them have no such step and are
// written directly.
INSTANCE_GETTER(X, self->i_x)
INSTANCE_SETTER(X, self->SetPosition(float(d), self->i_y))
INSTANCE_GETTER(Y, self->i_y)
INSTANCE_SETTER(Y, self->SetPosition(self->i_x, float(d)))
FLOAT_FIELD(Xprevious, i_xprevious)
FLOAT_FIELD(Yprevious, i_yprevious)
FLOAT_FIELD(Xstart, i_xstart)
FLOAT_FIELD(Ystart, i_ystart)
INSTANCE_GETTER(Hspeed, self->i_hspeed)
INSTANCE_SETTER(Hspeed, self->SetHSpeed(float(d)))
INSTANCE_GETTER(Vspeed, self->i_vspeed)
INSTANCE_SETTER(Vspeed, self->SetVSpeed(float(d)))
INSTANCE_GETTER(Direction, self->i_direction)
INSTANCE_SETTER(Direction, self->SetDirection(float(d)))
INSTANCE_GETTER(Speed, self->i_speed)
INSTANCE_SETTER(Speed, self->SetSpeed(float(d)))
FLOAT_FIELD(Friction, i_friction)
FLOAT_FIELD(Gravity, i_gravity)
FLOAT_FIELD(GravityDirection, i_gravitydir)

// ---- instance: identity, flags, depth, alarms ----

INSTANCE_GETTER(ObjectIndex, self->i_objindex)
INSTANCE_GETTER(Id, self->i_id)

bool GV_Alarm(CInstance* self, int32_t index, VMValue* out) {
    // With no instance the read fails instead of giving 0; the other instance getters behave the
    // same way.
    if (self == nullptr) return false;
    // An index from 0 to INSTANCE_ALARMS - 1 picks that alarm. Anything else, a negative index
    // included, reads alarm 0.
    return Real(out, self->GetAlarm(Element(index, INSTANCE_ALARMS)));
}
// Uses the same index rule as the getter, so a write with an index out of range lands in alarm 0
// and a later read with that index finds it again.
bool SV_Alarm(CInstance* self, int32_t index, VMValue* value) {
    double d;
    if (self == nullptr || !Number(value, &d)) return false;
    // Alarms are whole numbers: an assignment of 2.5 sets 2 and one of 3.5 sets 4.
    self->SetAlarm(Element(index, INSTANCE_ALARMS), Variable_RoundIntThroughFloat(d));
    return true;
}

// These three flags take any number that does not round to zero as true, so -1 switches them on.
// The timeline flags use Variable_FlagAtLeastOne, where -1 means off. Reads give exactly 1 or 0,
// whatever number was assigned.
INSTANCE_GETTER(Solid, self->i_solid ? 1 : 0)
INSTANCE_SETTER(Solid, self->i_solid = Variable_FlagNonZero(d))
INSTANCE_GETTER(Visible, self->i_visible ? 1 : 0)
INSTANCE_SETTER(Visible, self->i_visible = Variable_FlagNonZero(d))
INSTANCE_GETTER(Persistent, self->i_persistent ? 1 : 0)
INSTANCE_SETTER(Persistent, self->i_persistent = Variable_FlagNonZero(d))

INSTANCE_GETTER(Depth, self->i_depth)
bool SV_Depth(CInstance* self, int32_t, VMValue* value) {
    double d;
    if (self == nullptr || !Number(value, &d)) return false;
    // The comparison works on the narrowed number, because that is what the field holds. Assigning
    // 16777217 over a depth of 16777216 is therefore no change and queues nothing.
    const float depth = float(d);
    // A NaN never equals anything, so it always counts as a change.
    if (depth == self->i_depth) return true;
    self->i_depth = depth;
    // The field already holds the new depth when the instance enters the list. An instance the
    // room does not hold only gets the field changed, and an assignment of the present depth has
    // returned before this point.
    if (self->HeldByRoom()) g_Run_DepthChanges.AddUnique(self);
    return true;
}

// The box is brought up to date on read: the only getters with a side effect.
#define BBOX_GETTER(Name, edge)                                   \
    bool GV_##Name(CInstance* self, int32_t, VMValue* out) {     \
        if (self == nullptr) return false;                        \
        self->UpdateBoundingBox();                                \
        return Real(out, self->i_bbox[edge]);                     \
    }
// The edge numbers are positions in i_bbox, stored as left, top, right, bottom. The registration
// table lists right before top, so the two orders must not be mixed up.
BBOX_GETTER(BboxLeft, 0)
BBOX_GETTER(BboxTop, 1)
BBOX_GETTER(BboxRight, 2)
BBOX_GETTER(BboxBottom, 3)

// ---- instance: sprite and image ----

INSTANCE_GETTER(SpriteIndex, self->i_spriteindex)
INSTANCE_SETTER(SpriteIndex, self->SetSpriteIndex(Variable_RoundIntThroughFloat(d)))
FLOAT_FIELD(ImageIndex, i_imageindex)
INSTANCE_GETTER(ImageSingle, self->i_imagespeed == 0 ? self->i_imageindex : -1.0f)
INSTANCE_SETTER(ImageSingle, if (d < 0) {
    // A negative number hands the image back to the animation: the speed becomes 1 and the image
    // index stays where it was. The getter then answers -1, since the speed is no longer zero.
    self->i_imagespeed = 1;
} else {
    // Zero or more freezes the instance on that image. Assigning 3 stores index 3 and speed 0, and
    // the getter reads 3 back. A later image_speed other than zero makes it read -1 again.
    self->i_imageindex = float(d);
    self->i_imagespeed = 0;
})
INSTANCE_GETTER(ImageNumber, self->GetImageCount())

#define SPRITE_GETTER(Name, expr)                                 \
    bool GV_##Name(CInstance* self, int32_t, VMValue* out) {     \
        if (self == nullptr) return false;                        \
        const CSprite* s = Sprite_Get(self->i_spriteindex);       \
        if (s == nullptr) return Real(out, 0);                    \
        return Real(out, double(expr));                           \
    }
SPRITE_GETTER(SpriteWidth, float(s->m_width) * self->i_imagescalex)
SPRITE_GETTER(SpriteHeight, float(s->m_height) * self->i_imagescaley)
SPRITE_GETTER(SpriteXoffset, float(s->m_xOrigin) * self->i_imagescalex)
SPRITE_GETTER(SpriteYoffset, float(s->m_yOrigin) * self->i_imagescaley)

INSTANCE_GETTER(ImageXscale, self->i_imagescalex)
INSTANCE_SETTER(ImageXscale, self->SetImageScaleX(float(d)))
INSTANCE_GETTER(ImageYscale, self->i_imagescaley)
INSTANCE_SETTER(ImageYscale, self->SetImageScaleY(float(d)))
INSTANCE_GETTER(ImageAngle, self->i_imageangle)
INSTANCE_SETTER(ImageAngle, self->SetImageAngle(float(d)))
FLOAT_FIELD(ImageAlpha, i_imagealpha)
INSTANCE_GETTER(ImageBlend, self->i_imageblend)
INSTANCE_SETTER(ImageBlend, self->i_imageblend = uint32_t(Variable_RoundIntThroughFloat(d)))
FLOAT_FIELD(ImageSpeed, i_imagespeed)
INSTANCE_GETTER(MaskIndex, self->i_maskindex)
INSTANCE_SETTER(MaskIndex, self->SetMaskIndex(Variable_RoundIntThroughFloat(d)))

// ---- instance: path and timeline ----

INSTANCE_GETTER(PathIndex, self->i_pathindex)
INSTANCE_GETTER(PathPosition, self->i_pathposition)
INSTANCE_SETTER(PathPosition, self->SetPathPosition(float(d)))
INSTANCE_GETTER(PathPositionprevious, self->i_pathpositionprevious)
INSTANCE_SETTER(PathPositionprevious, self->SetPathPositionPrevious(float(d)))
INSTANCE_GETTER(PathSpeed, self->i_pathspeed)
INSTANCE_SETTER(PathSpeed, self->SetPathSpeed(float(d)))
FLOAT_FIELD(PathScale, i_pathscale)
FLOAT_FIELD(PathOrientation, i_pathorientation)
INSTANCE_GETTER(PathEndaction, self->i_pathend)
INSTANCE_SETTER(PathEndaction, self->i_pathend = Variable_RoundIntThroughFloat(d))

INSTANCE_GETTER(TimelineIndex, self->i_timelineindex)
INSTANCE_SETTER(TimelineIndex, self->i_timelineindex = Variable_RoundIntThroughFloat(d))
FLOAT_FIELD(TimelinePosition, i_timelineposition)
FLOAT_FIELD(TimelineSpeed, i_timelinespeed)
INSTANCE_GETTER(TimelineRunning, self->i_timelinerunning ? 1 : 0)
INSTANCE_SETTER(TimelineRunning, self->i_timelinerunning = Variable_FlagAtLeastOne(d))
INSTANCE_GETTER(TimelineLoop, self->i_timelineloop ? 1 : 0)
INSTANCE_SETTER(TimelineLoop, self->i_timelineloop = Variable_FlagAtLeastOne(d))

// ---- game variables: values with no instance ----

#define GAME_GETTER(Name, expr)                              \
    bool GV_##Name(CInstance*, int32_t, VMValue* out) {     \
        return Real(out, double(expr));                      \
    }
#define GAME_SETTER(Name, body)                              \
    bool SV_##Name(CInstance*, int32_t, VMValue* value) {    \
        double d;                                            \
        if (!Number(value, &d)) return false;                \
        body;                                                \
        return true;                                         \
    }

GAME_GETTER(AsyncLoad, g_Run_AsyncMap)
GAME_GETTER(IapData, IAP_GetDataMap())
GAME_GETTER(DisplayAa, GR_MultisampleSupport())
GAME_GETTER(DeltaTime, g_Run_DeltaTime)
GAME_GETTER(WebglEnabled, 1)

// ---- arguments ----

GAME_GETTER(ArgumentRelative, Event_ArgumentRelative ? 1 : 0)

bool GV_Argument(CInstance*, int32_t index, VMValue* out) {
    // Releases whatever the output value held before it is filled with the argument.
    Value_Free(out);
    // The check is against the number of arguments the running script was given, which can be
    // smaller than the number of slots. If the report returns, the next line decides by the slot
    // range alone.
    if (index < 0 || index >= ScriptArgumentCount)
        Code_Error_Report("illegal access of argument, argument is not provided to script", 1);
    // Keeps the access inside the array. With two arguments given, index 5 is reported and then
    // reads slot 5, while index -1 is reported and reads 0.
    if (index < 0 || index >= VM_SCRIPT_ARGUMENT_SLOTS) return Real(out, 0);
    Value_Copy(out, &ScriptArguments[index]);
    return true;
}
bool SV_Argument(CInstance*, int32_t index, VMValue* value) {
    // Unlike the getter, a write reports nothing about a bad index and goes to slot 0. The VM is
    // told the same slot that the next line writes, so both lines must use the same index rule.
    VM_NoteArgumentWrite(Element(index, VM_SCRIPT_ARGUMENT_SLOTS));
    // ARRAY_WHOLE_VALUE stands in for an element index: the index after argument was already used
    // up in choosing the slot.
    Array_SetElement(&ScriptArguments[Element(index, VM_SCRIPT_ARGUMENT_SLOTS)], value, ARRAY_WHOLE_VALUE);
    return true;
}

// The slot is part of the type, so each name such as argument3 gets a function of its own with the
// common getter signature. That leaves the index free to pick an element inside the argument,
// while for plain argument the index picks the slot. Whether the element could be read is passed
// on as the result.
template <int N>
bool GV_ArgumentN(CInstance*, int32_t index, VMValue* out) {
    Value_Free(out);
    return Array_GetElement(out, &ScriptArguments[N], index);
}
// Here the index addresses an element inside slot N, so SV_ArgumentN<3> with index 2 writes
// element 2 of the fourth argument. The VM is told only the slot.
template <int N>
bool SV_ArgumentN(CInstance*, int32_t index, VMValue* value) {
    VM_NoteArgumentWrite(N);
    Array_SetElement(&ScriptArguments[N], value, index);
    return true;
}

// The count of the running script, the same number that GV_Argument checks its index against.
// Slots from this count up were not provided by the caller.
bool GV_ArgumentCount(CInstance*, int32_t, VMValue* out) {
    Value_Free(out);
    return Real(out, ScriptArgumentCount);
}

// ---- game, folders and the package ----

bool GV_DebugMode(CInstance*, int32_t, VMValue* out) {
    Value_Free(out);
    return Real(out, (Package_DebugByte() & 1) == 0 ? 1 : 0);
}
GAME_GETTER(GameId, g_Run_GameId)
bool GV_GameGuid(CInstance*, int32_t, VMValue* out) { return String(out, nullptr); }
// Gives the folder of the package with its trailing separator, or an empty text when the path had
// no usable folder. Before Variable_BuiltIn_InitGameFolder has run the text is null.
bool GV_WorkingDirectory(CInstance*, int32_t, VMValue* out) { return String(out, g_gameFolder); }
bool GV_TempDirectory(CInstance*, int32_t, VMValue* out) {
    // The folder text belongs to this getter, so it is released on each read, and only after
    // String has taken it in.
    char* folder = GetTempDirectory();
    String(out, folder);
    MemoryManager::Free(folder);
    return true;
}
// Cuts the folder out of the executable's path and, unlike working_directory, gives it without a
// trailing separator. The text is worked out again on every read and released afterwards.
bool GV_ProgramDirectory(CInstance*, int32_t, VMValue* out) {
    char* folder = ExtractFileDir(GetExecutablePath());
    if (folder != nullptr) {
        const size_t n = std::strlen(folder);
        // Removes one separator at most: "/opt/game/" becomes "/opt/game", and a lone "/" becomes
        // an empty text. The length test keeps the index from going below zero on an empty folder.
        if (n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\')) folder[n - 1] = '\0';
    }
    String(out, folder);
    MemoryManager::Free(folder);
    return true;
}

// ---- score, lives and health ----

GAME_GETTER(Score, g_Run_Score)
GAME_SETTER(Score, g_Run_Score = Variable_RoundInt(d))
GAME_GETTER(Lives, g_Run_Lives)
GAME_SETTER(Lives, {
    const int32_t before = g_Run_Lives;
    g_Run_Lives = Variable_RoundInt(d);
    // The handlers see the new value.
    if (before > 0 && g_Run_Lives <= 0) PerformEventAll(EVENT_OTHER, 6);
})
GAME_GETTER(Health, g_Run_Health)
GAME_SETTER(Health, {
    const double before = g_Run_Health;
    g_Run_Health = d;
    if (before > 0 && g_Run_Health <= 0) PerformEventAll(EVENT_OTHER, 9);
})

// ---- caption settings ----

void ReplaceText(char** field, const char* text) {
    // The old block goes first, so the new text must not be the field's own block. A null text
    // leaves the field null, while an empty one still gets a block holding just the terminator.
    MemoryManager::Free(*field);
    *field = text != nullptr ? NewText(text, std::strlen(text)) : nullptr;
}

// Each assignment to show_score, even one that switches it off, also raises g_Run_ShowScoreSet,
// which records that the game has chosen for itself. Lives and health have no such mark.
GAME_GETTER(ShowScore, g_Run_ShowScore ? 1 : 0)
GAME_SETTER(ShowScore, {
    g_Run_ShowScore = Variable_FlagAtLeastOne(d);
    g_Run_ShowScoreSet = true;
})
GAME_GETTER(ShowLives, g_Run_ShowLives ? 1 : 0)
GAME_SETTER(ShowLives, g_Run_ShowLives = Variable_FlagAtLeastOne(d))
GAME_GETTER(ShowHealth, g_Run_ShowHealth ? 1 : 0)
GAME_SETTER(ShowHealth, g_Run_ShowHealth = Variable_FlagAtLeastOne(d))

#define CAPTION(Name, field)                                         \
    bool GV_##Name(CInstance*, int32_t, VMValue* out) { return String(out, field); } \
    bool SV_##Name(CInstance*, int32_t, VMValue* value) {            \
        const char* text;                                            \
        if (!Text(value, &text)) return false;                       \
        ReplaceText(&field, text);                                   \
        return true;                                                 \
    }
CAPTION(CaptionScore, g_Run_CaptionScore)
CAPTION(CaptionLives, g_Run_CaptionLives)
CAPTION(CaptionHealth, g_Run_CaptionHealth)

// ---- input ----

GAME_GETTER(MouseX, GR_Mouse_Get_Room_X(0))
GAME_GETTER(MouseY, GR_Mouse_Get_Room_Y(0))
GAME_GETTER(MouseButton, IO_MouseButton(0))
GAME_SETTER(MouseButton, {
    const int32_t b = Variable_RoundInt(d);
    if (b >= 1 && b <= 3) IO_SetMouseButton(b, 0);
})
GAME_GETTER(MouseLastbutton, IO_MouseLastButton(0))
GAME_SETTER(MouseLastbutton, {
    const int32_t b = Variable_RoundInt(d);
    if (b >= 1 && b <= 3) IO_SetMouseLastButton(b, 0);
})
GAME_GETTER(KeyboardKey, IO_GetKey())
GAME_SETTER(KeyboardKey, {
    const int32_t k = Variable_RoundInt(d);
    if (k >= 0 && k <= 255) IO_SetKey(k);
})
GAME_GETTER(KeyboardLastkey, IO_GetLastKey())
GAME_SETTER(KeyboardLastkey, IO_SetLastKey(Variable_RoundInt(d)))

bool GV_KeyboardLastchar(CInstance*, int32_t, VMValue* out) {
    char buffer[4] = {};
    char* cursor = buffer;
    // The last character is kept as a number and encoded on each read; UTF8_Encode moves the
    // cursor past the bytes it wrote, which is where the terminator goes.
    UTF8_Encode(&cursor, IO_GetLastChar());
    *cursor = '\0';
    return String(out, buffer);
}
bool SV_KeyboardLastchar(CInstance*, int32_t, VMValue* value) {
    const char* text;
    if (!Text(value, &text)) return false;
    // Only the first byte of the text is kept, as a number from 0 to 255; the cast stops a byte
    // above 127 from turning negative. An empty text stores 0, its terminator. A null text changes
    // nothing, yet the assignment still succeeds.
    if (text != nullptr) IO_SetLastChar(uint8_t(text[0]));
    return true;
}
bool GV_KeyboardString(CInstance*, int32_t, VMValue* out) { return String(out, IO_GetKeyboardString()); }
bool SV_KeyboardString(CInstance*, int32_t, VMValue* value) {
    const char* text;
    if (!Text(value, &text)) return false;
    // A string value without text counts as empty here, so the input code is always handed a real
    // pointer.
    IO_SetKeyboardString(text != nullptr ? text : "");
    return true;
}

GAME_GETTER(CursorSprite, g_Run_CursorSprite)
GAME_SETTER(CursorSprite, g_Run_CursorSprite = Variable_RoundInt(d))

// ---- frame rate and clock ----

GAME_GETTER(Fps, g_Run_FPS)
GAME_GETTER(FpsReal, Overlay_GetLastFPS())
GAME_GETTER(CurrentTime, Timing_Time() / 1000)

// The local calendar at the moment of the read.
std::tm LocalNow() {
    // Every calendar variable takes its own reading. A script that reads current_hour just before
    // 11:00 and current_minute just after gets 10 and 0, so separate reads need not describe one
    // moment.
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // The reentrant form writes into the local struct instead of the static one that localtime
    // shares between its callers.
    localtime_r(&now, &t);
    return t;
}
// The C calendar counts years from 1900 and months from 0, so a tm_year of 124 reads as 2024 and a
// tm_mon of 0 as January, 1. The weekday is passed on as it is, with 0 for Sunday.
GAME_GETTER(CurrentYear, LocalNow().tm_year + 1900)
GAME_GETTER(CurrentMonth, LocalNow().tm_mon + 1)
GAME_GETTER(CurrentDay, LocalNow().tm_mday)
GAME_GETTER(CurrentWeekday, LocalNow().tm_wday)
GAME_GETTER(CurrentHour, LocalNow().tm_hour)
GAME_GETTER(CurrentMinute, LocalNow().tm_min)
// A leap second reads as 59.
GAME_GETTER(CurrentSecond, LocalNow().tm_sec > 59 ? 59 : LocalNow().tm_sec)

// ---- events, errors and services ----

GAME_GETTER(EventType, Event_CurrentType)
GAME_GETTER(EventNumber, Event_CurrentNumber)
GAME_GETTER(EventObject, Event_CurrentObject)
GAME_GETTER(EventAction, 0)
GAME_GETTER(SecureMode, 0)
GAME_GETTER(ErrorOccurred, ErrorOccurred != 0 ? 1 : 0)
GAME_SETTER(ErrorOccurred, ErrorOccurred = Variable_FlagAtLeastHalf(d) ? 1 : 0)
bool GV_ErrorLast(CInstance*, int32_t, VMValue* out) { return String(out, LastErrorText); }
// The text is owned through LastErrorText and must stay on malloc, realloc and free. The captions
// use MemoryManager, and the two kinds of block cannot be exchanged.
bool SV_ErrorLast(CInstance*, int32_t, VMValue* value) {
    const char* text;
    if (!Text(value, &text)) return false;
    // The error reporter keeps this text on the plain heap.
    if (text == nullptr) {
        // Assigning a string without text clears the last error; the pointer is set to null so
        // that nothing reads or frees the old block again.
        std::free(LastErrorText);
        LastErrorText = nullptr;
        return true;
    }
    // Counts the terminator as well, so the copy below needs no separate step to end the text.
    const size_t n = std::strlen(text) + 1;
    // With no earlier error the pointer is null and realloc acts as malloc. The result goes into a
    // local first, because a failed realloc leaves the old block valid: LastErrorText then still
    // owns the old text and the assignment fails.
    char* block = static_cast<char*>(std::realloc(LastErrorText, n));
    if (block == nullptr) return false;
    std::memmove(block, text, n);
    LastErrorText = block;
    return true;
}
GAME_GETTER(ApplicationSurface, GR_ApplicationSurface_GetId())

// ---- room and run ----

GAME_GETTER(TransitionKind, g_Run_TransitionKind)
GAME_SETTER(TransitionKind, {
    g_Run_TransitionKind = Variable_RoundInt(d);
    DebugConsole->Output(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    g_Run_TransitionKind = 0;
})
GAME_GETTER(TransitionSteps, GR_Transition_Get_Steps())
GAME_SETTER(TransitionSteps, GR_Transition_Set_Steps(Variable_RoundInt(d)))

bool GV_InstanceCount(CInstance*, int32_t, VMValue* out) {
    // Without a current room there is no list to count, so the read fails rather than giving 0.
    if (g_Run_Room == nullptr) return false;
    return Real(out, g_Run_Room->m_Active.count);
}
// Walks the room's active list from its first entry, so index 2 follows two links. The cost grows
// with the index, and a loop over all ids takes quadratic time. The order is that of the list, and
// an index can name another instance once the list changes.
bool GV_InstanceId(CInstance*, int32_t index, VMValue* out) {
    if (g_Run_Room == nullptr) return false;
    // A negative index starts from null, which skips the walk and ends in OWNER_NOONE. An index
    // past the end of the list runs into null and gives the same answer.
    CInstance* inst = index >= 0 ? g_Run_Room->m_Active.first : nullptr;
    for (int32_t i = 0; inst != nullptr && i < index; ++i) inst = inst->m_pNext;
    return Real(out, inst != nullptr ? inst->i_id : OWNER_NOONE);
}

// ---- the physics body ----
// Pixels are metres / scale; per step is per second / room speed; angles go
// through the single-precision pi.

CPhysicsWorld* PhyWorld() { return g_Run_Room != nullptr ? g_Run_Room->m_pPhysicsWorld : nullptr; }

// Null when there is no instance, when the instance has no physics object or when that object has
// no body. The callers need to test only this one result.
b2Body* PhyBody(const CInstance* self) {
    return self != nullptr && self->m_pPhysicsObject != nullptr ? self->m_pPhysicsObject->m_pBody : nullptr;
}

// The body and the current world's scale; false when either is missing.
bool PhyScaled(const CInstance* self, b2Body** body, float* scale) {
    *body = PhyBody(self);
    // The scale is taken from the current room's world, not from the body. On false the body may
    // already have been written while the scale has not, so neither may be used.
    const CPhysicsWorld* world = PhyWorld();
    if (*body == nullptr || world == nullptr) return false;
    *scale = world->GetPixelsToMetres();
    return true;
}

// Steps per second, the factor between velocities per second in the engine and the per-step speeds
// that scripts see.
float PhyRoomSpeed() { return float(Run_RoomSpeed()); }

// For values that need no pixel scale. Without a body the read fails, so a script cannot mistake a
// missing body for a value of 0.
#define PHY_GETTER(Name, expr)                                   \
    bool GV_Phy##Name(CInstance* self, int32_t, VMValue* out) { \
        b2Body* body = PhyBody(self);                            \
        if (body == nullptr) return false;                       \
        return Real(out, double(expr));                          \
    }
// For lengths and velocities, which the engine keeps in metres. Dividing by the metres per pixel
// gives pixels: with a scale of 0.1, a position of 5 metres reads as 50. These reads need a world
// as well as a body.
#define PHY_SCALED_GETTER(Name, expr)                            \
    bool GV_Phy##Name(CInstance* self, int32_t, VMValue* out) { \
        b2Body* body;                                            \
        float scale;                                             \
        if (!PhyScaled(self, &body, &scale)) return false;       \
        return Real(out, double(expr));                          \
    }
// A setter with the number as d; values the engine cannot hold are dropped.
#define PHY_SETTER(Name, scaled, body_)                                                   \
    bool SV_Phy##Name(CInstance* self, int32_t, VMValue* value) {                        \
        double d;                                                                         \
        b2Body* body = PhyBody(self);                                                     \
        float scale = 1;                                                                  \
        if (body == nullptr || !Number(value, &d)) return false;                          \
        if (scaled && !PhyScaled(self, &body, &scale)) return false;                      \
        CPhysicsObject* object = self->m_pPhysicsObject;                                  \
        (void)object;                                                                     \
        (void)scale;                                                                      \
        body_;                                                                            \
        return true;                                                                      \
    }

// The product is worked out in double and narrowed only at the end, which keeps the rounding error
// to one step.
float PhyDegrees(float radians) { return float(double(radians) * 180.0 / PHYSICS_PI); }

// In the pairs below, a setter for one axis passes the body's present value for the other, still
// in metres, so only the assigned axis is scaled. Speeds also go through the room speed: with a
// scale of 0.1 and 60 steps per second, assigning 2 to phy_speed_x sets 2 * 0.1 * 60 = 12 metres
// per second, and reading gives 12 / 0.1 / 60 = 2.
PHY_GETTER(Rotation, PhyDegrees(body->GetAngle()))
PHY_SETTER(Rotation, false, object->SetRotation(float(d)))
PHY_SCALED_GETTER(PositionX, body->GetPosition().x / scale)
PHY_SETTER(PositionX, true, object->SetPosition(float(d * scale), body->GetPosition().y))
PHY_SCALED_GETTER(PositionY, body->GetPosition().y / scale)
PHY_SETTER(PositionY, true, object->SetPosition(body->GetPosition().x, float(d * scale)))
PHY_GETTER(AngularVelocity, PhyDegrees(body->GetAngularVelocity()))
PHY_SETTER(AngularVelocity, false, object->SetAngularVelocity(float(d)))
PHY_SCALED_GETTER(LinearVelocityX, body->GetLinearVelocity().x / scale)
PHY_SETTER(LinearVelocityX, true, object->SetLinearVelocity(float(d * scale), body->GetLinearVelocity().y))
PHY_SCALED_GETTER(LinearVelocityY, body->GetLinearVelocity().y / scale)
PHY_SETTER(LinearVelocityY, true, object->SetLinearVelocity(body->GetLinearVelocity().x, float(d * scale)))
PHY_SCALED_GETTER(SpeedX, body->GetLinearVelocity().x / scale / PhyRoomSpeed())
PHY_SETTER(SpeedX, true,
           object->SetLinearVelocity(float(d * scale * PhyRoomSpeed()), body->GetLinearVelocity().y))
PHY_SCALED_GETTER(SpeedY, body->GetLinearVelocity().y / scale / PhyRoomSpeed())
PHY_SETTER(SpeedY, true,
           object->SetLinearVelocity(body->GetLinearVelocity().x, float(d * scale * PhyRoomSpeed())))
PHY_GETTER(AngularDamping, body->GetAngularDamping())
PHY_SETTER(AngularDamping, false,
           if (Physics_Check(Physics_Valid(float(d)), L"b2IsValid(angularDamping)"))
               body->SetAngularDamping(float(d)))
PHY_GETTER(LinearDamping, body->GetLinearDamping())
PHY_SETTER(LinearDamping, false,
           if (Physics_Check(Physics_Valid(float(d)), L"b2IsValid(linearDamping)"))
               body->SetLinearDamping(float(d)))
PHY_GETTER(Bullet, body->IsBullet() ? 1 : 0)
PHY_SETTER(Bullet, false, body->SetBullet(Variable_FlagAboveHalf(d)))
// Every assignment recomputes the mass data and a spinning body keeps its
// spin; the engine's own setter would skip an unchanged flag and stop the spin.
void PhySetFixedRotation(b2Body* body, bool flag) {
    // Has to be read before SetFixedRotation, which zeroes the angular velocity when the flag
    // changes.
    const float spin = body->GetAngularVelocity();
    body->SetFixedRotation(flag);
    body->ResetMassData();
    // Puts the spin back only if the calls above altered it; an unchanged flag normally leaves
    // nothing to restore.
    if (body->GetAngularVelocity() != spin) body->SetAngularVelocity(spin);
}
// Here and for the bullet and active flags the number is compared without rounding, so 0.5 is off
// and 0.6 is on.
PHY_GETTER(FixedRotation, body->IsFixedRotation() ? 1 : 0)
PHY_SETTER(FixedRotation, false, PhySetFixedRotation(body, Variable_FlagAboveHalf(d)))
PHY_GETTER(Active, body->IsEnabled() ? 1 : 0)
PHY_SETTER(Active, false, body->SetEnabled(Variable_FlagAboveHalf(d)))
PHY_GETTER(Mass, body->GetMass())
// About the body's origin: the centre's inertia moved by the mass.
PHY_GETTER(Inertia, float(body->GetInertia()))
PHY_SCALED_GETTER(ComX, body->GetWorldCenter().x / scale)
PHY_SCALED_GETTER(ComY, body->GetWorldCenter().y / scale)
PHY_GETTER(Dynamic, body->GetType() == b2_dynamicBody ? 1 : 0)
PHY_GETTER(Kinematic, body->GetType() == b2_kinematicBody ? 1 : 0)
PHY_GETTER(Sleeping, body->IsAwake() ? 0 : 1)
PHY_SCALED_GETTER(PositionXprevious, self->m_pPhysicsObject->m_previousX / scale)
PHY_SCALED_GETTER(PositionYprevious, self->m_pPhysicsObject->m_previousY / scale)

bool GV_PhySpeed(CInstance* self, int32_t, VMValue* out) {
    // The length of the per-step velocity, always zero or more and without a direction. There is
    // no setter, since a length alone does not say how to split it over the two axes.
    b2Body* body;
    float scale;
    if (!PhyScaled(self, &body, &scale)) return false;
    // Each axis is brought to pixels per step before the length is taken. With a scale of 0.1 and
    // 60 steps per second, a velocity of 18 and 24 metres per second becomes 3 and 4, and the
    // result is 5.
    const float sx = float(body->GetLinearVelocity().x / scale / PhyRoomSpeed());
    const float sy = float(body->GetLinearVelocity().y / scale / PhyRoomSpeed());
    const float sum = sx * sx + sy * sy;
    // The sum and the root are rounded to single precision before they are widened, so the result
    // carries float precision like the other physics values.
    return Real(out, double(float(std::sqrt(sum))));
}

bool GV_PhyCollisionPoints(CInstance* self, int32_t, VMValue* out) {
    // This variable needs only a world. The instance is handed on without a test for a body, so
    // what counts for an instance that has none is up to the world.
    const CPhysicsWorld* world = PhyWorld();
    if (world == nullptr) return false;
    return Real(out, world->GetContactPointCount(self));
}

// One body serves four variables: Normal chooses between the contact normal and the contact point,
// Y chooses the coordinate. Both coordinates are fetched on each read and one is given back. An
// index that names no contact fails the read instead of giving 0.
template <bool Normal, bool Y>
bool GV_PhyCollisionElement(CInstance* self, int32_t index, VMValue* out) {
    const CPhysicsWorld* world = PhyWorld();
    if (world == nullptr) return false;
    float x = 0, y = 0;
    // No index (-1), like any index below 0, names no point, so the read fails.
    const bool found =
        Normal ? world->GetContactNormal(self, index, &x, &y) : world->GetContactPoint(self, index, &x, &y);
    if (!found) return false;
    return Real(out, Y ? y : x);
}
// Plain names for the four instances, so that the registration table can list them like any other
// getter.
constexpr BuiltinVariableGetter GV_PhyCollisionX = GV_PhyCollisionElement<false, false>;
constexpr BuiltinVariableGetter GV_PhyCollisionY = GV_PhyCollisionElement<false, true>;
constexpr BuiltinVariableGetter GV_PhyColNormalX = GV_PhyCollisionElement<true, false>;
constexpr BuiltinVariableGetter GV_PhyColNormalY = GV_PhyCollisionElement<true, true>;

}  // namespace

// The instance variables go first and the game variables second, and their ids follow that order.
// Swapping the two calls, or adding a variable between them, would give other ids to what comes
// after. Variable_Shutdown has to come before both, so that a restart counts from the beginning
// again.
void Variable_BuiltIn_Init() {
    // Also forgets the game's folder: a restart may load from another one.
    Variable_Shutdown();
    Variable_BuiltIn_AddInstanceVariables();
    Variable_BuiltIn_AddGameVariables();
}

// A null setter marks a variable that scripts can read but not assign. The function also registers
// some variables that ignore the instance, such as async_load and delta_time, because their ids
// lie within this range.
void Variable_BuiltIn_AddInstanceVariables() {
    struct Entry {
        const char* name;
        BuiltinVariableGetter get;
        BuiltinVariableSetter set;
    };
    // The row order is part of the format: a row inserted, removed or moved shifts the id of every
    // variable after it, and compiled code would then reach the wrong one.
    static const Entry kEntries[] = {
        {"x", GV_X, SV_X},
        {"y", GV_Y, SV_Y},
        {"xprevious", GV_Xprevious, SV_Xprevious},
        {"yprevious", GV_Yprevious, SV_Yprevious},
        {"xstart", GV_Xstart, SV_Xstart},
        {"ystart", GV_Ystart, SV_Ystart},
        {"hspeed", GV_Hspeed, SV_Hspeed},
        {"vspeed", GV_Vspeed, SV_Vspeed},
        {"direction", GV_Direction, SV_Direction},
        {"speed", GV_Speed, SV_Speed},
        {"friction", GV_Friction, SV_Friction},
        {"gravity", GV_Gravity, SV_Gravity},
        {"gravity_direction", GV_GravityDirection, SV_GravityDirection},
        {"object_index", GV_ObjectIndex, nullptr},
        {"id", GV_Id, nullptr},
        {"alarm", GV_Alarm, SV_Alarm},
        {"solid", GV_Solid, SV_Solid},
        {"visible", GV_Visible, SV_Visible},
        {"persistent", GV_Persistent, SV_Persistent},
        {"depth", GV_Depth, SV_Depth},
        {"bbox_left", GV_BboxLeft, nullptr},
        {"bbox_right", GV_BboxRight, nullptr},
        {"bbox_top", GV_BboxTop, nullptr},
        {"bbox_bottom", GV_BboxBottom, nullptr},
        {"sprite_index", GV_SpriteIndex, SV_SpriteIndex},
        {"image_index", GV_ImageIndex, SV_ImageIndex},
        {"image_single", GV_ImageSingle, SV_ImageSingle},
        {"image_number", GV_ImageNumber, nullptr},
        {"sprite_width", GV_SpriteWidth, nullptr},
        {"sprite_height", GV_SpriteHeight, nullptr},
        {"sprite_xoffset", GV_SpriteXoffset, nullptr},
        {"sprite_yoffset", GV_SpriteYoffset, nullptr},
        {"image_xscale", GV_ImageXscale, SV_ImageXscale},
        {"image_yscale", GV_ImageYscale, SV_ImageYscale},
        {"image_angle", GV_ImageAngle, SV_ImageAngle},
        {"image_alpha", GV_ImageAlpha, SV_ImageAlpha},
        {"image_blend", GV_ImageBlend, SV_ImageBlend},
        {"image_speed", GV_ImageSpeed, SV_ImageSpeed},
        {"mask_index", GV_MaskIndex, SV_MaskIndex},
        {"path_index", GV_PathIndex, nullptr},
        {"path_position", GV_PathPosition, SV_PathPosition},
        {"path_positionprevious", GV_PathPositionprevious, SV_PathPositionprevious},
        {"path_speed", GV_PathSpeed, SV_PathSpeed},
        {"path_scale", GV_PathScale, SV_PathScale},
        {"path_orientation", GV_PathOrientation, SV_PathOrientation},
        {"path_endaction", GV_PathEndaction, SV_PathEndaction},
        {"timeline_index", GV_TimelineIndex, SV_TimelineIndex},
        {"timeline_position", GV_TimelinePosition, SV_TimelinePosition},
        {"timeline_speed", GV_TimelineSpeed, SV_TimelineSpeed},
        {"timeline_running", GV_TimelineRunning, SV_TimelineRunning},
        {"timeline_loop", GV_TimelineLoop, SV_TimelineLoop},
        {"async_load", GV_AsyncLoad, nullptr},
        {"iap_data", GV_IapData, nullptr},
    };
    for (const Entry& e : kEntries) Variable_BuiltIn_Add(e.name, e.get, e.set);
    // Position and motion are read in nearly every step: the interpreter takes these fields straight.
    static const struct {
        // The getter serves as the key that ties a field to its variable. Only getters that do
        // nothing but return the field belong here, because a direct read skips the getter and
        // with it any extra work, such as the bounding box update.
        BuiltinVariableGetter get;
        // A pointer to a float member, so just fields of that exact type fit; integer and flag
        // fields still go through their getters.
        float CInstance::*field;
    } kFields[] = {
        {GV_X, &CInstance::i_x},
        {GV_Y, &CInstance::i_y},
        {GV_Xprevious, &CInstance::i_xprevious},
        {GV_Yprevious, &CInstance::i_yprevious},
        {GV_Xstart, &CInstance::i_xstart},
        {GV_Ystart, &CInstance::i_ystart},
        {GV_Hspeed, &CInstance::i_hspeed},
        {GV_Vspeed, &CInstance::i_vspeed},
        {GV_Direction, &CInstance::i_direction},
        {GV_Speed, &CInstance::i_speed},
        {GV_Friction, &CInstance::i_friction},
        {GV_Gravity, &CInstance::i_gravity},
        {GV_GravityDirection, &CInstance::i_gravitydir},
    };
    // Runs after the loop that registers these getters, since it refers to variables by them.
    for (const auto& f : kFields) Variable_BuiltIn_SetField(f.get, f.field);
    // Assigning x or y cannot be a plain store into the field, because the setters go through
    // SetPosition. These two are therefore marked separately, with 0 for x and 1 for y.
    Variable_BuiltIn_SetMove(SV_X, 0);
    Variable_BuiltIn_SetMove(SV_Y, 1);
    // A second table, so that the physics names follow directly on the instance rows; its order
    // fixes ids in the same way. Everything from phy_mass on is read-only.
    static const Entry kPhysics[] = {
        {"phy_rotation", GV_PhyRotation, SV_PhyRotation},
        {"phy_position_x", GV_PhyPositionX, SV_PhyPositionX},
        {"phy_position_y", GV_PhyPositionY, SV_PhyPositionY},
        {"phy_angular_velocity", GV_PhyAngularVelocity, SV_PhyAngularVelocity},
        {"phy_linear_velocity_x", GV_PhyLinearVelocityX, SV_PhyLinearVelocityX},
        {"phy_linear_velocity_y", GV_PhyLinearVelocityY, SV_PhyLinearVelocityY},
        {"phy_speed_x", GV_PhySpeedX, SV_PhySpeedX},
        {"phy_speed_y", GV_PhySpeedY, SV_PhySpeedY},
        {"phy_angular_damping", GV_PhyAngularDamping, SV_PhyAngularDamping},
        {"phy_linear_damping", GV_PhyLinearDamping, SV_PhyLinearDamping},
        {"phy_bullet", GV_PhyBullet, SV_PhyBullet},
        {"phy_fixed_rotation", GV_PhyFixedRotation, SV_PhyFixedRotation},
        {"phy_active", GV_PhyActive, SV_PhyActive},
        {"phy_mass", GV_PhyMass, nullptr},
        {"phy_inertia", GV_PhyInertia, nullptr},
        {"phy_com_x", GV_PhyComX, nullptr},
        {"phy_com_y", GV_PhyComY, nullptr},
        {"phy_speed", GV_PhySpeed, nullptr},
        {"phy_dynamic", GV_PhyDynamic, nullptr},
        {"phy_kinematic", GV_PhyKinematic, nullptr},
        {"phy_sleeping", GV_PhySleeping, nullptr},
        {"phy_position_xprevious", GV_PhyPositionXprevious, nullptr},
        {"phy_position_yprevious", GV_PhyPositionYprevious, nullptr},
        {"phy_collision_points", GV_PhyCollisionPoints, nullptr},
        {"phy_collision_x", GV_PhyCollisionX, nullptr},
        {"phy_collision_y", GV_PhyCollisionY, nullptr},
        {"phy_col_normal_x", GV_PhyColNormalX, nullptr},
        {"phy_col_normal_y", GV_PhyColNormalY, nullptr},
    };
    for (const Entry& e : kPhysics) Variable_BuiltIn_Add(e.name, e.get, e.set);
    // These three are not physics variables and ignore the instance. They stand here because their
    // ids come right after the physics block.
    Variable_BuiltIn_Add("display_aa", GV_DisplayAa, nullptr);
    Variable_BuiltIn_Add("delta_time", GV_DeltaTime, nullptr);
    Variable_BuiltIn_Add("webgl_enabled", GV_WebglEnabled, nullptr);
}

void Variable_BuiltIn_AddGameVariables() {
    // Takes the first id after the instance part. The indexed argument and then the sixteen
    // numbered names follow it, ahead of the big table.
    Variable_BuiltIn_Add("argument_relative", GV_ArgumentRelative, nullptr);
    Variable_BuiltIn_Add("argument", GV_Argument, SV_Argument);
    // A template argument must be known at compile time, so a loop counter cannot choose
    // GV_ArgumentN<i>. The table spells out the instances and the loop picks from them; entry i
    // must be the instance for slot i, here and in the setter table.
    static const BuiltinVariableGetter kArgGet[] = {
        GV_ArgumentN<0>,  GV_ArgumentN<1>,  GV_ArgumentN<2>,  GV_ArgumentN<3>,  GV_ArgumentN<4>,  GV_ArgumentN<5>,
        GV_ArgumentN<6>,  GV_ArgumentN<7>,  GV_ArgumentN<8>,  GV_ArgumentN<9>,  GV_ArgumentN<10>, GV_ArgumentN<11>,
        GV_ArgumentN<12>, GV_ArgumentN<13>, GV_ArgumentN<14>, GV_ArgumentN<15>,
    };
    static const BuiltinVariableSetter kArgSet[] = {
        SV_ArgumentN<0>,  SV_ArgumentN<1>,  SV_ArgumentN<2>,  SV_ArgumentN<3>,  SV_ArgumentN<4>,  SV_ArgumentN<5>,
        SV_ArgumentN<6>,  SV_ArgumentN<7>,  SV_ArgumentN<8>,  SV_ArgumentN<9>,  SV_ArgumentN<10>, SV_ArgumentN<11>,
        SV_ArgumentN<12>, SV_ArgumentN<13>, SV_ArgumentN<14>, SV_ArgumentN<15>,
    };
    // Both tables need one entry for each slot. If the number of slots changes, this stops the
    // build until the getter table is extended, and the setter table must grow with it.
    static_assert(sizeof kArgGet / sizeof kArgGet[0] == VM_SCRIPT_ARGUMENT_SLOTS);
    for (int i = 0; i < VM_SCRIPT_ARGUMENT_SLOTS; ++i) {
        // The longest name, "argument15", takes 10 characters and the terminator, so 16 bytes
        // leave room to spare.
        char name[16];
        std::snprintf(name, sizeof name, "argument%d", i);
        Variable_BuiltIn_Add(name, kArgGet[i], kArgSet[i]);
    }
    struct Entry {
        const char* name;
        BuiltinVariableGetter get;
        BuiltinVariableSetter set;
    };
    // The two spellings of background_color and background_showcolor share their getters and
    // setters, but each spelling is a row and takes an id of its own, so neither can be dropped as
    // a duplicate.
    static const Entry kEntries[] = {
        {"argument_count", GV_ArgumentCount, nullptr},
        {"debug_mode", GV_DebugMode, nullptr},
        {"room", GV_Room, SV_Room},
        {"room_first", GV_RoomFirst, nullptr},
        {"room_last", GV_RoomLast, nullptr},
        {"transition_kind", GV_TransitionKind, SV_TransitionKind},
        {"transition_steps", GV_TransitionSteps, SV_TransitionSteps},
        {"score", GV_Score, SV_Score},
        {"lives", GV_Lives, SV_Lives},
        {"health", GV_Health, SV_Health},
        {"game_id", GV_GameId, nullptr},
        {"game_guid", GV_GameGuid, nullptr},
        {"working_directory", GV_WorkingDirectory, nullptr},
        {"temp_directory", GV_TempDirectory, nullptr},
        {"program_directory", GV_ProgramDirectory, nullptr},
        {"instance_count", GV_InstanceCount, nullptr},
        {"instance_id", GV_InstanceId, nullptr},
        {"room_width", GV_RoomWidth, nullptr},
        {"room_height", GV_RoomHeight, nullptr},
        {"room_caption", GV_RoomCaption, SV_RoomCaption},
        {"room_speed", GV_RoomSpeed, SV_RoomSpeed},
        {"room_persistent", GV_RoomPersistent, SV_RoomPersistent},
        {"background_color", GV_BackgroundColor, SV_BackgroundColor},
        {"background_showcolor", GV_BackgroundShowcolor, SV_BackgroundShowcolor},
        {"background_colour", GV_BackgroundColor, SV_BackgroundColor},
        {"background_showcolour", GV_BackgroundShowcolor, SV_BackgroundShowcolor},
        {"background_visible", GV_BackgroundVisible, SV_BackgroundVisible},
        {"background_foreground", GV_BackgroundForeground, SV_BackgroundForeground},
        {"background_index", GV_BackgroundIndex, SV_BackgroundIndex},
        {"background_x", GV_BackgroundX, SV_BackgroundX},
        {"background_y", GV_BackgroundY, SV_BackgroundY},
        {"background_width", GV_BackgroundWidth, nullptr},
        {"background_height", GV_BackgroundHeight, nullptr},
        {"background_htiled", GV_BackgroundHtiled, SV_BackgroundHtiled},
        {"background_vtiled", GV_BackgroundVtiled, SV_BackgroundVtiled},
        {"background_xscale", GV_BackgroundXscale, SV_BackgroundXscale},
        {"background_yscale", GV_BackgroundYscale, SV_BackgroundYscale},
        {"background_hspeed", GV_BackgroundHspeed, SV_BackgroundHspeed},
        {"background_vspeed", GV_BackgroundVspeed, SV_BackgroundVspeed},
        {"background_blend", GV_BackgroundBlend, SV_BackgroundBlend},
        {"background_alpha", GV_BackgroundAlpha, SV_BackgroundAlpha},
        {"view_enabled", GV_ViewEnabled, SV_ViewEnabled},
        {"view_current", GV_ViewCurrent, nullptr},
        {"view_visible", GV_ViewVisible, SV_ViewVisible},
        {"view_xview", GV_ViewXview, SV_ViewXview},
        {"view_yview", GV_ViewYview, SV_ViewYview},
        {"view_wview", GV_ViewWview, SV_ViewWview},
        {"view_hview", GV_ViewHview, SV_ViewHview},
        {"view_xport", GV_ViewXport, SV_ViewXport},
        {"view_yport", GV_ViewYport, SV_ViewYport},
        {"view_wport", GV_ViewWport, SV_ViewWport},
        {"view_hport", GV_ViewHport, SV_ViewHport},
        {"view_angle", GV_ViewAngle, SV_ViewAngle},
        {"view_hborder", GV_ViewHborder, SV_ViewHborder},
        {"view_vborder", GV_ViewVborder, SV_ViewVborder},
        {"view_hspeed", GV_ViewHspeed, SV_ViewHspeed},
        {"view_vspeed", GV_ViewVspeed, SV_ViewVspeed},
        {"view_object", GV_ViewObject, SV_ViewObject},
        {"view_surface_id", GV_ViewSurfaceId, SV_ViewSurfaceId},
        {"mouse_x", GV_MouseX, nullptr},
        {"mouse_y", GV_MouseY, nullptr},
        {"mouse_button", GV_MouseButton, SV_MouseButton},
        {"mouse_lastbutton", GV_MouseLastbutton, SV_MouseLastbutton},
        {"keyboard_key", GV_KeyboardKey, SV_KeyboardKey},
        {"keyboard_lastkey", GV_KeyboardLastkey, SV_KeyboardLastkey},
        {"keyboard_lastchar", GV_KeyboardLastchar, SV_KeyboardLastchar},
        {"keyboard_string", GV_KeyboardString, SV_KeyboardString},
        {"cursor_sprite", GV_CursorSprite, SV_CursorSprite},
        {"show_score", GV_ShowScore, SV_ShowScore},
        {"show_lives", GV_ShowLives, SV_ShowLives},
        {"show_health", GV_ShowHealth, SV_ShowHealth},
        {"caption_score", GV_CaptionScore, SV_CaptionScore},
        {"caption_lives", GV_CaptionLives, SV_CaptionLives},
        {"caption_health", GV_CaptionHealth, SV_CaptionHealth},
        {"fps", GV_Fps, nullptr},
        {"fps_real", GV_FpsReal, nullptr},
        {"current_time", GV_CurrentTime, nullptr},
        {"current_year", GV_CurrentYear, nullptr},
        {"current_month", GV_CurrentMonth, nullptr},
        {"current_day", GV_CurrentDay, nullptr},
        {"current_weekday", GV_CurrentWeekday, nullptr},
        {"current_hour", GV_CurrentHour, nullptr},
        {"current_minute", GV_CurrentMinute, nullptr},
        {"current_second", GV_CurrentSecond, nullptr},
        {"event_type", GV_EventType, nullptr},
        {"event_number", GV_EventNumber, nullptr},
        {"event_object", GV_EventObject, nullptr},
        {"event_action", GV_EventAction, nullptr},
        {"secure_mode", GV_SecureMode, nullptr},
        {"error_occurred", GV_ErrorOccurred, SV_ErrorOccurred},
        {"error_last", GV_ErrorLast, SV_ErrorLast},
        {"application_surface", GV_ApplicationSurface, nullptr},
    };
    for (const Entry& e : kEntries) Variable_BuiltIn_Add(e.name, e.get, e.set);
    // Comes after the table, so whatever it registers cannot move the ids above.
    InitOSVariables();
}

// The first call wins: once a folder is stored, later calls return without looking at the path.
// Variable_BuiltIn_FreeGameFolder has to run before another package's folder can be taken. A null
// path is treated like an empty one.
void Variable_BuiltIn_InitGameFolder(const char* gamePath) {
    if (g_gameFolder != nullptr) return;
    const char* path = gamePath != nullptr ? gamePath : "";
    // Looks for the last forward slash and tries the backslash only if there is none.
    // "C:\games\data.win" gives "C:\games\", but in a mixed path such as "a/b\c.win" the slash
    // decides and the folder is "a/".
    const char* separator = std::strrchr(path, '/');
    if (separator == nullptr) separator = std::strrchr(path, '\\');
    // A bare file name has no folder, and a file directly under the root, such as "/data.win", is
    // treated the same way. Both store an empty text rather than null, so the next call still sees
    // the folder as set.
    if (separator == nullptr || separator == path) {
        g_gameFolder = NewText("", 0);
        return;
    }
    // The extra 1 keeps the separator: in "/opt/game/data.win" the last slash is at offset 9, so
    // 10 bytes are copied and the folder is "/opt/game/". A file name can then be appended to it
    // directly.
    g_gameFolder = NewText(path, size_t(separator - path) + 1);
    static const char kRule[] = "#########################################################################\n";
    // Only a folder that was really found is written to the console; the empty case has returned
    // above.
    DebugConsole->Output("%s", kRule);
    DebugConsole->Output("####!!!!$$$$$$ pwd - %s\n", g_gameFolder);
    DebugConsole->Output("%s", kRule);
}

// The pointer still belongs to this module and is good only until the folder is freed; callers
// must neither free nor keep it. It is null before the folder has been set.
const char* Variable_BuiltIn_GameFolder() { return g_gameFolder; }

void Variable_BuiltIn_FreeGameFolder() {
    MemoryManager::Free(g_gameFolder);
    // The null matters as much as the release: Variable_BuiltIn_InitGameFolder ignores its path
    // while the pointer is set, and working_directory would go on reading the freed block.
    g_gameFolder = nullptr;
}
