#include "Files/Code/Value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Files/Base/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/VM.h"

void (*g_ArrayLifeHook)(VMArray* array, bool created) = nullptr;
ArrayIndexErrorRecord ArrayIndexError = {};
double CompareEpsilon = 0.00001;

namespace {

// Nesting deeper than this (or an array that contains itself) is written
// as an elided array instead of recursing until the stack runs out.
constexpr int kMaxTextDepth = 256;

char* DupText(const char* text) {
    size_t n = std::strlen(text) + 1;
    auto* p = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
    std::memcpy(p, text, n);
    return p;
}

// Lengths are exact, blocks grow geometrically so filling an array in order
// stays linear. Capacities are kept beside the lengths, so a growing store
// asks the memory manager nothing; a block made elsewhere at its exact size
// records none and holds just its length. Slots past the length are not kept
// zero: the slots a new length takes in are cleared then (they read as real
// 0), so a growing array never clears what is written at once.
template <typename T>
T* GrowBlock(T* block, int32_t& capacity, int32_t used, int32_t count) {
    int32_t held = std::max(capacity, used);
    if (count <= held) return block;
    int64_t grown = std::max<int64_t>(count, int64_t{held} * 2);
    capacity = static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX / static_cast<int64_t>(sizeof(T))));
    if (capacity < count) capacity = count;
    return static_cast<T*>(MemoryManager::Grow(block, static_cast<size_t>(capacity) * sizeof(T), __FILE__, __LINE__));
}

void EnsureRows(VMArray* a, int32_t count) {
    if (count <= a->rowCount) return;
    a->rows = GrowBlock(a->rows, a->rowCapacity, a->rowCount, count);
    std::memset(static_cast<void*>(a->rows + a->rowCount), 0, static_cast<size_t>(count - a->rowCount) * sizeof(VMArrayRow));
    a->rowCount = count;
}

void EnsureCells(VMArrayRow* row, int32_t count) {
    if (count <= row->length) return;
    row->cells = GrowBlock(row->cells, row->capacity, row->length, count);
    std::memset(static_cast<void*>(row->cells + row->length), 0, static_cast<size_t>(count - row->length) * sizeof(VMValue));
    row->length = count;
}

// Frees records whose count reached 0 without recursing: a nested record
// that also drops to 0 is chained through its (no longer needed) owner
// field, so a long chain of nested arrays cannot exhaust the stack.
void FreeRecords(VMArray* first) {
    first->owner = nullptr;
    VMArray* pending = first;
    while (pending != nullptr) {
        VMArray* a = pending;
        pending = reinterpret_cast<VMArray*>(a->owner);
        for (int32_t r = 0; r < a->rowCount; ++r) {
            VMArrayRow& row = a->rows[r];
            for (int32_t c = 0; c < row.length; ++c) {
                VMValue& cell = row.cells[c];
                uint32_t k = Value_Kind(&cell);
                if (k == VALUE_STRING) {
                    MemoryManager::Free(cell.str);
                } else if (k == VALUE_ARRAY && cell.arr != nullptr) {
                    VMArray* nested = cell.arr;
                    if (nested->owner == &cell) nested->owner = nullptr;
                    if (--nested->refCount == 0) {
                        nested->owner = reinterpret_cast<VMValue*>(pending);
                        pending = nested;
                    }
                }
            }
            MemoryManager::Free(row.cells);
        }
        MemoryManager::Free(a->rows);
        if (g_ArrayLifeHook) g_ArrayLifeHook(a, false);
        MemoryManager::Free(a);
    }
}

void SetIndexError(const VMArray* a, int32_t i, int32_t j) {
    ArrayIndexError.flag = true;
    ArrayIndexError.i = i;
    ArrayIndexError.j = j;
    ArrayIndexError.rowCount = a != nullptr ? a->rowCount : 0;
    ArrayIndexError.rowLength = (a != nullptr && i >= 0 && i < a->rowCount) ? a->rows[i].length : -1;
}

// Moves *moved (a fresh copy) into arrayValue[index]; false when nothing was stored.
bool StoreMoved(VMValue* arrayValue, const VMValue* moved, int32_t index) {
    VMArray* a = arrayValue->arr;
    if (a == nullptr) a = arrayValue->arr = Array_Create(arrayValue);
    int32_t i = index / ARRAY_ROW_STRIDE;
    int32_t j = index % ARRAY_ROW_STRIDE;
    if (i >= 0) EnsureRows(a, i + 1);
    if (i < 0 || j < 0) {
        SetIndexError(a, i, j);
        return false;
    }
    VMArrayRow* row = &a->rows[i];
    EnsureCells(row, j + 1);
    VMValue* cell = &row->cells[j];
    Value_Free(cell);
    cell->v64 = moved->v64;
    cell->kind = moved->kind;
    return true;
}

