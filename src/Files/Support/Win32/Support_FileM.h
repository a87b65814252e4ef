// Path and folder questions for the file functions and the loaders, the
// per-run temporary folder, and starting documents and programs.
// Every returned text is a new MemoryManager block that the caller frees.
#pragma once

#include <string>
#include <vector>

char* GetCurrentDir();
bool File_Exists(const char* path);
bool Directory_Exists(const char* path);

char* ExtractFileDir(const char* path);
char* ExtractFileName(const char* path);
char* ExtractFileDrive(const char* path);
char* ExtractFileExt(const char* path);
void ExcludeTrailingBackslash(char* path);

// Creates the folder and its missing parents; drops one trailing separator
// from the caller's text in place.
bool ForceDirectories(char* path);

// Moves a file or folder to a name that nothing holds yet, never replacing
// what is there: false, with errno set, when the name is taken or the move
// fails, and then both names are as they were.
bool File_MoveNoReplace(const char* from, const char* to);
// Test seam: the system calls such a move is made of. A null member is the
// system's own call; a null table restores them all.
struct FileMoveCalls {
    int (*renameNoReplace)(const char* from, const char* to);
    int (*link)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*rename)(const char* from, const char* to);
};
void File_SetMoveCallsForTest(const FileMoveCalls* calls);

void TempDirectory_Init();
bool TempDirectory_Create(const char* base);
char* GetTempDirectory();
void TempDirectory_Delete();

bool Shell_Execute(const char* file, const char* parameters, const char* folder);
bool Shell_ExecuteProgram(const char* program, const char* parameters, const char* folder, bool wait);

// Splits a parameter text into arguments: blanks separate, double quotes group,
// a backslash before a quote keeps the quote.
std::vector<std::string> Shell_SplitParameters(const char* parameters);
