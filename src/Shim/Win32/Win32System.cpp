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
#include <map>
#include <set>
#include <type_traits>
#include <utility>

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

// Applies a change to every thread of the process. A thread made while the
// list is read may have copied its maker's old level, so the list is read
// again until it names no thread not yet changed; a program that never stops
// making threads is read a bounded number of times, its later threads being
// made by threads already changed. Without /proc only the calling thread is
// changed. `seen` receives every thread met.
// The calling thread goes first (ownFirst) or last: a thread moving the
// program up takes its own new level before the walk, one moving it down
// after it, so the walk runs at the higher of the two levels, never at a low
// one a busy machine gives next to no time.
template <class Change>
bool ForEveryThread(Change change, std::set<pid_t>* seen = nullptr, bool ownFirst = false) {
    const pid_t own = pid_t(syscall(SYS_gettid));
    std::set<pid_t> done = {own};
    bool ok = !ownFirst || change(own);
    bool fresh = true;
    for (int pass = 0; fresh && pass < 16; ++pass) {
        fresh = false;
        DIR* tasks = opendir("/proc/self/task");
        if (tasks == nullptr) break;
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
    if (!ownFirst && !change(own)) ok = false;
    if (seen != nullptr) *seen = std::move(done);
    return ok;
}

// Records of threads that are gone are dropped, so a thread id the system
// gives out again starts with no record.
template <class Container>
void KeepOnly(Container* records, const std::set<pid_t>& live) {
    for (auto it = records->begin(); it != records->end();) {
        pid_t tid;
        if constexpr (std::is_same_v<Container, std::set<pid_t>>) tid = *it;
        else tid = it->first;
        it = live.count(tid) ? std::next(it) : records->erase(it);
    }
}

// A thread whose offset from the program's level the nice range cut, with
// the offset it keeps and the nice value it was given.
struct CutOffset {
    int offset;
    int nice;
};
std::map<pid_t, CutOffset> g_cutOffsets;

// Whether the program is in the background class, and the threads that were
// already in it of their own (a library's writer) when it went there: those
// stay when the program leaves it.
bool g_background = false;
std::set<pid_t> g_ownBatch;

}  // namespace

// A thread keeps its offset from the program's level, as threads keep their
// priority relative to their process's class: a library's thread put lower
// than the program stays lower by as much. The nice range may cut an offset;
// the thread then keeps its offset for a later level as long as it stays
// where it was put. None goes past the floor unless it already stood there.
bool Shim_MoveProgramNice(int from, int to, int floor) {
    std::set<pid_t> live;
    const bool ok = ForEveryThread(
        [&](pid_t tid) {
            errno = 0;
            const int nice = getpriority(PRIO_PROCESS, id_t(tid));
            if (errno != 0) return false;
            const auto kept = g_cutOffsets.find(tid);
            const int offset = kept != g_cutOffsets.end() && kept->second.nice == nice ? kept->second.offset
                                                                                       : nice - from;
            const int wanted = to + offset;
            const int given = std::max(std::clamp(wanted, -20, 19), std::min(nice, floor));
            if (given != wanted) g_cutOffsets[tid] = CutOffset{offset, given};
            else g_cutOffsets.erase(tid);
            return given == nice || setpriority(PRIO_PROCESS, id_t(tid), given) == 0;
        },
        &live, to < from);
    KeepOnly(&g_cutOffsets, live);
    return ok;
}

// Only ordinary threads go to the background class (a real-time mixer does
// not), and only those the program put there leave it again.
bool Shim_SetProgramBackground(bool background) {
    if (!background && !g_background) return true;
    const bool entering = background && !g_background;
    std::set<pid_t> live;
    const bool ok = ForEveryThread(
        [&](pid_t tid) {
            const int policy = sched_getscheduler(tid);
            if (policy < 0) return false;
            if (entering && policy == SCHED_BATCH) g_ownBatch.insert(tid);
            const int from = background ? SCHED_OTHER : SCHED_BATCH;
            if (policy != from || (!background && g_ownBatch.count(tid))) return true;
            sched_param none{};
            return sched_setscheduler(tid, background ? SCHED_BATCH : SCHED_OTHER, &none) == 0;
        },
        &live, !background);
    KeepOnly(&g_ownBatch, live);
    g_background = background;
    if (!background) g_ownBatch.clear();
    return ok;
}
