// A pre-scan of shader sources: a small preprocessor that expands macros as
// the compiler's would (every conditional branch taken, so it errs on the
// side of more), counting under a budget, and measures the nesting and the
// statement lengths of what comes out.
#include "Shim/D3DX/ShaderSourceBounds.h"

#include <cctype>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using Tok = std::string_view;


struct Macro {
    bool function = false;
    bool active = false;  // being rescanned: not expanded again, as the preprocessor rules say
    std::vector<Tok> params;
    std::vector<Tok> body;
    // For each body token, the parameter it names or -1: found once, at
    // the definition, not once per token of every expansion.
    std::vector<int> bodyParam;
};

void IndexParams(Macro* m) {
    std::unordered_map<Tok, int> index;
    // Runs backwards so that the first of two parameters with one name wins: for (a, b, a) the
    // name a ends up as 0.
    for (size_t i = m->params.size(); i-- > 0;) {
        index[m->params[i]] = int(i);
        if (m->params[i] == "...") index["__VA_ARGS__"] = int(i);
    }
    m->bodyParam.reserve(m->body.size());
    for (Tok t : m->body) {
        const auto it = index.find(t);
        m->bodyParam.push_back(it == index.end() ? -1 : it->second);
    }
}

// Shared: an invocation and its rescan hold their macro while an #undef or
// #define among the arguments takes the name away.
using MacroRef = std::shared_ptr<Macro>;

// The source as tokens, with the #define and #undef lines where they stand.
struct Item {
    // Definitions stay in line with the tokens because the macro table is changed as the reader
    // passes them: a use sees the definitions above it.
    enum Kind { kToken, kDefine, kUndef } kind;
    Tok tok;         // the token, or the macro's name
    MacroRef macro;  // for kDefine
};

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Lexer {
public:
    Lexer(const char* text, size_t length) : p_(text), end_(text + length) {}

    // Next token of the current line; false at the line's end (consumed).
    bool LineToken(Tok* t) {
        for (;;) {
            if (p_ >= end_) return false;
            const char c = *p_;
            // A backslash before a line break joins the lines; a CR LF pair counts as one break,
            // hence the extra step.
            if (c == '\\' && p_ + 1 < end_ && (p_[1] == '\n' || p_[1] == '\r')) {
                p_ += 2;
                if (p_ < end_ && p_[-1] == '\r' && *p_ == '\n') ++p_;
                continue;
            }
            if (c == '\n') {
                ++p_;
                lineStart_ = true;
                return false;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++p_;
                continue;
            }
            if (c == '/' && p_ + 1 < end_ && p_[1] == '/') {
                while (p_ < end_ && *p_ != '\n') ++p_;
                continue;
            }
            if (c == '/' && p_ + 1 < end_ && p_[1] == '*') {
                const char* q = p_ + 2;
                while (q + 1 < end_ && !(q[0] == '*' && q[1] == '/')) ++q;
                p_ = q + 1 < end_ ? q + 2 : end_;
                continue;
            }
            // At least one character is taken, so a token is not empty and t.front() is valid on
            // it later. Punctuation comes out one character at a time: ## arrives as two # tokens,
            // which is the form Substitute looks for.
            const char* start = p_++;
            if (IsIdentStart(c)) {
                while (p_ < end_ && IsIdent(*p_)) ++p_;
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '.' && p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_)))) {
                while (p_ < end_ && (IsIdent(*p_) || *p_ == '.')) ++p_;
            } else if (c == '"' || c == '\'') {
                while (p_ < end_ && *p_ != c && *p_ != '\n') p_ += (*p_ == '\\' && p_ + 1 < end_) ? 2 : 1;
                if (p_ < end_ && *p_ == c) ++p_;
            }
            *t = Tok(start, size_t(p_ - start));
            return true;
        }
    }

    // Whether the next character is '(' with no space before it.
    bool ParenFollows() const { return p_ < end_ && *p_ == '('; }
    bool AtEnd() const { return p_ >= end_; }
    // Reads and clears the flag, so call it before LineToken, which raises it again on passing a
    // newline.
    bool TakeLineStart() {
        const bool was = lineStart_;
        lineStart_ = false;
        return was;
    }

private:
    const char* p_;
    const char* end_;
    bool lineStart_ = true;
};

