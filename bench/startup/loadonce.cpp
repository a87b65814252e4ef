// One start-up's load of a package, timed step by step from inside a fresh
// process: the steps run in the executable's order, on memory the process
// has never touched, with the window and device made between them as the
// executable makes them (not timed). Prints one line:
//   read header chunks prepare lists load faults window pages
// in milliseconds, where load is the sum of the five, faults the main
// thread's page faults in them and window the untimed steps between. The
// game's start builds its event lists (lists) before the first room, so a
// start-up pays them with the load. Texture pages decode in the background;
// with -pages, pages is the wait for every page after the load (else 0), as
// a game that draws them all at once pays it.
//   larkspire_loadonce PACKAGE [-noaudio] [-pages]
// With PERF_CTL and PERF_ACK naming the fifos of a "perf record -D -1
// --control fifo:CTL,ACK" run, the profile covers only the timed steps.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Files/Base/Globals.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Option/CommandLine.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Files/Sound/Sound_Services.h"
#include "Files/Code/VM.h"
#include "Files/Variable/Variable_Main.h"
#include "Larkspire.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Shim.h"
#include "Win32/LarkspireM.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Turns a waiting profiler on and off around the timed steps.
void Profile(bool on) {
    static FILE* control = [] {
        const char* path = std::getenv("PERF_CTL");
        return path ? std::fopen(path, "w") : nullptr;
    }();
    static FILE* ack = [] {
        const char* path = std::getenv("PERF_ACK");
        return path && control ? std::fopen(path, "r") : nullptr;
    }();
    if (control == nullptr) return;
    std::fputs(on ? "enable\n" : "disable\n", control);
    std::fflush(control);
    char answer[16];
    // The profiler says when it has switched, so no step is half counted.
    if (ack != nullptr) std::fgets(answer, sizeof answer, ack);
}

long Faults() {
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    return use.ru_minflt + use.ru_majflt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: larkspire_loadonce PACKAGE [-noaudio] [-pages]\n");
        return 2;
    }
    MemoryManager_InstallHandlers();  // and tunes the heap, as the executable's start does
    Shim_SetMessageBoxHook([](const std::string& text, const std::string&, unsigned) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return SHIM_IDOK;
    });
    Globals_Construct();
    bool usePages = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "-noaudio") == 0) {
            g_NoAudio = true;
        } else if (std::strcmp(argv[i], "-pages") == 0) {
            usePages = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    g_GameFileName = static_cast<char*>(MEM_ALLOC(std::strlen(argv[1]) + 1));
    std::memcpy(g_GameFileName, argv[1], std::strlen(argv[1]) + 1);
    InitRunner();

    Profile(true);
    long faults = Faults();
    const auto t0 = Clock::now();
    RunnerLoadGame();
    const auto t1 = Clock::now();
    Package_HeaderPass(Package_Start(), Package_Size());
    const auto t2 = Clock::now();
    faults = Faults() - faults;
    Profile(false);
    const auto w0 = Clock::now();
    Sound_OpenDeviceInBackground();
    Window_Create(Package_WindowWidth(), Package_WindowHeight());
    if (!Graphics_Startup()) {
        std::fprintf(stderr, "no graphics device\n");
        return 1;
    }
    IO_Init();
    GR_D3D_Start_Frame();
    VMInit();
    Profile(true);
    long f = Faults();
    const auto t3 = Clock::now();
    if (!LoadGameData()) {
        std::fprintf(stderr, "the package did not load\n");
        return 1;
    }
    const auto t4 = Clock::now();
    Variable_Global_Init();
    if (!PrepareGame()) {
        std::fprintf(stderr, "the game was not prepared\n");
        return 1;
    }
    const auto t5 = Clock::now();
    Object_BuildEventLists();
    const auto t6 = Clock::now();
    faults += Faults() - f;
    Profile(false);
    if (usePages)
        for (int i = 0; i < Package_TextureCount(); ++i)
            if (!GR_Texture_Exists(Package_TextureId(i))) {
                std::fprintf(stderr, "a page did not decode\n");
                return 1;
            }
    const auto t7 = Clock::now();
    const double read = Ms(t0, t1), header = Ms(t1, t2), chunks = Ms(t3, t4), prepare = Ms(t4, t5),
                 lists = Ms(t5, t6);
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %ld %.3f %.3f\n", read, header, chunks, prepare, lists,
                read + header + chunks + prepare + lists, faults, Ms(w0, t3), usePages ? Ms(t6, t7) : 0.0);
    std::fflush(stdout);
    // The figures are out; the game's own shutdown is not what is measured.
    _exit(0);
}
