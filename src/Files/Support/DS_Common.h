// What every data-structure kind shares: the value comparison with its own
// precision, the set/add/multiply operation of grids, the value record of
// the hexadecimal text forms, and the destruction of nested lists and maps.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

class CStream;

// Tolerance of DS_CompareValues; ds_set_precision changes it.
extern double DS_Precision;
constexpr double DS_DEFAULT_PRECISION = 1e-08;

void DS_SetPrecision(double x);

// -1, 0 or 1. Reals compare as floats within DS_Precision; strings byte-wise;
// a plain real sorts before anything else, and any other pair ranks a first.
int DS_CompareValues(const VMValue* a, const VMValue* b);

enum DSValueOperationCode { DS_OP_SET = 1, DS_OP_ADD = 2, DS_OP_MULTIPLY = 3 };
// Concatenations stop at this many bytes.
constexpr int DS_MAX_CONCAT = 1023;
void DS_ValueOperation(int operation, VMValue* target, const VMValue* source);

// Releases a stored value and leaves the slot as the real 0, so a slot past
// the live range never reads as anything but 0 or a value it still owns.
inline void DS_ReleaseValue(VMValue* v) {
    Value_Free(v);
    v->v64 = 0;
    v->spare = 0;
    v->kind = VALUE_REAL;
}
void DS_ReleaseValues(VMValue* values, int64_t count);
// Replaces whatever target holds with a copy of source.
void DS_StoreValue(VMValue* target, const VMValue* source);
// Grows a value array to at least newCapacity slots; new slots are real 0.
VMValue* DS_GrowValues(VMValue* values, int64_t newCapacity);

// Arrays nested deeper than this are written as empty arrays and refused
// when read, so neither a self-holding array nor a crafted text can recurse
// without end.
constexpr int DS_MAX_VALUE_DEPTH = 64;

void DS_WriteValue(CStream* stream, const VMValue* value);
// Reads into a free value; false when the record is cut short or malformed,
// in which case the value holds nothing.
bool DS_ReadValue(VMValue* value, CStream* stream);

// Text form helpers: a stream of the hex text's bytes with its version
// checked, and the checked reads of counts and values.
bool DS_OpenRecord(CStream* stream, const char* text, int version);
bool DS_ReadInt(CStream* stream, int32_t* out);
// A count of records of at least minBytes each that the rest of the stream can hold.
bool DS_ReadCount(CStream* stream, int64_t minBytes, int32_t* out);
// A fresh array of count values read from the stream, or null (and nothing
// leaked) when the record is malformed. count 0 gives a non-null empty block.
VMValue* DS_ReadValueArray(CStream* stream, int32_t count);
char* DS_FinishRecord(CStream* stream);
// Says on the output console that a text of the kind's own version is cut
// short or malformed, and returns false: the structure stays as it was.
bool DS_RefuseText(const char* kind);

// Nested lists and maps: a marked value names a list or map its holder owns.
// Destroying goes through a queue, so a structure that names itself (or a
// ring of them) is never destroyed twice nor while it is being cleared.
struct DSNestedClearGuard {
    explicit DSNestedClearGuard(bool* clearing);
    ~DSNestedClearGuard();
    bool* m_clearing;
    bool m_previous;
};
// Takes the list or map a marked value names out of its table (unless it is
// being cleared) and queues it for destruction.
void DS_DestroyNestedValue(const VMValue* value);
// Destroys what has been queued, unless an outer call is already doing so.
void DS_DrainNested();
