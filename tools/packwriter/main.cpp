// larkspire-pack: builds a game package from a project description
// (docs/project-language.md); "larkspire-pack --help" lists its forms.
#include <cstdio>
#include <string>
#include <vector>

#include "PackCommand.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int code = packwriter::RunPackCommand(args, &out, &err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    return code;
}
