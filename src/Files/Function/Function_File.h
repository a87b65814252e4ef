// The file family of built-ins: text and binary file handles, the file
// system, file name and process routines, INI documents and the registry
// emulation, and the folder service the support library calls before writing.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

class CInstance;

// Creates the folder chain of the path's folder part (cut at its last "\",
// or "/" without one); nothing when the path has no separator.
void File_EnsureDirectory(const char* path);

// Registers the file family (text, binary, file system, INI and registry
// routines) after emptying the text and binary handle tables.
void InitFileFunctions();

// Each group of the family, in the family's order.
void InitTextFileFunctions();
void InitBinaryFileFunctions();
void InitFileSystemFunctions();
void InitIniFunctions();

// Closes every text and binary handle still open; handles open for writing
// write their file into the save area first.
void File_CloseAll();

// The open INI document is dropped without being written, as at game end;
// the registry list is emptied (process exit and tests).
void Ini_Reset();
void RegistryList_Clear();

// Ends the file search of file_find_first (tests and shutdown).
void FileFind_Close();