// The destination of a read holds nothing but perhaps an owned text.
void SetFreshReal(VMValue* dst, double d) {
    if (Value_Kind(dst) == VALUE_STRING) MemoryManager::Free(dst->str);
    dst->real = d;
    dst->kind = VALUE_REAL;
}

// Arrays on the path from the outermost value, to stop at cycles.
struct TextPath {
    const VMArray* arrays[kMaxTextDepth];
    int depth = 0;
    bool Enter(const VMArray* a) {
        if (depth >= kMaxTextDepth) return false;
        for (int d = 0; d < depth; ++d) {
            if (arrays[d] == a) return false;
        }
        arrays[depth++] = a;
        return true;
    }
    void Leave() { --depth; }
};

void AppendRaw(char** cursor, char** buffer, int* capacity, const char* text, size_t n) {
    if (*buffer == nullptr) {
        *capacity = static_cast<int>(std::max<size_t>(n + 2, 64));
        *buffer = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(*capacity)));
        *cursor = *buffer;
    }
    int64_t used = *cursor - *buffer;
    int64_t need = used + static_cast<int64_t>(n) + 1;
    if (need > *capacity) {
        int64_t grown = std::max<int64_t>(int64_t{*capacity} * 2, need + 1);
        constexpr int64_t kLargest = 0x7FFFFFFF - 16;
        if (grown > kLargest) grown = std::max(need + 1, kLargest);
        *buffer = static_cast<char*>(MEM_REALLOC(*buffer, static_cast<size_t>(grown)));
        *capacity = static_cast<int>(std::min<int64_t>(grown, 0x7FFFFFFF));
        *cursor = *buffer + used;
    }
    std::memcpy(*cursor, text, n);
    (*cursor)[n] = '\0';
    *cursor += n;
}

void AppendText(char** cursor, char** buffer, int* capacity, const char* text) {
    AppendRaw(cursor, buffer, capacity, text, std::strlen(text));
}

void AppendValue(char** cursor, char** buffer, int* capacity, const VMValue* v, TextPath& path) {
    char text[512];
    switch (Value_Kind(v)) {
        case VALUE_REAL: {
            double d = v->real;
            int n = Text_FormatWholeReal(d, text);
            if (n >= 0) {
                AppendRaw(cursor, buffer, capacity, text, static_cast<size_t>(n));
            } else if (std::isnan(d)) {
                AppendText(cursor, buffer, capacity, "NaN");
            } else {
                std::snprintf(text, sizeof text, "%.2f", d);
                AppendText(cursor, buffer, capacity, text);
            }
            break;
        }
        case VALUE_STRING:
            if (v->str != nullptr) AppendText(cursor, buffer, capacity, v->str);
            break;
        case VALUE_ARRAY: {
            AppendText(cursor, buffer, capacity, "{ ");
            const VMArray* a = v->arr;
            if (a != nullptr && !path.Enter(a)) {
                AppendText(cursor, buffer, capacity, "...");
            } else if (a != nullptr) {
                for (int32_t r = 0; r < a->rowCount; ++r) {
                    const VMArrayRow& row = a->rows[r];
                    for (int32_t c = 0; c < row.length; ++c) {
                        if (c > 0) AppendText(cursor, buffer, capacity, ",");
                        AppendValue(cursor, buffer, capacity, &row.cells[c], path);
                    }
                }
                path.Leave();
            }
            AppendText(cursor, buffer, capacity, " }");
            break;
        }
        case VALUE_INT64:
            AppendRaw(cursor, buffer, capacity, text, static_cast<size_t>(Text_FormatInt64(v->v64, text)));
            break;
        case VALUE_INT32:
            std::snprintf(text, sizeof text, "%d", v->v32);
            AppendText(cursor, buffer, capacity, text);
            break;
        case VALUE_UNDEFINED:
            AppendText(cursor, buffer, capacity, "undefined");
            break;
        case VALUE_PTR:
            std::snprintf(text, sizeof text, "%p", v->ptr);
            AppendText(cursor, buffer, capacity, text);
            break;
        default:
            break;
    }
}

