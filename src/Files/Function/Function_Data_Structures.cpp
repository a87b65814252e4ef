// Data-structure handle tables and the directly called queue and map routines.
#include "Files/Function/Function_Data_Structures.h"

#include <cmath>
#include <cstdarg>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Counts.h"
#include "Files/Function/Function_DS_Secure.h"
#include "Files/Support/DS_Common.h"
#include "Files/Support/DS_Grid.h"
#include "Files/Support/DS_List.h"
#include "Files/Support/DS_Map.h"
#include "Files/Support/DS_Priority.h"
#include "Files/Support/DS_Queue.h"
#include "Files/Support/DS_Stack.h"

// Gives game code its stacks, queues, lists, maps, priority queues and grids, each kind in its own
// handle table. A handle is a slot number: creation fills a slot and returns the number, and later
// calls turn their first argument back into a pointer through IndexArg and the table. A null slot
// means nothing lives there. Values mostly leave through ReturnCopy, which strips the nested
// marks; ReturnStored keeps them where ownership moves out. InitDSFunctions binds the script
// names, and the DS_Queue helpers at the end let C++ code call the queue routines with arguments
// built by hand.
DS_HandleTable<CDS_Stack> DS_StackTable;
DS_HandleTable<CDS_Queue> DS_QueueTable;
DS_HandleTable<CDS_List> DS_ListTable;
DS_HandleTable<CDS_Map> DS_MapTable;
DS_HandleTable<CDS_Priority> DS_PriorityTable;
DS_HandleTable<CDS_Grid> DS_GridTable;

// DS_Grid_SetReleaseMode writes this and swaps the grid routines in the same call. Setting the
// flag alone would swap nothing.
bool DS_GridReleaseMode = false;

// Also the refusal text in the count rules below, so too few arguments to an add or push reads the
// same as a bad handle.
const char* const DS_ERROR_NO_STRUCTURE = "Data structure with index does not exist.";

// Only reserves a number. The caller still has to put a container in that slot, as CreateIn does.
int32_t DS_Map_AllocIndex() { return DS_MapTable.AllocIndex(); }
int32_t DS_List_AllocIndex() { return DS_ListTable.AllocIndex(); }
// Unlike Resolve, this reports nothing for a missing map, so the caller must test for null.
CDS_Map* DS_MapFromIndex(int32_t index) { return DS_MapTable.Get(index); }

// Hands out the live slot array, not a copy. Entries of destroyed stacks are null, so a caller
// walking up to count must test each one.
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

// The kind is needed because the tables number their slots separately: index 0 can be a live list
// and a live map at once. An unknown kind answers false.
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
        // The slot is read into p first, since this line drops the table's only pointer to the
        // container.
        table.slots[i] = nullptr;
        delete p;
    }
    MemoryManager::Free(table.slots);
    // Without this reset the table would keep its old count and a pointer to freed memory.
    table = DS_HandleTable<T>{};
}

// Index arguments: rounded to the nearest integer, halves to even; anything
// that is not a number names no structure.
int32_t IndexArg(const VMValue* v) {
    switch (Value_Kind(v)) {
        case VALUE_REAL: {
            double d = v->real;
            // The range is tested before the cast, because casting a double that does not fit an
            // int32 is undefined. 2147483647.4 still rounds to the largest int32, while
            // 2147483647.5 would round past it. NaN fails both comparisons, so the negated form
            // sends it to -1 too.
            if (!(d > -2147483648.5 && d < 2147483647.5)) return -1;
            // In the default rounding mode 1.7 gives 2, 2.5 gives 2 and 3.5 gives 4.
            return static_cast<int32_t>(std::nearbyint(d));
        }
        case VALUE_INT32: return v->v32;
        // A 64-bit value that does not fit is refused instead of being cut down, since its low
        // half could name some other live structure.
        case VALUE_INT64: return (v->v64 >= INT32_MIN && v->v64 <= INT32_MAX) ? static_cast<int32_t>(v->v64) : -1;
        default: return -1;
    }
}

// With no arguments at all the handle counts as missing, so args is not read. A null return has
// already been reported, and callers just leave.
CDS_Queue* QueueArg(int32_t argc, const VMValue* args) {
    CDS_Queue* q = argc > 0 ? DS_QueueTable.Get(IndexArg(&args[0])) : nullptr;
    if (q == nullptr) Code_Error_Report(DS_ERROR_NO_STRUCTURE, 0);
    return q;
}

void SetReal(VMValue* v, double d) { Value_SetReal(v, d); }

}  // namespace

// Each table is emptied in full before the next. Lists and maps can own one another, so deleting
// one may look into the other's table; it then finds either live slots, emptied ones or a reset
// table.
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
    // The slot is filled straight after its number is taken, so the handle returned below names a
    // real queue.
    DS_QueueTable.slots[index] = new CDS_Queue();
    SetReal(result, index);
}

// The structure, then the values; a stack or list takes one value at least.
const BuiltinCounts kEnqueueCounts{1, INT32_MAX, -1, 0, DS_ERROR_NO_STRUCTURE};
// The first number is the fewest arguments, the second the most. With 2, a call that gives only
// the structure is refused; with the 1 in kEnqueueCounts it is accepted.
const BuiltinCounts kAddCounts{2, INT32_MAX, -1, 0, DS_ERROR_NO_STRUCTURE};

void F_DsQueueEnqueue(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // The count is tested before the queue is looked up, the reverse of F_DsStackPush and
    // F_DsListAdd.
    if (!Arg_CountFits(kEnqueueCounts, argc, args)) {
        Code_Error_Report(kEnqueueCounts.refusal, 0);
        return;
    }
    CDS_Queue* q = QueueArg(argc, args);
    if (q == nullptr) return;
    // Values go in from left to right. With the queue alone, argc is 1 and the loop does not run,
    // so nothing is added and nothing reported.
    for (int32_t i = 1; i < argc; ++i) q->Enqueue(&args[i]);
}

void F_DsQueueDequeue(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    CDS_Queue* q = QueueArg(argc, args);
    if (q == nullptr) return;
    VMValue* v = q->Dequeue();
    // An empty queue gives 0, which game code cannot tell from a stored 0 without asking for the
    // size first.
    if (v == nullptr) {
        SetReal(result, 0);
        return;
    }
    DS_StoreValue(result, v);
    result->kind &= VALUE_KIND_MASK;  // game code never sees the nested marks
}

void F_DsQueueSize(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    CDS_Queue* q = QueueArg(argc, args);
    // When the queue is missing the result is left as the caller set it; DS_QueueSize relies on
    // that to get 0.
    if (q != nullptr) SetReal(result, q->Size());
}

void F_DsQueueClear(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    CDS_Queue* q = QueueArg(argc, args);
    if (q != nullptr) q->Clear();
}

void F_DsMapDestroy(VMValue*, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    int32_t index = argc > 0 ? IndexArg(&args[0]) : -1;
    // The bounds are tested by hand instead of through Get, because Get gives null both for a
    // number outside the table and for an empty slot, and only the first is reported here.
    if (index < 0 || index >= DS_MapTable.count) {
        Code_Error_Report(DS_ERROR_NO_STRUCTURE, 0);
        return;
    }
    // An empty slot is ignored silently.
    CDS_Map* map = DS_MapTable.slots[index];
    // Emptied before the delete, so a nested structure that leads back to this map does not delete
    // it a second time. Deleting null below is harmless.
    DS_MapTable.slots[index] = nullptr;
    delete map;
}

