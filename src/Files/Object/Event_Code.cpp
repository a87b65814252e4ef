#include "Files/Object/Event_Code.h"

EventCodeHooks g_EventCodeHooks;

// Until the code objects and the interpreters are part of the build, event
// code cannot be made or run.
CCode* EventCode_FromIndex(int32_t) { return nullptr; }
CCode* EventCode_FromText(const char*) { return nullptr; }
bool EventCode_Compile(CCode*, const char*, const char** error) {
    *error = "";
    return true;
}
bool EventCode_Run(CInstance* self, CInstance* other, CCode* code) {
    if (g_EventCodeHooks.run != nullptr) return g_EventCodeHooks.run(self, other, code);
    return false;
}
bool EventCode_RunScript(int32_t script, CInstance* self, CInstance* other) {
    if (g_EventCodeHooks.runScript != nullptr) return g_EventCodeHooks.runScript(script, self, other);
    return false;
}
