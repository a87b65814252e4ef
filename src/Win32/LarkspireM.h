// Process entry: the outer run loop with its restarts, the message pump, the
// process's paths and the start-up pass that turns flattened file names
// back into folders.
#pragma once

#include <string>

// The game package's file name (a memory-manager string), null when unknown.
extern char* g_GameFileName;

// The process entry; returns the exit code.
int Larkspire_Main(int argc, char** argv);

constexpr int kCommandLineBufferSize = 8192;
// Keeps a command line for the parser (at most 8191 bytes) and returns it.
void Larkspire_KeepCommandLine(const char* text);
const char* Larkspire_CommandLine();
// The command-line text for an argument vector: arguments that hold
// separators are quoted, so paths with blanks or non-ASCII letters survive.
std::string Larkspire_JoinArguments(int argc, char** argv);

// Empties the message queue; a quit message clears the running flag and ends
// the pump at once, leaving later messages for the next call.
void ProcessMessages();

// Cached for the process: the executable's full path, the game's folder
// (ending in '/', decided by the first call) and the save folder (null while
// the package's game name is unknown).
const char* GetExecutablePath();
const char* GetGameDirectory();
const char* GetSaveDirectory();

// A game asks to run another package (and to come back to exitPackage).
void Runner_SetRestartRequest(const char* package, const char* exitPackage);
bool Runner_RestartRequested();
// Turns a pending restart request into the next command line; true when set.
bool PrepareRestart();

// Moves every plain file of the working folder whose name uses '@' as a
// folder separator into those folders.
void UnflattenFiles();
// One such name; false when it is left alone.
bool UnflattenFileName(const char* name);

void InitWindowsControls();
void ShutdownGdiplus();

// Back ends of the splash built-ins: nothing is shown; they report success.
bool Splash_ShowVideo(const char* name, bool loop);
bool Splash_ShowImage(const char* name, int delay);
bool Splash_ShowText(const char* name, int delay);
