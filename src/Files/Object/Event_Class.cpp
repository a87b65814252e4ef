/*
 * Finds the handler an object has for an event, runs it with the right surrounding state, and
 * builds readable event names for messages. PerformEvent looks the handler up through the parent
 * chain and passes it to a common frame, which drops events while a room change is pending, limits
 * nesting, and saves and restores the current event values around the run. EventPass uses the same
 * frame but reuses one lookup for many instances, and time-line moments do their own saving. The
 * current event values are global, so code that runs an event must put them back for the event
 * that was running outside it.
 */
#include "Files/Object/Event_Class.h"

#include <cstdio>

#include "Files/Code/Code_Error.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Object/Event_Code.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "Files/timeline/Timeline_Main.h"

// These describe the innermost running event. The object is the one whose handler was found, so
// for an inherited event it is the ancestor and not the instance's own object; during a time-line
// moment it holds the time-line index.
int Event_CurrentType = 0;
int Event_CurrentNumber = 0;
int Event_CurrentObject = 0;
int Event_CurrentAction = 0;
bool Event_ArgumentRelative = false;
// Raised and lowered in pairs by the perform frame, also when a perform is refused for being too
// deep.
int Event_Depth = 0;

namespace {

// Thirty-two performs may be nested; the thirty-third raises the depth to 33, is reported and does
// not run.
constexpr int kMaxEventDepth = 32;
// Shared by Event_GetShortName and Event_GetName: a result from either is overwritten by the next
// formatted name, so copy it to keep it.
char g_nameBuffer[512];
// Kept apart from g_nameBuffer because key names are formatted into that buffer, and snprintf must
// not read from the buffer it writes.
char g_keyBuffer[64];

// A request of -1 means that no room change is waiting.
bool RoomChangePending() { return g_Run_RoomRequest != -1; }

}  // namespace

// --- CEvent ------------------------------------------------------------------

bool CEvent::Load(const ChunkSpan& pkg, uint32_t action) { return Load(pkg, action, Package_HasBytecode()); }

// The action record holds the offset of its source text at byte 60, with 0 for no source.
// m_pSource points into the package itself, so the package block must outlive the event.
bool CEvent::LoadText(const ChunkSpan& pkg, uint32_t action) {
    uint32_t text = 0;
    pkg.U32(action + 60, &text);
    m_pSource = text != 0 ? pkg.Text(text) : nullptr;
    // An offset that is set but leads to no terminated text means a damaged package and fails the
    // load, whereas a missing source is accepted.
    if (text != 0 && m_pSource == nullptr) return false;
    m_pCode = m_pSource != nullptr ? EventCode_FromText(m_pSource) : nullptr;
    m_codeTicket = -1;
    return true;
}

// Trades the ticket for the real code and keeps it in m_pCode. The ticket is then set to -1, so it
// is not redeemed twice.
CCode* CEvent::MakeCode() const {
    m_pCode = EventCode_Deferred(m_codeTicket);
    m_codeTicket = -1;
    return m_pCode;
}

// Packages with bytecode and events without source have nothing to compile and count as success.
// The current event values must be set before the call, since the code's name is built from them:
// alarm 3 of obj_door at action 1 gives "Object.obj_door.Alarm 3.1".
bool CEvent::Compile() {
    if (Package_HasBytecode() || m_pSource == nullptr) return true;
    char name[256];
    std::snprintf(name, sizeof name, "Object.%s.%s.%d", Object_GetName(Event_CurrentObject),
                  Event_GetShortName(Event_CurrentType, Event_CurrentNumber), Event_CurrentAction);
    const char* error = "";
    if (EventCode_Compile(Code(), name, &error)) return true;
    char message[1024];
    std::snprintf(message, sizeof message, "COMPILATION ERROR in code action\n%s", error != nullptr ? error : "");
    Code_Error_Report(message, 1);
    return false;
}

bool CEvent::Run(CInstance* self, CInstance* other) {
    // The relative flag is cleared for the handler and put back afterwards, so an event started
    // from inside another neither inherits the caller's flag nor changes it.
    const bool relative = Event_ArgumentRelative;
    Event_ArgumentRelative = false;
    const bool ok = EventCode_Run(self, other, Code());
    Event_ArgumentRelative = relative;
    return ok;
}

