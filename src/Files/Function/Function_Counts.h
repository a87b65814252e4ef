// Judging a call's count by its routine's rule, as the routine reads its values.
#pragma once

#include "Files/Code/Code_FunctionCounts.h"
#include "Files/Function/Function_Common.h"

// Whether a call of argc values fits the rule; the count argument is read as
// Arg_Int reads it. Without the values (args null) only the least and most
// are judged.
inline bool Arg_CountFits(const BuiltinCounts& counts, int32_t argc, const VMValue* args) {
    if (argc < counts.least || argc > counts.most) return false;
    if (counts.countArgument < 0 || args == nullptr) return true;
    return counts.countArgument < argc && int64_t(argc) == int64_t(Arg_Int(args, counts.countArgument)) + counts.beyond;
}