// Flattens the text into items, line by line. The branches of a conditional are kept one after
// another, since #else, #endif and the like are dropped without effect. The views in items point
// into text.
bool Lex(const char* text, size_t length, const ShaderSourceLimits& limits, std::vector<Item>* items,
         std::string* why) {
    Lexer lex(text, length);
    size_t count = 0;
    auto counted = [&]() {
        if (++count <= limits.sourceTokens) return true;
        *why = "the source has more than " + std::to_string(limits.sourceTokens) + " tokens";
        return false;
    };
    while (!lex.AtEnd()) {
        Tok t;
        const bool lineStart = lex.TakeLineStart();
        if (!lex.LineToken(&t)) continue;
        if (!(lineStart && t == "#")) {
            do {
                if (!counted()) return false;
                items->push_back({Item::kToken, t, {}});
            } while (lex.LineToken(&t));
            continue;
        }
        Tok directive;
        if (!lex.LineToken(&directive)) continue;
        if (directive == "define" || directive == "undef") {
            // Every item counts, so empty definitions cannot pile up unbounded.
            Tok name;
            if (!lex.LineToken(&name)) continue;
            if (!counted()) return false;
            Item item{directive == "define" ? Item::kDefine : Item::kUndef, name, {}};
            if (item.kind == Item::kDefine) item.macro = std::make_shared<Macro>();
            // Asked before another token is read, since the space decides: #define F(x) takes a
            // parameter, while #define F (x) is a plain macro whose body starts with a
            // parenthesis.
            if (item.kind == Item::kDefine && lex.ParenFollows()) {
                item.macro->function = true;
                lex.LineToken(&t);  // '('
                while (lex.LineToken(&t) && t != ")") {
                    if (!counted()) return false;
                    if (t != ",") item.macro->params.push_back(t);
                }
            }
            while (lex.LineToken(&t)) {
                if (!counted()) return false;
                if (item.kind == Item::kDefine) item.macro->body.push_back(t);
            }
            if (item.kind == Item::kDefine) IndexParams(item.macro.get());
            items->push_back(std::move(item));
        } else if (directive == "if" || directive == "elif") {
            // Conditions are expanded too, so their macros count.
            while (lex.LineToken(&t)) {
                if (!counted()) return false;
                items->push_back({Item::kToken, t, {}});
            }
        } else {
            while (lex.LineToken(&t)) {
            }
        }
    }
    return true;
}

// Shared by the nested expansions of one source, so the budgets hold for their sum and not for
// each by itself.
struct State {
    explicit State(const ShaderSourceLimits& l) : limits(l) {}
    const ShaderSourceLimits& limits;
    std::unordered_map<Tok, MacroRef> macros;
    // A deque, because push_back leaves its existing elements in place; a vector could move short
    // strings and leave the Tok views dangling.
    std::deque<std::string> pasted;  // tokens made by ##, kept for the views
    size_t pastedBytes = 0;
    size_t work = 0;
    std::string why;

    // work does not go down, so once the budget is passed later calls fail too and the expansion
    // unwinds. The first reason given is kept.
    bool Spend(size_t n) {
        work += n;
        if (work <= limits.work) return true;
        if (why.empty()) why = "its macros expand past " + std::to_string(limits.work) + " tokens";
        return false;
    }
};

// Tokens to read: rescanned expansions on top, the source's items beneath.
class Stream {
public:
    Stream(State& s, const std::vector<Item>* items) : s_(s), items_(items) {}
    // A bound may stop the reading midway; the macros still in frames_ must not stay marked as
    // active.
    ~Stream() {
        for (Frame& f : frames_)
            if (f.macro) f.macro->active = false;
    }

    // The mark lasts until Next finds the frame used up, so a macro naming itself, as in #define a
    // a + 1, yields a + 1 once and does not loop.
    void Push(std::vector<Tok> toks, MacroRef macro) {
        if (macro) macro->active = true;
        frames_.push_back({std::move(toks), 0, std::move(macro)});
    }

