#include "Files/Code/Code_FunctionList.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Function.h"
#include "Larkspire.h"

namespace {

// The registration writes each family's label ("Game..") to the debug console
// just before the family registers: the labels split the table into families.
class FamilyMarks : public tagIConsole {
public:
    struct Mark {
        std::string label;
        int32_t first;
    };
    std::vector<Mark> marks;

    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        std::string label = text;
        if (label.size() > 2 && label.compare(label.size() - 2, 2, "..") == 0)
            marks.push_back({label.substr(0, label.size() - 2), BuiltinFunctionCount});
    }
};

}  // namespace

std::string Code_FunctionList_Markdown() {
    FamilyMarks marks;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &marks;
    Code_Function_Free();
    RegisterBuiltinFamilies();
    DebugConsole = saved;

    std::string out =
        "# Built-in routines\n\n"
        "Every routine the runtime registers, by family, with its argument count\n"
        "(\"any\": a variable number). Made by `larkspire --list-builtins` from the\n"
        "registration table; a test fails when this file is out of date.\n";
    for (size_t f = 0; f < marks.marks.size(); ++f) {
        const int32_t first = marks.marks[f].first;
        const int32_t end = f + 1 < marks.marks.size() ? marks.marks[f + 1].first : BuiltinFunctionCount;
        if (end <= first) continue;
        out += "\n## " + marks.marks[f].label + " (" + std::to_string(end - first) + ")\n\n";
        out += "| routine | arguments |\n|---|---|\n";
        for (int32_t i = first; i < end; ++i) {
            const BuiltinFunction& fn = BuiltinFunctionTable[i];
            out += "| `" + std::string(fn.name) + "` | " + (fn.argCount < 0 ? std::string("any") : std::to_string(fn.argCount)) +
                   " |\n";
        }
    }
    Code_Function_Free();
    return out;
}
