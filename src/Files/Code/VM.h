// The bytecode interpreter: run contexts, the value stack, script calls with
// their frames, the locals pool, the script argument slots, debugger hooks
// and the execution errors of the script engine's interpreters.
#pragma once

#include <cstdint>

#include "Files/Code/VMBuffer.h"
#include "Files/Code/VMBytecode.h"
#include "Files/Code/Value.h"

class CInstance;
class CVariableList;
class CCode;
struct VMDecodedCode;

// The value stack is a heap block of 4-byte units, growing downward. Package
// bytecode counts its entries in 4-byte units (the exchange form of pop moves
// units by count), so a string entry must be 4 bytes on this 64-bit build too:
// it holds an index into the process-wide string slot table, not a pointer.
// Each unit has a tag byte beside it saying what was written there, so an
// entry read as a full value or a string is one that was written as such;
// damaged bytecode then ends with an error instead of forging a pointer.
struct VMContext {
    uint32_t* stack = nullptr;  // lowest address of the current stack block
    uint8_t* tags = nullptr;    // one tag per unit of the block
    CVariableList* locals = nullptr;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    const uint8_t* code = nullptr;
    int32_t frame = 0;          // unit index of the current frame (the start position at depth 0)
    VMBuffer* codeBuffer = nullptr;
    const char* name = nullptr;
    VMBuffer* debugPairs = nullptr;
    const char* source = nullptr;
    int32_t stackSize = 0;      // bytes
    int32_t operandSize = 0;
    int32_t pc = 0;             // byte offset of the next instruction word
    int32_t callDepth = 0;
    int32_t codeLength = 0;
    int32_t sp = 0;             // unit index of the top entry; entries lie at sp .. frame-1
    int32_t start = 0;          // unit index of the outermost start position
    int32_t instruction = 0;    // byte offset of the instruction being executed
    int32_t codeIndex = -1;     // package code index of the running code, for the profiler
    VMDecodedCode* decoded = nullptr;  // the decoded form of codeBuffer
    CCode* script = nullptr;    // the running script; null for the run's own code
    // The run's own code, which the outermost frame returns to.
    VMBuffer* runBuffer = nullptr;
    VMBuffer* runDebugPairs = nullptr;
    const char* runSource = nullptr;
    const char* runName = nullptr;
    int32_t runCodeIndex = -1;
    int32_t slotBase = 0;       // the running code's first entry in the local slot cache
    bool stopped = false;       // an error or an overflow ended the run
    bool pooledBlock = false;   // the stack block is the nesting depth's reusable one
};

// Script argument slots of the running script (argument0..15, argument_count).
extern VMValue ScriptArguments[VM_SCRIPT_ARGUMENT_SLOTS];
extern int32_t ScriptArgumentCount;
// Slots from this one on hold the real 0 bit for bit, so a script call need
// not save them. Code that writes a slot while code runs raises it.
extern int32_t ScriptArgumentsInUse;
inline void VM_NoteArgumentWrite(int32_t slot) {
    if (slot >= ScriptArgumentsInUse) ScriptArgumentsInUse = slot + 1;
}

// The context of the innermost running VMRunCode; null outside code.
extern VMContext* CurrentContext;
extern uint32_t BranchCounter;
// Branches code may still take before its run stops with an error; below 0
// (the default) there is no limit. Spent in the interpreter's periodic check,
// so in steps of 4096 branches: code that loops ends, straight code is short.
extern int64_t VMBranchBudget;
// A budget for the code run while the scope lives (the debugger's watches).
class VMBranchBudgetScope {
public:
    explicit VMBranchBudgetScope(int64_t branches) : m_saved(VMBranchBudget) { VMBranchBudget = branches; }
    ~VMBranchBudgetScope() { VMBranchBudget = m_saved; }
    VMBranchBudgetScope(const VMBranchBudgetScope&) = delete;
    VMBranchBudgetScope& operator=(const VMBranchBudgetScope&) = delete;

private:
    int64_t m_saved;
};
extern int32_t InstructionCounter;