// --- dispatch ----------------------------------------------------------------

namespace {

// Walks the chain from objectIndex up for (type, number).
CEvent* FindInChain(int objectIndex, int type, int number, int* found) {
    *found = objectIndex;
    const CObject* object = Object_Get(objectIndex);
    // Bounds the walk, so objects whose parents form a loop end the search instead of hanging it.
    const int limit = Object_WalkLimit();
    for (int steps = 0; object != nullptr && steps <= limit; ++steps) {
        // The nearest object wins: a handler of its own hides the ones its ancestors have for the
        // same type and number.
        if (CEvent* event = object->GetEvent(type, number)) return event;
        const int parent = object->m_parentIndex;
        if (parent < 0) return nullptr;
        object = Object_Get(parent);
        *found = parent;
    }
    return nullptr;
}

}  // namespace

// For a collision, the whole chain of the first object is searched for the exact other object
// before the other's parent is tried. If A (parent B) meets C (parent D), the order is A with C, B
// with C, A with D, B with D, so B's handler for C beats A's handler for D. The value in found has
// a meaning only when an event is returned.
CEvent* Event_FindHandler(int objectIndex, int type, int number, int* found) {
    if (CEvent* event = FindInChain(objectIndex, type, number, found)) return event;
    // Only for collisions is the number an object index, so other types end here.
    if (type != EVENT_COLLISION || !Object_Exists(number)) return nullptr;
    // A handler for one of the other object's ancestors applies to it too.
    const int limit = Object_WalkLimit();
    const CObject* other = Object_Get(number);
    for (int steps = 0; other != nullptr && other->m_parentIndex >= 0 && steps <= limit; ++steps) {
        const int ancestor = other->m_parentIndex;
        if (!Object_Exists(ancestor)) break;
        if (CEvent* event = FindInChain(objectIndex, type, ancestor, found)) return event;
        other = Object_Get(ancestor);
    }
    *found = objectIndex;
    return nullptr;
}

void PerformEvent(CInstance* self, CInstance* other, int objectIndex, int type, int number) {
    // Left unset here because Event_FindHandler writes it on every path.
    int found;
    CEvent* event = Event_FindHandler(objectIndex, type, number, &found);
    PerformFoundEvent(self, other, event, found, type, number);
}

namespace {

// The frame of one perform: the state of the running event around the run.
template <typename RunFn>
[[gnu::always_inline]] inline void RunPerform(CInstance* self, int found, int type, int number, RunFn&& run) {
    // Once a room change is requested, further events are dropped. The exception is the create
    // event of a persistent instance, which still runs.
    if (RoomChangePending() && !(self != nullptr && self->i_persistent && type == EVENT_CREATE)) return;
    if (++Event_Depth > kMaxEventDepth) {
        Code_Error_Report("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting",
                          1);
        --Event_Depth;
        return;
    }
    // Kept in locals, so nested performs each hold their own copy and unwind in reverse order.
    const int savedObject = Event_CurrentObject, savedNumber = Event_CurrentNumber, savedType = Event_CurrentType;
    Event_CurrentObject = found;
    // This is the number asked for, even when a collision handler was found through an ancestor of
    // that object.
    Event_CurrentNumber = number;
    Event_CurrentType = type;
    run();
    --Event_Depth;
    Event_CurrentType = savedType;
    Event_CurrentObject = savedObject;
    Event_CurrentNumber = savedNumber;
}

}  // namespace

// For callers that have done the lookup already; event and found must come from the same
// Event_FindHandler call. A null event does nothing, so the result can be passed on unchecked.
void PerformFoundEvent(CInstance* self, CInstance* other, CEvent* event, int found, int type, int number) {
    if (event == nullptr) return;
    RunPerform(self, found, type, number, [&] { event->Run(self, other); });
}