void DumpValue(tagIConsole* console, const VMValue* v, TextPath& path) {
    switch (Value_Kind(v)) {
        case VALUE_REAL: {
            double d = v->real;
            if (d == std::nearbyint(d) && d >= -2147483648.0 && d <= 2147483647.0) {
                console->Output("%d", static_cast<int32_t>(d));
            } else if (d == std::nearbyint(d)) {
                // Beyond 32 bits the int32 form would show the same wrong
                // number for every large whole real.
                console->Output("%.0f", d);
            } else {
                console->Output("%f", d);
            }
            break;
        }
        case VALUE_STRING:
            console->Output("\"%s\"", v->str != nullptr ? v->str : "");
            break;
        case VALUE_ARRAY: {
            constexpr int32_t kShown = 30;
            console->Output("%s", "{ ");
            const VMArray* a = v->arr;
            if (a != nullptr && !path.Enter(a)) {
                console->Output("%s", "...");
            } else if (a != nullptr) {
                for (int32_t r = 0; r < a->rowCount && r < kShown; ++r) {
                    const VMArrayRow& row = a->rows[r];
                    console->Output("%s", "{ ");
                    for (int32_t c = 0; c < row.length && c < kShown; ++c) {
                        if (c > 0) console->Output("%s", " ,");
                        DumpValue(console, &row.cells[c], path);
                    }
                    if (row.length > kShown) console->Output("%s", " ... ");
                    console->Output("%s", "},  ");
                }
                if (a->rowCount > kShown) console->Output("%s", " ... ");
                path.Leave();
            }
            console->Output("%s", " }");
            break;
        }
        case VALUE_INT64:
            console->Output("%lld", static_cast<long long>(v->v64));
            break;
        case VALUE_INT32:
            console->Output("%d", v->v32);
            break;
        case VALUE_UNDEFINED:
            console->Output("%s", "undefined");
            break;
        case VALUE_PTR:
            console->Output("%p", v->ptr);
            break;
        default:
            break;
    }
}

// Saved arrays nest no deeper than this; deeper input is refused rather
// than read by recursion without end.
constexpr int kMaxReadDepth = 256;
// No script index reaches beyond these.
constexpr int32_t kMaxRows = INT32_MAX / ARRAY_ROW_STRIDE + 1;
constexpr int32_t kMaxCells = ARRAY_ROW_STRIDE;

void WriteNumber(IBuffer* buffer, int type, double d) {
    VMValue v = {};
    v.real = d;
    buffer->Write(type, &v);
}

void WriteValue(const VMValue* v, IBuffer* buffer, TextPath& path) {
    WriteNumber(buffer, eBuffer_S32, static_cast<int32_t>(v->kind));
    switch (Value_Kind(v)) {
        case VALUE_REAL:
            // A real marked as a list or map handle keeps its number too:
            // without it a saved variable would come back naming handle 0.
            buffer->Write(eBuffer_F64, v);
            break;
        case VALUE_STRING:
            buffer->WriteString(v->str);
            break;
        case VALUE_ARRAY: {
            // Without a record, or when the array holds itself, an empty
            // array is written: the reader always expects a row count.
            const VMArray* a = v->arr;
            if (a == nullptr || !path.Enter(a)) {
                WriteNumber(buffer, eBuffer_S32, 0);
                break;
            }
            WriteNumber(buffer, eBuffer_S32, a->rowCount);
            for (int32_t r = 0; r < a->rowCount; ++r) {
                const VMArrayRow& row = a->rows[r];
                WriteNumber(buffer, eBuffer_S32, row.length);
                for (int32_t c = 0; c < row.length; ++c) WriteValue(&row.cells[c], buffer, path);
            }
            path.Leave();
            break;
        }
        // Integers keep their payload for the same reason: a kind word
        // alone would bring them back as 0.
        case VALUE_INT32:
            WriteNumber(buffer, eBuffer_S32, v->v32);
            break;
        case VALUE_INT64:
            buffer->Write(eBuffer_U64, v);  // the 8 payload bytes as they are
            break;
        default:  // undefined, pointers and the rest: the kind word alone
            break;
    }
}

