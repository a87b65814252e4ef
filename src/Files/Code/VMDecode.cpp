/*
 * Translates a buffer's bytecode into an array of decoded instructions that the interpreter can
 * run without reading the words again. One pass decodes each word, picks a kind for it and hands
 * out slots for locals and script call sites; a second resolves branch targets to instruction
 * indices. Only then are common runs fused, because fusing needs to know which instructions can be
 * jumped to. Fusing changes kinds and spare fields but removes nothing, so the indices stay valid.
 * A fault in the code ends the build early and leaves a form marked unusable, with its arrays
 * released.
 */
#include "Files/Code/VMDecode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Files/Code/VM.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VMBytecode.h"
#include "Files/Variable/Variable_Main.h"

VMDecodedCode::~VMDecodedCode() {
    // Call sites in other decoded forms may still hold a pointer to this one. Starting a new
    // generation makes them resolve again instead of following it.
    VM_NoteScriptsChanged();
    delete[] ops;
    delete[] indexOfWord;
    delete[] calls;
}

namespace {

// A whole local of the running code: its value needs no index or instance from the stack.
bool IsWholeLocal(uint32_t word, uint32_t ref) {
    // All three flags are tested at once: the instance must be in the word and the index absent,
    // and the instance must not be given as an id.
    constexpr uint32_t kFlags = VMREF_INSTANCE_IMMEDIATE | VMREF_INSTANCE_ID | VMREF_NO_INDEX;
    return (ref & kFlags) == (VMREF_INSTANCE_IMMEDIATE | VMREF_NO_INDEX) &&
           VM_ImmediateSigned(word) == VM_INSTANCE_LOCAL;
}

// Chooses by handler first and operand types second. A combination without a kind of its own
// becomes DK_GENERAL, which costs speed but keeps the behaviour of the word-by-word path, so a new
// case belongs here only once the decoded loop handles it.
VMDecodedKind KindOf(VMDecodedOp& op, uint32_t word, bool hasRef, uint32_t ref) {
    int h = VM_Handler(word);
    uint8_t t1 = VM_T1(word), t2 = VM_T2(word);
    switch (h) {
        case VMH_PUSH:
            switch (t1) {
                case VT_INT32:
                case VT_BOOL:
                case VT_FLOAT: return DK_PUSH32;
                case VT_IMMEDIATE:
                    // The value sits in the word itself; storing it as the operand lets DK_PUSH32
                    // treat push.e and push.i alike.
                    op.operand.i32 = VM_ImmediateSigned(word);
                    return DK_PUSH32;
                case VT_DOUBLE:
                case VT_INT64: return DK_PUSH64;
                case VT_STRING: return DK_PUSH_STRING;
                case VT_VARIABLE: return hasRef && IsWholeLocal(word, ref) ? DK_PUSH_LOCAL : DK_PUSH_VAR;
                default: return DK_GENERAL;
            }
        case VMH_POP:
            if (t1 != VT_VARIABLE || !hasRef || t2 == VT_FLOAT || t2 > VT_STRING) return DK_GENERAL;
            if (IsWholeLocal(word, ref)) {
                if (t2 == VT_VARIABLE) return DK_POP_LOCAL_V;
                if (t2 == VT_INT32 || t2 == VT_DOUBLE || t2 == VT_BOOL || t2 == VT_INT64) return DK_POP_LOCAL_NUM;
                // A string into a whole local ends up here, since it is neither a full value nor
                // one of the number types above.
                return DK_POP;
            }
            // With none of the three flags set, both the instance and the index come from the
            // stack.
            if (!(ref & (VMREF_NO_INDEX | VMREF_INSTANCE_IMMEDIATE | VMREF_INSTANCE_ID))) return DK_POP_INDEXED;
            return DK_POP;
        case VMH_DUP: return DK_DUP;
        case VMH_CONV: return DK_CONV;
        case VMH_ADD:
        case VMH_SUB:
        case VMH_MUL:
        case VMH_DIV:
        case VMH_MOD: return DK_ARITH;
        case VMH_REM:
        case VMH_AND:
        case VMH_OR:
        case VMH_XOR:
        case VMH_SHL:
        case VMH_SHR: return DK_BINARY;
        case VMH_NEG:
        case VMH_NOT: return DK_NEGNOT;
        case VMH_SLT:
        case VMH_SLE:
        case VMH_SEQ:
        case VMH_SNE:
        case VMH_SGE:
        case VMH_SGT: return DK_COMPARE;
        case VMH_B: return DK_B;
        case VMH_BT: return DK_BT;
        case VMH_BF: return DK_BF;
        case VMH_CALL: return DK_CALL;
        case VMH_RET: return DK_RET;
        case VMH_EXIT: return DK_EXIT;
        case VMH_POPZ_BREAK:
            // One handler serves two instructions: words below VM_WORD_BREAK_MIN are plain pops,
            // the rest are breaks told apart by their immediate.
            if (word < VM_WORD_BREAK_MIN) return DK_POPZ;
            if (VM_Immediate(word) == VM_BREAK_ARRAY_CHECK) return DK_ARRAY_CHECK;
            return DK_GENERAL;  // debugger stops
        default: return DK_GENERAL;  // with blocks
    }
}

// A whole variable named without an instance (-6) or as self (-1).
bool IsWholeOfSelf(uint32_t word, uint32_t ref) {
    constexpr uint32_t kFlags = VMREF_INSTANCE_IMMEDIATE | VMREF_INSTANCE_ID | VMREF_NO_INDEX;
    const int32_t code = VM_ImmediateSigned(word);
    return (ref & kFlags) == (VMREF_INSTANCE_IMMEDIATE | VMREF_NO_INDEX) &&
           (code == VM_INSTANCE_SELF || code == VM_INSTANCE_BUILTIN_GLOBAL);
}

bool IsBuiltinId(uint32_t ref) { return int32_t(ref & VMREF_ID_MASK) < VM_VARIABLE_BUILTIN_LIMIT; }

// argumentN read whole as a built-in of self: N, or -1.
int32_t ArgumentSlot(uint32_t word, uint32_t ref) {
    constexpr uint32_t kFlags = VMREF_INSTANCE_IMMEDIATE | VMREF_INSTANCE_ID | VMREF_NO_INDEX;
    int32_t code = VM_ImmediateSigned(word);
    if ((ref & kFlags) != (VMREF_INSTANCE_IMMEDIATE | VMREF_NO_INDEX)) return -1;
    if (code != VM_INSTANCE_BUILTIN_GLOBAL && code != VM_INSTANCE_SELF) return -1;
    int32_t id = int32_t(ref & VMREF_ID_MASK);
    // The id is checked against the table before it is used as an index, and an entry without a
    // getter does not count as an argument.
    if (id >= BuiltinVariableCount || BuiltinVariableTable[id].getter == nullptr) return -1;
    const char* name = Variable_BuiltIn_GetName(id);
    if (name == nullptr) return -1;
    int32_t n = 0;
    // The match is by whole name against the current registry, so "argument1" is never taken for
    // "argument10". The answer holds only for that registry, which is why a form records the
    // registry generation it was built with.
    for (; n < 16; ++n) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "argument%d", int(n));
        if (std::strcmp(name, expected) == 0) break;
    }
    if (n == 16) return -1;
    return n;
}