// Holds one lookup result to be used for many instances. The handler is not searched again, so the
// instances given to Perform must be ones this result holds for, and the event must outlive the
// pass.
EventPass::EventPass(CEvent* event, int found, int type, int number)
    : m_event(event), m_found(found), m_type(type), m_number(number) {}

// The instance acts as both self and other.
void EventPass::Perform(CInstance* inst) {
    if (m_event == nullptr) return;
    RunPerform(inst, m_found, m_type, m_number, [&] {
        // As CEvent::Run and EventCode_Run, with the run set up once.
        const bool relative = Event_ArgumentRelative;
        Event_ArgumentRelative = false;
        // Code(): a package's event code is made when first asked for.
        CCode* code = m_event->Code();
        // An installed run hook takes over completely, and the prepared m_code is then not used.
        if (g_EventCodeHooks.run != nullptr) g_EventCodeHooks.run(inst, inst, code);
        else if (code != nullptr) {
            // Set up at the first instance that really runs and reused for the later ones, so a
            // pass whose performs are all dropped does not pay for it.
            if (!m_code) m_code.emplace(code);
            m_code->Run(inst, inst);
        }
        Event_ArgumentRelative = relative;
    });
}

// Starts the lookup at the instance's own object; a null instance is ignored.
void PerformInstanceEvent(CInstance* self, CInstance* other, int type, int number) {
    if (self == nullptr) return;
    PerformEvent(self, other, self->i_objindex, type, number);
}

void PerformEventAll(int type, int number) {
    if (RoomChangePending() || g_Run_Room == nullptr) return;
    for (CInstance* inst = g_Run_Room->m_Active.first; inst != nullptr;) {
        // Read before the event runs, because the handler may change the list or the instance's
        // link.
        CInstance* next = inst->m_pNext;
        // Marked and deactivated instances are skipped. If a handler requests a room change
        // midway, the walk goes on, but the frame drops the remaining events under its own rule.
        if (!inst->i_marked && !inst->i_deactivated) PerformEvent(inst, inst, inst->i_objindex, type, number);
        inst = next;
    }
}

void PerformTimelineMoment(CInstance* self, CInstance* other, int timeline, int moment) {
    if (RoomChangePending()) return;
    CTimeLine* line = TimeLine_Get(timeline);
    if (line == nullptr) return;
    // One word stands for either kind of code: 0 for none, an odd value for a script index shifted
    // left by one, an even value for a CEvent pointer. The word 11 runs script 5. This relies on
    // CEvent addresses being even.
    const uintptr_t code = line->GetEvent(moment);
    if (code == 0) return;
    const int savedType = Event_CurrentType, savedNumber = Event_CurrentNumber, savedObject = Event_CurrentObject;
    Event_CurrentObject = timeline;
    Event_CurrentType = EVENT_TIMELINE_MOMENT;
    // Stores the time of the moment and not its index in the time line.
    Event_CurrentNumber = line->GetTime(moment);
    if (code & 1) EventCode_RunScript(int32_t(code >> 1), self, other);
    else reinterpret_cast<CEvent*>(code)->Run(self, other);
    Event_CurrentType = savedType;
    Event_CurrentNumber = savedNumber;
    Event_CurrentObject = savedObject;
}

// --- names -------------------------------------------------------------------

const char* Event_StepPrefix(int number) { return number == 1 ? "Begin" : number == 2 ? "End" : ""; }