// One typed read that must lie wholly inside the buffer.
bool ReadTyped(IBuffer* buffer, int type, VMValue* out) {
    int before = buffer->m_Tell;
    if (before < 0 || before >= buffer->m_Size) return false;
    buffer->Read(type, out);
    return buffer->m_Tell != before && buffer->m_Tell <= buffer->m_Size;
}

bool ReadInt32(IBuffer* buffer, int32_t* n) {
    VMValue v = {};
    if (!ReadTyped(buffer, eBuffer_S32, &v)) return false;
    *n = static_cast<int32_t>(v.real);
    return true;
}

// Each entry still to read takes at least a 4-byte word.
bool CountFits(const IBuffer* buffer, int32_t count, int32_t limit) {
    int64_t remaining = static_cast<int64_t>(buffer->m_Size) - buffer->m_Tell;
    return count >= 0 && count <= limit && int64_t{count} * 4 <= remaining;
}

bool ReadValue(VMValue* v, IBuffer* buffer, int depth) {
    int32_t word = 0;
    if (!ReadInt32(buffer, &word)) return false;
    auto kind = static_cast<uint32_t>(word);
    if ((kind & VALUE_KIND_MASK) > VALUE_MATRIX) return false;
    switch (kind & VALUE_KIND_MASK) {
        case VALUE_REAL: {
            VMValue d = {};
            if (!ReadTyped(buffer, eBuffer_F64, &d)) return false;
            v->real = d.real;
            v->kind = kind;
            return true;
        }
        case VALUE_STRING: {
            VMValue text = {};
            bool ok = ReadTyped(buffer, eBuffer_String, &text);
            v->kind = kind;
            if (ok && text.str != nullptr && std::strcmp(text.str, "\x04") != 0) {
                v->str = text.str;  // the read text becomes the value's own
                text.str = nullptr;
                text.kind = VALUE_REAL;
            }
            Value_Free(&text);
            return ok;
        }
        case VALUE_ARRAY: {
            if (depth >= kMaxReadDepth) return false;
            v->kind = kind;
            VMArray* a = v->arr = Array_Create(v);
            int32_t rows = 0;
            if (!ReadInt32(buffer, &rows) || !CountFits(buffer, rows, kMaxRows)) return false;
            if (rows == 0) return true;
            a->rows = static_cast<VMArrayRow*>(MEM_ALLOC(static_cast<size_t>(rows) * sizeof(VMArrayRow)));
            a->rowCount = rows;
            for (int32_t r = 0; r < rows; ++r) {
                int32_t cells = 0;
                if (!ReadInt32(buffer, &cells) || !CountFits(buffer, cells, kMaxCells)) return false;
                if (cells == 0) continue;
                VMArrayRow& row = a->rows[r];
                row.cells = static_cast<VMValue*>(MEM_ALLOC(static_cast<size_t>(cells) * sizeof(VMValue)));
                row.length = cells;
                for (int32_t c = 0; c < cells; ++c) {
                    if (!ReadValue(&row.cells[c], buffer, depth + 1)) return false;
                }
            }
            return true;
        }
        case VALUE_INT32: {
            int32_t n = 0;
            if (!ReadInt32(buffer, &n)) return false;
            v->v32 = n;
            v->kind = kind;
            return true;
        }
        case VALUE_INT64: {
            VMValue raw = {};
            if (!ReadTyped(buffer, eBuffer_U64, &raw)) return false;
            v->v64 = raw.v64;
            v->kind = kind;
            return true;
        }
        default:
            v->kind = kind;
            return true;
    }
}

}  // namespace

void Array_Release(VMArray* array, const VMValue* holder) {
    if (array->owner == holder) array->owner = nullptr;
    if (--array->refCount == 0) FreeRecords(array);
}

void Value_CopySlow(VMValue* dst, const VMValue* src) {
    if (dst == src) return;
    char* oldText = Value_Kind(dst) == VALUE_STRING ? dst->str : nullptr;
    switch (Value_Kind(src)) {
        case VALUE_STRING: {
            const char* text = src->str;
            if (text == nullptr) {
                MemoryManager::Free(oldText);
                dst->str = nullptr;
            } else {
                size_t n = std::strlen(text) + 1;
                if (oldText != nullptr && static_cast<size_t>(MemoryManager::GetSize(oldText)) >= n) {
                    std::memmove(oldText, text, n);
                    dst->str = oldText;
                } else if (oldText != nullptr) {
                    // A text that outgrows its variable tends to keep growing
                    // (s = s + "x"): leave room to take the next few in place.
                    size_t size = static_cast<size_t>(MemoryManager::GetSize(oldText));
                    size = n > size * 2 ? n : size * 2;
                    auto* grown = static_cast<char*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
                    std::memcpy(grown, text, n);
                    MemoryManager::Free(oldText);
                    dst->str = grown;
                } else {
                    dst->str = DupText(text);
                }
            }
            break;
        }
        case VALUE_ARRAY:
            MemoryManager::Free(oldText);
            dst->arr = src->arr;
            if (dst->arr != nullptr) ++dst->arr->refCount;
            break;
        default:
            MemoryManager::Free(oldText);
            dst->v64 = src->v64;
            break;
    }
    dst->kind = src->kind;
}