// Kinds for the commonest operand types.
void Specialise(VMDecodedOp& op) {
    // The second type fills the high four bits and the first the low four: 0x52 is t1 = 2 (int32)
    // with t2 = 5 (full value), and 0x25 the reverse.
    uint8_t pair = uint8_t((op.t2 << 4) | op.t1);
    switch (op.kind) {
        case DK_ARITH:
            if (pair == 0x55) op.kind = DK_ARITH_VV;
            else if (pair == 0x52) op.kind = DK_ARITH_IV;
            break;
        case DK_COMPARE:
            if (pair == 0x52) op.kind = DK_COMPARE_IV;
            break;
        case DK_BINARY:
            if (pair == 0x44 && (op.handler == VMH_AND || op.handler == VMH_OR || op.handler == VMH_XOR))
                op.kind = DK_LOGIC_BB;
            break;
        case DK_CONV:
            if (pair == 0x25) op.kind = DK_CONV_VI;
            else if (pair == 0x45) op.kind = DK_CONV_VB;
            else if (pair == 0x52) op.kind = DK_CONV_IV;
            break;
        case DK_PUSH_VAR: {
            // Arguments must be tried first. They also pass the test for whole variables of self,
            // and would otherwise be read through their getter as DK_PUSH_BUILTIN.
            int32_t n = ArgumentSlot(op.word, op.operand.ref);
            if (n >= 0) {
                op.kind = DK_PUSH_ARG;
                op.slot = n;
            } else if (IsWholeOfSelf(op.word, op.operand.ref)) {
                op.kind = IsBuiltinId(op.operand.ref) ? DK_PUSH_BUILTIN : DK_PUSH_SELF;
            }
            break;
        }
        case DK_POP:
            if (op.t1 == VT_VARIABLE && op.t2 == VT_VARIABLE && IsWholeOfSelf(op.word, op.operand.ref))
                op.kind = IsBuiltinId(op.operand.ref) ? DK_POP_BUILTIN_V : DK_POP_SELF_V;
            break;
        default: break;
    }
}

