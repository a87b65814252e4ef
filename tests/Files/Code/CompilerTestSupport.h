// Helpers for the compiler tests: compiling a text through every pass and
// printing a syntax tree as a compact S-expression.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Check.h"
#include "Files/Code/Code_Compiler.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/VMBytecode.h"
#include "Files/Code/Code_Lex.h"
#include "Files/Code/Code_Parse.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Variable/Variable_Main.h"

namespace compilertest {

// A compiled code object over its own copy of the text.
struct Compiled {
    // The code object is built over this string's buffer. Members are destroyed in reverse order,
    // so the text has to stay declared before the code in order to outlive it.
    std::string text;
    std::unique_ptr<CCode> code;
    bool ok = false;
    std::string error;
};

// The object lives on the heap and is handed out by pointer, so the text stays at one address; a
// short std::string holds its characters inside itself, and moving it would move them. The code is
// built from the member and not from the parameter, which is often a temporary.
inline std::unique_ptr<Compiled> Compile(const std::string& text, bool expression = false) {
    auto c = std::make_unique<Compiled>();
    c->text = text;
    c->code = std::make_unique<CCode>(c->text.c_str(), expression);
    Code_Compiler_Install();
    c->ok = c->code->Compile("test");
    // The message is copied because CodeErrorText is global and a later compile can replace it.
    if (!c->ok && CodeErrorText != nullptr) c->error = CodeErrorText;
    return c;
}

// The message part of the last compile error ("... at position N: message").
inline std::string ErrorMessage(const std::string& fullText) {
    // The search starts at the last "position ", because the message quotes source text that may
    // hold a ": " of its own. From "at position 7: Unexpected symbol." it returns "Unexpected
    // symbol.". Without "position " the search starts past the end, finds nothing, and the text
    // comes back whole.
    size_t at = fullText.find(": ", fullText.rfind("position "));
    return at == std::string::npos ? fullText : fullText.substr(at + 2);
}

// The codes are the token kinds of the lexer. Spellings that share a kind print alike: <> and !=
// are both 207 and come out as !=.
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

// Declared ahead because PrintChildren and Print call each other, and the overload for a code
// object needs it too.
inline std::string Print(const CodeNode* n);
inline std::string Print(const CCode* code) { return code->m_pTree != nullptr ? Print(code->m_pTree) : "<no tree>"; }

// Each child brings its own leading space, so a node without children prints as "(call0)". A
// caller that has already printed the first child passes from = 1.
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
            // A constant folded to a truth or an integer entry shows its type.
            if (n->stackType == VT_INT64) std::snprintf(buffer, sizeof buffer, "%lld:l", (long long)n->value.v64);
            else if (n->stackType == VT_INT32) std::snprintf(buffer, sizeof buffer, "%d:i", n->value.v32);
            else if (n->stackType == VT_BOOL) std::snprintf(buffer, sizeof buffer, "%d:b", n->value.v32);
            else std::snprintf(buffer, sizeof buffer, "%g", n->value.real);
            // %g keeps six significant digits, so reals that differ only beyond those print the
            // same; compare the node's value where that matters.
            return buffer;
        case NODE_CALL: return "(call" + std::to_string(n->id) + PrintChildren(n) + ")";
        case NODE_SIMPLE_VARIABLE: {
            std::string name = Code_Variable_GetName(n->id);
            // Instance -6 is what a bare name gets, so it is left out. With instance 3 the name a
            // prints as a@3.
            return n->instance == -6 ? name : name + "@" + std::to_string(n->instance);
        }
        case NODE_VARIABLE:
            // The first child is the instance expression and the others are array indices, so a[b]
            // prints as (. -6 a b).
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

// The names the compiler tests resolve: built-ins f (any count, id 0),
// two (id 1) and count (its argument count, id 2), the built-in constants plus obj (3) and greeting ("hi"), and
// the built-in variable x.
class CompilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Ids are handed out in order of registration, and the expected trees contain them, as in
        // call0. The table must be emptied first and the order below kept, or those ids shift.
        Code_Function_Free();
        Code_Function_Register("f", nullptr, -1);
        Code_Function_Register("two", nullptr, 2);
        Code_Function_Register("count", [](VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue*) {
            Value_SetReal(result, argc);
        }, -1);
        Code_Constant_Free();
        Code_Constant_RegisterBuiltins();
        Code_Constant_AddReal("obj", 3);
        VMValue greeting{};
        Value_SetString(&greeting, "hi");
        Code_Constant_Register("greeting", &greeting);
        // Registration keeps its own copy of the string, so the local value is released at once.
        Value_Free(&greeting);
        // TearDown does not remove built-in variables, so x may remain from an earlier test and is
        // added just once.
        if (Variable_BuiltIn_Find("x") < 0) Variable_BuiltIn_Add("x", nullptr, nullptr);
    }
    void TearDown() override {
        Code_Function_Free();
        Code_Constant_Free();
    }
};

}  // namespace compilertest