// Fixed names are returned as literals, the others from a static buffer that the next formatted
// key name overwrites. Code 65 gives "A-key", 98 gives "Keypad-2" and 116 gives "F5".
const char* Event_KeyName(int code) {
    switch (code) {
        case 0: return "<no key>";
        case 1: return "<any key>";
        case 8: return "<Backspace>";
        case 9: return "<Tab>";
        case 13: return "<Enter>";
        case 16: return "<Shift>";
        case 17: return "<Ctrl>";
        case 18: return "<Alt>";
        case 27: return "<Escape>";
        case 32: return "<Space>";
        case 33: return "<Page Up>";
        case 34: return "<Page Down>";
        case 35: return "<End>";
        case 36: return "<Home>";
        case 37: return "<Left>";
        case 38: return "<Up>";
        case 39: return "<Right>";
        case 40: return "<Down>";
        case 45: return "<Insert>";
        case 46: return "<Delete>";
        case 106: return "Keypad *";
        case 107: return "Keypad +";
        case 109: return "Keypad -";
        case 110: return "Keypad .";
        case 111: return "Keypad /";
        default: break;
    }
    // In these two ranges the key code equals the ASCII code of the digit or capital letter, so it
    // prints directly as a character.
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) {
        std::snprintf(g_keyBuffer, sizeof g_keyBuffer, "%c-key", code);
    } else if (code >= 96 && code <= 105) {
        std::snprintf(g_keyBuffer, sizeof g_keyBuffer, "Keypad-%d", code - 96);
    } else if (code >= 112 && code <= 123) {
        std::snprintf(g_keyBuffer, sizeof g_keyBuffer, "F%d", code - 111);
    } else {
        return "<unknown>";
    }
    return g_keyBuffer;
}

// The numbers have gaps, such as 12 to 15 and 20, which give "<unknown>". Each range's bounds must
// match its table's length, because the number indexes the table directly. Number 17 is "Joystick
// 1 Right" and 38 is "Joystick 2 Button 3".
const char* Event_MouseName(int number) {
    static const char* const kFirst[] = {"Left Button",    "Right Button",  "Middle Button",   "No Button",
                                         "Left Pressed",   "Right Pressed", "Middle Pressed",  "Left Released",
                                         "Right Released", "Middle Released", "Mouse Enter",   "Mouse Leave"};
    static const char* const kJoystick[] = {"Left", "Right", "Up", "Down"};
    static const char* const kGlobal[] = {"Glob Left Button",   "Glob Right Button",   "Glob Middle Button",
                                          "Glob Left Pressed",  "Glob Right Pressed",  "Glob Middle Pressed",
                                          "Glob Left Released", "Glob Right Released", "Glob Middle Released"};
    static char buffer[64];
    if (number >= 0 && number <= 11) return kFirst[number];
    if (number >= 16 && number <= 19) {
        std::snprintf(buffer, sizeof buffer, "Joystick 1 %s", kJoystick[number - 16]);
    } else if (number >= 21 && number <= 28) {
        std::snprintf(buffer, sizeof buffer, "Joystick 1 Button %d", number - 20);
    } else if (number >= 31 && number <= 34) {
        std::snprintf(buffer, sizeof buffer, "Joystick 2 %s", kJoystick[number - 31]);
    } else if (number >= 36 && number <= 43) {
        std::snprintf(buffer, sizeof buffer, "Joystick 2 Button %d", number - 35);
    } else if (number >= 50 && number <= 58) {
        return kGlobal[number - 50];
    } else if (number == 60) {
        return "Mouse Wheel Up";
    } else if (number == 61) {
        return "Mouse Wheel Down";
    } else {
        return "<unknown>";
    }
    return buffer;
}

const char* Event_OtherName(int number) {
    static const char* const kFirst[] = {"Outside Room", "Intersect Boundary", "Game Start",    "Game End",
                                         "Room Start",   "Room End",           "No More Lives", "Animation End",
                                         "End Of Path",  "No More Health"};
    static char buffer[64];
    if (number >= 0 && number <= 9) return kFirst[number];
    // User events are counted from 0: number 10 is "User Defined 0" and 25 is "User Defined 15".
    if (number >= 10 && number <= 25) {
        std::snprintf(buffer, sizeof buffer, "User Defined %d", number - 10);
    } else if (number == 30) {
        return "Close Button";
    } else if (number >= 40 && number <= 47) {
        std::snprintf(buffer, sizeof buffer, "Outside View %d", number - 40);
    } else if (number >= 50 && number <= 57) {
        std::snprintf(buffer, sizeof buffer, "Boundary View %d", number - 50);
    } else if (number == 58) {
        return "Animation Update";
    } else {
        return "<unknown>";
    }
    return buffer;
}