void Value_DeepCopy(VMValue* dst, const VMValue* src) {
    if (Value_Kind(src) != VALUE_ARRAY || dst == src) {
        Value_Copy(dst, src);
        return;
    }
    if (Value_Kind(dst) == VALUE_STRING) MemoryManager::Free(dst->str);
    dst->arr = Array_Duplicate(src->arr, dst);
    dst->kind = src->kind;
}

void Value_SetString(VMValue* v, const char* text) {
    if (Value_Kind(v) != VALUE_STRING) Value_Free(v);
    VMValue source = {};
    source.str = const_cast<char*>(text);
    source.kind = VALUE_STRING;
    Value_CopySlow(v, &source);
}

VMArray* Array_Create(VMValue* owner) {
    auto* a = static_cast<VMArray*>(MEM_ALLOC(sizeof(VMArray)));
    a->refCount = 1;
    a->owner = owner;
    if (g_ArrayLifeHook) g_ArrayLifeHook(a, true);
    return a;
}

VMArray* Array_Duplicate(const VMArray* array, VMValue* newOwner) {
    if (array == nullptr) return nullptr;
    VMArray* copy = Array_Create(newOwner);
    if (array->rowCount <= 0) return copy;
    copy->rows = static_cast<VMArrayRow*>(MEM_ALLOC(static_cast<size_t>(array->rowCount) * sizeof(VMArrayRow)));
    copy->rowCount = array->rowCount;
    for (int32_t r = 0; r < array->rowCount; ++r) {
        const VMArrayRow& from = array->rows[r];
        VMArrayRow& to = copy->rows[r];
        if (from.length <= 0) continue;
        to.cells = static_cast<VMValue*>(MEM_ALLOC(static_cast<size_t>(from.length) * sizeof(VMValue)));
        to.length = from.length;
        for (int32_t c = 0; c < from.length; ++c) Value_Copy(&to.cells[c], &from.cells[c]);
    }
    return copy;
}

bool Array_GetElement(VMValue* dst, VMValue* src, int32_t index) {
    if (Value_Kind(src) != VALUE_ARRAY) {
        if (index != ARRAY_WHOLE_VALUE) VMErrorNoContext("trying to index variable that is not an array");
        Value_Copy(dst, src);
        return true;
    }
    VMArray* a = src->arr;
    if (a != nullptr && a->owner == nullptr) a->owner = src;  // adoption by the reader
    if (index == ARRAY_WHOLE_VALUE) {
        Value_Copy(dst, src);
        return true;
    }
    int32_t i = index / ARRAY_ROW_STRIDE;
    int32_t j = index % ARRAY_ROW_STRIDE;
    if (a != nullptr && i >= 0 && i < a->rowCount && j >= 0 && j < a->rows[i].length) {
        Value_Copy(dst, &a->rows[i].cells[j]);
        return true;
    }
    SetIndexError(a, i, j);
    SetFreshReal(dst, 0.0);
    return false;
}

void Array_PutElement(VMValue* arrayValue, const VMValue* value, int32_t index) {
    VMValue moved = {};
    Value_Copy(&moved, value);  // before growing: value may live inside this array
    if (Value_Kind(arrayValue) != VALUE_ARRAY) {
        Value_Free(arrayValue);
        arrayValue->kind = VALUE_ARRAY;
        arrayValue->arr = nullptr;
    }
    if (!StoreMoved(arrayValue, &moved, index)) Value_Free(&moved);
}

