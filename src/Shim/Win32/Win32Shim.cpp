/*
 * Shows message boxes, queues window messages and ends the process, on top of SDL and POSIX, with
 * state kept in file-level variables. A message box goes first to a test hook, then to an SDL box,
 * and last to stderr with a default answer. A peek takes posted messages first, then SDL events,
 * and asks for the end of a drag-resize only when both are empty. Dispatch is a separate step: the
 * caller passes the message it took to the registered handler.
 */
#include "Shim/Win32/Win32Shim.h"
#include "Shim/Win32/Win32Input.h"

#include <SDL.h>

#include "Shim/Win32/Win32Signals.h"

#include <unistd.h>

#include <time.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {
MessageBoxHook g_boxHook;
SystemBoxHook g_systemBoxHook;
ExitProcessHook g_exitHook;
std::string g_caption;
void (*g_beforeBox)() = nullptr;
std::deque<unsigned> g_posted;
ShimMessageHandler g_messageHandler = nullptr;
int g_eventsReady = 0;  // 0 not tried, 1 ready, -1 unavailable

// Shim_PeekMessage copies a whole SDL_Event into the message's data, so the build stops if it
// would not fit.
static_assert(sizeof(SDL_Event) <= sizeof(ShimMessage::data));

bool EventsReady() {
    // The result of the first try is kept, so a failure is not retried and later peeks deliver
    // posted messages only.
    if (g_eventsReady == 0) g_eventsReady = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0 ? 1 : -1;
    return g_eventsReady > 0;
}

// The system's queue is read (two poll calls) at most once a millisecond:
// code that loops pumps every few thousand branches, far more often than new
// input can matter. What arrives meanwhile is taken by the next pump; events
// already in SDL's queue are taken at once.
constexpr int64_t kPumpIntervalNs = 1000000;
int64_t g_lastPumpNs = INT64_MIN;

void PumpIfDue() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ns = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    // The start value is tested first because subtracting INT64_MIN would overflow. With the last
    // pump at 5000000 ns, a call at 5400000 returns and one at 6000000 pumps.
    if (g_lastPumpNs != INT64_MIN && ns - g_lastPumpNs < kPumpIntervalNs && ns >= g_lastPumpNs) return;
    g_lastPumpNs = ns;
    SDL_PumpEvents();
}

bool HaveDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // These two drivers draw nothing on screen, so they count as no display even when DISPLAY is
    // set.
    if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy")) return false;
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}
}  // namespace

// The runtime breaks a box's lines with carriage returns, as the game's hash
// signs become them; an SDL box and the terminal break at line feeds only.
std::string Shim_MessageBoxText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            shown += text[i];
            continue;
        }
        shown += '\n';
        // A carriage return and line feed pair becomes one break, while two carriage returns in a
        // row stay two breaks.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return shown;
}

bool Shim_ShowSystemBox(const ShimSystemBox& box, int* pressed) {
    if (g_systemBoxHook) {
        *pressed = g_systemBoxHook(box);
        return true;
    }
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        Uint32 flags = 0;
        if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        // A single button gets both flags, so Return and Escape give the same answer.
        if (i + 1 == box.buttons.size()) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        // SDL receives only pointers to the labels, so box must outlive the call that shows it.
        buttons.push_back({flags, box.buttons[i].first, box.buttons[i].second.c_str()});
    }
    SDL_MessageBoxData data{};
    data.flags = box.error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    data.title = box.caption.c_str();
    data.message = box.text.c_str();
    data.numbuttons = int(buttons.size());
    data.buttons = buttons.data();
    int answer = -1;
    ShimModalScope modal;
    if (SDL_ShowMessageBox(&data, &answer) != 0) return false;
    *pressed = answer;
    return true;
}

void Shim_SetSystemBoxHook(SystemBoxHook hook) { g_systemBoxHook = std::move(hook); }

