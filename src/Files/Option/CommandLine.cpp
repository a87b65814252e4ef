/*
 * Turns start-up text into process-wide flags and file names, from two sources.
 * NextCommandLineToken cuts a command line into tokens, and ParseCommandArguments acts on them
 * from left to right, so the order of options can matter. Options_Load finds options.ini beside
 * the game file, keeps it in g_options and lets Options_Apply set flags from it, several of them
 * the same ones the switches set, so whichever runs last wins. The kept texts are MemoryManager
 * blocks owned by their globals; CommandLine_Reset frees those declared here, but leaves
 * g_GameFileName alone.
 */
#include "Files/Option/CommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Files/Base/Console.h"
#include "Files/Base/IniFile.h"
#include "Files/Function/Function_Services.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Run/Run_Services.h"
#include "Files/Sound/Sound_Services.h"
#include "Files/Support/Win32/Support_FileM.h"
#include "Platform/MemoryManager.h"
#include "Win32/LarkspireM.h"

// ResetFirstGroup repeats these start values at every parse, so a changed default must be changed
// in both places.
bool g_DebugMode = false;
int g_OverlayFlags = 0;
bool g_ExternalCallsOff = false;
bool g_RecordInput = false;
bool g_PlaybackInput = false;
bool g_UseBytecode = true;
bool g_NoAudio = false;
bool g_InAWindow = false;

// CommandLine_Reset repeats the start values from here down; a parse does not touch them, so a
// flag set by one parse stays set through the next.
bool g_Trace = false;
bool g_ErrorDialogs = true;
bool g_SteamWanted = false;
bool g_SoftwareVertexProcessing = false;
bool g_ClearByDrawing = false;
bool g_SmallVertexBuffers = false;
bool g_VanillaGraphics = false;
bool g_PhysicsReportAsserts = false;
char* g_ExitPackageName = nullptr;
char* g_StartFolderName = nullptr;
char* g_InputFileName = nullptr;
char* g_OutputFileName = nullptr;
char* g_DebugOutputFileName = nullptr;

bool g_RemoteDebuggerWanted = false;
char* g_DebuggerAddress = nullptr;
int g_DebuggerPort = 0;
bool g_OrientLandscape = true, g_OrientLandscapeFlipped = true, g_OrientPortrait = true,
     g_OrientPortraitFlipped = true;

