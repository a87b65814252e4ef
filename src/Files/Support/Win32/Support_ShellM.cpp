// Starting documents and programs. Programs run from an argument vector,
// never through a shell, so no text given by a game is parsed as a command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Support/Win32/Support_FileM.h"
#include "Win32/LarkspireM.h"

extern char** environ;

namespace {

constexpr size_t kTextLimit = 1024;

std::vector<pid_t> g_unwaited;

// Children started without waiting are collected later, so none stays a zombie.
void ReapFinished() {
    for (size_t i = 0; i < g_unwaited.size();) {
        if (waitpid(g_unwaited[i], nullptr, WNOHANG) != 0) {
            g_unwaited[i] = g_unwaited.back();
            g_unwaited.pop_back();
        } else {
            ++i;
        }
    }
}

// Whether a text keeps to the characters a command may take. A longer one is
// refused, never cut: cut, it would name another file or run another command
// than the game asked for.
bool WithinLimit(const char* text) {
    size_t characters = 0;
    for (const char* p = text ? text : ""; *p; ++p)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++characters;
    return characters <= kTextLimit;
}

bool Fits(const char* text, const char* what) {
    if (WithinLimit(text)) return true;
    DebugConsole->Output("execute_program: the %s are longer than %zu characters; nothing was run\n", what, kTextLimit);
    return false;
}

// searchPath: a bare program name is looked for on the search path; without
// it the first argument is the program's own path, started as it is.
bool Spawn(const std::vector<std::string>& args, const std::string& folder, bool searchPath, pid_t* pid) {
    std::vector<std::string> store = args;
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The child inherits no descriptor of ours beyond the standard three.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    int rc = searchPath ? posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), environ)
                        : posix_spawn(pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
}

// An address: a scheme of two or more characters and a colon ("https:",
// "mailto:"); a single letter is a drive, part of a file name here.
size_t SchemeLength(const std::string& text) {
    size_t n = 0;
    while (n < text.size() && (std::isalpha(static_cast<unsigned char>(text[n])) ||
                               (n > 0 && (std::isdigit(static_cast<unsigned char>(text[n])) ||
                                          std::strchr("+-.", text[n]) != nullptr))))
        ++n;
    return n >= 2 && n < text.size() && text[n] == ':' ? n : 0;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local path of a "file:" address ("file:///p", "file://localhost/p",
// "file:/p"), its %XX escapes decoded; empty when it names another host.
std::string FileAddressPath(const std::string& address) {
    std::string rest = address.substr(5);
    if (rest.compare(0, 2, "//") == 0) {
        const size_t slash = rest.find('/', 2);
        const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0) return {};
        rest = slash == std::string::npos ? "/" : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && HexDigit(rest[i + 1]) >= 0 && HexDigit(rest[i + 2]) >= 0) {
            path += static_cast<char>(HexDigit(rest[i + 1]) * 16 + HexDigit(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

bool Exists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// The working folder of this process, or the empty text when it is gone.
std::string Here() {
    char* cwd = getcwd(nullptr, 0);
    std::string out = cwd ? cwd : "";
    free(cwd);
    return out;
}

bool IsProgram(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::string> Shell_SplitParameters(const char* parameters) {
    std::vector<std::string> out;
    if (parameters == nullptr) return out;
    const char* p = parameters;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0') break;
        std::string arg;
        bool quoted = false;
        for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p) {
            if (*p == '\\' && p[1] == '"') {
                arg += '"';
                ++p;
            } else if (*p == '"') {
                quoted = !quoted;
            } else {
                arg += *p;
            }
        }
        out.push_back(arg);
    }
    return out;
}

bool Shell_Execute(const char* file, const char* parameters, const char* folder) {
    ReapFinished();
    if (!WithinLimit(file) || !WithinLimit(parameters)) return false;
    std::string target = file ? file : "";
    if (target.empty()) return false;
    std::vector<std::string> args;
    bool searchPath = true;
    std::string dir = folder ? folder : "";
    // Only what can be opened is handed on: the opener runs on its own, so a
    // name that exists nowhere would otherwise count as opened.
    if (SchemeLength(target) > 0) {
        if (strncasecmp(target.c_str(), "file:", 5) == 0 && !Exists(FileAddressPath(target))) return false;
        args = {"xdg-open", target};
    } else {
        for (char& c : target)
            if (c == '\\') c = '/';
        std::string resolved = target[0] == '/' || dir.empty() ? target : dir + "/" + target;
        if (!Exists(resolved)) return false;
        if (IsProgram(resolved)) {
            // "Opening" a program runs it with the parameters: the very file
            // checked above, by a full path, since the child starts in the
            // folder and a bare name would be looked for on the search path.
            if (resolved[0] != '/') {
                const std::string here = Here();
                if (here.empty()) return false;
                resolved = here + "/" + resolved;
            }
            args.push_back(resolved);
            searchPath = false;
            for (auto& a : Shell_SplitParameters(parameters)) args.push_back(a);
        } else {
            // Documents go to the desktop's opener; a name that looks like
            // an option is made a path so it cannot become one.
            args = {"xdg-open", target[0] == '-' ? "./" + target : target};
        }
    }
    pid_t pid;
    if (!Spawn(args, dir, searchPath, &pid)) return false;
    g_unwaited.push_back(pid);
    return true;
}

bool Shell_ExecuteProgram(const char* program, const char* parameters, const char* folder, bool wait) {
    ReapFinished();
    if (program == nullptr || !Fits(program, "program's name") || !Fits(parameters, "arguments")) return false;
    std::string name = program;
    if (name.empty()) return false;
    // Game names write folders with "\", as for every file they open.
    for (char& c : name)
        if (c == '\\') c = '/';
    const std::string dir = folder ? folder : "";
    // A bare name is looked for beside the game and in the working folder
    // before the search path, as the game's own platform does; the program
    // found there is started by its full path, so no other one of the same
    // name on the search path runs in its place.
    bool searchPath = true;
    if (name.find('/') == std::string::npos) {
        std::string here = dir;
        if (here.empty() || here[0] != '/') {
            const std::string cwd = Here();
            here = cwd.empty() ? std::string() : here.empty() ? cwd : cwd + "/" + here;
        }
        for (const std::string& place : {std::string(LoadSave_GetGameDirectory()), here}) {
            if (place.empty() || place[0] != '/') continue;
            const std::string path = place + (place.back() == '/' ? "" : "/") + name;
            if (IsProgram(path)) {
                name = path;
                searchPath = false;
                break;
            }
        }
    }
    std::vector<std::string> args = {name};
    for (auto& a : Shell_SplitParameters(parameters)) args.push_back(a);
    pid_t pid;
    if (!Spawn(args, dir, searchPath, &pid)) return false;
    if (!wait) {
        g_unwaited.push_back(pid);
        return true;
    }
    // The window keeps answering while the program runs.
    for (;;) {
        pid_t done = waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        ProcessMessages();
        usleep(50 * 1000);
    }
    return true;
}
