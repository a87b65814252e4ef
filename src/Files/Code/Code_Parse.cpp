// Parser of the script language: one function per statement kind and per
// precedence level. Only the first error is kept; after each nested parse the
// caller tests CodeErrorFlag and unwinds.
#include "Files/Code/Code_Parse.h"

#include <cstring>
#include <utility>
#include <vector>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"

namespace {

// Limits the arguments of every call, including calls of functions that take a variable number.
constexpr int32_t kMaxArguments = 16;

// Each parse method takes the index of its first symbol and a node its caller has made, fills the
// node and returns the index behind what it consumed. After an error the returned index means
// nothing; callers must test Failed() before going on.
struct Parser {
    CCode* code;
    const CodeSymbolList* symbols;
    // Shared by NestingGuard and the chain loops in Binary and Postfix; each must give back
    // exactly what it added.
    int32_t nesting = 0;

    const CodeSymbol& At(int32_t i) const {
        // The list always ends with the end symbol; never read past it.
        size_t n = symbols->size();
        return (*symbols)[static_cast<size_t>(i) < n ? static_cast<size_t>(i) : n - 1];
    }
    int32_t Kind(int32_t i) const { return At(i).kind; }
    int32_t Pos(int32_t i) const { return At(i).position; }
    bool Failed() const { return CodeErrorFlag != 0; }
    // Hands the index back so that a method can report and return in one statement.
    int32_t Error(int32_t i, const char* message) {
        Code_Error_Compile(code, Pos(i), message);
        return i;
    }

