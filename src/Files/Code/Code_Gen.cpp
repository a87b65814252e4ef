// Bytecode generator over the checked syntax tree.
#include "Files/Code/Code_Gen.h"

#include <cmath>
#include <cstring>

#include "Files/Code/Code_Class.h"
#include "Files/Variable/Variable_Main.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VMBytecode.h"

// Process-wide settings that CodeGen_Init copies into a generator. Set them before that call: a
// generator already initialised keeps the values it took.
CodeGenStringResolver g_CodeGenStringResolver = nullptr;
void* g_CodeGenStringResolverUser = nullptr;
bool g_CodeGenSourcePairs = false;

namespace {

// ---- Type stack -------------------------------------------------------------

void PushType(CodeGen* gen, uint8_t type) {
    // Doubling needs a size above zero to start from, which CodeGen_Init provides. The stack holds
    // types known while generating, not run-time values.
    if (gen->depth == static_cast<int32_t>(gen->types.size())) gen->types.resize(gen->types.size() * 2);
    gen->types[static_cast<size_t>(gen->depth++)] = type;
    if (gen->depth > gen->maxDepth) gen->maxDepth = gen->depth;
}

// Stands for "nothing on the stack". Small integers use VT_IMMEDIATE in their push word but are
// recorded as VT_INT32, so a pushed constant is not mistaken for it.
constexpr uint8_t kUnknownType = VT_IMMEDIATE;
uint8_t PopType(CodeGen* gen) { return gen->depth > 0 ? gen->types[static_cast<size_t>(--gen->depth)] : kUnknownType; }
uint8_t TopType(const CodeGen* gen) { return gen->depth > 0 ? gen->types[static_cast<size_t>(gen->depth - 1)] : kUnknownType; }

// ---- Emitting ---------------------------------------------------------------

void Emit(CodeGen* gen, uint32_t word) { gen->writer->AddWord(word); }

// Changes the type of the top entry and emits a conversion only when the type differs, so callers
// may ask for a type without checking first.
void Convert(CodeGen* gen, uint8_t to) {
    uint8_t from = PopType(gen);
    if (from != to) Emit(gen, VM_Word(OP_CONV, from, to));
    PushType(gen, to);
}

void PushInt32(CodeGen* gen, int32_t value) {
    Emit(gen, VM_Word(OP_PUSH, VT_INT32));
    gen->writer->AddInt32(value);
    PushType(gen, VT_INT32);
}

// Distances count 4-byte words from the branch word itself: a branch at offset 40 to a label at 16
// carries -6. If the label is not placed yet, the word goes out with distance 0 and its offset
// waits in the label for PlaceLabel.
void EmitBranch(CodeGen* gen, uint8_t opcode, CodeGenLabel* label) {
    int32_t at = gen->writer->Position();
    if (label->placed) {
        Emit(gen, VM_BranchWord(opcode, (label->offset - at) / 4));
    } else {
        Emit(gen, VM_BranchWord(opcode, 0));
        label->pending.push_back(at);
    }
}

// Fixes the label at the current position and fills in the branches that waited for it. A branch
// at offset 8 to a label placed at 32 gets distance 6. A label that gathers forward branches must
// be placed, or they keep distance 0.
void PlaceLabel(CodeGen* gen, CodeGenLabel* label) {
    label->offset = gen->writer->Position();
    label->placed = true;
    for (int32_t at : label->pending) {
        // The opcode is read back from the written word, so one label can gather branches of
        // different kinds, such as the OP_BF of a condition and the OP_B of a break.
        uint32_t word = 0;
        std::memcpy(&word, gen->writer->m_pBuffer + at, 4);
        gen->writer->PatchWord(at, VM_BranchWord(VM_Opcode(word), (label->offset - at) / 4));
    }
    label->pending.clear();
}

uint8_t StackSize(uint8_t type) { return static_cast<uint8_t>(VMStackSize[type & 0xF]); }

// The interpreter's bitwise instructions work on 64-bit integers: a real
// (or a value that may hold one) goes to int64 so a colour's high byte
// survives; int32 and int64 stay, anything else becomes an int32.
uint8_t BitwiseType(uint8_t type) {
    if (type == VT_DOUBLE || type == VT_VARIABLE || type == VT_INT64) return VT_INT64;
    return VT_INT32;
}

// ---- Expressions ------------------------------------------------------------

void Expr(CodeGen* gen, const CodeNode* node);

// Picks the shortest push that keeps the value. The node's stack type decides first, then text,
// and what remains is treated as a real: 5.0 becomes a 16-bit immediate, 40000 an int32,
// 5000000000 an int64 and 0.5 a double.
void Constant(CodeGen* gen, const CodeNode* node) {
    const VMValue* value = &node->value;
    if (node->stackType == VT_INT64) {
        Emit(gen, VM_Word(OP_PUSH, VT_INT64));
        gen->writer->AddInt64(value->v64);
        PushType(gen, VT_INT64);
        return;
    }
    if (node->stackType == VT_INT32 || node->stackType == VT_BOOL) {
        Emit(gen, VM_Word(OP_PUSH, node->stackType));
        gen->writer->AddInt32(value->v32);
        PushType(gen, node->stackType);
        return;
    }
    if (value->kind == VALUE_STRING) {
        const char* text = value->str != nullptr ? value->str : "";
        // The operand of a string push is an index, not the text. A resolver, when set, supplies
        // the index; otherwise the writer's own string table does.
        int32_t index = gen->stringResolver != nullptr ? gen->stringResolver(text, gen->stringResolverUser)
                                                       : gen->writer->AddString(text);
        Emit(gen, VM_Word(OP_PUSH, VT_STRING));
        gen->writer->AddInt32(index);
        PushType(gen, VT_STRING);
        return;
    }
    // The range is tested before the cast to int64, because casting a double outside that range is
    // undefined. The upper bound is strict since 2 to the 63rd does not fit, and a NaN fails the
    // comparisons and stays a double.
    double d = value->kind == VALUE_REAL ? value->real : 0.0;
    // A negative zero stays a double: as an integer it would lose its sign.
    bool integral = d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
                    d == static_cast<double>(static_cast<int64_t>(d)) && !(d == 0.0 && std::signbit(d));
    if (integral) {
        int64_t n = static_cast<int64_t>(d);
        if (n >= -32768 && n <= 32767) {
            // The value travels in the low 16 bits of the word in two's complement, so -1 is
            // stored as 0xFFFF, and no operand word follows.
            Emit(gen, VM_Word(OP_PUSH, VT_IMMEDIATE, 0, static_cast<uint16_t>(n)));
            PushType(gen, VT_INT32);
        } else if (n >= INT32_MIN && n <= INT32_MAX) {
            PushInt32(gen, static_cast<int32_t>(n));
        } else {
            Emit(gen, VM_Word(OP_PUSH, VT_INT64));
            gen->writer->AddInt64(n);
            PushType(gen, VT_INT64);
        }
        return;
    }
    Emit(gen, VM_Word(OP_PUSH, VT_DOUBLE));
    gen->writer->AddDouble(d);
    PushType(gen, VT_DOUBLE);
}

// The instance code fits the immediate of a simple variable word.
bool ImmediateInstance(int32_t instance, uint16_t* immediate, uint32_t* flags) {
    // Codes from VM_INSTANCE_ID_BASE up are stored as their distance from it, with a flag to say
    // so: base + 5 travels as 5. This lets instance ids share the 16 bits with the small codes.
    int64_t code = instance;
    *flags = VMREF_INSTANCE_IMMEDIATE;
    if (code >= VM_INSTANCE_ID_BASE) {
        code -= VM_INSTANCE_ID_BASE;
        *flags |= VMREF_INSTANCE_ID;
    }
    // On failure the immediate is left unset; the callers then send the instance over the stack
    // through VariableAccess.
    if (code < -32768 || code > 32767) return false;
    *immediate = static_cast<uint16_t>(code);
    return true;
}

// The array index check on the int32 on top, unless the index is a constant
// that passes it.
void CheckIndex(CodeGen* gen, const CodeNode& index) {
    // A literal index such as 3 needs no run-time check, as its value is known here. A negative or
    // too large literal still gets the instruction, so the error appears when the code runs.
    if (index.kind == NODE_CONSTANT && index.value.kind == VALUE_REAL && index.value.real >= 0 &&
        index.value.real < VM_ARRAY_INDEX_LIMIT)
        return;
    // Both type nibbles 15: the word carries no operand.
    Emit(gen, VM_Word(OP_BREAK, VT_IMMEDIATE, VT_IMMEDIATE, VM_BREAK_ARRAY_CHECK));
}

// Pushes the instance and index of a full variable; returns the reference operand.
uint32_t VariableAccess(CodeGen* gen, const CodeNode* node) {
    // The mask keeps the id out of the bits that carry the reference flags.
    uint32_t reference = static_cast<uint32_t>(node->id) & VMREF_ID_MASK;
    if (node->kind == NODE_SIMPLE_VARIABLE) {
        // An instance code too large for the immediate travels on the stack.
        PushInt32(gen, node->instance);
        return reference | VMREF_NO_INDEX;
    }
    Expr(gen, &node->children[0]);
    Convert(gen, VT_INT32);
    // Child 0 is the instance, child 1 the first index and child 2 the second. The no-index flag
    // tells PopAccessTypes that just the instance was pushed.
    if (node->count < 2) return reference | VMREF_NO_INDEX;
    Expr(gen, &node->children[1]);
    Convert(gen, VT_INT32);
    if (node->count > 2) {
        // Folded as row * 32000 + column in 32 bits, a row or column out of
        // range could wrap onto another element (a NaN row, cut to the
        // smallest integer, onto row 0): each is checked first, as the tree
        // interpreter checks them.
        CheckIndex(gen, node->children[1]);
        PushInt32(gen, VM_ARRAY_INDEX_LIMIT);
        // The multiply takes two int32 entries and leaves one, so dropping a single type leaves
        // the other standing for the product. With a limit of 32000, row 2 and column 5 fold to
        // 64005.
        Emit(gen, VM_Word(OP_MUL, VT_INT32, VT_INT32));
        PopType(gen);
        Expr(gen, &node->children[2]);
        Convert(gen, VT_INT32);
        CheckIndex(gen, node->children[2]);
        Emit(gen, VM_Word(OP_ADD, VT_INT32, VT_INT32));
        PopType(gen);
    }
    return reference;
}

// Emits nothing: the variable push or pop just written takes the instance and index from the
// run-time stack, and this brings the type stack level with it.
void PopAccessTypes(CodeGen* gen, const CodeNode* node, uint32_t reference) {
    PopType(gen);  // instance
    if ((reference & VMREF_NO_INDEX) == 0) PopType(gen);
    (void)node;
}

// A simple variable whose instance fits 16 bits needs one word and its reference. Otherwise the
// instance, and any index, are pushed first and replaced by the value read.
void PushVariable(CodeGen* gen, const CodeNode* node) {
    uint16_t immediate = 0;
    uint32_t flags = 0;
    if (node->kind == NODE_SIMPLE_VARIABLE && ImmediateInstance(node->instance, &immediate, &flags)) {
        Emit(gen, VM_Word(OP_PUSH, VT_VARIABLE, 0, immediate));
        gen->writer->AddWord((static_cast<uint32_t>(node->id) & VMREF_ID_MASK) | flags | VMREF_NO_INDEX);
        PushType(gen, VT_VARIABLE);
        return;
    }
    uint32_t reference = VariableAccess(gen, node);
    Emit(gen, VM_Word(OP_PUSH, VT_VARIABLE));
    gen->writer->AddWord(reference);
    PopAccessTypes(gen, node, reference);
    PushType(gen, VT_VARIABLE);
}

// Stores the value on top (of the given type) into the variable.
void PopVariable(CodeGen* gen, const CodeNode* node) {
    // Must be read before VariableAccess runs, because that puts the instance and index types on
    // top of the value's.
    uint8_t valueType = TopType(gen);
    uint16_t immediate = 0;
    uint32_t flags = 0;
    if (node->kind == NODE_SIMPLE_VARIABLE && ImmediateInstance(node->instance, &immediate, &flags)) {
        Emit(gen, VM_Word(OP_POP, VT_VARIABLE, valueType, immediate));
        gen->writer->AddWord((static_cast<uint32_t>(node->id) & VMREF_ID_MASK) | flags | VMREF_NO_INDEX);
        PopType(gen);
        return;
    }
    uint32_t reference = VariableAccess(gen, node);
    Emit(gen, VM_Word(OP_POP, VT_VARIABLE, valueType));
    gen->writer->AddWord(reference);
    PopAccessTypes(gen, node, reference);
    PopType(gen);
}

// Arguments are generated last to first, which leaves the first one on top of the stack. They are
// also evaluated in that order: in f(a(), b()) the call to b runs before the call to a.
void Call(CodeGen* gen, const CodeNode* node) {
    for (int32_t i = node->count - 1; i >= 0; --i) {
        Expr(gen, &node->children[i]);
        Convert(gen, VT_VARIABLE);
    }
    Emit(gen, VM_Word(OP_CALL, VT_INT32, 0, static_cast<uint16_t>(node->count)));
    gen->writer->AddInt32(node->id);
    // The call takes its arguments and leaves one result, so even a call without arguments leaves
    // the stack one entry higher.
    for (int32_t i = 0; i < node->count; ++i) PopType(gen);
    PushType(gen, VT_VARIABLE);
}

void Unary(CodeGen* gen, const CodeNode* node) {
    Expr(gen, &node->children[0]);
    uint8_t type = TopType(gen);
    if (node->id != TOKEN_NOT && node->id != TOKEN_MINUS && node->id != TOKEN_BITNEGATE) return;  // unary plus
    // Logical and bitwise not share OP_NOT, and the type in the word tells them apart: a logical
    // not on a number arrives as VT_BOOL, a bitwise one on a double as VT_INT64. The result keeps
    // the operand's type, so the type stack needs no change.
    uint8_t to = CodeGen_UnaryOperandType(node->id, type);
    if (to != type) {
        Convert(gen, to);
        type = to;
    }
    Emit(gen, VM_Word(node->id == TOKEN_MINUS ? OP_NEG : OP_NOT, type));
}

bool IsComparison(int32_t op) {
    // Inside an expression TOKEN_ASSIGN compares, and CodeGen_BinaryOpcode gives it OP_SEQ. The
    // range test relies on the comparison tokens being numbered without a gap from TOKEN_LESS to
    // TOKEN_GREATER.
    return op == TOKEN_ASSIGN || (op >= TOKEN_LESS && op <= TOKEN_GREATER);
}

// Call it straight after generating the operand: a conversion reaches only the top entry, so the
// left one must be converted before the right one is pushed.
void ConvertOperand(CodeGen* gen, int32_t op, bool left) {
    uint8_t type = TopType(gen);
    uint8_t to = CodeGen_OperandType(op, type, left);
    if (type != to) Convert(gen, to);
}

// Emits the instruction over the two typed entries on top and leaves the result type.
void Operate(CodeGen* gen, uint8_t opcode, bool comparison) {
    // The right operand was pushed last and comes off first. The instruction word names the types
    // in that same order, right before left.
    uint8_t right = PopType(gen);
    uint8_t left = PopType(gen);
    Emit(gen, VM_Word(opcode, right, left));
    if (comparison) {
        PushType(gen, VT_BOOL);
    } else if ((left == VT_STRING || right == VT_STRING) && left != VT_VARIABLE && right != VT_VARIABLE) {
        // A number and a text make a text ("+" and "*"): typed as the number,
        // the entry would be read as one and the run would stop.
        PushType(gen, VT_STRING);
    } else {
        // The result takes the operand type with the larger stack size; on a tie the left type
        // stays.
        PushType(gen, StackSize(right) > StackSize(left) ? right : left);
    }
}

// Both sides are always generated and run, for the logical operators too: the right side of an
// "and" is evaluated even when the left is false.
void Binary(CodeGen* gen, const CodeNode* node) {
    Expr(gen, &node->children[0]);
    ConvertOperand(gen, node->id, true);
    Expr(gen, &node->children[1]);
    ConvertOperand(gen, node->id, false);
    Operate(gen, CodeGen_BinaryOpcode(node->id), IsComparison(node->id));
}

void Expr(CodeGen* gen, const CodeNode* node) {
    switch (node->kind) {
        case NODE_CONSTANT: Constant(gen, node); break;
        case NODE_VARIABLE:
        case NODE_SIMPLE_VARIABLE: PushVariable(gen, node); break;
        case NODE_CALL: Call(gen, node); break;
        case NODE_UNARY: Unary(gen, node); break;
        case NODE_BINARY: Binary(gen, node); break;
        default:
            // The checked tree holds nothing else in an expression; keep the
            // type stack balanced all the same.
            Emit(gen, VM_Word(OP_PUSH, VT_IMMEDIATE));
            PushType(gen, VT_INT32);
            break;
    }
}

// ---- Statements -------------------------------------------------------------

void Statement(CodeGen* gen, const CodeNode* node);

// Pushes a loop's labels on the break and continue chains for its body.
struct LoopScope {
    CodeGen* gen;
    CodeGenLabel* savedBreak;
    CodeGenLabel* savedContinue;
    // A null label leaves that chain alone. Switch passes null for continue, so a continue in its
    // body still reaches the loop around it.
    LoopScope(CodeGen* g, CodeGenLabel* breakTo, CodeGenLabel* continueTo)
        : gen(g), savedBreak(g->breakLabel), savedContinue(g->continueLabel) {
        if (breakTo != nullptr) {
            breakTo->enclosing = g->breakLabel;
            g->breakLabel = breakTo;
        }
        if (continueTo != nullptr) {
            continueTo->enclosing = g->continueLabel;
            g->continueLabel = continueTo;
        }
    }
    // Puts the outer targets back when the body is done. The labels are locals of the statement's
    // function, so a scope must end before they do.
    ~LoopScope() {
        gen->breakLabel = savedBreak;
        gen->continueLabel = savedContinue;
    }
};

// Leaves one VT_BOOL on the run-time stack but already drops its type, so the caller must emit the
// conditional branch that takes it next.
void Condition(CodeGen* gen, const CodeNode* node) {
    Expr(gen, node);
    if (TopType(gen) != VT_BOOL) Convert(gen, VT_BOOL);
    PopType(gen);  // taken by the branch
}

void Assign(CodeGen* gen, const CodeNode* node) {
    const CodeNode* target = &node->children[0];
    const CodeNode* value = &node->children[1];
    if (node->id == TOKEN_ASSIGN) {
        Expr(gen, value);
        PopVariable(gen, target);
        return;
    }
    // The read takes the instance and index off the stack, so PopVariable generates the access
    // again for the store.
    PushVariable(gen, target);
    Expr(gen, value);
    uint8_t type = TopType(gen);
    uint8_t opcode = OP_ADD;
    switch (node->id) {
        case TOKEN_ASSIGN_PLUS: opcode = OP_ADD; break;
        case TOKEN_ASSIGN_MINUS: opcode = OP_SUB; break;
        case TOKEN_ASSIGN_TIMES: opcode = OP_MUL; break;
        case TOKEN_ASSIGN_DIVIDE: opcode = OP_DIV; break;
        case TOKEN_ASSIGN_OR: opcode = OP_OR; break;
        case TOKEN_ASSIGN_AND: opcode = OP_AND; break;
        default: opcode = OP_XOR; break;  // TOKEN_ASSIGN_XOR
    }
    bool bitwise = opcode == OP_OR || opcode == OP_AND || opcode == OP_XOR;
    // The target was read as VT_VARIABLE and stays so; only the value is converted. A double or a
    // variable goes to int64 for a bitwise operator, and for arithmetic a bool becomes an int32,
    // so that x += true adds 1.
    if (bitwise) {
        if (BitwiseType(type) != type) Convert(gen, BitwiseType(type));
    } else if (type == VT_BOOL) {
        Convert(gen, VT_INT32);
    }
    Operate(gen, opcode, false);
    PopVariable(gen, target);
}

void If(CodeGen* gen, const CodeNode* node) {
    CodeGenLabel elseLabel, endLabel;
    elseLabel.name = "Else";
    endLabel.name = "End";
    Condition(gen, &node->children[0]);
    EmitBranch(gen, OP_BF, &elseLabel);
    Statement(gen, &node->children[1]);
    if (node->count > 2) {
        // The first branch must jump over the else part, or both parts would run.
        EmitBranch(gen, OP_B, &endLabel);
        PlaceLabel(gen, &elseLabel);
        Statement(gen, &node->children[2]);
        PlaceLabel(gen, &endLabel);
    } else {
        PlaceLabel(gen, &elseLabel);
    }
}

void While(CodeGen* gen, const CodeNode* node) {
    CodeGenLabel top, end;
    top.name = "Start";
    end.name = "End";
    PlaceLabel(gen, &top);
    Condition(gen, &node->children[0]);
    EmitBranch(gen, OP_BF, &end);
    {
        // Continue goes to the start of the loop, where the condition is evaluated again.
        LoopScope scope(gen, &end, &top);
        Statement(gen, &node->children[1]);
    }
    EmitBranch(gen, OP_B, &top);
    PlaceLabel(gen, &end);
}

void DoUntil(CodeGen* gen, const CodeNode* node) {
    CodeGenLabel top, next, end;
    top.name = "Start";
    next.name = "Repeat";
    end.name = "End";
    PlaceLabel(gen, &top);
    {
        // Continue goes to the label before the condition, not to the top, so the until test still
        // runs after it. The loop goes back while that test is false.
        LoopScope scope(gen, &end, &next);
        Statement(gen, &node->children[0]);
    }
    PlaceLabel(gen, &next);
    Condition(gen, &node->children[1]);
    EmitBranch(gen, OP_BF, &top);
    PlaceLabel(gen, &end);
}

// The children are the start statement, the condition, the step and the body. The body, child 3,
// is generated before the step, child 2, so that control falls from one into the other.
void For(CodeGen* gen, const CodeNode* node) {
    CodeGenLabel start, next, end;
    start.name = "Start";
    next.name = "Repeat";
    end.name = "End";
    Statement(gen, &node->children[0]);
    PlaceLabel(gen, &start);
    Condition(gen, &node->children[1]);
    EmitBranch(gen, OP_BF, &end);
    {
        // Continue leads to the step; sent to the start label instead, it would skip the step and
        // could loop forever.
        LoopScope scope(gen, &end, &next);
        Statement(gen, &node->children[3]);
    }
    PlaceLabel(gen, &next);
    Statement(gen, &node->children[2]);
    EmitBranch(gen, OP_B, &start);
    PlaceLabel(gen, &end);
}

// The remaining count lives on the run-time stack while the body runs, so the body must leave the
// stack level. For repeat 3 the count goes 3, 2, 1, 0 and the body runs three times.
void Repeat(CodeGen* gen, const CodeNode* node) {
    CodeGenLabel top, next, end;
    top.name = "Start";
    next.name = "Repeat";
    end.name = "End";
    Expr(gen, &node->children[0]);
    Convert(gen, VT_INT32);
    // The comparison takes the copy and leaves the count. A count of zero or less jumps straight
    // to the end without running the body.
    Emit(gen, VM_Word(OP_DUP, VT_INT32));
    PushType(gen, VT_INT32);
    PushInt32(gen, 0);
    Operate(gen, OP_SLE, true);
    EmitBranch(gen, OP_BT, &end);
    PopType(gen);
    PlaceLabel(gen, &top);
    {
        LoopScope scope(gen, &end, &next);
        Statement(gen, &node->children[1]);
    }
    PlaceLabel(gen, &next);
    PushInt32(gen, 1);
    Operate(gen, OP_SUB, false);
    Emit(gen, VM_Word(OP_DUP, VT_INT32));
    PushType(gen, VT_INT32);
    // A count other than zero converts to true and goes back to the top; the copy is used up and
    // the count itself stays.
    Convert(gen, VT_BOOL);
    EmitBranch(gen, OP_BT, &top);
    PopType(gen);
    PlaceLabel(gen, &end);
    // A count of zero, a break and a finished loop all arrive here with the count still on the
    // stack, so one pop serves them all.
    Emit(gen, VM_Word(OP_POPZ, VT_INT32));
    PopType(gen);
}

void With(CodeGen* gen, const CodeNode* node) {
    CodeGenLabel start, popEnv, end, cleanUp;
    start.name = "Start";
    popEnv.name = "PopEnv";
    end.name = "End";
    cleanUp.name = "CleanUpEnd";
    Expr(gen, &node->children[0]);
    Convert(gen, VT_INT32);
    // The pushenv branch takes the target value, so its type goes before the body is generated.
    PopType(gen);
    EmitBranch(gen, OP_PUSHENV, &popEnv);
    PlaceLabel(gen, &start);
    {
        // Continue goes to the popenv word, which carries the branch back to the body; break goes
        // to the end label.
        LoopScope scope(gen, &end, &popEnv);
        Statement(gen, &node->children[1]);
    }
    PlaceLabel(gen, &popEnv);
    EmitBranch(gen, OP_POPENV, &start);
    // A break skips the popenv word, so it needs a leave word of its own. The normal way out jumps
    // over that word to cleanUp. With no break counted, neither the jump nor the leave word is
    // emitted.
    if (end.breaks > 0) {
        EmitBranch(gen, OP_B, &cleanUp);
        PlaceLabel(gen, &end);
        Emit(gen, VM_WORD_POPENV_LEAVE);
        PlaceLabel(gen, &cleanUp);
    } else {
        PlaceLabel(gen, &end);
    }
}

bool IsLabel(const CodeNode* node) {
    return node->kind == TOKEN_CASE || node->kind == NODE_CONSTANT_CASE || node->kind == TOKEN_DEFAULT;
}

// Writes the tests first and the bodies after them in source order, so one body falls through into
// the next. The switch value stays on the run-time stack from the first test until the pop at the
// end.
void Switch(CodeGen* gen, const CodeNode* node) {
    CodeGenLabel end;
    end.name = "End";
    Expr(gen, &node->children[0]);
    uint8_t type = TopType(gen);
    int32_t statements = node->count - 1;
    // One clause label per case or default, in order.
    std::vector<CodeGenLabel> clauses(static_cast<size_t>(statements));
    for (int32_t i = 0; i < statements; ++i) {
        const CodeNode* child = &node->children[i + 1];
        CodeGenLabel* clause = &clauses[static_cast<size_t>(i)];
        if (child->kind == TOKEN_DEFAULT) {
            clause->name = "Switch Default";
            EmitBranch(gen, OP_B, clause);
        } else if (IsLabel(child)) {
            clause->name = "Switch Clause";
            // The comparison takes a copy, so the value is still there for the next case.
            Emit(gen, VM_Word(OP_DUP, type));
            PushType(gen, type);
            Expr(gen, &child->children[0]);
            Operate(gen, OP_SEQ, true);
            EmitBranch(gen, OP_BT, clause);
            PopType(gen);
        }
    }
    // Reached when no test branched: without it control would fall into the first body.
    EmitBranch(gen, OP_B, &end);
    {
        LoopScope scope(gen, &end, nullptr);
        // Records the value's type and the continue target in force, from which Continue works out
        // which switch values it has to drop.
        gen->switches.push_back({type, gen->continueLabel});
        for (int32_t i = 0; i < statements; ++i) {
            const CodeNode* child = &node->children[i + 1];
            // Labels are placed when the statement after them is reached: for case 1, case 2 and
            // then a call, both labels are placed at the call.
            if (IsLabel(child)) continue;
            // Labels met since the previous statement lead here.
            for (int32_t j = i - 1; j >= 0 && IsLabel(&node->children[j + 1]); --j)
                PlaceLabel(gen, &clauses[static_cast<size_t>(j)]);
            Statement(gen, child);
        }
        gen->switches.pop_back();
    }
    // Labels after the last statement lead to the end.
    PlaceLabel(gen, &end);
    for (CodeGenLabel& clause : clauses) {
        // Entries that belong to plain statements have no waiting branches, so placing them
        // changes no code.
        if (!clause.placed) PlaceLabel(gen, &clause);
    }
    // A break, a body that ran to its end and a value that matched nothing all meet here, with the
    // switch value still to be dropped.
    Emit(gen, VM_Word(OP_POPZ, type));
    PopType(gen);
}

void Break(CodeGen* gen) {
    // Outside a loop or switch there is no target and no code is emitted.
    if (gen->breakLabel == nullptr) return;
    // With reads this count after its body to decide whether it needs the leave word.
    ++gen->breakLabel->breaks;
    EmitBranch(gen, OP_B, gen->breakLabel);
}

void Continue(CodeGen* gen) {
    // With no loop around it, a continue emits nothing. Otherwise switches are dropped from the
    // innermost outward until one recorded under another continue target, which was opened outside
    // this loop and must keep its value.
    if (gen->continueLabel == nullptr) return;
    // Leave every switch opened inside the loop, dropping its value.
    for (auto it = gen->switches.rbegin(); it != gen->switches.rend() && it->second == gen->continueLabel; ++it)
        Emit(gen, VM_Word(OP_POPZ, it->first));
    // The type stack is left as it is, because the code generated next belongs to a path that did
    // not take this branch and still has the switch values.
    EmitBranch(gen, OP_B, gen->continueLabel);
}

void Statement(CodeGen* gen, const CodeNode* node) {
    // Writes a pair of bytecode offset and source position before the statement's code. A list
    // gets none, as the statements in it record their own.
    if (gen->sourcePairs && node->kind != NODE_LIST && gen->debugWriter != nullptr) {
        gen->debugWriter->AddInt32(gen->writer->Position());
        gen->debugWriter->AddInt32(node->position);
    }
    switch (node->kind) {
        case NODE_CALL:
            Call(gen, node);
            // A call leaves a result even when nobody uses it; dropping it keeps the stack level
            // between statements.
            Emit(gen, VM_Word(OP_POPZ, VT_VARIABLE));
            PopType(gen);
            break;
        case NODE_ASSIGN: Assign(gen, node); break;
        case TOKEN_IF: If(gen, node); break;
        case TOKEN_WHILE: While(gen, node); break;
        case TOKEN_DO: DoUntil(gen, node); break;
        case TOKEN_FOR: For(gen, node); break;
        case TOKEN_REPEAT: Repeat(gen, node); break;
        case TOKEN_WITH: With(gen, node); break;
        case TOKEN_SWITCH: Switch(gen, node); break;
        case TOKEN_BREAK: Break(gen); break;
        case TOKEN_CONTINUE: Continue(gen); break;
        case TOKEN_EXIT: Emit(gen, VM_Word(OP_EXIT, VT_INT32)); break;
        case TOKEN_RETURN:
            Expr(gen, &node->children[0]);
            Convert(gen, VT_VARIABLE);
            Emit(gen, VM_Word(OP_RET, VT_VARIABLE));
            PopType(gen);
            break;
        case TOKEN_GLOBALVAR:
            // Takes effect while generating and emits no code, so the names are declared even if
            // the statement is never reached at run time.
            for (int32_t i = 0; i < node->count; ++i) Variable_Global_Declare(node->children[i].id);
            break;
        case NODE_LIST:
            for (int32_t i = 0; i < node->count; ++i) Statement(gen, &node->children[i]);
            break;
        default:
            break;  // var declarations, empty statements, stray labels
    }
}

}  // namespace

