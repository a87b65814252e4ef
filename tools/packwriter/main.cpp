// larkspire-pack: builds a game package from a project description.
//   larkspire-pack project.txt out.win [--text]
//   larkspire-pack --check project.txt     only the checks: warnings, exit 3 when any
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "PackageWriter.h"
#include "PackageCompiler.h"

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    bool text = false;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--text") == 0) text = true;
        else if (std::strcmp(argv[i], "--check") == 0) check = true;
        else if (!input) input = argv[i];
        else if (!output) output = argv[i];
    }
    if (!input || (!output && !check)) {
        std::fprintf(stderr, "usage: larkspire-pack project.txt out.win [--text]\n"
                             "       larkspire-pack --check project.txt\n");
        return 2;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "larkspire-pack: cannot read %s\n", input);
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    packwriter::Project project;
    std::string error;
    std::string baseDir = input;
    const size_t slash = baseDir.rfind('/');
    baseDir = slash == std::string::npos ? std::string() : baseDir.substr(0, slash);
    if (!packwriter::ParseProject(buffer.str(), &project, &error, baseDir, input)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (text) project.textPackage = true;
    packwriter::Output out;
    if (check) {
        std::vector<std::string> warnings;
        if (!packwriter::CheckProjectCode(project, &warnings, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        for (const std::string& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
        return warnings.empty() ? 0 : 3;
    }
    if (!packwriter::WriteCompiled(project, &out, &error) || !packwriter::WriteFiles(out, output, &error)) {
        std::fprintf(stderr, "larkspire-pack: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& w : out.warnings) std::fprintf(stderr, "%s\n", w.c_str());
    return 0;
}