namespace {

// One buffer for every call: the pointer CommandLine_Token hands out shows the latest token only,
// so a token needed longer has to be copied.
char g_token[kCommandLineTokenSize];
CIniFile* g_options = nullptr;

// Blanks, control characters and every byte of 0x80 and above separate
// tokens outside quotes.
bool IsSeparator(char c) { return static_cast<signed char>(c) <= 32; }

char* CopyText(const char* text) {
    size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(MEM_ALLOC(n + 1));
    std::memcpy(copy, text, n + 1);
    return copy;
}

void ReplaceText(char** field, const char* text) {
    // The old block goes before the copy is made, so text must not point into *field.
    MemoryManager::Free(*field);
    *field = CopyText(text);
}

// The console keeps its file names in fixed buffers; a name that does not fit
// turns that log off rather than writing to a cut name.
void SetLogFile(bool* flag, char* buffer, size_t size, const char* name) {
    size_t n = std::strlen(name);
    // The terminator needs a byte as well, so a name of exactly size bytes is refused too. An
    // empty name, which is also what a missing option value gives, turns the log off.
    if (n == 0 || n >= size) {
        *flag = false;
        buffer[0] = '\0';
        return;
    }
    std::memcpy(buffer, name, n + 1);
    *flag = true;
}

bool GameFileKnown() { return g_GameFileName != nullptr && g_GameFileName[0] != '\0'; }

void ResetFirstGroup() {
    g_DebugMode = false;
    g_OverlayFlags = 0;
    g_ExternalCallsOff = false;
    g_RecordInput = false;
    g_PlaybackInput = false;
    g_UseBytecode = true;
    g_NoAudio = false;
    g_InAWindow = false;
}

// Leading digits as a decimal number (0 when none), held to the int range.
int ReadInteger(const char* text) {
    errno = 0;
    // Leading blanks and a sign are accepted and reading stops at the first other character:
    // "12abc" gives 12, "-3" gives -3. The clamps below matter where long is wider than int:
    // 3000000000 becomes INT_MAX instead of being cut by the cast.
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

void SetDebugMode(bool on) {
    g_DebugMode = on;
    if (on) {
        // This replaces the whole flag set: "-audiodebug -debug" ends with 2, "-debug -audiodebug"
        // with 2 | 16 = 18. Switching debug mode off clears g_DebugMode alone and leaves the
        // overlay and assert flags as they are.
        g_OverlayFlags = 2;
        g_PhysicsReportAsserts = true;
    }
}

}  // namespace

// For the text -game "my file" a call at 0 leaves -game in the buffer and returns 5, the blank; a
// call at 5 skips that blank, leaves my file and returns 15, the end. A null text gives an empty
// token and the position unchanged.
int NextCommandLineToken(int position, const char* text) {
    g_token[0] = '\0';
    if (text == nullptr) return position;
    const char* p = text + position;
    while (*p != '\0' && IsSeparator(*p)) ++p;
    size_t length = 0;
    bool quoted = false;
    for (; *p != '\0'; ++p) {
        if (*p == '"') {
            // A quote only switches the state and is not stored, so it may stand inside a token:
            // a"b c"d becomes ab cd. An unclosed quote runs to the end of the text.
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsSeparator(*p)) break;
        // Bytes past the buffer are dropped; the token still ends where the text says.
        if (length < sizeof g_token - 1) g_token[length++] = *p;
    }
    g_token[length] = '\0';
    return static_cast<int>(p - text);
}

const char* CommandLine_Token() { return g_token; }

void ParseCommandLine(const char* text) {
    std::vector<std::string> tokens;
    if (text != nullptr) {
        // Each call moves past at least one byte, so the loop ends. Blanks at the end of the text
        // yield one last empty token, which matches no option and, taken as a value, reads the
        // same as a missing one.
        for (int position = 0; text[position] != '\0';) {
            position = NextCommandLineToken(position, text);
            tokens.emplace_back(g_token);
        }
    }
    ParseCommandArguments(tokens);
}

void ParseCommandArguments(const std::vector<std::string>& arguments) {
    ResetFirstGroup();
    size_t next = 0;
    // A missing value reads as the empty text.
    auto value = [&]() -> const char* { return next < arguments.size() ? arguments[next++].c_str() : ""; };
    // Text that matches no option, such as the program's path, is passed over. An option with a
    // value takes the next argument whatever it looks like: "-record -noaudio" records to a file
    // named "-noaudio" and leaves the sound on.
    while (next < arguments.size()) {
        const char* option = arguments[next++].c_str();
        if (std::strcmp(option, "-debug") == 0) {
            // The switch counts only while no game file is named. "-debug -game x" turns debug
            // mode on; in "-game x -debug" the name is already set when "-debug" is reached, and
            // it is ignored.
            if (!GameFileKnown()) SetDebugMode(true);
        } else if (std::strcmp(option, "-trace") == 0) {
            g_Trace = true;
        } else if (std::strcmp(option, "-ext") == 0) {
            g_ExternalCallsOff = true;
        } else if (std::strcmp(option, "-noerrors") == 0) {
            g_ErrorDialogs = false;
        } else if (std::strcmp(option, "-oldexec") == 0) {
            g_UseBytecode = false;
        } else if (std::strcmp(option, "-noaudio") == 0) {
            g_NoAudio = true;
        } else if (std::strcmp(option, "-inawindow") == 0) {
            g_InAWindow = true;
        } else if (std::strcmp(option, "-game") == 0) {
            ReplaceText(&g_GameFileName, value());
        } else if (std::strcmp(option, "-exit") == 0) {
            ReplaceText(&g_ExitPackageName, value());
        } else if (std::strcmp(option, "-dir") == 0) {
            ReplaceText(&g_StartFolderName, value());
        } else if (std::strcmp(option, "-record") == 0) {
            // Recording and playback share g_InputFileName, so when both are given the later name
            // replaces the earlier one while both flags stay set.
            g_RecordInput = true;
            ReplaceText(&g_InputFileName, value());
        } else if (std::strcmp(option, "-steam") == 0) {
            g_SteamWanted = true;
        } else if (std::strcmp(option, "-software") == 0) {
            g_SoftwareVertexProcessing = true;
        } else if (std::strcmp(option, "-intel") == 0) {
            g_ClearByDrawing = true;
            g_SmallVertexBuffers = true;
        } else if (std::strcmp(option, "-audiodebug") == 0) {
            g_OverlayFlags |= 16;
        } else if (std::strcmp(option, "-vanillaGFX") == 0) {
            g_VanillaGraphics = true;
        } else if (std::strcmp(option, "-playback") == 0) {
            g_PlaybackInput = true;
            ReplaceText(&g_InputFileName, value());
        } else if (std::strcmp(option, "-output") == 0) {
            ReplaceText(&g_OutputFileName, value());
            // The full name is kept in g_OutputFileName even when it is too long for the console's
            // buffer and the log is turned off.
            SetLogFile(&g_ConsoleSinks.outputFile, g_ConsoleSinks.outputName, sizeof g_ConsoleSinks.outputName,
                       g_OutputFileName);
        } else if (std::strcmp(option, "-debugoutput") == 0) {
            ReplaceText(&g_DebugOutputFileName, value());
            SetLogFile(&g_ConsoleSinks.debugOutputFile, g_ConsoleSinks.debugOutputName,
                       sizeof g_ConsoleSinks.debugOutputName, g_DebugOutputFileName);
        }
    }
}

void CommandLine_Reset() {
    ResetFirstGroup();
    g_Trace = false;
    g_ErrorDialogs = true;
    g_SteamWanted = false;
    g_SoftwareVertexProcessing = false;
    g_ClearByDrawing = false;
    g_SmallVertexBuffers = false;
    g_VanillaGraphics = false;
    g_PhysicsReportAsserts = false;
    for (char** field : {&g_ExitPackageName, &g_StartFolderName, &g_InputFileName, &g_OutputFileName,
                         &g_DebugOutputFileName, &g_DebuggerAddress}) {
        // The pointer must be nulled after the free, because the next ReplaceText frees whatever
        // the field holds.
        MemoryManager::Free(*field);
        *field = nullptr;
    }
    g_ConsoleSinks.outputFile = false;
    g_ConsoleSinks.debugOutputFile = false;
    g_RemoteDebuggerWanted = false;
    g_DebuggerPort = 0;
    g_OrientLandscape = g_OrientLandscapeFlipped = g_OrientPortrait = g_OrientPortraitFlipped = true;
    // Pointers obtained from Options_Load or Options_Document end here.
    delete g_options;
    g_options = nullptr;
}

void Options_Apply(CIniFile* ini) {
    if (ini == nullptr) return;
    auto key = [ini](const char* name) { return ini->FindKey("DEFAULT", name); };
    // A missing key allows the orientation; only a present key that reads as 0 forbids it, and
    // text without leading digits reads as 0 too.
    auto allowed = [&](const char* name) {
        IniKey* k = key(name);
        return k == nullptr || ReadInteger(k->value) != 0;
    };
    g_OrientLandscape = allowed("OrientLandscape");
    g_OrientLandscapeFlipped = allowed("OrientLandscapeFlipped");
    g_OrientPortrait = allowed("OrientPortrait");
    g_OrientPortraitFlipped = allowed("OrientPortraitFlipped");
    // The arguments go by pairs, both plain orientations before both flipped ones, unlike the
    // order of the assignments above.
    OS_SetAllowedOrientations(g_OrientLandscape, g_OrientPortrait, g_OrientLandscapeFlipped, g_OrientPortraitFlipped);
    // From here on a missing key leaves the current setting alone, while a present one overrules
    // the command line: Debug=0 undoes "-debug". Unlike the switch, this key works with a game
    // file named.
    if (IniKey* k = key("Debug")) SetDebugMode(ReadInteger(k->value) != 0);
    if (IniKey* k = key("Trace")) g_Trace = ReadInteger(k->value) != 0;
    if (IniKey* k = key("NewDebugger")) g_RemoteDebuggerWanted = ReadInteger(k->value) != 0;
    if (IniKey* k = key("debugIP")) {
        ReplaceText(&g_DebuggerAddress, k->value);
        // "host:6502" is cut in place to "host" with port 6502. Giving a port also asks for the
        // debugger, even after NewDebugger=0, since this key is read later. Without a colon, the
        // port and that flag keep their values.
        if (char* colon = std::strrchr(g_DebuggerAddress, ':')) {
            *colon = '\0';
            g_DebuggerPort = ReadInteger(colon + 1);
            g_RemoteDebuggerWanted = true;
        }
        DebugConsole->Output("debugIP=%s Port=%d\n", g_DebuggerAddress, g_DebuggerPort);
    }
}

char* Options_MakePath(const char* gameFilePath) {
    const char* name = gameFilePath ? gameFilePath : "";
    const char* slash = std::strrchr(name, '/');
    const char* backslash = std::strrchr(name, '\\');
    // The separator further right ends the folder part, so paths mixing both kinds work; cut is
    // null when there is neither.
    const char* cut = slash > backslash ? slash : backslash;
    // A bare file name lies in the working folder.
    static const char kName[] = "/options.ini";
    // "games/a.win" keeps "games" and gains "/options.ini"; "a.win" keeps nothing and gives
    // "options.ini", without the slash that would point at the root.
    const char* suffix = cut ? kName : kName + 1;
    size_t keep = cut ? static_cast<size_t>(cut - name) : 0;
    size_t suffixLength = std::strlen(suffix);
    auto* path = static_cast<char*>(MEM_ALLOC(keep + suffixLength + 1));
    std::memcpy(path, name, keep);
    std::memcpy(path + keep, suffix, suffixLength + 1);
    return path;
}

CIniFile* Options_Load(const char* gameFilePath) {
    char* path = Options_MakePath(gameFilePath);
    DebugConsole->Output("Checking if INIFile %s Exists\n", path);
    if (File_Exists(path)) {
        delete g_options;
        // The document is stored before the calls below, so whatever they reach can already get it
        // from Options_Document.
        g_options = new CIniFile(path, false);
        VirtualKey_LoadFromIni(g_options);
        LoadSave_OnOptionsLoaded();
        Sound_IniHook();
        Options_Apply(g_options);
    } else {
        DebugConsole->Output("!!!!No INI File %s\n", path);
    }
    MemoryManager::Free(path);
    // When the file is missing, a document from an earlier load is still in place and is what the
    // caller gets.
    return g_options;
}

CIniFile* Options_Document() { return g_options; }