namespace {

// ---- shared frame ---------------------------------------------------------

int32_t IndexArgTrunc(const VMValue* v) {
    // Drops the fraction where IndexArg rounds: 2.7 names structure 2 here and 3 there.
    // ds_stack_push, ds_list_find_index and ds_grid_sort read their handle this way, so the two
    // must not be swapped without changing what a fractional handle means.
    switch (Value_Kind(v)) {
        case VALUE_REAL: return Real_TruncToInt32(v->real);
        case VALUE_INT32: return v->v32;
        case VALUE_INT64: return (v->v64 >= INT32_MIN && v->v64 <= INT32_MAX) ? static_cast<int32_t>(v->v64) : -1;
        default: return -1;
    }
}

// The one place where the shared routines report a bad handle. Callers that get null return
// without a second message.
template <typename T>
T* Resolve(DS_HandleTable<T>& table, int32_t index) {
    T* p = table.Get(index);
    if (p == nullptr) Code_Error_Report(DS_ERROR_NO_STRUCTURE, 0);
    return p;
}

// Takes the handle from the first argument, rounded. With no arguments it looks up -1, which names
// nothing, so the report still comes.
template <typename T>
T* Resolve(DS_HandleTable<T>& table, int32_t argc, const VMValue* args) {
    return Resolve(table, argc > 0 ? IndexArg(&args[0]) : -1);
}

// A copy of a stored value for game code: the nested marks stay behind.
void ReturnCopy(VMValue* result, const VMValue* v) {
    // Null stands for nothing found: an empty stack, an absent key, a position outside a list or
    // grid. All of these reach game code as 0.
    if (v == nullptr) {
        Result_Real(result, 0);
        return;
    }
    DS_StoreValue(result, v);
    // The marks are cleared on the result only, after the store, so the value inside the container
    // stays marked and owned.
    result->kind &= VALUE_KIND_MASK;
}

// A copy of a stored value with its nested marks.
void ReturnStored(VMValue* result, const VMValue* v) { DS_StoreValue(result, v); }

// A container that wrote no text gives an empty string. Otherwise the buffer itself goes to the
// result, so it must not be freed here.
void ReturnText(VMValue* result, char* text) {
    if (text == nullptr) {
        Result_String(result, "");
        return;
    }
    Result_TakeString(result, text);
}

#define DS_ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

// The caller has already built the container, so this only finds it a slot. The returned handle is
// the slot number as a real.
template <typename T>
void CreateIn(DS_HandleTable<T>& table, VMValue* result, T* container) {
    int32_t index = table.AllocIndex();
    table.slots[index] = container;
    Result_Real(result, index);
}

// Stack, queue, priority and grid: an empty slot is an error too.
template <typename T>
void DestroyStrict(DS_HandleTable<T>& table, int32_t argc, VMValue* args) {
    int32_t index = argc > 0 ? IndexArg(&args[0]) : -1;
    // A non-null p also proves that index lies inside the table, so the write to slots[index]
    // needs no bounds test.
    T* p = Resolve(table, index);
    if (p == nullptr) return;
    // The slot is cleared first, so the handle is already dead while the destructor runs.
    table.slots[index] = nullptr;
    delete p;
}

// The destination is argument 0 and the source argument 1. When the destination is missing the
// source is not looked up, so a call with two bad handles makes one report.
template <typename T>
void CopyInto(DS_HandleTable<T>& table, int32_t argc, VMValue* args) {
    T* dst = Resolve(table, argc > 0 ? IndexArg(&args[0]) : -1);
    if (dst == nullptr) return;
    T* src = Resolve(table, argc > 1 ? IndexArg(&args[1]) : -1);
    // Copying a structure onto itself stops here, so Assign is never asked to replace contents
    // with themselves.
    if (src == nullptr || src == dst) return;
    dst->Assign(src);
}

template <typename T>
void WriteOut(DS_HandleTable<T>& table, VMValue* result, int32_t argc, VMValue* args) {
    T* p = Resolve(table, argc, args);
    if (p == nullptr) return;
    // Starts as null, so if Write sets nothing, ReturnText turns it into an empty string.
    char* text = nullptr;
    p->Write(&text);
    ReturnText(result, text);
}

template <typename T>
void ReadIn(DS_HandleTable<T>& table, int32_t argc, VMValue* args) {
    T* p = Resolve(table, argc, args);
    if (p == nullptr) return;
    // A missing text is passed over: nothing is read and nothing said.
    const char* text = argc > 1 && !Arg_IsMissingText(args, 1) ? Arg_Text(args, 1) : nullptr;
    // The text replaces nothing unless it exists, but the structure is looked up first, so a bad
    // handle is reported even when the text is missing.
    if (text != nullptr) p->Read(text);
}

// Serves each kind that has Size. A missing structure is reported and leaves the result alone; it
// is not answered with 0.
template <typename T>
void SizeOf(DS_HandleTable<T>& table, VMValue* result, int32_t argc, VMValue* args) {
    if (T* p = Resolve(table, argc, args)) Result_Real(result, p->Size());
}

// A missing structure is not reported as empty: the result stays as it was.
template <typename T>
void EmptyOf(DS_HandleTable<T>& table, VMValue* result, int32_t argc, VMValue* args) {
    if (T* p = Resolve(table, argc, args)) Result_Bool(result, p->Empty());
}

// ---- all kinds ------------------------------------------------------------

DS_ROUTINE(F_DsSetPrecision) {
    (void)argc;
    // The sign is dropped, so -0.01 and 0.01 set the same precision.
    DS_SetPrecision(std::fabs(Arg_Real(args, 0)));
    Result_Real(result, 0);
}

DS_ROUTINE(F_DsExists) {
    if (argc < 2) return;
    // A bad handle is an ordinary answer here, so DS_Exists is used instead of Resolve and nothing
    // is reported.
    Result_Bool(result, DS_Exists(IndexArg(&args[0]), Arg_Int(args, 1)));
}

// ---- stacks -----------------------------------------------------------------

DS_ROUTINE(F_DsStackCreate) {
    (void)argc, (void)args;
    CreateIn(DS_StackTable, result, new CDS_Stack());
}
DS_ROUTINE(F_DsStackDestroy) { (void)result, DestroyStrict(DS_StackTable, argc, args); }
DS_ROUTINE(F_DsStackClear) {
    (void)result;
    if (CDS_Stack* s = Resolve(DS_StackTable, argc, args)) s->Clear();
}
DS_ROUTINE(F_DsStackCopy) { (void)result, CopyInto(DS_StackTable, argc, args); }
DS_ROUTINE(F_DsStackSize) { SizeOf(DS_StackTable, result, argc, args); }
DS_ROUTINE(F_DsStackEmpty) { EmptyOf(DS_StackTable, result, argc, args); }
DS_ROUTINE(F_DsStackPush) {
    (void)result;
    // The handle is truncated here but rounded in the other stack routines: 1.7 pushes to stack 1,
    // while ds_stack_size reads the same number as stack 2.
    CDS_Stack* s = Resolve(DS_StackTable, argc > 0 ? IndexArgTrunc(&args[0]) : -1);
    if (s == nullptr) return;
    // The stack is looked up first, so a call with a bad handle and no value makes one report, not
    // two.
    if (!Arg_CountFits(kAddCounts, argc, args)) {
        Code_Error_Report(kAddCounts.refusal, 0);
        return;
    }
    for (int32_t i = 1; i < argc; ++i) s->Push(&args[i]);
}
DS_ROUTINE(F_DsStackPop) {
    // An empty stack gives 0, through the null case of ReturnCopy. The same goes for ds_stack_top.
    if (CDS_Stack* s = Resolve(DS_StackTable, argc, args)) ReturnCopy(result, s->Pop());
}
DS_ROUTINE(F_DsStackTop) {
    if (CDS_Stack* s = Resolve(DS_StackTable, argc, args)) ReturnCopy(result, s->Top());
}
DS_ROUTINE(F_DsStackWrite) { WriteOut(DS_StackTable, result, argc, args); }
DS_ROUTINE(F_DsStackRead) { (void)result, ReadIn(DS_StackTable, argc, args); }

// ---- queues (create, enqueue, dequeue, size and clear are above) ----------

DS_ROUTINE(F_DsQueueDestroy) { (void)result, DestroyStrict(DS_QueueTable, argc, args); }
DS_ROUTINE(F_DsQueueCopy) { (void)result, CopyInto(DS_QueueTable, argc, args); }
DS_ROUTINE(F_DsQueueEmpty) { EmptyOf(DS_QueueTable, result, argc, args); }
DS_ROUTINE(F_DsQueueHead) {
    // Looks at the value without removing it; an empty queue gives 0.
    if (CDS_Queue* q = Resolve(DS_QueueTable, argc, args)) ReturnCopy(result, q->Head());
}
DS_ROUTINE(F_DsQueueTail) {
    if (CDS_Queue* q = Resolve(DS_QueueTable, argc, args)) ReturnCopy(result, q->Tail());
}
DS_ROUTINE(F_DsQueueWrite) { WriteOut(DS_QueueTable, result, argc, args); }
DS_ROUTINE(F_DsQueueRead) { (void)result, ReadIn(DS_QueueTable, argc, args); }

// ---- lists ------------------------------------------------------------------

CDS_List* ListArg(int32_t argc, const VMValue* args) { return Resolve(DS_ListTable, argc, args); }

DS_ROUTINE(F_DsListDestroy) {
    (void)result;
    int32_t index = argc > 0 ? IndexArg(&args[0]) : -1;
    // Only a number outside the table is an error here, unlike DestroyStrict, where an empty slot
    // is one as well.
    if (index < 0 || index >= DS_ListTable.count) {
        Code_Error_Report(DS_ERROR_NO_STRUCTURE, 0);
        return;
    }
    // An empty slot is ignored silently; the slot empties first so nested
    // structures naming this list find nothing to destroy twice.
    CDS_List* list = DS_ListTable.slots[index];
    DS_ListTable.slots[index] = nullptr;
    delete list;
}
DS_ROUTINE(F_DsListClear) {
    (void)result;
    if (CDS_List* l = ListArg(argc, args)) l->Clear();
}
DS_ROUTINE(F_DsListCopy) { (void)result, CopyInto(DS_ListTable, argc, args); }
DS_ROUTINE(F_DsListEmpty) { EmptyOf(DS_ListTable, result, argc, args); }
DS_ROUTINE(F_DsListAdd) {
    (void)result;
    CDS_List* l = ListArg(argc, args);
    if (l == nullptr) return;
    // Needs the list and at least one value, so ds_list_add with just the list is refused with the
    // no-structure text.
    if (!Arg_CountFits(kAddCounts, argc, args)) {
        Code_Error_Report(kAddCounts.refusal, 0);
        return;
    }
    // Starts at 1 because args[0] is the list itself. The values are added in argument order.
    for (int32_t i = 1; i < argc; ++i) l->Add(&args[i]);
}
DS_ROUTINE(F_DsListInsert) {
    (void)result;
    // A call with too few arguments changes nothing and reports nothing; only a missing list is
    // reported.
    if (CDS_List* l = ListArg(argc, args); l != nullptr && argc >= 3) l->Insert(Arg_Int(args, 1), &args[2]);
}
DS_ROUTINE(F_DsListReplace) {
    (void)result;
    if (CDS_List* l = ListArg(argc, args); l != nullptr && argc >= 3) l->Replace(Arg_Int(args, 1), &args[2]);
}
DS_ROUTINE(F_DsListDelete) {
    (void)result;
    if (CDS_List* l = ListArg(argc, args); l != nullptr && argc >= 2) l->Delete(Arg_Int(args, 1));
}
DS_ROUTINE(F_DsListFindIndex) {
    // Truncates the handle, as ds_stack_push does, so a fractional one may name a different list
    // than in the other list routines.
    CDS_List* l = Resolve(DS_ListTable, argc > 0 ? IndexArgTrunc(&args[0]) : -1);
    // The value to look for is passed with its kind, so the list decides how kinds compare.
    if (l != nullptr && argc >= 2) Result_Real(result, l->FindIndex(&args[1]));
}
// Sets the mark on the element itself, through the pointer from Get, so the list treats the number
// as a nested structure from then on. The bit is added to whatever the kind already holds. The
// copy returned is plain, and a position outside the list leaves the result alone.
template <uint32_t Mark>
DS_ROUTINE(F_DsListMarkAs) {
    CDS_List* l = ListArg(argc, args);
    if (l == nullptr || argc < 2) return;
    VMValue* v = l->Get(Arg_Int(args, 1));
    if (v == nullptr) return;
    v->kind |= Mark;
    ReturnCopy(result, v);
}
DS_ROUTINE(F_DsListSort) {
    (void)result;
    // The flag picks the direction; without it nothing is sorted.
    if (CDS_List* l = ListArg(argc, args); l != nullptr && argc >= 2) l->Sort(Arg_Flag(args, 1));
}
DS_ROUTINE(F_DsListShuffle) {
    (void)result;
    if (CDS_List* l = ListArg(argc, args)) l->Shuffle();
}
DS_ROUTINE(F_DsListWrite) { WriteOut(DS_ListTable, result, argc, args); }
DS_ROUTINE(F_DsListRead) { (void)result, ReadIn(DS_ListTable, argc, args); }

// What the set routines return: nothing, the value just written, or the one it replaced. The pre
// forms use New and the post forms Old.
enum class Give { Nothing, New, Old };

// One body for ds_list_set and its pre and post forms. G is fixed at compile time, so only the
// branches on position depend on the call.
template <Give G>
DS_ROUTINE(F_DsListSetAny) {
    CDS_List* l = ListArg(argc, args);
    if (l == nullptr || argc < 3) return;
    int32_t position = Arg_Int(args, 1);
    // The old value is asked for only when the position can exist. For a negative or too large
    // one, control falls to the plain Set below and the result stays as it was.
    if (G == Give::Old && position >= 0 && position < DS_LIST_MAX_SIZE) {
        VMValue old{};
        l->Set(position, &args[2], &old);
        // The old value goes back as it was stored, its mark included: the
        // list no longer names what it owned, so whatever takes it next does.
        ReturnStored(result, &old);
        // The local holds its own value after the store above, so it is released here or a
        // replaced string would leak.
        Value_Free(&old);
        return;
    }
    l->Set(position, &args[2]);
    // The answer comes from the argument, not from the list, so it is the same whether or not Set
    // accepted the position.
    if (G == Give::New) ReturnCopy(result, &args[2]);
}

// ---- maps -------------------------------------------------------------------

CDS_Map* MapArg(int32_t argc, const VMValue* args) { return Resolve(DS_MapTable, argc, args); }

// Keys never carry the marks.
VMValue PlainKey(const VMValue* key) {
    // This copies the struct alone. A string key still shares its text with the argument, so the
    // copy must not be freed and is good only for the length of the call.
    VMValue k = *key;
    k.kind &= VALUE_KIND_MASK;
    return k;
}

DS_ROUTINE(F_DsMapClearImpl) {
    (void)result;
    if (CDS_Map* m = MapArg(argc, args)) m->Clear();
}
DS_ROUTINE(F_DsMapCopy) { (void)result, CopyInto(DS_MapTable, argc, args); }
DS_ROUTINE(F_DsMapSize) { SizeOf(DS_MapTable, result, argc, args); }
DS_ROUTINE(F_DsMapEmpty) { EmptyOf(DS_MapTable, result, argc, args); }
// Adds and replies whether the map took the pair. Only the key loses its marks; the value is
// passed as it came.
DS_ROUTINE(F_DsMapAddImpl) {
    CDS_Map* m = MapArg(argc, args);
    if (m == nullptr || argc < 3) return;
    VMValue key = PlainKey(&args[1]);
    Result_Bool(result, m->Add(&key, &args[2]));
}
// Replies with nothing. ds_map_add and ds_map_replace are the forms that tell the caller what
// happened.
DS_ROUTINE(F_DsMapSet) {
    (void)result;
    CDS_Map* m = MapArg(argc, args);
    if (m == nullptr || argc < 3) return;
    VMValue key = PlainKey(&args[1]);
    m->Set(&key, &args[2]);
}
DS_ROUTINE(F_DsMapSetPre) {
    // Done before the map is looked up, so the new value is returned even when the map turns out
    // to be missing. The list form returns it only when its list exists.
    if (argc >= 3) ReturnCopy(result, &args[2]);
    CDS_Map* m = MapArg(argc, args);
    if (m == nullptr || argc < 3) return;
    VMValue key = PlainKey(&args[1]);
    m->Set(&key, &args[2]);
}
DS_ROUTINE(F_DsMapSetPost) {
    CDS_Map* m = MapArg(argc, args);
    if (m == nullptr || argc < 3) return;
    VMValue key = PlainKey(&args[1]);
    // Starts zeroed, so there is a defined value to return and free if Set has no earlier one to
    // put in it.
    VMValue old{};
    m->Set(&key, &args[2], &old);
    ReturnStored(result, &old);  // as stored, as for ds_list_set_post
    Value_Free(&old);
}
DS_ROUTINE(F_DsMapReplace) {
    CDS_Map* m = MapArg(argc, args);
    if (m == nullptr || argc < 3) return;
    VMValue key = PlainKey(&args[1]);
    Result_Bool(result, m->Replace(&key, &args[2]));
}

// These concern the value argument only. A missing map in argument 0 is reported by MapArg with
// the general text.
const char* const DS_ERROR_BAD_LIST_VALUE = "Invalid list index for value";
const char* const DS_ERROR_BAD_MAP_VALUE = "Invalid map index for value";

// ds_map_add_list and its siblings: the value must be a plain real naming a
// live list (or map); the map then owns it.
template <uint32_t Mark, bool Replace>
DS_ROUTINE(F_DsMapNested) {
    CDS_Map* m = MapArg(argc, args);
    if (m == nullptr || argc < 3) return;
    // The kind must equal VALUE_REAL exactly, so integers and reals that already carry a mark are
    // refused. The second is what keeps a marked value from being given a second owner. The number
    // is truncated before the test: 3.9 passes if structure 3 lives.
    bool valid = args[2].kind == VALUE_REAL &&
                 (Mark == VALUE_MARK_LIST ? DS_Exists(Real_TruncToInt32(args[2].real), DS_KIND_LIST)
                                          : DS_Exists(Real_TruncToInt32(args[2].real), DS_KIND_MAP));
    if (!valid) {
        Code_Error_Report(Mark == VALUE_MARK_LIST ? DS_ERROR_BAD_LIST_VALUE : DS_ERROR_BAD_MAP_VALUE, 0);
        return;
    }
    VMValue key = PlainKey(&args[1]);
    VMValue value = args[2];
    // The mark goes on a local copy, so the script's own argument stays a plain number.
    value.kind = VALUE_REAL | Mark;
    // Replace picks between the two at compile time: ds_map_add_list and ds_map_add_map call Add,
    // ds_map_replace_list and ds_map_replace_map call Replace.
    Result_Bool(result, Replace ? m->Replace(&key, &value) : m->Add(&key, &value));
}
DS_ROUTINE(F_DsMapDelete) {
    (void)result;
    CDS_Map* m = MapArg(argc, args);
    if (m == nullptr || argc < 2) return;
    VMValue key = PlainKey(&args[1]);
    m->Delete(&key);
}
DS_ROUTINE(F_DsMapExists) {
    CDS_Map* m = MapArg(argc, args);
    if (m == nullptr || argc < 2) return;
    VMValue key = PlainKey(&args[1]);
    // The way to tell an absent key from a stored 0, since ds_map_find_value gives 0 for both.
    Result_Bool(result, m->Exists(&key));
}
DS_ROUTINE(F_DsMapFindValueImpl) {
    CDS_Map* m = MapArg(argc, args);
    if (m == nullptr || argc < 2) return;
    VMValue key = PlainKey(&args[1]);
    DSMapEntry* e = m->Find(&key);
    // Find returns the entry, so the null test must come before taking the address of its value.
    ReturnCopy(result, e != nullptr ? &e->value : nullptr);
}
DS_ROUTINE(F_DsMapFindFirst) {
    if (CDS_Map* m = MapArg(argc, args)) ReturnCopy(result, m->FindFirst());
}
DS_ROUTINE(F_DsMapFindLast) {
    if (CDS_Map* m = MapArg(argc, args)) ReturnCopy(result, m->FindLast());
}
DS_ROUTINE(F_DsMapFindNext) {
    CDS_Map* m = MapArg(argc, args);
    if (m == nullptr || argc < 2) return;
    VMValue key = PlainKey(&args[1]);
    // Past the last key FindNext yields null and the script gets 0, so a walk that uses 0 as a key
    // cannot tell it from the end.
    ReturnCopy(result, m->FindNext(&key));
}
DS_ROUTINE(F_DsMapFindPrevious) {
    CDS_Map* m = MapArg(argc, args);
    if (m == nullptr || argc < 2) return;
    VMValue key = PlainKey(&args[1]);
    ReturnCopy(result, m->FindPrevious(&key));
}
DS_ROUTINE(F_DsMapWrite) { WriteOut(DS_MapTable, result, argc, args); }
DS_ROUTINE(F_DsMapRead) { (void)result, ReadIn(DS_MapTable, argc, args); }

// ---- priority queues --------------------------------------------------------

CDS_Priority* PriorityArg(int32_t argc, const VMValue* args) { return Resolve(DS_PriorityTable, argc, args); }

DS_ROUTINE(F_DsPriorityCreate) {
    (void)argc, (void)args;
    CreateIn(DS_PriorityTable, result, new CDS_Priority());
}
DS_ROUTINE(F_DsPriorityDestroy) { (void)result, DestroyStrict(DS_PriorityTable, argc, args); }
DS_ROUTINE(F_DsPriorityClear) {
    (void)result;
    if (CDS_Priority* p = PriorityArg(argc, args)) p->Clear();
}
DS_ROUTINE(F_DsPriorityCopy) { (void)result, CopyInto(DS_PriorityTable, argc, args); }
DS_ROUTINE(F_DsPrioritySize) { SizeOf(DS_PriorityTable, result, argc, args); }
DS_ROUTINE(F_DsPriorityEmpty) { EmptyOf(DS_PriorityTable, result, argc, args); }
DS_ROUTINE(F_DsPriorityAdd) {
    (void)result;
    // Argument 1 is the value and argument 2 its priority, the same order as in
    // ds_priority_change_priority.
    if (CDS_Priority* p = PriorityArg(argc, args); p != nullptr && argc >= 3) p->Add(&args[1], &args[2]);
}
DS_ROUTINE(F_DsPriorityChangePriority) {
    (void)result;
    if (CDS_Priority* p = PriorityArg(argc, args); p != nullptr && argc >= 3) p->ChangePriority(&args[1], &args[2]);
}
DS_ROUTINE(F_DsPriorityFindPriority) {
    if (CDS_Priority* p = PriorityArg(argc, args); p != nullptr && argc >= 2) ReturnCopy(result, p->FindPriority(&args[1]));
}
DS_ROUTINE(F_DsPriorityDeleteValue) {
    (void)result;
    if (CDS_Priority* p = PriorityArg(argc, args); p != nullptr && argc >= 2) p->DeleteValue(&args[1]);
}
// Four built-ins in one body: Max picks the end of the queue, Delete whether the value is also
// taken out.
template <bool Max, bool Delete>
DS_ROUTINE(F_DsPriorityExtreme) {
    CDS_Priority* p = PriorityArg(argc, args);
    if (p == nullptr) return;
    // Finding leaves the value in the queue, so a pointer to it is enough. Nothing here may free
    // it.
    if (!Delete) {
        ReturnCopy(result, Max ? p->FindMax() : p->FindMin());
        return;
    }
    // A deleted value no longer lives in the queue, so it is moved into this local, copied to the
    // result and then released. It starts zeroed, so it can be freed even if nothing was put in
    // it.
    VMValue out{};
    if (Max) {
        p->DeleteMax(&out);
    } else {
        p->DeleteMin(&out);
    }
    ReturnCopy(result, &out);
    Value_Free(&out);
}
DS_ROUTINE(F_DsPriorityWrite) { WriteOut(DS_PriorityTable, result, argc, args); }
DS_ROUTINE(F_DsPriorityRead) { (void)result, ReadIn(DS_PriorityTable, argc, args); }

// ---- grids ------------------------------------------------------------------

CDS_Grid* GridArg(int32_t argc, const VMValue* args) { return Resolve(DS_GridTable, argc, args); }

DS_ROUTINE(F_DsGridCreate) {
    if (argc < 2) return;
    // Width first, then height. With fewer than two arguments no grid is made and the result is
    // left alone.
    CreateIn(DS_GridTable, result, new CDS_Grid(Arg_Int(args, 0), Arg_Int(args, 1)));
}
DS_ROUTINE(F_DsGridDestroy) { (void)result, DestroyStrict(DS_GridTable, argc, args); }
DS_ROUTINE(F_DsGridCopy) { (void)result, CopyInto(DS_GridTable, argc, args); }
DS_ROUTINE(F_DsGridResize) {
    (void)result;
    CDS_Grid* g = GridArg(argc, args);
    if (g == nullptr || argc < 3) return;
    // Both sizes are tested as reals before the grid is touched, so a refused call leaves its
    // cells as they were.
    if (Arg_Real(args, 1) <= 0 || Arg_Real(args, 2) <= 0) {
        Code_Error_Report("Error: Can not resize a grid with a dimension of 0\n", 1);
        return;
    }
    g->Resize(Arg_Int(args, 1), Arg_Int(args, 2));
}
DS_ROUTINE(F_DsGridWidth) {
    if (CDS_Grid* g = GridArg(argc, args)) Result_Real(result, g->GetWidth());
}
DS_ROUTINE(F_DsGridHeight) {
    if (CDS_Grid* g = GridArg(argc, args)) Result_Real(result, g->GetHeight());
}
DS_ROUTINE(F_DsGridClear) {
    (void)result;
    if (CDS_Grid* g = GridArg(argc, args); g != nullptr && argc >= 2) g->Clear(&args[1]);
}

// The operation is fixed per script name: this instance adds for ds_grid_add and multiplies for
// ds_grid_multiply. The handle is passed along with the cell because the grid object is not told
// its own number otherwise.
template <int Operation>
DS_ROUTINE(F_DsGridCell) {
    (void)result;
    CDS_Grid* g = GridArg(argc, args);
    if (g != nullptr && argc >= 4) g->CellOperation(IndexArg(&args[0]), Operation, Arg_Int(args, 1), Arg_Int(args, 2), &args[3]);
}
template <Give G>
DS_ROUTINE(F_DsGridSetAny) {
    CDS_Grid* g = GridArg(argc, args);
    if (g == nullptr || argc < 4) return;
    int32_t x = Arg_Int(args, 1), y = Arg_Int(args, 2);
    // Fetched once and used for both the old value and the write, so the two cannot refer to
    // different cells.
    VMValue* cell = g->Get(x, y);
    if (cell == nullptr) {
        g->CellOperation(IndexArg(&args[0]), DS_OP_SET, x, y, &args[3]);  // writes the out-of-bounds line
        return;
    }
    // Must come before the store on the next line, which overwrites the cell. The old value loses
    // its marks here, unlike the post forms of list and map.
    if (G == Give::Old) ReturnCopy(result, cell);
    DS_StoreValue(cell, &args[3]);
    if (G == Give::New) ReturnCopy(result, &args[3]);
}
// Arguments 1 to 4 are the corners of the region and argument 5 the value, applied to each cell
// with the operation chosen at compile time.
template <int Operation>
DS_ROUTINE(F_DsGridRegion) {
    (void)result;
    CDS_Grid* g = GridArg(argc, args);
    if (g != nullptr && argc >= 6)
        g->RegionOperation(Operation, Arg_Int(args, 1), Arg_Int(args, 2), Arg_Int(args, 3), Arg_Int(args, 4), &args[5]);
}
// The centre and radius stay reals, since a disk need not be centred on a cell. The value follows
// as argument 4.
template <int Operation>
DS_ROUTINE(F_DsGridDisk) {
    (void)result;
    CDS_Grid* g = GridArg(argc, args);
    if (g != nullptr && argc >= 5)
        g->DiskOperation(Operation, Arg_Real(args, 1), Arg_Real(args, 2), Arg_Real(args, 3), &args[4]);
}
template <int Operation>
DS_ROUTINE(F_DsGridGridRegion) {
    (void)result;
    // The count is tested first because the source handle in args[1] is read without a further
    // check.
    if (argc < 8) return;
    CDS_Grid* dst = GridArg(argc, args);
    if (dst == nullptr) return;
    CDS_Grid* src = Resolve(DS_GridTable, IndexArg(&args[1]));
    if (src == nullptr) return;
    // The destination is the object the call is made on and the source is passed in. The two may
    // be the same grid, which is not filtered out here as CopyInto does.
    dst->GridRegionOperation(Operation, src, Arg_Int(args, 2), Arg_Int(args, 3), Arg_Int(args, 4), Arg_Int(args, 5),
                             Arg_Int(args, 6), Arg_Int(args, 7));
}
DS_ROUTINE(F_DsGridGet) {
    CDS_Grid* g = GridArg(argc, args);
    // A cell outside the grid gives 0. A missing grid is reported and leaves the result alone.
    if (g != nullptr && argc >= 3) ReturnCopy(result, g->Get(Arg_Int(args, 1), Arg_Int(args, 2)));
}

// Release mode's routines: no report and no message, and the cell is found
// by its number alone, so a column past the edge reads on in the next row.
// A missing grid or a number outside the cells still reaches nothing.
VMValue* UncheckedCell(int32_t argc, const VMValue* args) {
    // With too few arguments the grid counts as missing, so args is not read beyond its end. In a
    // grid 5 wide, column 6 of row 0 is cell number 6, which is column 1 of row 1.
    CDS_Grid* g = argc >= 3 ? DS_GridTable.Get(IndexArg(&args[0])) : nullptr;
    return g != nullptr ? g->GetLinear(Arg_Int(args, 1), Arg_Int(args, 2)) : nullptr;
}
DS_ROUTINE(F_DsGridSetUnchecked) {
    (void)result;
    if (argc < 4) return;
    // A write that reaches no cell is dropped without a word, where the checked form writes its
    // out-of-bounds line.
    if (VMValue* cell = UncheckedCell(argc, args)) DS_StoreValue(cell, &args[3]);
}
// Gives 0 for a missing grid as well as for a missing cell, while F_DsGridGet leaves the result
// untouched when the grid is missing.
DS_ROUTINE(F_DsGridGetUnchecked) { ReturnCopy(result, UncheckedCell(argc, args)); }

using RegionStat = void (CDS_Grid::*)(VMValue*, int, int, int, int);
using DiskStat = void (CDS_Grid::*)(VMValue*, double, double, double);
using RegionSearch = void (CDS_Grid::*)(VMValue*, int, int, int, int, const VMValue*);
using DiskSearch = void (CDS_Grid::*)(VMValue*, double, double, double, const VMValue*);

// The member function is a template argument, so sum, max, min and mean share the argument
// handling. A new region statistic needs only a method with this signature and a line in
// InitDSFunctions.
template <RegionStat Stat>
DS_ROUTINE(F_DsGridRegionStat) {
    CDS_Grid* g = GridArg(argc, args);
    if (g == nullptr || argc < 5) return;
    VMValue out{};
    (g->*Stat)(&out, Arg_Int(args, 1), Arg_Int(args, 2), Arg_Int(args, 3), Arg_Int(args, 4));
    ReturnCopy(result, &out);
    // The statistic may be a string, so the local is released once the result has its value.
    Value_Free(&out);
}
// As the region form, but with a real centre and radius, which makes one argument fewer: 4 instead
// of 5.
template <DiskStat Stat>
DS_ROUTINE(F_DsGridDiskStat) {
    CDS_Grid* g = GridArg(argc, args);
    if (g == nullptr || argc < 4) return;
    VMValue out{};
    (g->*Stat)(&out, Arg_Real(args, 1), Arg_Real(args, 2), Arg_Real(args, 3));
    ReturnCopy(result, &out);
    Value_Free(&out);
}
// The value to look for is argument 5, after the four corners, and is passed by address, so the
// search sees its kind as well.
template <RegionSearch Search>
DS_ROUTINE(F_DsGridRegionSearch) {
    CDS_Grid* g = GridArg(argc, args);
    if (g == nullptr || argc < 6) return;
    VMValue out{};
    (g->*Search)(&out, Arg_Int(args, 1), Arg_Int(args, 2), Arg_Int(args, 3), Arg_Int(args, 4), &args[5]);
    ReturnCopy(result, &out);
    Value_Free(&out);
}
// Here the value to look for is argument 4, since a disk takes three numbers, not four.
template <DiskSearch Search>
DS_ROUTINE(F_DsGridDiskSearch) {
    CDS_Grid* g = GridArg(argc, args);
    if (g == nullptr || argc < 5) return;
    VMValue out{};
    (g->*Search)(&out, Arg_Real(args, 1), Arg_Real(args, 2), Arg_Real(args, 3), &args[4]);
    ReturnCopy(result, &out);
    Value_Free(&out);
}
DS_ROUTINE(F_DsGridShuffle) {
    (void)result;
    if (CDS_Grid* g = GridArg(argc, args)) g->Shuffle();
}
DS_ROUTINE(F_DsGridWrite) { WriteOut(DS_GridTable, result, argc, args); }
DS_ROUTINE(F_DsGridRead) { (void)result, ReadIn(DS_GridTable, argc, args); }
DS_ROUTINE(F_DsGridSort) {
    (void)result;
    // The strictest argument test of the family: exactly three, each an unmarked real. Anything
    // else returns silently, even when the handle is bad.
    if (argc != 3) return;
    for (int32_t i = 0; i < 3; ++i)
        if (args[i].kind != VALUE_REAL) return;
    CDS_Grid* g = Resolve(DS_GridTable, IndexArgTrunc(&args[0]));
    if (g == nullptr) return;
    // The column is truncated, so 1.9 sorts by column 1. The direction is 1 above 0.5 and -1
    // otherwise: true gives 1, while 0 and 0.5 give -1.
    g->Sort(Real_TruncToInt32(args[1].real), args[2].real > 0.5 ? 1 : -1);
}

#undef DS_ROUTINE

}  // namespace

