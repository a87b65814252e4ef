// The third compile pass: a recursive-descent parser from the symbol list to
// the syntax tree of a program or a single expression.
#pragma once

#include "Files/Code/Code_Lex.h"

// Deepest nesting of statements and parenthesised or unary expressions, and
// deepest syntax tree, that the compiler accepts; deeper code is a compile
// error rather than a risk to the machine stack of the later passes.
constexpr int32_t CODE_MAX_NESTING = 1000;

bool Code_Parse_Program(CCode* code, const CodeSymbolList* symbols, CodeNode* root);
bool Code_Parse_Expression(CCode* code, const CodeSymbolList* symbols, CodeNode* root);