    // Frames are read from the top and dropped on the call after their last token. Definitions are
    // applied when passed, even in the middle of an invocation's arguments.
    bool Next(Tok* t) {
        while (!frames_.empty()) {
            Frame& f = frames_.back();
            if (f.pos < f.toks.size()) {
                *t = f.toks[f.pos++];
                return true;
            }
            if (f.macro) f.macro->active = false;
            frames_.pop_back();
        }
        while (items_ && next_ < items_->size()) {
            const Item& item = (*items_)[next_++];
            if (item.kind == Item::kToken) {
                *t = item.tok;
                return true;
            }
            if (item.kind == Item::kDefine) s_.macros[item.tok] = item.macro;
            else s_.macros.erase(item.tok);
        }
        return false;
    }

    // Looks past used-up frames, so a macro's name at the end of one expansion can take its
    // arguments from the text after it. A definition standing next gives false. Expand counts on
    // the answer when it skips the parenthesis with Next.
    bool NextIsParen() const {
        for (auto f = frames_.rbegin(); f != frames_.rend(); ++f)
            if (f->pos < f->toks.size()) return f->toks[f->pos] == "(";
        return items_ && next_ < items_->size() && (*items_)[next_].kind == Item::kToken &&
               (*items_)[next_].tok == "(";
    }

private:
    struct Frame {
        std::vector<Tok> toks;
        size_t pos;
        MacroRef macro;
    };
    State& s_;
    const std::vector<Item>* items_;
    size_t next_ = 0;
    std::vector<Frame> frames_;
};

template <class Emit>
bool Expand(State& s, Stream& in, int depth, Emit&& emit);

// Expands one argument by itself: with no items beneath, an invocation inside cannot draw tokens
// from beyond the argument. When *ok is false the list is cut short.
std::vector<Tok> ExpandList(State& s, const std::vector<Tok>& toks, int depth, bool* ok) {
    std::vector<Tok> out;
    Stream sub(s, nullptr);
    sub.Push(toks, nullptr);
    *ok = Expand(s, sub, depth, [&](Tok t) {
        out.push_back(t);
        return s.Spend(1);
    });
    return out;
}

// The body of a function-like macro with its arguments in place.
bool Substitute(State& s, const Macro& m, const std::vector<std::vector<Tok>>& args, int depth,
                std::vector<Tok>* out) {
    // Filled on first need, so an argument the body names ten times is expanded once.
    std::vector<std::vector<Tok>> expanded(args.size());
    std::vector<bool> done(args.size(), false);
    auto paste = [&](Tok right) {
        if (out->empty()) {
            out->push_back(right);
            return s.Spend(1);
        }
        if (out->back().size() + right.size() > 1024) {
            s.why = "token pasting makes a token longer than 1024 characters";
            return false;
        }
        // Each paste stores the whole joined token anew: a ## b ## c on single letters costs 2 + 3
        // = 5 bytes, so a long chain costs far more than its final length.
        s.pastedBytes += out->back().size() + right.size();
        if (s.pastedBytes > s.limits.pastedBytes) {
            s.why = "token pasting makes more than " + std::to_string(s.limits.pastedBytes) + " bytes of tokens";
            return false;
        }
        s.pasted.push_back(std::string(out->back()) + std::string(right));
        out->back() = s.pasted.back();
        return s.Spend(1);
    };
    const auto& b = m.body;
    for (size_t i = 0; i < b.size(); ++i) {
        // An argument next to ## goes in unexpanded, so the token before one has to be known as
        // such.
        const bool pasteNext = i + 2 < b.size() && b[i + 1] == "#" && b[i + 2] == "#";
        if (b[i] == "#" && i + 1 < b.size() && b[i + 1] == "#" && i + 2 < b.size()) {
            i += 2;
            const int p = m.bodyParam[i];
            if (p < 0) {
                if (!paste(b[i])) return false;
                continue;
            }
            if (size_t(p) >= args.size() || args[size_t(p)].empty()) continue;
            // Just the first token joins: with p as b c, x ## p gives xb c.
            if (!paste(args[size_t(p)].front())) return false;
            out->insert(out->end(), args[size_t(p)].begin() + 1, args[size_t(p)].end());
            if (!s.Spend(args[size_t(p)].size())) return false;
            continue;
        }
        if (b[i] == "#" && i + 1 < b.size() && m.bodyParam[i + 1] >= 0) {
            out->push_back("\"\"");
            ++i;
            continue;
        }
        const int p = m.bodyParam[i];
        const size_t before = out->size();
        if (p < 0 || size_t(p) >= args.size()) {
            out->push_back(b[i]);
        } else if (pasteNext) {
            out->insert(out->end(), args[size_t(p)].begin(), args[size_t(p)].end());
        } else {
            if (!done[size_t(p)]) {
                bool ok = true;
                expanded[size_t(p)] = ExpandList(s, args[size_t(p)], depth + 1, &ok);
                done[size_t(p)] = true;
                if (!ok) return false;
            }
            out->insert(out->end(), expanded[size_t(p)].begin(), expanded[size_t(p)].end());
        }
        // The extra 1 charges body tokens that put nothing out, such as an empty argument, so a
        // long body of them still uses up the budget.
        if (!s.Spend(out->size() - before + 1)) return false;
    }
    return true;
}

