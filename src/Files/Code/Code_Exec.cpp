// Code execution entry points and the tree interpreter.
#include "Files/Code/Code_Exec.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Compiler.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM.h"
#include "Files/Variable/Variable_Class.h"
#include "Files/Variable/Variable_Main.h"
#include "Files/Code/Code_Operator.h"
#include "Files/Code/Code_Tree.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/CommandLine.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"

// Call takes its script and extension runners from here; while one is null, such calls fail.
CodeExecServices g_CodeExecServices;

namespace {
// Whatever runs code can also compile it.
const bool s_compilerInstalled = (Code_Compiler_Install(), true);
}  // namespace

namespace {

// Statement results.
constexpr int32_t kNormal = 0;
// Passes up through each construct unchanged and makes Code_Execute return false.
constexpr int32_t kError = -1;
// Used by both exit and return. It leaves loops and switches and ends the run as a success, with
// any returned value already in result.
constexpr int32_t kExit = -2;
// Taken up by the nearest loop, with or switch. Outside of these it simply ends the run, as a
// success.
constexpr int32_t kBreak = -3;
// Taken up by the nearest loop or with; a switch hands it on.
constexpr int32_t kContinue = -4;

// Arguments past this count are neither evaluated nor passed.
constexpr int32_t kMaxArguments = 16;

// Tree runs now active, counting code that runs other code. Bytecode runs are not counted here.
int32_t s_nestedRuns = 0;

// The state of one run. With swaps self and other for its body and puts them back; locals belongs
// to the run and is deleted at its end.
struct ExecContext {
    CInstance* self;
    CInstance* other;
    CVariableList* locals;  // made at the first write to a local
    CCode* code;
};

// A scratch value released when it goes out of scope.
struct Scratch {
    VMValue v{};
    // Marks the value as empty, so the destructor can release it even if an early return comes
    // before anything was stored.
    Scratch() { v.kind = VALUE_UNDEFINED; }
    ~Scratch() { Value_Free(&v); }
    // A copy would release the same text a second time.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// Records the error at the node's position and gives kError, so a caller can fail in one return
// statement. Since the first recorded error is kept, an outer construct may fail again without
// hiding the cause.
int32_t Fail(ExecContext* ctx, const CodeNode* node, const char* message) {
    Code_Error_Compile(ctx->code, node->position, message);
    return kError;
}

bool IsReal(const VMValue* v) { return Value_Kind(v) == VALUE_REAL; }

int32_t Evaluate(ExecContext* ctx, const CodeNode* node, VMValue* target);
int32_t Statement(ExecContext* ctx, const CodeNode* node, VMValue* result);

// ---- Variables --------------------------------------------------------------

struct VariableRef {
    int32_t instance;
    int32_t id;
    int32_t index;  // ARRAY_WHOLE_VALUE when no index was written
};

// Accepts a number that rounds to 0 up to ARRAY_ROW_STRIDE - 1. The upper limit keeps a second
// index from running into the next row once both are joined into one.
int32_t CheckIndex(ExecContext* ctx, const CodeNode* node, const VMValue* value, int32_t* index) {
    if (!IsReal(value)) return Fail(ctx, node, "Wrong type of array index");
    *index = Code_RoundToInt32(value->real);
    if (*index < 0) return Fail(ctx, node, "Negative array index");
    if (*index >= ARRAY_ROW_STRIDE) return Fail(ctx, node, "Array index >= 32000");
    return kNormal;
}

// Works out which variable a node means without reading it, so that Assign can read and write the
// same place. Child 0 gives the owner, child 1 the first index and child 2 the second, evaluated
// in that order.
int32_t ResolveVariable(ExecContext* ctx, const CodeNode* node, VariableRef* ref) {
    ref->id = node->id;
    // A variable without an index is the whole value; index 0 would make it an array.
    ref->index = ARRAY_WHOLE_VALUE;
    // The owner is already stored in the node, so nothing has to be evaluated.
    if (node->kind == NODE_SIMPLE_VARIABLE) {
        ref->instance = node->instance;
        return kNormal;
    }
    Scratch value;
    if (Evaluate(ctx, &node->children[0], &value.v) != kNormal) return kError;
    if (!IsReal(&value.v)) return Fail(ctx, &node->children[0], "Wrong type of variable index");
    ref->instance = Code_RoundToInt32(value.v.real);
    if (node->count < 2) return kNormal;
    int32_t first = 0, second = 0;
    if (Evaluate(ctx, &node->children[1], &value.v) != kNormal) return kError;
    if (CheckIndex(ctx, &node->children[1], &value.v, &first) != kNormal) return kError;
    ref->index = first;
    if (node->count < 3) return kNormal;
    if (Evaluate(ctx, &node->children[2], &value.v) != kNormal) return kError;
    if (CheckIndex(ctx, &node->children[2], &value.v, &second) != kNormal) return kError;
    // Two indices become one number: with a stride of 32000, [2, 5] is 64005.
    ref->index = first * ARRAY_ROW_STRIDE + second;
    return kNormal;
}

// Gives false when the variable cannot be read; the caller turns that into a message.
bool ReadByInstance(ExecContext* ctx, const VariableRef& ref, VMValue* out) {
    switch (ref.instance) {
        case OWNER_LOCAL:
            return ctx->locals != nullptr && ctx->locals->Get(ref.id, ref.index, out);
        case OWNER_BUILTIN_GLOBAL:
            // A name declared with globalvar takes precedence over the instance's variable of that
            // id. WriteByInstance makes the same choice, so both reach the same variable.
            if (Variable_Global_IsDeclared(ref.id)) return Variable_Global_Get(ref.id, ref.index, out);
            return Variable_GetValue(ctx->self, ref.id, ref.index, out);
        case OWNER_GLOBAL:
            return Variable_Global_Get(ref.id, ref.index, out);
        case OWNER_NOONE:
            return false;
        case OWNER_OTHER:
            return Variable_GetValue(ctx->other, ref.id, ref.index, out);
        case OWNER_SELF:
            return Variable_GetValue(ctx->self, ref.id, ref.index, out);
        default:
            return Variable_GetByOwner(ref.instance, ref.id, ref.index, out);
    }
}

std::string UnknownVariableMessage(const VariableRef& ref) {
    std::string message = std::string("Unknown variable ") + Code_Variable_GetName(ref.id);
    // Only an index above 0 adds the hint about bounds.
    if (ref.index > 0) message += " or array index out of bounds";
    return message;
}

int32_t ReadVariable(ExecContext* ctx, const CodeNode* node, VMValue* target) {
    VariableRef ref;
    if (ResolveVariable(ctx, node, &ref) != kNormal) return kError;
    Value_Free(target);
    if (ReadByInstance(ctx, ref, target)) return kNormal;
    if (Variable_UninitialisedIsError) {
        Value_SetReal(target, 0.0);
        return kNormal;
    }
    return Fail(ctx, node, UnknownVariableMessage(ref).c_str());
}

bool WriteByInstance(ExecContext* ctx, const VariableRef& ref, VMValue* value) {
    switch (ref.instance) {
        case OWNER_LOCAL:
            // Code that never writes a local runs without a list, and ReadByInstance treats the
            // missing list as "no such variable".
            if (ctx->locals == nullptr) ctx->locals = new CVariableList();
            ctx->locals->Set(ref.id, ref.index, value);
            return true;
        case OWNER_BUILTIN_GLOBAL:
            if (Variable_Global_IsDeclared(ref.id)) {
                Variable_Global_Set(ref.id, ref.index, value);
                return true;
            }
            return Variable_SetValue(ctx->self, ref.id, ref.index, value);
        case OWNER_GLOBAL:
            Variable_Global_Set(ref.id, ref.index, value);
            return true;
        case OWNER_NOONE:
            return false;
        case OWNER_OTHER:
            return Variable_SetValue(ctx->other, ref.id, ref.index, value);
        case OWNER_SELF:
            return Variable_SetValue(ctx->self, ref.id, ref.index, value);
        default:
            return Variable_SetByOwner(ref.instance, ref.id, ref.index, value);
    }
}

// For compound assignments only: the caller must sort out TOKEN_ASSIGN first, because the default
// would turn it into an exclusive or.
int32_t CompoundOperator(int32_t assignment) {
    switch (assignment) {
        case TOKEN_ASSIGN_PLUS: return TOKEN_PLUS;
        case TOKEN_ASSIGN_MINUS: return TOKEN_MINUS;
        case TOKEN_ASSIGN_TIMES: return TOKEN_TIMES;
        case TOKEN_ASSIGN_DIVIDE: return TOKEN_DIVIDE;
        case TOKEN_ASSIGN_OR: return TOKEN_BITOR;
        case TOKEN_ASSIGN_AND: return TOKEN_BITAND;
        default: return TOKEN_BITXOR;  // TOKEN_ASSIGN_XOR
    }
}

int32_t Assign(ExecContext* ctx, const CodeNode* node, VMValue* result) {
    const CodeNode* target = &node->children[0];
    VariableRef ref;
    if (target->kind != NODE_SIMPLE_VARIABLE && target->kind != NODE_VARIABLE)
        return Fail(ctx, node, "Variable name expected.");
    // The target is settled before the right side runs, so a call there that changes an index
    // variable does not move the assignment. It also means the index expressions run only once in
    // a compound assignment.
    if (ResolveVariable(ctx, target, &ref) != kNormal) return kError;
    Scratch value;
    if (Evaluate(ctx, &node->children[1], &value.v) != kNormal) return kError;
    Value_Free(result);
    // The old value is read into result and the operator works on it in place: with x at 5, x += 3
    // reads 5, makes it 8 and writes 8 back.
    if (node->id != TOKEN_ASSIGN) {
        if (!ReadByInstance(ctx, ref, result)) {
            if (Variable_UninitialisedIsError) {
                Value_SetReal(result, 0.0);
                return kNormal;
            }
            return Fail(ctx, node, UnknownVariableMessage(ref).c_str());
        }
        if (!Code_Operator_Binary(ctx->code, node->position, CompoundOperator(node->id), result, &value.v))
            return kError;
    } else {
        Value_Copy(result, &value.v);
    }
    if (!WriteByInstance(ctx, ref, result)) return Fail(ctx, node, "Cannot assign to the variable");
    return kNormal;
}

// ---- Calls and expressions --------------------------------------------------

int32_t Call(ExecContext* ctx, const CodeNode* node, VMValue* result) {
    // Starts all sixteen cleared, so the release loop at the end can run over every slot, even
    // those an early failure left unused.
    VMValue args[kMaxArguments] = {};
    int32_t argc = node->count < kMaxArguments ? node->count : kMaxArguments;
    int32_t status = kNormal;
    // Evaluates from left to right and stops at the first failure, in which case the function is
    // not called.
    for (int32_t i = 0; i < argc && status == kNormal; ++i) status = Evaluate(ctx, &node->children[i], &args[i]);
    if (status == kNormal) {
        int32_t id = node->id;
        // The id's range tells what is called: built-in functions lie lowest, then scripts, then
        // extension functions. The start of the range is subtracted to get the script or extension
        // index.
        if (id < FUNCTION_ID_SCRIPT) {
            // Set beforehand, so a function without a routine, or one that stores no result, gives
            // 0.
            Value_SetReal(result, 0.0);
            BuiltinFunction* entry = Code_Function_Get(id);
            if (entry != nullptr) {
                ++entry->callCount;
                CurrentBuiltin = entry;  // names the routine in argument errors
                if (entry->routine != nullptr) entry->routine(result, ctx->self, ctx->other, argc, args);
            }
        } else if (id < FUNCTION_ID_EXTENSION) {
            auto perform = g_CodeExecServices.scriptPerform;
            if (perform == nullptr || !perform(id - FUNCTION_ID_SCRIPT, ctx->self, ctx->other, argc, result, args))
                status = kError;
        } else {
            auto call = g_CodeExecServices.extensionCall;
            if (call == nullptr || !call(id - FUNCTION_ID_EXTENSION, ctx->self, ctx->other, argc, args, result))
                status = kError;
        }
    }
    // Runs on failure too, since arguments evaluated before the failing one may own texts.
    for (VMValue& arg : args) Value_Free(&arg);
    return status;
}

// Puts the value of an expression node into target, releasing what a constant or variable replaces
// there. After a failure target may hold a partial value, such as the left operand, so the caller
// still has to release it.
int32_t Evaluate(ExecContext* ctx, const CodeNode* node, VMValue* target) {
    switch (node->kind) {
        case NODE_CONSTANT:
            Value_Free(target);
            Value_Copy(target, &node->value);
            return kNormal;
        case NODE_CALL:
            return Call(ctx, node, target);
        case NODE_VARIABLE:
        case NODE_SIMPLE_VARIABLE:
            return ReadVariable(ctx, node, target);
        case NODE_UNARY:
            // The operand is evaluated straight into target and the operator changes it in place.
            if (Evaluate(ctx, &node->children[0], target) != kNormal) return kError;
            return Code_Operator_Unary(ctx->code, node->children[0].position, node->id, target) ? kNormal : kError;
        case NODE_BINARY: {
            // The left operand waits in target while the right one gets its own scratch value.
            // Both are evaluated before the operator is applied, so a call on the right runs
            // whatever the left gave.
            if (Evaluate(ctx, &node->children[0], target) != kNormal) return kError;
            Scratch right;
            if (Evaluate(ctx, &node->children[1], &right.v) != kNormal) return kError;
            return Code_Operator_Binary(ctx->code, node->children[1].position, node->id, target, &right.v) ? kNormal
                                                                                                        : kError;
        }
        default:
            return Fail(ctx, node, "(Sub-)expression expected.");
    }
}

// ---- Statements -------------------------------------------------------------

int32_t List(ExecContext* ctx, const CodeNode* node, VMValue* result) {
    // Releasing result before each statement leaves the value of the last one that ran, which is
    // what the program gives back. The first status other than kNormal ends the list, and result
    // is kept for a return.
    for (int32_t i = 0; i < node->count; ++i) {
        Value_Free(result);
        int32_t status = Statement(ctx, &node->children[i], result);
        if (status != kNormal) return status;
    }
    return kNormal;
}

int32_t Program(ExecContext* ctx, const CodeNode* root, VMValue* result) {
    // Succeeds and leaves result as Code_Execute released it.
    if (root->kind == NODE_EMPTY_PROGRAM) return kNormal;
    if (root->kind == NODE_LIST) return List(ctx, root, result);
    return Fail(ctx, root, "This is not a program.");
}

// The loop goes on (true) or ends with *status.
bool LoopBody(int32_t bodyStatus, int32_t* status) {
    // Each turn is a branch of the interpreter's budget, when one is set.
    if (VMBranchBudget >= 0 && --VMBranchBudget < 0 && (bodyStatus == kNormal || bodyStatus == kContinue)) {
        // A negative budget means no limit, so a used-up one is put back to 0 and the next turn
        // that wants to go on fails too. With a budget of 2, two such turns pass and the third
        // fails.
        VMBranchBudget = 0;
        VMErrorNoContext("Execution Error - the code ran past the branches it may take");
        *status = kError;
        return false;
    }
    if (bodyStatus == kNormal || bodyStatus == kContinue) return true;
    *status = bodyStatus == kBreak ? kNormal : bodyStatus;
    // A break has done its work here and becomes kNormal; kExit and kError go on to the enclosing
    // construct.
    return false;
}

// Evaluates a loop or branch condition into *real.
int32_t Condition(ExecContext* ctx, const CodeNode* node, const char* message, double* real) {
    Scratch value;
    if (Evaluate(ctx, node, &value.v) != kNormal) return kError;
    // Only numbers count as conditions; a text fails with the caller's message.
    if (!IsReal(&value.v)) return Fail(ctx, node, message);
    *real = value.v.real;
    return kNormal;
}

int32_t If(ExecContext* ctx, const CodeNode* node, VMValue* result) {
    double condition = 0.0;
    if (Condition(ctx, &node->children[0], "Expression expected", &condition) != kNormal) return kError;
    // Strictly greater, in double precision: 0.5 counts as false here but as true in a loop
    // condition.
    if (condition > 0.5) return Statement(ctx, &node->children[1], result);
    if (node->count > 2) return Statement(ctx, &node->children[2], result);
    return kNormal;
}

// Loop conditions compare in single precision, unlike "if".
bool SingleAtLeastHalf(double d) { return static_cast<float>(d) >= 0.5f; }

int32_t While(ExecContext* ctx, const CodeNode* node, VMValue* result) {
    for (;;) {
        double condition = 0.0;
        if (Condition(ctx, &node->children[0], "bool expression expected", &condition) != kNormal) return kError;
        // The rounding to single precision matters just below one half: 0.49999999999 becomes 0.5f
        // and keeps the loop going.
        if (!SingleAtLeastHalf(condition)) return kNormal;
        Value_Free(result);
        int32_t status = kNormal;
        if (!LoopBody(Statement(ctx, &node->children[1], result), &status)) return status;
    }
}

int32_t DoUntil(ExecContext* ctx, const CodeNode* node, VMValue* result) {
    for (;;) {
        int32_t status = kNormal;
        // The body runs before the first test. A continue in it still reaches the condition below,
        // because LoopBody lets the loop go on.
        if (!LoopBody(Statement(ctx, &node->children[0], result), &status)) return status;
        double condition = 0.0;
        if (Condition(ctx, &node->children[1], "bool expression expected", &condition) != kNormal) return kError;
        if (SingleAtLeastHalf(condition)) return kNormal;
    }
}

// Child 0 is the start statement, child 1 the condition, child 2 the step and child 3 the body.
// Start and step store their values in the scratch, so result holds only what the body left.
int32_t For(ExecContext* ctx, const CodeNode* node, VMValue* result) {
    Scratch scratch;
    int32_t status = Statement(ctx, &node->children[0], &scratch.v);
    if (status != kNormal) return status;
    for (;;) {
        double condition = 0.0;
        if (Condition(ctx, &node->children[1], "Expression expected", &condition) != kNormal) return kError;
        if (!SingleAtLeastHalf(condition)) return kNormal;
        if (!LoopBody(Statement(ctx, &node->children[3], result), &status)) return status;
        // Reached after a continue as well, so the step is not skipped. The scratch still holds
        // the previous value and is emptied for reuse.
        Value_Free(&scratch.v);
        status = Statement(ctx, &node->children[2], &scratch.v);
        if (status != kNormal) return status;
    }
}

int32_t Repeat(ExecContext* ctx, const CodeNode* node, VMValue* result) {
    Scratch count;
    if (Evaluate(ctx, &node->children[0], &count.v) != kNormal) return kError;
    if (!IsReal(&count.v)) return Fail(ctx, &node->children[0], "Repeat count must be a number");
    // The count is evaluated once, so the body cannot change the number of rounds. Zero or a
    // negative count runs nothing.
    int32_t rounds = Code_RoundToInt32(count.v.real);
    for (int32_t i = 0; i < rounds; ++i) {
        int32_t status = kNormal;
        if (!LoopBody(Statement(ctx, &node->children[1], result), &status)) return status;
    }
    return kNormal;
}

// Runs the with body for one instance: self becomes it, other the previous self.
int32_t WithBody(ExecContext* ctx, const CodeNode* body, CInstance* instance, VMValue* result) {
    // Kept on the C++ stack, so with statements can nest. If self is A and the body runs for C, it
    // sees C as self and A as other; afterwards both are as before, whatever status the body gave.
    CInstance* savedSelf = ctx->self;
    CInstance* savedOther = ctx->other;
    ctx->other = ctx->self;
    ctx->self = instance;
    int32_t status = Statement(ctx, body, result);
    ctx->self = savedSelf;
    ctx->other = savedOther;
    return status;
}

// Instances that are marked or deactivated are passed over by with.
bool IsActive(const CInstance* instance) { return !instance->i_marked && !instance->i_deactivated; }

int32_t With(ExecContext* ctx, const CodeNode* node, VMValue* result) {
    Scratch value;
    if (Evaluate(ctx, &node->children[0], &value.v) != kNormal) return kError;
    if (!IsReal(&value.v)) return Fail(ctx, &node->children[0], "Object id expected");
    int32_t code = Code_RoundToInt32(value.v.real);
    const CodeNode* body = &node->children[1];
    int32_t status = kNormal;
    switch (code) {
        case OWNER_SELF:
        case OWNER_BUILTIN_GLOBAL:
            // A single turn, so only the status matters. LoopBody still handles it, which lets
            // break and continue work in the body as they do over several instances.
            LoopBody(WithBody(ctx, body, ctx->self, result), &status);
            return status;
        case OWNER_OTHER:
            LoopBody(WithBody(ctx, body, ctx->other, result), &status);
            return status;
        case OWNER_NOONE:
            return kNormal;
        case OWNER_GLOBAL:
            // Reported at the expression after with, not at the statement itself.
            return Fail(ctx, &node->children[0], "Cannot use global in with statement.");
        case OWNER_LOCAL:
            return Fail(ctx, &node->children[0], "Cannot use local in with statement.");
        default:
            break;
    }
    // Take the set first, as the bytecode's with does: walking the live
    // lists, a body that creates members would meet them too and could go on
    // creating without end. Each member is met by id, so one destroyed
    // meanwhile is skipped.
    std::vector<int32_t> ids;
    // One certain instance. Whether it exists is checked in the loop below, so an unknown id runs
    // nothing and is no error.
    if (code >= INSTANCE_ID_FIRST) {
        ids.push_back(code);
    } else if (code == OWNER_ALL) {
        if (g_Run_Room != nullptr) {
            for (CInstance* i = g_Run_Room->m_Active.first; i != nullptr; i = i->m_pNext) ids.push_back(i->i_id);
        }
    } else if (code >= 0 && g_VMServices.collectInstances != nullptr) {
        // The same members as the bytecode's with: the object's and its
        // descendants' instances, and those changed or re-activated into it
        // during this step; only the order differs.
        std::vector<CInstance*> members(16);
        int32_t count = g_VMServices.collectInstances(code, members.data(), int32_t(members.size()));
        // The count may exceed the room offered: if 40 members are found for 16 slots, the vector
        // grows to 40 and the call is repeated to fill it. The min keeps the loop within the
        // vector should the second count be higher.
        if (count > int32_t(members.size())) {
            members.resize(size_t(count));
            count = std::min(count, g_VMServices.collectInstances(code, members.data(), count));
        }
        for (int32_t i = 0; i < count; ++i) ids.push_back(members[size_t(i)]->i_id);
    }
    for (int32_t id : ids) {
        // Looked up just before its turn, because an earlier turn may have destroyed or
        // deactivated it.
        CInstance* instance = Instance_Find(id);
        if (instance == nullptr || !IsActive(instance)) continue;
        if (!LoopBody(WithBody(ctx, body, instance, result), &status)) return status;
    }
    return kNormal;
}

bool IsLabel(const CodeNode* node) {
    return node->kind == TOKEN_CASE || node->kind == NODE_CONSTANT_CASE || node->kind == TOKEN_DEFAULT;
}

// Exact equality of a switch value and a label: reals without epsilon,
// texts byte for byte (a null text matches only a null text).
bool SwitchMatch(const VMValue* a, const VMValue* b) {
    // No conversion between kinds: the number 1 does not match the text "1".
    if (a->kind != b->kind) return false;
    // A computed 0.1 + 0.2 does not match a label of 0.3.
    if (a->kind == VALUE_REAL) return a->real == b->real;
    if (a->kind == VALUE_STRING) {
        if (a->str == nullptr || b->str == nullptr) return a->str == b->str;
        return std::strcmp(a->str, b->str) == 0;
    }
    return false;
}

// Child 0 is the value; labels and statements follow in one flat list, as written. A first pass
// looks for the label to enter at, and a second runs the statements after it.
int32_t Switch(ExecContext* ctx, const CodeNode* node, VMValue* result) {
    Scratch value;
    if (Evaluate(ctx, &node->children[0], &value.v) != kNormal) return kError;
    int32_t match = -1;
    // Stops at the first label that matches, so case expressions further on are not evaluated.
    for (int32_t i = 1; i < node->count && match < 0; ++i) {
        const CodeNode* label = &node->children[i];
        if (label->kind == TOKEN_DEFAULT) {
            match = i;
        } else if (label->kind == TOKEN_CASE) {
            Scratch caseValue;
            if (Evaluate(ctx, &label->children[0], &caseValue.v) != kNormal) return kError;
            if (SwitchMatch(&value.v, &caseValue.v)) match = i;
        } else if (label->kind == NODE_CONSTANT_CASE) {
            if (SwitchMatch(&value.v, &label->children[0].value)) match = i;
        }
    }
    if (match < 0) return kNormal;
    for (int32_t i = match + 1; i < node->count; ++i) {
        // Execution falls through later labels, so they are skipped here rather than given to
        // Statement, which would reject them.
        if (IsLabel(&node->children[i])) continue;
        int32_t status = Statement(ctx, &node->children[i], result);
        // The switch takes up break itself. Continue, exit and errors are returned, so a continue
        // reaches the loop around the switch.
        if (status == kBreak) return kNormal;
        if (status != kNormal) return status;
    }
    return kNormal;
}

// Runs one statement and returns how it ended. The result value holds what a call, assignment or
// return produced.
int32_t Statement(ExecContext* ctx, const CodeNode* node, VMValue* result) {
    switch (node->kind) {
        case NODE_CALL: return Call(ctx, node, result);
        case TOKEN_IF: return If(ctx, node, result);
        case TOKEN_WHILE: return While(ctx, node, result);
        case TOKEN_DO: return DoUntil(ctx, node, result);
        case TOKEN_FOR: return For(ctx, node, result);
        case TOKEN_REPEAT: return Repeat(ctx, node, result);
        case TOKEN_EXIT: return kExit;
        case TOKEN_BREAK: return kBreak;
        case TOKEN_CONTINUE: return kContinue;
        case TOKEN_WITH: return With(ctx, node, result);
        case TOKEN_RETURN:
            // The value is already in result when kExit starts its way up, and the lists and loops
            // it passes leave it alone.
            return Evaluate(ctx, &node->children[0], result) == kNormal ? kExit : kError;
        case TOKEN_SWITCH: return Switch(ctx, node, result);
        case TOKEN_CASE: return Fail(ctx, node, "Case statement only allowed inside switch statement.");
        case TOKEN_DEFAULT: return Fail(ctx, node, "Default statement only allowed inside switch statement.");
        // Nothing to do at run time: a local comes into being at its first write.
        case TOKEN_VAR: return kNormal;
        case TOKEN_GLOBALVAR:
            // Takes effect when the statement is run: from then on, reads and writes with
            // OWNER_BUILTIN_GLOBAL go to the global variable of that id.
            for (int32_t i = 0; i < node->count; ++i) Variable_Global_Declare(node->children[i].id);
            return kNormal;
        case NODE_ASSIGN: return Assign(ctx, node, result);
        case NODE_LIST: return List(ctx, node, result);
        default: return Fail(ctx, node, "Statement expected.");
    }
}

}  // namespace

// Runs the code as bytecode or by walking its tree, depending on g_UseBytecode. The result must
// come in as a valid value, since its old content is released. False means the tree interpreter
// failed; the bytecode branch gives true in every case.
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, VMValue* result) {
    // Code_Error_Compile ignores new errors while the flag is set, so an old one must not linger.
    CodeErrorFlag = 0;
    if (g_UseBytecode) {
        if (code->m_Kind == CODE_KIND_CONSTANT) {
            Value_Free(result);
            Value_Copy(result, &code->m_Constant);
        } else if (code->m_pVMCode != nullptr) {
            // Remembered for the whole run, so switching the profiler during it cannot leave a
            // push without its pop or the reverse.
            const bool profiled = VM_ProfilerOn();
            if (profiled && g_VMServices.profilerPush != nullptr) g_VMServices.profilerPush(1, code->m_CodeIndex);
            VMRunCode(code->m_pName, self, other, code->m_pVMCode, result, code->m_pDebugInfo, code->m_pSourceCopy,
                      nullptr, code->m_CodeIndex);
            if (profiled && g_VMServices.profilerPop != nullptr) g_VMServices.profilerPop();
        }
        return true;
    }
    if (code->m_Compiled == 0) {
        Code_Error_Compile(code, 0, "Internal Error: Executing non-compiled code->");
        return false;
    }
    // Handled before the instance check, so a constant needs neither self nor other.
    if (code->m_Kind == CODE_KIND_CONSTANT) {
        Value_Free(result);
        Value_Copy(result, &code->m_Constant);
        return true;
    }
    if (self == nullptr || other == nullptr) {
        Code_Error_Compile(code, 0, "Internal Error: Executing code for nil instance.");
        return false;
    }
    // Each tree run inside another uses more of the C++ stack, so the depth is limited before that
    // runs out.
    if (s_nestedRuns >= CODE_MAX_NESTED_RUNS) {
        Code_Error_Compile(code, 0, "Stack overflow...");
        return false;
    }
    // No return may be put between here and the decrement below, or the count would stay too high
    // and later runs would be refused.
    ++s_nestedRuns;
    ExecContext ctx{self, other, nullptr, code};
    Value_Free(result);
    // Package code carries no tree: as a program it is "not a program".
    static const CodeNode kNoTree{};
    const CodeNode* root = code->m_pTree != nullptr ? code->m_pTree : &kNoTree;
    int32_t status = code->m_Kind == CODE_KIND_EXPRESSION ? Evaluate(&ctx, root, result) : Program(&ctx, root, result);
    delete ctx.locals;
    --s_nestedRuns;
    // Exit, return and a stray break or continue all count as success.
    return status != kError;
}

