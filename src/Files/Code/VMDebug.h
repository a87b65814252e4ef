// Debug pairs (bytecode offset to source position) and the source lines they
// name: line numbers with "#line" directives, the text of a line, and the
// operand-size rule the package loader steps bytecode with.
#pragma once

#include <cstdint>

class VMBuffer;
class CVariableList;
struct VMContext;

struct VMDebugPair {
    int32_t codeOffset;
    int32_t sourcePosition;  // a byte offset into the source text
};

// The last pair whose code offset is not greater than offset; null when none.
const VMDebugPair* VMFindDebugEntry(const VMBuffer* debugPairs, int32_t offset);
// The line holding the pair's position; -1 for a null pair. When a "#line"
// directive precedes it, the line counts from the directive and *fileName (when
// given) receives a new heap text with the directive's name (free() it).
int32_t VMGetLineNumber(const VMDebugPair* pair, const char* source, char** fileName);
// The text of the source line holding the pair's position, in a static buffer
// that the next call overwrites; "<unknown source line>" for a null pair.
const char* VMGetSourceLine(const VMDebugPair* pair, const char* source);
// Size of an inline operand as the package loader steps them (0 for type 7).
int32_t VMTypeSize(int32_t typeNibble);
// The running code's locals list for the debugger, taken now if the running
// script had none yet, so that a watch writing a local writes the script's.
CVariableList* VM_ContextLocals(VMContext* context);