bool IsBranch(int h) { return h == VMH_B || h == VMH_BT || h == VMH_BF; }

// A push of a whole-number constant (push.e, push.i).
bool IsConstPush(const VMDecodedOp& o) {
    // DK_PUSH32 also covers floats and booleans. They are kept out because users of a fused
    // constant read operand.i32 as a whole number.
    return o.kind == DK_PUSH32 && (o.t1 == VT_INT32 || o.t1 == VT_IMMEDIATE);
}

// An element's index and instance from the stack rather than the operand.
bool IsIndexedRef(uint32_t ref) { return !(ref & (VMREF_NO_INDEX | VMREF_INSTANCE_IMMEDIATE | VMREF_INSTANCE_ID)); }

// push -7; push.v i; conv.v.i: the instance and index of a local array's cell,
// the index read from a local.
bool IsLocalIndex(const VMDecodedOp* o) {
    // Reads three instructions from o onwards, so callers must first check that the run fits in
    // the code.
    return IsConstPush(o[0]) && o[0].operand.i32 == VM_INSTANCE_LOCAL && o[1].kind == DK_PUSH_LOCAL &&
           o[2].kind == DK_CONV_VI;
}

// A run that leaves one real expression of locals as a full value: its
// instructions and the kind of a local updated by it; 0 for other kinds.
int32_t ExpressionLength(uint8_t kind, VMDecodedKind* update) {
    // The length counts original instructions, not fused ones. The five-instruction form reports
    // multiplication as a starting value, which the caller replaces according to the actual
    // operation.
    switch (kind) {
        case DK_LOCAL_LOCAL_CONST_ARITH: *update = DK_LOCAL_UPDATE_LLC_MUL; return 5;
        case DK_LOCAL_LOCAL_ARITH: *update = DK_LOCAL_UPDATE_LL; return 3;
        case DK_LOCAL_CONST_ARITH: *update = DK_LOCAL_UPDATE_LC; return 3;
        default: return 0;
    }
}

