#include "Files/Code/VM.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Files/Base/Common.h"
#include "Files/Base/Console.h"
#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/VMDebug.h"
#include "Files/Code/VMDecode.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Option/CommandLine.h"
#include "Files/Platform/Timing.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Win32Signals.h"
#include "Shim/Win32/Win32Shim.h"
#include "Win32/LarkspireM.h"

VMValue ScriptArguments[VM_SCRIPT_ARGUMENT_SLOTS];
int32_t ScriptArgumentCount = 0;
int32_t ScriptArgumentsInUse = VM_SCRIPT_ARGUMENT_SLOTS;
VMContext* CurrentContext = nullptr;
uint32_t BranchCounter = 0;
int64_t VMBranchBudget = -1;
int32_t InstructionCounter = 0;
VMStepRequest StepRequest;
uint8_t StopRequested = 0;
uint8_t VMDebuggerConnected = 0;
int64_t VMLastDebugPoll = 0;
VMBreakpoint VMBreakpoints[VM_BREAKPOINT_SLOTS];
VMServices g_VMServices;

#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace {

// ---------------------------------------------------------------------------
// Unit tags. A full value is one head unit and three continuation units; a
// with record and a call frame are written as plain units (never read back
// through a tag check except the with record's head).
enum : uint8_t {
    TAG_NUM = 0,
    TAG_STR = 1,
    TAG_VAL = 2,
    TAG_VALC = 3,
    TAG_WITH = 4,
    TAG_WITHC = 5,
};
constexpr uint32_t kValueTags = TAG_VAL | (TAG_VALC << 8) | (TAG_VALC << 16) | (uint32_t(TAG_VALC) << 24);

// The interpreter's own pools (string slots, locals table, stack blocks) live
// for the process and come from the plain heap, outside the tracked totals.
void* RawRealloc(void* p, size_t size) {
    void* q = std::realloc(p, size);
    if (q == nullptr) OutOfMemoryHandler();
    return q;
}

// ---------------------------------------------------------------------------
// String slots: the texts that string entries on the stacks hold. Slot 0 is
// the null text; freed slots are chained through a free list.
char** g_slots = nullptr;
int32_t* g_slotNext = nullptr;
int32_t g_slotCapacity = 0;
int32_t g_slotFree = -1;
int32_t g_slotLive = 0;

uint32_t Slot_Put(char* text) {
    if (text == nullptr) return 0;
    if (g_slotFree < 0) {
        int32_t old = g_slotCapacity;
        int32_t cap = old ? old * 2 : 256;
        g_slots = static_cast<char**>(RawRealloc(g_slots, sizeof(char*) * size_t(cap)));
        g_slotNext = static_cast<int32_t*>(RawRealloc(g_slotNext, sizeof(int32_t) * size_t(cap)));
        for (int32_t i = cap - 1; i >= (old ? old : 1); --i) {
            g_slots[i] = nullptr;
            g_slotNext[i] = g_slotFree;
            g_slotFree = i;
        }
        g_slotCapacity = cap;
    }
    int32_t s = g_slotFree;
    g_slotFree = g_slotNext[s];
    g_slots[s] = text;
    ++g_slotLive;
    return uint32_t(s);
}

// Takes the text out of a slot (the caller owns it now).
char* Slot_Take(uint32_t s) {
    if (s == 0 || s >= uint32_t(g_slotCapacity)) return nullptr;
    char* t = g_slots[s];
    g_slots[s] = nullptr;
    g_slotNext[s] = g_slotFree;
    g_slotFree = int32_t(s);
    --g_slotLive;
    return t;
}

const char* Slot_Peek(uint32_t s) {
    if (s == 0 || s >= uint32_t(g_slotCapacity)) return nullptr;
    return g_slots[s];
}

// ---------------------------------------------------------------------------
const char* const* g_stringTable = nullptr;
int32_t g_stringCount = 0;

VMExitFn g_exitHook = nullptr;
int32_t g_nestedRuns = 0;
// Breakpoint words may lie in code: the decoded loop, which never reads the
// words, leaves such runs to the word-by-word loop.
bool g_wordsPlanted = false;

// Locals pool indexed by depth.
CVariableList** g_localsPool = nullptr;
int32_t g_localsCapacity = 0;
int32_t g_localsCount = 0;
int32_t g_localsDepth = 0;

// Script calls take and give back a list of a depth already made without a
// call out; most name no local, so there is nothing to clear.
[[gnu::always_inline]] inline CVariableList* AcquireLocalsFast() {
    if (UNLIKELY(g_localsDepth >= g_localsCount)) return VMAcquireLocals();
    CVariableList* list = g_localsPool[g_localsDepth++];
    if (list->m_first != nullptr) list->Clear();
    return list;
}
[[gnu::always_inline]] inline void ReleaseLocalsFast() {
    if (UNLIKELY(g_localsDepth <= 0)) return;
    CVariableList* list = g_localsPool[--g_localsDepth];
    if (list->m_first != nullptr) list->Clear();
}

// A called script's list is taken when it is first needed: most scripts name
// no local. Lists are still taken and given back in call order.
inline CVariableList* OpenLocals(VMContext& c) {
    if (c.locals == nullptr) c.locals = AcquireLocalsFast();
    return c.locals;
}

// Stack blocks reused by nesting depth so events allocate nothing once warm.
struct StackBlock {
    uint32_t* units;
    uint8_t* tags;
    int32_t bytes;
};
StackBlock g_blocks[VM_MAX_NESTED_RUNS + 1];

// The instance list of with blocks that visit three or more instances.
struct WithRecord {
    CInstance* savedSelf;
    CInstance* savedOther;
    CInstance* next;
    CInstance** list;
    int32_t cursor;
    int32_t marker;  // -1: the list drives the walk
};
static_assert(sizeof(WithRecord) % 4 == 0);
constexpr int32_t kWithUnits = sizeof(WithRecord) / 4;

// A script call's frame: this header, then the caller's first savedSlots
// argument slots (the later ones held the real 0). Its last 16 bytes take
// the result. The caller's code is its script's, or the run's own.
struct VMCallFrame {
    CCode* savedScript;  // not written when the caller runs the callee's own code
    CInstance* savedSelf;
    CInstance* savedOther;
    CVariableList* savedLocals;
    int32_t returnPc;
    int32_t returnIndex;  // the decoded instruction at returnPc, when the caller ran decoded; else -1
    int32_t savedFrame;   // caller's frame unit; the block's growth moves it
    int32_t savedSlotBase;
    int32_t savedArgumentCount;
    int32_t savedSlots;   // the kept slots, and kFrameSameCode
};
// The caller ran the same script's decoded code as the callee: the frame
// holds no script, which is the callee's.
constexpr int32_t kFrameSameCode = 1 << 8;
constexpr int32_t kFrameSlotsMask = kFrameSameCode - 1;
static_assert(sizeof(VMCallFrame) % 8 == 0 && sizeof(VMCallFrame) >= sizeof(VMValue));
constexpr int32_t kFrameUnits = sizeof(VMCallFrame) / 4;

// A few values moved by hand: calls move one or two, where a library call costs more.
inline void CopyValues(void* to, const void* from, int32_t n) {
    auto* d = static_cast<uint64_t*>(to);
    auto* s = static_cast<const uint64_t*>(from);
    for (int32_t i = 0; i < 2 * n; ++i) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        std::memcpy(d + i, &w, 8);
    }
}

// A whole value moved as two 8-byte words: its halves are often fresh 8-byte
// stores (a push, a result), which a 16-byte read could not take forwarded.
[[gnu::always_inline]] inline void MoveValueWords(void* to, const void* from) {
#if defined(__SSE2__)
    const __m128i lo = _mm_loadl_epi64(static_cast<const __m128i*>(from));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(static_cast<const char*>(from) + 8));
    _mm_storel_epi64(static_cast<__m128i*>(to), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(static_cast<char*>(to) + 8), hi);
#else
    uint64_t w[2];
    std::memcpy(w, from, 16);
    std::memcpy(to, w, 16);
#endif
}

// An argument slot that holds the real 0 bit for bit, as every slot past a
// call's arguments does: such slots need no saving.
inline bool IsZeroSlot(const VMValue& v) {
    uint64_t w[2];
    std::memcpy(w, &v, 16);
    return (w[0] | w[1]) == 0;
}
// The slots up to the last one that is not the real 0.
int32_t UsedSlots() {
    // Most runs find every slot the real 0: one pass of ORs over them says so.
#if defined(__SSE2__)
    __m128i any = _mm_setzero_si128();
#pragma GCC unroll 16
    for (const VMValue& slot : ScriptArguments)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&slot)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF) return 0;
#endif
    int32_t top = VM_SCRIPT_ARGUMENT_SLOTS;
    while (top > 0 && IsZeroSlot(ScriptArguments[top - 1])) --top;
    return top;
}

const char* VariableName(int32_t id) {
    if (g_VMServices.variableName) {
        const char* n = g_VMServices.variableName(id);
        if (n) return n;
    }
    if (id >= 0 && id < VM_VARIABLE_BUILTIN_LIMIT) return Variable_BuiltIn_GetName(id);
    return "<unknown variable>";
}

[[gnu::always_inline]] inline bool ProfilerOn() { return VM_ProfilerOn(); }

// Bumped whenever the scripts may have changed, and by every outermost run,
// whose services a test may have swapped; 0 is never current.
uint64_t g_scriptGeneration = 1;

// ---------------------------------------------------------------------------
// Raw access to the stack of a context.

template <typename T>
inline T Load(const VMContext& c, int32_t unit) {
    T v;
    std::memcpy(&v, &c.stack[unit], sizeof(T));
    return v;
}
template <typename T>
inline void Store(VMContext& c, int32_t unit, const T& v) {
    std::memcpy(&c.stack[unit], &v, sizeof(T));
}
inline void TagNum(VMContext& c, int32_t unit, int32_t units) { std::memset(&c.tags[unit], TAG_NUM, size_t(units)); }
inline bool IsValueAt(const VMContext& c, int32_t unit) {
    uint32_t t;
    std::memcpy(&t, &c.tags[unit], 4);
    return t == kValueTags;
}
inline void TagValue(VMContext& c, int32_t unit) { std::memcpy(&c.tags[unit], &kValueTags, 4); }

// ---------------------------------------------------------------------------
// Errors.

void Fail(VMContext& c, const char* format, ...) __attribute__((format(printf, 2, 3), noinline, cold));
void Fail(VMContext& c, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    VMError(&c, "%s", text);
}

// One periodic check's worth of a budget; true (after the error) when it is spent.
[[gnu::noinline, gnu::cold]] bool BudgetSpent(VMContext& c) {
    VMBranchBudget -= 4096;
    if (VMBranchBudget >= 0) return false;
    VMBranchBudget = 0;
    Fail(c, "Execution Error - %s ran past the branches it may take", c.name ? c.name : "<code>");
    return true;
}

[[gnu::noinline, gnu::cold]] void Malformed(VMContext& c, const char* what) {
    Fail(c, "Execution Error - malformed bytecode in %s at offset %d: %s", c.name ? c.name : "<code>",
         c.instruction, what);
}

// Runs from a code buffer: whole words only, so a fetch never reads past it.
inline void UseCode(VMContext& c, VMBuffer* buffer) {
    c.codeBuffer = buffer;
    c.code = buffer != nullptr ? buffer->m_pBuffer : nullptr;
    c.codeLength = buffer != nullptr && buffer->m_size > 0 ? buffer->m_size & ~3 : 0;
    c.decoded = c.codeLength > 0 ? VM_Decode(buffer) : nullptr;
}

// ---------------------------------------------------------------------------
// The local slot cache: per running code, the node of each whole local it
// names, found once. Nodes stay put until their list is cleared, which only
// happens when the code's frame ends, together with its slots.
VariableNode** g_slotCache = nullptr;
int32_t g_slotCacheCapacity = 0;
int32_t g_slotTop = 0;

[[gnu::noinline]] void GrowSlotCache(int32_t n) {
    int32_t cap = std::max(g_slotCacheCapacity * 2, g_slotTop + n + 64);
    g_slotCache = static_cast<VariableNode**>(RawRealloc(g_slotCache, sizeof(VariableNode*) * size_t(cap)));
    g_slotCacheCapacity = cap;
}

// Opens the slots of the code now in use at the top of the cache; inlined
// into calls, most of whose scripts name no local.
[[gnu::always_inline]] inline void OpenSlots(VMContext& c) {
    c.slotBase = g_slotTop;
    int32_t n = c.decoded != nullptr ? c.decoded->slotCount : 0;
    if (n == 0) return;
    if (UNLIKELY(g_slotTop + n > g_slotCacheCapacity)) GrowSlotCache(n);
    std::memset(static_cast<void*>(g_slotCache + g_slotTop), 0, sizeof(VariableNode*) * size_t(n));
    g_slotTop += n;
}

// Stops the run: used after every error.
inline void Stop(VMContext& c) {
    c.stopped = true;
    c.pc = c.codeLength;
}

// ---------------------------------------------------------------------------
// Releasing what lies on a stack region, by tag.

// Releases what the entry starting at unit u owns and returns its units:
// one for a text or a plain unit, four for a full value, a with record's
// size. An entry that does not fit below end owns nothing.
int32_t ReleaseEntry(const uint32_t* units, const uint8_t* tags, int32_t u, int32_t end) {
    const uint8_t t = tags[u];
    if (t == TAG_STR) {
        MemoryManager::Free(Slot_Take(units[u]));
        return 1;
    }
    uint32_t head;
    if (t == TAG_VAL && u + 4 <= end && (std::memcpy(&head, tags + u, 4), head == kValueTags)) {
        VMValue v;
        std::memcpy(&v, units + u, sizeof v);
        Value_Free(&v);
        return 4;
    }
    if (t == TAG_WITH && u + kWithUnits <= end) {
        WithRecord w;
        std::memcpy(&w, units + u, sizeof w);
        if (w.marker == -1) MemoryManager::Free(w.list);
        return kWithUnits;
    }
    return 1;
}

void ReleaseRegion(VMContext& c, int32_t from, int32_t to) {
    for (int32_t u = from; u < to;) {
        const int32_t n = ReleaseEntry(c.stack, c.tags, u, to);
        TagNum(c, u, n);
        u += n;
    }
}

// ---------------------------------------------------------------------------
// Stack blocks.

bool EnsureSpace(VMContext& c, int32_t bytes);

void GrowStack(VMContext& c, int32_t extraBytes) {
    int32_t oldBytes = c.stackSize;
    // Doubling keeps deep recursion linear: every growth copies the whole block.
    int32_t newBytes = oldBytes + std::max(VM_STACK_GROW_BYTES, oldBytes);
    while (newBytes - oldBytes < extraBytes) newBytes += VM_STACK_GROW_BYTES;
    int32_t oldUnits = oldBytes / 4;
    int32_t newUnits = newBytes / 4;
    int32_t delta = newUnits - oldUnits;
    auto* units = static_cast<uint32_t*>(RawRealloc(nullptr, size_t(newBytes)));
    auto* tags = static_cast<uint8_t*>(RawRealloc(nullptr, size_t(newUnits)));
    // The old block goes to the top end of the new one: every unit moves by delta.
    std::memcpy(units + delta, c.stack, size_t(oldBytes));
    std::memcpy(tags + delta, c.tags, size_t(oldUnits));
    // The first block belongs to the per-depth pool; grown blocks are the run's own.
    if (!c.pooledBlock) {
        std::free(c.stack);
        std::free(c.tags);
    }
    c.stack = units;
    c.tags = tags;
    c.pooledBlock = false;
    c.stackSize = newBytes;
    c.sp += delta;
    c.frame += delta;
    c.start += delta;
    // The frames' saved caller frames move with them.
    int32_t frame = c.frame;
    for (int32_t depth = c.callDepth; depth > 0; --depth) {
        char* at = reinterpret_cast<char*>(c.stack + frame) + offsetof(VMCallFrame, savedFrame);
        std::memcpy(&frame, at, 4);
        frame += delta;
        std::memcpy(at, &frame, 4);
    }
}

[[gnu::noinline, gnu::cold]] void StackOverflow(VMContext& c);

// Makes sure at least bytes are free below the stack position.
inline bool EnsureSpace(VMContext& c, int32_t bytes) {
    if (LIKELY(c.sp * 4 >= bytes + VM_STACK_LOW_WATER_BYTES)) return true;
    if (int64_t(c.stackSize) + bytes + std::max(VM_STACK_GROW_BYTES, c.stackSize) > VM_MAX_STACK_BYTES) {
        StackOverflow(c);
        return false;
    }
    GrowStack(c, bytes + VM_STACK_LOW_WATER_BYTES);
    return true;
}

// Entries may be taken only down to the current frame.
inline bool Has(VMContext& c, int32_t units) {
    if (LIKELY(c.sp + units <= c.frame)) return true;
    Malformed(c, "stack underflow");
    return false;
}

// An entry read or changed as a number is one written as a number: read as
// one, a string or full value would lose what it owns or forge a pointer.
inline bool HasNum(VMContext& c, int32_t units) {
    if (!Has(c, units)) return false;
    if (LIKELY(c.tags[c.sp] == TAG_NUM && (units == 1 || c.tags[c.sp + 1] == TAG_NUM))) return true;
    Malformed(c, "number entry expected");
    return false;
}

// ---------------------------------------------------------------------------
// Pushing.

inline void PushI32(VMContext& c, int32_t v) {
    --c.sp;
    c.stack[c.sp] = uint32_t(v);
    c.tags[c.sp] = TAG_NUM;
}
inline void Push64(VMContext& c, uint64_t v) {
    c.sp -= 2;
    Store(c, c.sp, v);
    c.tags[c.sp] = TAG_NUM;
    c.tags[c.sp + 1] = TAG_NUM;
}
inline void PushDouble(VMContext& c, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    Push64(c, u);
}
inline void PushString(VMContext& c, char* text) {
    --c.sp;
    c.stack[c.sp] = Slot_Put(text);
    c.tags[c.sp] = TAG_STR;
}
inline void PushValue(VMContext& c, const VMValue& v) {
    c.sp -= 4;
    Store(c, c.sp, v);
    TagValue(c, c.sp);
}

// ---------------------------------------------------------------------------
// Operands of computing instructions.

enum OpKind : uint8_t { K_D, K_F, K_I, K_L, K_B, K_S, K_BAD };

struct Operand {
    OpKind k;
    bool var;  // came from a full value
    union {
        double d;
        float f;
        int32_t i;
        int64_t l;
        char* s;  // owned
    };
};

inline void FreeOperand(Operand& o) {
    if (o.k == K_S) {
        MemoryManager::Free(o.s);
        o.s = nullptr;
    }
}

// Which message a full value of an unusable kind gets.
enum ResolveWording : uint8_t { WORD_NORMAL, WORD_MUL_RIGHT, WORD_MUL_LEFT, WORD_NOT };

const char* ResolveError(uint32_t kind, ResolveWording wording) {
    bool mul = wording == WORD_MUL_LEFT || wording == WORD_MUL_RIGHT;
    switch (kind) {  // the whole kind word: a marked real is no real here
        case VALUE_ARRAY: return wording == WORD_MUL_LEFT ? "Variable is malformed" : "illegal array use";
        case VALUE_UNDEFINED: return wording == WORD_NOT ? "Malformed variable" : "undefined value";
        case VALUE_PTR: return wording == WORD_NOT ? "Malformed variable" : "illegal pointer use";
        default: return mul ? "Variable is malformed" : "Malformed variable";
    }
}

// Takes the top entry of type t into an operand; false after reporting an error.
bool TakeOperand(VMContext& c, uint8_t t, Operand& o, ResolveWording wording) {
    o.var = false;
    switch (t) {
        case VT_DOUBLE:
            if (!HasNum(c, 2)) return false;
            o.k = K_D;
            o.d = Load<double>(c, c.sp);
            c.sp += 2;
            return true;
        case VT_INT64:
            if (!HasNum(c, 2)) return false;
            o.k = K_L;
            o.l = Load<int64_t>(c, c.sp);
            c.sp += 2;
            return true;
        case VT_FLOAT:
            if (!HasNum(c, 1)) return false;
            o.k = K_F;
            o.f = Load<float>(c, c.sp);
            c.sp += 1;
            return true;
        case VT_INT32:
        case VT_BOOL:
            if (!HasNum(c, 1)) return false;
            o.k = t == VT_INT32 ? K_I : K_B;
            o.i = int32_t(c.stack[c.sp]);
            c.sp += 1;
            return true;
        case VT_STRING:
            if (!Has(c, 1)) return false;
            if (UNLIKELY(c.tags[c.sp] != TAG_STR)) {
                Malformed(c, "string entry expected");
                return false;
            }
            o.k = K_S;
            o.s = Slot_Take(c.stack[c.sp]);
            c.tags[c.sp] = TAG_NUM;
            c.sp += 1;
            return true;
        case VT_VARIABLE: {
            if (!Has(c, 4)) return false;
            if (UNLIKELY(!IsValueAt(c, c.sp))) {
                Malformed(c, "full value expected");
                return false;
            }
            VMValue v = Load<VMValue>(c, c.sp);
            TagNum(c, c.sp, 4);
            c.sp += 4;
            o.var = true;
            switch (v.kind) {
                case VALUE_REAL: o.k = K_D; o.d = v.real; return true;
                case VALUE_STRING: o.k = K_S; o.s = v.str; return true;  // the text moves
                case VALUE_INT64: o.k = K_L; o.l = v.v64; return true;
                case VALUE_INT32: o.k = K_I; o.i = v.v32; return true;
                default: break;
            }
            const char* msg = ResolveError(v.kind, wording);
            Value_Free(&v);
            Fail(c, "%s", msg);
            return false;
        }
        default:
            o.k = K_BAD;
            return true;
    }
}

// Pushes a computed result: a full value when an operand was one.
inline void PushOperand(VMContext& c, Operand& r, bool asValue) {
    if (asValue) {
        VMValue v{};
        switch (r.k) {
            case K_D: v.real = r.d; v.kind = VALUE_REAL; break;
            case K_I: v.v32 = r.i; v.kind = VALUE_INT32; break;
            case K_L: v.v64 = r.l; v.kind = VALUE_INT64; break;
            case K_S: v.str = r.s; v.kind = VALUE_STRING; break;
            case K_B: v.real = r.i ? 1.0 : 0.0; v.kind = VALUE_REAL; break;
            case K_F: v.real = r.f; v.kind = VALUE_REAL; break;
            default: v.kind = VALUE_UNDEFINED; break;
        }
        PushValue(c, v);
        return;
    }
    switch (r.k) {
        case K_D: PushDouble(c, r.d); break;
        case K_L: Push64(c, uint64_t(r.l)); break;
        case K_I:
        case K_B: PushI32(c, r.i); break;
        case K_F: {
            uint32_t u;
            std::memcpy(&u, &r.f, 4);
            PushI32(c, int32_t(u));
            break;
        }
        case K_S: PushString(c, r.s); break;
        default: break;
    }
}

// Double to integer by the runtime's one rule (Value.h).
inline int64_t TruncToInt64(double d) { return Real_TruncToInt64(d); }
inline int32_t TruncToInt32(double d) { return Real_TruncToInt32(d); }

// The remainder of two doubles, bit for bit what fmod gives: whole numbers
// below 2^53 take the remainder of a truncated quotient, a zero keeping the
// dividend's sign. For such numbers the quotient of the doubles, cut toward
// zero, is the exact integer quotient (its rounding error stays below the
// distance to the next integer), and q * b and a - q * b are exact; the
// floating divide is far quicker than a 64-bit integer one.
inline double ModReal(double a, double b) {
    constexpr double kExact = 9007199254740992.0;  // 2^53
    if (std::fabs(a) < kExact && std::fabs(b) < kExact) {
        int64_t ia = int64_t(a), ib = int64_t(b);
        if (double(ia) == a && double(ib) == b && ib != 0) {
            double q = double(int64_t(a / b));
            double m = a - q * b;
            return m != 0 ? m : std::copysign(0.0, a);
        }
    }
    return std::fmod(a, b);
}

