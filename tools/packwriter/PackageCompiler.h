// The project's own compiler as the package writer's code source.
#pragma once

#include "PackageWriter.h"

namespace packwriter {

// Compiles script text into package code with the runtime's compiler and
// bytecode generator; empty while that compiler is not part of the build.
Compiler DefaultCompiler();

}  // namespace packwriter
