// Wires the loaded package's code into the script engine: the code and
// string tables the code objects and push.s read, scripts called from code,
// and the game model that with blocks and instance ids reach.
#pragma once

#include <cstdint>

class CInstance;

// After the header pass: code objects read the package's code table, debug
// file and texts; the interpreter reads its string table.
void Package_InstallCode();
// At package end: no code object or string refers into the package any more.
void Package_UninstallCode();
// The interpreters' lookups of scripts, instances and extension functions.
void Run_InstallCodeServices();

// with: the active instances of the room (code -3) or of an object index
// (its own and its descendants' instances, then the instances of that index
// whose object or activation changed during this step). Returns the full
// count; at most capacity are written.
int32_t Run_CollectInstances(int32_t code, CInstance** out, int32_t capacity);
// The instance with that id when it is neither destroyed nor deactivated.
CInstance* Run_FindActiveInstance(int32_t id);
