// The game package: reading it, its header pass (which registers the
// built-in functions), the graphics start-up between the passes, the main
// pass and the preparation of every resource family.
#pragma once

#include <cstdint>

struct TPageEntry;

void RunnerLoadGame();
void Package_HeaderPass(unsigned char* start, int size);
bool Graphics_Startup();
bool LoadGameData();
bool Package_MainPass(unsigned char* start, int size);
bool PrepareGame();
void Package_Free();
void DebugFile_Load(unsigned char* block, int size);

// The package block as read, and the header values start-up needs.
unsigned char* Package_Start();
int Package_Size();
const char* Package_GameName();
const char* Package_ConfigName();
// Null when the package names none (and below format version 10).
const char* Package_DisplayName();
uint32_t Package_OptionFlags();
int Package_WindowWidth();
int Package_WindowHeight();
// The debug byte of the header: 0 when the package was built for debugging.
int Package_DebugByte();
int Package_FormatVersion();
// Why the last main pass failed, in words for the user.
const char* Package_LoadFailure();
// 800, or 700 after a "GEN7" or "GENL" chunk in the main pass.
int Package_Generation();
int32_t Package_GameId();
int32_t Package_LastInstanceId();
int32_t Package_LastTileId();
uint64_t Package_UsageFlags();
int32_t Package_SteamAppId();
// True once a "CODE" chunk was seen: code comes as bytecode, not source text.
bool Package_HasBytecode();

// Bounded access to the loaded package. Every offset read from the package
// goes through these before it is followed.
bool Package_Contains(uint32_t offset, uint32_t length);
// The NUL-terminated text at an offset, or null when the offset is 0 or the
// text does not end inside the package.
const char* Package_Text(uint32_t offset);
// A 32-bit little-endian word; false outside the package.
bool Package_ReadU32(uint32_t offset, uint32_t* value);

// The compiled-code table and the string table of the header pass.
int32_t Package_CodeCount();
bool Package_CodeEntry(int32_t index, const char** name, const uint8_t** bytes, int32_t* length);
int32_t Package_StringCount();
const char* Package_String(int32_t index);
// The whole string table (null when empty), for the interpreter's push.s.
const char* const* Package_StringTable(int32_t* count);

// The debug file's tables: the debug pairs and source text of a code index.
bool DebugFile_CodeInfo(int32_t index, const uint8_t** pairs, int32_t* length, const char** source);
// Instance names for the debugger: the table just after the count, and the count.
const uint8_t* DebugFile_Instances(int32_t* count);
// The name of entry index of that table; null when absent or not inside the debug file.
const char* DebugFile_InstanceName(int32_t index);

// Texture-page table kept from "TPAG", and the textures "TXTR" created.
int32_t Package_TexturePageCount();
// The entry as read (its texture the page's id once the pages are made).
TPageEntry* Package_TexturePageEntry(int32_t index);
int32_t Package_TextureCount();
int32_t Package_TextureId(int32_t index);

// Sizes the memory overlay reports.
int Package_ReportedSize();
