// The first two compile passes: the lexer cuts source text into tokens and
// the symbol pass turns each token into a symbol that already says what a
// name means (function, constant or variable).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Files/Code/Code_Tree.h"

class CCode;

struct CodeToken {
    int32_t kind;
    std::string text;  // for strings: without the quotes
    int32_t position;  // byte offset into the source text
};

struct CodeSymbol {
    int32_t kind;      // SYMBOL_* or the token kind
    int32_t id;        // function id or variable id
    VMValue value;     // a constant's value; owns its text
    int32_t position;
};

using CodeTokenList = std::vector<CodeToken>;
using CodeSymbolList = std::vector<CodeSymbol>;

// Longest name the lexer accepts; a longer one is a compile error.
constexpr size_t CODE_MAX_NAME_LENGTH = 499;

bool Code_Lex(CCode* code, CodeTokenList* tokens);
// The start of the compile error for a call of a name nothing defines.
constexpr const char* kCodeUnknownRoutine = "Unknown function or script: ";
bool Code_Symbols_Build(CCode* code, const CodeTokenList* tokens, CodeSymbolList* symbols);
void Code_Token_FreeList(CodeTokenList* tokens);
void Code_Symbols_Free(CodeSymbolList* symbols);