// Call it before the other entry points: it clears what an earlier run left and gives the type
// stack its first size. The debug writer may be null, in which case no source pairs are written.
void CodeGen_Init(CodeGen* gen, CCode* code, VMWriteBuffer* writer, VMWriteBuffer* debugWriter) {
    *gen = CodeGen{};
    gen->code = code;
    gen->writer = writer;
    gen->debugWriter = debugWriter;
    gen->types.resize(CODEGEN_TYPE_STACK_SIZE);
    gen->stringResolver = g_CodeGenStringResolver;
    gen->stringResolverUser = g_CodeGenStringResolverUser;
    gen->sourcePairs = g_CodeGenSourcePairs;
}

void CodeGen_Program(CodeGen* gen, const CodeNode* root) {
    // A root that is not a list produces no code.
    if (root->kind == NODE_LIST) Statement(gen, root);
}

// Leaves the result on the stack as a VT_VARIABLE entry and emits no return.
void CodeGen_Expression(CodeGen* gen, const CodeNode* root) {
    Expr(gen, root);
    if (TopType(gen) != VT_VARIABLE) Convert(gen, VT_VARIABLE);
}

// A shift count is an int32; the other operands of a shift or bitwise
// operator keep a real's high bits by going to int64.
uint8_t CodeGen_OperandType(int32_t op, uint8_t type, bool left) {
    if (op == TOKEN_AND || op == TOKEN_OR || op == TOKEN_XOR) return VT_BOOL;
    // A bool counts as an int32 in arithmetic, so true + true is 2. The test relies on the
    // arithmetic tokens being numbered together from TOKEN_PLUS to TOKEN_MOD.
    if (op >= TOKEN_PLUS && op <= TOKEN_MOD) return type == VT_BOOL ? uint8_t(VT_INT32) : type;
    if (IsComparison(op)) return type;
    // In x << y, with both sides variables, x goes to int64 and y to int32.
    bool count = !left && (op == TOKEN_SHIFTLEFT || op == TOKEN_SHIFTRIGHT);
    return count ? uint8_t(VT_INT32) : BitwiseType(type);
}

