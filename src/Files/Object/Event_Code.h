// The script engine as event code sees it: making, compiling and running the
// code object of an event or a time-line moment.
#pragma once

#include <cstdint>

class CCode;
class CInstance;

// Code over the package's compiled code at an index.
CCode* EventCode_FromIndex(int32_t codeIndex);
// A ticket for the code at a package index, made on first ask: the load
// makes no code object for an event that never runs. The code keeps the
// place in the package's code order it would have had if made now.
int32_t EventCode_Defer(int32_t codeIndex);
// The code of a ticket, made on the first call; null for an unknown ticket.
CCode* EventCode_Deferred(int32_t ticket);
// Makes every deferred code not made yet (the debugger lists them all).
void EventCode_MakeAllDeferred();
// Code over source text (not owned), not compiled yet.
CCode* EventCode_FromText(const char* text);
// Compiles under a name; false with the compiler's error text in *error.
bool EventCode_Compile(CCode* code, const char* name, const char** error);
// Runs with self and other; a failure has been reported, not thrown.
bool EventCode_Run(CInstance* self, CInstance* other, CCode* code);
// Runs a script with no arguments, the value discarded.
bool EventCode_RunScript(int32_t script, CInstance* self, CInstance* other);
// Deletes every code object made for events. Events never delete their code
// (an object type may be deleted while its own event runs), so the code lives
// until the tables that held the events are emptied as a whole.
void EventCode_FreeAll();
// Code objects made for events and not yet freed (tests).
int32_t EventCode_Count();

// Replacements for the two runners, for tools and tests that watch which code
// runs without an interpreter; null uses the script engine.
struct EventCodeHooks {
    bool (*run)(CInstance* self, CInstance* other, CCode* code) = nullptr;
    bool (*runScript)(int32_t script, CInstance* self, CInstance* other) = nullptr;
};
extern EventCodeHooks g_EventCodeHooks;
