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

void TempDirectory_Init();
bool TempDirectory_Create(const char* base);
char* GetTempDirectory();
void TempDirectory_Delete();

bool Shell_Execute(const char* file, const char* parameters, const char* folder);
bool Shell_ExecuteProgram(const char* program, const char* parameters, const char* folder, bool wait);

// Splits a parameter text into arguments: blanks separate, double quotes group,
// a backslash before a quote keeps the quote.
std::vector<std::string> Shell_SplitParameters(const char* parameters);