// ModReal for a whole, non-zero divisor of at most 32 bits; always inlined
// into the one-step runs, where a call would cost as much as the work.
[[gnu::always_inline]] inline double ModByWhole(double a, double b) {
    constexpr double kExact = 9007199254740992.0;  // 2^53
    if (std::fabs(a) < kExact) {
        int64_t ia = int64_t(a);
        if (double(ia) == a) {
            double q = double(int64_t(a / b));
            double m = a - q * b;
            return m != 0 ? m : std::copysign(0.0, a);
        }
    }
    return std::fmod(a, b);
}

inline bool IsNum(OpKind k) { return k == K_D || k == K_I || k == K_L; }
inline OpKind NumResult(OpKind a, OpKind b) {
    if (!IsNum(a) || !IsNum(b)) return K_BAD;
    if (a == K_D || b == K_D) return K_D;
    if (a == K_I && b == K_I) return K_I;
    return K_L;
}
inline double AsDouble(const Operand& o) {
    switch (o.k) {
        case K_D: return o.d;
        case K_I: return o.i;
        case K_L: return double(o.l);
        case K_B: return o.i;
        case K_F: return o.f;
        default: return 0;
    }
}
inline int64_t AsInt64(const Operand& o) {
    switch (o.k) {
        case K_D: return TruncToInt64(o.d);
        case K_I:
        case K_B: return o.i;
        case K_L: return o.l;
        case K_F: return TruncToInt64(o.f);
        default: return 0;
    }
}

struct ArithNames {
    const char* stringMsg;  // null: strings have their own rule
    const char* errorMsg;
    const char* zeroMsg;
};

const ArithNames kArith[] = {
    /* mul */ {nullptr, "DoMul :: Execution Error", nullptr},
    /* div */ {"DoDiv :: Execution Engine - Cannot operate on string type", "DoDiv :: Execution Error", "DoDiv :: Divide by zero"},
    /* rem */ {"DoRem :: Execution Engine - Cannot operate on string type", "DoRem :: Execution Error", "DoRem :: Divide by zero"},
    /* mod */ {"DoMod :: Execution Engine - Cannot operate on string type", "DoMod :: Execution Error", "DoMod :: Divide by zero"},
    /* add */ {nullptr, "DoAdd :: Execution Error", nullptr},
    /* sub */ {"DoSub :: Execution Engine - Cannot operate on string type", "DoSub:: Execution Error", nullptr},
    /* and */ {"DoAnd :: Execution Engine - Cannot operate on string type", "DoAnd :: Execution Error", nullptr},
    /* or  */ {"DoOr :: Execution Engine - Cannot operate on string type", "DoOr :: Execution Error", nullptr},
    /* xor */ {"DoXor :: Execution Engine - Cannot operate on string type", "DoXor :: Execution Error", nullptr},
    /* neg */ {"DoNeg :: Execution Engine - Cannot operate on string type", nullptr, nullptr},
    /* not */ {"DoNot :: Execution Engine - Cannot operate on string type", nullptr, nullptr},
    /* shl */ {"DoShl :: Execution Engine - Cannot operate on string type", "DoShl :: Execution Error", nullptr},
    /* shr */ {"DoShr :: Execution Engine - Cannot operate on string type", "DoShr :: Execution Error", nullptr},
};
inline const ArithNames& Names(int handler) { return kArith[handler - VMH_MUL]; }

// Takes the left text over: the join extends it in place where it can.
char* Concat(char*& a, const char* b) {
    char* t = String_Join(a, b);
    a = nullptr;
    return t;
}

// A repeat past the longest text is refused as string_repeat refuses it:
// reported, not fatal, giving the empty text.
char* Repeat(const char* s, int32_t n) {
    if (char* t = String_Repeat(s, n)) return t;
    Code_Error_Report("String too long.", 0);
    return String_Repeat("", 0);
}

inline int64_t Shl64(int64_t v, int64_t count) {
    uint32_t n = uint32_t(count) & 0xFF;
    if (n >= 64) return 0;
    return int64_t(uint64_t(v) << n);
}
inline int64_t Shr64(int64_t v, int64_t count) {
    uint32_t n = uint32_t(count) & 0xFF;
    if (n >= 64) return v < 0 ? -1 : 0;
    return v >> n;
}

// The arithmetic, bitwise and shift instructions. Computes l op r into res;
// returns the error message or null.
const char* Compute(int h, Operand& l, Operand& r, Operand& res) {
    const ArithNames& names = Names(h);
    bool lS = l.k == K_S, rS = r.k == K_S;
    if ((lS || rS) && names.stringMsg) return names.stringMsg;
    res.var = false;
    switch (h) {
        case VMH_ADD:
            if (lS && rS) {
                res.k = K_S;
                res.s = Concat(l.s, r.s);
                return nullptr;
            }
            break;
        case VMH_MUL:
            if (rS && (l.k == K_D || l.k == K_I)) {
                int32_t n = l.k == K_D ? TruncToInt32(l.d) : l.i;
                res.k = K_S;
                res.s = Repeat(r.s, n);
                return nullptr;
            }
            break;
        case VMH_AND:
        case VMH_OR:
        case VMH_XOR:
            if (l.k == K_B && r.k == K_B) {
                res.k = K_B;
                bool a = l.i != 0, b = r.i != 0;
                res.i = h == VMH_AND ? (a && b) : h == VMH_OR ? (a || b) : (a != b);
                return nullptr;
            }
            break;
        default: break;
    }
    OpKind rk = NumResult(l.k, r.k);
    if (rk == K_BAD) return names.errorMsg;
    res.k = rk;
    switch (h) {
        case VMH_ADD:
        case VMH_SUB:
        case VMH_MUL:
            if (rk == K_D) {
                double a = AsDouble(l), b = AsDouble(r);
                res.d = h == VMH_ADD ? a + b : h == VMH_SUB ? a - b : a * b;
            } else if (rk == K_I) {
                uint32_t a = uint32_t(l.i), b = uint32_t(r.i);  // wraps like the hardware
                res.i = int32_t(h == VMH_ADD ? a + b : h == VMH_SUB ? a - b : a * b);
            } else {
                uint64_t a = uint64_t(AsInt64(l)), b = uint64_t(AsInt64(r));
                res.l = int64_t(h == VMH_ADD ? a + b : h == VMH_SUB ? a - b : a * b);
            }
            return nullptr;
        case VMH_DIV:
            if (rk == K_D) {
                double b = AsDouble(r);
                if (r.k == K_D ? std::fabs(b) < 1e-10 : b == 0) return names.zeroMsg;
                res.d = AsDouble(l) / b;
            } else {
                int64_t b = AsInt64(r);
                if (b == 0) return names.zeroMsg;
                int64_t a = AsInt64(l);
                // The smallest value divided by -1 wraps instead of trapping.
                int64_t q = (b == -1) ? int64_t(0 - uint64_t(a)) : a / b;
                if (rk == K_I) res.i = int32_t(q);
                else res.l = q;
            }
            return nullptr;
        case VMH_REM: {
            if (l.k == K_I && r.k == K_D) {
                int32_t b = TruncToInt32(r.d);
                if (b == 0) return names.zeroMsg;
                res.d = b == -1 ? -double(l.i) : double(l.i / b);
                return nullptr;
            }
            int64_t b = AsInt64(r);
            if (b == 0) return names.zeroMsg;
            int64_t a = AsInt64(l);
            int64_t q = (b == -1) ? int64_t(0 - uint64_t(a)) : a / b;
            if (rk == K_D) res.d = double(q);
            else if (rk == K_I) res.i = int32_t(q);
            else res.l = q;
            return nullptr;
        }
        case VMH_MOD:
            if (rk == K_D) {
                double b = AsDouble(r);
                if (r.k == K_D ? std::fabs(b) < 1e-10 : b == 0) return names.zeroMsg;
                res.d = ModReal(AsDouble(l), b);
            } else {
                int64_t b = AsInt64(r);
                if (b == 0) return names.zeroMsg;
                int64_t a = AsInt64(l);
                int64_t m = (b == -1) ? 0 : a % b;
                if (rk == K_I) res.i = int32_t(m);
                else res.l = m;
            }
            return nullptr;
        case VMH_AND:
        case VMH_OR:
        case VMH_XOR: {
            int64_t a = AsInt64(l), b = AsInt64(r);
            int64_t v = h == VMH_AND ? (a & b) : h == VMH_OR ? (a | b) : (a ^ b);
            if (rk == K_D) res.d = double(v);
            else if (rk == K_I) res.i = int32_t(v);
            else res.l = v;
            return nullptr;
        }
        case VMH_SHL:
        case VMH_SHR: {
            int64_t v;
            if (l.k == K_I && r.k != K_L) {
                uint32_t n = uint32_t(AsInt64(r)) & 31;
                int32_t a = l.i;
                v = h == VMH_SHL ? int32_t(uint32_t(a) << n) : (a >> n);
            } else {
                int64_t a = AsInt64(l), n = AsInt64(r);
                v = h == VMH_SHL ? Shl64(a, n) : Shr64(a, n);
            }
            if (rk == K_D) res.d = double(v);
            else if (rk == K_I) res.i = int32_t(v);
            else res.l = v;
            return nullptr;
        }
        default: break;
    }
    return names.errorMsg;
}

void DoBinary(VMContext& c, uint32_t word, int h) {
    Operand r, l;
    ResolveWording rw = h == VMH_MUL ? WORD_MUL_RIGHT : WORD_NORMAL;
    ResolveWording lw = h == VMH_MUL ? WORD_MUL_LEFT : WORD_NORMAL;
    if (!TakeOperand(c, VM_T1(word), r, rw)) return;
    if (!TakeOperand(c, VM_T2(word), l, lw)) {
        FreeOperand(r);
        return;
    }
    Operand res{};
    const char* err = Compute(h, l, r, res);
    FreeOperand(l);
    FreeOperand(r);
    if (err) {
        Fail(c, "%s", err);
        return;
    }
    PushOperand(c, res, l.var || r.var);
}

// An entry the fast paths take: a double, an int32, or a full value holding
// a plain real. Anything else goes the general way, which reports errors.
struct FastNum {
    double d;
    int32_t units;
    bool var;
};
inline bool PeekNum(const VMContext& c, uint8_t t, int32_t unit, FastNum& n) {
    switch (t) {
        case VT_DOUBLE:
            if (unit + 2 > c.frame || c.tags[unit] != TAG_NUM || c.tags[unit + 1] != TAG_NUM) return false;
            n.d = Load<double>(c, unit);
            n.units = 2;
            n.var = false;
            return true;
        case VT_INT32:
            if (unit + 1 > c.frame || c.tags[unit] != TAG_NUM) return false;
            n.d = int32_t(c.stack[unit]);
            n.units = 1;
            n.var = false;
            return true;
        case VT_VARIABLE: {
            if (unit + 4 > c.frame || !IsValueAt(c, unit)) return false;
            uint32_t kind;
            std::memcpy(&kind, &c.stack[unit + 3], 4);
            if (kind != VALUE_REAL) return false;  // the whole word: a marked real is no real here
            n.d = Load<double>(c, unit);
            n.units = 4;
            n.var = true;
            return true;
        }
        default: return false;
    }
}

// Both operands of the fast paths, right (top) first; never two int32s,
// whose results stay int32.
inline bool PeekPair(const VMContext& c, uint32_t word, FastNum& r, FastNum& l) {
    uint8_t t1 = VM_T1(word), t2 = VM_T2(word);
    if (t1 == VT_INT32 && t2 == VT_INT32) return false;
    return PeekNum(c, t1, c.sp, r) && PeekNum(c, t2, c.sp + r.units, l);
}

// Fast paths for the commonest pairs: int32 with int32, and reals (doubles,
// int32 and full values holding reals) in any mix. Results are those of the
// general path; a zero divisor falls through to it for its error.
inline bool FastArith(VMContext& c, uint32_t word, int h) {
    uint8_t pair = uint8_t((word >> 16) & 0xFF);
    if (pair == 0x22 && c.sp + 2 <= c.frame && c.tags[c.sp] == TAG_NUM && c.tags[c.sp + 1] == TAG_NUM) {
        uint32_t b = c.stack[c.sp], a = c.stack[c.sp + 1];
        uint32_t v;
        switch (h) {
            case VMH_ADD: v = a + b; break;
            case VMH_SUB: v = a - b; break;
            case VMH_MUL: v = a * b; break;
            case VMH_DIV:
                if (b == 0) return false;
                // The smallest value divided by -1 wraps instead of trapping.
                v = int32_t(b) == -1 ? 0u - a : uint32_t(int32_t(a) / int32_t(b));
                break;
            case VMH_MOD:
                if (b == 0) return false;
                v = int32_t(b) == -1 ? 0u : uint32_t(int32_t(a) % int32_t(b));
                break;
            default: return false;
        }
        ++c.sp;
        c.stack[c.sp] = v;
        return true;
    }
    FastNum r, l;
    if (!PeekPair(c, word, r, l)) return false;
    double a = l.d, b = r.d, v;
    switch (h) {
        case VMH_ADD: v = a + b; break;
        case VMH_SUB: v = a - b; break;
        case VMH_MUL: v = a * b; break;
        case VMH_DIV:
            if (std::fabs(b) < 1e-10) return false;
            v = a / b;
            break;
        case VMH_MOD:
            if (std::fabs(b) < 1e-10) return false;
            v = ModReal(a, b);
            break;
        default: return false;
    }
    int32_t units = r.units + l.units;
    TagNum(c, c.sp, units);
    c.sp += units;
    if (r.var || l.var) {
        VMValue out{};
        out.real = v;
        out.kind = VALUE_REAL;
        PushValue(c, out);
    } else {
        PushDouble(c, v);
    }
    return true;
}

// A comparison's answer from the difference of its sides; a NaN difference
// makes every comparison false. Tests in order rather than a jump table: each
// site sees one handler.
inline int32_t CompareDifference(int h, double d, double e) {
    // A loop's usual condition ahead of the rest, which the compiler may make a jump table.
    if (LIKELY(h == VMH_SLT)) return d < -e;
    if (h == VMH_SLE) return d <= e;
    if (h == VMH_SGE) return d >= -e;
    if (h == VMH_SGT) return d > e;
    // A difference of 0 is equal at every epsilon: at 0 the strict bounds
    // alone would make every real unequal to itself.
    if (h == VMH_SEQ) return (-e < d && d < e) || d == 0;
    return d < -e || d > e;
}

// Comparisons of reals in any mix, with the general path's epsilon rule.
inline bool FastCompare(VMContext& c, uint32_t word, int h) {
    FastNum r, l;
    if (!PeekPair(c, word, r, l)) return false;
    double e = CompareEpsilon;
    double d = Real_Difference(l.d, r.d);
    int32_t result = CompareDifference(h, d, e);
    int32_t units = r.units + l.units;
    TagNum(c, c.sp, units);
    c.sp += units;
    PushI32(c, result);
    return true;
}

// neg and not on each kind of number; the folder computes through the same.
[[gnu::always_inline]] inline double NegNotReal(bool neg, double d) { return neg ? -d : double(~TruncToInt64(d)); }
[[gnu::always_inline]] inline uint32_t NegNotU32(bool neg, uint32_t v) { return neg ? 0u - v : ~v; }
[[gnu::always_inline]] inline uint32_t NegNotTruth(bool neg, uint32_t v) { return neg ? 0u - v : (v == 0 ? 1u : 0u); }
[[gnu::always_inline]] inline uint64_t NegNotU64(bool neg, uint64_t v) { return neg ? 0 - v : ~v; }

void DoNegNot(VMContext& c, uint32_t word, int h) {
    uint8_t t = VM_T1(word);
    bool neg = h == VMH_NEG;
    switch (t) {
        case VT_DOUBLE: {
            if (!HasNum(c, 2)) return;
            Store(c, c.sp, NegNotReal(neg, Load<double>(c, c.sp)));
            return;
        }
        case VT_FLOAT: {
            if (!HasNum(c, 1)) return;
            float f = Load<float>(c, c.sp);
            f = neg ? -f : float(~TruncToInt32(f));
            Store(c, c.sp, f);
            return;
        }
        case VT_INT32: {
            if (!HasNum(c, 1)) return;
            c.stack[c.sp] = NegNotU32(neg, c.stack[c.sp]);
            return;
        }
        case VT_BOOL: {
            if (!HasNum(c, 1)) return;
            c.stack[c.sp] = NegNotTruth(neg, c.stack[c.sp]);
            return;
        }
        case VT_INT64: {
            if (!HasNum(c, 2)) return;
            Store(c, c.sp, NegNotU64(neg, Load<uint64_t>(c, c.sp)));
            return;
        }
        case VT_STRING:
            if (!Has(c, 1)) return;
            Fail(c, "%s", Names(h).stringMsg);
            return;
        case VT_VARIABLE: {
            if (!Has(c, 4)) return;
            if (!IsValueAt(c, c.sp)) {
                Malformed(c, "full value expected");
                return;
            }
            VMValue v = Load<VMValue>(c, c.sp);
            switch (v.kind) {
                case VALUE_REAL: v.real = NegNotReal(neg, v.real); break;
                case VALUE_INT32: v.v32 = int32_t(NegNotU32(neg, uint32_t(v.v32))); break;
                case VALUE_INT64: v.v64 = int64_t(NegNotU64(neg, uint64_t(v.v64))); break;
                case VALUE_STRING: Fail(c, "%s", Names(h).stringMsg); return;
                default: Fail(c, "%s", ResolveError(v.kind, neg ? WORD_NORMAL : WORD_NOT)); return;
            }
            Store(c, c.sp, v);
            return;
        }
        default: return;
    }
}

// ---------------------------------------------------------------------------
// Comparisons.

// The comparison over two operands into result; false for a pair that
// cannot be compared (result 0 then).
[[gnu::always_inline]] inline bool CompareOperands(int h, const Operand& l, const Operand& r, int32_t* result) {
    auto isNumber = [](OpKind k) { return k == K_D || k == K_I || k == K_L || k == K_B; };
    *result = 0;
    if (l.k == K_S && r.k == K_S) {
        const char* a = l.s;
        const char* b = r.s;
        int cmp;
        if (a == nullptr || b == nullptr) {
            const char* other = a ? a : b;
            cmp = (other == nullptr || *other == 0) ? 0 : 1;  // the left side counts as the greater
        } else {
            cmp = std::strcmp(a, b);  // unsigned byte order
        }
        switch (h) {
            case VMH_SLT: *result = cmp < 0; break;
            case VMH_SLE: *result = cmp <= 0; break;
            case VMH_SEQ: *result = cmp == 0; break;
            case VMH_SNE: *result = cmp != 0; break;
            case VMH_SGE: *result = cmp >= 0; break;
            default: *result = cmp > 0; break;
        }
        return true;
    }
    if (!isNumber(l.k) || !isNumber(r.k)) return false;
    double e = CompareEpsilon;
    double d;
    if (l.k == K_D || r.k == K_D) {
        d = Real_Difference(AsDouble(l), AsDouble(r));
        // Against a boolean the difference is cut toward zero, as a cut to
        // an int32 would; only its sign and size against the epsilon count,
        // so it is cut as a real: a difference past 32 bits keeps its sign
        // and a NaN stays no number (as an integer it would equal a boolean).
        if (l.k == K_B || r.k == K_B) d = std::trunc(d);
    } else {
        // Integers of any width (booleans too) compare exactly, without wrap-around.
        int64_t a = AsInt64(l), b = AsInt64(r);
        d = a < b ? -1.0 : a > b ? 1.0 : 0.0;
    }
    *result = CompareDifference(h, d, e);
    return true;
}

void DoCompare(VMContext& c, uint32_t word, int h) {
    Operand r, l;
    if (!TakeOperand(c, VM_T1(word), r, WORD_NORMAL)) return;
    if (!TakeOperand(c, VM_T2(word), l, WORD_NORMAL)) {
        FreeOperand(r);
        return;
    }
    int32_t result;
    bool ok = CompareOperands(h, l, r, &result);
    FreeOperand(l);
    FreeOperand(r);
    PushI32(c, result);
    if (!ok) Fail(c, "DoSet :: Invalid comparison type");
}

// ---------------------------------------------------------------------------
// Conversion.

