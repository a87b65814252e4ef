// Names the writer gives game code beyond the runtime's own constant table:
// the codes that built-ins take (buffer types, socket kinds, ...) and the
// shaders, whose names the runtime's compiler does not look up.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace packwriter {

struct Project;
struct Code;

// Every piece of script text in the project (scripts, events, room and
// instance creation code, time-line moments) with what it belongs to.
struct ProjectCode {
    const Code* code;
    std::string owner;  // "object obj_ball, event step", ...
};
std::vector<ProjectCode> ProjectCodes(const Project& project);

struct CodeName {
    const char* name;
    double value;
};

// Every code name, family by family (docs/project-language.md lists them).
const std::vector<CodeName>& CodeNames();

// The constants the writer adds for one project's code: each shader's name
// with its index, then every code name. Both code forms see the same ones:
// bytecode compiles them in; a text package carries those its code names.
std::vector<std::pair<std::string, std::string>> WriterConstants(const Project& project);

// The writer's constants that a text package's code names, for its options.
std::vector<std::pair<std::string, std::string>> TextPackageConstants(const Project& project);

// Every identifier in the text outside strings and comments, in order, with
// its byte offset.
struct CodeWord {
    std::string name;
    size_t at;
};
std::vector<CodeWord> CodeWords(const std::string& text);

}  // namespace packwriter
