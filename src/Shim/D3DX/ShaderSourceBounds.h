// Bounds a shader source must keep before it reaches the compiler libraries:
// their preprocessor expands macros without limit and their parsers and tree
// walks recurse once per nesting level, so a hostile source could exhaust the
// memory or the stack of the game.
#pragma once

#include <cstddef>
#include <string>

// Most tokens a source may expand to (all macros applied).
constexpr size_t kShaderMaxTokens = size_t(1) << 18;
// Most tokens one statement may hold: each operator is a level of the tree.
constexpr size_t kShaderMaxStatementTokens = size_t(1) << 14;
// Deepest nesting of brackets and control statements (else-if chains count).
constexpr int kShaderMaxNesting = 200;

// True when the source keeps every bound; otherwise false with *why set to a
// line naming the bound it passed.
bool ShaderSource_WithinBounds(const char* text, size_t length, std::string* why);

// The bounds. The game checks with these; the fuzz target with smaller ones,
// so that each of its runs stays short while taking every path.
struct ShaderSourceLimits {
    size_t tokens = kShaderMaxTokens;
    size_t statementTokens = kShaderMaxStatementTokens;
    int nesting = kShaderMaxNesting;
    // Tokens handled by the expander at every level (arguments,
    // substitutions, output): bounds its time and memory whatever the macros do.
    size_t work = size_t(1) << 21;
    // Tokens lexed from the text itself, directives' own included.
    size_t sourceTokens = size_t(1) << 19;
    // Bytes of the tokens made by ## (each is kept for the whole check).
    size_t pastedBytes = size_t(1) << 24;
    // Macro invocations nested inside arguments of others.
    int argumentDepth = 32;
};
bool ShaderSource_WithinLimits(const char* text, size_t length, const ShaderSourceLimits& limits, std::string* why);

// On preprocessed text: true when a name is declared twice at global scope
// (*name set), which no valid source does and which the compiler library
// cannot take without crashing. Function prototypes and overloads are not
// declarations of a name here.
bool ShaderSource_DeclaresGlobalTwice(const char* text, size_t length, std::string* name);
