// Start-up switches from the command line and "options.ini": process-wide
// flags and file names that the subsystems read later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>


// Reset at the start of every parse.
extern bool g_DebugMode;            // the local debug windows
extern int g_OverlayFlags;          // 2 debug overlay, 16 audio debug display
extern bool g_ExternalCallsOff;     // "-ext"
extern bool g_RecordInput;          // "-record"
extern bool g_PlaybackInput;        // "-playback"
extern bool g_UseBytecode;          // cleared by "-oldexec": code runs on the tree interpreter
extern bool g_NoAudio;              // "-noaudio"
extern bool g_InAWindow;            // "-inawindow"

// Kept across parses.
extern bool g_Trace;                     // "-trace", options "Trace"
extern bool g_ErrorDialogs;              // cleared by "-noerrors"
extern bool g_SteamWanted;               // "-steam", package option bit 0x1000
extern bool g_SoftwareVertexProcessing;  // "-software"
extern bool g_ClearByDrawing;            // "-intel": the frame is cleared by drawing
extern bool g_SmallVertexBuffers;        // "-intel": the second driver workaround
extern bool g_VanillaGraphics;           // "-vanillaGFX"
extern bool g_PhysicsReportAsserts;      // "-debug", options "Debug"
extern char* g_ExitPackageName;          // "-exit" (kept, read by nothing)
extern char* g_StartFolderName;          // "-dir" (kept, read by nothing)
extern char* g_InputFileName;            // "-record" / "-playback"
extern char* g_OutputFileName;           // "-output"
extern char* g_DebugOutputFileName;      // "-debugoutput"

// From "options.ini".
extern bool g_RemoteDebuggerWanted;
extern char* g_DebuggerAddress;
extern int g_DebuggerPort;
extern bool g_OrientLandscape, g_OrientLandscapeFlipped, g_OrientPortrait, g_OrientPortraitFlipped;

constexpr int kCommandLineTokenSize = 4096;

// Reads the token starting at or after position; returns the position of the
// byte that ended it. The token (without quotes, cut at 4095 bytes) is left
// in the token buffer.
int NextCommandLineToken(int position, const char* text);
const char* CommandLine_Token();

// Parses the whole command line; its first token is the program's own path.
// The text is split into tokens, then read as ParseCommandArguments does.
void ParseCommandLine(const char* text);
// Parses a command line given as its arguments: each one is a single token
// as it stands (quotes, blanks and line breaks included), never split again.
void ParseCommandArguments(const std::vector<std::string>& arguments);


// Frees the kept texts and puts every setting back to its start value.
void CommandLine_Reset();

class CIniFile;

// Applies section "DEFAULT" of "options.ini".
void Options_Apply(CIniFile* ini);

// Reads "options.ini" beside the game file (the document stays alive for the
// rest of the process) and applies it; a missing file is only logged.
// Returns the document, or null.
CIniFile* Options_Load(const char* gameFilePath);
CIniFile* Options_Document();
// Path of "options.ini" beside the game file: everything from the last '/'
// or '\' replaced (a new block the caller frees).
char* Options_MakePath(const char* gameFilePath);