// Runs of instructions taken as one; none of their inner words may be a branch target.
void Fuse(VMDecodedCode& d, const std::vector<bool>& isTarget) {
    // Also refuses a run that would pass the end of the code. The first instruction is not tested,
    // since a jump to it enters the whole run.
    auto inner = [&](int32_t i, int32_t n) {
        for (int32_t k = 1; k < n; ++k)
            if (i + k >= d.count || isTarget[size_t(i + k)]) return false;
        return true;
    };
    // The old kind goes to the pad so the first instruction can still run alone when the operands
    // are not plain reals. The instructions after it stay in place and can then run, or start
    // shorter runs of their own.
    auto fuse = [](VMDecodedOp& o, VMDecodedKind kind) {
        o.pad = o.kind;
        o.kind = kind;
    };
    auto ofSelf = [](const VMDecodedOp& o) { return o.kind == DK_PUSH_SELF || o.kind == DK_PUSH_BUILTIN; };
    // Must go forwards: the patterns test the plain kinds of later instructions, which would
    // already be changed if those had been fused first. The index moves by one even after a match,
    // so runs may overlap.
    for (int32_t i = 0; i + 1 < d.count; ++i) {
        VMDecodedOp* o = d.ops + i;
        if (o[0].kind == DK_PUSH_ARG) {
            // The return's push may itself be a branch target, because it is entered at its start;
            // only its ret may not be one.
            if (inner(i, 4) && IsConstPush(o[1]) && o[2].kind == DK_COMPARE_IV && (o[3].kind == DK_BT || o[3].kind == DK_BF))
                // The return after it is fused as a DK_RETURN_ARG when this loop reaches it.
                fuse(o[0], i + 5 < d.count && !isTarget[size_t(i + 5)] && o[4].kind == DK_PUSH_ARG &&
                                   o[5].kind == DK_RET && o[5].t1 == VT_VARIABLE
                               ? DK_ARG_COMPARE_RETURN
                               : DK_ARG_COMPARE_BRANCH);
            else if (inner(i, 4) && IsConstPush(o[1]) && o[2].kind == DK_ARITH_IV && o[3].kind == DK_CALL_ONE) {
                fuse(o[0], DK_ARG_CONST_CALL);
                // The call's slot indexes d.calls, so that array must be allocated before fusing
                // and must not move afterwards.
                o[2].operand.site = &d.calls[o[3].slot];  // an operation of two entries has no operand of its own
            }
            else if (inner(i, 3) && IsConstPush(o[1]) && o[2].kind == DK_ARITH_IV)
                fuse(o[0], DK_ARG_CONST_ARITH);
            else if (inner(i, 2) && o[1].kind == DK_RET && o[1].t1 == VT_VARIABLE)
                fuse(o[0], DK_RETURN_ARG);
            continue;
        }
        if (o[0].kind == DK_ARITH_VV && inner(i, 2) && o[1].kind == DK_RET && o[1].t1 == VT_VARIABLE) {
            fuse(o[0], DK_ARITH_VV_RETURN);
            continue;
        }
        // In this chain longer patterns must come before those that match their beginning. For
        // example, push.v a; push K; op.i.v; pop.v.v b also starts like DK_LOCAL_CONST_ARITH, and
        // testing that first would leave the store outside the run.
        if (ofSelf(o[0]) && inner(i, 4) && ofSelf(o[1]) && o[2].kind == DK_ARITH_VV &&
            (o[3].kind == DK_POP_SELF_V || o[3].kind == DK_POP_BUILTIN_V)) {
            fuse(o[0], DK_SELF_UPDATE);
        } else if (ofSelf(o[0]) && inner(i, 3) && IsConstPush(o[1]) && o[2].kind == DK_COMPARE_IV) {
            fuse(o[0], DK_SELF_COMPARE);
        } else if (o[0].kind == DK_PUSH_LOCAL && inner(i, 7) && IsLocalIndex(o + 1) && o[4].kind == DK_PUSH_VAR &&
            IsIndexedRef(o[4].operand.ref) && o[5].kind == DK_ARITH_VV && o[6].kind == DK_POP_LOCAL_V) {
            fuse(o[0], DK_LOCAL_ELEMENT_STORE);
        } else if (o[0].kind == DK_PUSH_LOCAL && inner(i, 7) && IsConstPush(o[1]) && o[2].kind == DK_ARITH_IV &&
                   IsLocalIndex(o + 3) && o[6].kind == DK_POP_INDEXED && o[6].t2 == VT_VARIABLE) {
            fuse(o[0], DK_STORE_ELEMENT_LOCAL_CONST);
        } else if (o[0].kind == DK_PUSH_LOCAL && inner(i, 5) && o[1].kind == DK_PUSH_LOCAL && o[2].kind == DK_ARITH_VV &&
                   IsConstPush(o[3]) && o[4].kind == DK_ARITH_IV) {
            fuse(o[0], DK_LOCAL_LOCAL_CONST_ARITH);
        } else if (o[0].kind == DK_PUSH_LOCAL && inner(i, 4) && o[1].kind == DK_PUSH_STRING && o[3].kind == DK_POP_LOCAL_V &&
            VM_Handler(o[2].word) == VMH_ADD && o[2].t1 == VT_STRING && o[2].t2 == VT_VARIABLE &&
            o[0].target == o[3].target) {
            // Equal targets mean equal variable ids here, so the local being read is the one being
            // written, as appending in place requires.
            fuse(o[0], DK_APPEND_LOCAL);
        } else if (o[0].kind == DK_PUSH_LOCAL && inner(i, 4) && IsConstPush(o[1]) && o[2].kind == DK_ARITH_IV &&
                   o[3].kind == DK_POP_LOCAL_V) {
            fuse(o[0], DK_LOCAL_ARITH_STORE);
        } else if (o[0].kind == DK_PUSH_LOCAL && inner(i, 4) && IsConstPush(o[1]) && o[2].kind == DK_COMPARE_IV &&
                   (o[3].kind == DK_BT || o[3].kind == DK_BF)) {
            fuse(o[0], DK_LOCAL_COMPARE_BRANCH);
        } else if (o[0].kind == DK_PUSH_LOCAL && inner(i, 3) && IsConstPush(o[1]) && o[2].kind == DK_COMPARE_IV) {
            fuse(o[0], DK_LOCAL_COMPARE);
        } else if (o[0].kind == DK_COMPARE_IV && inner(i, 2) && (o[1].kind == DK_BT || o[1].kind == DK_BF)) {
            fuse(o[0], DK_COMPARE_IV_BRANCH);
        } else if (o[0].kind == DK_LOGIC_BB && inner(i, 2) && (o[1].kind == DK_BT || o[1].kind == DK_BF)) {
            fuse(o[0], DK_LOGIC_BB_BRANCH);
        } else if (o[0].kind == DK_PUSH_LOCAL && inner(i, 3) && o[1].kind == DK_PUSH_LOCAL && o[2].kind == DK_ARITH_VV) {
            fuse(o[0], DK_LOCAL_LOCAL_ARITH);
        } else if (inner(i, 4) && IsLocalIndex(o) && o[3].kind == DK_PUSH_VAR && IsIndexedRef(o[3].operand.ref)) {
            // Has to precede DK_CONST_LOCAL_INT, which matches the same first three instructions
            // with any constant.
            fuse(o[0], DK_LOCAL_ELEMENT);
        } else if (inner(i, 4) && IsLocalIndex(o) && o[3].kind == DK_POP_INDEXED && o[3].t2 == VT_VARIABLE) {
            fuse(o[0], DK_STORE_LOCAL_ELEMENT);
        } else if (o[0].kind == DK_PUSH_LOCAL && inner(i, 3) && IsConstPush(o[1]) && o[2].kind == DK_ARITH_IV) {
            fuse(o[0], DK_LOCAL_CONST_ARITH);
        } else if (o[0].kind == DK_ARITH_VV && inner(i, 2) && o[1].kind == DK_POP_LOCAL_V) {
            fuse(o[0], DK_ARITH_VV_STORE);
        } else if (IsConstPush(o[0]) && inner(i, 3) && o[1].kind == DK_PUSH_LOCAL && o[2].kind == DK_CONV_VI) {
            fuse(o[0], DK_CONST_LOCAL_INT);
        } else if (IsConstPush(o[0]) && inner(i, 2) && o[1].kind == DK_ARITH_IV) {
            fuse(o[0], DK_CONST_ARITH);
        }
    }
    // A loop's jump back to its condition, once the conditions are fused.
    for (int32_t i = 0; i < d.count; ++i) {
        VMDecodedOp& o = d.ops[i];
        // Needs its own pass, as a forward jump may lead to a condition that the first loop had
        // not reached yet. A target at the end of the code is the sentinel, so the lookup stays
        // inside the array.
        if (o.kind == DK_B && d.ops[o.target].kind == DK_LOCAL_COMPARE_BRANCH) fuse(o, DK_B_LOCAL_COMPARE);
    }
    // Runs made of runs: each keeps the first instruction's own kind as its
    // pad, and its inner runs keep theirs for when it falls back.
    auto refuse = [](VMDecodedOp& o, VMDecodedKind kind) {
        // DK_GENERAL is zero, the pad's initial value, so it means not fused yet. A
        // DK_LOCAL_ARITH_STORE already has DK_PUSH_LOCAL there, and overwriting that would make it
        // fall back to a run instead of a single instruction.
        if (o.pad == DK_GENERAL) o.pad = o.kind;
        o.kind = kind;
    };
    for (int32_t i = 0; i + 1 < d.count; ++i) {
        VMDecodedOp* o = d.ops + i;
        VMDecodedKind update = DK_GENERAL;
        int32_t n = ExpressionLength(o[1].kind, &update);
        // The run is the first push, n instructions of expression, then the operation and the pop:
        // with n = 5 that is 8 instructions, with the operation at o[6].
        if (o[0].kind == DK_PUSH_LOCAL && n > 0 && inner(i, n + 3) && o[n + 1].kind == DK_ARITH_VV_STORE) {
            if (update == DK_LOCAL_UPDATE_LLC_MUL) {
                // By the operation with the constant, which the run does without testing it.
                switch (o[5].handler) {
                    case VMH_DIV: update = DK_LOCAL_UPDATE_LLC_DIV; break;
                    case VMH_MOD: update = DK_LOCAL_UPDATE_LLC_MOD; break;
                    case VMH_ADD: update = DK_LOCAL_UPDATE_LLC_ADD; break;
                    case VMH_SUB: update = DK_LOCAL_UPDATE_LLC_SUB; break;
                    default: break;
                }
            }
            refuse(o[0], update);
        } else if (o[0].kind == DK_LOCAL_ARITH_STORE && inner(i, 5) && o[4].kind == DK_B_LOCAL_COMPARE &&
                   d.ops[o[4].target].slot == o[3].slot) {
            refuse(o[0], DK_LOCAL_STEP_LOOP);
            const VMDecodedOp* t = d.ops + o[4].target;
            const int32_t branch = t[3].target, after = int32_t(t + 4 - d.ops);
            // Stores both ways out of the condition in the arithmetic, which has no target or slot
            // of its own. If the condition is at 10 to 13 and ends in a bf to 30, it goes on at 14
            // when it holds and at 30 when it fails; with bt the two are swapped.
            o[2].target = t[3].kind == DK_BT ? branch : after;
            o[2].slot = t[3].kind == DK_BT ? after : branch;
            // a - K is a + (-K), bit for bit.
            if (o[3].slot == o[0].slot && (o[2].handler == VMH_ADD || o[2].handler == VMH_SUB)) {
                o[0].kind = DK_LOCAL_INC_LOOP;
                o[2].operand.real = o[2].handler == VMH_ADD ? double(o[1].operand.i32) : -double(o[1].operand.i32);
                // The constant and the comparison are copied from the condition into the jump,
                // whose operand and slot are otherwise free. Its target is left alone.
                o[4].operand.real = double(t[1].operand.i32);
                o[4].slot = t[2].handler;
            }
        }
    }
}

