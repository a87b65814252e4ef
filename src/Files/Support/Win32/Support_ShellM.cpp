// Starting documents and programs. Programs run from an argument vector,
// never through a shell, so no text given by a game is parsed as a command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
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

std::string Cut(const char* text) {
    std::string s = text ? text : "";
    if (s.size() > kTextLimit) s.resize(kTextLimit);
    return s;
}

// Whether a text keeps to the characters a command may take. A longer one is
// refused: cut, it would run another command than the game asked for.
bool Fits(const char* text, const char* what) {
    size_t characters = 0;
    for (const char* p = text ? text : ""; *p; ++p)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++characters;
    if (characters <= kTextLimit) return true;
    DebugConsole->Output("execute_program: the %s are longer than %zu characters; nothing was run\n", what, kTextLimit);
    return false;
}

bool Spawn(const std::vector<std::string>& args, const std::string& folder, pid_t* pid) {
    std::vector<std::string> store = args;
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The child inherits no descriptor of ours beyond the standard three.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    int rc = posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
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
    std::string target = Cut(file);
    if (target.empty()) return false;
    for (char& c : target)
        if (c == '\\') c = '/';
    std::vector<std::string> args;
    std::string dir = Cut(folder);
    std::string resolved = target[0] == '/' || dir.empty() ? target : dir + "/" + target;
    if (IsProgram(resolved)) {
        // "Opening" a program runs it with the parameters.
        args.push_back(resolved);
        for (auto& a : Shell_SplitParameters(Cut(parameters).c_str())) args.push_back(a);
    } else {
        // Documents and addresses go to the desktop's opener; a name that
        // looks like an option is made a path so it cannot become one.
        args = {"xdg-open", target[0] == '-' ? "./" + target : target};
    }
    pid_t pid;
    if (!Spawn(args, dir, &pid)) return false;
    g_unwaited.push_back(pid);
    return true;
}

bool Shell_ExecuteProgram(const char* program, const char* parameters, const char* folder, bool wait) {
    ReapFinished();
    if (program == nullptr || !Fits(program, "program's name") || !Fits(parameters, "arguments")) return false;
    std::string name = program;
    if (name.empty()) return false;
    std::vector<std::string> args = {name};
    for (auto& a : Shell_SplitParameters(parameters)) args.push_back(a);
    pid_t pid;
    if (!Spawn(args, Cut(folder), &pid)) return false;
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