// Swaps the routines behind two script names. It replaces entries that InitDSFunctions registers,
// so it belongs after that call; running InitDSFunctions later would register the checked forms
// again.
void DS_Grid_SetReleaseMode(bool release) {
    DS_GridReleaseMode = release;
    // Only plain set and get change. The pre and post forms, and all region and disk routines,
    // stay checked in both modes.
    Code_Function_Replace("ds_grid_set", release ? F_DsGridSetUnchecked : F_DsGridSetAny<Give::Nothing>);
    Code_Function_Replace("ds_grid_get", release ? F_DsGridGetUnchecked : F_DsGridGet);
}

void F_DsListCreate(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    CreateIn(DS_ListTable, result, new CDS_List());
}

void F_DsListSize(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    SizeOf(DS_ListTable, result, argc, args);
}

void F_DsListFindValue(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    CDS_List* l = ListArg(argc, args);
    // A position outside the list gives 0, while a missing list is reported and leaves the result
    // alone.
    if (l != nullptr && argc >= 2) ReturnCopy(result, l->Get(Arg_Int(args, 1)));
}

// With one argument (internal callers), the bucket count, truncated.
void F_DsMapCreate(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    CreateIn(DS_MapTable, result, argc > 0 ? new CDS_Map(Arg_IntTrunc(args, 0)) : new CDS_Map());
}


