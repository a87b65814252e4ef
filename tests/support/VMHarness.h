// Runs assembled bytecode on the interpreter with the exit and the error
// dialog replaced, and reads back the result and the error message.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Files/Code/Code_Class.h"
#include "Files/Code/VM.h"
#include "Files/Code/Value.h"

namespace testsupport {

struct VMRun {
    std::string value;   // the result's text form ("" when none)
    std::string error;   // the message of the reported error ("" when none)
    bool exited = false; // an error asked to end the process
    int exitCode = 0;    // with this code
};

// A short text form of a value: 2.5, "ab", i:3, l:3, undefined, array[n], ptr.
std::string ValueText(const VMValue& v);

class VMHarness {
public:
    VMHarness();
    ~VMHarness();
    VMHarness(const VMHarness&) = delete;
    VMHarness& operator=(const VMHarness&) = delete;

    VMRun Run(const std::string& assembly, CInstance* self = nullptr, CInstance* other = nullptr,
              VMBuffer* debugPairs = nullptr, const char* source = nullptr);
    // A script with that index (function id 100000 + index); null assembly: no bytecode.
    void AddScript(int32_t index, const char* assembly, const char* name = "script");
    // The id of a test built-in by name (rec, int32, int64, array, undefined, marked, nested).
    static int32_t Builtin(const char* name);

    // Calls of the recording built-in "rec": the text forms of each call's arguments.
    static std::vector<std::vector<std::string>>& Recorded();
    // What the built-in "nested" runs, and what it saw of CurrentContext afterwards.
    static std::string& NestedProgram();
    static bool& NestedRestoredContext();
    static int32_t& NestedArgumentCountSeen();

private:
    std::map<int32_t, std::unique_ptr<CCode>> m_scripts;
};

std::string LastErrorMessage();

}  // namespace testsupport