// These numbers mean something only for the type EVENT_OTHER; 60 and 61 are wheel events when the
// type is EVENT_MOUSE.
const char* Event_AsyncName(int number) {
    switch (number) {
        case 60: return "Image Loaded";
        case 61: return "Sound Loaded";
        case 62: return "HTTP";
        case 63: return "Dialog";
        case 66: return "IAP";
        case 67: return "Cloud";
        case 68: return "Networking";
        case 69: return "Steam";
        case 70: return "Social";
        case 71: return "Push";
        case 72: return "Save-Load";
        default: return "<unknown>";
    }
}

// The compact form, used in the names of compiled code. The step prefix is joined without a space:
// number 1 gives "BeginStep", 2 gives "EndStep" and 0 plain "Step".
const char* Event_GetShortName(int type, int number) {
    char* b = g_nameBuffer;
    const size_t n = sizeof g_nameBuffer;
    switch (type) {
        case EVENT_CREATE: return "Create";
        case EVENT_DESTROY: return "Destroy";
        case EVENT_ALARM: std::snprintf(b, n, "Alarm %d", number); break;
        case EVENT_STEP: std::snprintf(b, n, "%s%s", Event_StepPrefix(number), "Step"); break;
        case EVENT_COLLISION: std::snprintf(b, n, "%s", Object_GetName(number)); break;
        case EVENT_KEYBOARD: std::snprintf(b, n, "%s", Event_KeyName(number)); break;
        case EVENT_MOUSE: std::snprintf(b, n, "%s", Event_MouseName(number)); break;
        case EVENT_OTHER:
            // Other events are split at 60: from there on the name comes from the async table,
            // below it from the general one.
            std::snprintf(b, n, "%s", number >= 60 ? Event_AsyncName(number) : Event_OtherName(number));
            break;
        case EVENT_DRAW: return "Draw";
        case EVENT_KEYPRESS: std::snprintf(b, n, "%s%s", "press ", Event_KeyName(number)); break;
        case EVENT_KEYRELEASE: std::snprintf(b, n, "%s%s", "release ", Event_KeyName(number)); break;
        default: return "<Unknown Event>";
    }
    return b;
}

// The long form for readers. It writes to the same buffer as the short form, so the two results
// cannot be used side by side without a copy.
const char* Event_GetName(int type, int number) {
    char* b = g_nameBuffer;
    const size_t n = sizeof g_nameBuffer;
    switch (type) {
        case EVENT_CREATE: return "Create Event";
        case EVENT_DESTROY: return "Destroy Event";
        case EVENT_ALARM: std::snprintf(b, n, "Alarm Event for alarm %d", number); break;
        // Step and collision events are named as a reader expects ("End Step Event",
        // "Collision Event with obj_wall"), not by the bare number or object glued on.
        case EVENT_STEP: std::snprintf(b, n, "%s%sStep Event", Event_StepPrefix(number), number == 1 || number == 2 ? " " : ""); break;
        case EVENT_COLLISION: {
            const char* with = Object_GetName(number);
            // An object that is missing or has an empty name is shown by its index, so the text
            // still tells which collision was meant.
            if (Object_Get(number) != nullptr && with[0] != '\0') std::snprintf(b, n, "Collision Event with %s", with);
            else std::snprintf(b, n, "Collision Event with object %d", number);
            break;
        }
        case EVENT_KEYBOARD: std::snprintf(b, n, "%s%s%s", "Keyboard Event for ", Event_KeyName(number), " Key"); break;
        case EVENT_MOUSE: std::snprintf(b, n, "%s%s", "Mouse Event for ", Event_MouseName(number)); break;
        case EVENT_OTHER:
            if (number >= 60) std::snprintf(b, n, "Async Event: %s", Event_AsyncName(number));
            else std::snprintf(b, n, "%s%s", "Other Event: ", Event_OtherName(number));
            break;
        case EVENT_DRAW: return "Draw Event";
        case EVENT_KEYPRESS: std::snprintf(b, n, "%s%s%s", "Key Press Event for ", Event_KeyName(number), " Key"); break;
        case EVENT_KEYRELEASE:
            std::snprintf(b, n, "%s%s%s", "Key Release Event for ", Event_KeyName(number), " Key");
            break;
        default: return "<Unknown Event>";
    }
    return b;
}
