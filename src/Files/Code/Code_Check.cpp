// Checks and constant folding over the syntax tree, in post-order.
#include "Files/Code/Code_Check.h"

#include <cstring>
#include <unordered_set>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Operator.h"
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

bool IsBitwise(int32_t op) {
    return op == TOKEN_BITOR || op == TOKEN_BITAND || op == TOKEN_BITXOR || op == TOKEN_SHIFTLEFT ||
           op == TOKEN_SHIFTRIGHT || op == TOKEN_BITNEGATE;
}

bool IsWholeInt32(const VMValue& v) {
    return v.kind == VALUE_REAL && v.real >= -2147483648.0 && v.real <= 2147483647.0 && v.real == static_cast<int32_t>(v.real);
}

// The tree's bitwise operators round to int32 while the bytecode's work on
// 64-bit truncations: for the bytecode, fold only where the two agree and
// leave the rest to run, so a constant gives what a variable would.
bool FoldsAsRun(int32_t op, const VMValue& a, const VMValue* b) {
    if (!g_UseBytecode || !IsBitwise(op)) return true;
    return IsWholeInt32(a) && (b == nullptr || IsWholeInt32(*b));
}

// A repeated text longer than this is left to run: folding it would build
// (and the package would carry) a text that a dozen bytes of source can make
// a gigabyte long. Running it gives the same text, and a repeat past the
// longest text still fails here.
constexpr size_t kFoldedRepeatMax = size_t(1) << 16;

bool IsLongRepeat(int32_t op, const VMValue& left, const VMValue& right) {
    if (op != TOKEN_TIMES || left.kind != VALUE_REAL || right.kind != VALUE_STRING) return false;
    const int32_t n = Code_RoundToInt32(left.real);
    const size_t length = right.str != nullptr ? std::strlen(right.str) : 0;
    if (n <= 0 || length == 0) return false;
    const size_t total = size_t(n) * length;  // at most 2^31 * 2^31: no overflow in 64 bits
    return total > kFoldedRepeatMax && total <= CODE_TEXT_MAX_LENGTH;
}

// The operator on the constants, into value when it folds and on a copy
// otherwise: a compile error it records stands either way.
bool Apply(CCode* code, int32_t position, int32_t op, VMValue* value, const VMValue* right, bool folds) {
    VMValue probe{};
    VMValue* target = value;
    if (!folds) {
        Value_Copy(&probe, value);
        target = &probe;
    }
    bool ok = right != nullptr ? Code_Operator_Binary(code, position, op, target, right)
                               : Code_Operator_Unary(code, position, op, target);
    Value_Free(&probe);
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
            if (instance->value.kind == VALUE_REAL) {
                node->kind = NODE_SIMPLE_VARIABLE;
                node->instance = Code_RoundToInt32(instance->value.real);
            }
            break;
        }
        case NODE_UNARY: {
            CodeNode* operand = &node->children[0];
            if (operand->kind != NODE_CONSTANT) break;
            bool folds = FoldsAsRun(node->id, operand->value, nullptr);
            if (!Apply(code, operand->position, node->id, &operand->value, nullptr, folds)) return;
            if (!folds) break;
            BecomeConstant(node, &operand->value);
            break;
        }
        case NODE_BINARY: {
            CodeNode* left = &node->children[0];
            CodeNode* right = &node->children[1];
            if (left->kind != NODE_CONSTANT || right->kind != NODE_CONSTANT) break;
            if (IsLongRepeat(node->id, left->value, right->value)) break;
            bool folds = FoldsAsRun(node->id, left->value, &right->value);
            if (!Apply(code, right->position, node->id, &left->value, &right->value, folds)) return;
            if (!folds) break;
            BecomeConstant(node, &left->value);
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
