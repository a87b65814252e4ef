// The compiler as the code objects see it: the passes from source text to a
// checked syntax tree, the bytecode generation and the release of the tree.
#pragma once

#include "Files/Code/Value.h"

class CCode;
class VMWriteBuffer;

// Lexer, symbol pass, parser and checks; the tree lands in the code's
// m_pTree. A single-constant expression also gives its constant.
bool Code_Compiler_Parse(CCode* code, bool* isConstant, VMValue* constant);
void Code_Compiler_Generate(CCode* code, VMWriteBuffer* bytecode, VMWriteBuffer* debugPairs);
void Code_Compiler_FreeTree(CCode* code);
// Installs the three passes for every code object; done before main by any
// program that links the execution entry points.
void Code_Compiler_Install();