// The Impl version sits in the unnamed namespace and cannot be called from other files, so this
// forwards to it with external linkage. F_DsMapAdd and F_DsMapFindValue do the same.
void F_DsMapClear(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args) {
    F_DsMapClearImpl(result, self, other, argc, args);
}

void F_DsMapAdd(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args) {
    F_DsMapAddImpl(result, self, other, argc, args);
}

void F_DsMapFindValue(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args) {
    F_DsMapFindValueImpl(result, self, other, argc, args);
}

// For C++ callers. A missing map is passed over in silence, and the null text tells AddPair to use
// the number.
void DS_Map_AddReal(int32_t map, const char* key, double real) {
    if (CDS_Map* m = DS_MapTable.Get(map)) m->AddPair(key, real, nullptr);
}

void DS_Map_AddString(int32_t map, const char* key, const char* text) {
    // A null text is turned into an empty one, because null would make AddPair store the number 0
    // instead of a string.
    if (CDS_Map* m = DS_MapTable.Get(map)) m->AddPair(key, 0, text != nullptr ? text : "");
}

// Binds each script name to its routine. The last number is the argument count and includes the
// structure's handle, so ds_list_add's relatives such as ds_list_insert take 3: list, position,
// value.
void InitDSFunctions() {
    Code_Function_Register("ds_set_precision", F_DsSetPrecision, 1);
    Code_Function_Register("ds_exists", F_DsExists, 2);

    Code_Function_Register("ds_stack_create", F_DsStackCreate, 0);
    Code_Function_Register("ds_stack_destroy", F_DsStackDestroy, 1);
    Code_Function_Register("ds_stack_clear", F_DsStackClear, 1);
    Code_Function_Register("ds_stack_copy", F_DsStackCopy, 2);
    Code_Function_Register("ds_stack_size", F_DsStackSize, 1);
    Code_Function_Register("ds_stack_empty", F_DsStackEmpty, 1);
    // A count of -1 marks a call with a varying number of arguments. Its limits come from the rule
    // set on the next line, which needs the name to be registered first; ds_queue_enqueue and
    // ds_list_add follow the same pattern.
    Code_Function_Register("ds_stack_push", F_DsStackPush, -1);
    Code_Function_SetCounts("ds_stack_push", &kAddCounts);
    Code_Function_Register("ds_stack_pop", F_DsStackPop, 1);
    Code_Function_Register("ds_stack_top", F_DsStackTop, 1);
    Code_Function_Register("ds_stack_write", F_DsStackWrite, 1);
    Code_Function_Register("ds_stack_read", F_DsStackRead, 2);

    Code_Function_Register("ds_queue_create", F_DsQueueCreate, 0);
    Code_Function_Register("ds_queue_destroy", F_DsQueueDestroy, 1);
    Code_Function_Register("ds_queue_clear", F_DsQueueClear, 1);
    Code_Function_Register("ds_queue_copy", F_DsQueueCopy, 2);
    Code_Function_Register("ds_queue_size", F_DsQueueSize, 1);
    Code_Function_Register("ds_queue_empty", F_DsQueueEmpty, 1);
    Code_Function_Register("ds_queue_enqueue", F_DsQueueEnqueue, -1);
    Code_Function_SetCounts("ds_queue_enqueue", &kEnqueueCounts);
    Code_Function_Register("ds_queue_dequeue", F_DsQueueDequeue, 1);
    Code_Function_Register("ds_queue_head", F_DsQueueHead, 1);
    Code_Function_Register("ds_queue_tail", F_DsQueueTail, 1);
    Code_Function_Register("ds_queue_write", F_DsQueueWrite, 1);
    Code_Function_Register("ds_queue_read", F_DsQueueRead, 2);

    Code_Function_Register("ds_list_create", F_DsListCreate, 0);
    Code_Function_Register("ds_list_destroy", F_DsListDestroy, 1);
    Code_Function_Register("ds_list_clear", F_DsListClear, 1);
    Code_Function_Register("ds_list_copy", F_DsListCopy, 2);
    Code_Function_Register("ds_list_size", F_DsListSize, 1);
    Code_Function_Register("ds_list_empty", F_DsListEmpty, 1);
    Code_Function_Register("ds_list_add", F_DsListAdd, -1);
    Code_Function_SetCounts("ds_list_add", &kAddCounts);
    Code_Function_Register("ds_list_insert", F_DsListInsert, 3);
    Code_Function_Register("ds_list_replace", F_DsListReplace, 3);
    Code_Function_Register("ds_list_delete", F_DsListDelete, 2);
    Code_Function_Register("ds_list_find_index", F_DsListFindIndex, 2);
    Code_Function_Register("ds_list_find_value", F_DsListFindValue, 2);
    Code_Function_Register("ds_list_mark_as_list", F_DsListMarkAs<VALUE_MARK_LIST>, 2);
    Code_Function_Register("ds_list_mark_as_map", F_DsListMarkAs<VALUE_MARK_MAP>, 2);
    Code_Function_Register("ds_list_sort", F_DsListSort, 2);
    Code_Function_Register("ds_list_shuffle", F_DsListShuffle, 1);
    Code_Function_Register("ds_list_write", F_DsListWrite, 1);
    Code_Function_Register("ds_list_read", F_DsListRead, 2);
    Code_Function_Register("ds_list_set", F_DsListSetAny<Give::Nothing>, 3);
    Code_Function_Register("ds_list_set_pre", F_DsListSetAny<Give::New>, 3);
    Code_Function_Register("ds_list_set_post", F_DsListSetAny<Give::Old>, 3);

    // Scripts pass no arguments, so they get a map of the default size.
    Code_Function_Register("ds_map_create", F_DsMapCreate, 0);
    Code_Function_Register("ds_map_destroy", F_DsMapDestroy, 1);
    Code_Function_Register("ds_map_clear", F_DsMapClear, 1);
    Code_Function_Register("ds_map_copy", F_DsMapCopy, 2);
    Code_Function_Register("ds_map_size", F_DsMapSize, 1);
    Code_Function_Register("ds_map_empty", F_DsMapEmpty, 1);
    Code_Function_Register("ds_map_add", F_DsMapAdd, 3);
    Code_Function_Register("ds_map_set", F_DsMapSet, 3);
    Code_Function_Register("ds_map_set_pre", F_DsMapSetPre, 3);
    Code_Function_Register("ds_map_set_post", F_DsMapSetPost, 3);
    // Marks and the add or replace choice are template arguments, so the four nested-map names
    // differ only in these two values.
    Code_Function_Register("ds_map_add_list", F_DsMapNested<VALUE_MARK_LIST, false>, 3);
    Code_Function_Register("ds_map_add_map", F_DsMapNested<VALUE_MARK_MAP, false>, 3);
    Code_Function_Register("ds_map_replace", F_DsMapReplace, 3);
    Code_Function_Register("ds_map_replace_list", F_DsMapNested<VALUE_MARK_LIST, true>, 3);
    Code_Function_Register("ds_map_replace_map", F_DsMapNested<VALUE_MARK_MAP, true>, 3);
    Code_Function_Register("ds_map_delete", F_DsMapDelete, 2);
    Code_Function_Register("ds_map_exists", F_DsMapExists, 2);
    Code_Function_Register("ds_map_find_value", F_DsMapFindValue, 2);
    Code_Function_Register("ds_map_find_first", F_DsMapFindFirst, 1);
    Code_Function_Register("ds_map_find_last", F_DsMapFindLast, 1);
    Code_Function_Register("ds_map_find_next", F_DsMapFindNext, 2);
    Code_Function_Register("ds_map_find_previous", F_DsMapFindPrevious, 2);
    Code_Function_Register("ds_map_write", F_DsMapWrite, 1);
    Code_Function_Register("ds_map_read", F_DsMapRead, 2);
    Code_Function_Register("ds_map_secure_save", F_DsMapSecureSave, 2);
    Code_Function_Register("ds_map_secure_load", F_DsMapSecureLoad, 1);

    Code_Function_Register("ds_priority_create", F_DsPriorityCreate, 0);
    Code_Function_Register("ds_priority_destroy", F_DsPriorityDestroy, 1);
    Code_Function_Register("ds_priority_clear", F_DsPriorityClear, 1);
    Code_Function_Register("ds_priority_copy", F_DsPriorityCopy, 2);
    Code_Function_Register("ds_priority_size", F_DsPrioritySize, 1);
    Code_Function_Register("ds_priority_empty", F_DsPriorityEmpty, 1);
    Code_Function_Register("ds_priority_add", F_DsPriorityAdd, 3);
    Code_Function_Register("ds_priority_change_priority", F_DsPriorityChangePriority, 3);
    Code_Function_Register("ds_priority_find_priority", F_DsPriorityFindPriority, 2);
    Code_Function_Register("ds_priority_delete_value", F_DsPriorityDeleteValue, 2);
    Code_Function_Register("ds_priority_delete_min", F_DsPriorityExtreme<false, true>, 1);
    Code_Function_Register("ds_priority_find_min", F_DsPriorityExtreme<false, false>, 1);
    Code_Function_Register("ds_priority_delete_max", F_DsPriorityExtreme<true, true>, 1);
    Code_Function_Register("ds_priority_find_max", F_DsPriorityExtreme<true, false>, 1);
    Code_Function_Register("ds_priority_write", F_DsPriorityWrite, 1);
    Code_Function_Register("ds_priority_read", F_DsPriorityRead, 2);

    Code_Function_Register("ds_grid_create", F_DsGridCreate, 2);
    Code_Function_Register("ds_grid_destroy", F_DsGridDestroy, 1);
    Code_Function_Register("ds_grid_copy", F_DsGridCopy, 2);
    Code_Function_Register("ds_grid_resize", F_DsGridResize, 3);
    Code_Function_Register("ds_grid_width", F_DsGridWidth, 1);
    Code_Function_Register("ds_grid_height", F_DsGridHeight, 1);
    Code_Function_Register("ds_grid_clear", F_DsGridClear, 2);
    // Starts as the checked form, and so does ds_grid_get below; release mode swaps both later.
    Code_Function_Register("ds_grid_set", F_DsGridSetAny<Give::Nothing>, 4);
    Code_Function_Register("ds_grid_set_pre", F_DsGridSetAny<Give::New>, 4);
    Code_Function_Register("ds_grid_set_post", F_DsGridSetAny<Give::Old>, 4);
    Code_Function_Register("ds_grid_add", F_DsGridCell<DS_OP_ADD>, 4);
    Code_Function_Register("ds_grid_multiply", F_DsGridCell<DS_OP_MULTIPLY>, 4);
    Code_Function_Register("ds_grid_set_region", F_DsGridRegion<DS_OP_SET>, 6);
    Code_Function_Register("ds_grid_add_region", F_DsGridRegion<DS_OP_ADD>, 6);
    Code_Function_Register("ds_grid_multiply_region", F_DsGridRegion<DS_OP_MULTIPLY>, 6);
    Code_Function_Register("ds_grid_set_disk", F_DsGridDisk<DS_OP_SET>, 5);
    Code_Function_Register("ds_grid_add_disk", F_DsGridDisk<DS_OP_ADD>, 5);
    Code_Function_Register("ds_grid_multiply_disk", F_DsGridDisk<DS_OP_MULTIPLY>, 5);
    Code_Function_Register("ds_grid_set_grid_region", F_DsGridGridRegion<DS_OP_SET>, 8);
    Code_Function_Register("ds_grid_add_grid_region", F_DsGridGridRegion<DS_OP_ADD>, 8);
    Code_Function_Register("ds_grid_multiply_grid_region", F_DsGridGridRegion<DS_OP_MULTIPLY>, 8);
    Code_Function_Register("ds_grid_get", F_DsGridGet, 3);
    Code_Function_Register("ds_grid_get_sum", F_DsGridRegionStat<&CDS_Grid::GetSum>, 5);
    Code_Function_Register("ds_grid_get_max", F_DsGridRegionStat<&CDS_Grid::GetMax>, 5);
    Code_Function_Register("ds_grid_get_min", F_DsGridRegionStat<&CDS_Grid::GetMin>, 5);
    Code_Function_Register("ds_grid_get_mean", F_DsGridRegionStat<&CDS_Grid::GetMean>, 5);
    Code_Function_Register("ds_grid_get_disk_sum", F_DsGridDiskStat<&CDS_Grid::GetDiskSum>, 4);
    Code_Function_Register("ds_grid_get_disk_max", F_DsGridDiskStat<&CDS_Grid::GetDiskMax>, 4);
    Code_Function_Register("ds_grid_get_disk_min", F_DsGridDiskStat<&CDS_Grid::GetDiskMin>, 4);
    Code_Function_Register("ds_grid_get_disk_mean", F_DsGridDiskStat<&CDS_Grid::GetDiskMean>, 4);
    Code_Function_Register("ds_grid_value_exists", F_DsGridRegionSearch<&CDS_Grid::ValueExists>, 6);
    Code_Function_Register("ds_grid_value_x", F_DsGridRegionSearch<&CDS_Grid::ValueX>, 6);
    Code_Function_Register("ds_grid_value_y", F_DsGridRegionSearch<&CDS_Grid::ValueY>, 6);
    Code_Function_Register("ds_grid_value_disk_exists", F_DsGridDiskSearch<&CDS_Grid::ValueDiskExists>, 5);
    Code_Function_Register("ds_grid_value_disk_x", F_DsGridDiskSearch<&CDS_Grid::ValueDiskX>, 5);
    Code_Function_Register("ds_grid_value_disk_y", F_DsGridDiskSearch<&CDS_Grid::ValueDiskY>, 5);
    Code_Function_Register("ds_grid_shuffle", F_DsGridShuffle, 1);
    Code_Function_Register("ds_grid_write", F_DsGridWrite, 1);
    Code_Function_Register("ds_grid_read", F_DsGridRead, 2);
    Code_Function_Register("ds_grid_sort", F_DsGridSort, 3);
}

