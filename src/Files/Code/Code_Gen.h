// The bytecode generator: one pass over a checked syntax tree, emitting the
// package bytecode format with a compile-time type stack that mirrors the
// interpreter's value stack, so every instruction carries its operand types.
#pragma once

#include <cstdint>
#include <vector>

#include "Files/Code/Code_Tree.h"

class CCode;
class VMWriteBuffer;

// Entries the type stack starts with; deeper expressions grow it, as the
// interpreter's value stack grows with them.
constexpr int32_t CODEGEN_TYPE_STACK_SIZE = 1024;

struct CodeGenLabel {
    CodeGenLabel* enclosing = nullptr;  // next outer label of the same chain
    const char* name = "";              // for reading only
    int32_t offset = 0;                 // byte offset once placed
    std::vector<int32_t> pending;       // branch words waiting for the label
    bool placed = false;
    int32_t breaks = 0;                 // breaks that jumped here
};

// Maps a string constant to its push.s operand. The default keeps the text
// in the code's own buffer; the package writer maps into its string table.
using CodeGenStringResolver = int32_t (*)(const char* text, void* user);
// Used by every compile while set (the package writer's string table).
extern CodeGenStringResolver g_CodeGenStringResolver;
extern void* g_CodeGenStringResolverUser;
// Set by the package writer: each statement gets a debug pair (its first
// instruction, its source position) so the package's debug file can name
// source lines. The runtime's own compiles keep no pairs.
extern bool g_CodeGenSourcePairs;

struct CodeGen {
    CCode* code = nullptr;
    VMWriteBuffer* writer = nullptr;       // not owned
    VMWriteBuffer* debugWriter = nullptr;  // not owned; generated code has no source pairs
    std::vector<uint8_t> types;
    int32_t depth = 0;
    int32_t maxDepth = 0;
    CodeGenLabel* breakLabel = nullptr;
    CodeGenLabel* continueLabel = nullptr;
    // Switch values that a "continue" has to discard: the type of each open
    // switch and the continue label that was innermost when it opened.
    std::vector<std::pair<uint8_t, CodeGenLabel*>> switches;
    CodeGenStringResolver stringResolver = nullptr;
    void* stringResolverUser = nullptr;
    bool sourcePairs = false;
};

// Generates into the two writers, which the caller owns and finishes.
void CodeGen_Init(CodeGen* gen, CCode* code, VMWriteBuffer* writer, VMWriteBuffer* debugWriter);
// The statements of a program (an empty program generates nothing).
void CodeGen_Program(CodeGen* gen, const CodeNode* root);
// An expression whose value is left on the stack as a full value.
void CodeGen_Expression(CodeGen* gen, const CodeNode* root);

// The type the generator converts an operand of the binary operator (a
// token code) to, from the type it has (the same type: no conversion).
uint8_t CodeGen_OperandType(int32_t op, uint8_t type, bool left);
// Likewise for the operand of not, unary minus and ~.
uint8_t CodeGen_UnaryOperandType(int32_t op, uint8_t type);
// The instruction of a binary operator (a token code).
uint8_t CodeGen_BinaryOpcode(int32_t op);