// Debugger requests: a step mode (-1 none, 0 into, 1 over, 2 out), the source
// text and line the step started on, and the call depth at the request.
struct VMStepRequest {
    int32_t mode = -1;
    const char* source = nullptr;
    int32_t line = -1;
    int32_t depth = 0;
};
extern VMStepRequest StepRequest;
extern uint8_t StopRequested;
// Set by the debugger link while its server exists (connected or not): the
// interpreter then polls it and stops at breakpoints.
extern uint8_t VMDebuggerConnected;
// When the debugger link was last polled (Timing_Time): the link sets it at
// every poll, the interpreter's polls included.
extern int64_t VMLastDebugPoll;

struct VMBreakpoint {
    uint32_t savedWord;
    uint32_t* address;  // null when the slot is free
};
// The last slot is walked like the others but never takes a breakpoint.
constexpr int VM_BREAKPOINT_SLOTS = 256;
constexpr int VM_BREAKPOINT_USABLE = 255;
extern VMBreakpoint VMBreakpoints[VM_BREAKPOINT_SLOTS];
void VM_RemoveBreakpoints();  // puts the saved words back
void VM_ApplyBreakpoints();   // plants the breakpoint word again
// Add while lifted (the word saved is the compiled one); a held address or a full
// table changes nothing. Clearing one entry puts its saved word back.
void VM_AddBreakpoint(uint32_t* address);
void VM_ClearBreakpoint(uint32_t* address);
void VM_ClearAllBreakpoints();

// Limits that stand in for the machine-stack overflow of deep recursion.
constexpr int32_t VM_STACK_BLOCK_BYTES = 16384;
constexpr int32_t VM_STACK_GROW_BYTES = 16384;
constexpr int32_t VM_STACK_LOW_WATER_BYTES = 1024;
constexpr int32_t VM_MAX_STACK_BYTES = 16 * 1024 * 1024;
constexpr int32_t VM_MAX_NESTED_RUNS = 200;

// Services of other subsystems that the interpreter calls. Each is null until
// its subsystem installs it; the interpreter then takes the plain path
// (no instances found, no script, no debugger, no profiler).
struct VMServices {
    // The code of script index (id - 100000); false when there is no such script.
    bool (*scriptCode)(int32_t index, CCode** code) = nullptr;
    // with: the active instances for instance code -3 or an object index, in
    // collection order (the object's list, then its pending object-change and
    // activation-change entries). Returns the count written, at most capacity;
    // when more exist it returns the full count so the caller can retry.
    int32_t (*collectInstances)(int32_t code, CInstance** out, int32_t capacity) = nullptr;
    // The instance with that id when it exists and is neither destroyed nor deactivated.
    CInstance* (*findActiveInstance)(int32_t id) = nullptr;
    // Extension function call: (index, argument count, arguments, result).
    void (*extensionCall)(int32_t index, int32_t argc, VMValue* args, VMValue* result) = nullptr;
    // The debugger's string table (push type 7); null for an unknown index.
    const char* (*debugString)(int32_t index) = nullptr;
    void (*debugPoll)() = nullptr;
    void (*debugWaitWhilePaused)() = nullptr;
    // Profiler: nodes are opened with (kind, id): 0 built-in, 1 code.
    bool (*profilerOn)() = nullptr;
    // Where the profiler keeps what profilerOn answers, when it has such a
    // place: script calls read it instead of calling out.
    const bool* profilerMeasuring = nullptr;
    void (*profilerPush)(int32_t kind, int32_t id) = nullptr;
    void (*profilerPop)() = nullptr;
    void (*profilerPause)() = nullptr;
    // The name of a variable id for error messages.
    const char* (*variableName)(int32_t id) = nullptr;
    // The message pump; null means ProcessMessages.
    void (*processMessages)() = nullptr;
};
extern VMServices g_VMServices;
// Whether the profiler measures now: its flag when it gives one, so runs ask
// it without calling out.
[[gnu::always_inline]] inline bool VM_ProfilerOn() {
    if (g_VMServices.profilerOn == nullptr) return false;
    if (g_VMServices.profilerMeasuring != nullptr) return *g_VMServices.profilerMeasuring;
    return g_VMServices.profilerOn();
}

// Script ids resolved by call instructions are kept until the scripts the
// service answers for change: whoever changes them says so here.
void VM_NoteScriptsChanged();