uint8_t CodeGen_UnaryOperandType(int32_t op, uint8_t type) {
    // Text is left as text instead of becoming a bool.
    if (op == TOKEN_NOT) return type == VT_STRING ? type : uint8_t(VT_BOOL);
    if (op == TOKEN_BITNEGATE && (type == VT_DOUBLE || type == VT_FLOAT || type == VT_VARIABLE)) return BitwiseType(type);
    return type;
}

// Logical and bitwise operators share an opcode, since the operand types chosen by
// CodeGen_OperandType already tell them apart: bools for one, integers for the other. A token not
// listed falls to OP_SHR, so a new operator needs its own case.
uint8_t CodeGen_BinaryOpcode(int32_t op) {
    switch (op) {
        case TOKEN_ASSIGN:
        case TOKEN_EQUAL: return OP_SEQ;
        case TOKEN_LESS: return OP_SLT;
        case TOKEN_LESSEQUAL: return OP_SLE;
        case TOKEN_NOTEQUAL: return OP_SNE;
        case TOKEN_GREATEREQUAL: return OP_SGE;
        case TOKEN_GREATER: return OP_SGT;
        case TOKEN_AND:
        case TOKEN_BITAND: return OP_AND;
        case TOKEN_OR:
        case TOKEN_BITOR: return OP_OR;
        case TOKEN_XOR:
        case TOKEN_BITXOR: return OP_XOR;
        case TOKEN_PLUS: return OP_ADD;
        case TOKEN_MINUS: return OP_SUB;
        case TOKEN_TIMES: return OP_MUL;
        case TOKEN_DIVIDE: return OP_DIV;
        case TOKEN_DIV: return OP_REM;
        case TOKEN_MOD: return OP_MOD;
        case TOKEN_SHIFTLEFT: return OP_SHL;
        default: return OP_SHR;  // TOKEN_SHIFTRIGHT
    }
}
