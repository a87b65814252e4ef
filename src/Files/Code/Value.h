// The value record every piece of game code works on, the reference-counted
// two-dimensional arrays behind array values, and the operations on both.
// Copy and release are inline: the interpreter runs on them.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Platform/MemoryManager.h"

struct tagIConsole;
class IBuffer;
struct VMArray;

// Low 24 bits of the kind word.
constexpr uint32_t VALUE_REAL = 0;
constexpr uint32_t VALUE_STRING = 1;
constexpr uint32_t VALUE_ARRAY = 2;
constexpr uint32_t VALUE_INT64 = 3;
constexpr uint32_t VALUE_INT32 = 4;
constexpr uint32_t VALUE_UNDEFINED = 5;
constexpr uint32_t VALUE_PTR = 6;
constexpr uint32_t VALUE_VEC = 7;     // only ever tested, never made
constexpr uint32_t VALUE_MATRIX = 8;  // only ever tested, never made
constexpr uint32_t VALUE_KIND_MASK = 0x00FFFFFF;
// Marks on a real that holds the handle of a nested list or map.
constexpr uint32_t VALUE_MARK_LIST = 0x40000000;
constexpr uint32_t VALUE_MARK_MAP = 0x80000000;

// 16 bytes; all-zero memory is the real 0.
struct VMValue {
    union {
        double real;
        char* str;      // owned memory-manager block, may be null
        VMArray* arr;   // counted reference, may be null
        int64_t v64;
        int32_t v32;    // low 4 bytes
        void* ptr;      // all 8 bytes: pointers are never cut to 32 bits
    };
    int32_t spare;
    uint32_t kind;
};
static_assert(sizeof(VMValue) == 16);

struct VMArrayRow {
    int32_t length;    // cells in use; the block may hold more, not cleared
    int32_t capacity;  // cells the block holds; 0 when it holds just length
    VMValue* cells;    // memory-manager block, null when empty
};
static_assert(sizeof(VMArrayRow) == 16, "the capacity sits in the padding");

struct VMArray {
    int32_t refCount;
    VMArrayRow* rows;  // memory-manager block, null when there are no rows
    VMValue* owner;    // compared by address only, never dereferenced
    int32_t rowCount;
    int32_t rowCapacity;  // rows the block holds; 0 when it holds just rowCount
};
static_assert(sizeof(VMArray) == 32, "the capacity sits in the padding");

// Set by a failed element access so the caller can word its message.
struct ArrayIndexErrorRecord {
    bool flag;
    int32_t i;
    int32_t j;
    int32_t rowCount;   // 0 when the value had no record
    int32_t rowLength;  // -1 when i named no row
};
extern ArrayIndexErrorRecord ArrayIndexError;

// Reals closer than this are equal (math_set_epsilon changes it).
extern double CompareEpsilon;

// The difference a comparison of two reals judges: 0 for the same value,
// whatever the epsilon, so an infinity equals itself although infinity minus
// infinity is no number. A NaN still differs from everything.
[[gnu::always_inline]] inline double Real_Difference(double left, double right) {
    return left == right ? 0.0 : left - right;
}

// A two-dimensional index a[i, j] arrives folded as i * 32000 + j.
constexpr int32_t ARRAY_ROW_STRIDE = 32000;
constexpr int32_t ARRAY_WHOLE_VALUE = -1;

inline uint32_t Value_Kind(const VMValue* v) { return v->kind & VALUE_KIND_MASK; }

// A real becomes an integer by one rule everywhere (both interpreters, the
// constant folder, the built-ins): truncation toward zero; a value beyond
// the target's range gives its smallest value, as the processor's
// conversion does. A NaN gives -2147483648 at either width: the processor
// gives the 64-bit smallest value there, but the tree interpreter divides in
// 32 bits where the bytecode divides in 64, and a NaN must come out of both
// alike. None of these answers names object 0, element 0 or an instance.
inline int32_t Real_TruncToInt32(double d) {
#if defined(__SSE2__)
    return _mm_cvttsd_si32(_mm_set_sd(d));  // the rule itself: one instruction
#else
    return (d > -2147483649.0 && d < 2147483648.0) ? static_cast<int32_t>(d) : INT32_MIN;
#endif
}
inline int64_t Real_TruncToInt64(double d) {
    if (d != d) return INT32_MIN;
    return (d >= -9223372036854775808.0 && d < 9223372036854775808.0) ? static_cast<int64_t>(d) : INT64_MIN;
}

// Slow paths of the inline operations below.
void Array_Release(VMArray* array, const VMValue* holder);
void Value_CopySlow(VMValue* dst, const VMValue* src);

