// Execution errors of the script engine's interpreters.
#pragma once

// An execution error raised where no run context is at hand (value and
// argument routines): fatal, ending the process with exit code 0 after the
// report, unless error output is suppressed, when only CodeErrorFlag is set
// and the caller continues with its fallback value.
void VMErrorNoContext(const char* format, ...) __attribute__((format(printf, 1, 2)));
