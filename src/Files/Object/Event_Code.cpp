#include "Files/Object/Event_Code.h"

#include <algorithm>
#include <new>
#include <vector>

#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Value.h"
#include "Files/Object/RecordBlocks.h"
#include "Files/Script/Script_Main.h"

EventCodeHooks g_EventCodeHooks;

namespace {
std::vector<CCode*> g_codes;

// Package code of events comes in blocks of records, so a chunk of
// thousands of events takes a handful of allocations rather than three per
// event. The blocks go as a whole when the codes do.
RecordBlocks g_blocks;

CCode* Keep(CCode* code) {
    g_codes.push_back(code);
    return code;
}

struct Deferred {
    int32_t codeIndex;
    uint32_t order;
    CCode* code;
};
// The first g_deferredCount entries are taken; growing is kept out of the
// path every loaded event takes.
std::vector<Deferred> g_deferred;
size_t g_deferredCount = 0;

[[gnu::noinline]] void GrowDeferred() {
    // Mostly one event per code entry: room for them at once.
    g_deferred.resize(std::max(g_deferred.size() * 2, size_t(std::max(g_CodePackage.codeCount, 16))));
}
}  // namespace

int32_t EventCode_Defer(int32_t codeIndex) {
    if (g_deferredCount == g_deferred.size()) GrowDeferred();
    g_deferred[g_deferredCount] = {codeIndex, Code_ReserveOrder(), nullptr};
    return int32_t(g_deferredCount++);
}

CCode* EventCode_Deferred(int32_t ticket) {
    if (ticket < 0 || size_t(ticket) >= g_deferredCount) return nullptr;
    Deferred& d = g_deferred[size_t(ticket)];
    if (d.code == nullptr)
        d.code = Keep(CCode::CCode_IndexInRecord(g_blocks.Next(CCode::IndexRecordSize()), d.codeIndex, false, d.order));
    return d.code;
}

void EventCode_MakeAllDeferred() {
    for (size_t i = 0; i < g_deferredCount; ++i) EventCode_Deferred(int32_t(i));
}

CCode* EventCode_FromIndex(int32_t codeIndex) {
    return Keep(CCode::CCode_IndexInRecord(g_blocks.Next(CCode::IndexRecordSize()), codeIndex, false));
}

CCode* EventCode_FromText(const char* text) { return Keep(new CCode(text, false)); }

bool EventCode_Compile(CCode* code, const char* name, const char** error) {
    *error = "";
    if (code == nullptr) return true;
    if (code->Compile(name)) return true;
    *error = CodeErrorText != nullptr ? CodeErrorText : "";
    return false;
}

bool EventCode_Run(CInstance* self, CInstance* other, CCode* code) {
    if (g_EventCodeHooks.run != nullptr) return g_EventCodeHooks.run(self, other, code);
    if (code == nullptr) return true;
    VMValue result{};
    const bool ok = Code_ExecuteAndReport(self, other, code, &result);
    Value_Free(&result);
    return ok;
}

bool EventCode_RunScript(int32_t script, CInstance* self, CInstance* other) {
    if (g_EventCodeHooks.runScript != nullptr) return g_EventCodeHooks.runScript(script, self, other);
    VMValue result{};
    const bool ok = Script_Perform(script, self, other, 0, &result, nullptr);
    Value_Free(&result);
    return ok;
}

void EventCode_FreeAll() {
    // Newest first: each code then sits at the head of the package's code
    // list, so unlinking it does not walk the list.
    for (auto it = g_codes.rbegin(); it != g_codes.rend(); ++it) {
        if ((*it)->InRecord()) CCode::DestroyInRecord(*it);
        else delete *it;
    }
    g_codes.clear();
    g_deferred.clear();
    g_deferredCount = 0;
    g_blocks.FreeAll();
}

int32_t EventCode_Count() { return int32_t(g_codes.size()); }