bool Code_ExecuteAndReport(CInstance* self, CInstance* other, CCode* code, VMValue* result) {
    if (Code_Execute(self, other, code, result)) return true;
    // Reported as not fatal, so the dialog, if shown, can offer to ignore it. The flag is cleared
    // afterwards because the error has been dealt with.
    Code_Error_Report(CodeErrorText, 0);
    CodeErrorFlag = 0;
    return false;
}

CodeRunPass::CodeRunPass(CCode* code) : m_code(code) {
    // The VM run is prepared only for code that would really run as bytecode; for constants, tree
    // code or a null code m_vm stays empty.
    if (code != nullptr && g_UseBytecode && code->m_Kind != CODE_KIND_CONSTANT && code->m_pVMCode != nullptr)
        m_vm.emplace(code->m_pName, code->m_pVMCode, code->m_pDebugInfo, code->m_pSourceCopy, code->m_CodeIndex);
}

// Runs the code once for a pair of instances with the usual error report, and throws its value
// away.
bool CodeRunPass::RunEach(CInstance* self, CInstance* other) {
    VMValue result{};
    const bool ok = Code_ExecuteAndReport(self, other, m_code, &result);
    Value_Free(&result);
    return ok;
}

void CodeRunPass::ProfilerPush() {
    // Uses the same kind and index as the push in Code_Execute, so the profiler books both ways of
    // running under one entry.
    if (g_VMServices.profilerPush != nullptr) g_VMServices.profilerPush(1, m_code->m_CodeIndex);
}

bool Code_ExecuteForValue(CInstance* self, CInstance* other, CCode* code, VMValue* result) {
    if (Code_Execute(self, other, code, result)) return true;
    // A failed run may have left a partial value, which is released before the text "ERROR" takes
    // its place. Nothing is reported here; the caller learns of the failure from the false result.
    Value_Free(result);
    Value_SetString(result, "ERROR");
    return false;
}
