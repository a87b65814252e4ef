// What every family of built-in routines shares: reading numbers, integers
// and flags from arguments, writing real, text, array and pointer results,
// and walking the instances an instance selector names.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Operator.h"
#include "Files/Code/Value.h"

class CInstance;

// Instance selector codes.
constexpr int32_t SELECTOR_SELF = -1;
constexpr int32_t SELECTOR_OTHER = -2;
constexpr int32_t SELECTOR_ALL = -3;
constexpr int32_t SELECTOR_NOONE = -4;
constexpr int32_t SELECTOR_GLOBAL = -5;
constexpr int32_t SELECTOR_LOCAL = -7;
constexpr int32_t SELECTOR_FIRST_ID = 100000;

// Round to nearest with halves to the even neighbour (2.5 -> 2, 3.5 -> 4,
// -2.5 -> -2), as the processor rounds by default. NaN and values outside
// the range give the smallest value, as the processor's conversion does
// (a NaN -2147483648 at either width, the rule of Real_TruncToInt64).
inline int32_t Real_RoundToInt32(double d) { return Code_RoundToInt32(d); }
inline int64_t Real_RoundToInt64(double d) {
    if (d != d) return INT32_MIN;  // as Real_TruncToInt64 gives a NaN
    double r = std::nearbyint(d);
    return (r >= -9223372036854775808.0 && r < 9223372036854775808.0) ? static_cast<int64_t>(r) : INT64_MIN;
}

// The number an argument holds. Integer kinds convert; a text, an array or
// anything else reads as 0 rather than as its address.
inline double Arg_Real(const VMValue* args, int32_t index) {
    const VMValue& v = args[index];
    switch (Value_Kind(&v)) {
        case VALUE_REAL: return v.real;
        case VALUE_INT32: return static_cast<double>(v.v32);
        case VALUE_INT64: return static_cast<double>(v.v64);
        default: return 0.0;
    }
}
// Indices, ids, counts, codes and colours: rounded, halves to even.
inline int32_t Arg_Int(const VMValue* args, int32_t index) {
    const VMValue& v = args[index];
    if (Value_Kind(&v) == VALUE_INT32) return v.v32;
    if (Value_Kind(&v) == VALUE_INT64) return static_cast<int32_t>(v.v64);
    return Real_RoundToInt32(Arg_Real(args, index));
}
// The routines that truncate toward zero instead (3.9 -> 3, -3.9 -> -3).
inline int32_t Arg_IntTrunc(const VMValue* args, int32_t index) {
    const VMValue& v = args[index];
    if (Value_Kind(&v) == VALUE_INT32) return v.v32;
    if (Value_Kind(&v) == VALUE_INT64) return static_cast<int32_t>(v.v64);
    return Real_TruncToInt32(Arg_Real(args, index));
}
// Narrowed to a 32-bit float before rounding, as many drawing routines read.
inline int32_t Arg_IntFromFloat(const VMValue* args, int32_t index) {
    return Real_RoundToInt32(static_cast<double>(static_cast<float>(Arg_Real(args, index))));
}
// A flag is true from 0.5 up; the few that need more than 0.5 say so.
inline bool Arg_Flag(const VMValue* args, int32_t index) { return Arg_Real(args, index) >= 0.5; }
inline bool Arg_FlagAbove(const VMValue* args, int32_t index) { return Arg_Real(args, index) > 0.5; }
inline bool Arg_IsString(const VMValue* args, int32_t index) { return Value_Kind(&args[index]) == VALUE_STRING; }
inline bool Arg_IsNumber(const VMValue* args, int32_t index) {
    uint32_t k = Value_Kind(&args[index]);
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64;
}
// The text of a string argument, null for any other kind; nothing is
// reported. A string without text (a room's missing caption, game_guid) is
// the empty text, never null: null means "not a string".
inline const char* Arg_Text(const VMValue* args, int32_t index) {
    if (!Arg_IsString(args, index)) return nullptr;
    return args[index].str != nullptr ? args[index].str : "";
}
// A string value without text, for the few routines whose rule for it
// differs from the empty text's.
inline bool Arg_IsMissingText(const VMValue* args, int32_t index) {
    return Arg_IsString(args, index) && args[index].str == nullptr;
}

// Result writers. Each replaces whatever the result held.
inline void Result_Real(VMValue* result, double d) { Value_SetReal(result, d); }
inline void Result_Bool(VMValue* result, bool b) { Value_SetReal(result, b ? 1.0 : 0.0); }
// A fresh copy of the text from the memory manager; null gives the empty text.
void Result_String(VMValue* result, const char* text);
// The first length bytes of text (which need not end there).
void Result_StringN(VMValue* result, const char* text, size_t length);
// Hands a text block taken from the memory manager over to the result.
void Result_TakeString(VMValue* result, char* block);
// A new one-row array of n reals owned by the result.
void MakeRealArray(VMValue* result, int32_t n, const double* values);
inline void MakeRealArray(VMValue* result, std::initializer_list<double> values) {
    MakeRealArray(result, static_cast<int32_t>(values.size()), values.begin());
}
void Result_Pointer(VMValue* result, void* pointer);

// How a selector treats -1 and -2: some routines do not resolve them (they
// then name no object and select nothing), some take the instance as it is,
// some go through its id so a destroyed or deactivated one is skipped.
enum class SelfOther { AsObject, Direct, ById };

// The instances a selector names, taken when constructed so routines may
// create or destroy instances while they go through it; an instance destroyed
// or deactivated after the selection was taken is skipped on the way.
//   all           the room's active list, from its head
//   0..99999      the object's own and its descendants' instances
//   100000 and up that one instance
// Destroyed and deactivated instances are never selected; other negative
// codes, and objects that do not exist, select nothing.
class InstanceSelection {
public:
    InstanceSelection(int32_t selector, CInstance* self, CInstance* other, SelfOther mode = SelfOther::AsObject);
    ~InstanceSelection();
    InstanceSelection(const InstanceSelection&) = delete;
    InstanceSelection& operator=(const InstanceSelection&) = delete;

    class Iterator {
    public:
        Iterator(const InstanceSelection* s, int32_t i) : m_s(s), m_i(i) { Skip(); }
        CInstance* operator*() const { return m_s->m_items[m_i]; }
        Iterator& operator++() {
            ++m_i;
            Skip();
            return *this;
        }
        bool operator!=(const Iterator& o) const { return m_i != o.m_i; }

    private:
        void Skip();
        const InstanceSelection* m_s;
        int32_t m_i;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, m_count); }
    // How many were selected when the selection was taken.
    int32_t Count() const { return m_count; }

private:
    void Add(CInstance* inst);
    static constexpr int32_t kInline = 32;
    CInstance* m_inline[kInline];
    CInstance** m_items = m_inline;
    int32_t m_count = 0;
    int32_t m_capacity = kInline;
    bool m_direct = false;  // self or other taken as it is: no skipping
};

// The first instance a selector names, or null; walks the lists in place.
CInstance* Instance_SelectFirst(int32_t selector, CInstance* self, CInstance* other,
                                SelfOther mode = SelfOther::AsObject);
// Whether an instance counts for selector walks (neither destroyed nor deactivated).
bool Instance_IsSelectable(const CInstance* inst);