// Expands everything `in` holds, handing each resulting token to emit (which
// returns false to stop); false when a bound was passed.
template <class Emit>
bool Expand(State& s, Stream& in, int depth, Emit&& emit) {
    // Arguments inside arguments are what makes this function recurse; a rescan becomes a frame in
    // the stream instead. This limit therefore bounds the stack used.
    if (depth > s.limits.argumentDepth) {
        s.why = "its macro arguments nest more than " + std::to_string(s.limits.argumentDepth) + " deep";
        return false;
    }
    Tok t;
    while (in.Next(&t)) {
        auto it = IsIdentStart(t.front()) ? s.macros.find(t) : s.macros.end();
        if (it == s.macros.end() || it->second->active || (it->second->function && !in.NextIsParen())) {
            if (!emit(t)) return false;
            continue;
        }
        // Kept for the whole invocation: reading the arguments may pass an
        // #undef or #define of this very name.
        MacroRef held = it->second;
        const Macro& m = *held;
        std::vector<Tok> out;
        if (!m.function) {
            out = m.body;
            if (!s.Spend(out.size())) return false;
        } else {
            in.Next(&t);  // '('
            std::vector<std::vector<Tok>> args(1);
            int level = 0;
            while (in.Next(&t)) {
                if (t == "(") ++level;
                // level drops at each closing parenthesis, and the one met at 0 ends the call. In
                // f(a,(b,c)) with two parameters the inner comma is seen at level 1 and stays,
                // giving a and (b,c).
                if (t == ")" && level-- == 0) break;
                // Once there are as many arguments as parameters, further commas belong to the
                // last: f(a,b,c) with two parameters gives a and b,c.
                if (t == "," && level == 0 && args.size() < m.params.size()) {
                    args.emplace_back();
                    continue;
                }
                args.back().push_back(t);
                if (!s.Spend(1)) return false;
            }
            if (!Substitute(s, m, args, depth, &out)) return false;
        }
        // Pushed after Substitute, so this call has not yet marked the macro active while its
        // arguments expand, and f(f(1)) expands both.
        in.Push(std::move(out), std::move(held));
    }
    return true;
}

bool IsControl(Tok t) {
    return t == "if" || t == "else" || t == "for" || t == "while" || t == "do" || t == "switch";
}

// The shape of the expanded source: nesting of brackets and control
// statements, as the parser will recurse on them, and the length of statements.
class Shape {
public:
    explicit Shape(const ShaderSourceLimits& limits) : limits_(limits) {}

    // The level follows the parser's depth: one for each open bracket and one for each control
    // statement whose body is still being read.
    bool Take(Tok t, std::string* why) {
        if (++tokens_ > limits_.tokens) {
            *why = "it expands to more than " + std::to_string(limits_.tokens) + " tokens";
            return false;
        }
        if (reset_) {
            reset_ = false;
            // The drop waits for the token after ; or } because an else continues its if. In if
            // (a) x; else if (b) y; the second if reaches level 3, and each further else if adds
            // 2.
            if (t != "else") level_ = open_.empty() ? 0 : open_.back();
        }
        if (t == "(" || t == "[" || t == "{") {
            if (t == "{") statement_ = 0;
            // open_ holds the level inside each bracket, so closing it also sheds control
            // statements counted within: if, { and for give 1, 2 and 3, and the } returns to 1.
            open_.push_back(++level_);
            return Deep(why);
        }
        if (t == ")" || t == "]" || t == "}") {
            if (!open_.empty()) {
                level_ = open_.back() - 1;
                open_.pop_back();
            }
            if (t == "}") {
                statement_ = 0;
                reset_ = true;
            }
            return true;
        }
        if (t == ";") {
            statement_ = 0;
            reset_ = true;
            return true;
        }
        if (IsControl(t)) {
            ++level_;
            if (!Deep(why)) return false;
        }
        if (++statement_ > limits_.statementTokens) {
            *why = "a statement holds more than " + std::to_string(limits_.statementTokens) + " tokens";
            return false;
        }
        return true;
    }

private:
    bool Deep(std::string* why) {
        if (level_ <= limits_.nesting) return true;
        *why = "it nests brackets and statements more than " + std::to_string(limits_.nesting) + " deep";
        return false;
    }
    const ShaderSourceLimits& limits_;
    std::vector<int> open_;
    int level_ = 0;
    bool reset_ = false;
    size_t tokens_ = 0;
    size_t statement_ = 0;
};

}  // namespace

