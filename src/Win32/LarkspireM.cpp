#include "Win32/LarkspireM.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_FunctionList.h"
#include "Files/Base/Globals.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Debug/Win32/Debug_MainM.h"
#include "Files/Debug/Win32/InputQueryM.h"
#include "Files/Option/CommandLine.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_Main.h"
#include "Files/Support/Win32/Support_FileM.h"
#include "Larkspire.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Win32Shim.h"
#include "Shim/Win32/Win32Signals.h"

char* g_GameFileName = nullptr;

namespace {

char g_commandLine[kCommandLineBufferSize];
std::vector<std::string> g_arguments;
std::vector<std::string> g_processArguments;
bool g_restart = false;
int g_exitCode = kExitGameEnded;
char* g_nextPackage = nullptr;
char* g_exitPackage = nullptr;
std::string g_gameDirectory;
bool g_gameDirectoryKnown = false;
char* g_saveDirectory = nullptr;

constexpr size_t kUnflattenNameMax = 2048;

char* CopyText(const char* text) {
    size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(MEM_ALLOC(n + 1));
    std::memcpy(copy, text, n + 1);
    return copy;
}

void SetGameFileName(const char* name) {
    MemoryManager::Free(g_GameFileName);
    g_GameFileName = name ? CopyText(name) : nullptr;
}

// "data.win" beside the executable, when it can be opened.
// The package a run without -game looks for: data.win beside the executable.
std::string DefaultGamePath() {
    const std::string exe = GetExecutablePath();
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string("data.win") : exe.substr(0, slash + 1) + "data.win";
}

void FindDefaultGame() {
    const std::string exe = GetExecutablePath();
    if (exe.rfind('/') == std::string::npos) return;
    const std::string path = DefaultGamePath();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return;
    std::fclose(f);
    SetGameFileName(path.c_str());
}

void MakeGamePathFull() {
    if (g_GameFileName == nullptr || g_GameFileName[0] == '\0') return;
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(g_GameFileName, ec);
    if (ec) return;
    SetGameFileName(full.lexically_normal().string().c_str());
}

bool IsRealFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each package run gets its own folders: another game switched to in this
// process must not write into the first one's save area.
void ForgetGameFolders() {
    MemoryManager::Free(g_saveDirectory);
    g_saveDirectory = nullptr;
    g_gameDirectoryKnown = false;
    LoadSave_SetSaveDirectory(nullptr);
    // A place the player picked was picked for that package only.
    LoadSave_ClearPickedFiles();
}

}  // namespace

void Larkspire_KeepCommandLine(const char* text) {
    std::strncpy(g_commandLine, text ? text : "", sizeof g_commandLine - 1);
    g_commandLine[sizeof g_commandLine - 1] = '\0';
}

const char* Larkspire_CommandLine() { return g_commandLine; }

void Larkspire_KeepArguments(std::vector<std::string> arguments) { g_arguments = std::move(arguments); }

const std::vector<std::string>& Larkspire_Arguments() { return g_arguments; }

const std::vector<std::string>& Larkspire_ProcessArguments() { return g_processArguments; }

std::string Larkspire_JoinArguments(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        std::string arg;
        bool quote = argv[i][0] == '\0';
        for (const char* p = argv[i]; *p; ++p) {
            if (*p == '"') continue;  // the parser has no escape for a quote
            if (static_cast<signed char>(*p) <= 32) quote = true;
            arg += *p;
        }
        if (i > 0) line += ' ';
        line += quote ? "\"" + arg + "\"" : arg;
    }
    return line;
}

void Runner_SetExitCode(int code) {
    if (g_exitCode == kExitGameEnded) g_exitCode = code;
}

int Runner_ExitCode() { return g_exitCode; }

void Runner_ResetExitCode() { g_exitCode = kExitGameEnded; }

namespace {
const char* GamePathForMessages() { return g_GameFileName && g_GameFileName[0] ? g_GameFileName : "(no game package)"; }
}  // namespace

void Runner_SayFailure(const char* cause, int exitCode) {
    // The failure's own error report ended the game first; the failure names the run.
    if (g_exitCode == kExitGameError) g_exitCode = kExitGameEnded;
    Runner_SetExitCode(exitCode);
    std::fprintf(stderr, "larkspire: %s: %s\n", GamePathForMessages(), cause ? cause : "");
    std::fflush(stderr);
}

void Runner_ReportFailure(const char* title, const char* cause, int exitCode) {
    const char* path = GamePathForMessages();
    // Without a display the box's own text goes to stderr above the line.
    if (!Shim_DialogsVisible()) {
        std::fprintf(stderr, "%s\n", title ? title : "");
        Runner_SayFailure(cause, exitCode);
        return;
    }
    Runner_SayFailure(cause, exitCode);
    std::string text = std::string(title ? title : "") + "\n\n" + path + ": " + (cause ? cause : "");
    ShowMessage(text.c_str());
}

