// The reference list of the built-in routines, made from the registration
// table itself so it cannot drift from what the runtime registers.
#pragma once

#include <string>

// Registers every family (as the header pass does), lists each family's
// routines with their argument counts as Markdown, and frees the table again.
std::string Code_FunctionList_Markdown();