int Shim_MessageBox(const char* text, const char* caption, unsigned style) {
    std::string t = text ? text : "";
    std::string c = caption ? caption : "";
    // This hook sees the text with its carriage returns; the system box hook gets it converted.
    if (g_boxHook) return g_boxHook(t, c, style);
    t = Shim_MessageBoxText(t);
    // The low four bits choose the buttons and higher bits the icon: 0x14 is a yes/no box with the
    // error icon, since 0x14 & 0xF is 4.
    const bool question = (style & 0xF) == SHIM_MB_YESNO || (style & 0xF) == SHIM_MB_OKCANCEL;
    if (HaveDisplay()) {
        ShimSystemBox box{c, t, (style & SHIM_MB_ICONERROR) != 0, {}};
        if ((style & 0xF) == SHIM_MB_YESNO) box.buttons = {{SHIM_IDYES, "Yes"}, {SHIM_IDNO, "No"}};
        else if ((style & 0xF) == SHIM_MB_OKCANCEL) box.buttons = {{SHIM_IDOK, "OK"}, {SHIM_IDCANCEL, "Cancel"}};
        else box.buttons = {{SHIM_IDOK, "OK"}};
        int pressed = 0;
        // A box that could not be shown falls through to the stderr path below.
        if (Shim_ShowSystemBox(box, &pressed)) return pressed;
    }
    // No display: the text goes to stderr and the default answer is taken.
    std::fprintf(stderr, "%s%s%s\n", c.c_str(), c.empty() ? "" : ": ", t.c_str());
    std::fflush(stderr);
    if (!question) return SHIM_IDOK;
    return (style & 0xF) == SHIM_MB_YESNO ? SHIM_IDYES : SHIM_IDOK;
}

void Shim_ExitProcess(int code) {
    if (g_exitHook) g_exitHook(code);
    // _Exit runs no atexit handlers or static destructors and need not flush stdio, so buffered
    // output is written first. A hook that returns still ends up here.
    std::fflush(nullptr);
    std::_Exit(code);
}

bool Shim_HaveDisplay() { return HaveDisplay(); }

bool Shim_DialogsVisible() { return g_boxHook != nullptr || HaveDisplay(); }

void Shim_SetMessageBoxHook(MessageBoxHook hook) { g_boxHook = std::move(hook); }
void Shim_SetExitProcessHook(ExitProcessHook hook) { g_exitHook = std::move(hook); }
// The pointer leads into the stored string and holds only until the caption is next set.
const char* Shim_GetWindowCaption() { return g_caption.c_str(); }
void Shim_SetWindowCaption(const char* caption) { g_caption = caption ? caption : ""; }
void Shim_ShowMessageHook() {
    if (g_beforeBox) g_beforeBox();
}
void Shim_SetBeforeMessageBox(void (*fn)()) { g_beforeBox = fn; }

bool Shim_PeekMessage(ShimMessage* out) {
    if (!g_posted.empty()) {
        *out = ShimMessage{};
        out->message = g_posted.front();
        g_posted.pop_front();
        return true;
    }
    if (!EventsReady()) return false;
    PumpIfDue();
    SDL_Event event;
    // SDL_PeepEvents does not gather input itself, which is why the pump comes before it. An error
    // (negative) is treated like an empty queue.
    if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) return Shim_PeekSizeMoveEnd(out);
    *out = ShimMessage{};
    out->message = event.type == SDL_QUIT ? SHIM_WM_QUIT : SHIM_WM_SYSTEM;
    std::memcpy(out->data, &event, sizeof event);
    return true;
}

void Shim_DispatchMessage(const ShimMessage& msg) {
    if (g_messageHandler) g_messageHandler(msg);
}

void Shim_SetMessageHandler(ShimMessageHandler handler) { g_messageHandler = handler; }
void Shim_PostMessage(unsigned message) { g_posted.push_back(message); }
void Shim_PostQuitMessage() { Shim_PostMessage(SHIM_WM_QUIT); }

void Shim_FlushMessages() {
    g_posted.clear();
    // Without a successful start there is no SDL queue to clear. Input the system has not yet
    // handed to SDL is not dropped and arrives with a later pump.
    if (g_eventsReady > 0) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

const char* Shim_GetExecutablePath() {
    // The path is read once and kept in a static, so the returned pointer stays valid for later
    // calls.
    static std::string path = [] {
        char buffer[PATH_MAX + 1];
        ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
        // readlink adds no terminating zero, so the string is built from the returned length.
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }();
    return path.c_str();
}