namespace {

constexpr const char* kVersion = "0.1.0";

constexpr const char* kUsage =
    "usage: larkspire [-game <file>] [options]\n"
    "Runs a game package (\"data.win\" beside the executable when no -game is given).\n"
    "\n"
    "  -game <file>        the game package to run\n"
    "  -output <file>      also append the game's messages to a file\n"
    "  -debugoutput <file> append the runtime's start-up log to a file\n"
    "  -noerrors           no error dialogs while the package's header is read\n"
    "  -oldexec            run game code on the tree interpreter (packages written\n"
    "                      with larkspire-pack --text only)\n"
    "  -noaudio            no audio\n"
    "  -inawindow          a window even when the game asks for full screen\n"
    "  -record <file>      record the input;  -playback <file>  play it back\n"
    "  -debug, -trace      debug mode; log running code and calls\n"
    "  --help, --version   this text; the version\n"
    "  --list-builtins     the built-in routines this runtime registers (Markdown)\n"
    "\n"
    "The game's messages (show_debug_message) go to stdout, errors to stderr.\n"
    "Ctrl+C or SIGTERM end the game through its normal end; a second one ends it at once.\n"
    "Exit codes: 0 ended, 1 not loaded, 2 not prepared or no display, 3 ended by a fatal\n"
    "error report, 130/143 ended by SIGINT/SIGTERM, 255 out of memory, no graphics device\n"
    "or an interpreter execution error.\n";

// The GNU-style options come first and answer without starting anything.
bool AnswerInformationOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return true;
        }
        if (arg == "--version") {
            std::printf("larkspire %s (game package formats up to 13)\n", kVersion);
            return true;
        }
    }
    return false;
}

}  // namespace

const char* Larkspire_Version() { return kVersion; }

int Larkspire_Main(int argc, char** argv) {
    if (AnswerInformationOption(argc, argv)) return 0;
    // A terminal run shows the game's messages and its errors.
    g_ConsoleSinks.echoToStdout = true;
    g_ConsoleSinks.errorsToStderr = true;
    MemoryManager_InstallHandlers();
    Globals_Construct();
    if (argc == 2 && std::strcmp(argv[1], "--list-builtins") == 0) {
        std::fputs(Code_FunctionList_Markdown().c_str(), stdout);
        Globals_Destroy();
        return 0;
    }
    Shim_InstallStopSignals();
    Larkspire_KeepCommandLine(Larkspire_JoinArguments(argc, argv).c_str());
    g_processArguments.assign(argv, argv + argc);
    Larkspire_KeepArguments(g_processArguments);
    UnflattenFiles();
    Runner_ResetExitCode();
    do {
        g_restart = false;
        ForgetGameFolders();
        FindDefaultGame();
        ParseCommandArguments(g_arguments);
        MakeGamePathFull();
        if (g_GameFileName == nullptr || g_GameFileName[0] == '\0') {
            // No open-file dialog here: say how to name a game instead, on
            // stderr as every load failure, and in a box where one shows.
            const std::string looked = DefaultGamePath();
            const char* cause = "no game package to run: the file does not exist (name one with -game <file>, or "
                                "place data.win beside the larkspire executable)";
            std::fprintf(stderr, "larkspire: %s: %s\n", looked.c_str(), cause);
            std::fflush(stderr);
            if (Shim_DialogsVisible()) ShowMessage(("No game package to run\n\n" + looked + ": " + cause).c_str());
            Runner_SetExitCode(kExitLoadFailed);
            break;
        }
        InitRunner();
        StartRunner();
        while (g_Run_Running) {
            Run_Frame();
            ProcessMessages();
            Console_EndFrame();
        }
        Run_EndGame();
        StopInputAndSound();
        Shim_PostQuitMessage();
        ShutdownRunner();
        PrepareRestart();
        Run_Cleanup();
    } while (g_restart);
    Run_Cleanup();
    CommandLine_Reset();
    ForgetGameFolders();
    g_arguments.clear();
    g_processArguments.clear();
    Globals_Destroy();
    Shim_RestoreStopSignals();
    Console_FlushRepeats();
    g_ConsoleSinks.echoToStdout = false;
    g_ConsoleSinks.errorsToStderr = false;
    return g_exitCode;
}