    int32_t Statement(int32_t i, CodeNode* node);
    int32_t Block(int32_t i, CodeNode* node);
    int32_t Assignment(int32_t i, CodeNode* node);
    int32_t Declarations(int32_t i, CodeNode* node);
    int32_t Switch(int32_t i, CodeNode* node);
    int32_t Expression(int32_t i, CodeNode* node);
    int32_t Binary(int32_t level, int32_t i, CodeNode* node);
    int32_t Postfix(int32_t i, CodeNode* node);
    int32_t Primary(int32_t i, CodeNode* node);
    int32_t Call(int32_t i, CodeNode* node);
    int32_t Variable(int32_t i, CodeNode* node);
};

// Guards one level of recursion.
struct NestingGuard {
    Parser* parser;
    bool tooDeep;
    // Counts up even when the limit is passed, since the destructor counts down in either case.
    NestingGuard(Parser* p, int32_t i) : parser(p), tooDeep(++p->nesting > CODE_MAX_NESTING) {
        if (tooDeep) p->Error(i, "Code nested too deeply.");
    }
    ~NestingGuard() { --parser->nesting; }
};

// Moves a node's contents (ownership included) into a fresh child of parent.
CodeNode* AdoptAsChild(CodeNode* parent, CodeNode* moved) {
    CodeNode* child = CodeNode_AddChild(parent, moved->position);
    // A bitwise move: the child now holds the same pointers as moved, so moved must be zeroed or
    // two nodes would own the same memory.
    std::memcpy(child, moved, sizeof(CodeNode));
    std::memset(moved, 0, sizeof(CodeNode));
    moved->kind = NODE_EMPTY;
    return child;
}

// Relies on the numeric order of the token codes; a new code placed inside either range would pass
// as an assignment operator.
bool IsAssignmentOperator(int32_t kind) {
    return (kind >= TOKEN_ASSIGN && kind <= TOKEN_ASSIGN_DIVIDE) ||
           (kind >= TOKEN_ASSIGN_OR && kind <= TOKEN_ASSIGN_XOR);
}

int32_t Parser::Statement(int32_t i, CodeNode* node) {
    NestingGuard guard(this, i);
    if (guard.tooDeep) return i;
    int32_t kind = Kind(i);
    // The keyword's token code serves as the node kind; blocks, calls, empty statements and
    // assignments replace it below.
    node->kind = kind;
    // For keyword statements this is the symbol after the keyword; the cases without a keyword set
    // their own position.
    node->position = Pos(i + 1);
    switch (kind) {
        // A call that starts a statement is the whole statement, so its result cannot begin an
        // assignment target such as f(1).x.
        case SYMBOL_FUNCTION:
            node->position = Pos(i);
            i = Call(i, node);
            break;
        case TOKEN_BEGIN:
            i = Block(i, node);
            break;
        // Children are the condition, the statement and, if present, the else statement. The inner
        // Statement has already taken its semicolons, so "else" is found even after one. With
        // nested ifs, the innermost one claims the else.
        case TOKEN_IF:
            i = Expression(i + 1, CodeNode_AddChild(node, Pos(i + 1)));
            if (Failed()) return i;
            if (Kind(i) == TOKEN_THEN) ++i;
            i = Statement(i, CodeNode_AddChild(node, Pos(i)));
            if (Failed()) return i;
            if (Kind(i) == TOKEN_ELSE) i = Statement(i + 1, CodeNode_AddChild(node, Pos(i + 1)));
            break;
        case TOKEN_WHILE:
            i = Expression(i + 1, CodeNode_AddChild(node, Pos(i + 1)));
            if (Failed()) return i;
            if (Kind(i) == TOKEN_DO) ++i;
            i = Statement(i, CodeNode_AddChild(node, Pos(i)));
            break;
        // Children are the body and then the condition, the reverse of while.
        case TOKEN_DO:
            i = Statement(i + 1, CodeNode_AddChild(node, Pos(i + 1)));
            if (Failed()) return i;
            if (Kind(i) != TOKEN_UNTIL) return Error(i, "Keyword until expected.");
            i = Expression(i + 1, CodeNode_AddChild(node, Pos(i + 1)));
            break;
        // Children are the start, the condition, the step and the body. The start is a full
        // statement and takes its own semicolon. The step cannot be left out, since a ")" in its
        // place is no statement.
        case TOKEN_FOR:
            ++i;
            if (Kind(i) != TOKEN_OPEN) return Error(i, "Symbol ( expected.");
            i = Statement(i + 1, CodeNode_AddChild(node, Pos(i + 1)));
            if (Failed()) return i;
            if (Kind(i) == TOKEN_SEMICOLON) ++i;
            i = Expression(i, CodeNode_AddChild(node, Pos(i)));
            if (Failed()) return i;
            if (Kind(i) == TOKEN_SEMICOLON) ++i;
            i = Statement(i, CodeNode_AddChild(node, Pos(i)));
            if (Failed()) return i;
            if (Kind(i) != TOKEN_CLOSE) return Error(i, "Symbol ) expected.");
            i = Statement(i + 1, CodeNode_AddChild(node, Pos(i + 1)));
            break;
        case TOKEN_REPEAT:
            i = Expression(i + 1, CodeNode_AddChild(node, Pos(i + 1)));
            if (Failed()) return i;
            i = Statement(i, CodeNode_AddChild(node, Pos(i)));
            break;
        case TOKEN_EXIT:
        case TOKEN_BREAK:
        case TOKEN_CONTINUE:
            ++i;
            break;
        case TOKEN_WITH:
            i = Expression(i + 1, CodeNode_AddChild(node, Pos(i + 1)));
            if (Failed()) return i;
            if (Kind(i) == TOKEN_DO) ++i;
            i = Statement(i, CodeNode_AddChild(node, Pos(i)));
            break;
        // A value is required; "return;" fails because Primary finds no operand.
        case TOKEN_RETURN:
            i = Expression(i + 1, CodeNode_AddChild(node, Pos(i + 1)));
            break;
        case TOKEN_SWITCH:
            i = Switch(i, node);
            break;
        // A label is a statement of its own, holding only its expression. The statements it leads
        // to follow as its siblings, not as its children.
        case TOKEN_CASE:
            i = Expression(i + 1, CodeNode_AddChild(node, Pos(i + 1)));
            if (Failed()) return i;
            if (Kind(i) != TOKEN_COLON) return Error(i, "Symbol : expected.");
            ++i;
            break;
        case TOKEN_DEFAULT:
            ++i;
            if (Kind(i) != TOKEN_COLON) return Error(i, "Symbol : expected.");
            ++i;
            break;
        case TOKEN_VAR:
        case TOKEN_GLOBALVAR:
            i = Declarations(i + 1, node);
            break;
        // A lone semicolon is a complete statement, so "if (x);" has an empty body.
        case TOKEN_SEMICOLON:
            node->kind = NODE_EMPTY;
            node->position = Pos(i);
            ++i;
            break;
        // The end symbol is not consumed, so the index stays on it while the callers unwind.
        case TOKEN_END:
            node->kind = NODE_EMPTY;
            node->position = Pos(i);
            return Error(i, "Unexpected end of code reached.");
        // Anything else must start an assignment, so a stray symbol is reported by Primary.
        default:
            node->position = Pos(i);
            i = Assignment(i, node);
            break;
    }
    // Any number of semicolons is skipped after a statement and none is required: "x = 1 y = 2"
    // parses as two assignments.
    if (Failed()) return i;
    while (Kind(i) == TOKEN_SEMICOLON) ++i;
    return i;
}

// Starts on the opening symbol and returns the index behind the closing one. An empty block is a
// list without children.
int32_t Parser::Block(int32_t i, CodeNode* node) {
    node->kind = NODE_LIST;
    node->position = Pos(i);
    ++i;
    while (Kind(i) != TOKEN_ENDBLOCK) {
        if (Kind(i) == TOKEN_END) return Error(i, "Symbol  } expected.");
        i = Statement(i, CodeNode_AddChild(node, Pos(i)));
        if (Failed()) return i;
    }
    return i + 1;
}

// The first child is the switch value; after it come labels and statements in source order, in one
// flat list.
int32_t Parser::Switch(int32_t i, CodeNode* node) {
    i = Expression(i + 1, CodeNode_AddChild(node, Pos(i + 1)));
    if (Failed()) return i;
    if (Kind(i) != TOKEN_BEGIN) return Error(i, "Symbol {  expected.");
    ++i;
    while (Kind(i) != TOKEN_ENDBLOCK) {
        if (Kind(i) == TOKEN_END) return Error(i, "Symbol  } expected.");
        i = Statement(i, CodeNode_AddChild(node, Pos(i)));
        if (Failed()) return i;
    }
    return i + 1;
}

// Commas are optional and the list runs until a symbol that is not a variable. In "var a b = 1"
// the b is therefore still declared, and the "=" then fails as the start of a statement.
int32_t Parser::Declarations(int32_t i, CodeNode* node) {
    while (Kind(i) == SYMBOL_VARIABLE) {
        const CodeSymbol& name = At(i);
        // Ids below 100000 belong to builtin variables. The children are constant nodes used only
        // to carry the id.
        if (name.id < 100000) return Error(i, "Cannot redeclare a builtin variable.");
        CodeNode* child = CodeNode_AddChild(node, name.position);
        child->kind = NODE_CONSTANT;
        child->id = name.id;
        child->value.kind = VALUE_REAL;
        ++i;
        if (Kind(i) == TOKEN_COMMA) ++i;
    }
    return i;
}

int32_t Parser::Assignment(int32_t i, CodeNode* node) {
    node->kind = NODE_ASSIGN;
    CodeNode* target = CodeNode_AddChild(node, Pos(i));
    // The target goes through Postfix because Expression would read the "=" behind it as a
    // comparison.
    i = Postfix(i, target);
    if (Failed()) return i;
    if (node->children[0].kind != NODE_VARIABLE) return Error(i, "Variable name expected.");
    if (!IsAssignmentOperator(Kind(i))) return Error(i, "Assignment operator expected.");
    // The id tells plain assignment from the combined forms such as "+=".
    node->id = Kind(i);
    // The right side is a full expression, so "x = y = 3" assigns to x the result of comparing y
    // with 3.
    return Expression(i + 1, CodeNode_AddChild(node, Pos(i + 1)));
}

int32_t Parser::Expression(int32_t i, CodeNode* node) { return Binary(0, i, node); }

// Binary levels from the lowest precedence up; each is left-associative.
const std::vector<int32_t> kLevels[] = {
    {TOKEN_AND, TOKEN_OR, TOKEN_XOR},
    {TOKEN_ASSIGN, TOKEN_LESS, TOKEN_LESSEQUAL, TOKEN_EQUAL, TOKEN_NOTEQUAL, TOKEN_GREATEREQUAL, TOKEN_GREATER},
    {TOKEN_BITOR, TOKEN_BITAND, TOKEN_BITXOR},
    {TOKEN_SHIFTLEFT, TOKEN_SHIFTRIGHT},
    {TOKEN_PLUS, TOKEN_MINUS},
    {TOKEN_TIMES, TOKEN_DIVIDE, TOKEN_DIV, TOKEN_MOD},
};
// Must equal the number of rows in kLevels; Binary leaves the table for Postfix at this level.
constexpr int32_t kLevelCount = 6;

bool OnLevel(int32_t level, int32_t kind) {
    for (int32_t op : kLevels[level]) {
        if (op == kind) return true;
    }
    return false;
}

// Parses an operand of the next tighter level into node, then wraps it once per operator found on
// this level. "7-2-1" is first 7, then (7-2), then ((7-2)-1). Operators sharing a level group from
// the left, so "a || b && c" means (a || b) && c.
int32_t Parser::Binary(int32_t level, int32_t i, CodeNode* node) {
    if (level == kLevelCount) return Postfix(i, node);
    i = Binary(level + 1, i, node);
    // Each link of a chain deepens the tree by one level; count it as nesting.
    int32_t links = 0;
    while (!Failed() && OnLevel(level, Kind(i))) {
        ++links;
        if (++nesting > CODE_MAX_NESTING) {
            Error(i, "Code nested too deeply.");
            break;
        }
        // The node is rebuilt in place because the caller holds its address. Its old contents,
        // with their memory, pass through this local into the first child, so the local must not
        // be freed.
        CodeNode left;
        std::memcpy(&left, node, sizeof(CodeNode));
        std::memset(node, 0, sizeof(CodeNode));
        node->kind = NODE_BINARY;
        node->id = Kind(i);
        node->position = left.position;
        // Has to come before the right operand is added, since the left operand must be child 0.
        AdoptAsChild(node, &left);
        i = Binary(level + 1, i + 1, CodeNode_AddChild(node, Pos(i + 1)));
    }
    // Reached after errors as well, so the count stays balanced.
    nesting -= links;
    return i;
}

// For "a.b.c" the node is first a, then b with a as its instance, then c with b as its instance.
// Only a variable may follow a dot; a function or constant name is an error.
int32_t Parser::Postfix(int32_t i, CodeNode* node) {
    i = Primary(i, node);
    int32_t links = 0;
    while (!Failed() && Kind(i) == TOKEN_DOT) {
        ++links;
        if (++nesting > CODE_MAX_NESTING) {
            Error(i, "Code nested too deeply.");
            break;
        }
        ++i;
        if (Kind(i) != SYMBOL_VARIABLE) {
            Error(i, "Variable name expected.");
            break;
        }
        CodeNode instance;
        std::memcpy(&instance, node, sizeof(CodeNode));
        std::memset(node, 0, sizeof(CodeNode));
        // Adds the placeholder instance as child 0 before it can fail, so the slot below exists
        // even after an error in an index, and the saved instance goes back into the tree.
        i = Variable(i, node);
        // The expression so far becomes the variable's instance.
        CodeNode* slot = &node->children[0];
        // Releases the placeholder's contents before they are overwritten.
        CodeNode_Free(slot, false);
        std::memcpy(slot, &instance, sizeof(CodeNode));
    }
    nesting -= links;
    return i;
}

// Parses a single operand. Parentheses and unary operators come back here through other methods,
// so the guard here limits their recursion.
int32_t Parser::Primary(int32_t i, CodeNode* node) {
    NestingGuard guard(this, i);
    if (guard.tooDeep) return i;
    const CodeSymbol& symbol = At(i);
    node->position = symbol.position;
    switch (symbol.kind) {
        case SYMBOL_CONSTANT:
            node->kind = NODE_CONSTANT;
            // The symbol list frees its own values later, so the tree needs a copy.
            Value_Copy(&node->value, &symbol.value);
            return i + 1;
        case SYMBOL_FUNCTION:
            return Call(i, node);
        case SYMBOL_VARIABLE:
            return Variable(i, node);
        case TOKEN_OPEN:
            // Parentheses make no node of their own; the inner expression fills this one.
            i = Expression(i + 1, node);
            if (Failed()) return i;
            if (Kind(i) != TOKEN_CLOSE) return Error(i, "Symbol ) expected.");
            return i + 1;
        case TOKEN_NOT:
        case TOKEN_PLUS:
        case TOKEN_MINUS:
        case TOKEN_BITNEGATE:
            node->kind = NODE_UNARY;
            node->id = symbol.kind;
            // The operand is a Postfix, so a dot binds tighter than a unary operator and every
            // binary operator binds looser: -a.b is -(a.b), while "not a = b" is (not a) = b.
            return Postfix(i + 1, CodeNode_AddChild(node, Pos(i + 1)));
        default:
            return Error(i, "Unexpected symbol in expression.");
    }
}

int32_t Parser::Call(int32_t i, CodeNode* node) {
    if (Kind(i) != SYMBOL_FUNCTION) return Error(i, "Function name expected.");
    node->kind = NODE_CALL;
    node->id = At(i).id;
    node->position = Pos(i);
    ++i;
    if (Kind(i) != TOKEN_OPEN) return Error(i, "Symbol ( expected.");
    ++i;
    // A comma before the closing symbol is accepted, so f(1,) has one argument.
    while (Kind(i) != TOKEN_CLOSE) {
        if (Kind(i) == TOKEN_END) return Error(i, "Symbol ) expected.");
        i = Expression(i, CodeNode_AddChild(node, Pos(i)));
        if (Failed()) return i;
        if (Kind(i) == TOKEN_COMMA) {
            ++i;
        } else if (Kind(i) == TOKEN_END) {
            return Error(i, "Symbol ) expected.");
        } else if (Kind(i) != TOKEN_CLOSE) {
            return Error(i, "Symbol , or ) expected.");
        }
    }
    // A negative count means that the function takes any number of arguments up to the limit.
    int32_t expected = Code_Function_GetArgCount(node->id);
    if (node->count > kMaxArguments || (expected >= 0 && expected != node->count))
        return Error(i, "Wrong number of arguments to function or script.");
    return i + 1;
}

int32_t Parser::Variable(int32_t i, CodeNode* node) {
    node->kind = NODE_VARIABLE;
    node->id = At(i).id;
    node->position = Pos(i);
    ++i;
    // Child 0 is the instance in every variable node, with up to two array indices behind it. It
    // stays unspecified unless Postfix puts the expression before a dot in its place.
    CodeNode* instance = CodeNode_AddChild(node, Pos(i));
    instance->kind = NODE_CONSTANT;
    instance->value.kind = VALUE_REAL;
    instance->value.real = INSTANCE_UNSPECIFIED;
    if (Kind(i) != TOKEN_ARRAYOPEN) return i;
    ++i;
    while (Kind(i) != TOKEN_ARRAYCLOSE) {
        if (Kind(i) == TOKEN_END) return Error(i, "Symbol ] expected.");
        // Three children are the instance and two indices, so a third index as in a[1,2,3] is
        // refused before it is parsed.
        if (node->count == 3) return Error(i, "Only 1- and 2-dimensional arrays are supported.");
        i = Expression(i, CodeNode_AddChild(node, Pos(i)));
        if (Failed()) return i;
        if (Kind(i) == TOKEN_COMMA) {
            ++i;
        } else if (Kind(i) == TOKEN_END) {
            return Error(i, "Symbol ] expected.");
        } else if (Kind(i) != TOKEN_ARRAYCLOSE) {
            return Error(i, "Symbol , or ] expected.");
        }
    }
    return i + 1;
}

// Left-associative chains ("a+b+c+...") and "." chains deepen the tree
// without deepening the parse; later passes recurse over the tree, so its
// depth is bounded here, walking with an explicit stack.
void CheckTreeDepth(CCode* code, const CodeNode* root) {
    // The nesting count alone is not enough: a left operand is parsed early and sinks one level
    // with each later operator of its chain. Depth is therefore measured on the finished tree,
    // with the root at 1.
    std::vector<std::pair<const CodeNode*, int32_t>> pending{{root, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > CODE_MAX_NESTING) {
            Code_Error_Compile(code, node->position, "Code nested too deeply.");
            return;
        }
        for (int32_t c = 0; c < node->count; ++c) pending.push_back({&node->children[c], depth + 1});
    }
}

}  // namespace

