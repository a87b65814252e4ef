// larkspire-pack: builds a game package from a project description.
//   larkspire-pack project.txt out.win [--text]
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
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--text") == 0) text = true;
        else if (!input) input = argv[i];
        else if (!output) output = argv[i];
    }
    if (!input || !output) {
        std::fprintf(stderr, "usage: larkspire-pack project.txt out.win [--text]\n");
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
    if (!packwriter::Write(project, packwriter::DefaultCompiler(project), &out, &error) ||
        !packwriter::WriteFiles(out, output, &error)) {
        std::fprintf(stderr, "larkspire-pack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