char* FormatNumber(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* FormatNumber(const char* format, ...) {
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return VMStringDup(text);
}

// The leading decimal integer of a text, saturated to 32 bits.
int32_t ParseInt32(const char* s) {
    if (s == nullptr) return 0;
    long long v = std::strtoll(s, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

// conv to a double, int32, int64 or boolean, in place; a text is freed.
// Inlined: every conv instruction runs it, with its target known at the call.
[[gnu::always_inline]] inline void ConvertNumber(Operand& o, uint8_t to) {
    switch (to) {
        case VT_DOUBLE: {
            double d;
            switch (o.k) {
                case K_D: d = o.d; break;
                case K_I: d = o.i; break;
                case K_L: d = double(o.l); break;
                case K_B: d = o.i ? 1.0 : 0.0; break;
                case K_F: d = double(TruncToInt64(o.f)); break;
                case K_S: d = o.s ? std::atof(o.s) : 0.0; break;
                default: d = 0; break;
            }
            FreeOperand(o);
            o.k = K_D;
            o.d = d;
            return;
        }
        case VT_INT32: {
            int32_t i;
            switch (o.k) {
                case K_D: i = TruncToInt32(o.d); break;
                case K_I: i = o.i; break;
                case K_L: i = int32_t(uint32_t(uint64_t(o.l))); break;
                case K_B: i = o.i ? 1 : 0; break;
                case K_F: i = TruncToInt32(o.f); break;
                case K_S: i = ParseInt32(o.s); break;
                default: i = 0; break;
            }
            FreeOperand(o);
            o.k = K_I;
            o.i = i;
            return;
        }
        case VT_INT64: {
            int64_t l;
            switch (o.k) {
                case K_D: l = TruncToInt64(o.d); break;
                case K_I: l = o.i; break;
                case K_L: l = o.l; break;
                case K_B: l = o.i ? 1 : 0; break;
                case K_F: l = TruncToInt64(o.f); break;
                case K_S: l = ParseInt32(o.s); break;  // a 32-bit long, widened
                default: l = 0; break;
            }
            FreeOperand(o);
            o.k = K_L;
            o.l = l;
            return;
        }
        default: {  // VT_BOOL
            int32_t b;
            switch (o.k) {
                case K_D: b = o.d > 0.5; break;
                case K_I: b = o.i != 0; break;
                case K_L: b = o.l != 0; break;
                case K_B: b = o.i != 0; break;
                case K_F: b = o.f > 0.5f; break;
                case K_S: b = o.s != nullptr && std::strcmp(o.s, "true") == 0; break;
                default: b = 0; break;
            }
            FreeOperand(o);
            o.k = K_B;
            o.i = b;
            return;
        }
    }
}

// A resolved full value that already holds the target kind is no
// conversion either, like the same pair between typed entries.
inline bool HoldsTargetKind(const Operand& o, uint8_t to) {
    switch (to) {
        case VT_DOUBLE: return o.k == K_D;
        case VT_INT32: return o.k == K_I;
        case VT_INT64: return o.k == K_L;
        case VT_STRING: return o.k == K_S;
        default: return false;
    }
}

void DoConv(VMContext& c, uint32_t word) {
    uint8_t from = VM_T1(word), to = VM_T2(word);
    if (from == to && from != VT_VARIABLE) {
        Fail(c, "DoConv :: Execution Error");
        return;
    }
    if (from > VT_STRING || to > VT_STRING) {
        Fail(c, "DoConv :: Execution Error");
        return;
    }
    Operand o;
    if (!TakeOperand(c, from, o, WORD_NORMAL)) return;
    if (UNLIKELY(HoldsTargetKind(o, to))) {
        FreeOperand(o);
        Fail(c, "DoConv :: Execution Error");
        return;
    }
    if (to == VT_VARIABLE) {
        VMValue v{};
        switch (o.k) {
            case K_D: v.real = o.d; v.kind = VALUE_REAL; break;
            case K_I: v.real = o.i; v.kind = VALUE_REAL; break;
            case K_L: v.real = double(o.l); v.kind = VALUE_REAL; break;
            case K_B: v.real = o.i ? 1.0 : 0.0; v.kind = VALUE_REAL; break;
            case K_F: v.real = o.f; v.kind = VALUE_REAL; break;
            case K_S: v.str = o.s; v.kind = VALUE_STRING; break;  // the text moves
            default: v.kind = VALUE_UNDEFINED; break;
        }
        PushValue(c, v);
        return;
    }
    switch (to) {
        case VT_DOUBLE:
            ConvertNumber(o, VT_DOUBLE);
            PushDouble(c, o.d);
            return;
        case VT_INT64:
            ConvertNumber(o, VT_INT64);
            Push64(c, uint64_t(o.l));
            return;
        case VT_INT32:
            ConvertNumber(o, VT_INT32);
            PushI32(c, o.i);
            return;
        case VT_BOOL:
            ConvertNumber(o, VT_BOOL);
            PushI32(c, o.i);
            return;
        case VT_FLOAT: {
            float f;
            switch (o.k) {
                case K_D: f = float(o.d); break;
                case K_I: f = float(o.i); break;
                case K_L: f = float(o.l); break;
                case K_B: f = o.i ? 1.0f : 0.0f; break;
                case K_S: f = o.s ? float(std::atof(o.s)) : 0.0f; break;
                default: f = 0; break;
            }
            FreeOperand(o);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            PushI32(c, int32_t(u));
            return;
        }
        case VT_STRING: {
            char* s;
            switch (o.k) {
                case K_D: s = FormatNumber("%g", o.d); break;
                case K_I: s = FormatNumber("%d", o.i); break;
                case K_L: s = FormatNumber("%lld", static_cast<long long>(o.l)); break;
                case K_B: s = VMStringDup(o.i ? "true" : "false"); break;
                case K_F: s = FormatNumber("%g", double(o.f)); break;
                case K_S: s = o.s; o.s = nullptr; break;  // passes through
                default: s = nullptr; break;
            }
            FreeOperand(o);
            PushString(c, s);
            return;
        }
        default: break;
    }
    FreeOperand(o);
    Fail(c, "DoConv :: Execution Error");
}

// ---------------------------------------------------------------------------
// Variables.

bool ReadVariable(VMContext& c, int32_t code, int32_t id, int32_t index, VMValue* out) {
    switch (code) {
        case VM_INSTANCE_LOCAL:
            return OpenLocals(c)->Get(id, index, out);
        case VM_INSTANCE_BUILTIN_GLOBAL:
            if (Variable_Global_IsDeclared(id)) return Variable_Global_Get(id, index, out);
            return Variable_GetValue(c.self, id, index, out);
        case VM_INSTANCE_GLOBAL:
            return Variable_Global_Get(id, index, out);
        case VM_INSTANCE_NOONE:
            return true;
        case VM_INSTANCE_OTHER:
            return Variable_GetValue(c.other, id, index, out);
        case VM_INSTANCE_SELF:
            return Variable_GetValue(c.self, id, index, out);
        default:
            return Variable_GetByOwner(code, id, index, out);
    }
}

// A reference to one of the running code's locals, whole (no index).
inline bool IsPlainLocal(uint32_t word, uint32_t ref) {
    constexpr uint32_t kFlags = VMREF_INSTANCE_IMMEDIATE | VMREF_INSTANCE_ID | VMREF_NO_INDEX;
    return (ref & kFlags) == (VMREF_INSTANCE_IMMEDIATE | VMREF_NO_INDEX) &&
           VM_ImmediateSigned(word) == VM_INSTANCE_LOCAL;
}

[[gnu::noinline, gnu::cold]] void PushFailed(VMContext& c, int32_t code, int32_t id, int32_t index) {
    if (ArrayIndexError.flag) {
        Fail(c, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
             ArrayIndexError.i, ArrayIndexError.j, ArrayIndexError.rowCount, ArrayIndexError.rowLength, code,
             VariableName(id), id, index);
    } else {
        Fail(c, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", code, VariableName(id), id, index);
    }
}

[[gnu::noinline, gnu::cold]] void PopFailed(VMContext& c, int32_t id) {
    if (ArrayIndexError.flag) Fail(c, "Pop :: Execution Error - Variable index out of range %s", VariableName(id));
    else Fail(c, "Pop :: Execution Error - Variable set failed %s - read only variable?", VariableName(id));
}

void DoPushVariable(VMContext& c, uint32_t word, uint32_t ref) {
    int32_t id = int32_t(ref & VMREF_ID_MASK);
    // An existing local that is no array reads as the list would read it.
    if (IsPlainLocal(word, ref) && c.locals != nullptr) {
        VariableNode* n = c.locals->Find(id);
        if (n != nullptr && Value_Kind(&n->value) != VALUE_ARRAY) {
            ArrayIndexError.flag = false;
            VMValue v{};
            Value_Copy(&v, &n->value);
            PushValue(c, v);
            return;
        }
    }
    int32_t index = -1;
    if (!(ref & VMREF_NO_INDEX)) {
        if (!HasNum(c, 1)) return;
        index = int32_t(c.stack[c.sp++]);
    }
    int32_t code;
    if (ref & VMREF_INSTANCE_IMMEDIATE) {
        code = VM_ImmediateSigned(word);
    } else {
        if (!HasNum(c, 1)) return;
        code = int32_t(c.stack[c.sp++]);
    }
    if (ref & VMREF_INSTANCE_ID) code += VM_INSTANCE_ID_BASE;
    VMValue v{};
    if (!ReadVariable(c, code, id, index, &v)) {
        Value_Free(&v);
        PushFailed(c, code, id, index);
        return;
    }
    PushValue(c, v);
}

// The units an entry owning something takes at unit u when its tags are
// whole: 1 for a text, 4 for a full value, a with record's size; else 0.
int32_t OwnerUnits(const uint8_t* tags, int32_t u, int32_t end) {
    const uint8_t t = tags[u];
    if (t == TAG_STR) return 1;
    uint32_t head;
    if (t == TAG_VAL && u + 4 <= end && (std::memcpy(&head, tags + u, 4), head == kValueTags)) return 4;
    if (t == TAG_WITH && u + kWithUnits <= end) {
        for (int32_t i = 1; i < kWithUnits; ++i)
            if (tags[u + i] != TAG_WITHC) return 0;
        return kWithUnits;
    }
    return 0;
}

// The exchange moves raw units, so an entry may end up in two places, in
// none (overwritten or dropped by a positive b), or split. Afterwards every
// entry that owned something has exactly one whole copy left on the stack,
// or it is released; every other unit is a number.
constexpr int32_t kExchangeSpan = 128 + 2 * 127 + kWithUnits;

void DoExchange(VMContext& c, uint32_t word) {
    int32_t a = int8_t(word & 0xFF);
    int32_t b = int8_t((word >> 8) & 0xFF);
    int32_t s = VMStackSize[VM_T2(word)] / 4;  // units
    int32_t lo = std::min(0, a - s), hi = std::max(2 * a, std::max(s, a + s));
    if (a < 0 || c.sp + hi > c.frame || c.sp + lo < 0 || c.sp + b > c.frame || c.sp + b < 0) {
        Malformed(c, "exchange outside the stack");
        return;
    }
    // Offsets from the old stack position: the units read, written or
    // dropped lie in [first, touched); an entry may reach past it to last.
    const int32_t first = std::min(lo, b);
    const int32_t touched = std::max(hi, b);
    const int32_t last = std::min(touched + kWithUnits, c.frame - c.sp);
    const int32_t span = last - first;
    static_assert(kExchangeSpan >= 128 + 254 + kWithUnits);
    uint32_t oldUnits[kExchangeSpan];
    uint8_t oldTags[kExchangeSpan];
    int32_t from[kExchangeSpan];  // the old offset whose content each unit holds now
    bool kept[kExchangeSpan];
    std::memset(kept, 0, size_t(span));
    uint32_t* base = c.stack + c.sp;
    uint8_t* tag = c.tags + c.sp;
    std::memcpy(oldUnits, base + first, size_t(span) * 4);
    std::memcpy(oldTags, tag + first, size_t(span));
    for (int32_t i = 0; i < span; ++i) from[i] = first + i;

    uint32_t savedUnits[4];
    uint8_t savedTags[4];
    int32_t savedFrom[4];
    std::memcpy(savedUnits, base, size_t(s) * 4);
    std::memcpy(savedTags, tag, size_t(s));
    std::memcpy(savedFrom, from - first, size_t(s) * sizeof(int32_t));
    std::memmove(base + (a - s), base + a, size_t(a) * 4);
    std::memmove(tag + (a - s), tag + a, size_t(a));
    std::memmove(from - first + (a - s), from - first + a, size_t(a) * sizeof(int32_t));
    std::memcpy(base + a, savedUnits, size_t(s) * 4);
    std::memcpy(tag + a, savedTags, size_t(s));
    std::memcpy(from - first + a, savedFrom, size_t(s) * sizeof(int32_t));

    // The first whole copy of each owner on the new stack keeps it.
    for (int32_t p = b; p < touched;) {
        const int32_t o = from[p - first];
        const int32_t units = o >= 0 ? OwnerUnits(oldTags, o - first, span) : 0;
        bool whole = units > 0 && p + units <= last && !kept[o - first];
        for (int32_t k = 1; whole && k < units; ++k) whole = from[p + k - first] == o + k;
        if (whole) {
            kept[o - first] = true;
            p += units;
        } else {
            tag[p++] = TAG_NUM;
        }
    }
    // Owners of the old stack left without a copy are released.
    for (int32_t o = 0; o < touched;) {
        const int32_t units = OwnerUnits(oldTags, o - first, span);
        if (units == 0) {
            ++o;
            continue;
        }
        if (!kept[o - first]) ReleaseEntry(oldUnits, oldTags, o - first, span);
        o += units;
    }
    for (int32_t p = first; p < b; ++p) tag[p] = TAG_NUM;
    c.sp += b;
}

// A whole value that is no array moved into a variable holding none: a text
// moves in, and what the variable held is released.
[[gnu::always_inline]] inline void MoveWholeInto(VMValue& target, const VMValue& v) {
    ArrayIndexError.flag = false;
    if (Value_Kind(&target) == VALUE_STRING) MemoryManager::Free(target.str);
    target.v64 = v.v64;
    target.kind = v.kind;
}

// A real stored into a variable holding no array, as MoveWholeInto.
[[gnu::always_inline]] inline void StoreRealInto(VMValue& target, double v) {
    ArrayIndexError.flag = false;
    if (Value_Kind(&target) == VALUE_STRING) MemoryManager::Free(target.str);
    target.real = v;
    target.kind = VALUE_REAL;
}

void DoPop(VMContext& c, uint32_t word, uint32_t ref) {
    uint8_t t1 = VM_T1(word), t2 = VM_T2(word);
    if (t1 == VT_IMMEDIATE) {
        DoExchange(c, word);
        return;
    }
    if (t1 != VT_VARIABLE && t1 != VT_INT32) {
        Fail(c, "Pop :: Execution Error - Instruction malformed");
        return;
    }
    if (t2 == VT_FLOAT || t2 > VT_STRING) {
        Fail(c, "Pop :: Execution Engine");
        return;
    }
    int32_t id = int32_t(ref & VMREF_ID_MASK);
    // A full value stored whole into a local that holds no array: the value
    // moves in (a text too) and what the local held is released.
    if (t1 == VT_VARIABLE && t2 == VT_VARIABLE && IsPlainLocal(word, ref) && c.locals != nullptr &&
        c.sp + 4 <= c.frame && IsValueAt(c, c.sp)) {
        VMValue v = Load<VMValue>(c, c.sp);
        if (Value_Kind(&v) != VALUE_ARRAY) {
            VMValue& target = c.locals->FindOrAdd(id)->value;
            if (Value_Kind(&target) != VALUE_ARRAY) {
                TagNum(c, c.sp, 4);
                c.sp += 4;
                MoveWholeInto(target, v);
                return;
            }
        }
    }
    auto takeIndexAndInstance = [&](int32_t& index, int32_t& code) -> bool {
        index = -1;
        if (!(ref & VMREF_NO_INDEX)) {
            if (!HasNum(c, 1)) return false;
            index = int32_t(c.stack[c.sp++]);
        }
        if (ref & VMREF_INSTANCE_IMMEDIATE) {
            code = VM_ImmediateSigned(word);
        } else {
            if (!HasNum(c, 1)) return false;
            code = int32_t(c.stack[c.sp++]);
        }
        if (ref & VMREF_INSTANCE_ID) code += VM_INSTANCE_ID_BASE;
        return true;
    };
    int32_t index = -1, code = 0;
    if (t1 == VT_VARIABLE && !takeIndexAndInstance(index, code)) return;
    // The value to store.
    VMValue v{};
    switch (t2) {
        case VT_DOUBLE:
            if (!HasNum(c, 2)) return;
            v.real = Load<double>(c, c.sp);
            c.sp += 2;
            break;
        case VT_INT64:
            if (!HasNum(c, 2)) return;
            v.real = double(Load<int64_t>(c, c.sp));
            c.sp += 2;
            break;
        case VT_INT32:
            if (!HasNum(c, 1)) return;
            v.real = int32_t(c.stack[c.sp++]);
            break;
        case VT_BOOL:
            if (!HasNum(c, 1)) return;
            v.real = c.stack[c.sp++] ? 1.0 : 0.0;
            break;
        case VT_STRING:
            if (!Has(c, 1)) return;
            if (c.tags[c.sp] != TAG_STR) {
                Malformed(c, "string entry expected");
                return;
            }
            v.str = Slot_Take(c.stack[c.sp]);
            v.kind = VALUE_STRING;
            c.tags[c.sp++] = TAG_NUM;
            break;
        case VT_VARIABLE:
            if (!Has(c, 4)) return;
            if (!IsValueAt(c, c.sp)) {
                Malformed(c, "full value expected");
                return;
            }
            v = Load<VMValue>(c, c.sp);
            TagNum(c, c.sp, 4);
            c.sp += 4;
            break;
        default: break;
    }
    if (t1 == VT_INT32 && !takeIndexAndInstance(index, code)) {
        Value_Free(&v);
        return;
    }
    ArrayIndexError.flag = false;
    bool ok = true;
    switch (code) {
        case VM_INSTANCE_LOCAL:
            OpenLocals(c)->Set(id, index, &v);
            break;
        case VM_INSTANCE_BUILTIN_GLOBAL:
            if (Variable_Global_IsDeclared(id)) Variable_Global_Set(id, index, &v);
            else ok = Variable_SetValue(c.self, id, index, &v);
            break;
        case VM_INSTANCE_GLOBAL:
            Variable_Global_Set(id, index, &v);
            break;
        case VM_INSTANCE_OTHER:
            ok = Variable_SetValue(c.other, id, index, &v);
            break;
        case VM_INSTANCE_SELF:
            ok = Variable_SetValue(c.self, id, index, &v);
            break;
        default:
            if (code >= 0) {
                ok = Variable_SetByOwner(code, id, index, &v);
            } else {
                Value_Free(&v);
                Fail(c, "Pop :: Execution Error - Variable references invalid object (%d).%s", code, VariableName(id));
                return;
            }
            break;
    }
    Value_Free(&v);
    if (!ok || ArrayIndexError.flag) PopFailed(c, id);
}

// ---------------------------------------------------------------------------
// Push, dup, popz.

void DoPush(VMContext& c, uint32_t word, const uint8_t* operand) {
    uint8_t t = VM_T1(word);
    switch (t) {
        case VT_DOUBLE:
        case VT_INT64: {
            uint64_t u;
            std::memcpy(&u, operand, 8);
            Push64(c, u);
            return;
        }
        case VT_INT32:
        case VT_BOOL:
        case VT_FLOAT: {
            uint32_t u;
            std::memcpy(&u, operand, 4);
            PushI32(c, int32_t(u));
            return;
        }
        case VT_STRING: {
            int32_t index;
            std::memcpy(&index, operand, 4);
            const VMBuffer* buf = c.codeBuffer;
            const char* text;
            if (buf && buf->m_strings) {
                if (index < 0 || index >= buf->m_stringCount) {
                    Malformed(c, "string index out of range");
                    return;
                }
                text = buf->m_strings[index];
            } else {
                if (index < 0 || index >= g_stringCount) {
                    Malformed(c, "string index out of range");
                    return;
                }
                text = g_stringTable[index];
            }
            PushString(c, VMStringDup(text));
            return;
        }
        case VT_DEBUGSTRING: {
            int32_t index;
            std::memcpy(&index, operand, 4);
            const char* text = g_VMServices.debugString ? g_VMServices.debugString(index) : nullptr;
            PushString(c, VMStringDup(text));
            return;
        }
        case VT_IMMEDIATE:
            PushI32(c, VM_ImmediateSigned(word));
            return;
        case VT_VARIABLE: {
            uint32_t ref;
            std::memcpy(&ref, operand, 4);
            DoPushVariable(c, word, ref);
            return;
        }
        default: return;
    }
}

void DoDup(VMContext& c, uint32_t word) {
    uint8_t t = VM_T1(word);
    int32_t copies = int32_t(VM_Immediate(word)) + 1;
    switch (t) {
        case VT_DOUBLE:
        case VT_INT64:
        case VT_INT32:
        case VT_BOOL:
        case VT_FLOAT: {
            int32_t units = VMStackSize[t] / 4 * copies;
            if (!Has(c, units) || !EnsureSpace(c, units * 4)) return;
            std::memcpy(c.stack + c.sp - units, c.stack + c.sp, size_t(units) * 4);
            c.sp -= units;
            TagNum(c, c.sp, units);  // copies are numbers, never second owners
            return;
        }
        case VT_VARIABLE: {
            if (!Has(c, 4)) return;
            if (!IsValueAt(c, c.sp)) {
                Malformed(c, "full value expected");
                return;
            }
            if (!EnsureSpace(c, copies * 16)) return;
            VMValue top = Load<VMValue>(c, c.sp);
            for (int32_t i = 0; i < copies; ++i) {
                VMValue copy{};
                Value_Copy(&copy, &top);
                PushValue(c, copy);
            }
            return;
        }
        case VT_STRING: {
            if (!Has(c, 1)) return;
            if (c.tags[c.sp] != TAG_STR) {
                Malformed(c, "string entry expected");
                return;
            }
            if (!EnsureSpace(c, copies * 4)) return;
            const char* text = Slot_Peek(c.stack[c.sp]);
            for (int32_t i = 0; i < copies; ++i) PushString(c, VMStringDup(text));
            return;
        }
        default: return;
    }
}

void DoPopz(VMContext& c, uint32_t word) {
    uint8_t t = VM_T1(word);
    if (t > VT_STRING) return;
    int32_t units = VMStackSize[t] / 4;
    if (t == VT_STRING || t == VT_VARIABLE ? !Has(c, units) : !HasNum(c, units)) return;
    if (t == VT_STRING) {
        // Taking one unit off a full value or a with record would split it
        // and lose what it owns.
        if (c.tags[c.sp] == TAG_STR) {
            MemoryManager::Free(Slot_Take(c.stack[c.sp]));
        } else if (c.tags[c.sp] != TAG_NUM) {
            Malformed(c, "string entry expected");
            return;
        }
    } else if (t == VT_VARIABLE) {
        if (!IsValueAt(c, c.sp)) {
            Malformed(c, "full value expected");
            return;
        }
        VMValue v = Load<VMValue>(c, c.sp);
        Value_Free(&v);
    }
    TagNum(c, c.sp, units);
    c.sp += units;
}

// ---------------------------------------------------------------------------
// Calls and returns.

void ReleaseArgs(VMContext& c, int32_t argBase, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        VMValue v = Load<VMValue>(c, argBase + 4 * i);
        Value_Free(&v);
    }
}

// The code of a frame's caller: its script's, or the run's own.
inline void UseCaller(VMContext& c, CCode* script) {
    c.script = script;
    if (script != nullptr) {
        UseCode(c, script->m_pVMCode);
        c.debugPairs = script->m_pDebugInfo;
        c.source = script->m_pSourceCopy;
        c.name = script->m_pName;
        c.codeIndex = script->m_CodeIndex;
    } else {
        UseCode(c, c.runBuffer);
        c.debugPairs = c.runDebugPairs;
        c.source = c.runSource;
        c.name = c.runName;
        c.codeIndex = c.runCodeIndex;
    }
}

// Leaves a script: the frame's caller state comes back and the result (owned,
// a full value) is left in the frame's last 16 bytes.
// One field of the frame at frameUnit, read or written in place: a whole
// frame moved through a temporary costs more than the fields a call uses.
#define FRAME_FIELD(T, field) T, offsetof(VMCallFrame, field)
// Stores through the frame may alias the context, so callers read what they
// need before writing.
template <typename T, size_t kOffset>
[[gnu::always_inline]] inline T FrameGet(const uint32_t* frame) {
    T v;
    std::memcpy(&v, reinterpret_cast<const char*>(frame) + kOffset, sizeof v);
    return v;
}
template <typename T, size_t kOffset>
[[gnu::always_inline]] inline void FramePut(uint32_t* frame, T v) {
    std::memcpy(reinterpret_cast<char*>(frame) + kOffset, &v, sizeof v);
}

// The callee's argument slots go (what it left in any of them), the
// caller's kept ones come back from the frame.
[[gnu::always_inline]] inline void RestoreSlots(const VMValue* saved, int32_t kept) {
    const int32_t used = std::min(ScriptArgumentsInUse, int32_t(VM_SCRIPT_ARGUMENT_SLOTS));
    // One kept slot over at most one used: the return of a one-argument call.
    if (LIKELY(kept == 1 && used <= 1)) {
        if (used == 1) {
            uint32_t k = Value_Kind(&ScriptArguments[0]);
            if (UNLIKELY(k == VALUE_STRING || k == VALUE_ARRAY)) Value_Free(&ScriptArguments[0]);
        }
        MoveValueWords(&ScriptArguments[0], saved);
        ScriptArgumentsInUse = 1;
        return;
    }
    for (int32_t i = 0; i < used; ++i) {
        uint32_t k = Value_Kind(&ScriptArguments[i]);
        if (UNLIKELY(k == VALUE_STRING || k == VALUE_ARRAY)) Value_Free(&ScriptArguments[i]);
    }
    CopyValues(ScriptArguments, saved, kept);
    if (UNLIKELY(used > kept))
        std::memset(static_cast<void*>(ScriptArguments + kept), 0, size_t(used - kept) * sizeof(VMValue));
    ScriptArgumentsInUse = kept;
}

// The caller's context comes back from the frame at f: its instances, where
// it resumes, its locals (the callee's list goes back to the pool), its
// frame, local slots and argument count; one call depth less.
[[gnu::always_inline]] inline void RestoreCallerState(VMContext& c, const uint32_t* f) {
    const int32_t slotBase = FrameGet<FRAME_FIELD(int32_t, savedSlotBase)>(f);
    CInstance* const self = FrameGet<FRAME_FIELD(CInstance*, savedSelf)>(f);
    CInstance* const other = FrameGet<FRAME_FIELD(CInstance*, savedOther)>(f);
    const int32_t returnPc = FrameGet<FRAME_FIELD(int32_t, returnPc)>(f);
    CVariableList* const locals = FrameGet<FRAME_FIELD(CVariableList*, savedLocals)>(f);
    const int32_t callerFrame = FrameGet<FRAME_FIELD(int32_t, savedFrame)>(f);
    const int32_t argumentCount = FrameGet<FRAME_FIELD(int32_t, savedArgumentCount)>(f);
    --c.callDepth;
    g_slotTop = c.slotBase;
    c.slotBase = slotBase;
    c.self = self;
    c.other = other;
    c.pc = returnPc;
    if (c.locals != nullptr) ReleaseLocalsFast();
    c.locals = locals;
    c.frame = callerFrame;
    ScriptArgumentCount = argumentCount;
}

// kSameCode: the caller runs the same script's code as the callee (recursion),
// whose code fields the context already holds.
// The block and the frame come from the caller, which has them at hand: a
// return never moves the block.
template <bool kSameCode = false>
[[gnu::always_inline]] inline void ReturnToCaller(VMContext& c, const VMValue& result, uint32_t* const stack,
                                                  uint8_t* const tags, const int32_t frameUnit) {
    if (c.sp < frameUnit) ReleaseRegion(c, c.sp, frameUnit);
    if (ProfilerOn() && g_VMServices.profilerPop) g_VMServices.profilerPop();
    const uint32_t* f = stack + frameUnit;
    const int32_t slots = FrameGet<FRAME_FIELD(int32_t, savedSlots)>(f);
    const int32_t kept = slots & kFrameSlotsMask;
    RestoreCallerState(c, f);
    // A frame without a script returns into the callee's: the code is taken
    // again, which a changed registry may have decoded anew.
    if (!kSameCode)
        UseCaller(c, slots & kFrameSameCode ? c.script : FrameGet<FRAME_FIELD(CCode*, savedScript)>(f));
    RestoreSlots(reinterpret_cast<const VMValue*>(f + kFrameUnits), kept);
    // The frame's units have been numbers since the call; the result's become a value.
    const int32_t sp = frameUnit + kFrameUnits + 4 * kept - 4;
    c.sp = sp;
    MoveValueWords(stack + sp, &result);
    std::memcpy(tags + sp, &kValueTags, 4);
}

void LeaveScript(VMContext& c, const VMValue& result) { ReturnToCaller(c, result, c.stack, c.tags, c.frame); }

// The caller's state goes into the frame at frameUnit, whose slots part the
// caller has filled. kSameCode: the callee is the code the caller runs, decoded
// alike, so its script need not be kept.
// The block's pointers come from the caller, which has them at hand; tagUnits
// units from the frame's start become numbers (the header, and what follows
// it when the caller has not tagged that itself).
template <bool kSameCode = false, int32_t kTagUnits = kFrameUnits>
[[gnu::always_inline]] inline void WriteFrame(VMContext& c, uint32_t* stack, uint8_t* tags, int32_t frameUnit,
                                              int32_t kept, int32_t returnPc, int32_t returnIndex) {
    CCode* const script = c.script;
    CInstance* const self = c.self;
    CInstance* const other = c.other;
    CVariableList* const locals = c.locals;
    const int32_t argumentCount = ScriptArgumentCount;
    const int32_t callerFrame = c.frame;
    const int32_t slotBase = c.slotBase;
    uint32_t* f = stack + frameUnit;
    // Two stores of whole words where a store of the exact length would loop.
    static_assert(kTagUnits >= 8 && kTagUnits <= 32);
    if constexpr (kTagUnits <= 16) {
        std::memset(tags + frameUnit, TAG_NUM, 8);
        std::memset(tags + frameUnit + kTagUnits - 8, TAG_NUM, 8);
    } else {
        std::memset(tags + frameUnit, TAG_NUM, 16);
        std::memset(tags + frameUnit + kTagUnits - 16, TAG_NUM, 16);
    }
    if (!kSameCode) FramePut<FRAME_FIELD(CCode*, savedScript)>(f, script);
    FramePut<FRAME_FIELD(CInstance*, savedSelf)>(f, self);
    FramePut<FRAME_FIELD(CInstance*, savedOther)>(f, other);
    FramePut<FRAME_FIELD(CVariableList*, savedLocals)>(f, locals);
    FramePut<FRAME_FIELD(int32_t, returnPc)>(f, returnPc);
    FramePut<FRAME_FIELD(int32_t, returnIndex)>(f, returnIndex);
    FramePut<FRAME_FIELD(int32_t, savedFrame)>(f, callerFrame);
    FramePut<FRAME_FIELD(int32_t, savedSlotBase)>(f, slotBase);
    FramePut<FRAME_FIELD(int32_t, savedArgumentCount)>(f, argumentCount);
    FramePut<FRAME_FIELD(int32_t, savedSlots)>(f, kSameCode ? kept | kFrameSameCode : kept);
}

// The context turns to the script's code, with its frame at frameUnit.
// decoded is the code's decoded form when the caller has it at hand;
// kSameCode: the one the context runs.
template <bool kProfilerOff = false, bool kSameCode = false>
[[gnu::always_inline]] inline void SwitchToScript(VMContext& c, CCode* code, int32_t frameUnit, int32_t n,
                                                  VMDecodedCode* decoded) {
    c.pc = 0;
    // A script calling itself keeps the code fields it has.
    if (!kSameCode && (decoded == nullptr || code != c.script || decoded != c.decoded)) {
        c.script = code;
        if (decoded != nullptr) {
            c.codeBuffer = code->m_pVMCode;
            c.code = decoded->bytes;
            c.codeLength = decoded->length;
            c.decoded = decoded;
        } else {
            UseCode(c, code->m_pVMCode);
        }
        c.debugPairs = code->m_pDebugInfo;
        c.source = code->m_pSourceCopy;
        c.name = code->m_pName;
        c.codeIndex = code->m_CodeIndex;
    }
    c.frame = frameUnit;
    c.sp = frameUnit;
    ScriptArgumentCount = n < VM_SCRIPT_ARGUMENT_SLOTS ? n : VM_SCRIPT_ARGUMENT_SLOTS;
    // Code that names no local of its own gets its list when something asks,
    // and opens no slots.
    const VMDecodedCode* const form = decoded != nullptr ? decoded : c.decoded;
    if (form != nullptr && form->slotCount > 0) {
        c.locals = AcquireLocalsFast();
        OpenSlots(c);
    } else {
        c.locals = nullptr;
        c.slotBase = g_slotTop;
    }
    ++c.callDepth;
    if (!kProfilerOff && ProfilerOn() && g_VMServices.profilerPush) g_VMServices.profilerPush(1, code->m_CodeIndex);
}

void EnterScript(VMContext& c, int32_t index, int32_t n) {
    CCode* code = nullptr;
    bool exists = g_VMServices.scriptCode && g_VMServices.scriptCode(index, &code);
    int32_t argBase = c.sp;
    if (!exists) {
        Fail(c, "call to non-existent script\n");
        return;
    }
    VMBuffer* bytecode = code ? code->m_pVMCode : nullptr;
    if (bytecode == nullptr || bytecode->m_size <= 0) {
        ReleaseArgs(c, argBase, n);
        TagNum(c, argBase, n * 4);
        c.sp = argBase + n * 4 - 4;
        VMValue zero{};
        Store(c, c.sp, zero);
        TagValue(c, c.sp);
        return;
    }
    if (g_Trace) DebugConsole->Output("script call = %s\n", code->m_pName ? code->m_pName : "");
    // The caller's slots that the call changes: its arguments' and any later
    // one that is not the real 0.
    static_assert(VALUE_REAL == 0, "a zeroed slot is the real 0");
    const int32_t moved = std::min(n, int32_t(VM_SCRIPT_ARGUMENT_SLOTS));
    const int32_t kept = std::max(moved, std::min(ScriptArgumentsInUse, int32_t(VM_SCRIPT_ARGUMENT_SLOTS)));
    // The frame replaces the argument area and may reach below it.
    int32_t argEnd = argBase + n * 4;
    int32_t frameUnit = argEnd - kFrameUnits - 4 * kept;
    if (frameUnit < argBase) {
        int32_t need = (argBase - frameUnit) * 4;
        if (!EnsureSpace(c, need)) return;
        argBase = c.sp;
        argEnd = argBase + n * 4;
        frameUnit = argEnd - kFrameUnits - 4 * kept;
    }
    // The argument values move into the slots, the rest become the real 0;
    // a seventeenth and later are released.
    VMValue args[VM_SCRIPT_ARGUMENT_SLOTS];
    CopyValues(args, &c.stack[argBase], moved);
    for (int32_t i = VM_SCRIPT_ARGUMENT_SLOTS; i < n; ++i) {
        VMValue v = Load<VMValue>(c, argBase + 4 * i);
        Value_Free(&v);
    }
    int32_t low = std::min(argBase, frameUnit);
    TagNum(c, low, argEnd - low);
    WriteFrame(c, c.stack, c.tags, frameUnit, kept, c.pc, -1);
    CopyValues(&c.stack[frameUnit + kFrameUnits], ScriptArguments, kept);
    CopyValues(ScriptArguments, args, moved);
    if (kept > moved)
        std::memset(static_cast<void*>(ScriptArguments + moved), 0, size_t(kept - moved) * sizeof(VMValue));
    ScriptArgumentsInUse = moved;
    SwitchToScript(c, code, frameUnit, n, nullptr);
}

// The caller's kept slots go to the frame's slots part, which reaches below
// the n arguments; the arguments then move into the slots.
[[gnu::noinline]] void SaveSlotsBelowArguments(VMContext& c, int32_t slotsUnit, int32_t n, int32_t kept) {
    VMValue args[VM_SCRIPT_ARGUMENT_SLOTS];
    CopyValues(args, &c.stack[c.sp], n);
    TagNum(c, slotsUnit, 4 * kept);
    CopyValues(&c.stack[slotsUnit], ScriptArguments, kept);
    CopyValues(ScriptArguments, args, n);
    std::memset(static_cast<void*>(ScriptArguments + n), 0, size_t(kept - n) * sizeof(VMValue));
}

// A script call of at most 16 arguments from decoded code: the frame (the
// header and the caller's slots in use, kept of them) ends where the
// arguments end. When they cover every slot in use, each argument's place
// takes the caller's slot it replaces. The caller has checked room, tags,
// that the script's code is decoded, and that the profiler is off.
// kSameCode: the callee's decoded form is the one the caller runs.
template <bool kSameCode>
[[gnu::always_inline]] inline void EnterScriptDecoded(VMContext& c, CCode* code, int32_t n, int32_t kept,
                                                      VMDecodedCode* decoded, int32_t returnPc,
                                                      int32_t returnIndex) {
    const int32_t argBase = c.sp;
    const int32_t frameUnit = argBase + 4 * n - kFrameUnits - 4 * kept;
    if (LIKELY(kept == n)) {
        for (int32_t i = 0; i < n; ++i) {
            VMValue arg;
            MoveValueWords(&arg, &c.stack[argBase + 4 * i]);
            MoveValueWords(&c.stack[argBase + 4 * i], &ScriptArguments[i]);
            MoveValueWords(&ScriptArguments[i], &arg);
            std::memset(c.tags + argBase + 4 * i, TAG_NUM, 4);
        }
    } else {
        SaveSlotsBelowArguments(c, frameUnit + kFrameUnits, n, kept);
    }
    WriteFrame<kSameCode>(c, c.stack, c.tags, frameUnit, kept, returnPc, returnIndex);
    ScriptArgumentsInUse = n;
    SwitchToScript<true, kSameCode>(c, code, frameUnit, n, decoded);
}

// EnterScriptDecoded for one argument over at most one slot in use: the
// argument and slot 0 change places.
template <bool kSameCode>
[[gnu::always_inline]] inline void EnterScriptOne(VMContext& c, CCode* code, VMDecodedCode* decoded,
                                                  int32_t returnPc, int32_t returnIndex) {
    const int32_t argBase = c.sp;
    VMValue arg;
    MoveValueWords(&arg, &c.stack[argBase]);
    MoveValueWords(&c.stack[argBase], &ScriptArguments[0]);
    MoveValueWords(&ScriptArguments[0], &arg);
    std::memset(c.tags + argBase, TAG_NUM, 4);
    WriteFrame<kSameCode>(c, c.stack, c.tags, argBase - kFrameUnits, 1, returnPc, returnIndex);
    ScriptArgumentsInUse = 1;
    SwitchToScript<true, kSameCode>(c, code, argBase - kFrameUnits, 1, decoded);
}

// EnterScriptOne for a real the caller has just computed as the argument:
// it goes straight into slot 0, whose old value takes the argument's place
// at the frame's end, instead of passing through the stack. sp is the stack
// position before the argument; the caller has checked room and slots as for
// EnterScriptOne. Returns the frame's unit, where the callee's stack starts.
template <bool kSameCode>
[[gnu::always_inline]] inline int32_t EnterScriptOneReal(VMContext& c, uint32_t* stack, uint8_t* tags, int32_t sp,
                                                         CCode* code, VMDecodedCode* decoded, double v,
                                                         int32_t returnPc, int32_t returnIndex) {
    if (decoded == nullptr) __builtin_unreachable();
    const int32_t frameUnit = sp - 4 - kFrameUnits;
    MoveValueWords(stack + sp - 4, &ScriptArguments[0]);
    static_assert(VALUE_REAL == 0, "a real's kind word is 0");
    const uint64_t bits = std::bit_cast<uint64_t>(v), high = 0;
    std::memcpy(reinterpret_cast<char*>(&ScriptArguments[0]), &bits, 8);
    std::memcpy(reinterpret_cast<char*>(&ScriptArguments[0]) + 8, &high, 8);
    WriteFrame<kSameCode, kFrameUnits + 4>(c, stack, tags, frameUnit, 1, returnPc, returnIndex);
    ScriptArgumentsInUse = 1;
    SwitchToScript<true, kSameCode>(c, code, frameUnit, 1, decoded);
    return frameUnit;
}

// A call site's script, looked up again after the scripts changed. Not
// found or without code: null, and the call takes the general path.
// The site keeps the script's decoded form too, when it has a usable one:
// forms are made or dropped only with a new generation.
[[gnu::noinline]] CCode* ResolveCallSite(VMCallSite& site, int32_t index) {
    CCode* code = nullptr;
    if (!(g_VMServices.scriptCode && g_VMServices.scriptCode(index, &code))) code = nullptr;
    VMDecodedCode* decoded = nullptr;
    VMBuffer* bytecode = code != nullptr ? code->m_pVMCode : nullptr;
    if (bytecode != nullptr && bytecode->m_size > 0) {
        decoded = VM_Decode(bytecode);
        if (!decoded->usable) decoded = nullptr;
    }
    site.code = code;
    site.decoded = decoded;
    site.generation = g_scriptGeneration;
    return code;
}

// Routines take the arguments as a VMValue array, which must be 8-byte
// aligned: an odd unit position moves the arguments down by one unit (the
// loop keeps far more than that free). Returns the arguments' unit.
int32_t AlignArguments(VMContext& c, int32_t n) {
    if ((reinterpret_cast<uintptr_t>(c.stack + c.sp) & 7) == 0) return c.sp;
    int32_t to = c.sp - 1;
    std::memmove(c.stack + to, c.stack + c.sp, size_t(n) * 16);
    std::memmove(c.tags + to, c.tags + c.sp, size_t(n) * 4);
    c.tags[to + n * 4] = TAG_NUM;
    c.sp = to;
    return to;
}

// The arguments of a routine as an aligned array: in place when the stack
// position is even, else (a string or int32 entry beneath them) a copy of
// up to 16 in spare, which the routine and the release then use instead.
struct RoutineArguments {
    VMValue spare[VM_SCRIPT_ARGUMENT_SLOTS];
    VMValue* values;
    int32_t argEnd;
    RoutineArguments(VMContext& c, int32_t n) : argEnd(c.sp + n * 4) {
        uint32_t* at = c.stack + c.sp;
        if ((reinterpret_cast<uintptr_t>(at) & 7) == 0) {
            values = reinterpret_cast<VMValue*>(at);
        } else if (n <= VM_SCRIPT_ARGUMENT_SLOTS) {
            CopyValues(spare, at, n);
            values = spare;
        } else {
            values = reinterpret_cast<VMValue*>(c.stack + AlignArguments(c, n));
        }
    }
    // The routine's result replaces the arguments, which are released.
    void Finish(VMContext& c, int32_t n, const VMValue& result) {
        for (int32_t i = 0; i < n; ++i) Value_Free(&values[i]);
        // The result's units become a value; those beneath it numbers.
        int32_t below = argEnd - 4 - c.sp;
        if (below > 0) TagNum(c, c.sp, below);
        c.sp = argEnd - 4;
        Store(c, c.sp, result);
        TagValue(c, c.sp);
    }
};

// The n values moved into a new array of count slots, the rest real 0; the
// places they came from are left real 0, so releasing them frees nothing.
[[gnu::noinline, gnu::cold]] std::unique_ptr<VMValue[]> PadArguments(VMValue* values, int32_t n, int32_t count) {
    std::unique_ptr<VMValue[]> padded(new VMValue[size_t(count)]());
    if (n > 0) {
        CopyValues(padded.get(), values, n);
        std::memset(static_cast<void*>(values), 0, size_t(n) * sizeof(VMValue));
    }
    return padded;
}

// Built-in routines take their arguments as an aligned VMValue array.
void CallBuiltin(VMContext& c, int32_t id, int32_t n) {
    BuiltinFunction* f = Code_Function_Get(id);
    if (f == nullptr || f->routine == nullptr) {
        Fail(c, "DoCall :: Execution Error - unknown function %d", id);
        return;
    }
    RoutineArguments args(c, n);
    // Compiled code may carry fewer values than the routine was registered
    // with (older, shorter argument lists); the routine reads up to that
    // count, so it gets the values followed by real 0, never what lies past
    // them on the stack.
    VMValue* values = args.values;
    std::unique_ptr<VMValue[]> padded;
    if (n < f->argCount) [[unlikely]] {
        padded = PadArguments(values, n, f->argCount);
        values = padded.get();
    }
    CurrentBuiltin = f;
    if (g_Trace) DebugConsole->Output("func call = %s\n", f->name);
    VMValue result{};
    bool prof = ProfilerOn();
    if (prof && g_VMServices.profilerPush) g_VMServices.profilerPush(0, id);
    VMContext* saved = CurrentContext;
    f->routine(&result, c.self, c.other, n, values);
    CurrentContext = saved;
    if (prof && g_VMServices.profilerPop) g_VMServices.profilerPop();
    if (padded) {
        for (int32_t i = 0; i < f->argCount; ++i) Value_Free(&padded[i]);
    }
    args.Finish(c, n, result);
}

void DoCall(VMContext& c, uint32_t word, const uint8_t* operand) {
    if (VM_T1(word) != VT_INT32) {
        Fail(c, "DoCall :: Execution Engine type error");
        return;
    }
    int32_t id;
    std::memcpy(&id, operand, 4);
    int32_t n = VM_Immediate(word);
    if (!Has(c, n * 4)) return;
    for (int32_t i = 0; i < n; ++i) {
        if (!IsValueAt(c, c.sp + 4 * i)) {
            Malformed(c, "call argument is not a full value");
            return;
        }
    }
    if (id < VM_FUNCTION_SCRIPT_BASE) {
        CallBuiltin(c, id, n);
    } else if (id < VM_FUNCTION_EXTENSION_BASE) {
        EnterScript(c, id - VM_FUNCTION_SCRIPT_BASE, n);
    } else {
        RoutineArguments args(c, n);
        VMValue result{};
        if (g_VMServices.extensionCall)
            g_VMServices.extensionCall(id - VM_FUNCTION_EXTENSION_BASE, n, args.values, &result);
        args.Finish(c, n, result);
    }
}

// Takes ret's entry as a full value.
bool TakeReturnValue(VMContext& c, uint8_t t, VMValue& out) {
    out = VMValue{};
    if (t == VT_VARIABLE) {
        if (!Has(c, 4)) return false;
        if (!IsValueAt(c, c.sp)) {
            Malformed(c, "full value expected");
            return false;
        }
        out = Load<VMValue>(c, c.sp);
        TagNum(c, c.sp, 4);
        c.sp += 4;
        return true;
    }
    Operand o;
    if (!TakeOperand(c, t, o, WORD_NORMAL)) return false;
    switch (o.k) {
        case K_D: out.real = o.d; break;
        case K_I:
        case K_B: out.real = o.i; break;
        case K_L: out.real = double(o.l); break;
        case K_F: out.real = o.f; break;
        case K_S: out.str = o.s; out.kind = VALUE_STRING; break;
        default: break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// With blocks.

void DoPushEnv(VMContext& c, uint32_t word, int32_t target) {
    if (!HasNum(c, 1)) return;
    int32_t code = int32_t(c.stack[c.sp]);
    ++c.sp;
    if (code == VM_INSTANCE_GLOBAL) {
        Fail(c, "Cannot use global in with statement");
        return;
    }
    if (code == VM_INSTANCE_LOCAL) {
        Fail(c, "Cannot use local in with statement");
        return;
    }
    (void)word;
    if (!EnsureSpace(c, kWithUnits * 4)) return;
    WithRecord w{};
    w.savedSelf = c.self;
    w.savedOther = c.other;
    w.next = nullptr;
    w.list = nullptr;
    w.cursor = 0;
    w.marker = 0;
    bool skip = false;
    CInstance* newSelf = c.self;
    CInstance* newOther = c.self;
    if (code == VM_INSTANCE_SELF || code == VM_INSTANCE_BUILTIN_GLOBAL) {
        newSelf = c.self;
    } else if (code == VM_INSTANCE_OTHER) {
        newSelf = c.other;
        newOther = c.self;
    } else if (code == VM_INSTANCE_ALL || (code >= 0 && code < VM_INSTANCE_ID_BASE)) {
        static CInstance* scratch[64];
        int32_t count = 0;
        CInstance** found = scratch;
        CInstance** heap = nullptr;
        if (g_VMServices.collectInstances) {
            count = g_VMServices.collectInstances(code, scratch, 64);
            if (count > 64) {
                heap = static_cast<CInstance**>(MEM_ALLOC(sizeof(CInstance*) * size_t(count)));
                count = std::min(count, g_VMServices.collectInstances(code, heap, count));
                found = heap;
            }
        }
        if (count <= 0) {
            skip = true;
        } else if (count == 1) {
            newSelf = found[0];
        } else if (count == 2) {
            newSelf = found[0];
            w.next = found[1];
        } else {
            // Three or more run in reverse order of collection.
            w.list = heap ? heap : static_cast<CInstance**>(MEM_ALLOC(sizeof(CInstance*) * size_t(count)));
            if (!heap) std::memcpy(w.list, found, sizeof(CInstance*) * size_t(count));
            heap = nullptr;
            w.cursor = count - 1;
            w.marker = -1;
            newSelf = w.list[w.cursor];
        }
        MemoryManager::Free(heap);
    } else if (code >= VM_INSTANCE_ID_BASE) {
        CInstance* inst = g_VMServices.findActiveInstance ? g_VMServices.findActiveInstance(code) : nullptr;
        if (inst) newSelf = inst;
        else skip = true;
    } else {
        skip = true;  // noone and codes below -7
    }
    c.sp -= kWithUnits;
    Store(c, c.sp, w);
    c.tags[c.sp] = TAG_WITH;
    std::memset(c.tags + c.sp + 1, TAG_WITHC, kWithUnits - 1);
    if (skip) {
        c.pc = target;
        return;
    }
    c.self = newSelf;
    c.other = newOther;
}

bool IsWithAt(const VMContext& c, int32_t unit) {
    if (c.tags[unit] != TAG_WITH) return false;
    for (int32_t i = 1; i < kWithUnits; ++i)
        if (c.tags[unit + i] != TAG_WITHC) return false;
    return true;
}

void DoPopEnv(VMContext& c, uint32_t word, int32_t target) {
    if (!Has(c, kWithUnits)) return;
    if (!IsWithAt(c, c.sp)) {
        Malformed(c, "with record expected");
        return;
    }
    WithRecord w = Load<WithRecord>(c, c.sp);
    bool leave = word == VM_WORD_POPENV_LEAVE;
    if (!leave) {
        if (w.marker == -1) {
            if (w.cursor > 0) {
                --w.cursor;
                Store(c, c.sp, w);
                c.self = w.list[w.cursor];
                c.pc = target;
                return;
            }
        } else if (w.next != nullptr) {
            c.self = w.next;
            w.next = nullptr;
            Store(c, c.sp, w);
            c.pc = target;
            return;
        }
    }
    if (w.marker == -1) MemoryManager::Free(w.list);
    c.self = w.savedSelf;
    c.other = w.savedOther;
    TagNum(c, c.sp, kWithUnits);
    c.sp += kWithUnits;
}

// ---------------------------------------------------------------------------
// Debugger.

void CheckStepRequest(VMContext& c) {
    if (c.source == nullptr) return;
    const VMDebugPair* pair = VMFindDebugEntry(c.debugPairs, c.pc);
    int32_t line = VMGetLineNumber(pair, c.source, nullptr);
    if (c.source == StepRequest.source && line == StepRequest.line) return;
    switch (StepRequest.mode) {
        case 0: StopRequested = 1; break;
        case 2:
            if (c.callDepth <= StepRequest.depth && c.source != StepRequest.source) StopRequested = 1;
            break;
        default:
            if (c.callDepth <= StepRequest.depth) StopRequested = 1;
            break;
    }
}

void PollDebugger() {
    if (++InstructionCounter <= 20000) return;
    InstructionCounter = 0;
    int64_t now = Timing_Time();
    // Against the link's own last poll, the frame's included: code that
    // runs less than half a second after a frame is never interrupted.
    if (now - VMLastDebugPoll > 500000) {
        VMLastDebugPoll = now;
        if (g_VMServices.debugPoll) g_VMServices.debugPoll();
    }
}

void PumpMessages() {
    if (g_VMServices.processMessages) g_VMServices.processMessages();
    else ProcessMessages();
}

// ---------------------------------------------------------------------------
// Unwinding.

// Pops every open script frame, restoring callers and releasing what each
// level left on the stack; then drops the outermost code's entries.
void UnwindAll(VMContext& c) {
    while (c.callDepth > 0) {
        VMValue none{};
        LeaveScript(c, none);
        TagNum(c, c.sp, 4);
        c.sp += 4;
    }
    ReleaseRegion(c, c.sp, c.frame);
    c.sp = c.frame;
}

// The box names the place as every run-time error does.
void ShowStackOverflow(const char* caption, const VMContext* at) {
    std::string text = "Stack overflow...\n" + Code_Error_PlaceLine(at);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    Shim_ShowMessageHook();
    Shim_MessageBox(text.c_str(), caption ? caption : "", SHIM_MB_OK);
}

void StackOverflow(VMContext& c) {
    ShowStackOverflow(c.name, &c);
    Stop(c);
}

// ---------------------------------------------------------------------------
// The decoded loop: runs a code's decoded form with threaded dispatch for as
// long as it can, and returns with c.pc at the next instruction for the
// word-by-word loop (a with block, a debugger stop, words planted by the
// debugger, a debugger request, a nearly full stack, or the end of the code).
// The slow halves of its instructions are the word-by-word handlers, so
// results and errors are theirs. The stack position lives in a register here
// and goes back to the context before any handler or call runs.

// The arithmetic of the fast paths on reals; false where the general path
// must answer (a zero divisor, for its error).
// Tests in order of use rather than a jump table: each site sees one handler;
// always inlined, as a call costs more than the operation at every site.
[[gnu::always_inline]] inline bool ArithReal(int h, double a, double b, double& v) {
    if (h == VMH_ADD) {
        v = a + b;
        return true;
    }
    if (h == VMH_SUB) {
        v = a - b;
        return true;
    }
    if (h == VMH_MUL) {
        v = a * b;
        return true;
    }
    if (std::fabs(b) < 1e-10) return false;
    if (h == VMH_DIV) {
        v = a / b;
        return true;
    }
    if (h == VMH_MOD) {
        v = ModReal(a, b);
        return true;
    }
    return false;
}

// ArithReal with an int32 constant on the right: a whole divisor needs no test
// of its own, and zero is the only one the general path must answer.
[[gnu::always_inline]] inline bool ArithConst(int h, double a, int32_t k, double& v) {
    const double b = k;
    if (h == VMH_ADD) {
        v = a + b;
        return true;
    }
    if (h == VMH_SUB) {
        v = a - b;
        return true;
    }
    if (h == VMH_MUL) {
        v = a * b;
        return true;
    }
    if (k == 0) return false;
    if (h == VMH_DIV) {
        v = a / b;
        return true;
    }
    if (h == VMH_MOD) {
        v = ModByWhole(a, b);
        return true;
    }
    return false;
}

// ArithConst for an operation known at decode: no test of the handler.
template <int H>
[[gnu::always_inline]] inline bool ArithConstOp(double a, int32_t k, double& v) {
    const double b = k;
    if constexpr (H == VMH_ADD) {
        v = a + b;
    } else if constexpr (H == VMH_SUB) {
        v = a - b;
    } else if constexpr (H == VMH_MUL) {
        v = a * b;
    } else {
        static_assert(H == VMH_DIV || H == VMH_MOD);
        if (k == 0) return false;
        v = H == VMH_DIV ? a / b : ModByWhole(a, b);
    }
    return true;
}

// Stack access on the loop's own copies of the block pointers.
inline bool ValueTagsAt(const uint8_t* tags, int32_t unit) {
    uint32_t t;
    std::memcpy(&t, tags + unit, 4);
    return t == kValueTags;
}
// A full value holding a plain real (the whole kind word: a marked real is no real here).
inline bool RealAt(const uint32_t* stack, const uint8_t* tags, int32_t unit) {
    return stack[unit + 3] == VALUE_REAL && ValueTagsAt(tags, unit);
}
// Two full values holding plain reals side by side: one test of their eight tags.
inline bool TwoRealsAt(const uint32_t* stack, const uint8_t* tags, int32_t unit) {
    static_assert(VALUE_REAL == 0, "a real's kind word is 0");
    constexpr uint64_t kTwoValues = uint64_t(kValueTags) << 32 | kValueTags;
    uint64_t t;
    std::memcpy(&t, tags + unit, 8);
    return (stack[unit + 3] | stack[unit + 7]) == VALUE_REAL && t == kTwoValues;
}
inline double LoadReal(const uint32_t* stack, int32_t unit) {
    double d;
    std::memcpy(&d, stack + unit, 8);
    return d;
}
// A full value written as two 8-byte words (the value; the spare 0 and the
// kind): built whole in memory from narrower stores and then moved, it would
// stall every push on the failed store forwarding.
inline void PutValueWords(uint32_t* stack, int32_t unit, uint64_t v64, uint32_t kind) {
    uint64_t high = uint64_t(kind) << 32;
    std::memcpy(stack + unit, &v64, 8);
    std::memcpy(stack + unit + 2, &high, 8);
}
inline void PutReal(uint32_t* stack, int32_t unit, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    PutValueWords(stack, unit, bits, VALUE_REAL);
}
// A copy of a variable's value onto the stack: plain kinds word by word, texts
// and arrays through the value rules.
inline void PutCopy(uint32_t* stack, int32_t unit, const VMValue& from) {
    uint32_t k = Value_Kind(&from);
    if (LIKELY(k != VALUE_STRING && k != VALUE_ARRAY)) {
        PutValueWords(stack, unit, uint64_t(from.v64), from.kind);
        return;
    }
    VMValue v{};
    Value_Copy(&v, &from);
    std::memcpy(stack + unit, &v, 16);
}
inline void PutNumTags(uint8_t* tags, int32_t unit, int32_t units) { std::memset(tags + unit, TAG_NUM, size_t(units)); }
inline void PutValueTags(uint8_t* tags, int32_t unit) { std::memcpy(tags + unit, &kValueTags, 4); }

// An operand of the real fast paths: a double, an int32, or a full value holding a plain real.
inline bool PeekReal(const uint32_t* stack, const uint8_t* tags, int32_t frame, uint8_t t, int32_t unit, FastNum& n) {
    switch (t) {
        case VT_DOUBLE:
            if (unit + 2 > frame || tags[unit] != TAG_NUM || tags[unit + 1] != TAG_NUM) return false;
            n.d = LoadReal(stack, unit);
            n.units = 2;
            n.var = false;
            return true;
        case VT_INT32:
            if (unit + 1 > frame || tags[unit] != TAG_NUM) return false;
            n.d = int32_t(stack[unit]);
            n.units = 1;
            n.var = false;
            return true;
        case VT_VARIABLE:
            if (unit + 4 > frame || !RealAt(stack, tags, unit)) return false;
            n.d = LoadReal(stack, unit);
            n.units = 4;
            n.var = true;
            return true;
        default: return false;
    }
}

inline int32_t CompareInt(int h, int32_t a, int32_t b) {
    switch (h) {
        case VMH_SLT: return a < b;
        case VMH_SLE: return a <= b;
        case VMH_SEQ: return a == b;
        case VMH_SNE: return a != b;
        case VMH_SGE: return a >= b;
        default: return a > b;
    }
}

// The int32 pair of add .. mod; false where the general path must answer.
inline bool ArithInt(int h, uint32_t a, uint32_t b, uint32_t& v) {
    switch (h) {
        case VMH_ADD: v = a + b; return true;
        case VMH_SUB: v = a - b; return true;
        case VMH_MUL: v = a * b; return true;
        case VMH_DIV:
            if (b == 0) return false;
            // The smallest value divided by -1 wraps instead of trapping.
            v = int32_t(b) == -1 ? 0u - a : uint32_t(int32_t(a) / int32_t(b));
            return true;
        case VMH_MOD:
            if (b == 0) return false;
            v = int32_t(b) == -1 ? 0u : uint32_t(int32_t(a) % int32_t(b));
            return true;
        default: return false;
    }
}

// What a fused run reads for a local that does not exist (yet): a node that
// holds no real, text or array, so the run falls back to the general path.
// Read-only, so a write through it would fault rather than pass unseen.
const VariableNode g_absentLocal{nullptr, nullptr, VMValue{{0}, 0, VALUE_UNDEFINED}, -1};

[[gnu::noinline, gnu::cold, gnu::returns_nonnull]] VariableNode* FindSlotNode(VariableNode** slots,
                                                                              CVariableList* locals,
                                                                              const VMDecodedOp& op) {
    VariableNode* n = locals != nullptr ? locals->Find(op.target) : nullptr;
    if (n == nullptr) return const_cast<VariableNode*>(&g_absentLocal);
    slots[op.slot] = n;
    return n;
}

// A whole local through the run's slot cache, found once per run; never
// null, so a fused run's only test is of the kind it needs.
[[gnu::always_inline, gnu::returns_nonnull]] inline VariableNode* SlotNode(VariableNode** slots, CVariableList* locals,
                                                                           const VMDecodedOp& op) {
    VariableNode* n = slots[op.slot];
    if (LIKELY(n != nullptr)) return n;
    return FindSlotNode(slots, locals, op);
}

// A real expression of locals taken as one run (of that kind) at e; false
// where one of its operands is no plain real or the general path must answer.
// HK: the operation with the constant of (a op b) op K, known at decode.
template <int Kind, int HK = 0>
[[gnu::always_inline]] inline bool LocalExpression(const VMDecodedOp* e, VariableNode** slots, CVariableList* locals,
                                                   double& x) {
    VariableNode* a = SlotNode(slots, locals, e[0]);
    if (a == nullptr || a->value.kind != VALUE_REAL) return false;
    if constexpr (Kind == DK_LOCAL_CONST_ARITH) {
        return ArithConst(e[2].handler, a->value.real, e[1].operand.i32, x);
    } else {
        VariableNode* b = SlotNode(slots, locals, e[1]);
        if (b == nullptr || b->value.kind != VALUE_REAL || !ArithReal(e[2].handler, a->value.real, b->value.real, x))
            return false;
        if constexpr (Kind == DK_LOCAL_LOCAL_CONST_ARITH) return ArithConstOp<HK>(x, e[3].operand.i32, x);
        return true;
    }
}

// u = s op e at ins (push.v s; e; op.v.v; pop.v.v u): s, e's locals and e
// itself plain reals, u holding no array. The instruction after it, or null
// with nothing written.
template <int Kind, int HK = 0>
[[gnu::always_inline]] inline const VMDecodedOp* LocalUpdate(const VMDecodedOp* ins, VariableNode** slots,
                                                             CVariableList* locals) {
    constexpr int32_t n = Kind == DK_LOCAL_LOCAL_CONST_ARITH ? 5 : 3;
    VariableNode* s = SlotNode(slots, locals, ins[0]);
    const VMDecodedOp* e = ins + 1;
    double x, v;
    if (s == nullptr || s->value.kind != VALUE_REAL || !LocalExpression<Kind, HK>(e, slots, locals, x) ||
        !ArithReal(e[n].handler, s->value.real, x, v))
        return nullptr;
    if (e[n + 1].slot == ins[0].slot) {  // s op= e: s is known to hold a plain real
        ArrayIndexError.flag = false;
        s->value.real = v;
        return e + n + 2;
    }
    // s holds a real, so the locals exist.
    VariableNode*& un = slots[e[n + 1].slot];
    if (un == nullptr) un = locals->FindOrAdd(e[n + 1].target);
    VMValue& target = un->value;
    uint32_t k = Value_Kind(&target);
    if (UNLIKELY(k == VALUE_ARRAY)) return nullptr;
    StoreRealInto(target, v);
    return e + n + 2;
}

// b = a op K at ins (push.v a; push K; op; pop.v.v b): a a plain real, b
// holding no array. True with the stored value in v; nothing written if false.
[[gnu::always_inline]] inline bool LocalConstStore(const VMDecodedOp* ins, VariableNode** slots,
                                                   CVariableList* locals, double& v) {
    VariableNode* a = SlotNode(slots, locals, ins[0]);
    if (a == nullptr || a->value.kind != VALUE_REAL || !ArithConst(ins[2].handler, a->value.real, ins[1].operand.i32, v))
        return false;
    // i = i op K, the usual step: i is known to hold a plain real.
    VariableNode* b = a;
    if (ins[3].slot != ins[0].slot) {
        VariableNode*& bn = slots[ins[3].slot];
        if (bn == nullptr && locals != nullptr) bn = locals->FindOrAdd(ins[3].target);
        b = bn;
        if (b == nullptr || Value_Kind(&b->value) == VALUE_ARRAY) return false;
        if (Value_Kind(&b->value) == VALUE_STRING) MemoryManager::Free(b->value.str);
    }
    ArrayIndexError.flag = false;
    b->value.real = v;
    b->value.kind = VALUE_REAL;
    return true;
}

// An index's row and column. Most arrays have one row, whose cells need no
// division (here the compiler keeps a slow hardware divide).
struct RowCell {
    int32_t row, cell;
};
inline RowCell SplitIndex(int32_t index) {
    if (LIKELY(uint32_t(index) < uint32_t(ARRAY_ROW_STRIDE))) return {0, index};
    return {index / ARRAY_ROW_STRIDE, index % ARRAY_ROW_STRIDE};
}

// The cell at an index when the array has it, else null; a first-row index
// costs two tests.
[[gnu::always_inline]] inline VMValue* CellAt(const VMArray* a, int32_t index) {
    if (LIKELY(uint32_t(index) < uint32_t(ARRAY_ROW_STRIDE)))
        return a->rowCount > 0 && index < a->rows[0].length ? &a->rows[0].cells[index] : nullptr;
    const auto [i, j] = SplitIndex(index);
    return i >= 0 && i < a->rowCount && j >= 0 && j < a->rows[i].length ? &a->rows[i].cells[j] : nullptr;
}

// An instruction's own kind, also when it starts a run taken as one.
inline uint8_t OwnKind(const VMDecodedOp& op) { return op.pad != DK_GENERAL ? op.pad : op.kind; }

// The plain real a push.v of a variable of self would push (kind: DK_PUSH_SELF
// or DK_PUSH_BUILTIN), read without running anything; false when the read
// must take the instruction's own way.
[[gnu::always_inline]] inline bool SelfReal(const VMContext& c, const VMDecodedOp& op, uint8_t kind, double& out) {
    CInstance* self = c.self;
    if (UNLIKELY(self == nullptr)) return false;
    const int32_t id = int32_t(op.operand.ref & VMREF_ID_MASK);
    if (kind == DK_PUSH_BUILTIN) {
        if (id >= BuiltinVariableCount) return false;
        const BuiltinVariable& entry = BuiltinVariableTable[id];
        if (entry.getter == nullptr || entry.getter != entry.fieldGetter) return false;
        out = double(self->*(entry.field));
        return true;
    }
    if (kind != DK_PUSH_SELF || self->m_pVariables == nullptr) return false;
    if (VM_ImmediateSigned(op.word) != VM_INSTANCE_SELF && Variable_Global_IsDeclared(id)) return false;
    const VariableNode* n = self->m_pVariables->Find(id);
    if (n == nullptr || n->value.kind != VALUE_REAL) return false;
    out = n->value.real;
    return true;
}

// Stores a real as a pop.v.v into a variable of self would (kind: DK_POP_SELF_V
// or DK_POP_BUILTIN_V), where that runs nothing and cannot fail; false, with
// nothing changed, when the store must take the instruction's own way.
[[gnu::always_inline]] inline bool StoreSelfReal(const VMContext& c, const VMDecodedOp& op, uint8_t kind, double v) {
    CInstance* self = c.self;
    if (UNLIKELY(self == nullptr)) return false;
    const int32_t id = int32_t(op.operand.ref & VMREF_ID_MASK);
    if (kind == DK_POP_BUILTIN_V) {
        if (id >= BuiltinVariableCount) return false;
        const BuiltinVariable& entry = BuiltinVariableTable[id];
        if (entry.setter == nullptr || entry.setter != entry.moveSetter || entry.settable == 0) return false;
        ArrayIndexError.flag = false;
        const float to = float(v);
        if (entry.moveAxis == 0) self->SetPosition(to, self->i_y);
        else self->SetPosition(self->i_x, to);
        return true;
    }
    if (kind != DK_POP_SELF_V || self->m_pVariables == nullptr) return false;
    if (VM_ImmediateSigned(op.word) != VM_INSTANCE_SELF && Variable_Global_IsDeclared(id)) return false;
    VariableNode* n = self->m_pVariables->Find(id);
    if (n != nullptr && Value_Kind(&n->value) == VALUE_ARRAY) return false;
    if (n == nullptr) n = self->m_pVariables->Add(id);
    StoreRealInto(n->value, v);
    return true;
}

// Whether two branches taken as one step both leave the message pump alone:
// the first of them, counted, lies in 1 .. 4094 of the 4096.
inline bool NeitherBranchPumps() { return ((BranchCounter + 1) & 4095) - 1 < 4094u; }

inline bool DebuggerActive() {
    return VMDebuggerConnected != 0 || StopRequested != 0 || StepRequest.mode >= 0 || g_wordsPlanted;
}

void RunDecoded(VMContext& c) {
    static const void* const kLabels[DK_COUNT] = {
        &&op_general, &&op_end, &&op_push32, &&op_push64, &&op_push_string, &&op_push_local, &&op_push_var,
        &&op_pop_local_v, &&op_pop_local_num, &&op_pop_indexed, &&op_pop, &&op_arith, &&op_binary,
        &&op_negnot, &&op_compare, &&op_conv, &&op_dup, &&op_popz, &&op_b, &&op_bt, &&op_bf, &&op_call,
        &&op_ret, &&op_exit, &&op_array_check, &&op_append_local, &&op_arith_vv, &&op_arith_iv,
        &&op_compare_iv, &&op_conv_vi, &&op_conv_vb, &&op_conv_iv, &&op_push_arg, &&op_const_arith,
        &&op_local_arith_store, &&op_local_compare, &&op_local_local_arith, &&op_compare_iv_branch,
        &&op_local_compare_branch, &&op_const_local_int, &&op_arith_vv_store, &&op_local_const_arith,
        &&op_local_element, &&op_store_local_element, &&op_b_local_compare, &&op_local_local_const_arith,
        &&op_local_element_store, &&op_store_element_local_const, &&op_local_update_llc_mul,
        &&op_local_update_llc_div, &&op_local_update_llc_mod, &&op_local_update_llc_add, &&op_local_update_llc_sub,
        &&op_local_update_ll, &&op_local_update_lc,
        &&op_local_step_loop, &&op_local_inc_loop,
        &&op_push_self, &&op_push_builtin, &&op_pop_self_v, &&op_pop_builtin_v,
        &&op_logic_bb, &&op_self_compare, &&op_self_update,
        &&op_arg_compare_branch, &&op_arg_const_arith, &&op_return_arg, &&op_arith_vv_return,
        &&op_logic_bb_branch, &&op_call_one, &&op_arg_const_call, &&op_arg_compare_return,
    };
    constexpr int32_t kLowUnits = VM_STACK_LOW_WATER_BYTES / 4;
    VMDecodedCode* d = c.decoded;
    if (d == nullptr || !d->usable || DebuggerActive()) return;
    int32_t at = VM_DecodedIndex(d, c.pc);
    if (at < 0) return;
    const VMDecodedOp* ops = d->ops;
    const VMDecodedOp* ins = ops + at;
    // Copies of the context's stack state: only handlers and calls move the
    // block or the frame, and they take the context.
    uint32_t* stack;
    uint8_t* tags;
    int32_t sp, frame;
    CVariableList* locals;
    VariableNode** slots;
    bool take;  // a branch's decision, made by the branch or by the comparison fused with it
    VMValue returned;  // what a leaving script gives its caller
    uint64_t retLo, retHi;  // the same as the two words of a value, for leave_value
    VMCallSite* enterSite;        // a one-argument call that enter_one makes, at ins
    VMDecodedCode* enterCallee;

#define LOAD_STATE() \
    (stack = c.stack, tags = c.tags, sp = c.sp, frame = c.frame, locals = c.locals, slots = g_slotCache + c.slotBase)
// After a decoded call or return, which never move the stack block.
#define LOAD_FRAME_STATE() (sp = c.sp, frame = c.frame, locals = c.locals, slots = g_slotCache + c.slotBase)
// The word-by-word handlers read the position from the context.
#define SYNC() (c.sp = sp, c.instruction = ins->pc, c.pc = ins[1].pc, c.operandSize = ins[1].pc - ins->pc - 4)
// Read from the context: the few handlers that take operands this way are slow
// anyway, and a copy would hold a register across the whole loop.
#define OPERAND() (c.code + ins->pc + 4)
#define DISPATCH()                                                                   \
    do {                                                                             \
        if (UNLIKELY(sp < kLowUnits)) goto leave;                                    \
        goto* kLabels[ins->kind];                                                    \
    } while (0)
// After an instruction that only took entries or none: the room the
// dispatch to it found still holds.
#define DISPATCH_TAKEN() goto* kLabels[ins->kind]
#define NEXT()        \
    do {              \
        ++ins;        \
        DISPATCH();   \
    } while (0)
// Goes on in the decoded form of a script a call has just entered.
#define RUN_CALLEE()            \
    do {                        \
        ops = callee->ops;      \
        ins = ops;              \
        LOAD_FRAME_STATE();     \
        DISPATCH();             \
    } while (0)
// The same for a call into the code that runs now.
#define RUN_SAME_CALLEE()       \
    do {                        \
        ins = ops;              \
        LOAD_FRAME_STATE();     \
        DISPATCH();             \
    } while (0)
#define LOCAL_NODE(op, find) \
    (slots[(op).slot] != nullptr || locals == nullptr ? slots[(op).slot] : (slots[(op).slot] = locals->find((op).target)))
// A real pushed as a whole value.
#define PUSH_REAL(v)                \
    do {                            \
        sp -= 4;                    \
        PutReal(stack, sp, v);      \
        PutValueTags(tags, sp);     \
    } while (0)
#define PUSH_I32(v)                 \
    do {                            \
        --sp;                       \
        stack[sp] = uint32_t(v);    \
        tags[sp] = TAG_NUM;         \
    } while (0)
// After a handler that may have run other code or stopped the run.
#define AFTER_SLOW()                                              \
    do {                                                          \
        if (UNLIKELY(c.stopped)) return;                          \
        LOAD_STATE();                                             \
        if (UNLIKELY(DebuggerActive())) {                         \
            c.pc = ins[1].pc;                                     \
            return;                                               \
        }                                                         \
        NEXT();                                                   \
    } while (0)
// After a call or a return: the code in use may be another.
#define RESYNC()                                                  \
    do {                                                          \
        if (UNLIKELY(c.stopped)) return;                          \
        d = c.decoded;                                            \
        if (d == nullptr || !d->usable || DebuggerActive()) return; \
        at = VM_DecodedIndex(d, c.pc);                            \
        if (at < 0) return;                                       \
        ops = d->ops;                                             \
        ins = ops + at;                                           \
        LOAD_STATE();                                             \
        DISPATCH();                                               \
    } while (0)
// Back in the caller after a return, which runs no other code.
#define RESUME_CALLER(back)                                       \
    do {                                                          \
        d = c.decoded;                                            \
        if (d == nullptr || !d->usable) return;                   \
        at = uint32_t(back) < uint32_t(d->count) && d->ops[back].pc == c.pc ? (back) : VM_DecodedIndex(d, c.pc); \
        if (at < 0) return;                                       \
        ops = d->ops;                                             \
        ins = ops + at;                                           \
        LOAD_STATE();                                             \
        DISPATCH();                                               \
    } while (0)

    LOAD_STATE();
    DISPATCH();

op_general:
leave:
    c.sp = sp;
    c.pc = ins->pc;
    return;

op_end:
    c.sp = sp;
    c.pc = c.decoded->length;
    if (c.callDepth == 0) return;
    // The end of a called script's code returns the real 0.
    returned = VMValue{};
    goto leave_script;

op_push32:
    PUSH_I32(ins->operand.i32);
    NEXT();

op_push64:
    sp -= 2;
    std::memcpy(stack + sp, &ins->operand.bits, 8);
    tags[sp] = TAG_NUM;
    tags[sp + 1] = TAG_NUM;
    NEXT();

op_push_string:
    SYNC();
    DoPush(c, ins->word, OPERAND());
    AFTER_SLOW();

op_push_local: {
    VariableNode* n = LOCAL_NODE(*ins, Find);
    if (LIKELY(n != nullptr) && Value_Kind(&n->value) != VALUE_ARRAY) {
        ArrayIndexError.flag = false;
        sp -= 4;
        PutCopy(stack, sp, n->value);
        PutValueTags(tags, sp);
        NEXT();
    }
    SYNC();
    DoPush(c, ins->word, OPERAND());
    AFTER_SLOW();
}

op_push_var: {
    // An element of a local array, index and instance on the stack.
    if (!(ins->operand.ref & (VMREF_NO_INDEX | VMREF_INSTANCE_IMMEDIATE | VMREF_INSTANCE_ID)) &&
        sp + 2 <= frame && tags[sp] == TAG_NUM && tags[sp + 1] == TAG_NUM &&
        int32_t(stack[sp + 1]) == VM_INSTANCE_LOCAL && locals != nullptr) {
        VariableNode* n = LOCAL_NODE(*ins, Find);
        if (n != nullptr && Value_Kind(&n->value) == VALUE_ARRAY && n->value.arr != nullptr) {
            VMArray* a = n->value.arr;
            int32_t index = int32_t(stack[sp]);
            if (const VMValue* cell = CellAt(a, index)) {
                ArrayIndexError.flag = false;
                if (a->owner == nullptr) a->owner = &n->value;  // adoption by the reader
                sp -= 2;
                PutCopy(stack, sp, *cell);
                PutValueTags(tags, sp);
                NEXT();
            }
        }
    }
    SYNC();
    DoPushVariable(c, ins->word, ins->operand.ref);
    AFTER_SLOW();
}

op_push_self: {
    // A named variable of self that is no array reads as the instance's list would read it.
    const int32_t id = int32_t(ins->operand.ref & VMREF_ID_MASK);
    CInstance* self = c.self;
    if (LIKELY(self != nullptr && self->m_pVariables != nullptr) &&
        (VM_ImmediateSigned(ins->word) == VM_INSTANCE_SELF || !Variable_Global_IsDeclared(id))) {
        VariableNode* n = self->m_pVariables->Find(id);
        if (LIKELY(n != nullptr) && Value_Kind(&n->value) != VALUE_ARRAY) {
            ArrayIndexError.flag = false;
            sp -= 4;
            PutCopy(stack, sp, n->value);
            PutValueTags(tags, sp);
            NEXT();
        }
    }
    SYNC();
    DoPushVariable(c, ins->word, ins->operand.ref);
    AFTER_SLOW();
}

op_push_builtin: {
    // Straight to the getter: -6 is self for every built-in id.
    const int32_t id = int32_t(ins->operand.ref & VMREF_ID_MASK);
    const BuiltinVariable* entry = id < BuiltinVariableCount ? &BuiltinVariableTable[id] : nullptr;
    BuiltinVariableGetter get = entry != nullptr ? entry->getter : nullptr;
    if (LIKELY(get != nullptr)) {
        CInstance* self = c.self;
        if (entry->field != nullptr && get == entry->fieldGetter && self != nullptr) {
            PUSH_REAL(double(self->*(entry->field)));
            NEXT();
        }
        SYNC();  // a getter may report an error, which names the place
        VMValue v{};
        if (UNLIKELY(!get(self, ARRAY_WHOLE_VALUE, &v))) {
            Value_Free(&v);
            PushFailed(c, VM_ImmediateSigned(ins->word), id, ARRAY_WHOLE_VALUE);
            return;
        }
        sp -= 4;
        PutValueWords(stack, sp, uint64_t(v.v64), v.kind);
        PutValueTags(tags, sp);
        if (UNLIKELY(c.stopped)) {
            c.sp = sp;
            return;
        }
        NEXT();
    }
    SYNC();
    DoPushVariable(c, ins->word, ins->operand.ref);
    AFTER_SLOW();
}

op_pop_self_v: {
    // A full value that is no array stored whole into a named variable of
    // self that holds none: it moves in, and what the variable held goes.
    const int32_t id = int32_t(ins->operand.ref & VMREF_ID_MASK);
    CInstance* self = c.self;
    if (LIKELY(sp + 4 <= frame && ValueTagsAt(tags, sp) && self != nullptr && self->m_pVariables != nullptr) &&
        (VM_ImmediateSigned(ins->word) == VM_INSTANCE_SELF || !Variable_Global_IsDeclared(id))) {
        VMValue v;
        std::memcpy(&v, stack + sp, 16);
        if (Value_Kind(&v) != VALUE_ARRAY) {
            VMValue& target = self->m_pVariables->FindOrAdd(id)->value;
            if (Value_Kind(&target) != VALUE_ARRAY) {
                PutNumTags(tags, sp, 4);
                sp += 4;
                MoveWholeInto(target, v);
                NEXT();
            }
        }
    }
    SYNC();
    DoPop(c, ins->word, ins->operand.ref);
    AFTER_SLOW();
}

op_pop_builtin_v: {
    // Straight to the setter, which may run other code (events of lives, health).
    const int32_t id = int32_t(ins->operand.ref & VMREF_ID_MASK);
    if (LIKELY(sp + 4 <= frame && ValueTagsAt(tags, sp) && id < BuiltinVariableCount)) {
        const BuiltinVariable& entry = BuiltinVariableTable[id];
        CInstance* self = c.self;
        // x or y given a real: only the move, which runs no code and cannot fail.
        if (entry.setter == entry.moveSetter && entry.setter != nullptr && entry.settable != 0 && self != nullptr &&
            stack[sp + 3] == VALUE_REAL) {
            const float to = float(LoadReal(stack, sp));
            PutNumTags(tags, sp, 4);
            sp += 4;
            ArrayIndexError.flag = false;
            if (entry.moveAxis == 0) self->SetPosition(to, self->i_y);
            else self->SetPosition(self->i_x, to);
            NEXT();
        }
        if (LIKELY(entry.settable != 0 && entry.setter != nullptr)) {
            VMValue v;
            std::memcpy(&v, stack + sp, 16);
            PutNumTags(tags, sp, 4);
            sp += 4;
            SYNC();
            ArrayIndexError.flag = false;
            const bool ok = entry.setter(c.self, ARRAY_WHOLE_VALUE, &v);
            Value_Free(&v);
            if (UNLIKELY(!ok || ArrayIndexError.flag)) {
                PopFailed(c, id);
                return;
            }
            AFTER_SLOW();
        }
    }
    SYNC();
    DoPop(c, ins->word, ins->operand.ref);
    AFTER_SLOW();
}

op_push_arg: {
    // The registry's argumentN when the code was decoded reads slot N.
    const VMValue& arg = ScriptArguments[ins->slot];
    if (LIKELY(Value_Kind(&arg) != VALUE_ARRAY)) {
        sp -= 4;
        PutCopy(stack, sp, arg);
        PutValueTags(tags, sp);
        NEXT();
    }
    SYNC();
    DoPushVariable(c, ins->word, ins->operand.ref);
    AFTER_SLOW();
}

op_pop_local_v: {
    if (LIKELY(sp + 4 <= frame && locals != nullptr && ValueTagsAt(tags, sp))) {
        VMValue v;
        std::memcpy(&v, stack + sp, 16);
        if (Value_Kind(&v) != VALUE_ARRAY) {
            VariableNode* n = LOCAL_NODE(*ins, FindOrAdd);
            VMValue& target = n->value;
            if (Value_Kind(&target) != VALUE_ARRAY) {
                PutNumTags(tags, sp, 4);
                sp += 4;
                MoveWholeInto(target, v);
                NEXT();
            }
        }
    }
    SYNC();
    DoPop(c, ins->word, ins->operand.ref);
    AFTER_SLOW();
}

op_pop_local_num: {
    uint8_t t = ins->t2;
    int32_t units = (t == VT_INT32 || t == VT_BOOL) ? 1 : 2;
    if (LIKELY(sp + units <= frame && locals != nullptr && tags[sp] == TAG_NUM && tags[sp + units - 1] == TAG_NUM)) {
        double r;
        switch (t) {
            case VT_INT32: r = int32_t(stack[sp]); break;
            case VT_BOOL: r = stack[sp] ? 1.0 : 0.0; break;
            case VT_DOUBLE: r = LoadReal(stack, sp); break;
            default: {
                int64_t l;
                std::memcpy(&l, stack + sp, 8);
                r = double(l);
                break;
            }
        }
        sp += units;
        VariableNode* n = LOCAL_NODE(*ins, FindOrAdd);
        ArrayIndexError.flag = false;
        Value_Free(&n->value);
        n->value.real = r;
        n->value.kind = VALUE_REAL;
        NEXT();
    }
    SYNC();
    DoPop(c, ins->word, ins->operand.ref);
    AFTER_SLOW();
}

op_pop_indexed:
    // Into an element of a local array: value, then index and instance, on the stack.
    if (ins->t2 == VT_VARIABLE && sp + 6 <= frame && tags[sp] == TAG_NUM && tags[sp + 1] == TAG_NUM &&
        int32_t(stack[sp + 1]) == VM_INSTANCE_LOCAL && locals != nullptr && ValueTagsAt(tags, sp + 2)) {
        int32_t index = int32_t(stack[sp]);
        VMValue v;
        std::memcpy(&v, stack + sp + 2, 16);
        PutNumTags(tags, sp + 2, 4);
        sp += 6;
        VariableNode* n = LOCAL_NODE(*ins, FindOrAdd);
        ArrayIndexError.flag = false;
        // A real over a plain cell of an array this local alone owns is
        // stored in place; anything else takes the general rules.
        VMArray* a = Value_Kind(&n->value) == VALUE_ARRAY ? n->value.arr : nullptr;
        if (a != nullptr && a->owner == &n->value && v.kind == VALUE_REAL && Array_StoreRealOwned(a, index, v.real))
            NEXT();
        Array_SetElement(&n->value, &v, index);
        Value_Free(&v);
        if (UNLIKELY(ArrayIndexError.flag)) {
            SYNC();
            Fail(c, "Pop :: Execution Error - Variable index out of range %s", VariableName(ins->target));
            return;
        }
        NEXT();
    }
    SYNC();
    DoPop(c, ins->word, ins->operand.ref);
    AFTER_SLOW();

op_pop:
    SYNC();
    DoPop(c, ins->word, ins->operand.ref);
    AFTER_SLOW();

op_arith: {
    // Two int32s stay int32; reals in any mix (doubles, int32s, full values
    // holding reals) give what the general path gives.
    if (ins->t1 == VT_INT32 && ins->t2 == VT_INT32) {
        uint32_t v;
        if (sp + 2 <= frame && tags[sp] == TAG_NUM && tags[sp + 1] == TAG_NUM &&
            ArithInt(ins->handler, stack[sp + 1], stack[sp], v)) {
            ++sp;
            stack[sp] = v;
            NEXT();
        }
        goto op_binary;
    }
    FastNum r, l;
    double v;
    if (PeekReal(stack, tags, frame, ins->t1, sp, r) && PeekReal(stack, tags, frame, ins->t2, sp + r.units, l) &&
        ArithReal(ins->handler, l.d, r.d, v)) {
        int32_t units = r.units + l.units;
        PutNumTags(tags, sp, units);
        sp += units;
        if (r.var || l.var) {
            PUSH_REAL(v);
        } else {
            sp -= 2;
            std::memcpy(stack + sp, &v, 8);
        }
        NEXT();
    }
}
op_binary:
    SYNC();
    DoBinary(c, ins->word, ins->handler);
    AFTER_SLOW();

op_logic_bb:
    // and, or, xor of two booleans: a boolean.
    if (LIKELY(sp + 2 <= frame && tags[sp] == TAG_NUM && tags[sp + 1] == TAG_NUM)) {
        const bool a = stack[sp + 1] != 0, b = stack[sp] != 0;
        ++sp;
        stack[sp] = ins->handler == VMH_AND ? (a && b) : ins->handler == VMH_OR ? (a || b) : (a != b);
        NEXT();
    }
    goto op_binary;

op_logic_bb_branch:
    // and, or, xor of two booleans, then bt / bf: the answer is never pushed.
    if (LIKELY(sp + 2 <= frame && tags[sp] == TAG_NUM && tags[sp + 1] == TAG_NUM)) {
        const bool a = stack[sp + 1] != 0, b = stack[sp] != 0;
        sp += 2;
        const bool v = ins->handler == VMH_AND ? (a && b) : ins->handler == VMH_OR ? (a || b) : (a != b);
        ++ins;
        take = ins->kind == DK_BT ? v : !v;
        goto branch_decided;
    }
    goto op_binary;

op_self_compare: {
    // v cmp K with v a variable of self holding a real: the int32 answer.
    double v;
    if (SelfReal(c, ins[0], ins->pad, v)) {
        if (ins->pad == DK_PUSH_SELF) ArrayIndexError.flag = false;
        PUSH_I32(CompareDifference(ins[2].handler, v - double(ins[1].operand.i32), CompareEpsilon));
        ins += 3;
        DISPATCH();
    }
    goto* kLabels[ins->pad];
}

op_self_update: {
    // u = a op b over variables of self holding reals, with nothing on the stack.
    double a, b, v;
    if (SelfReal(c, ins[0], ins->pad, a) && SelfReal(c, ins[1], OwnKind(ins[1]), b) &&
        ArithReal(ins[2].handler, a, b, v) && StoreSelfReal(c, ins[3], OwnKind(ins[3]), v)) {
        ins += 4;
        DISPATCH();
    }
    goto* kLabels[ins->pad];
}

op_arith_vv: {
    double v;
    if (LIKELY(sp + 8 <= frame && RealAt(stack, tags, sp) && RealAt(stack, tags, sp + 4)) &&
        ArithReal(ins->handler, LoadReal(stack, sp + 4), LoadReal(stack, sp), v)) {
        PutNumTags(tags, sp, 4);
        PutReal(stack, sp + 4, v);
        sp += 4;
        NEXT();
    }
    goto op_arith;
}

op_arith_iv: {
    double v;
    if (LIKELY(sp + 5 <= frame && tags[sp] == TAG_NUM && RealAt(stack, tags, sp + 1)) &&
        ArithReal(ins->handler, LoadReal(stack, sp + 1), double(int32_t(stack[sp])), v)) {
        PutReal(stack, sp + 1, v);
        sp += 1;
        NEXT();
    }
    goto op_arith;
}

op_compare_iv:
    if (LIKELY(sp + 5 <= frame && tags[sp] == TAG_NUM && RealAt(stack, tags, sp + 1))) {
        double diff = LoadReal(stack, sp + 1) - double(int32_t(stack[sp]));
        int32_t result = CompareDifference(ins->handler, diff, CompareEpsilon);
        PutNumTags(tags, sp, 5);
        sp += 4;
        stack[sp] = uint32_t(result);
        NEXT();
    }
    goto op_compare;

op_conv_vi:
op_conv_vb:
    if (LIKELY(sp + 4 <= frame && RealAt(stack, tags, sp))) {
        double r = LoadReal(stack, sp);
        PutNumTags(tags, sp, 4);
        sp += 3;
        stack[sp] = ins->kind == DK_CONV_VI ? uint32_t(TruncToInt32(r)) : uint32_t(r > 0.5);
        NEXT();
    }
    goto op_conv;

op_conv_iv:
    if (LIKELY(sp + 1 <= frame && tags[sp] == TAG_NUM)) {
        double r = int32_t(stack[sp]);
        sp -= 3;
        PutReal(stack, sp, r);
        PutValueTags(tags, sp);
        NEXT();
    }
    goto op_conv;

op_negnot:
    // neg.v of a real (dx = -dx) turns its sign in place.
    if (ins->handler == VMH_NEG && ins->t1 == VT_VARIABLE && sp + 4 <= frame && RealAt(stack, tags, sp)) {
        const double d = -LoadReal(stack, sp);
        std::memcpy(stack + sp, &d, 8);  // the rest of the value stays as it was
        NEXT();
    }
    SYNC();
    DoNegNot(c, ins->word, ins->handler);
    AFTER_SLOW();

op_compare: {
    if (ins->t1 == VT_INT32 && ins->t2 == VT_INT32 && sp + 2 <= frame && tags[sp] == TAG_NUM &&
        tags[sp + 1] == TAG_NUM) {
        int32_t result = CompareInt(ins->handler, int32_t(stack[sp + 1]), int32_t(stack[sp]));
        ++sp;
        stack[sp] = uint32_t(result);
        NEXT();
    }
    FastNum r, l;
    if (!(ins->t1 == VT_INT32 && ins->t2 == VT_INT32) && PeekReal(stack, tags, frame, ins->t1, sp, r) &&
        PeekReal(stack, tags, frame, ins->t2, sp + r.units, l)) {
        int32_t result = CompareDifference(ins->handler, Real_Difference(l.d, r.d), CompareEpsilon);
        int32_t units = r.units + l.units;
        PutNumTags(tags, sp, units);
        sp += units;
        PUSH_I32(result);
        NEXT();
    }
    SYNC();
    DoCompare(c, ins->word, ins->handler);
    AFTER_SLOW();
}

op_conv:
    SYNC();
    DoConv(c, ins->word);
    AFTER_SLOW();

op_dup:
    SYNC();
    DoDup(c, ins->word);
    AFTER_SLOW();

op_popz:
    // A discarded call result: the value is released where it lies.
    if (ins->t1 == VT_VARIABLE && sp + 4 <= frame && ValueTagsAt(tags, sp)) {
        VMValue v;
        std::memcpy(&v, stack + sp, 16);
        Value_Free(&v);
        PutNumTags(tags, sp, 4);
        sp += 4;
        NEXT();
    }
    SYNC();
    DoPopz(c, ins->word);
    AFTER_SLOW();

op_b:
op_bt:
op_bf:
    take = true;
    // By the handler: a b fused with the condition it jumps to comes here
    // under its fused kind when it runs alone, and takes nothing.
    if (ins->handler != VMH_B) {
        // The word-by-word loop reports an underflow or an entry that is no number.
        if (UNLIKELY(sp + 1 > frame || tags[sp] != TAG_NUM)) goto leave;
        uint32_t v = stack[sp++];
        take = ins->handler == VMH_BT ? v != 0 : v == 0;
    }
branch_decided:
    if (UNLIKELY((++BranchCounter & 4095) == 0)) {
        SYNC();
        VMContext* saved = CurrentContext;
        PumpMessages();
        CurrentContext = saved;
        // A stop signal: code that loops must give the game back to its end.
        if (UNLIKELY(Shim_StopSignal() != 0)) {
            Stop(c);
            return;
        }
        if (UNLIKELY(VMBranchBudget >= 0) && BudgetSpent(c)) return;
        // Only other code sets debugger requests or plants words: the pump, a
        // handler or a call, after each of which they are looked at.
        LOAD_STATE();
        if (UNLIKELY(DebuggerActive())) {
            c.pc = (take ? ops + ins->target : ins + 1)->pc;
            return;
        }
    }
    ins = take ? ops + ins->target : ins + 1;
    DISPATCH_TAKEN();

op_call_one: {
    // A script call of one argument, whose site decoding has made: over at
    // most one slot in use, the argument and slot 0 change places.
    VMCallSite& site = c.decoded->calls[ins->slot];
    if (UNLIKELY(site.generation != g_scriptGeneration))
        ResolveCallSite(site, ins->operand.i32 - VM_FUNCTION_SCRIPT_BASE);
    VMDecodedCode* callee = site.decoded;
    if (LIKELY(ScriptArgumentsInUse <= 1 && callee != nullptr && sp + 4 <= frame && sp - kFrameUnits >= kLowUnits &&
               ValueTagsAt(tags, sp) && !g_Trace && !ProfilerOn())) {
        enterSite = &site;
        enterCallee = callee;
        goto enter_one;
    }
    goto op_call;
}

enter_one: {
    // The call at ins, its argument on top, checked by the caller.
    c.sp = sp;
    VMDecodedCode* callee = enterCallee;
    if (callee == c.decoded && enterSite->code == c.script) {
        EnterScriptOne<true>(c, enterSite->code, callee, ins[1].pc, int32_t(ins + 1 - ops));
        // The frame starts the callee's empty stack, where the loop knows it.
        ins = ops;
        sp = frame = sp - kFrameUnits;
        locals = c.locals;
        slots = g_slotCache + c.slotBase;
        DISPATCH();
    }
    EnterScriptOne<false>(c, enterSite->code, callee, ins[1].pc, int32_t(ins + 1 - ops));
    RUN_CALLEE();
}

op_arg_const_call: {
    // f(argN op K) with argN holding a real: the result goes to the call
    // without a dispatch between, when the call can take its quick way.
    const VMDecodedOp* const call = ins + 3;
    VMCallSite& site = *ins[2].operand.site;
    if (UNLIKELY(site.generation != g_scriptGeneration))
        ResolveCallSite(site, call->operand.i32 - VM_FUNCTION_SCRIPT_BASE);
    const VMValue& a = ScriptArguments[ins->slot];
    double v;
    if (LIKELY(a.kind == VALUE_REAL && ScriptArgumentsInUse <= 1 && site.decoded != nullptr &&
               sp - 4 - kFrameUnits >= kLowUnits && !g_Trace && !ProfilerOn()) &&
        ArithConst(ins[2].handler, a.real, ins[1].operand.i32, v)) {
        // The result goes into slot 0 itself; the frame leaves the room checked.
        VMDecodedCode* const callee = site.decoded;
        if (callee == c.decoded && site.code == c.script) {
            frame = EnterScriptOneReal<true>(c, stack, tags, sp, site.code, callee, v, call[1].pc,
                                             int32_t(call + 1 - ops));
            ins = ops;
            sp = frame;
            // Code that names no local reads neither list nor slots.
            if (callee->slotCount == 0) {
                locals = nullptr;
                DISPATCH_TAKEN();
            }
        } else {
            frame = EnterScriptOneReal<false>(c, stack, tags, sp, site.code, callee, v, call[1].pc,
                                              int32_t(call + 1 - ops));
            ops = callee->ops;
        }
        ins = ops;
        sp = frame;
        locals = c.locals;
        slots = g_slotCache + c.slotBase;
        DISPATCH_TAKEN();
    }
    goto* kLabels[ins->pad];
}

op_call:
    // A script call of at most 16 arguments into decoded code stays in this
    // loop; anything else takes the general path.
    if (ins->slot >= 0) {
        VMCallSite& site = c.decoded->calls[ins->slot];
        if (UNLIKELY(site.generation != g_scriptGeneration))
            ResolveCallSite(site, ins->operand.i32 - VM_FUNCTION_SCRIPT_BASE);
        VMDecodedCode* callee = site.decoded;
        const int32_t n = ins->target;
        const int32_t inUse = ScriptArgumentsInUse;
        const int32_t kept = LIKELY(inUse <= n) ? n : std::min(inUse, int32_t(VM_SCRIPT_ARGUMENT_SLOTS));
        if (callee != nullptr && n <= VM_SCRIPT_ARGUMENT_SLOTS && sp + 4 * n <= frame &&
            sp + 4 * (n - kept) - kFrameUnits >= kLowUnits && !g_Trace) {
            bool values = true;
            for (int32_t i = 0; values && i < n; ++i) values = ValueTagsAt(tags, sp + 4 * i);
            if (values && !ProfilerOn()) {
                c.sp = sp;
                if (callee == c.decoded && site.code == c.script) {
                    EnterScriptDecoded<true>(c, site.code, n, kept, callee, ins[1].pc, int32_t(ins + 1 - ops));
                    RUN_SAME_CALLEE();
                }
                EnterScriptDecoded<false>(c, site.code, n, kept, callee, ins[1].pc, int32_t(ins + 1 - ops));
                RUN_CALLEE();
            }
        }
    }
    SYNC();
    DoCall(c, ins->word, OPERAND());
    RESYNC();

op_ret:
    if (c.callDepth == 0) {
        c.sp = sp;
        c.pc = c.codeLength;  // the value stays as the run's result
        return;
    }
    if (LIKELY(ins->t1 == VT_VARIABLE && sp + 4 <= frame && ValueTagsAt(tags, sp))) {
        std::memcpy(&retLo, stack + sp, 8);
        std::memcpy(&retHi, stack + sp + 2, 8);
        PutNumTags(tags, sp, 4);
        sp += 4;
        goto leave_value;
    } else {
        SYNC();
        if (!TakeReturnValue(c, ins->t1, returned)) return;
    }
    goto leave_script;

leave_value: {
    // A called script returns the value in retLo, retHi (owned). Back into
    // the same script's decoded code over a frame that kept one slot, with
    // nothing left on the callee's stack and no profiler to tell: the steps
    // of ReturnToCaller, with the loop's copies of the state.
    const uint32_t* const f = stack + frame;
    const int32_t back = FrameGet<FRAME_FIELD(int32_t, returnIndex)>(f);
    const int32_t inUse = ScriptArgumentsInUse;
    if (LIKELY(sp == frame && FrameGet<FRAME_FIELD(int32_t, savedSlots)>(f) == (kFrameSameCode | 1) && inUse <= 1 &&
               c.codeBuffer->m_decoded == c.decoded && uint32_t(back) < uint32_t(c.decoded->count) &&
               !ProfilerOn())) {
        if (inUse == 1) {
            const uint32_t k = Value_Kind(&ScriptArguments[0]);
            if (UNLIKELY(k == VALUE_STRING || k == VALUE_ARRAY)) Value_Free(&ScriptArguments[0]);
        }
        RestoreCallerState(c, f);
        MoveValueWords(&ScriptArguments[0], f + kFrameUnits);
        ScriptArgumentsInUse = 1;
        // The result takes the kept slot's place, the frame's last 16 bytes.
        sp = frame + kFrameUnits;
        std::memcpy(stack + sp, &retLo, 8);
        std::memcpy(stack + sp + 2, &retHi, 8);
        PutValueTags(tags, sp);
        c.sp = sp;
        frame = c.frame;
        locals = c.locals;
        slots = g_slotCache + c.slotBase;
        ins = ops + back;
        DISPATCH_TAKEN();
    }
    std::memcpy(reinterpret_cast<char*>(&returned), &retLo, 8);
    std::memcpy(reinterpret_cast<char*>(&returned) + 8, &retHi, 8);
    c.sp = sp;
    goto leave_script;
}

op_exit:
    if (c.callDepth == 0) {
        c.sp = sp;
        c.pc = c.codeLength;
        return;
    }
    SYNC();
    returned = VMValue{};
leave_script: {
    // The loop's copies of the block and frame still hold: no handler on the
    // way here moves them.
    const uint32_t* f = stack + frame;
    const int32_t back = FrameGet<FRAME_FIELD(int32_t, returnIndex)>(f);
    // Back into the same script's code (recursion): its code fields stay as
    // they are while its decoded form is still the one running.
    if (FrameGet<FRAME_FIELD(int32_t, savedSlots)>(f) & kFrameSameCode) {
        // A decoded call in this code wrote the frame: its index is an
        // instruction of this form, or of one remade from the same bytes.
        if (LIKELY(c.codeBuffer->m_decoded == c.decoded)) {
            ReturnToCaller<true>(c, returned, stack, tags, frame);
            if (LIKELY(uint32_t(back) < uint32_t(c.decoded->count))) {
                ins = ops + back;
                LOAD_FRAME_STATE();
                DISPATCH();
            }
            RESUME_CALLER(back);
        }
    } else {
        CCode* caller = FrameGet<FRAME_FIELD(CCode*, savedScript)>(f);
        if (caller == c.script && caller != nullptr && caller->m_pVMCode == c.codeBuffer &&
            c.codeBuffer->m_decoded == c.decoded) {
            ReturnToCaller<true>(c, returned, stack, tags, frame);
            if (LIKELY(uint32_t(back) < uint32_t(c.decoded->count) && ops[back].pc == c.pc)) {
                ins = ops + back;
                LOAD_FRAME_STATE();
                DISPATCH();
            }
            RESUME_CALLER(back);
        }
    }
    ReturnToCaller(c, returned, stack, tags, frame);
    RESUME_CALLER(back);
}

op_array_check: {
    if (UNLIKELY(sp + 1 > frame)) goto leave;
    int32_t index = int32_t(stack[sp]);
    if (UNLIKELY(index < 0 || index >= VM_ARRAY_INDEX_LIMIT)) goto leave;  // reported there
    NEXT();
}

op_append_local: {
    // s = s + k on one local holding a text: the text grows in its own block
    // instead of being copied onto the stack and back.
    VariableNode* n = LOCAL_NODE(*ins, Find);
    const VMBuffer* buf = c.codeBuffer;
    int32_t index = ins[1].operand.i32;
    bool inRange = buf->m_strings ? index >= 0 && index < buf->m_stringCount : index >= 0 && index < g_stringCount;
    if (n != nullptr && n->value.kind == VALUE_STRING && inRange) {
        const char* text = buf->m_strings ? buf->m_strings[index] : g_stringTable[index];
        ArrayIndexError.flag = false;
        n->value.str = String_Join(n->value.str, text);
        ins += 4;
        DISPATCH();
    }
    goto op_push_local;
}

op_const_arith: {
    // push K; op.i.v on a real on top: the result replaces it.
    double v;
    if (LIKELY(sp + 4 <= frame && RealAt(stack, tags, sp)) &&
        ArithConst(ins[1].handler, LoadReal(stack, sp), ins->operand.i32, v)) {
        PutReal(stack, sp, v);
        ins += 2;
        DISPATCH();
    }
    goto* kLabels[ins->pad];
}

op_local_arith_store: {
    double v;
    if (LocalConstStore(ins, slots, locals, v)) {
        ins += 4;
        DISPATCH();
    }
    goto* kLabels[ins->pad];
}

op_local_compare: {
    // a cmp K with a holding a real: the int32 answer.
    VariableNode* a = SlotNode(slots, locals, ins[0]);
    if (a != nullptr && a->value.kind == VALUE_REAL) {
        ArrayIndexError.flag = false;
        double diff = a->value.real - double(ins[1].operand.i32);
        PUSH_I32(CompareDifference(ins[2].handler, diff, CompareEpsilon));
        ins += 3;
        DISPATCH();
    }
    goto* kLabels[ins->pad];
}

op_local_local_arith: {
    // a op b with both holding reals: the result as a full value.
    VariableNode* a = SlotNode(slots, locals, ins[0]);
    VariableNode* b = SlotNode(slots, locals, ins[1]);
    double v;
    if (a != nullptr && b != nullptr && a->value.kind == VALUE_REAL && b->value.kind == VALUE_REAL &&
        ArithReal(ins[2].handler, a->value.real, b->value.real, v)) {
        ArrayIndexError.flag = false;
        PUSH_REAL(v);
        ins += 3;
        DISPATCH();
    }
    goto* kLabels[ins->pad];
}

op_compare_iv_branch:
    // cmp.i.v on an int32 and a real, then bt / bf: the answer is never pushed.
    if (LIKELY(sp + 5 <= frame && tags[sp] == TAG_NUM && RealAt(stack, tags, sp + 1))) {
        double diff = LoadReal(stack, sp + 1) - double(int32_t(stack[sp]));
        int32_t result = CompareDifference(ins->handler, diff, CompareEpsilon);
        PutNumTags(tags, sp, 5);
        sp += 5;
        ++ins;
        take = ins->kind == DK_BT ? result != 0 : result == 0;
        goto branch_decided;
    }
    goto* kLabels[ins->pad];

op_local_compare_branch: {
    // a cmp K with a holding a real, then bt / bf.
    VariableNode* a = SlotNode(slots, locals, ins[0]);
    if (a != nullptr && a->value.kind == VALUE_REAL) {
        ArrayIndexError.flag = false;
        double diff = a->value.real - double(ins[1].operand.i32);
        int32_t result = CompareDifference(ins[2].handler, diff, CompareEpsilon);
        ins += 3;
        take = ins->kind == DK_BT ? result != 0 : result == 0;
        goto branch_decided;
    }
    goto* kLabels[ins->pad];
}

op_const_local_int: {
    // push K; push.v a; conv.v.i with a holding a real: an instance code and
    // an array index, as two int32s.
    VariableNode* a = SlotNode(slots, locals, ins[1]);
    if (a != nullptr && a->value.kind == VALUE_REAL) {
        ArrayIndexError.flag = false;
        PUSH_I32(ins->operand.i32);
        PUSH_I32(TruncToInt32(a->value.real));
        ins += 3;
        DISPATCH();
    }
    goto* kLabels[ins->pad];
}

op_arith_vv_store: {
    // a op b on two full values holding reals, stored into a whole local that holds no array.
    double v;
    if (LIKELY(sp + 8 <= frame && locals != nullptr && RealAt(stack, tags, sp) && RealAt(stack, tags, sp + 4)) &&
        ArithReal(ins->handler, LoadReal(stack, sp + 4), LoadReal(stack, sp), v)) {
        VMValue& target = LOCAL_NODE(ins[1], FindOrAdd)->value;
        uint32_t k = Value_Kind(&target);
        if (LIKELY(k != VALUE_ARRAY)) {
            PutNumTags(tags, sp, 8);
            sp += 8;
            StoreRealInto(target, v);
            ins += 2;
            DISPATCH();
        }
    }
    goto* kLabels[ins->pad];
}

op_local_const_arith: {
    // a op K with a holding a real: the result as a full value.
    VariableNode* a = SlotNode(slots, locals, ins[0]);
    double v;
    if (a != nullptr && a->value.kind == VALUE_REAL &&
        ArithConst(ins[2].handler, a->value.real, ins[1].operand.i32, v)) {
        ArrayIndexError.flag = false;
        PUSH_REAL(v);
        ins += 3;
        DISPATCH();
    }
    goto* kLabels[ins->pad];
}

op_local_element: {
    // a[i] with i holding a real and a a local array that has the cell.
    VariableNode* in = SlotNode(slots, locals, ins[1]);
    if (in != nullptr && in->value.kind == VALUE_REAL && locals != nullptr) {
        VariableNode* n = SlotNode(slots, locals, ins[3]);
        if (n != nullptr && Value_Kind(&n->value) == VALUE_ARRAY && n->value.arr != nullptr) {
            VMArray* a = n->value.arr;
            int32_t index = TruncToInt32(in->value.real);
            if (const VMValue* cell = CellAt(a, index)) {
                ArrayIndexError.flag = false;
                if (a->owner == nullptr) a->owner = &n->value;  // adoption by the reader
                sp -= 4;
                PutCopy(stack, sp, *cell);
                PutValueTags(tags, sp);
                ins += 4;
                DISPATCH();
            }
        }
    }
    goto* kLabels[ins->pad];
}

op_store_local_element: {
    // a[i] = the full value on top, with i holding a real: as a pop into a
    // local array's element, without the index and instance on the stack.
    VariableNode* in = SlotNode(slots, locals, ins[1]);
    if (in != nullptr && in->value.kind == VALUE_REAL && locals != nullptr && sp + 4 <= frame &&
        ValueTagsAt(tags, sp)) {
        int32_t index = TruncToInt32(in->value.real);
        VMValue v;
        std::memcpy(&v, stack + sp, 16);
        PutNumTags(tags, sp, 4);
        sp += 4;
        VariableNode* n = LOCAL_NODE(ins[3], FindOrAdd);
        ArrayIndexError.flag = false;
        VMArray* a = Value_Kind(&n->value) == VALUE_ARRAY ? n->value.arr : nullptr;
        if (a != nullptr && a->owner == &n->value && v.kind == VALUE_REAL && Array_StoreRealOwned(a, index, v.real)) {
            ins += 4;
            DISPATCH();
        }
        Array_SetElement(&n->value, &v, index);
        Value_Free(&v);
        ins += 3;
        if (UNLIKELY(ArrayIndexError.flag)) {
            SYNC();
            Fail(c, "Pop :: Execution Error - Variable index out of range %s", VariableName(ins->target));
            return;
        }
        NEXT();
    }
    goto* kLabels[ins->pad];
}

op_b_local_compare: {
    // b to "a cmp K; bt / bf" with a holding a real: both branches in one
    // step, unless one of them is the one that pumps the messages.
    const VMDecodedOp* t = ops + ins->target;
    VariableNode* a = SlotNode(slots, locals, t[0]);
    if (LIKELY(a != nullptr && a->value.kind == VALUE_REAL && NeitherBranchPumps())) {
        BranchCounter += 2;
        ArrayIndexError.flag = false;
        double diff = a->value.real - double(t[1].operand.i32);
        int32_t result = CompareDifference(t[2].handler, diff, CompareEpsilon);
        bool taken = t[3].kind == DK_BT ? result != 0 : result == 0;
        ins = taken ? ops + t[3].target : t + 4;
        DISPATCH_TAKEN();
    }
    goto* kLabels[ins->pad];
}

op_local_local_const_arith: {
    // (a op b) op K with a and b holding reals: the result as a full value.
    VariableNode* a = SlotNode(slots, locals, ins[0]);
    VariableNode* b = SlotNode(slots, locals, ins[1]);
    double v, w;
    if (a != nullptr && b != nullptr && a->value.kind == VALUE_REAL && b->value.kind == VALUE_REAL &&
        ArithReal(ins[2].handler, a->value.real, b->value.real, v) &&
        ArithConst(ins[4].handler, v, ins[3].operand.i32, w)) {
        ArrayIndexError.flag = false;
        PUSH_REAL(w);
        ins += 5;
        DISPATCH();
    }
    goto* kLabels[ins->pad];
}

op_local_element_store: {
    // u = t op a[i]: t, i and the cell holding reals, u holding no array.
    VariableNode* t = SlotNode(slots, locals, ins[0]);
    VariableNode* in = SlotNode(slots, locals, ins[2]);
    VariableNode* n = SlotNode(slots, locals, ins[4]);
    if (t != nullptr && t->value.kind == VALUE_REAL && in != nullptr && in->value.kind == VALUE_REAL && n != nullptr &&
        Value_Kind(&n->value) == VALUE_ARRAY && n->value.arr != nullptr) {
        VMArray* a = n->value.arr;
        int32_t index = TruncToInt32(in->value.real);
        const VMValue* cell = CellAt(a, index);
        double v;
        if (cell != nullptr && cell->kind == VALUE_REAL && ArithReal(ins[5].handler, t->value.real, cell->real, v)) {
            // t op= a[i]: t is known to hold a plain real.
            VMValue& target = ins[6].slot == ins[0].slot ? t->value : LOCAL_NODE(ins[6], FindOrAdd)->value;
            uint32_t k = Value_Kind(&target);
            if (LIKELY(k != VALUE_ARRAY)) {
                if (a->owner == nullptr) a->owner = &n->value;  // adoption by the reader
                StoreRealInto(target, v);
                ins += 7;
                DISPATCH_TAKEN();
            }
        }
    }
    goto* kLabels[ins->pad];
}

op_store_element_local_const: {
    // a[i] = b op K: b and i holding reals.
    VariableNode* b = SlotNode(slots, locals, ins[0]);
    VariableNode* in = SlotNode(slots, locals, ins[4]);
    double v;
    if (b != nullptr && b->value.kind == VALUE_REAL && in != nullptr && in->value.kind == VALUE_REAL &&
        locals != nullptr && ArithConst(ins[2].handler, b->value.real, ins[1].operand.i32, v)) {
        int32_t index = TruncToInt32(in->value.real);
        VariableNode* n = LOCAL_NODE(ins[6], FindOrAdd);
        ArrayIndexError.flag = false;
        VMArray* a = Value_Kind(&n->value) == VALUE_ARRAY ? n->value.arr : nullptr;
        if (a != nullptr && a->owner == &n->value && Array_StoreRealOwned(a, index, v)) {
            ins += 7;
            DISPATCH_TAKEN();
        }
        VMValue value{};
        value.real = v;
        value.kind = VALUE_REAL;
        Array_SetElement(&n->value, &value, index);
        ins += 6;
        if (UNLIKELY(ArrayIndexError.flag)) {
            SYNC();
            Fail(c, "Pop :: Execution Error - Variable index out of range %s", VariableName(ins->target));
            return;
        }
        NEXT();
    }
    goto* kLabels[ins->pad];
}

#define LOCAL_UPDATE_LLC(label, h)                                                                 \
    label:                                                                                         \
    if (const VMDecodedOp* next = LocalUpdate<DK_LOCAL_LOCAL_CONST_ARITH, h>(ins, slots, locals)) { \
        ins = next;                                                                                \
        DISPATCH();                                                                                \
    }                                                                                              \
    goto* kLabels[ins->pad];

    LOCAL_UPDATE_LLC(op_local_update_llc_mul, VMH_MUL)
    LOCAL_UPDATE_LLC(op_local_update_llc_div, VMH_DIV)
    LOCAL_UPDATE_LLC(op_local_update_llc_mod, VMH_MOD)
    LOCAL_UPDATE_LLC(op_local_update_llc_add, VMH_ADD)
    LOCAL_UPDATE_LLC(op_local_update_llc_sub, VMH_SUB)
#undef LOCAL_UPDATE_LLC

op_local_update_ll:
    if (const VMDecodedOp* next = LocalUpdate<DK_LOCAL_LOCAL_ARITH>(ins, slots, locals)) {
        ins = next;
        DISPATCH();
    }
    goto* kLabels[ins->pad];

op_local_update_lc:
    if (const VMDecodedOp* next = LocalUpdate<DK_LOCAL_CONST_ARITH>(ins, slots, locals)) {
        ins = next;
        DISPATCH();
    }
    goto* kLabels[ins->pad];

op_local_step_loop: {
    // i = a op K, then the jump back to the condition on i: the value just
    // stored is the one compared.
    double v;
    if (LocalConstStore(ins, slots, locals, v)) {
        ins += 4;
        const VMDecodedOp* t = ops + ins->target;
        if (LIKELY(NeitherBranchPumps())) {
            BranchCounter += 2;
            double diff = v - double(t[1].operand.i32);
            // Where the condition leads was found at decode.
            ins = ops + (CompareDifference(t[2].handler, diff, CompareEpsilon) ? ins[-2].target : ins[-2].slot);
            DISPATCH_TAKEN();
        }
        goto op_b_local_compare;
    }
    goto* kLabels[ins->pad];
}

op_local_inc_loop: {
    // i += K, then the jump back to the condition on i, with the step, the
    // condition's constant and where it leads all found at decode.
    VariableNode* a = SlotNode(slots, locals, *ins);
    if (LIKELY(a->value.kind == VALUE_REAL && NeitherBranchPumps())) {
        const double v = a->value.real + ins[2].operand.real;
        a->value.real = v;
        ArrayIndexError.flag = false;
        BranchCounter += 2;
        const bool holds = CompareDifference(ins[4].slot, Real_Difference(v, ins[4].operand.real), CompareEpsilon) != 0;
        ins = ops + (holds ? ins[2].target : ins[2].slot);
        DISPATCH_TAKEN();
    }
    goto op_local_step_loop;
}

op_arg_compare_branch: {
    // argN cmp K with argN holding a real, then bt / bf.
    const VMValue& a = ScriptArguments[ins->slot];
    if (LIKELY(a.kind == VALUE_REAL)) {
        double diff = a.real - double(ins[1].operand.i32);
        int32_t result = CompareDifference(ins[2].handler, diff, CompareEpsilon);
        ins += 3;
        take = ins->kind == DK_BT ? result != 0 : result == 0;
        goto branch_decided;
    }
    goto* kLabels[ins->pad];
}

op_arg_compare_return: {
    // if (argN cmp K) return argM, both holding reals, from a called script:
    // the branch not taken goes straight into the return, unless its count
    // is the one that pumps messages.
    const VMValue& a = ScriptArguments[ins->slot];
    if (LIKELY(a.kind == VALUE_REAL)) {
        const int32_t result = CompareDifference(ins[2].handler, a.real - double(ins[1].operand.i32), CompareEpsilon);
        ins += 3;
        take = ins->kind == DK_BT ? result != 0 : result == 0;
        const VMValue& r = ScriptArguments[ins[1].slot];
        if (!take && r.kind == VALUE_REAL && c.callDepth > 0 && LIKELY(((BranchCounter + 1) & 4095) != 0)) {
            ++BranchCounter;
            retLo = std::bit_cast<uint64_t>(r.real);
            retHi = 0;
            goto leave_value;
        }
        goto branch_decided;
    }
    goto* kLabels[ins->pad];
}

op_arg_const_arith: {
    // argN op K with argN holding a real: the result as a full value.
    const VMValue& a = ScriptArguments[ins->slot];
    double v;
    if (LIKELY(a.kind == VALUE_REAL) && ArithConst(ins[2].handler, a.real, ins[1].operand.i32, v)) {
        PUSH_REAL(v);
        ins += 3;
        DISPATCH();
    }
    goto* kLabels[ins->pad];
}

op_return_arg: {
    // return argN from a called script, argN holding a real: no trip through the stack.
    const VMValue& a = ScriptArguments[ins->slot];
    if (LIKELY(a.kind == VALUE_REAL && c.callDepth > 0)) {
        retLo = std::bit_cast<uint64_t>(a.real);
        retHi = 0;
        goto leave_value;
    }
    goto* kLabels[ins->pad];
}

op_arith_vv_return: {
    // return a op b from a called script, both holding reals.
    double v;
    if (LIKELY(c.callDepth > 0 && sp + 8 <= frame && TwoRealsAt(stack, tags, sp)) &&
        ArithReal(ins->handler, LoadReal(stack, sp + 4), LoadReal(stack, sp), v)) {
        PutNumTags(tags, sp, 8);
        sp += 8;
        retLo = std::bit_cast<uint64_t>(v);
        retHi = 0;
        goto leave_value;
    }
    goto* kLabels[ins->pad];
}

#undef LOAD_STATE
#undef SYNC
#undef OPERAND
#undef DISPATCH
#undef DISPATCH_TAKEN
#undef NEXT
#undef RUN_CALLEE
#undef RUN_SAME_CALLEE
#undef LOCAL_NODE
#undef PUSH_I32
#undef PUSH_REAL
#undef AFTER_SLOW
#undef RESYNC
#undef RESUME_CALLER
}

// ---------------------------------------------------------------------------
// The execute loop.

// Inlined into both entries: one call less per event run.
[[gnu::always_inline]] inline void Execute(VMContext& c) {
    int32_t entryArgumentCount = ScriptArgumentCount;
    bool reapplyBreakpoints = false;
    bool decodedFirst = true;
    for (;;) {
        while (c.pc < c.codeLength) {
            // The decoded loop takes what it can; this loop runs the
            // instruction it stopped at, then hands back.
            if (decodedFirst && !reapplyBreakpoints) {
                decodedFirst = false;
                RunDecoded(c);
                continue;
            }
            decodedFirst = true;
            if (UNLIKELY(c.sp < VM_STACK_LOW_WATER_BYTES / 4) && !EnsureSpace(c, 0)) break;
            if (UNLIKELY(VMDebuggerConnected)) PollDebugger();
            if (UNLIKELY(StepRequest.mode >= 0)) CheckStepRequest(c);
            int32_t at = c.pc;
            c.instruction = at;
            uint32_t word;
            std::memcpy(&word, c.code + at, 4);
            c.pc = at + 4;
            if (UNLIKELY(StopRequested)) {
                word = VM_WORD_DEBUG_STOP;
                StopRequested = 0;
                StepRequest.mode = -1;
            }
            const uint8_t* operand = c.code + c.pc;
            int h = VM_Handler(word);
            if (VM_HasOperand(word)) {
                int32_t size = VMOperandSize[VM_T1(word)];
                c.operandSize = size;
                if (UNLIKELY(c.pc + size > c.codeLength)) {
                    Malformed(c, "operand past the end of the code");
                    break;
                }
                c.pc += size;
            } else {
                c.operandSize = 0;
                // Without its operand bit the next word is code, never an operand.
                if (UNLIKELY((h == VMH_PUSH && VMOperandSize[VM_T1(word)] > 0) || h == VMH_CALL)) {
                    Malformed(c, "instruction without its operand");
                    break;
                }
            }
            switch (h) {
                case VMH_PUSH:
                    DoPush(c, word, operand);
                    break;
                case VMH_POP: {
                    uint32_t ref = 0;
                    if (c.operandSize >= 4) std::memcpy(&ref, operand, 4);
                    DoPop(c, word, ref);
                    break;
                }
                case VMH_DUP: DoDup(c, word); break;
                case VMH_CONV:
                    DoConv(c, word);
                    break;
                case VMH_ADD:
                case VMH_SUB:
                case VMH_MUL:
                case VMH_DIV:
                case VMH_MOD:
                    if (FastArith(c, word, h)) break;
                    [[fallthrough]];
                case VMH_REM:
                case VMH_AND:
                case VMH_OR:
                case VMH_XOR:
                case VMH_SHL:
                case VMH_SHR:
                    DoBinary(c, word, h);
                    break;
                case VMH_NEG:
                case VMH_NOT: DoNegNot(c, word, h); break;
                case VMH_SLT:
                case VMH_SLE:
                case VMH_SEQ:
                case VMH_SNE:
                case VMH_SGE:
                case VMH_SGT:
                    if (VM_T1(word) == VT_INT32 && VM_T2(word) == VT_INT32 && c.sp + 2 <= c.frame &&
                        c.tags[c.sp] == TAG_NUM && c.tags[c.sp + 1] == TAG_NUM) {
                        int32_t b = int32_t(c.stack[c.sp]), a = int32_t(c.stack[c.sp + 1]);
                        int32_t r;
                        switch (h) {
                            case VMH_SLT: r = a < b; break;
                            case VMH_SLE: r = a <= b; break;
                            case VMH_SEQ: r = a == b; break;
                            case VMH_SNE: r = a != b; break;
                            case VMH_SGE: r = a >= b; break;
                            default: r = a > b; break;
                        }
                        ++c.sp;
                        c.stack[c.sp] = uint32_t(r);
                        c.tags[c.sp] = TAG_NUM;
                        break;
                    }
                    if (FastCompare(c, word, h)) break;
                    DoCompare(c, word, h);
                    break;
                case VMH_B:
                case VMH_BT:
                case VMH_BF: {
                    int32_t target = at + 4 * VM_BranchOffset(word);
                    bool take = true;
                    if (h != VMH_B) {
                        if (!HasNum(c, 1)) break;
                        uint32_t v = c.stack[c.sp++];
                        take = (h == VMH_BT) ? v != 0 : v == 0;
                    }
                    if (UNLIKELY((++BranchCounter & 4095) == 0)) {
                        VMContext* saved = CurrentContext;
                        PumpMessages();
                        CurrentContext = saved;
                        // A stop signal: code that loops must give the game back to its end.
                        if (UNLIKELY(Shim_StopSignal() != 0)) {
                            Stop(c);
                            break;
                        }
                        if (UNLIKELY(VMBranchBudget >= 0) && BudgetSpent(c)) break;
                    }
                    if (take) {
                        if (UNLIKELY(target < 0 || target > c.codeLength || (target & 3))) {
                            Malformed(c, "branch target outside the code");
                            break;
                        }
                        c.pc = target;
                    }
                    break;
                }
                case VMH_CALL: DoCall(c, word, operand); break;
                case VMH_PUSHENV:
                case VMH_POPENV: {
                    int32_t target = at + 4 * VM_BranchOffset(word);
                    bool leave = word == VM_WORD_POPENV_LEAVE;
                    if (!leave && (target < 0 || target > c.codeLength || (target & 3))) {
                        Malformed(c, "branch target outside the code");
                        break;
                    }
                    if (h == VMH_PUSHENV) DoPushEnv(c, word, target);
                    else DoPopEnv(c, word, target);
                    break;
                }
                case VMH_RET: {
                    VMValue v;
                    if (c.callDepth == 0) {
                        c.pc = c.codeLength;  // the value stays as the run's result
                        break;
                    }
                    if (!TakeReturnValue(c, VM_T1(word), v)) break;
                    LeaveScript(c, v);
                    break;
                }
                case VMH_EXIT:
                    if (c.callDepth == 0) {
                        c.pc = c.codeLength;
                        break;
                    }
                    LeaveScript(c, VMValue{});
                    break;
                case VMH_POPZ_BREAK:
                    if (word < VM_WORD_BREAK_MIN) {
                        DoPopz(c, word);
                        break;
                    }
                    if (VM_Immediate(word) == VM_BREAK_ARRAY_CHECK) {
                        if (!HasNum(c, 1)) break;
                        int32_t index = int32_t(c.stack[c.sp]);
                        if (index < 0) Fail(c, "Array index must be +'ve");
                        else if (index >= VM_ARRAY_INDEX_LIMIT) Fail(c, "Array index must be < %d", VM_ARRAY_INDEX_LIMIT);
                        break;
                    }
                    if (VM_Immediate(word) == 0) {
                        // A debugger stop: the instruction at pc runs once the debugger resumes.
                        if (g_VMServices.profilerPause) g_VMServices.profilerPause();
                        c.pc = at;
                        VM_RemoveBreakpoints();
                        if (VMDebuggerConnected && g_VMServices.debugWaitWhilePaused) {
                            VMContext* saved = CurrentContext;
                            g_VMServices.debugWaitWhilePaused();
                            CurrentContext = saved;
                        }
                        uint32_t now;
                        std::memcpy(&now, c.code + at, 4);
                        if (now >= VM_WORD_BREAK_MIN && VM_Immediate(now) == 0) {
                            // Still a stop word after the breakpoints went: step over it.
                            c.pc = at + 4;
                            VM_ApplyBreakpoints();
                        } else {
                            reapplyBreakpoints = true;
                            continue;
                        }
                    }
                    break;
                default:
                    Malformed(c, "unknown instruction");
                    break;
            }
            if (UNLIKELY(reapplyBreakpoints) && c.pc != at) {
                reapplyBreakpoints = false;
                VM_ApplyBreakpoints();
            }
        }
        if (c.stopped || c.callDepth == 0) break;
        // The end of a called script's code returns the real 0.
        LeaveScript(c, VMValue{});
    }
    if (c.stopped) UnwindAll(c);
    ScriptArgumentCount = entryArgumentCount;
}


// ---------------------------------------------------------------------------
// The instructions over constant entries, for the folder.

Operand FoldOperand(const VMFoldEntry& e) {
    Operand o{};
    o.var = e.type == VT_VARIABLE;
    uint32_t kind = e.value.kind;
    if (!o.var) {
        switch (e.type) {
            case VT_INT64: kind = VALUE_INT64; break;
            case VT_INT32:
            case VT_BOOL: kind = VALUE_INT32; break;
            case VT_STRING: kind = VALUE_STRING; break;
            default: kind = VALUE_REAL; break;
        }
    }
    switch (kind) {
        case VALUE_STRING: o.k = K_S; o.s = VMStringDup(e.value.str != nullptr ? e.value.str : ""); break;
        case VALUE_INT64: o.k = K_L; o.l = e.value.v64; break;
        case VALUE_INT32: o.k = e.type == VT_BOOL ? K_B : K_I; o.i = e.value.v32; break;
        default: o.k = K_D; o.d = e.value.real; break;
    }
    return o;
}

// The entry an instruction leaves for the operand, taking over its text.
void FoldResult(Operand& o, VMFoldEntry* e) {
    Value_Free(&e->value);
    e->value = VMValue{};
    switch (o.k) {
        case K_S: e->type = VT_STRING; e->value.str = o.s; e->value.kind = VALUE_STRING; o.s = nullptr; break;
        case K_L: e->type = VT_INT64; e->value.v64 = o.l; e->value.kind = VALUE_INT64; break;
        case K_I: e->type = VT_INT32; e->value.v32 = o.i; e->value.kind = VALUE_INT32; break;
        case K_B: e->type = VT_BOOL; e->value.v32 = o.i; e->value.kind = VALUE_INT32; break;
        default: e->type = VT_DOUBLE; e->value.real = o.d; e->value.kind = VALUE_REAL; break;
    }
    // A full value operand makes a full value of the result's kind; a
    // truth becomes a real there, as conv makes it.
    if (o.var && o.k != K_L && o.k != K_I) {
        if (o.k == K_B) {
            e->value.real = o.i ? 1.0 : 0.0;
            e->value.kind = VALUE_REAL;
        }
        e->type = VT_VARIABLE;
    }
}

// neg and not over one operand, as the instruction does on its entry.
bool NegNotOperand(int h, Operand& o) {
    const bool neg = h == VMH_NEG;
    switch (o.k) {
        case K_D: o.d = NegNotReal(neg, o.d); return true;
        case K_I: o.i = int32_t(NegNotU32(neg, uint32_t(o.i))); return true;
        case K_B: o.i = int32_t(NegNotTruth(neg, uint32_t(o.i))); return true;
        case K_L: o.l = int64_t(NegNotU64(neg, uint64_t(o.l))); return true;
        default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void VM_SetStringTable(const char* const* texts, int32_t count) {
    g_stringTable = texts;
    g_stringCount = texts ? count : 0;
}

void VM_SetExitHook(VMExitFn hook) { g_exitHook = hook; }

void VM_NoteScriptsChanged() {
    ++g_scriptGeneration;
}

int32_t VM_GetCallerFrames(const VMContext* context, VMFrameInfo* out, int32_t capacity) {
    if (context == nullptr) return 0;
    int32_t count = 0;
    int32_t frame = context->frame;
    // A frame without a script was called from its callee's code: the
    // script of the level above it.
    const CCode* callee = context->script;
    for (int32_t depth = context->callDepth; depth > 0 && count < capacity; --depth) {
        VMCallFrame f = Load<VMCallFrame>(*context, frame);
        VMFrameInfo& info = out[count++];
        const CCode* s = f.savedSlots & kFrameSameCode ? callee : f.savedScript;
        callee = s;
        if (s != nullptr)
            info = {s->m_pName, s->m_pDebugInfo, s->m_pSourceCopy, f.returnPc, s->m_pVMCode, s->m_CodeIndex,
                    f.savedSelf, f.savedOther, f.savedLocals, f.savedArgumentCount, {}};
        else
            info = {context->runName, context->runDebugPairs, context->runSource, f.returnPc, context->runBuffer,
                    context->runCodeIndex, f.savedSelf, f.savedOther, f.savedLocals, f.savedArgumentCount, {}};
        std::memcpy(static_cast<void*>(info.arguments), &context->stack[frame + kFrameUnits],
                    size_t(f.savedSlots & kFrameSlotsMask) * sizeof(VMValue));
        frame = f.savedFrame;
    }
    return count;
}

int32_t VM_LiveStringSlots() { return g_slotLive; }

CVariableList* VM_ContextLocals(VMContext* context) { return OpenLocals(*context); }

void VM_RemoveBreakpoints() {
    for (int i = VM_BREAKPOINT_SLOTS - 1; i >= 0; --i)
        if (VMBreakpoints[i].address) std::memcpy(VMBreakpoints[i].address, &VMBreakpoints[i].savedWord, 4);
    g_wordsPlanted = false;
}

void VM_AddBreakpoint(uint32_t* address) {
    if (address == nullptr) return;
    VMBreakpoint* free = nullptr;
    for (int i = 0; i < VM_BREAKPOINT_USABLE; ++i) {
        if (VMBreakpoints[i].address == address) return;
        if (free == nullptr && VMBreakpoints[i].address == nullptr) free = &VMBreakpoints[i];
    }
    if (free == nullptr) return;
    std::memcpy(&free->savedWord, address, 4);
    free->address = address;
}

void VM_ClearBreakpoint(uint32_t* address) {
    for (int i = 0; i < VM_BREAKPOINT_USABLE; ++i)
        if (VMBreakpoints[i].address == address && address) {
            // Put the compiled word back: a no-op while lifted, and a clear that
            // arrives while the words are planted (the dialog poll thread) must
            // not leave a break word that no entry can restore.
            std::memcpy(address, &VMBreakpoints[i].savedWord, 4);
            VMBreakpoints[i] = {0, nullptr};
            return;
        }
}

void VM_ClearAllBreakpoints() {
    for (auto& b : VMBreakpoints) b = {0, nullptr};
}

void VM_ApplyBreakpoints() {
    for (auto& b : VMBreakpoints)
        if (b.address) {
            uint32_t w = VM_WORD_BREAKPOINT;
            std::memcpy(b.address, &w, 4);
            g_wordsPlanted = true;
        }
}

void VMInit() {
    VM_ClearAllBreakpoints();
    InstructionCounter = 0;
}

void VMError(VMContext* context, const char* format, ...) {
    if (context) Stop(*context);
    if (SuppressErrorOutput) {
        CodeErrorFlag = 1;
        return;
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Code_Error_Report(text, 1);
    if (g_exitHook) {
        g_exitHook(-1);
        return;
    }
    Shim_ExitProcess(-1);
}

void VMErrorNoContext(const char* format, ...) {
    if (SuppressErrorOutput) {
        CodeErrorFlag = 1;
        return;
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Code_Error_Report(text, 1);
    // An error that ends the process at once never reads as a normal end.
    if (g_exitHook) {
        g_exitHook(-1);
        if (CurrentContext) Stop(*CurrentContext);
        return;
    }
    Shim_ExitProcess(-1);
}

CVariableList* VMAcquireLocals() {
    if (g_localsDepth >= g_localsCount) {
        // One new list per new depth; the pointer table itself grows by doubling.
        if (g_localsCount >= g_localsCapacity) {
            int32_t cap = g_localsCapacity ? g_localsCapacity * 2 : 16;
            g_localsPool = static_cast<CVariableList**>(RawRealloc(g_localsPool, sizeof(CVariableList*) * size_t(cap)));
            g_localsCapacity = cap;
        }
        g_localsPool[g_localsCount++] = new CVariableList();
    }
    CVariableList* list = g_localsPool[g_localsDepth++];
    if (list->m_first != nullptr) list->Clear();
    return list;
}

void VMReleaseLocals() {
    if (g_localsDepth <= 0) return;
    CVariableList* list = g_localsPool[--g_localsDepth];
    if (list->m_first != nullptr) list->Clear();  // most calls name no local
}

void Code_FreeArgumentSlots() {
    for (auto& slot : ScriptArguments) {
        Value_Free(&slot);
        slot = VMValue{};
    }
}

char* VMStringDup(const char* text) {
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
    std::memcpy(copy, text, n);
    return copy;
}

namespace {

// The depth's reusable stack block, made on first use.
StackBlock& PooledBlock() {
    StackBlock& block = g_blocks[g_nestedRuns];
    if (block.units == nullptr) {
        block.bytes = VM_STACK_BLOCK_BYTES;
        block.units = static_cast<uint32_t*>(RawRealloc(nullptr, size_t(block.bytes)));
        block.tags = static_cast<uint8_t*>(RawRealloc(nullptr, size_t(block.bytes / 4)));
    }
    return block;
}

// A run's context before its first instruction, with no decoded form yet.
VMContext StartContext(const char* name, CInstance* self, CInstance* other, VMBuffer* code, VMBuffer* debugPairs,
                       const char* source, CVariableList* locals, int32_t codeIndex) {
    const StackBlock& block = PooledBlock();
    // One store per field.
    const int32_t start = block.bytes / 4 - 4;  // 16 bytes below the end
    return VMContext{.stack = block.units,
                     .tags = block.tags,
                     .locals = locals,
                     .self = self,
                     .other = other,
                     .code = code->m_pBuffer,
                     .frame = start,
                     .codeBuffer = code,
                     .name = name,
                     .debugPairs = debugPairs,
                     .source = source,
                     .stackSize = block.bytes,
                     .codeLength = code->m_size & ~3,
                     .sp = start,
                     .start = start,
                     .codeIndex = codeIndex,
                     .runBuffer = code,
                     .runDebugPairs = debugPairs,
                     .runSource = source,
                     .runName = name,
                     .runCodeIndex = codeIndex,
                     .pooledBlock = true};
}

// Runs a started context to its end and gives back what it took.
[[gnu::always_inline]] inline void RunStarted(VMContext& c, VMValue* result, CVariableList* locals) {
    c.decoded = c.codeLength > 0 ? VM_Decode(c.codeBuffer) : nullptr;
    ++g_nestedRuns;
    VMContext* outer = CurrentContext;
    CurrentContext = &c;
    // Like a script's, the run's own list is taken when first needed unless
    // its code names locals.
    if (locals == nullptr && c.decoded != nullptr && c.decoded->slotCount > 0) c.locals = AcquireLocalsFast();
    OpenSlots(c);

    Execute(c);

    if (!c.stopped && result != nullptr && c.sp < c.start && IsValueAt(c, c.sp)) {
        Value_Free(result);
        *result = Load<VMValue>(c, c.sp);
        TagNum(c, c.sp, 4);
        c.sp += 4;
    }
    if (c.sp < c.start) ReleaseRegion(c, c.sp, c.start);
    g_slotTop = c.slotBase;
    if (locals == nullptr && c.locals != nullptr) ReleaseLocalsFast();
    --g_nestedRuns;
    if (!c.pooledBlock) {
        std::free(c.stack);
        std::free(c.tags);
    }
    CurrentContext = outer;
}

}  // namespace

void VMRunCode(const char* name, CInstance* self, CInstance* other, VMBuffer* code, VMValue* result,
               VMBuffer* debugPairs, const char* source, CVariableList* locals, int32_t codeIndex) {
    if (g_Trace) DebugConsole->Output("script = %s\n", name ? name : "");
    if (code == nullptr || code->m_pBuffer == nullptr || code->m_size <= 0) return;
    if (g_nestedRuns >= VM_MAX_NESTED_RUNS) {
        // The run that asked for one more is where the recursion stands.
        ShowStackOverflow(name, CurrentContext);
        return;
    }
    VMContext c = StartContext(name, self, other, code, debugPairs, source, locals, codeIndex);
    if (g_nestedRuns == 0) VM_NoteScriptsChanged();
    // Whoever ran before may have filled slots without saying so: measure once per run.
    const int32_t outerInUse = ScriptArgumentsInUse;
    ScriptArgumentsInUse = UsedSlots();
    RunStarted(c, result, locals);
    ScriptArgumentsInUse = std::max(outerInUse, ScriptArgumentsInUse);
}

VMRunPass::VMRunPass(const char* name, VMBuffer* code, VMBuffer* debugPairs, const char* source, int32_t codeIndex)
    : m_base{.codeBuffer = code,
             .name = name,
             .debugPairs = debugPairs,
             .source = source,
             .codeIndex = codeIndex} {
    // Code that cannot run, or a depth past the limit, takes the single
    // run's path each time, with its own answers.
    if (code == nullptr || code->m_pBuffer == nullptr || code->m_size <= 0 || g_nestedRuns >= VM_MAX_NESTED_RUNS)
        return;
    // Runs end where they began, so every run of the pass is at this depth
    // and takes its block.
    m_base = StartContext(name, nullptr, nullptr, code, debugPairs, source, nullptr, codeIndex);
    m_ready = true;
    if (g_nestedRuns == 0) VM_NoteScriptsChanged();
    // Between the runs only code that notes or gives back what it writes in
    // the slots runs, so one measure serves them all.
    m_outerInUse = ScriptArgumentsInUse;
    ScriptArgumentsInUse = UsedSlots();
}

VMRunPass::~VMRunPass() {
    if (m_ready) ScriptArgumentsInUse = std::max(m_outerInUse, ScriptArgumentsInUse);
}

void VMRunPass::Run(CInstance* self, CInstance* other) {
    if (!m_ready) {
        VMRunCode(m_base.name, self, other, m_base.codeBuffer, nullptr, m_base.debugPairs, m_base.source, nullptr,
                  m_base.codeIndex);
        return;
    }
    if (g_Trace) DebugConsole->Output("script = %s\n", m_base.name ? m_base.name : "");
    VMContext c = m_base;
    c.self = self;
    c.other = other;
    RunStarted(c, nullptr, nullptr);
}

bool VM_FoldConvert(VMFoldEntry* entry, uint8_t to) {
    if (entry->type == to) return false;
    Operand o = FoldOperand(*entry);
    const bool ok = !HoldsTargetKind(o, to);
    o.var = false;
    if (ok) {
        ConvertNumber(o, to);
        FoldResult(o, entry);
    }
    FreeOperand(o);
    return ok;
}

bool VM_FoldBinary(uint8_t opcode, VMFoldEntry* left, const VMFoldEntry* right) {
    Operand l = FoldOperand(*left), r = FoldOperand(*right);
    Operand res{};
    bool ok;
    if (opcode >= OP_SLT && opcode <= OP_SGT) {
        int32_t truth;
        ok = CompareOperands(opcode, l, r, &truth);
        res.k = K_B;
        res.i = truth;
    } else {
        ok = opcode >= OP_MUL && opcode <= OP_SHR && opcode != OP_NEG && opcode != OP_NOT &&
             Compute(opcode, l, r, res) == nullptr;
        res.var = l.var || r.var;
    }
    FreeOperand(l);
    FreeOperand(r);
    if (ok) FoldResult(res, left);
    FreeOperand(res);
    return ok;
}

bool VM_FoldUnary(uint8_t opcode, VMFoldEntry* entry) {
    Operand o = FoldOperand(*entry);
    const bool ok = (opcode == OP_NEG || opcode == OP_NOT) && NegNotOperand(opcode, o);
    if (ok) FoldResult(o, entry);
    FreeOperand(o);
    return ok;
}

int32_t VM_TruncToInt32(double d) { return Real_TruncToInt32(d); }
