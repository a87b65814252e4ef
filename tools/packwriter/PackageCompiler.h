// The project's own compiler as the package writer's code source.
#pragma once

#include "PackageWriter.h"

namespace packwriter {

// Compiles script text into package code with the runtime's compiler and
// bytecode generator. Names resolve as the runtime resolves them when it
// compiles: the project's resources and scripts, its constants, then the
// built-in functions and constants. The project must outlive the compiler.
Compiler DefaultCompiler(const Project& project);

// Looks over the project's code as the compiler reads it. Warnings, each
// "file:line: warning: ...": a variable read and assigned nowhere, a compound
// assignment ("n += 1") counting as a read (an error under strictvariables),
// a sound played in a game without the audio engine, a constant alarm index
// outside 0 to 11 (it reaches alarm 0), a script named like a built-in
// routine (its calls reach the script), a key event with code past key 128
// (no key runs it). Errors: a resource or a variable that takes one of the
// writer's names, an alarm event past alarm 11, an event number outside 0
// to 65535.
bool CheckProjectCode(const Project& project, std::vector<std::string>* warnings, std::string* error);

// Refuses a project without a room, then CheckProjectCode, then Write with
// DefaultCompiler (project); the warnings go to out->warnings (and are
// appended to the file LARKSPIRE_PACK_WARNINGS names, when set).
bool WriteCompiled(const Project& project, Output* out, std::string* error);

}  // namespace packwriter
