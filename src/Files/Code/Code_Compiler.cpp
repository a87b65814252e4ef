// Runs the compile passes for a code object and hands the tree to the
// generator.
#include "Files/Code/Code_Compiler.h"

#include "Files/Code/Code_Check.h"
#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Gen.h"
#include "Files/Code/Code_Lex.h"
#include "Files/Code/Code_Parse.h"
#include "Files/Code/Code_Tree.h"
#include "Files/Code/VMBytecode.h"
#include "Platform/MemoryManager.h"

// The passes are joined by && since each works on what the one before produced, so the first
// failure skips the rest. The token and symbol lists are freed on both outcomes; only the tree
// outlives the call.
bool Code_Compiler_Parse(CCode* code, bool* isConstant, VMValue* constant) {
    *isConstant = false;
    Code_Compiler_FreeTree(code);
    code->m_pTree = static_cast<CodeNode*>(MEM_ALLOC(sizeof(CodeNode)));
    // The root needs a valid kind at once, because a failure in Code_Lex sends it to CodeNode_Free
    // before a parser has filled it.
    code->m_pTree->kind = NODE_EMPTY;
    CodeTokenList tokens;
    CodeSymbolList symbols;
    bool expression = code->m_Kind == CODE_KIND_EXPRESSION;
    bool ok = Code_Lex(code, &tokens) && Code_Symbols_Build(code, &tokens, &symbols) &&
              (expression ? Code_Parse_Expression(code, &symbols, code->m_pTree)
                          : Code_Parse_Program(code, &symbols, code->m_pTree)) &&
              Code_Check(code, code->m_pTree);
    Code_Symbols_Free(&symbols);
    Code_Token_FreeList(&tokens);
    if (!ok) {
        // A code that failed to compile keeps no partial tree.
        Code_Compiler_FreeTree(code);
        return false;
    }
    if (expression && code->m_pTree->kind == NODE_CONSTANT) {
        *isConstant = true;
        // A VT_BOOL with any non-zero v32 gives 1.0. A VT_INT64 beyond 2^53 may be rounded, as a
        // double cannot hold every such integer.
        const CodeNode* root = code->m_pTree;
        // A folded truth or integer is what the expression's value becomes: a real.
        if (root->stackType == VT_INT64) Value_SetReal(constant, double(root->value.v64));
        else if (root->stackType == VT_BOOL) Value_SetReal(constant, root->value.v32 != 0 ? 1.0 : 0.0);
        else if (root->stackType == VT_INT32) Value_SetReal(constant, root->value.v32);
        else Value_Copy(constant, &root->value);
    }
    return true;
}

void Code_Compiler_Generate(CCode* code, VMWriteBuffer* bytecode, VMWriteBuffer* debugPairs) {
    // Without a tree both buffers stay empty, and CCode::Compile then stores a null m_pVMCode.
    if (code->m_pTree == nullptr) return;
    CodeGen gen;
    CodeGen_Init(&gen, code, bytecode, debugPairs);
    if (code->m_Kind == CODE_KIND_EXPRESSION) {
        CodeGen_Expression(&gen, code->m_pTree);
    } else {
        CodeGen_Program(&gen, code->m_pTree);
    }
}

void Code_Compiler_FreeTree(CCode* code) {
    CodeNode_Free(code->m_pTree, true);
    // Nulled so that neither the destructor nor the next parse frees the same nodes twice.
    code->m_pTree = nullptr;
}

// Must run before CCode::Compile, which records an error while parse is null.
void Code_Compiler_Install() {
    g_CodeCompilerPasses.parse = Code_Compiler_Parse;
    g_CodeCompilerPasses.generate = Code_Compiler_Generate;
    g_CodeCompilerPasses.freeTree = Code_Compiler_FreeTree;
}