// Each early return leaves usable false, and VM_DecodeBuild then frees whatever was allocated by
// that point. The bytes must not be null, and the length must be a multiple of four.
void Build(VMDecodedCode& d) {
    const uint8_t* code = d.bytes;
    const int32_t length = d.length;
    std::vector<VMDecodedOp> ops;
    // An instruction takes at least one word, so this is room for the largest possible count plus
    // the sentinel.
    ops.reserve(size_t(length / 4) + 1);
    std::unordered_map<int32_t, int32_t> slots;
    int32_t callSites = 0;
    for (int32_t pc = 0; pc < length;) {
        VMDecodedOp op{};
        uint32_t word;
        std::memcpy(&word, code + pc, 4);
        op.word = word;
        op.pc = pc;
        op.t1 = VM_T1(word);
        op.t2 = VM_T2(word);
        op.handler = VM_Handler(word);
        int32_t next = pc + 4;
        bool hasRef = false;
        uint32_t ref = 0;
        if (VM_HasOperand(word)) {
            int32_t size = VMOperandSize[op.t1];
            // A push.d at offset 8 of 16 bytes of code has its operand at 12, and 12 + 8 = 20 is
            // past the end.
            if (next + size > length) return;  // operand past the end
            if (size == 8) std::memcpy(&op.operand.bits, code + next, 8);
            else if (size == 4) std::memcpy(&op.operand.ref, code + next, 4);
            hasRef = size >= 4;
            ref = op.operand.ref;
            next += size;
        } else if ((op.handler == VMH_PUSH && VMOperandSize[op.t1] > 0) || op.handler == VMH_CALL) {
            return;  // an instruction without its operand
        }
        op.kind = KindOf(op, word, hasRef, ref);
        Specialise(op);
        // Indexed refs take their instance from the stack: the slot serves when it is local.
        bool indexed = (op.kind == DK_PUSH_VAR || op.kind == DK_POP_INDEXED) &&
                       !(ref & (VMREF_NO_INDEX | VMREF_INSTANCE_IMMEDIATE | VMREF_INSTANCE_ID));
        if (op.kind == DK_PUSH_LOCAL || op.kind == DK_POP_LOCAL_V || op.kind == DK_POP_LOCAL_NUM || indexed) {
            int32_t id = int32_t(ref & VMREF_ID_MASK);
            // A known id keeps its slot and a new one gets the next number: ids 7, 9, 7 get slots
            // 0, 1, 0.
            auto found = slots.emplace(id, int32_t(slots.size())).first;
            op.target = id;
            op.slot = found->second;
        }
        if (op.kind == DK_CALL) {
            // A script id with a well-formed call gets a site that keeps what it resolved to.
            op.target = int32_t(VM_Immediate(word));
            bool script = op.t1 == VT_INT32 && op.operand.i32 >= VM_FUNCTION_SCRIPT_BASE &&
                          op.operand.i32 < VM_FUNCTION_EXTENSION_BASE;
            // Sites are numbered in code order to index d.calls. Calls to anything but a script
            // get -1, so a DK_CALL_ONE, chosen just below for scripts alone, has a site in each
            // case.
            op.slot = script ? callSites++ : -1;
            if (script && op.target == 1) op.kind = DK_CALL_ONE;
        }
        ops.push_back(op);
        pc = next;
    }
    d.count = int32_t(ops.size());
    d.indexOfWord = new int32_t[size_t(length / 4) + 1];
    // Words that hold operands keep -1, so a branch into the middle of an instruction is
    // recognised as a fault.
    std::fill(d.indexOfWord, d.indexOfWord + length / 4 + 1, -1);
    for (int32_t i = 0; i < d.count; ++i) d.indexOfWord[ops[size_t(i)].pc >> 2] = i;
    // The end of the code counts as a valid target and leads to the sentinel. For a push.i with
    // its operand followed by a ret, the table reads 0, -1, 1, 2.
    d.indexOfWord[length >> 2] = d.count;
    // Branch targets: whole instructions inside the code, or its end.
    std::vector<bool> isTarget(size_t(d.count) + 1, false);
    for (VMDecodedOp& op : ops) {
        bool withBlock = op.handler == VMH_PUSHENV || (op.handler == VMH_POPENV && op.word != VM_WORD_POPENV_LEAVE);
        if (!IsBranch(op.handler) && !withBlock) continue;
        // Offsets count words from the branch's own word, not from the one after it: at byte 20,
        // an offset of -3 leads to byte 8.
        int32_t target = op.pc + 4 * VM_BranchOffset(op.word);
        int32_t index = VM_DecodedIndex(&d, target);
        if (index < 0) {
            if (withBlock) continue;  // the word-by-word path runs with blocks and judges their targets
            return;
        }
        // Targets of with blocks are marked too, so that no run is fused across a place where the
        // word-by-word path may come back in.
        isTarget[size_t(index)] = true;
        if (IsBranch(op.handler)) op.target = index;
    }
    // Added after the branches are resolved and left out of count, so ops has count + 1 entries.
    VMDecodedOp end{};
    end.kind = DK_END;
    end.pc = length;
    ops.push_back(end);
    d.ops = new VMDecodedOp[ops.size()];
    std::memcpy(static_cast<void*>(d.ops), ops.data(), ops.size() * sizeof(VMDecodedOp));
    d.slotCount = int32_t(slots.size());
    if (callSites > 0) d.calls = new VMCallSite[size_t(callSites)];
    Fuse(d, isTarget);
    d.usable = true;
}

}  // namespace

