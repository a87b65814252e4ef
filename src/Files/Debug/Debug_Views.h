// What the debugger sees of the running game: value encodings, variable
// lists, instances, the call stack, the update body, windows into data
// structures and their setters, and the address tokens for code and arrays.
#pragma once

#include <cstdint>

class IBuffer;
class CCode;
class CInstance;
class CVariableList;
struct VMArray;
struct VMContext;
struct VMValue;

// Address tokens. The debugger names code words and arrays by 64-bit
// numbers it got from us; they are never pointers. A code token is the
// package code index + 1 in the high half and a byte offset in the low half;
// code without a package index gets high half 0, which never resolves.
uint64_t Debug_CodeAddress(int32_t codeIndex, uint32_t byteOffset);
uint64_t Debug_CodeAddress(const CCode* code, uint32_t byteOffset);
// The instruction word a token names: live package code, 4-aligned offset
// inside its bytes; null otherwise.
uint32_t* Debug_ResolveCodeAddress(uint64_t token);
// Array tokens are serial numbers handed out while arrays are tracked (from
// Debug_TrackArrays(true), called when the debug server starts); a freed
// array's token never resolves again. 0 for null or an untracked array.
void Debug_TrackArrays(bool on);
uint64_t Debug_ArrayAddress(const VMArray* array);
VMArray* Debug_ResolveArray(uint64_t token);

// u32 kind word (flag bits kept), then the payload of that kind.
void Debug_WriteValue(const VMValue* value, IBuffer* buffer);
// u32 count, then {u32 variable id, value}; a null list gives count 0.
void Debug_WriteVariableList(IBuffer* buffer, CVariableList* list);
// The instance view of command 7 (the link writes the id lookup around it).
void Debug_WriteInstance(IBuffer* buffer, CInstance* instance);
// Arguments and caller frames of the context; null writes empty lists.
void Debug_WriteCallStack(IBuffer* buffer, VMContext* context);
// u32 count then {id, object index} of the room's active instances; count 0 when not wanted.
void Debug_WriteInstanceList(IBuffer* buffer, bool wanted);
// Slot counts of the list, stack, map, queue, priority and grid tables.
void Debug_WriteDataStructureCounts(IBuffer* buffer);
// The paused part of the update reply. The link passes its writers of the
// output text and of the held error text (which clears it); a null writer
// writes the empty string.
void Debug_WriteUpdateBody(IBuffer* buffer, bool instanceListWanted, void (*writeOutput)(IBuffer*),
                           void (*writeErrorText)(IBuffer*));

// Data-structure kinds on the wire.
constexpr int32_t DEBUG_DS_LIST = 0;
constexpr int32_t DEBUG_DS_MAP = 1;
constexpr int32_t DEBUG_DS_STACK = 2;
constexpr int32_t DEBUG_DS_QUEUE = 3;
constexpr int32_t DEBUG_DS_PRIORITY = 4;
constexpr int32_t DEBUG_DS_GRID = 5;

// Writes u32 size and u32 count of the window over a sequence of that size;
// returns the count and leaves in *start the first position to send.
int32_t Debug_WriteWindow(IBuffer* buffer, int32_t size, int32_t* start);
// Per-kind windows (index = handle, start as the debugger sent it); a
// missing structure writes the single u32 0xFFFFFFFF.
void Debug_WriteList(IBuffer* buffer, int32_t index, int32_t start);
void GetDSMap(IBuffer* buffer, int32_t index, int32_t start);
void Debug_WriteStack(IBuffer* buffer, int32_t index, int32_t start);
void Debug_WriteQueue(IBuffer* buffer, int32_t index, int32_t start);
void Debug_WritePriority(IBuffer* buffer, int32_t index, int32_t start);
void Debug_WriteGrid(IBuffer* buffer, int32_t index, int32_t start);
// Command 12's per-entry window by wire kind; an unknown kind writes nothing.
void Debug_WriteStructureWindow(IBuffer* buffer, int32_t kind, int32_t index, int32_t start);

// Setters of command 16: true when stored. The value is copied; the entry's
// old value is released.
bool Debug_SetListValue(int32_t index, int32_t position, const VMValue* value);
bool Debug_SetMapValue(int32_t index, int32_t position, const VMValue* value);
bool Debug_SetStackValue(int32_t index, int32_t position, const VMValue* value);
bool Debug_SetQueueValue(int32_t index, int32_t position, const VMValue* value);
bool Debug_SetPriorityValue(int32_t index, int32_t position, const VMValue* value);
bool Debug_SetGridValue(int32_t index, int32_t x, int32_t y, const VMValue* value);
// By wire kind; false for an unknown kind.
bool Debug_SetDataStructureValue(int32_t kind, int32_t index, int32_t position, int32_t y, const VMValue* value);
