// Token and operator codes of the script language and the syntax-tree node
// that the parser builds and both engines walk. The codes double as node
// kinds, assignment operators and operator codes.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

// Token kinds without a fixed text.
constexpr int32_t TOKEN_NAME = 0;
constexpr int32_t TOKEN_NUMBER = 1;
constexpr int32_t TOKEN_STRING = 2;
constexpr int32_t TOKEN_UNKNOWN = -1;
constexpr int32_t TOKEN_END = -2;

// Keywords (also statement node kinds).
constexpr int32_t TOKEN_BEGIN = 11;  // "begin" and "{"
constexpr int32_t TOKEN_ENDBLOCK = 12;  // "end" and "}"
constexpr int32_t TOKEN_IF = 13;
constexpr int32_t TOKEN_THEN = 14;
constexpr int32_t TOKEN_ELSE = 15;
constexpr int32_t TOKEN_WHILE = 16;
constexpr int32_t TOKEN_DO = 17;
constexpr int32_t TOKEN_FOR = 18;
constexpr int32_t TOKEN_UNTIL = 19;
constexpr int32_t TOKEN_REPEAT = 20;
constexpr int32_t TOKEN_EXIT = 21;
constexpr int32_t TOKEN_BREAK = 22;
constexpr int32_t TOKEN_CONTINUE = 23;
constexpr int32_t TOKEN_WITH = 24;
constexpr int32_t TOKEN_RETURN = 25;
constexpr int32_t TOKEN_SWITCH = 26;
constexpr int32_t TOKEN_CASE = 27;
constexpr int32_t TOKEN_DEFAULT = 28;
constexpr int32_t TOKEN_VAR = 29;
constexpr int32_t TOKEN_GLOBALVAR = 30;

// Assignment operators; 101 is also equality inside an expression.
constexpr int32_t TOKEN_ASSIGN = 101;  // "=" and ":="
constexpr int32_t TOKEN_ASSIGN_PLUS = 102;
constexpr int32_t TOKEN_ASSIGN_MINUS = 103;
constexpr int32_t TOKEN_ASSIGN_TIMES = 104;
constexpr int32_t TOKEN_ASSIGN_DIVIDE = 105;
constexpr int32_t TOKEN_ASSIGN_OR = 114;
constexpr int32_t TOKEN_ASSIGN_AND = 115;
constexpr int32_t TOKEN_ASSIGN_XOR = 116;

// Punctuation.
constexpr int32_t TOKEN_OPEN = 106;
constexpr int32_t TOKEN_CLOSE = 107;
constexpr int32_t TOKEN_SEMICOLON = 108;
constexpr int32_t TOKEN_COMMA = 109;
constexpr int32_t TOKEN_ARRAYOPEN = 110;
constexpr int32_t TOKEN_ARRAYCLOSE = 111;
constexpr int32_t TOKEN_DOT = 112;
constexpr int32_t TOKEN_COLON = 113;

// Expression operators.
constexpr int32_t TOKEN_AND = 201;
constexpr int32_t TOKEN_OR = 202;
constexpr int32_t TOKEN_NOT = 203;
constexpr int32_t TOKEN_LESS = 204;
constexpr int32_t TOKEN_LESSEQUAL = 205;
constexpr int32_t TOKEN_EQUAL = 206;
constexpr int32_t TOKEN_NOTEQUAL = 207;
constexpr int32_t TOKEN_GREATEREQUAL = 208;
constexpr int32_t TOKEN_GREATER = 209;
constexpr int32_t TOKEN_PLUS = 210;
constexpr int32_t TOKEN_MINUS = 211;
constexpr int32_t TOKEN_TIMES = 212;
constexpr int32_t TOKEN_DIVIDE = 213;
constexpr int32_t TOKEN_DIV = 214;
constexpr int32_t TOKEN_MOD = 215;
constexpr int32_t TOKEN_XOR = 216;
constexpr int32_t TOKEN_BITOR = 217;
constexpr int32_t TOKEN_BITAND = 218;
constexpr int32_t TOKEN_BITXOR = 219;
constexpr int32_t TOKEN_BITNEGATE = 220;
constexpr int32_t TOKEN_SHIFTLEFT = 221;
constexpr int32_t TOKEN_SHIFTRIGHT = 222;

// Symbol kinds beyond the token kinds.
constexpr int32_t SYMBOL_CONSTANT = 5;
constexpr int32_t SYMBOL_FUNCTION = 6;
constexpr int32_t SYMBOL_VARIABLE = 7;
constexpr int32_t SYMBOL_FAILED_FUNCTION = -1;

// Node kinds beyond the statement kinds above.
constexpr int32_t NODE_EMPTY_PROGRAM = -2;
constexpr int32_t NODE_EMPTY = -1;
constexpr int32_t NODE_CONSTANT = 5;
constexpr int32_t NODE_CALL = 6;
constexpr int32_t NODE_VARIABLE = 7;
constexpr int32_t NODE_SIMPLE_VARIABLE = 8;
constexpr int32_t NODE_CONSTANT_CASE = 31;
constexpr int32_t NODE_ASSIGN = 101;
constexpr int32_t NODE_LIST = 1000;
constexpr int32_t NODE_UNARY = 1010;
constexpr int32_t NODE_BINARY = 1011;

// Instance code of a variable written without an instance.
constexpr int32_t INSTANCE_UNSPECIFIED = -6;

// One node of a syntax tree. A node owns its value and its children, which
// sit contiguously in one memory-manager block. All-zero memory is a valid
// (empty) node, so a node can be embedded in a zero-filled record.
struct CodeNode {
    int32_t kind;
    int32_t id;        // operator code, function id or variable id
    int32_t instance;  // instance code of a simple variable
    VMValue value;     // a constant's value
    int32_t count;
    CodeNode* children;
    int32_t position;  // byte offset into the source text
    // A constant folded for the bytecode whose operation leaves an entry
    // other than a real or a text there: that entry's type (VT_BOOL,
    // VT_INT32, VT_INT64; the value an int32 or int64), so the constant is
    // pushed as the operation's result would be. 0 for any other constant.
    uint8_t stackType;
};

// Empties the node (kind -1, no children, no value) at the given position.
void CodeNode_Reset(CodeNode* node, int32_t position);
// Releases the node's value and its whole subtree; frees the node itself when asked.
void CodeNode_Free(CodeNode* node, bool freeNode);
// Deep copy; whatever target held is released first.
void CodeNode_Copy(CodeNode* target, const CodeNode* source);
// Appends an empty child at the given position and returns it. The children
// block may move, so earlier child pointers are invalidated.
CodeNode* CodeNode_AddChild(CodeNode* node, int32_t position);