// Releases what the value holds; it becomes undefined with a zero payload.
inline void Value_Free(VMValue* v) {
    uint32_t k = Value_Kind(v);
    if (k == VALUE_STRING || k == VALUE_ARRAY) {
        if (k == VALUE_STRING) {
            MemoryManager::Free(v->str);
        } else if (v->arr != nullptr) {
            Array_Release(v->arr, v);
        }
    }
    v->kind = VALUE_UNDEFINED;
    v->v64 = 0;
}

// dst takes src's kind word and payload: texts are duplicated (reusing dst's
// text block when it is large enough), arrays shared. dst must hold nothing
// that needs releasing except an owned text (zeroed memory, a freed value, a
// scalar or a string); a text in dst that is not reused is freed.
inline void Value_Copy(VMValue* dst, const VMValue* src) {
    uint32_t k = Value_Kind(src);
    if (k != VALUE_STRING && k != VALUE_ARRAY && Value_Kind(dst) != VALUE_STRING) {
        dst->v64 = src->v64;
        dst->kind = src->kind;
        return;
    }
    Value_CopySlow(dst, src);
}

// As Value_Copy, but an array is duplicated and dst owns the duplicate.
void Value_DeepCopy(VMValue* dst, const VMValue* src);

// Replace whatever v holds.
inline void Value_SetReal(VMValue* v, double d) {
    uint32_t k = Value_Kind(v);
    if (k == VALUE_STRING || k == VALUE_ARRAY) Value_Free(v);
    v->real = d;
    v->kind = VALUE_REAL;
}
void Value_SetString(VMValue* v, const char* text);  // text copied; null gives a null text

VMArray* Array_Create(VMValue* owner);
// Told of every array record made and freed while set (the debugger's array
// tokens); null otherwise.
extern void (*g_ArrayLifeHook)(VMArray* array, bool created);
VMArray* Array_Duplicate(const VMArray* array, VMValue* newOwner);

// source[index] into a free destination; false (and ArrayIndexError) when out of range.
bool Array_GetElement(VMValue* dst, VMValue* src, int32_t index);
// Low-level store into a value that already is an array; grows rows and cells.
void Array_PutElement(VMValue* arrayValue, const VMValue* value, int32_t index);
// target[index] = value with copy on write; index -1 assigns the whole value.
void Array_SetElement(VMValue* target, const VMValue* value, int32_t index);

// a[index] = a real, by a writer that owns the array (the copy-on-write and
// adoption steps of Array_SetElement have nothing to do): over a cell holding
// no text or array, or as the cell just past the end of an existing row while
// its block has room. False when the store must take Array_SetElement.
[[gnu::always_inline]] inline bool Array_StoreRealOwned(VMArray* a, int32_t index, double d) {
    int32_t i = 0, j = index;
    if (uint32_t(index) >= uint32_t(ARRAY_ROW_STRIDE)) {
        if (index < 0) return false;
        i = index / ARRAY_ROW_STRIDE;
        j = index % ARRAY_ROW_STRIDE;
    }
    if (i >= a->rowCount) return false;
    VMArrayRow& row = a->rows[i];
    if (j < row.length) {
        uint32_t k = Value_Kind(&row.cells[j]);
        if (k == VALUE_STRING || k == VALUE_ARRAY) return false;
    } else if (j == row.length && j < row.capacity) {
        row.length = j + 1;  // the slot past the end holds nothing to release
    } else {
        return false;
    }
    VMValue* cell = &row.cells[j];
    cell->real = d;
    cell->kind = VALUE_REAL;
    return true;
}

bool Value_Equal(const VMValue* a, const VMValue* b);

// Appends the value's text at *cursor in the growing block *buffer of *capacity bytes.
void Value_AppendText(char** cursor, char** buffer, int* capacity, const VMValue* v);
// The text "%lld" gives for v, written with its terminator into out (at
// least 21 bytes); returns the length.
int Text_FormatInt64(int64_t v, char* out);
// The text of a real that Value_AppendText writes, into out (at least 21
// bytes) when the real is a whole number in the 64-bit range; else -1.
int Text_FormatWholeReal(double d, char* out);
// Writes the value's debug form to a console.
void Value_Dump(tagIConsole* console, const VMValue* v);

// The value's form in a typed buffer (saved games, variable lists): the kind
// word, then the real, text, rows of cells, or integer it holds.
void Value_WriteToBuffer(const VMValue* v, IBuffer* buffer);
// Reads into a fresh value; false when the bytes are not a well-formed value
// (the value then holds what was read so far and is released as usual).
bool Value_ReadFromBuffer(VMValue* v, IBuffer* buffer);
