// Value comparison, grid value operations, the binary value record of the
// text forms and the queued destruction of nested lists and maps.
#include "Files/Support/DS_Common.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/DS_List.h"
#include "Files/Support/DS_Map.h"
#include "Files/Support/Support_Stream.h"

double DS_Precision = DS_DEFAULT_PRECISION;

void DS_SetPrecision(double x) { DS_Precision = std::fabs(x); }

namespace {

// The IEEE narrowing, written out so values beyond the float range give
// infinity instead of an undefined conversion.
float NarrowToFloat(double x) {
    if (std::isnan(x)) return NAN;
    constexpr double kOverflow = 0x1.ffffffp127;  // halfway between FLT_MAX and 2^128
    if (x >= kOverflow) return INFINITY;
    if (x <= -kOverflow) return -INFINITY;
    if (x > FLT_MAX) return FLT_MAX;
    if (x < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(x);
}

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

}  // namespace

int DS_CompareValues(const VMValue* a, const VMValue* b) {
    // The kind word is compared whole: a real carrying a nested mark is no plain real.
    if (a->kind == VALUE_REAL && b->kind == VALUE_REAL) {
        const float x = NarrowToFloat(a->real), y = NarrowToFloat(b->real);
        // The same single-precision value (an infinity too, whose difference
        // is no number) is equal at every precision: at 0 the rule alone
        // would find no real, not even the one stored, and sorts would swap
        // equal values.
        const float d = x == y ? 0.0f : x - y;
        if (DS_Precision > std::fabs(static_cast<double>(d)) || d == 0) return 0;
        return d < 0 ? -1 : 1;
    }
    if (a->kind == VALUE_STRING && b->kind == VALUE_STRING) {
        if (a->str == nullptr || b->str == nullptr) return 1;
        return Sign(std::strcmp(a->str, b->str));  // strcmp compares as unsigned bytes
    }
    return a->kind == VALUE_REAL ? -1 : 1;
}

void DS_StoreValue(VMValue* target, const VMValue* source) {
    if (target == source) return;
    if (Value_Kind(target) != VALUE_STRING) Value_Free(target);
    Value_Copy(target, source);
}

void DS_ReleaseValues(VMValue* values, int64_t count) {
    if (values == nullptr) return;
    for (int64_t i = 0; i < count; ++i) DS_ReleaseValue(&values[i]);
}

VMValue* DS_GrowValues(VMValue* values, int64_t newCapacity) {
    if (newCapacity <= 0) return values;
    const int64_t need = newCapacity * static_cast<int64_t>(sizeof(VMValue));
    const int64_t have = MemoryManager::GetSize(values);
    if (need <= have) return values;
    // Stacks, queues and priority queues grow 16 slots at a time, and a block
    // that must grow is always moved: the block itself takes half as much
    // again, so filling a large structure does not copy it once per 16 values
    // (quadratic, seconds for a queue of a few hundred thousand). The slots
    // past the capacity stay real 0 (ReAlloc clears them).
    constexpr int64_t kLargestBlock = 0x7FFFFFFF - 64;
    const int64_t roomy = std::min<int64_t>(have + have / 2, kLargestBlock / sizeof(VMValue) * sizeof(VMValue));
    return static_cast<VMValue*>(MEM_REALLOC(values, static_cast<size_t>(std::max(need, roomy))));
}

namespace {

// Appends source's text to target's, cut at DS_MAX_CONCAT bytes on a
// character boundary. Either text may be null; source may be target.
void ConcatInto(VMValue* target, const VMValue* source) {
    const char* a = target->str ? target->str : "";
    const char* b = source->str ? source->str : "";
    size_t la = std::strlen(a), lb = std::strlen(b);
    size_t total = la + lb;
    if (total > static_cast<size_t>(DS_MAX_CONCAT)) {
        total = DS_MAX_CONCAT;
        // Never leave half of a multi-byte character at the end.
        auto cont = [&](size_t i) {
            unsigned char c = static_cast<unsigned char>(i < la ? a[i] : b[i - la]);
            return (c & 0xC0) == 0x80;
        };
        while (total > 0 && cont(total)) --total;
    }
    auto* text = static_cast<char*>(MEM_ALLOC(total + 1));
    size_t fromA = la < total ? la : total;
    std::memcpy(text, a, fromA);
    std::memcpy(text + fromA, b, total - fromA);
    text[total] = '\0';
    MemoryManager::Free(target->str);
    target->str = text;
}

}  // namespace

void DS_ValueOperation(int operation, VMValue* target, const VMValue* source) {
    uint32_t kt = Value_Kind(target), ks = Value_Kind(source);
    switch (operation) {
        case DS_OP_SET:
            DS_StoreValue(target, source);
            break;
        case DS_OP_ADD:
            if (kt == VALUE_REAL && ks == VALUE_REAL) {
                target->real += source->real;
            } else if (kt == VALUE_STRING && ks == VALUE_STRING) {
                ConcatInto(target, source);
            } else {
                DS_StoreValue(target, source);
            }
            break;
        case DS_OP_MULTIPLY:
            if (kt == VALUE_REAL && ks == VALUE_REAL) target->real *= source->real;
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Binary value record

namespace {

void WriteValueAt(CStream* stream, const VMValue* value, int depth) {
    stream->WriteInteger(static_cast<int>(value->kind));
    switch (value->kind) {
        case VALUE_REAL:
            stream->WriteReal(value->real);
            break;
        case VALUE_STRING:
            stream->WriteString(value->str);
            break;
        case VALUE_ARRAY: {
            const VMArray* array = value->arr;
            if (array == nullptr || depth >= DS_MAX_VALUE_DEPTH) {
                stream->WriteInteger(0);
                break;
            }
            stream->WriteInteger(array->rowCount);
            for (int32_t i = 0; i < array->rowCount; ++i) {
                const VMArrayRow& row = array->rows[i];
                stream->WriteInteger(row.length);
                for (int32_t j = 0; j < row.length; ++j) WriteValueAt(stream, &row.cells[j], depth + 1);
            }
            break;
        }
        default:
            break;  // every other kind word travels alone
    }
}

int64_t Remaining(const CStream* stream) {
    int64_t left = stream->GetSize() - stream->GetPosition();
    return left < 0 ? 0 : left;
}

bool ReadReal(CStream* stream, double* out) {
    if (Remaining(stream) < 8) return false;
    *out = stream->ReadReal();
    return true;
}

bool ReadValueAt(VMValue* value, CStream* stream, int depth) {
    int32_t word;
    if (!DS_ReadInt(stream, &word)) return false;
    auto kindWord = static_cast<uint32_t>(word);
    uint32_t kind = kindWord & VALUE_KIND_MASK;
    uint32_t marks = kindWord & ~VALUE_KIND_MASK;
    if (kind > VALUE_PTR || (marks & ~(VALUE_MARK_LIST | VALUE_MARK_MAP)) != 0) return false;
    value->v64 = 0;
    if (marks != 0) {
        // The handle of a nested structure is not in the text: keep the plain
        // value, so nothing read back claims a list or map it never held.
        value->kind = kind;
        return true;
    }
    value->kind = kind;
    switch (kind) {
        case VALUE_REAL:
            return ReadReal(stream, &value->real);
        case VALUE_STRING: {
            int32_t length;
            if (!DS_ReadCount(stream, 1, &length)) return false;
            if (length > 0) {
                value->str = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(length) + 1));
                stream->ReadBuffer(value->str, length);
            }
            return true;
        }
        case VALUE_ARRAY: {
            int32_t rows;
            if (!DS_ReadCount(stream, 4, &rows)) return false;
            if (depth >= DS_MAX_VALUE_DEPTH && rows > 0) return false;
            VMArray* array = Array_Create(value);
            value->arr = array;
            if (rows == 0) return true;
            array->rows = static_cast<VMArrayRow*>(MEM_ALLOC(sizeof(VMArrayRow) * static_cast<size_t>(rows)));
            array->rowCount = rows;
            for (int32_t i = 0; i < rows; ++i) {
                int32_t length;
                if (!DS_ReadCount(stream, 4, &length)) return false;
                if (length == 0) continue;
                VMArrayRow& row = array->rows[i];
                row.cells = static_cast<VMValue*>(MEM_ALLOC(sizeof(VMValue) * static_cast<size_t>(length)));
                row.length = length;
                for (int32_t j = 0; j < length; ++j) {
                    if (!ReadValueAt(&row.cells[j], stream, depth + 1)) return false;
                }
            }
            return true;
        }
        default:
            return true;
    }
}

}  // namespace

void DS_WriteValue(CStream* stream, const VMValue* value) { WriteValueAt(stream, value, 0); }

bool DS_ReadValue(VMValue* value, CStream* stream) {
    value->v64 = 0;
    value->kind = VALUE_REAL;
    if (ReadValueAt(value, stream, 0)) return true;
    // Whatever was built so far is all zero cells and owned texts: release it.
    DS_ReleaseValue(value);
    return false;
}

bool DS_ReadInt(CStream* stream, int32_t* out) {
    if (Remaining(stream) < 4) return false;
    *out = stream->ReadInteger();
    return true;
}

bool DS_ReadCount(CStream* stream, int64_t minBytes, int32_t* out) {
    int32_t n;
    if (!DS_ReadInt(stream, &n)) return false;
    if (n < 0 || static_cast<int64_t>(n) * minBytes > Remaining(stream)) return false;
    *out = n;
    return true;
}

VMValue* DS_ReadValueArray(CStream* stream, int32_t count) {
    auto* values = static_cast<VMValue*>(MEM_ALLOC(sizeof(VMValue) * static_cast<size_t>(count > 0 ? count : 1)));
    for (int32_t i = 0; i < count; ++i) {
        if (!DS_ReadValue(&values[i], stream)) {
            DS_ReleaseValues(values, i);
            MemoryManager::Free(values);
            return nullptr;
        }
    }
    return values;
}

bool DS_OpenRecord(CStream* stream, const char* text, int version) {
    if (text == nullptr) return false;
    stream->ConvertFromHex(text);
    int32_t read;
    return DS_ReadInt(stream, &read) && read == version;
}

bool DS_RefuseText(const char* kind) {
    OutputConsole->Output("ds_%s_read: the text is cut short or malformed; nothing was read\n", kind);
    return false;
}

char* DS_FinishRecord(CStream* stream) {
    char* text = nullptr;
    stream->ConvertToHex(&text);
    return text;
}

// ---------------------------------------------------------------------------
// Nested lists and maps

namespace {

struct PendingDestroy {
    bool isMap;
    void* structure;
};
std::vector<PendingDestroy> s_pending;
bool s_draining = false;

}  // namespace

DSNestedClearGuard::DSNestedClearGuard(bool* clearing) : m_clearing(clearing), m_previous(*clearing) {
    *clearing = true;
}

DSNestedClearGuard::~DSNestedClearGuard() {
    // Drain while still marked, so a ring back to this structure stops here.
    DS_DrainNested();
    *m_clearing = m_previous;
}

void DS_DestroyNestedValue(const VMValue* value) {
    if (Value_Kind(value) != VALUE_REAL) return;
    double handle = value->real;
    if (!(handle > -1.0 && handle < 2147483648.0)) return;  // names nothing
    auto index = static_cast<int32_t>(handle);              // truncated toward zero
    if ((value->kind & VALUE_MARK_MAP) != 0) {
        CDS_Map* map = DS_MapTable.Get(index);
        if (map == nullptr || map->IsClearing()) return;
        DS_MapTable.slots[index] = nullptr;
        s_pending.push_back({true, map});
    } else if ((value->kind & VALUE_MARK_LIST) != 0) {
        CDS_List* list = DS_ListTable.Get(index);
        if (list == nullptr || list->IsClearing()) return;
        DS_ListTable.slots[index] = nullptr;
        s_pending.push_back({false, list});
    }
}

void DS_DrainNested() {
    if (s_draining) return;
    s_draining = true;
    while (!s_pending.empty()) {
        PendingDestroy p = s_pending.back();
        s_pending.pop_back();
        if (p.isMap) {
            delete static_cast<CDS_Map*>(p.structure);
        } else {
            delete static_cast<CDS_List*>(p.structure);
        }
    }
    s_draining = false;
}
