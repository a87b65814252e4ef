// Data-structure handle tables and the directly called queue and map routines.
#include "Files/Function/Function_Data_Structures.h"

#include <cmath>
#include <cstdarg>

#include "Files/Code/Code_Error.h"
#include "Files/Support/DS_Common.h"
#include "Files/Support/DS_Grid.h"
#include "Files/Support/DS_List.h"
#include "Files/Support/DS_Map.h"
#include "Files/Support/DS_Priority.h"
#include "Files/Support/DS_Queue.h"
#include "Files/Support/DS_Stack.h"

DS_HandleTable<CDS_Stack> DS_StackTable;
DS_HandleTable<CDS_Queue> DS_QueueTable;
DS_HandleTable<CDS_List> DS_ListTable;
DS_HandleTable<CDS_Map> DS_MapTable;
DS_HandleTable<CDS_Priority> DS_PriorityTable;
DS_HandleTable<CDS_Grid> DS_GridTable;

bool DS_GridReleaseMode = false;
void DS_Grid_SetReleaseMode(bool release) { DS_GridReleaseMode = release; }

const char* const DS_ERROR_NO_STRUCTURE = "Data structure with index does not exist.";

int32_t DS_Map_AllocIndex() { return DS_MapTable.AllocIndex(); }
int32_t DS_List_AllocIndex() { return DS_ListTable.AllocIndex(); }
CDS_Map* DS_MapFromIndex(int32_t index) { return DS_MapTable.Get(index); }

CDS_Stack** DS_Stack_GetTable(int32_t* count) {
    *count = DS_StackTable.count;
    return DS_StackTable.slots;
}
CDS_Queue** DS_Queue_GetTable(int32_t* count) {
    *count = DS_QueueTable.count;
    return DS_QueueTable.slots;
}
CDS_Priority** DS_Priority_GetTable(int32_t* count) {
    *count = DS_PriorityTable.count;
    return DS_PriorityTable.slots;
}
CDS_Grid** DS_Grid_GetTable(int32_t* count) {
    *count = DS_GridTable.count;
    return DS_GridTable.slots;
}

bool DS_Exists(int32_t index, int32_t kind) {
    switch (kind) {
        case DS_KIND_MAP: return DS_MapTable.Get(index) != nullptr;
        case DS_KIND_LIST: return DS_ListTable.Get(index) != nullptr;
        case DS_KIND_STACK: return DS_StackTable.Get(index) != nullptr;
        case DS_KIND_QUEUE: return DS_QueueTable.Get(index) != nullptr;
        case DS_KIND_GRID: return DS_GridTable.Get(index) != nullptr;
        case DS_KIND_PRIORITY: return DS_PriorityTable.Get(index) != nullptr;
        default: return false;
    }
}

namespace {

template <typename T>
void FreeTable(DS_HandleTable<T>& table) {
    // Empty each slot before deleting, so a nested destroy finds nothing twice.
    for (int32_t i = 0; i < table.count; ++i) {
        T* p = table.slots[i];
        table.slots[i] = nullptr;
        delete p;
    }
    MemoryManager::Free(table.slots);
    table = DS_HandleTable<T>{};
}

// Index arguments: rounded to the nearest integer, halves to even; anything
// that is not a number names no structure.
int32_t IndexArg(const VMValue* v) {
    switch (Value_Kind(v)) {
        case VALUE_REAL: {
            double d = v->real;
            if (!(d > -2147483648.5 && d < 2147483647.5)) return -1;
            return static_cast<int32_t>(std::nearbyint(d));
        }
        case VALUE_INT32: return v->v32;
        case VALUE_INT64: return (v->v64 >= INT32_MIN && v->v64 <= INT32_MAX) ? static_cast<int32_t>(v->v64) : -1;
        default: return -1;
    }
}

CDS_Queue* QueueArg(int32_t argc, const VMValue* args) {
    CDS_Queue* q = argc > 0 ? DS_QueueTable.Get(IndexArg(&args[0])) : nullptr;
    if (q == nullptr) Code_Error_Report(DS_ERROR_NO_STRUCTURE, 0);
    return q;
}

void SetReal(VMValue* v, double d) { Value_SetReal(v, d); }

}  // namespace

void DS_FreeAllTables() {
    FreeTable(DS_ListTable);
    FreeTable(DS_MapTable);
    FreeTable(DS_StackTable);
    FreeTable(DS_QueueTable);
    FreeTable(DS_PriorityTable);
    FreeTable(DS_GridTable);
}

void F_DsQueueCreate(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    int32_t index = DS_QueueTable.AllocIndex();
    DS_QueueTable.slots[index] = new CDS_Queue();
    SetReal(result, index);
}

void F_DsQueueEnqueue(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    CDS_Queue* q = QueueArg(argc, args);
    if (q == nullptr) return;
    for (int32_t i = 1; i < argc; ++i) q->Enqueue(&args[i]);
}

void F_DsQueueDequeue(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    CDS_Queue* q = QueueArg(argc, args);
    if (q == nullptr) return;
    VMValue* v = q->Dequeue();
    if (v == nullptr) {
        SetReal(result, 0);
        return;
    }
    DS_StoreValue(result, v);
    result->kind &= VALUE_KIND_MASK;  // game code never sees the nested marks
}

void F_DsQueueSize(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    CDS_Queue* q = QueueArg(argc, args);
    if (q != nullptr) SetReal(result, q->Size());
}

void F_DsQueueClear(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    CDS_Queue* q = QueueArg(argc, args);
    if (q != nullptr) q->Clear();
}

void F_DsMapDestroy(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    int32_t index = argc > 0 ? IndexArg(&args[0]) : -1;
    if (index < 0 || index >= DS_MapTable.count) {
        Code_Error_Report(DS_ERROR_NO_STRUCTURE, 0);
        return;
    }
    // An empty slot is ignored silently.
    CDS_Map* map = DS_MapTable.slots[index];
    DS_MapTable.slots[index] = nullptr;
    delete map;
}

int DS_QueueCreate() {
    VMValue result{};
    F_DsQueueCreate(&result, nullptr, nullptr, 0, nullptr);
    return static_cast<int>(std::lrint(result.real));
}

void DS_QueueEnqueueValues(int queue, int count, ...) {
    if (queue < 0 || count <= 0) return;
    va_list list;
    va_start(list, count);
    for (int i = 0; i < count; ++i) {
        double real = va_arg(list, double);
        const char* text = va_arg(list, const char*);
        VMValue args[2] = {};
        args[0].real = queue;
        if (text != nullptr) {
            Value_SetString(&args[1], text);
        } else {
            args[1].real = real;
        }
        VMValue result{};
        F_DsQueueEnqueue(&result, nullptr, nullptr, 2, args);
        Value_Free(&args[1]);
    }
    va_end(list);
}

void DS_QueueDequeue(int queue, VMValue* out) {
    out->v64 = 0;
    out->kind = VALUE_REAL;
    if (queue < 0) return;
    VMValue arg{};
    arg.real = queue;
    F_DsQueueDequeue(out, nullptr, nullptr, 1, &arg);
}

int DS_QueueSize(int queue) {
    if (queue < 0) return 0;
    VMValue arg{}, result{};
    arg.real = queue;
    F_DsQueueSize(&result, nullptr, nullptr, 1, &arg);
    return static_cast<int>(result.real);
}

void DS_QueueClear(int queue) {
    if (queue < 0) return;
    VMValue arg{}, result{};
    arg.real = queue;
    F_DsQueueClear(&result, nullptr, nullptr, 1, &arg);
}