// The package's string table, read by push.s for package code.
void VM_SetStringTable(const char* const* texts, int32_t count);

// Runs one code object. When the code leaves a full value on its stack it is
// moved into result (which is released first).
// locals, when given, are used instead of a fresh list (debugger watches);
// codeIndex is the package code index the debugger names the code by.
void VMRunCode(const char* name, CInstance* self, CInstance* other, VMBuffer* code, VMValue* result,
               VMBuffer* debugPairs, const char* source, CVariableList* locals = nullptr, int32_t codeIndex = -1);

// Runs one code object for instance after instance, as VMRunCode with no
// result would for each: the stack block, the context and the measure of
// the argument slots are made once for the whole pass.
class VMRunPass {
public:
    VMRunPass(const char* name, VMBuffer* code, VMBuffer* debugPairs, const char* source, int32_t codeIndex);
    ~VMRunPass();
    VMRunPass(const VMRunPass&) = delete;
    VMRunPass& operator=(const VMRunPass&) = delete;
    void Run(CInstance* self, CInstance* other);

private:
    VMContext m_base;  // each run starts from a copy
    int32_t m_outerInUse = 0;
    bool m_ready = false;  // false: each run goes through VMRunCode
};

// The start-up step "VM Init".
void VMInit();

// An execution error inside the interpreter: fatal and ending the process with
// exit code -1, unless error output is suppressed, when only the running code
// stops.
void VMError(VMContext* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
// An execution error raised where no run context is at hand (value and
// argument routines): fatal, ending the process with exit code 0 after the
// report, unless error output is suppressed, when only CodeErrorFlag is set
// and the caller continues with its fallback value.
void VMErrorNoContext(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The process exit that execution errors take. Tests replace it; when the
// replacement returns, the running code stops as under suppressed errors.
using VMExitFn = void (*)(int code);
void VM_SetExitHook(VMExitFn hook);

// Takes the locals list of the next pool depth (emptied); VMReleaseLocals gives it back.
CVariableList* VMAcquireLocals();
void VMReleaseLocals();
// Releases what the argument slots hold (shutdown).
void Code_FreeArgumentSlots();
// A new memory-manager copy of the text; null for null.
char* VMStringDup(const char* text);

// The callers of the running script, innermost first: the code each frame
// returns to and the return position. Returns the number written.
struct VMFrameInfo {
    const char* name;
    VMBuffer* debugPairs;
    const char* source;
    int32_t returnPc;
    // For the debugger: the caller's code, instances, locals and arguments.
    // The arguments are shallow copies, valid while the context is held.
    VMBuffer* codeBuffer;
    int32_t codeIndex;
    CInstance* self;
    CInstance* other;
    CVariableList* locals;
    int32_t argumentCount;
    VMValue arguments[VM_SCRIPT_ARGUMENT_SLOTS];
};
int32_t VM_GetCallerFrames(const VMContext* context, VMFrameInfo* out, int32_t capacity);

// Number of texts currently held by string entries on value stacks (tests).
int32_t VM_LiveStringSlots();

// A constant entry as the folder hands it to the instructions: the entry's
// type and its value (VT_VARIABLE: a full value holding a real or a text, as
// a variable holds it; VT_DOUBLE a real; VT_INT32 and VT_BOOL an int32;
// VT_INT64 an int64; VT_STRING a text). The value is owned.
struct VMFoldEntry {
    uint8_t type;
    VMValue value;
};
// conv of the entry to a double, int32, int64 or boolean entry; false, the
// entry unchanged, where the instruction would stop (it holds that type).
bool VM_FoldConvert(VMFoldEntry* entry, uint8_t to);
// What the instruction (add to sgt) leaves for the two entries, into left;
// false, left unchanged, where the instruction would stop the run. A text
// repeat is made whatever its length: the caller leaves long ones to run.
bool VM_FoldBinary(uint8_t opcode, VMFoldEntry* left, const VMFoldEntry* right);
// neg or not over the entry in place; false where it would stop the run.
bool VM_FoldUnary(uint8_t opcode, VMFoldEntry* entry);
// A real truncated to int32 as the instructions truncate it (Real_TruncToInt32).
int32_t VM_TruncToInt32(double d);
