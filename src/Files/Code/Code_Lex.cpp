// Lexer and symbol pass of the script compiler.
#include "Files/Code/Code_Lex.h"

#include <cstring>
#include <vector>

#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"

namespace {

// The source followed by three spaces; kept between compiles and only grown.
std::vector<char> s_scanBuffer;
// Counts the three pad spaces too and marks the end of the scan; the buffer itself may be larger
// after an earlier, longer source.
int32_t s_scanLength = 0;
int32_t s_scanPos = 0;

struct Keyword {
    const char* text;
    int32_t code;
};

// Matching is case-sensitive. NextToken looks a word up here only when it has 2 to 9 characters,
// so a keyword outside that range also needs the bounds there changed.
const Keyword kKeywords[] = {
    {"begin", TOKEN_BEGIN},   {"end", TOKEN_ENDBLOCK},    {"if", TOKEN_IF},
    {"then", TOKEN_THEN},     {"else", TOKEN_ELSE},       {"while", TOKEN_WHILE},
    {"do", TOKEN_DO},         {"for", TOKEN_FOR},         {"until", TOKEN_UNTIL},
    {"repeat", TOKEN_REPEAT}, {"exit", TOKEN_EXIT},       {"break", TOKEN_BREAK},
    {"continue", TOKEN_CONTINUE}, {"with", TOKEN_WITH},   {"return", TOKEN_RETURN},
    {"switch", TOKEN_SWITCH}, {"case", TOKEN_CASE},       {"default", TOKEN_DEFAULT},
    {"var", TOKEN_VAR},       {"globalvar", TOKEN_GLOBALVAR},
    {"and", TOKEN_AND},       {"or", TOKEN_OR},           {"not", TOKEN_NOT},
    {"div", TOKEN_DIV},       {"mod", TOKEN_MOD},         {"xor", TOKEN_XOR},
};

struct Operator {
    const char* text;
    int32_t code;
};

// Tried before the single characters, so "<=" becomes one token and not "<" followed by "=".
// Several spellings share a code, as "&&" does with the word "and", and the parser cannot tell
// them apart.
const Operator kTwoCharOperators[] = {
    {":=", TOKEN_ASSIGN},        {"+=", TOKEN_ASSIGN_PLUS},  {"-=", TOKEN_ASSIGN_MINUS},
    {"*=", TOKEN_ASSIGN_TIMES},  {"/=", TOKEN_ASSIGN_DIVIDE}, {"&&", TOKEN_AND},
    {"&=", TOKEN_ASSIGN_AND},    {"||", TOKEN_OR},           {"|=", TOKEN_ASSIGN_OR},
    {"<=", TOKEN_LESSEQUAL},     {"<>", TOKEN_NOTEQUAL},     {"<<", TOKEN_SHIFTLEFT},
    {"==", TOKEN_EQUAL},         {"!=", TOKEN_NOTEQUAL},     {">=", TOKEN_GREATEREQUAL},
    {">>", TOKEN_SHIFTRIGHT},    {"^=", TOKEN_ASSIGN_XOR},   {"^^", TOKEN_XOR},
};

// A single "=" gives TOKEN_ASSIGN wherever it stands; the parser decides from the context whether
// it assigns or compares.
int32_t OneCharOperator(char c) {
    switch (c) {
        case '{': return TOKEN_BEGIN;
        case '}': return TOKEN_ENDBLOCK;
        case '=': return TOKEN_ASSIGN;
        case '(': return TOKEN_OPEN;
        case ')': return TOKEN_CLOSE;
        case ';': return TOKEN_SEMICOLON;
        case ',': return TOKEN_COMMA;
        case '[': return TOKEN_ARRAYOPEN;
        case ']': return TOKEN_ARRAYCLOSE;
        case '.': return TOKEN_DOT;
        case ':': return TOKEN_COLON;
        case '!': return TOKEN_NOT;
        case '<': return TOKEN_LESS;
        case '>': return TOKEN_GREATER;
        case '+': return TOKEN_PLUS;
        case '-': return TOKEN_MINUS;
        case '*': return TOKEN_TIMES;
        case '/': return TOKEN_DIVIDE;
        case '%': return TOKEN_MOD;
        case '|': return TOKEN_BITOR;
        case '&': return TOKEN_BITAND;
        case '^': return TOKEN_BITXOR;
        case '~': return TOKEN_BITNEGATE;
        default: return TOKEN_UNKNOWN;
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Reads past the end give '\0', which is no digit, letter or operator, so callers can look ahead
// without a bounds test. A loop that accepts '\0', such as the blank skipper, must test the length
// itself.
char At(int32_t pos) { return pos < s_scanLength ? s_scanBuffer[static_cast<size_t>(pos)] : '\0'; }

// Skips blanks (every byte whose signed value is at most 32, so also the
// bytes of non-ASCII characters) and comments.
void SkipBlanksAndComments() {
    // Goes round again after each comment, since blanks or another comment may follow it.
    for (;;) {
        while (s_scanPos < s_scanLength && static_cast<signed char>(At(s_scanPos)) <= 32) ++s_scanPos;
        if (At(s_scanPos) == '/' && At(s_scanPos + 1) == '/') {
            s_scanPos += 2;
            while (s_scanPos < s_scanLength && At(s_scanPos) != '\r' && At(s_scanPos) != '\n') ++s_scanPos;
            // Takes one line-end character; the '\n' of a "\r\n" pair is then skipped as a blank.
            if (s_scanPos < s_scanLength) ++s_scanPos;
            continue;
        }
        if (At(s_scanPos) == '/' && At(s_scanPos + 1) == '*') {
            s_scanPos += 2;
            while (s_scanPos < s_scanLength && !(At(s_scanPos) == '*' && At(s_scanPos + 1) == '/')) ++s_scanPos;
            // An unclosed comment swallows the rest of the source without an error.
            s_scanPos = s_scanPos < s_scanLength ? s_scanPos + 2 : s_scanLength;
            continue;
        }
        return;
    }
}

// Takes the half-open range from..to; equal bounds give an empty text.
std::string Slice(int32_t from, int32_t to) {
    return std::string(&s_scanBuffer[static_cast<size_t>(from)], static_cast<size_t>(to - from));
}

// Reads one token at s_scanPos and leaves the position just behind it. At the end of the source it
// yields TOKEN_END.
void NextToken(CodeToken* token) {
    SkipBlanksAndComments();
    token->text.clear();
    token->position = s_scanPos;
    if (s_scanPos >= s_scanLength) {
        token->kind = TOKEN_END;
        return;
    }
    int32_t start = s_scanPos;
    char c = At(start);
    // The "$" stays in the text, since NumberValue recognises hexadecimal by it. A "$" with no
    // digits behind it is still a number, of value 0.
    if (c == '$') {
        ++s_scanPos;
        while (IsHexDigit(At(s_scanPos))) ++s_scanPos;
        token->kind = TOKEN_NUMBER;
        token->text = Slice(start, s_scanPos);
        return;
    }
    // A dot starts a number only when a digit follows; otherwise it is the member operator. One
    // dot is taken per number, so "1.2.3" splits into "1.2" and ".3", while "5." is a single
    // token.
    if (IsDigit(c) || (c == '.' && IsDigit(At(start + 1)))) {
        bool seenDot = false;
        while (IsDigit(At(s_scanPos)) || (At(s_scanPos) == '.' && !seenDot)) {
            if (At(s_scanPos) == '.') seenDot = true;
            ++s_scanPos;
        }
        token->kind = TOKEN_NUMBER;
        token->text = Slice(start, s_scanPos);
        return;
    }
    if (IsLetter(c)) {
        while (IsLetter(At(s_scanPos)) || IsDigit(At(s_scanPos))) ++s_scanPos;
        token->kind = TOKEN_NAME;
        token->text = Slice(start, s_scanPos);
        size_t length = token->text.size();
        // The shortest keywords have 2 letters and the longest, "globalvar", has 9; other lengths
        // skip the table.
        if (length >= 2 && length <= 9) {
            for (const Keyword& k : kKeywords) {
                if (token->text == k.text) {
                    token->kind = k.code;
                    break;
                }
            }
        }
        return;
    }
    // The text runs to the next quote of the same kind, so the other kind may appear inside. There
    // are no escape sequences, and line breaks are kept.
    if (c == '"' || c == '\'') {
        int32_t from = start + 1;
        int32_t to = from;
        // An unterminated string runs to the end, keeping two of the three pad spaces.
        while (to < s_scanLength - 1 && At(to) != c) ++to;
        token->kind = TOKEN_STRING;
        // Errors about a string point at its first character, not at the quote.
        token->position = from;
        token->text = Slice(from, to);
        s_scanPos = At(to) == c ? to + 1 : s_scanLength;
        return;
    }
    if (s_scanPos + 2 <= s_scanLength) {
        for (const Operator& op : kTwoCharOperators) {
            if (op.text[0] == c && op.text[1] == At(start + 1)) {
                token->kind = op.code;
                s_scanPos += 2;
                return;
            }
        }
    }
    // The scan does not move past an unknown character; Code_Lex must stop at this token, or it
    // would read the same one forever.
    token->kind = OneCharOperator(c);
    if (token->kind != TOKEN_UNKNOWN) ++s_scanPos;
}

// Expects text cut by NextToken, as characters are not checked here. "$1F" gives 1, then 1 * 16 +
// 15 = 31. "12.5" gives 12, then adds 5 * 0.1. Summing in a double means long numbers lose
// precision instead of wrapping.
double NumberValue(const std::string& text) {
    double value = 0.0;
    if (!text.empty() && text[0] == '$') {
        for (size_t i = 1; i < text.size(); ++i) {
            char c = text[i];
            int digit = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
            value = value * 16.0 + digit;
        }
        return value;
    }
    size_t i = 0;
    for (; i < text.size() && text[i] != '.'; ++i) value = value * 10.0 + (text[i] - '0');
    double step = 1.0;
    // The first ++i steps over the dot; without a dot, i already equals the size and the loop does
    // not run.
    for (++i; i < text.size(); ++i) {
        step /= 10.0;
        value += (text[i] - '0') * step;
    }
    return value;
}

}  // namespace

// On success the list ends with exactly one TOKEN_END, which the parser relies on to stay in
// bounds. On failure the tokens read so far remain, without that end mark. The scan state is
// shared by all calls, so two compiles cannot lex at the same time.
bool Code_Lex(CCode* code, CodeTokenList* tokens) {
    CodeErrorFlag = 0;
    tokens->clear();
    const char* source = code->m_pSource != nullptr ? code->m_pSource : "";
    size_t length = std::strlen(source);
    // Keeps the length plus padding within int32_t, the type of every position.
    if (length > static_cast<size_t>(INT32_MAX) - 8) {
        Code_Error_Compile(code, 0, "Code too long.");
        return false;
    }
    if (s_scanBuffer.size() < length + 3) s_scanBuffer.resize(length + 3);
    std::memcpy(s_scanBuffer.data(), source, length);
    // Written on each compile, because the reused buffer may still hold text of an earlier source
    // at this place.
    std::memset(s_scanBuffer.data() + length, ' ', 3);
    s_scanLength = static_cast<int32_t>(length + 3);
    s_scanPos = 0;
    if (code->m_pSource == nullptr) s_scanLength = 0;
    for (;;) {
        CodeToken token;
        NextToken(&token);
        if (token.kind == TOKEN_UNKNOWN) {
            Code_Error_Compile(code, token.position, "Unexpected symbol.");
            return false;
        }
        if (token.kind == TOKEN_NAME && token.text.size() > CODE_MAX_NAME_LENGTH) {
            Code_Error_Compile(code, token.position, "Name too long.");
            return false;
        }
        // The end is found behind the padding; for 10 bytes of source that is position 13, which
        // is pulled back to 10 so that errors stay inside the text.
        if (token.kind == TOKEN_END) token.position = std::min(token.position, static_cast<int32_t>(length));
        tokens->push_back(std::move(token));
        if (tokens->back().kind == TOKEN_END) return true;
    }
}

// Makes one symbol per token in the same order, so the end token becomes the end symbol. Stops at
// the first error and returns false.
bool Code_Symbols_Build(CCode* code, const CodeTokenList* tokens, CodeSymbolList* symbols) {
    CodeErrorFlag = 0;
    symbols->clear();
    symbols->reserve(tokens->size());
    for (size_t i = 0; i < tokens->size(); ++i) {
        const CodeToken& token = (*tokens)[i];
        CodeSymbol symbol{};
        symbol.kind = token.kind;
        symbol.position = token.position;
        symbol.value.kind = VALUE_REAL;
        if (token.kind == TOKEN_NAME) {
            // Only a following "(" makes a name a call, so a function and a variable can share a
            // name. Blanks between the two do not matter, as the lexer has dropped them.
            bool call = i + 1 < tokens->size() && (*tokens)[i + 1].kind == TOKEN_OPEN;
            if (call) {
                int32_t id = -1;
                if (Code_Function_Find(token.text.c_str(), &id)) {
                    symbol.kind = SYMBOL_FUNCTION;
                    symbol.id = id;
                } else {
                    std::string message = kCodeUnknownRoutine + token.text;
                    Code_Error_Compile(code, token.position, message.c_str());
                    symbol.kind = SYMBOL_FAILED_FUNCTION;
                }
            } else if (Code_Constant_Resolve(token.text.c_str(), &symbol.value)) {
                symbol.kind = SYMBOL_CONSTANT;
            } else {
                // Clears whatever the failed constant lookup left in the value. Constants are
                // tried first, so a constant's name cannot be used as a variable.
                Value_Free(&symbol.value);
                symbol.value.kind = VALUE_REAL;
                symbol.kind = SYMBOL_VARIABLE;
                symbol.id = Code_Variable_Find(token.text.c_str());
            }
        } else if (token.kind == TOKEN_NUMBER) {
            symbol.kind = SYMBOL_CONSTANT;
            symbol.value.real = NumberValue(token.text);
        } else if (token.kind == TOKEN_STRING) {
            symbol.kind = SYMBOL_CONSTANT;
            Value_SetString(&symbol.value, token.text.c_str());
        }
        // Pushed before the error test, so that Code_Symbols_Free also reaches the value of the
        // symbol that failed.
        symbols->push_back(symbol);
        if (CodeErrorFlag != 0) return false;
    }
    return true;
}

void Code_Token_FreeList(CodeTokenList* tokens) {
    tokens->clear();
    tokens->shrink_to_fit();
}

void Code_Symbols_Free(CodeSymbolList* symbols) {
    // The values own memory that clearing the vector does not release, so they go first.
    for (CodeSymbol& symbol : *symbols) Value_Free(&symbol.value);
    symbols->clear();
    symbols->shrink_to_fit();
}
