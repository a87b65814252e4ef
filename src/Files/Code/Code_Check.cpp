// Checks and constant folding over the syntax tree, in post-order.
#include "Files/Code/Code_Check.h"

#include <cstring>
#include <unordered_set>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Gen.h"
#include "Files/Code/Code_Operator.h"
#include "Files/Code/VM.h"
#include "Files/Option/CommandLine.h"

namespace {

// Ids declared with "var" so far; a set, since every variable use asks.
std::unordered_set<int32_t> s_locals;

bool IsLocal(int32_t id) { return s_locals.count(id) != 0; }

// The node takes the value of its first child and drops its children.
void BecomeConstant(CodeNode* node, VMValue* value) {
    VMValue kept{};
    Value_Copy(&kept, value);
    int32_t position = node->position;
    CodeNode_Reset(node, position);
    node->kind = NODE_CONSTANT;
    node->value = kept;
}

// A repeated text longer than this is left to run: folding it would build
// (and the package would carry) a text that a dozen bytes of source can make
// a gigabyte long. Running it gives the same text, and a repeat past the
// longest text still fails here.
constexpr size_t kFoldedRepeatMax = size_t(1) << 16;

// A constant's number as a real: a folded truth or integer holds an integer.
double NumberOf(const CodeNode& n) {
    if (n.value.kind == VALUE_INT64) return double(n.value.v64);
    if (n.value.kind == VALUE_INT32) return n.stackType == VT_BOOL ? (n.value.v32 != 0 ? 1.0 : 0.0) : n.value.v32;
    return n.value.real;
}

bool IsLongRepeat(int32_t op, const CodeNode& left, const CodeNode& right) {
    if (op != TOKEN_TIMES || right.value.kind != VALUE_STRING || left.value.kind == VALUE_STRING) return false;
    // The instruction refuses a 64-bit count whatever its size: left as it is, to stop where it would.
    if (g_UseBytecode && left.stackType == VT_INT64) return false;
    // The bytecode truncates the count, the tree rounds it.
    const int64_t n = g_UseBytecode ? VM_TruncToInt32(NumberOf(left)) : Code_RoundToInt32(NumberOf(left));
    const size_t length = right.value.str != nullptr ? std::strlen(right.value.str) : 0;
    if (n <= 0 || length == 0) return false;
    const size_t total = size_t(n) * length;  // at most 2^31 * 2^31: no overflow in 64 bits
    // Past the longest text the tree fails at once; the bytecode reports it as it runs.
    return total > kFoldedRepeatMax && (g_UseBytecode || total <= CODE_TEXT_MAX_LENGTH);
}

// The constant as the tree's operators take it: a folded truth or integer as a real.
void TreeValue(const CodeNode& n, VMValue* out) {
    if (n.stackType == 0) {
        Value_Copy(out, &n.value);
        return;
    }
    Value_SetReal(out, NumberOf(n));
}

// The constant as an operand of an instruction: a plain constant as a
// variable holding it, a folded one as the entry its operation left, each
// converted as the generator converts it for the operator; false where
// that conversion would stop the run.
bool EngineOperand(const CodeNode& n, uint8_t (*converted)(int32_t, uint8_t, bool), int32_t op, bool left,
                   VMFoldEntry* e) {
    *e = VMFoldEntry{n.stackType != 0 ? n.stackType : uint8_t(VT_VARIABLE), VMValue{}};
    Value_Copy(&e->value, &n.value);
    const uint8_t to = converted(op, e->type, left);
    return to == e->type || VM_FoldConvert(e, to);
}

uint8_t UnaryType(int32_t op, uint8_t type, bool) { return CodeGen_UnaryOperandType(op, type); }

// The node becomes the constant the instruction left: reals and texts as
// they stand, other entries keeping their type.
void BecomeEngineConstant(CodeNode* node, VMFoldEntry* result) {
    const bool plain = result->type == VT_VARIABLE || result->type == VT_DOUBLE || result->type == VT_STRING;
    BecomeConstant(node, &result->value);
    node->stackType = plain ? 0 : result->type;
    Value_Free(&result->value);
}

// Folding for code that runs as bytecode: the instructions decide the value,
// as they would for the same values in variables; an operation they would
// stop on is left to run. The tree's operators still judge first, so their
// compile errors (1/0 and the like) stand.
bool FoldForBytecode(CCode* code, CodeNode* node) {
    const bool binary = node->kind == NODE_BINARY;
    CodeNode* left = &node->children[0];
    CodeNode* right = binary ? &node->children[1] : nullptr;
    VMValue probe{}, other{};
    TreeValue(*left, &probe);
    if (binary) TreeValue(*right, &other);
    const bool ok = binary ? Code_Operator_Binary(code, right->position, node->id, &probe, &other)
                           : Code_Operator_Unary(code, left->position, node->id, &probe);
    Value_Free(&probe);
    Value_Free(&other);
    if (!ok) return false;
    if (binary) {
        VMFoldEntry l, r;
        const bool leftConverts = EngineOperand(*left, CodeGen_OperandType, node->id, true, &l);
        const bool rightConverts = EngineOperand(*right, CodeGen_OperandType, node->id, false, &r);
        const bool folds = leftConverts && rightConverts && VM_FoldBinary(CodeGen_BinaryOpcode(node->id), &l, &r);
        Value_Free(&r.value);
        if (folds) BecomeEngineConstant(node, &l);
        Value_Free(&l.value);
        return true;
    }
    VMFoldEntry e;
    const bool converts = EngineOperand(*left, UnaryType, node->id, true, &e);
    const bool folds =
        converts && (node->id == TOKEN_PLUS || VM_FoldUnary(node->id == TOKEN_MINUS ? OP_NEG : OP_NOT, &e));
    if (folds) BecomeEngineConstant(node, &e);
    Value_Free(&e.value);
    return true;
}

// The operator on the constants, folded with the tree's own operators.
bool FoldForTree(CCode* code, CodeNode* node) {
    CodeNode* left = &node->children[0];
    const bool ok = node->kind == NODE_BINARY
                        ? Code_Operator_Binary(code, node->children[1].position, node->id, &left->value,
                                               &node->children[1].value)
                        : Code_Operator_Unary(code, left->position, node->id, &left->value);
    if (ok) BecomeConstant(node, &left->value);
    return ok;
}

void CheckNode(CCode* code, CodeNode* node) {
    for (int32_t i = 0; i < node->count; ++i) {
        CheckNode(code, &node->children[i]);
        if (CodeErrorFlag != 0) return;
    }
    switch (node->kind) {
        case TOKEN_VAR:
            for (int32_t i = 0; i < node->count; ++i) {
                if (IsLocal(node->children[i].id)) continue;
                if (static_cast<int32_t>(s_locals.size()) == CODE_MAX_LOCALS) {
                    Code_Error_Compile(code, node->children[i].position, "Too many local variables.");
                    return;
                }
                s_locals.insert(node->children[i].id);
            }
            break;
        case NODE_VARIABLE: {
            CodeNode* instance = &node->children[0];
            if (instance->kind != NODE_CONSTANT) break;
            if (instance->value.kind == VALUE_REAL && instance->value.real == INSTANCE_UNSPECIFIED && IsLocal(node->id))
                instance->value.real = -7.0;
            if (node->count != 1) break;
            if (instance->value.kind == VALUE_STRING) {
                Code_Error_Compile(code, instance->position, "Left hand side must be a real value.");
                return;
            }
            if (instance->value.kind == VALUE_REAL || instance->stackType != 0) {
                node->kind = NODE_SIMPLE_VARIABLE;
                node->instance = Code_RoundToInt32(NumberOf(*instance));
            }
            break;
        }
        case NODE_UNARY:
        case NODE_BINARY: {
            bool constants = node->children[0].kind == NODE_CONSTANT &&
                             (node->kind == NODE_UNARY || node->children[1].kind == NODE_CONSTANT);
            if (!constants) break;
            if (node->kind == NODE_BINARY && IsLongRepeat(node->id, node->children[0], node->children[1])) {
                // Left to run with the count the instruction takes from a real,
                // so a count past 32 bits is not pushed as a 64-bit integer.
                CodeNode* count = &node->children[0];
                if (g_UseBytecode) Value_SetReal(&count->value, VM_TruncToInt32(NumberOf(*count)));
                count->stackType = 0;
                break;
            }
            if (!(g_UseBytecode ? FoldForBytecode(code, node) : FoldForTree(code, node))) return;
            break;
        }
        case TOKEN_CASE:
            if (node->count == 1 && node->children[0].kind == NODE_CONSTANT) node->kind = NODE_CONSTANT_CASE;
            break;
        default:
            break;
    }
}

}  // namespace

bool Code_Check(CCode* code, CodeNode* root) {
    s_locals.clear();
    CodeErrorFlag = 0;
    CheckNode(code, root);
    return CodeErrorFlag == 0;
}

void Code_Phase4_Free() { s_locals = {}; }
