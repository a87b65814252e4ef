// Process entry: the outer run loop with its restarts, the message pump, the
// process's paths and the start-up pass that turns flattened file names
// back into folders.
#pragma once

#include <string>
#include <vector>

// The game package's file name (a memory-manager string), null when unknown.
extern char* g_GameFileName;

const char* Larkspire_Version();
// The process entry; returns the exit code.
int Larkspire_Main(int argc, char** argv);

// The process's exit codes (the README's table).
enum RunnerExitCode : int {
    kExitGameEnded = 0,
    kExitLoadFailed = 1,     // no package, or one that cannot be read or loaded
    kExitPrepareFailed = 2,  // the package loaded but the game could not be prepared or started
    kExitGameError = 3,      // a run-time error ended the game
    kExitFatal = 255,        // out of memory, or an execution error that ends the process at once
};
// Records why the run failed; the first failure of a run wins.
void Runner_SetExitCode(int code);
int Runner_ExitCode();
// A new run (or test) starts with no failure recorded.
void Runner_ResetExitCode();
// Says on stderr why the game cannot run ("larkspire: <path>: <cause>") and
// shows the message box with the same text under its title when a box can be
// seen; records the exit code.
void Runner_ReportFailure(const char* title, const char* cause, int exitCode);
// The stderr line and the exit code alone, for failures whose dialog is shown elsewhere.
void Runner_SayFailure(const char* cause, int exitCode);

constexpr int kCommandLineBufferSize = 8192;
// The command line as a text (at most 8191 bytes), for showing only.
void Larkspire_KeepCommandLine(const char* text);
const char* Larkspire_CommandLine();
// The command-line text for an argument vector: arguments that hold
// separators are quoted, so paths with blanks or non-ASCII letters survive.
std::string Larkspire_JoinArguments(int argc, char** argv);
// The arguments the next game run parses, one option or value each: a
// package name reaches the parser as one argument, never in a text split again.
void Larkspire_KeepArguments(std::vector<std::string> arguments);
const std::vector<std::string>& Larkspire_Arguments();
// The process's own arguments, the program's path first; a restart keeps them.
const std::vector<std::string>& Larkspire_ProcessArguments();

// Empties the message queue; a quit message clears the running flag and ends
// the pump at once, leaving later messages for the next call.
void ProcessMessages();

// Cached for the process: the executable's full path, the game's folder
// (ending in '/', decided by the first call) and the save folder (null while
// the package's game name is unknown).
const char* GetExecutablePath();
const char* GetGameDirectory();
const char* GetSaveDirectory();
// Forgets the cached game and save folders, so the next package run in this
// process decides its own.
void Runner_ForgetGameFolders();

// A game asks to run another package (and to come back to exitPackage).
void Runner_SetRestartRequest(const char* package, const char* exitPackage);
bool Runner_RestartRequested();
// Turns a pending restart request into the next run's arguments ("-game",
// the package, and "-exit" with the package to return to); true when set.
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