int DS_QueueCreate() {
    VMValue result{};
    // Runs the script routine itself, so a queue made here is the same as one made by game code
    // and either side can use the handle.
    F_DsQueueCreate(&result, nullptr, nullptr, 0, nullptr);
    return static_cast<int>(std::lrint(result.real));
}

// Takes count pairs after the fixed arguments, each a double followed by a text pointer. A
// non-null text is stored as a string, otherwise the number is used: the pairs 1.5, null and 0.0,
// "a" enqueue 1.5 and then "a".
void DS_QueueEnqueueValues(int queue, int count, ...) {
    if (queue < 0 || count <= 0) return;
    va_list list;
    va_start(list, count);
    for (int i = 0; i < count; ++i) {
        // Both halves of a pair are read on each round, even though one is ignored, or the next
        // round would start in the wrong place. The caller must pass a real double: an int such as
        // 1 would be misread.
        double real = va_arg(list, double);
        const char* text = va_arg(list, const char*);
        VMValue args[2] = {};
        // Only the number is set. The kind stays zero from the initialiser, and IndexArg reads the
        // handle by that kind.
        args[0].real = queue;
        if (text != nullptr) {
            Value_SetString(&args[1], text);
        } else {
            args[1].real = real;
        }
        VMValue result{};
        // One call per value, so the order is kept, but a missing queue is reported once for each
        // value.
        F_DsQueueEnqueue(&result, nullptr, nullptr, 2, args);
        // The string made above belongs to this function, so it is released before the next round
        // builds another.
        Value_Free(&args[1]);
    }
    va_end(list);
}

void DS_QueueDequeue(int queue, VMValue* out) {
    // The output is set to real 0 before anything else, so a negative handle, a missing queue and
    // an empty queue all leave 0. Whatever it held is overwritten without being freed, so pass a
    // value that owns no string.
    out->v64 = 0;
    out->kind = VALUE_REAL;
    if (queue < 0) return;
    VMValue arg{};
    arg.real = queue;
    F_DsQueueDequeue(out, nullptr, nullptr, 1, &arg);
}

int DS_QueueSize(int queue) {
    // A negative handle means no queue and gives 0 without a report. One that is not negative but
    // names nothing is reported, and the zeroed result still makes the answer 0.
    if (queue < 0) return 0;
    VMValue arg{}, result{};
    arg.real = queue;
    F_DsQueueSize(&result, nullptr, nullptr, 1, &arg);
    return static_cast<int>(result.real);
}

void DS_QueueClear(int queue) {
    // A queue that was never made can be passed as a negative handle and is skipped silently. The
    // result variable is there only because the routine's signature takes one.
    if (queue < 0) return;
    VMValue arg{}, result{};
    arg.real = queue;
    F_DsQueueClear(&result, nullptr, nullptr, 1, &arg);
}
