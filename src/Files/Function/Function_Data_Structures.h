// The handle tables through which game code names its data structures by a
// small index (one table and one number space per kind), and the routines of
// the queue and map built-ins that the rest of the runtime calls directly.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"
#include "Platform/MemoryManager.h"

class CInstance;
class CDS_Stack;
class CDS_Queue;
class CDS_List;
class CDS_Map;
class CDS_Priority;
class CDS_Grid;

template <typename T>
struct DS_HandleTable {
    T** slots = nullptr;
    int32_t count = 0;     // one more than the highest index handed out
    int32_t capacity = 0;  // slots allocated

    // The container of a valid index, else null.
    T* Get(int32_t index) const { return index >= 0 && index < count ? slots[index] : nullptr; }

    // The first empty slot, else a new one at the end (16 more slots when full).
    int32_t AllocIndex() {
        for (int32_t i = 0; i < count; ++i) {
            if (slots[i] == nullptr) return i;
        }
        if (count >= capacity) {
            capacity = count + 16;
            slots = static_cast<T**>(MEM_REALLOC(slots, sizeof(T*) * static_cast<size_t>(capacity)));
        }
        slots[count] = nullptr;
        return count++;
    }
};

// Kind codes of ds_exists.
enum DSKind { DS_KIND_MAP = 1, DS_KIND_LIST = 2, DS_KIND_STACK = 3, DS_KIND_QUEUE = 4, DS_KIND_GRID = 5, DS_KIND_PRIORITY = 6 };

extern DS_HandleTable<CDS_Stack> DS_StackTable;
extern DS_HandleTable<CDS_Queue> DS_QueueTable;
extern DS_HandleTable<CDS_List> DS_ListTable;
extern DS_HandleTable<CDS_Map> DS_MapTable;
extern DS_HandleTable<CDS_Priority> DS_PriorityTable;
extern DS_HandleTable<CDS_Grid> DS_GridTable;

int32_t DS_Map_AllocIndex();
int32_t DS_List_AllocIndex();
CDS_Map* DS_MapFromIndex(int32_t index);

CDS_Stack** DS_Stack_GetTable(int32_t* count);
CDS_Queue** DS_Queue_GetTable(int32_t* count);
CDS_Priority** DS_Priority_GetTable(int32_t* count);
CDS_Grid** DS_Grid_GetTable(int32_t* count);

// Whether index is valid in the table of a kind code (any other code: false).
bool DS_Exists(int32_t index, int32_t kind);

// Release mode points ds_grid_get and ds_grid_set at routines without the
// handle and coordinate checks: no report, no message, and the cell found by
// its number x + y * width. A missing grid or a number outside the cells
// still reaches nothing (get gives real 0).
extern bool DS_GridReleaseMode;
void DS_Grid_SetReleaseMode(bool release);

// Destroys every container left in the tables and frees them (process exit).
void DS_FreeAllTables();

extern const char* const DS_ERROR_NO_STRUCTURE;  // "Data structure with index does not exist."

void F_DsQueueCreate(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
void F_DsQueueEnqueue(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
void F_DsQueueDequeue(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
void F_DsQueueSize(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
void F_DsQueueClear(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
void F_DsMapDestroy(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
// With one argument (internal callers only), that many buckets.
void F_DsMapCreate(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
void F_DsMapClear(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
void F_DsMapAdd(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
void F_DsMapFindValue(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
void F_DsListCreate(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
void F_DsListSize(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
void F_DsListFindValue(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);

// Adds (string key, real) or (string key, text) as ds_map_add does: an
// existing key keeps its value. A map index that names nothing is ignored.
void DS_Map_AddReal(int32_t map, const char* key, double real);
void DS_Map_AddString(int32_t map, const char* key, const char* text);

// Registers every ds_ routine.
void InitDSFunctions();

// Queue helpers for the rest of the runtime; nothing (0) for a negative index.
int DS_QueueCreate();
// count items of {double real, const char* text or null}: the text when given.
void DS_QueueEnqueueValues(int queue, int count, ...);
// out must be free; it receives the dequeued value (the real 0 when empty).
void DS_QueueDequeue(int queue, VMValue* out);
int DS_QueueSize(int queue);
void DS_QueueClear(int queue);