VMDecodedCode* VM_DecodeBuild(VMBuffer* buffer) {
    // Trailing bytes that don't fill a word are dropped, 14 becoming 12, and a size of zero or
    // less gives empty code. VM_Decode compares against the same rounding, so the two must change
    // together.
    const int32_t length = buffer->m_size > 0 ? buffer->m_size & ~3 : 0;
    // Frees the previous form, so a pointer kept from an earlier call is no longer valid after
    // this.
    delete buffer->m_decoded;
    VMDecodedCode* d = new VMDecodedCode();
    d->bytes = buffer->m_pBuffer;
    d->length = length;
    d->registryGeneration = BuiltinVariableGeneration;
    buffer->m_decoded = d;
    if (d->bytes != nullptr) Build(*d);
    // An unusable form stays attached with its bytes, length and generation. VM_Decode therefore
    // finds it again and does not repeat the failed pass on every call.
    if (!d->usable) {
        delete[] d->ops;
        delete[] d->indexOfWord;
        delete[] d->calls;
        // Null pointers keep the destructor from freeing the arrays twice. They also mean that
        // usable must be checked before VM_DecodedIndex is called on the form.
        d->ops = nullptr;
        d->indexOfWord = nullptr;
        d->calls = nullptr;
        d->count = 0;
    }
    return d;
}
