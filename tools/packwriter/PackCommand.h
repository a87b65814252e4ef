// The larkspire-pack command, callable in-process: what it prints goes to
// *out and *err, and the result is the process's exit code.
#pragma once

#include <string>
#include <vector>

namespace packwriter {

// args without the program name. Exit codes: 0 done, 1 the project cannot be
// packed, 2 a wrong command line, 3 --check found warnings.
int RunPackCommand(const std::vector<std::string>& args, std::string* out, std::string* err);

}  // namespace packwriter