bool ShaderSource_WithinBounds(const char* text, size_t length, std::string* why) {
    return ShaderSource_WithinLimits(text, length, ShaderSourceLimits(), why);
}

bool ShaderSource_WithinLimits(const char* text, size_t length, const ShaderSourceLimits& limits, std::string* why) {
    std::string ignored;
    if (!why) why = &ignored;
    why->clear();
    std::vector<Item> items;
    if (!Lex(text, length, limits, &items, why)) return false;
    State s(limits);
    Shape shape(limits);
    Stream in(s, &items);
    // Each final token is charged to the work budget and then measured on the spot, so the full
    // expansion is not held in memory.
    const bool ok = Expand(s, in, 0, [&](Tok t) { return s.Spend(1) && shape.Take(t, &s.why); });
    if (!ok) *why = s.why.empty() ? "it passes the compiler's bounds" : s.why;
    return ok;
}

// Reads the raw tokens with macros unexpanded and directive lines skipped, so both sides of a
// conditional count. In float a, b; float4 a; the names come out as a, b, a, and the third returns
// true with a in *name.
bool ShaderSource_DeclaresGlobalTwice(const char* text, size_t length, std::string* name) {
    Lexer lex(text, length);
    std::unordered_set<Tok> seen;
    std::vector<Tok> part;  // the declarator being read, at depth 0
    Tok stopper;            // its first "(", ":", "=" or "[" at depth 0
    bool function = false;  // the statement has a parameter list: no variable
    int depth = 0;
    // Takes the last identifier before the stopper as the name, so types and qualifiers ahead of
    // it do not matter, and readies part and stopper for the next declarator. True means the name
    // was seen before.
    auto declare = [&]() {
        Tok last;
        for (Tok t : part)
            if (IsIdentStart(t.front())) last = t;
        part.clear();
        stopper = Tok();
        if (function || last.empty()) return false;
        if (!seen.insert(last).second) {
            if (name) *name = std::string(last);
            return true;
        }
        return false;
    };
    while (!lex.AtEnd()) {
        Tok t;
        const bool lineStart = lex.TakeLineStart();
        if (!lex.LineToken(&t)) continue;
        if (lineStart && t == "#") {
            while (lex.LineToken(&t)) {
            }
            continue;
        }
        do {
            // The first stopper is kept and ends the collecting: in float a = f(b) the = comes
            // first, so neither f nor b is taken for the name and the ( does not mark a function.
            if (depth == 0 && stopper.empty() && (t == "(" || t == ":" || t == "=" || t == "[")) {
                stopper = t;
                if (t == "(" && part.size() > 0) function = true;
            }
            if (t == "(" || t == "[" || t == "{") {
                ++depth;
            } else if (t == ")" || t == "]" || t == "}") {
                if (depth > 0) --depth;
                // A function's body ends its statement.
                if (t == "}" && depth == 0 && function) {
                    // No ; need follow a function's body, so without this the next variable would
                    // inherit the function mark and be missed.
                    part.clear();
                    stopper = Tok();
                    function = false;
                }
            } else if (depth == 0 && (t == ";" || t == ",")) {
                if (declare()) return true;
                if (t == ";") function = false;
            } else if (depth == 0 && stopper.empty()) {
                part.push_back(t);
            }
        } while (lex.LineToken(&t));
    }
    return false;
}
