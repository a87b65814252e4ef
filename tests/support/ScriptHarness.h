// Compiles script text with the project's compiler and runs it on either
// engine, with chosen built-in families registered, for tests of built-in
// routines as game code calls them. Errors are caught, never shown.
#pragma once

#include <initializer_list>
#include <list>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Files/Code/Code_Class.h"
#include "Files/Code/Value.h"
#include "Files/Object/Instance_Class.h"

namespace testsupport {

// A value the test owns; released when it goes.
struct HeldValue {
    VMValue v{};
    HeldValue() = default;
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
    HeldValue(HeldValue&& o) noexcept : v(o.v) { o.v = VMValue{}; }
    ~HeldValue() { Value_Free(&v); }
    uint32_t kind() const { return Value_Kind(&v); }
    double real() const { return v.real; }
    std::string text() const { return kind() == VALUE_STRING && v.str ? v.str : ""; }
};

class ScriptHarness {
public:
    // Registers the families in order, plus the built-in constants.
    explicit ScriptHarness(std::initializer_list<void (*)()> families);
    ~ScriptHarness();
    ScriptHarness(const ScriptHarness&) = delete;
    ScriptHarness& operator=(const ScriptHarness&) = delete;

    // Runs a program for self; false when it did not compile or failed.
    bool Run(const std::string& program, bool bytecode);
    // Compiles once (null and compileError when it fails); the harness keeps
    // the code and its text.
    CCode* Compile(const std::string& program);
    // Runs compiled code on one engine with fresh variables for self and other.
    bool Execute(CCode* code, bool bytecode);
    // Runs "r = <expression>" and gives r (undefined when the run failed).
    HeldValue Eval(const std::string& expression, bool bytecode);
    // A variable of self after a run.
    HeldValue Var(const char* name);
    // Calls a built-in on the bytecode interpreter as the package's compiled
    // code does, with exactly these arguments (script text refuses a count
    // other than the registered one); its result (undefined when the run failed).
    using CallArg = std::variant<double, std::string>;
    HeldValue CallCompiled(const char* name, const std::vector<CallArg>& args);

    std::string compileError;  // of the last run, "" when it compiled
    std::string error;         // the message of the last reported run-time error
    bool exited = false;       // an error asked to end the process
    int reports = 0;           // error dialogs the last run raised
    bool fatal = false;        // one of them could not be ignored
    CInstance self;
    CInstance other;

private:
    void BeginRun();
    void EndRun();

    std::list<std::string> m_texts;
    std::list<std::unique_ptr<CCode>> m_codes;
};

// A short form of a value for text tables: whole reals as integers, other
// reals in the shortest form that reads back the same double ("2.5"), texts
// in double quotes, "array[n]", "undefined", "ptr".
std::string ValueForm(const VMValue& v);

}  // namespace testsupport
