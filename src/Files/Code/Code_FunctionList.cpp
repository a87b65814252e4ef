/*
 * Builds one Markdown text that lists the built-in routines, variables and constants by filling
 * the runtime's global registration tables afresh and walking them. Routine families register one
 * at a time, and the growth of the routine count around a family's init call tells which routines
 * belong under its heading. Small helpers turn a constant's value, a family's note and a routine's
 * argument rule into text. The tables are shared by the whole process and are freed again at the
 * end, so a caller must not expect earlier registrations to outlive the call.
 */
#include "Files/Code/Code_FunctionList.h"

#include <cstdio>
#include <cstring>

#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_FunctionCounts.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"
#include "Larkspire.h"

namespace {

// Quotes set the text "5" apart from the number 5 in the list; a null string pointer reads as
// empty text.
std::string ConstantText(const VMValue& v) {
    const uint32_t kind = Value_Kind(&v);
    if (kind == VALUE_STRING) return "\"" + std::string(v.str ? v.str : "") + "\"";
    // Forty characters hold the longest result: the smallest int64 takes 20 and a double with 17
    // significant digits at most 24, each plus the closing zero. Seventeen digits are enough to
    // read the same double back, which is why 0.1 is listed as 0.10000000000000001.
    char text[40];
    if (kind == VALUE_INT64) std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v.v64));
    else if (kind == VALUE_INT32) std::snprintf(text, sizeof text, "%d", v.v32);
    else std::snprintf(text, sizeof text, "%.17g", v.real);
    return text;
}

// A family's note for game authors, shown under its heading; null for none.
const char* FamilyNote(const char* title) {
    static const struct {
        const char* title;
        const char* note;
    } kNotes[] = {
        {"Files, INI documents and the registry",
         "An INI document is written as `key=value` lines. A value written bare\n"
         "would not read back whole when it is empty, holds `;` or `#`, begins with\n"
         "a quote or begins or ends with a blank: such a value is written between\n"
         "double quotes, or apostrophes when it holds a double quote. Refused with a\n"
         "console line, and not written: a key that begins or ends with a blank, `;`\n"
         "or `#`, begins with `[`, or holds `=` or a line end; a section name holding\n"
         "`]`; a value holding a line end, or needing quotes and holding both kinds.\n"},
        {"Physics",
         "`physics_joint_get_value` with `phy_joint_reaction_force_x`,\n"
         "`phy_joint_reaction_force_y` and `phy_joint_reaction_torque` gives the\n"
         "engine's reaction for an inverse time step of 1 / the world's update\n"
         "speed (`physics_world_update_speed`), not a value per second: the force\n"
         "the joint puts on its second body (kilograms times metres per second\n"
         "squared), or its torque, divided by the update speed squared. A 2.56 kg\n"
         "body hanging from a joint under gravity 10 at an update speed of 60\n"
         "reads -0.0071 for `phy_joint_reaction_force_y` (up is negative y) where\n"
         "the force holding it is 25.6: multiply by the update speed squared for\n"
         "the force. `phy_joint_motor_torque` and `phy_joint_motor_force` read the\n"
         "impulse the motor gave over the last step.\n"},
    };
    // The match is on the exact title, so renaming a family where it is registered drops its note
    // from the list without any error unless the title here changes with it.
    for (const auto& n : kNotes)
        if (std::strcmp(n.title, title) == 0) return n.note;
    return nullptr;
}

