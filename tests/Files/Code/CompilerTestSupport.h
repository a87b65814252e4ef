// Helpers for the compiler tests: compiling a text through every pass and
// printing a syntax tree as a compact S-expression.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Files/Code/CodeStub.h"
#include "Files/Code/Code_Check.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Lex.h"
#include "Files/Code/Code_Parse.h"
#include "Files/Code/Code_Variable.h"

namespace compilertest {

inline bool CompileCode(CCode* code) {
    CodeTokenList tokens;
    CodeSymbolList symbols;
    bool ok = Code_Lex(code, &tokens) && Code_Symbols_Build(code, &tokens, &symbols) &&
              (code->kind == 2 ? Code_Parse_Expression(code, &symbols, &code->tree)
                               : Code_Parse_Program(code, &symbols, &code->tree)) &&
              Code_Check(code, &code->tree);
    if (ok && code->kind == 2 && code->tree.kind == NODE_CONSTANT) {
        code->kind = 3;
        Value_Copy(&code->constant, &code->tree.value);
    }
    if (ok) code->compiled = 1;
    Code_Symbols_Free(&symbols);
    Code_Token_FreeList(&tokens);
    return ok;
}

// A compiled code object over its own copy of the text.
struct Compiled {
    std::string text;
    std::unique_ptr<CCode> code;
    bool ok = false;
    std::string error;
};

inline std::unique_ptr<Compiled> Compile(const std::string& text, bool expression = false) {
    auto c = std::make_unique<Compiled>();
    c->text = text;
    c->code = std::make_unique<CCode>(c->text.c_str(), expression);
    c->ok = CompileCode(c->code.get());
    if (!c->ok && CodeErrorText != nullptr) c->error = CodeErrorText;
    return c;
}

// The message part of the last compile error ("... at position N: message").
inline std::string ErrorMessage(const std::string& fullText) {
    size_t at = fullText.find(": ", fullText.rfind("position "));
    return at == std::string::npos ? fullText : fullText.substr(at + 2);
}

inline const char* OperatorText(int32_t op) {
    switch (op) {
        case 101: return "=";   case 102: return "+=";  case 103: return "-=";  case 104: return "*=";
        case 105: return "/=";  case 114: return "|=";  case 115: return "&=";  case 116: return "^=";
        case 201: return "and"; case 202: return "or";  case 203: return "not"; case 204: return "<";
        case 205: return "<=";  case 206: return "==";  case 207: return "!=";  case 208: return ">=";
        case 209: return ">";   case 210: return "+";   case 211: return "-";   case 212: return "*";
        case 213: return "/";   case 214: return "div"; case 215: return "mod"; case 216: return "xor";
        case 217: return "|";   case 218: return "&";   case 219: return "^";   case 220: return "~";
        case 221: return "<<";  case 222: return ">>";  default: return "?";
    }
}

inline std::string Print(const CodeNode* n);

inline std::string PrintChildren(const CodeNode* n, int32_t from = 0) {
    std::string s;
    for (int32_t i = from; i < n->count; ++i) s += " " + Print(&n->children[i]);
    return s;
}

inline std::string Print(const CodeNode* n) {
    char buffer[64];
    switch (n->kind) {
        case NODE_CONSTANT:
            if (n->value.kind == VALUE_STRING) return std::string("'") + (n->value.str ? n->value.str : "") + "'";
            std::snprintf(buffer, sizeof buffer, "%g", n->value.real);
            return buffer;
        case NODE_CALL: return "(call" + std::to_string(n->id) + PrintChildren(n) + ")";
        case NODE_SIMPLE_VARIABLE: {
            std::string name = Code_Variable_GetName(n->id);
            return n->instance == -6 ? name : name + "@" + std::to_string(n->instance);
        }
        case NODE_VARIABLE:
            return std::string("(. ") + Print(&n->children[0]) + " " + Code_Variable_GetName(n->id) +
                   PrintChildren(n, 1) + ")";
        case NODE_UNARY:
        case NODE_BINARY:
        case NODE_ASSIGN: return std::string("(") + OperatorText(n->id) + PrintChildren(n) + ")";
        case NODE_LIST: return "{" + PrintChildren(n) + " }";
        case NODE_EMPTY: return "_";
        case NODE_EMPTY_PROGRAM: return "<empty>";
        default: return "(" + std::to_string(n->kind) + PrintChildren(n) + ")";
    }
}

}  // namespace compilertest
