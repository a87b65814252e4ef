// The extension packages of the loaded game: reading the "EXTN" chunk,
// preparing the packages (library functions defined, script functions
// compiled, every function numbered by id), the script engine's lookups and
// calls by id, and the initialisation and finalisation functions.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

class CCode;
class CInstance;
class CExtensionPackage;
struct ChunkSpan;

// Per-id kinds.
constexpr int EXTENSION_FUNCTION_DLL = 0;
constexpr int EXTENSION_FUNCTION_SCRIPT = 1;
constexpr int EXTENSION_FUNCTION_OTHER = 2;
// Ids above this are refused as damaged: the per-id tables are made that large.
constexpr int EXTENSION_MAX_ID = 1 << 16;

// The maker's own package, which games carry but never call: preparing
// drops a package whose folder this is. The package writer asks too, so
// that compiled code calls what the runtime keeps.
bool Extension_IsDroppedFolder(const char* folder);

bool EXTN_Load(uint8_t* data, uint32_t size, uint8_t* package);
// The reader over a package span: the chunk at (offset, size) inside it.
bool EXTN_LoadSpan(const ChunkSpan& pkg, uint32_t offset, uint32_t size);
bool Extension_Prepare();
int Extension_FindFunction(const char* name);
int Extension_GetArgCount(int id);
// A new memory-manager copy of the name; null when no function has the id.
char* Extension_GetFunctionName(int id);
int Extension_GetKind(int id);
CCode* Extension_GetCode(int id);
bool Extension_CallExternal(int32_t id, int32_t argc, VMValue* args, VMValue* result);
bool Extension_Call(int32_t id, CInstance* self, CInstance* other, int32_t argc, VMValue* args, VMValue* result);
bool Extension_RunInit();
bool Extension_RunFinal();

// The package table (entries may be null), for preparation and tests.
int Extension_PackageCount();
CExtensionPackage* Extension_GetPackage(int index);
// Puts a package at the end of the table (taking it over), before Extension_Prepare.
void Extension_AddPackage(CExtensionPackage* package);
int Extension_LargestId();
// Drops every package and per-id entry (a new game, tests).
void Extension_Clear();