void ProcessMessages() {
    if (int sig = Shim_StopSignal()) {
        // The game ends through its normal end; the exit code names the signal,
        // also when the game was already asked to end but its code still looped.
        Runner_SetExitCode(128 + sig);
        g_Run_Running = false;
        return;
    }
    ShimMessage msg;
    while (Shim_PeekMessage(&msg)) {
        if (msg.message == SHIM_WM_QUIT) {
            g_Run_Running = false;
            return;
        }
        // The debug windows take their own events; the game sees the rest.
        if (g_DebugMode && g_DebugForm != nullptr && g_DebugForm->FilterMessage(msg)) continue;
        // An open entry dialog takes the keys, text and clicks.
        if (InputQueryM_FilterMessage(msg)) continue;
        Shim_DispatchMessage(msg);
    }
}

const char* GetExecutablePath() { return Shim_GetExecutablePath(); }

const char* GetGameDirectory() {
    if (!g_gameDirectoryKnown) {
        g_gameDirectoryKnown = true;
        const char* name = g_GameFileName ? g_GameFileName : "";
        const char* slash = std::strrchr(name, '/');
        if (slash == nullptr) slash = std::strrchr(name, '\\');
        // A bare name lies in the working folder.
        g_gameDirectory = slash ? std::string(name, slash) + "/" : std::string("./");
        LoadSave_SetGameDirectory(g_gameDirectory.c_str());
    }
    return g_gameDirectory.c_str();
}

void Runner_ForgetGameFolders() { ForgetGameFolders(); }

const char* GetSaveDirectory() {
    if (g_saveDirectory == nullptr) {
        const char* name = Package_GameName();
        if (name == nullptr || name[0] == '\0') return nullptr;
        g_saveDirectory = LoadSave_MakeSaveDirectory(name, (Package_OptionFlags() & 0x2000) != 0);
        if (g_saveDirectory) LoadSave_SetSaveDirectory(g_saveDirectory);
    }
    return g_saveDirectory;
}

void Runner_SetRestartRequest(const char* package, const char* exitPackage) {
    MemoryManager::Free(g_nextPackage);
    MemoryManager::Free(g_exitPackage);
    g_nextPackage = package ? CopyText(package) : nullptr;
    g_exitPackage = exitPackage ? CopyText(exitPackage) : nullptr;
}

bool Runner_RestartRequested() { return g_nextPackage != nullptr; }

bool PrepareRestart() {
    if (g_nextPackage == nullptr) return false;
    // The names go to the next run as arguments of their own: a quote, a
    // blank or a line break in a name can never start another option.
    g_arguments = {"-game", g_nextPackage};
    if (g_exitPackage != nullptr) {
        g_arguments.insert(g_arguments.end(), {"-exit", g_exitPackage});
        std::snprintf(g_commandLine, sizeof g_commandLine, "-game %s -exit %s", g_nextPackage, g_exitPackage);
        std::printf("%s\n", g_commandLine);
        std::fflush(stdout);
    } else {
        std::snprintf(g_commandLine, sizeof g_commandLine, "-game %s", g_nextPackage);
    }
    g_restart = true;
    Runner_SetRestartRequest(nullptr, nullptr);
    return true;
}

bool UnflattenFileName(const char* name) {
    if (name == nullptr) return false;
    const size_t length = std::strlen(name);
    if (length == 0 || length >= kUnflattenNameMax || std::strchr(name, '@') == nullptr) return false;
    std::string target(name);
    // Every folder part must be a plain name: nothing may leave the working
    // folder or land at the root.
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && target[i] != '@') continue;
        std::string part = target.substr(start, i - start);
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) return false;
        start = i + 1;
    }
    for (size_t i = 0; i < length; ++i) {
        if (target[i] != '@') continue;
        target[i] = '/';
        std::string folder = target.substr(0, i);
        mkdir(folder.c_str(), 0777);
        if (!IsRealFolder(folder)) return false;  // a file or a link is in the way
    }
    return File_MoveNoReplace(name, target.c_str());
}

void UnflattenFiles() {
    DIR* dir = opendir(".");
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' || std::strchr(name, '@') == nullptr) continue;  // hidden files stay
        struct stat st;
        if (lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) continue;  // folders and links stay
        if ((st.st_mode & S_IWUSR) == 0) continue;                      // so do read-only files
        names.emplace_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) UnflattenFileName(name.c_str());
}

void InitWindowsControls() {}
void ShutdownGdiplus() {}

// Splash screens are not shown on this platform: each request is named on the
// debug console so a game that relies on one can be told why nothing appeared.
namespace {
bool SplashNotShown(const char* kind, const char* name) {
    DebugConsole->Output("Splash %s not shown on this platform: %s\n", kind, name ? name : "");
    return true;
}
}  // namespace

bool Splash_ShowVideo(const char* name, bool) { return SplashNotShown("video", name); }
bool Splash_ShowImage(const char* name, int) { return SplashNotShown("image", name); }
bool Splash_ShowText(const char* name, int) { return SplashNotShown("text", name); }