bool Code_Parse_Program(CCode* code, const CodeSymbolList* symbols, CodeNode* root) {
    CodeErrorFlag = 0;
    // Must come before any use of the parser, whose At needs at least one symbol.
    if (symbols->empty()) {
        root->kind = NODE_EMPTY_PROGRAM;
        return true;
    }
    Parser parser{code, symbols};
    if (parser.Kind(0) == TOKEN_END) {
        CodeNode_Reset(root, parser.Pos(0));
        root->kind = NODE_EMPTY_PROGRAM;
        return true;
    }
    // A program that opens with a block must consist of that block alone, so "{a = 1} b = 2" is an
    // error. When another statement comes first, blocks may stand anywhere in the list.
    if (parser.Kind(0) == TOKEN_BEGIN) {
        CodeNode_Reset(root, parser.Pos(0));
        int32_t i = parser.Statement(0, root);
        if (!parser.Failed() && parser.Kind(i) != TOKEN_END) parser.Error(i, "Program ends before end of the code.");
    } else {
        CodeNode_Reset(root, parser.Pos(0));
        root->kind = NODE_LIST;
        int32_t i = 0;
        while (!parser.Failed() && parser.Kind(i) != TOKEN_END)
            i = parser.Statement(i, CodeNode_AddChild(root, parser.Pos(i)));
    }
    // Only a complete tree is measured; after an error, root keeps the part built so far.
    if (!parser.Failed()) CheckTreeDepth(code, root);
    return CodeErrorFlag == 0;
}

bool Code_Parse_Expression(CCode* code, const CodeSymbolList* symbols, CodeNode* root) {
    CodeErrorFlag = 0;
    Parser parser{code, symbols};
    CodeNode_Reset(root, symbols->empty() ? 0 : parser.Pos(0));
    // An empty source counts as the constant 0 instead of an error.
    if (symbols->empty() || parser.Kind(0) == TOKEN_END) {
        root->kind = NODE_CONSTANT;
        root->value.kind = VALUE_REAL;
        root->value.real = 0.0;
        return true;
    }
    parser.Expression(0, root);
    if (!parser.Failed()) CheckTreeDepth(code, root);
    return CodeErrorFlag == 0;
}
