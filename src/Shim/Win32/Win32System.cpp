#include "Shim/Win32/Win32System.h"

#include <SDL.h>
#include <dirent.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

#include <atomic>

namespace {

bool VideoUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// The window system calls an empty text no text at all, but an empty text the
// game put there is still a text on the clipboard until another program takes
// the clipboard over, whatever it puts there: the window system tells of that
// change as an event.
std::atomic<bool> g_setEmpty{false};

int ForgetEmptyText(void*, SDL_Event* event) {
    if (event->type == SDL_CLIPBOARDUPDATE) g_setEmpty = false;
    return 1;
}

}  // namespace

bool Shim_ClipboardHasText() {
    if (!VideoUp()) return false;
    if (SDL_HasClipboardText() == SDL_TRUE) {
        g_setEmpty = false;
        return true;
    }
    // A change of owner waiting to be read is taken in first.
    if (g_setEmpty) SDL_PumpEvents();
    return g_setEmpty;
}

std::string Shim_GetClipboardText() {
    if (!VideoUp()) return {};
    char* text = SDL_GetClipboardText();
    std::string out = text != nullptr ? text : "";
    SDL_free(text);
    return out;
}

bool Shim_SetClipboardText(const char* text) {
    if (text == nullptr) text = "";
    if (!VideoUp()) return false;
    // Changes that came before this text are not about it.
    SDL_PumpEvents();
    const bool set = SDL_SetClipboardText(text) == 0;
    g_setEmpty = set && text[0] == '\0';
    if (g_setEmpty) {
        // Once only, also when the video layer was started again since.
        SDL_DelEventWatch(ForgetEmptyText, nullptr);
        SDL_AddEventWatch(ForgetEmptyText, nullptr);
    }
    return set;
}

// On Linux the nice value of PRIO_PROCESS 0 is the calling thread's, and
// that of a thread id is that thread's alone.
int Shim_GetThreadNice() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? nice : 0;
}

int Shim_LowestNiceAllowed() {
    // Capabilities are the calling thread's own, as the nice value is.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) == 0 &&
        (data[CAP_TO_INDEX(CAP_SYS_NICE)].effective & CAP_TO_MASK(CAP_SYS_NICE)) != 0)
        return -20;
    // The nice limit counts down from 20: a limit of n allows nice 20 - n.
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0) return 20;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40) return -20;
    return std::max(-20, 20 - static_cast<int>(limit.rlim_cur));
}

namespace {

// Leaving the background class touches no other class a thread was given,
// and a thread of another class (a real-time mixer) is not made background.
bool SetBackground(pid_t tid, bool background) {
    const int policy = sched_getscheduler(tid);
    if (policy < 0) return false;
    if (policy != (background ? SCHED_OTHER : SCHED_BATCH)) return true;
    sched_param none{};
    return sched_setscheduler(tid, background ? SCHED_BATCH : SCHED_OTHER, &none) == 0;
}

// Applies a change to every thread of the process. A thread made while the
// list is read may have copied its maker's old level, so the list is read
// again until it names no thread not yet changed; a program that never stops
// making threads is read a bounded number of times, its later threads being
// made by threads already changed. Without /proc only the calling thread is
// changed.
template <class Change>
bool ForEveryThread(Change change) {
    std::set<pid_t> done;
    bool ok = true;
    bool fresh = true;
    for (int pass = 0; fresh && pass < 16; ++pass) {
        fresh = false;
        DIR* tasks = opendir("/proc/self/task");
        if (tasks == nullptr) return done.empty() ? change(0) : ok;
        while (const dirent* entry = readdir(tasks)) {
            char* end = nullptr;
            const long tid = std::strtol(entry->d_name, &end, 10);
            if (tid <= 0 || *end != '\0' || !done.insert(pid_t(tid)).second) continue;
            fresh = true;
            errno = 0;
            // A thread that ended meanwhile needs nothing.
            if (!change(pid_t(tid)) && errno != ESRCH) ok = false;
        }
        closedir(tasks);
    }
    return ok;
}

}  // namespace

bool Shim_SetProgramNice(int nice) {
    return ForEveryThread([nice](pid_t tid) { return setpriority(PRIO_PROCESS, id_t(tid), nice) == 0; });
}

bool Shim_SetProgramBackground(bool background) {
    return ForEveryThread([background](pid_t tid) { return SetBackground(tid, background); });
}
