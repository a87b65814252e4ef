#include "Files/Code/Code_Lex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompilerTestSupport.h"

using compilertest::Compile;
using compilertest::ErrorMessage;

namespace {

// Token kinds of a text, the end token included.
std::vector<int32_t> Kinds(const std::string& text) {
    CCode code(text.c_str(), false);
    CodeTokenList tokens;
    EXPECT_TRUE(Code_Lex(&code, &tokens)) << text;
    std::vector<int32_t> kinds;
    for (const CodeToken& t : tokens) kinds.push_back(t.kind);
    return kinds;
}

CodeTokenList Tokens(const std::string& text) {
    static std::string keep;
    keep = text;
    CCode code(keep.c_str(), false);
    CodeTokenList tokens;
    EXPECT_TRUE(Code_Lex(&code, &tokens));
    return tokens;
}

struct KindCase {
    const char* text;
    std::vector<int32_t> kinds;
};

TEST(Lexer, OperatorsKeywordsAndPunctuation) {
    const KindCase cases[] = {
        {"a<>b", {0, 207, 0, -2}},
        {"a!=b", {0, 207, 0, -2}},
        {"a=b", {0, 101, 0, -2}},
        {"a:=b", {0, 101, 0, -2}},
        {"&& and || or ^^ xor ! not", {201, 201, 202, 202, 216, 216, 203, 203, -2}},
        {"+= -= *= /= |= &= ^=", {102, 103, 104, 105, 114, 115, 116, -2}},
        {"< <= == >= > << >>", {204, 205, 206, 208, 209, 221, 222, -2}},
        {"+ - * / div % mod | & ^ ~", {210, 211, 212, 213, 214, 215, 215, 217, 218, 219, 220, -2}},
        {"( ) ; , [ ] . : { }", {106, 107, 108, 109, 110, 111, 112, 113, 11, 12, -2}},
        {"begin end if then else while do for until repeat", {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, -2}},
        {"exit break continue with return switch case default var globalvar",
         {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, -2}},
        // Keywords are case-sensitive; capitals make a plain name.
        {"If WHILE Var", {0, 0, 0, -2}},
        // A line comment ends at the line break; a block comment may span lines.
        {"x = 10 // note\ny", {0, 101, 1, 0, -2}},
        {"x /* a\n b */ y", {0, 0, -2}},
        {"x /* never closed", {0, -2}},
        // Non-ASCII bytes outside strings are blanks: they split a name.
        {"caf\xC3\xA9t", {0, 0, -2}},
        // A number followed by a dot and a name: "5." is the number.
        {"5.x", {1, 0, -2}},
        {"1.2.3", {1, 1, -2}},
        {"", {-2}},
    };
    for (const KindCase& c : cases) EXPECT_EQ(Kinds(c.text), c.kinds) << c.text;
}

TEST(Lexer, TokenTextsAndPositions) {
    CodeTokenList t = Tokens("s = 'say \"hi\"' + \"it's\"");
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[2].kind, TOKEN_STRING);
    EXPECT_EQ(t[2].text, "say \"hi\"");
    EXPECT_EQ(t[2].position, 5);  // first character after the quote
    EXPECT_EQ(t[4].text, "it's");
    EXPECT_EQ(t[3].position, 15);

    // An unterminated string runs to the end of the text, keeping two pad spaces.
    t = Tokens("x = 'abc");
    EXPECT_EQ(t[2].text, "abc  ");
    EXPECT_EQ(t.back().kind, TOKEN_END);
}

TEST(Lexer, UnknownCharacterIsACompileErrorWithLineAndColumn) {
    auto c = Compile("x = 1;\ny = 2 ? 3;");
    EXPECT_FALSE(c->ok);
    EXPECT_EQ(c->error, "Error in code at line 2:\n   y = 2 ? 3;\n\nat position 7: Unexpected symbol.");
    for (const char* text : {"#", "@", "\\", "`", "?"}) {
        auto e = Compile(text);
        EXPECT_EQ(ErrorMessage(e->error), "Unexpected symbol.") << text;
    }
}

TEST(Lexer, OverlongNameIsRejected) {
    auto c = Compile("a" + std::string(499, 'b') + " = 1");
    EXPECT_EQ(ErrorMessage(c->error), "Name too long.");
    auto ok = Compile(std::string(499, 'n') + " = 1");
    EXPECT_TRUE(ok->ok) << ok->error;
}

class SymbolPass : public compilertest::CompilerTest {};

TEST_F(SymbolPass, NumbersNamesAndStrings) {
    std::string text = "$FF $ .5 5. 12.25 two (1,2) zz 'q' true";
    CCode code(text.c_str(), false);
    CodeTokenList tokens;
    CodeSymbolList symbols;
    ASSERT_TRUE(Code_Lex(&code, &tokens));
    ASSERT_TRUE(Code_Symbols_Build(&code, &tokens, &symbols));
    ASSERT_EQ(symbols.size(), 15u);
    const double numbers[] = {255, 0, 0.5, 5, 12.25};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(symbols[i].kind, SYMBOL_CONSTANT);
        EXPECT_EQ(symbols[i].value.real, numbers[i]) << i;
    }
    // A function name followed by white space and "(" is still a call.
    EXPECT_EQ(symbols[5].kind, SYMBOL_FUNCTION);
    EXPECT_EQ(symbols[5].id, 1);
    EXPECT_EQ(symbols[11].kind, SYMBOL_VARIABLE);
    EXPECT_EQ(symbols[11].id, Code_Variable_Find("zz"));
    EXPECT_EQ(symbols[12].value.kind, VALUE_STRING);
    EXPECT_STREQ(symbols[12].value.str, "q");
    EXPECT_EQ(symbols[13].kind, SYMBOL_CONSTANT);  // a named constant
    EXPECT_EQ(symbols[13].value.real, 1.0);
    Code_Symbols_Free(&symbols);
}

TEST_F(SymbolPass, UnknownFunctionNamesTheFunction) {
    auto c = Compile("x = 1; nosuch(2)");
    EXPECT_FALSE(c->ok);
    EXPECT_EQ(c->error, "Error in code at line 1:\n   x = 1; nosuch(2)\n\nat position 8: Unknown function or script: nosuch");
    // Without "(" the same name is a plain variable.
    EXPECT_TRUE(Compile("nosuch = 2")->ok);
}

}  // namespace
