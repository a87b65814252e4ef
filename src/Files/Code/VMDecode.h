// The interpreter's compact form of a code object: each instruction decoded
// once (handler, operand, branch target as an instruction index, local slot),
// after a pass that checks the code is well formed throughout. Code that fails
// the pass keeps running on the word-by-word path, which reports its faults.
#pragma once

#include <cstdint>

#include "Files/Code/VMBuffer.h"
#include "Files/Variable/Variable_Main.h"

// What the decoded loop does with an instruction.
enum VMDecodedKind : uint8_t {
    DK_GENERAL,     // handed back to the word-by-word path for one instruction
    DK_END,         // the end of the code (sentinel)
    DK_PUSH32,      // push.i, .b, .f, .e: one unit
    DK_PUSH64,      // push.d, .l: two units
    DK_PUSH_STRING, // push.s
    DK_PUSH_LOCAL,  // push.v of a whole local, by slot
    DK_PUSH_VAR,    // any other push.v
    DK_POP_LOCAL_V, // pop.v.v into a whole local, by slot
    DK_POP_LOCAL_NUM, // pop.v.i / .d / .b / .l into a whole local, by slot
    DK_POP_INDEXED, // pop.v.* with index and instance on the stack
    DK_POP,         // any other pop
    DK_ARITH,       // add, sub, mul, div, mod
    DK_BINARY,      // rem, and, or, xor, shl, shr
    DK_NEGNOT,
    DK_COMPARE,
    DK_CONV,
    DK_DUP,
    DK_POPZ,
    DK_B,
    DK_BT,
    DK_BF,
    DK_CALL,
    DK_RET,
    DK_EXIT,
    DK_ARRAY_CHECK, // the index check before an array access
    DK_APPEND_LOCAL, // push.v s; push.s k; add.s.v; pop.v.v s on one local: appends in place
    DK_ARITH_VV,    // add .. mod on two full values
    DK_ARITH_IV,    // add .. mod, an int32 on a full value
    DK_COMPARE_IV,  // a comparison, an int32 on a full value
    DK_CONV_VI,     // full value to int32
    DK_CONV_VB,     // full value to bool
    DK_CONV_IV,     // int32 to full value
    DK_PUSH_ARG,    // push.v argument0..15 of the running script (slot: the argument)
    // Runs of instructions taken as one while their operands are plain reals;
    // otherwise the first instruction runs as its own kind (pad).
    DK_CONST_ARITH,       // push K; op.i.v: the value on top op K, in place
    DK_LOCAL_ARITH_STORE, // push.v a; push K; op.i.v; pop.v.v b
    DK_LOCAL_COMPARE,     // push.v a; push K; cmp.i.v
    DK_LOCAL_LOCAL_ARITH, // push.v a; push.v b; op.v.v
    DK_COMPARE_IV_BRANCH,    // cmp.i.v; bt / bf: the answer goes straight to the branch
    DK_LOCAL_COMPARE_BRANCH, // push.v a; push K; cmp.i.v; bt / bf
    DK_CONST_LOCAL_INT,      // push K; push.v a; conv.v.i (an instance code and an index)
    DK_ARITH_VV_STORE,       // op.v.v; pop.v.v b
    DK_LOCAL_CONST_ARITH,    // push.v a; push K; op.i.v: the result as a full value
    DK_LOCAL_ELEMENT,        // push -7; push.v i; conv.v.i; push.v a[]: a cell of a local array
    DK_STORE_LOCAL_ELEMENT,  // push -7; push.v i; conv.v.i; pop.v.v a[]: into a cell of a local array
    DK_B_LOCAL_COMPARE,      // b to a DK_LOCAL_COMPARE_BRANCH: both branches taken as one
    DK_LOCAL_LOCAL_CONST_ARITH, // push.v a; push.v b; op.v.v; push K; op.i.v: (a op b) op K
    DK_LOCAL_ELEMENT_STORE,  // push.v t; a[i] as DK_LOCAL_ELEMENT; op.v.v; pop.v.v u: u = t op a[i]
    DK_STORE_ELEMENT_LOCAL_CONST, // push.v b; push K; op.i.v; a[i] = as DK_STORE_LOCAL_ELEMENT: a[i] = b op K
    // push.v s; a real expression of locals taken as one; op.v.v; pop.v.v u: u = s op it, by the expression's kind
    DK_LOCAL_UPDATE_LLC_MUL, // (a op b) op K, one kind per operation with K (mul, div, mod, add, sub)
    DK_LOCAL_UPDATE_LLC_DIV,
    DK_LOCAL_UPDATE_LLC_MOD,
    DK_LOCAL_UPDATE_LLC_ADD,
    DK_LOCAL_UPDATE_LLC_SUB,
    DK_LOCAL_UPDATE_LL,      // a op b
    DK_LOCAL_UPDATE_LC,      // a op K
    // i = a op K as DK_LOCAL_ARITH_STORE, then the DK_B_LOCAL_COMPARE on i after it; the
    // arithmetic's target and slot hold where the loop goes on when the condition holds / fails
    DK_LOCAL_STEP_LOOP,
    // DK_LOCAL_STEP_LOOP for i = i + K or i - K: the arithmetic's operand holds the real step
    // (-K for a subtraction), the b's operand the condition's constant and its slot the comparison
    DK_LOCAL_INC_LOOP,
    // Whole variables of self (instance -1, or -6 while the name is no declared global).
    DK_PUSH_SELF,            // push.v of a named variable of self
    DK_PUSH_BUILTIN,         // push.v of a built-in variable through its getter
    DK_POP_SELF_V,           // pop.v.v into a named variable of self
    DK_POP_BUILTIN_V,        // pop.v.v into a built-in variable through its setter
    DK_LOGIC_BB,             // and, or, xor of two booleans
    DK_SELF_COMPARE,         // push.v v; push K; cmp.i.v with v a variable of self, as DK_PUSH_SELF / DK_PUSH_BUILTIN
    DK_SELF_UPDATE,          // push.v a; push.v b; op.v.v; pop.v.v u over variables of self (x += dx)
    // Runs that start from an argument of the running script, or end in a return.
    DK_ARG_COMPARE_BRANCH,   // push.v argN; push K; cmp.i.v; bt / bf
    DK_ARG_CONST_ARITH,      // push.v argN; push K; op.i.v: the result as a full value
    DK_RETURN_ARG,           // push.v argN; ret.v
    DK_ARITH_VV_RETURN,      // op.v.v; ret.v
    DK_LOGIC_BB_BRANCH,      // and, or, xor of two booleans; bt / bf
    DK_CALL_ONE,             // a call of a script with one argument (a DK_CALL with a site)
    DK_ARG_CONST_CALL,       // argN, a constant, arith.i.v, then a DK_CALL_ONE on the result
    DK_ARG_COMPARE_RETURN,   // DK_ARG_COMPARE_BRANCH whose way on is a DK_RETURN_ARG: if (argN cmp K) return argM
    DK_COUNT
};

