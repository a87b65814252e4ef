// Event code and its dispatch: the code of one (kind, number) of an object
// type, the lookup through the parent chain, the running event's state, and
// the events' display names.
#pragma once

#include <cstdint>
#include <optional>

#include "Files/Code/Code_Exec.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Object/Event_Code.h"

class CCode;
class CInstance;

enum EventKind : int {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_TIMELINE_MOMENT = 100000,
};

class CEvent {
public:
    CEvent() = default;
    virtual ~CEvent() = default;  // the code object is not ours
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Fills the event from the action record at an offset of the package.
    bool Load(const ChunkSpan& package, uint32_t action);
    // The same with the package's bytecode flag already read. Bytecode
    // events take a place for their code, made when first asked for.
    bool Load(const ChunkSpan& package, uint32_t action, bool bytecode) {
        if (!package.Has(action, 64)) return false;
        if (!bytecode) return LoadText(package, action);
        int32_t index;
        std::memcpy(&index, package.base + action + 32, 4);
        m_pSource = "";
        m_pCode = nullptr;
        m_codeTicket = EventCode_Defer(index);
        return true;
    }
    bool Compile();
    bool Run(CInstance* self, CInstance* other);
    void Clear() {}
    bool HasCode() const { return m_pSource != nullptr; }
    // The code object, made on first ask for package code.
    CCode* Code() const { return m_pCode != nullptr || m_codeTicket < 0 ? m_pCode : MakeCode(); }

    mutable CCode* m_pCode = nullptr;
    // The source text inside the package; "" for bytecode; null when never loaded.
    const char* m_pSource = nullptr;

private:
    bool LoadText(const ChunkSpan& package, uint32_t action);
    CCode* MakeCode() const;
    mutable int32_t m_codeTicket = -1;  // package code not made yet
};

// The running event's state, saved and restored around every dispatch.
extern int Event_CurrentType;
extern int Event_CurrentNumber;
extern int Event_CurrentObject;
extern int Event_CurrentAction;
extern bool Event_ArgumentRelative;
extern int Event_Depth;

void PerformEvent(CInstance* self, CInstance* other, int objectIndex, int type, int number);
// PerformEvent with the handler already looked up (Event_FindHandler's
// result and where it was found), for passes that look up once per type.
void PerformFoundEvent(CInstance* self, CInstance* other, CEvent* event, int found, int type, int number);

// PerformFoundEvent for instance after instance of one pass, each its own
// self and other; the event's code run is set up once for them all.
class EventPass {
public:
    EventPass(CEvent* event, int found, int type, int number);
    EventPass(const EventPass&) = delete;
    EventPass& operator=(const EventPass&) = delete;
    void Perform(CInstance* inst);

private:
    CEvent* m_event;
    int m_found, m_type, m_number;
    std::optional<CodeRunPass> m_code;  // set up when the first instance runs
};

void PerformInstanceEvent(CInstance* self, CInstance* other, int type, int number);
void PerformEventAll(int type, int number);
void PerformTimelineMoment(CInstance* self, CInstance* other, int timeline, int moment);
CEvent* Event_FindHandler(int objectIndex, int type, int number, int* found);

const char* Event_GetShortName(int type, int number);
const char* Event_GetName(int type, int number);
const char* Event_StepPrefix(int number);
const char* Event_KeyName(int code);
const char* Event_MouseName(int number);
const char* Event_OtherName(int number);
const char* Event_AsyncName(int number);
