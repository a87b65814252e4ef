// The project's own compiler as the package writer's code source.
#pragma once

#include "PackageWriter.h"

namespace packwriter {

// Compiles script text into package code with the runtime's compiler and
// bytecode generator. Names resolve as the runtime resolves them when it
// compiles: the project's resources and scripts, its constants, then the
// built-in functions and constants. The project must outlive the compiler.
Compiler DefaultCompiler(const Project& project);

// Write with DefaultCompiler (project).
bool WriteCompiled(const Project& project, Output* out, std::string* error);

}  // namespace packwriter
