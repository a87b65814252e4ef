// The reference list of the built-in routines, variables and constants, made from the registration
// table itself so it cannot drift from what the runtime registers.
#pragma once

#include <string>

// Registers every family, the built-in variables and the constants, lists
// them as Markdown, and frees the tables again.
std::string Code_FunctionList_Markdown();