// A routine's argument count: its registered count, or the rule of one
// registered for any count.
std::string CountText(int32_t id) {
    // The id indexes the table directly with no range check: pass one below BuiltinFunctionCount.
    const BuiltinFunction& fn = BuiltinFunctionTable[id];
    // A negative count marks a routine registered for any number of values, whose rule is looked
    // up instead.
    if (fn.argCount >= 0) return std::to_string(fn.argCount);
    const BuiltinCounts* counts = Code_Function_GetCounts(id);
    const BuiltinCounts& c = counts != nullptr ? *counts : BUILTIN_ANY_COUNT;
    // An upper bound of 16 or more is left out, since a script call cannot pass more anyway. A
    // least of 2 and a most of 5 gives "2 to 5"; a least of 1 with no bound gives "1 or more".
    std::string text = c.most < FUNCTION_MAX_ARGUMENTS ? std::to_string(c.least) + " to " + std::to_string(c.most)
                       : c.least > 0                   ? std::to_string(c.least) + " or more"
                                                       : "any";
    // The argument index starts at 0 but the text counts from 1: countArgument 4 with beyond 5 is
    // written "value 5 plus 5".
    if (c.countArgument >= 0)
        text += ", value " + std::to_string(c.countArgument + 1) + " plus " + std::to_string(c.beyond);
    return text;
}

}  // namespace

std::string Code_FunctionList_Markdown() {
    Code_Function_Free();
    Code_Constant_Free();
    Code_Constant_RegisterBuiltins();
    Variable_BuiltIn_Init();

    std::string out =
        "# Built-in routines, variables and constants\n\n"
        "Everything game code may name that the runtime itself defines: the\n"
        "routines by family with their argument counts (\"any\": a variable\n"
        "number up to 16; \"2 to 5\", \"1 or more\": a variable number that the\n"
        "routine bounds, refusing any other count when it runs, as the package\n"
        "writer does before; \"value 5 plus 5\": the count must be the fifth\n"
        "value plus five), the built-in variables and the constants. Made by\n"
        "`larkspire --list-builtins` from the runtime's own tables; a test fails\n"
        "when this file is out of date. How fast rooms step, the order in which a\n"
        "room's code runs when it starts, what each asynchronous event puts in\n"
        "`async_load`, what lists and maps nested in others hold (and what\n"
        "`ds_list_set_post` and `ds_map_set_post` give back), and how game\n"
        "sockets meet the network are in\n"
        "[game-runtime.md](game-runtime.md).\n\n## Routines\n";
    size_t count = 0;
    const BuiltinFamily* families = BuiltinFamilies(&count);
    for (size_t f = 0; f < count; ++f) {
        // The test comes before init, so the routines of an untitled family are neither registered
        // nor listed here.
        if (families[f].title == nullptr) continue;
        // Routines take consecutive ids as they register, so the family owns the ids from this
        // count up to the count after init.
        const int32_t first = BuiltinFunctionCount;
        families[f].init();
        if (BuiltinFunctionCount == first) continue;
        out += "\n### " + std::string(families[f].title) + " (" + std::to_string(BuiltinFunctionCount - first) + ")\n\n";
        if (const char* note = FamilyNote(families[f].title)) out += std::string(note) + "\n";
        out += "| routine | arguments |\n|---|---|\n";
        for (int32_t i = first; i < BuiltinFunctionCount; ++i) {
            const BuiltinFunction& fn = BuiltinFunctionTable[i];
            out += "| `" + std::string(fn.name) + "` | " + CountText(i) + " |\n";
        }
    }

    // Families may add variables of their own as they register.
    out += "\n## Variables (" + std::to_string(BuiltinVariableCount) + ")\n\n| variable | access |\n|---|---|\n";
    for (int32_t i = 0; i < BuiltinVariableCount; ++i)
        out += "| `" + std::string(BuiltinVariableTable[i].name) + "` | " +
               (BuiltinVariableTable[i].settable ? "read and write" : "read only") + " |\n";

    out += "\n## Constants (" + std::to_string(ConstantCount) + ")\n\n| constant | value |\n|---|---|\n";
    for (int32_t i = 0; i < ConstantCount; ++i)
        if (ConstantNames[i] != nullptr) out += "| `" + std::string(ConstantNames[i]) + "` | " + ConstantText(ConstantValues[i]) + " |\n";

    // The names and values were copied into the text, so the tables can go before it is returned.
    Code_Function_Free();
    Code_Constant_Free();
    Variable_Shutdown();
    return out;
}