struct VMDecodedOp {
    uint32_t word;    // the word as decoded
    int32_t pc;       // byte offset of the word
    uint8_t kind;     // VMDecodedKind
    uint8_t t1, t2;
    uint8_t handler;
    int32_t target;   // branches: instruction index; local refs: the variable id; calls: the argument count
    union {
        uint64_t bits;
        double real;
        int32_t i32;
        uint32_t ref;
        struct VMCallSite* site;  // the arithmetic of DK_ARG_CONST_CALL: its call's site
    } operand;
    int32_t slot;     // local refs: the slot in the run's local cache; script calls: the call site
    int32_t pad;      // a run taken as one: the first instruction's own kind
};

// A script call site: the script's code as last resolved, and the
// generation of the script table it was resolved in.
struct VMCallSite {
    class CCode* code = nullptr;
    struct VMDecodedCode* decoded = nullptr;  // its usable decoded form, or null
    uint64_t generation = 0;  // 0: never resolved
};

struct VMDecodedCode {
    const uint8_t* bytes = nullptr;  // the bytes and length this form was made from
    int32_t length = 0;
    // The built-in registry it was made with: a push of argumentN reads the
    // argument slot straight, as that registry's entry of the name does.
    uint32_t registryGeneration = 0;
    bool usable = false;             // false: the pass found a fault
    int32_t count = 0;               // instructions; ops[count] is the end sentinel
    int32_t slotCount = 0;           // distinct whole locals named
    VMDecodedOp* ops = nullptr;
    int32_t* indexOfWord = nullptr;  // per code word: the instruction starting there, or -1
    VMCallSite* calls = nullptr;     // script call sites, by a call's slot
    ~VMDecodedCode();
};

// The decoded form of a buffer's code, made on first use and kept with the
// buffer; remade when the buffer's bytes were replaced. Never null for a
// buffer with code; check usable. Dropping a form starts a new generation
// of call sites, which may hold it.
VMDecodedCode* VM_DecodeBuild(VMBuffer* buffer);
inline VMDecodedCode* VM_Decode(VMBuffer* buffer) {
    VMDecodedCode* d = buffer->m_decoded;
    if (d != nullptr && d->bytes == buffer->m_pBuffer && d->length == (buffer->m_size > 0 ? buffer->m_size & ~3 : 0) &&
        d->registryGeneration == BuiltinVariableGeneration)
        return d;
    return VM_DecodeBuild(buffer);
}
// The instruction that starts at a byte offset, or -1.
inline int32_t VM_DecodedIndex(const VMDecodedCode* d, int32_t pc) {
    if (pc < 0 || pc > d->length || (pc & 3)) return -1;
    return d->indexOfWord[pc >> 2];
}