void Array_SetElement(VMValue* target, const VMValue* value, int32_t index) {
    if (index == ARRAY_WHOLE_VALUE) {
        if (Value_Kind(value) == VALUE_ARRAY && value->arr != nullptr && value->arr->owner == nullptr) {
            value->arr->owner = const_cast<VMValue*>(value);
        }
        if (value == target) return;
        if (Value_Kind(value) == VALUE_STRING && Value_Kind(target) != VALUE_ARRAY) {
            Value_Copy(target, value);  // reuses the target's text block
            return;
        }
        // Take the copy first: value may live inside what the target releases.
        VMValue copy = {};
        Value_Copy(&copy, value);
        Value_Free(target);
        target->v64 = copy.v64;
        target->kind = copy.kind;
        return;
    }
    VMValue moved = {};
    Value_Copy(&moved, value);
    if (Value_Kind(target) != VALUE_ARRAY) {
        Value_Free(target);
        target->kind = VALUE_ARRAY;
        target->arr = nullptr;
    }
    VMArray* a = target->arr;
    if (a == nullptr) {
        target->arr = Array_Create(target);
    } else if (a->owner != target && a->refCount != 1) {
        target->arr = Array_Duplicate(a, target);  // copy on write
        Array_Release(a, target);
    } else if (a->owner == nullptr) {
        a->owner = target;
    }
    if (!StoreMoved(target, &moved, index)) Value_Free(&moved);
}

bool Value_Equal(const VMValue* a, const VMValue* b) {
    uint32_t k = Value_Kind(a);
    if (k != Value_Kind(b)) return false;
    switch (k) {
        case VALUE_REAL:
        {
            // Equal within the epsilon, and always when the difference is 0
            // (an epsilon of 0 would otherwise make a real unequal to itself).
            const double d = Real_Difference(a->real, b->real);
            return std::fabs(d) < CompareEpsilon || d == 0;
        }
        case VALUE_STRING:
            if (a->str == b->str) return true;
            if (a->str == nullptr || b->str == nullptr) return false;
            return std::strcmp(a->str, b->str) == 0;
        case VALUE_INT64:
            return a->v64 == b->v64;
        case VALUE_INT32:
            return a->v32 == b->v32;
        case VALUE_PTR:
            return a->ptr == b->ptr;
        case VALUE_UNDEFINED:
            return true;
        default:  // arrays are never equal, not even to themselves
            return false;
    }
}

namespace {

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes m's digits so that the last one lands just before end; returns
// where the first one landed.
template <typename U>
char* WriteDigitsBackward(U m, char* end) {
    while (m >= 100) {
        const char* pair = kDigitPairs + 2 * (m % 100);
        m /= 100;
        *--end = pair[1];
        *--end = pair[0];
    }
    if (m >= 10) {
        *--end = kDigitPairs[2 * m + 1];
        *--end = kDigitPairs[2 * m];
    } else {
        *--end = static_cast<char>('0' + m);
    }
    return end;
}

}  // namespace

int Text_FormatInt64(int64_t v, char* out) {
    // The magnitude is taken unsigned so the most negative value needs no
    // special case; most numbers take the cheaper 32-bit division.
    uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    char scratch[20];
    char* end = scratch + sizeof scratch;
    const char* first = m <= UINT32_MAX ? WriteDigitsBackward(static_cast<uint32_t>(m), end) : WriteDigitsBackward(m, end);
    char* p = out;
    if (v < 0) *p++ = '-';
    while (first != end) *p++ = *first++;
    *p = '\0';
    return static_cast<int>(p - out);
}

int Text_FormatWholeReal(double d, char* out) {
    // NaN fails every comparison, so it takes the caller's other paths.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return -1;
    auto whole = static_cast<int64_t>(d);  // in range, so the cast truncates
    if (static_cast<double>(whole) != d) return -1;
    return Text_FormatInt64(whole, out);
}

void Value_AppendText(char** cursor, char** buffer, int* capacity, const VMValue* v) {
    TextPath path;
    AppendValue(cursor, buffer, capacity, v, path);
}

void Value_Dump(tagIConsole* console, const VMValue* v) {
    if (console == nullptr) return;
    TextPath path;
    DumpValue(console, v, path);
}

void Value_WriteToBuffer(const VMValue* v, IBuffer* buffer) {
    if (v == nullptr || buffer == nullptr) return;
    TextPath path;
    WriteValue(v, buffer, path);
}

bool Value_ReadFromBuffer(VMValue* v, IBuffer* buffer) {
    if (v == nullptr || buffer == nullptr) return false;
    return ReadValue(v, buffer, 0);
}
