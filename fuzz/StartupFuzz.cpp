// The whole start-up path on damaged packages, headless: the package read
// from disk, both loader passes, game preparation (texture pages, sprites,
// backgrounds, fonts, sounds), room start and two frames. Either the input
// itself, or patches on a package the writer made.
#include <SDL.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Files/Base/Console.h"
#include "Files/Base/Globals.h"
#include "Files/Code/VM.h"
#include "Files/IO/Gamepad.h"
#include "Files/IO/IO_Main.h"
#include "Files/Platform/Timing.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Services.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Files/Variable/Variable_Main.h"
#include "Larkspire.h"
#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Input.h"
#include "Shim/Win32/Win32Shim.h"
#include "Win32/LarkspireM.h"

namespace {

struct ProcessExit {};
bool g_vmExit = false;

std::string g_seed;
std::string g_path;

const char* kGame = R"(game "Start"
sprite spr_disc
    origin 4 4
    frame disc 8 0xFF20C040
    frame fill 8 8 0x80FF0000
    masks separate
background bg_sky
    image fill 16 16 0xFF3060A0
object obj_a
    sprite 0
    event create:
        hspeed = 1;
    event step:
        image_angle += 5;
    event draw:
        draw_self();
        draw_background(bg_sky, 0, 0);
room rm_start
    size 64 48
    speed 30
    instance obj_a 10 10
    instance obj_a 30 20
)";

class NullConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};
NullConsole g_null;

void UpRunner() {
    // Frames do not wait for the clock here.
    Timing_SetSystemSleep([](uint32_t) {});
    Timing_Init();
    Shim_SetErrorDialogHook([](const std::string&, bool) { return 0; });
    Shim_SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return SHIM_IDOK; });
    // A fatal error ends the process; here it ends the input. Errors in game
    // code end their run through the interpreter's hook instead of unwinding
    // through it, which would leave its running context behind.
    Shim_SetExitProcessHook([](int) { throw ProcessExit{}; });
    VM_SetExitHook([](int) { g_vmExit = true; });
    g_vmExit = false;
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    Globals_Construct();
    InitRunner();
    Shim_FlushMessages();
    Shim_ResetKeyState();
    Window_ResetState();
    Shim_SetMessageHandler(Window_HandleMessage);
    OutputConsole = &g_null;
    DebugConsole = &g_null;
}

void DownRunner() {
    Run_EndGame();
    g_Run_Running = false;
    g_Run_RoomRequest = 0;
    StopInputAndSound();
    ShutdownRunner();
    Gamepad_Shutdown();
    Run_Cleanup();
    Globals_Destroy();
    Shim_SetMessageHandler(nullptr);
    Shim_FlushMessages();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    char folder[] = "/tmp/larkspire-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    setenv("XDG_DATA_HOME", folder, 1);
    g_path = std::string(folder) + "/game.win";
    packwriter::Project project;
    packwriter::Output out;
    std::string error;
    if (!packwriter::ParseProject(kGame, &project, &error) || !packwriter::WriteCompiled(project, &out, &error)) {
        std::fprintf(stderr, "seed game: %s\n", error.c_str());
        std::abort();
    }
    g_seed = out.package;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::string package;
    if (size >= 4 && std::memcmp(data, "FORM", 4) == 0) {
        package.assign(reinterpret_cast<const char*>(data), size);
    } else {
        // (offset, value) patches of 4 bytes each on the seed package.
        package = g_seed;
        for (size_t at = 0; at + 4 <= size; at += 4) {
            const size_t offset =
                (size_t(data[at]) | size_t(data[at + 1]) << 8 | size_t(data[at + 2]) << 16) % package.size();
            package[offset] = char(data[at + 3]);
        }
    }
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(package.data(), 1, package.size(), f);
    std::fclose(f);

    UpRunner();
    try {
        MemoryManager::Free(g_GameFileName);
        g_GameFileName = VMStringDup(g_path.c_str());
        RunnerLoadGame();
        Package_HeaderPass(Package_Start(), Package_Size());
        if (LoadGameData()) {
            Variable_Global_Init();
            if (PrepareGame()) {
                IO_Init();
                Run_Start();
                for (int i = 0; i < 2 && g_Run_Running && !g_vmExit; ++i) {
                    ProcessMessages();
                    Run_Frame();
                }
            }
        }
    } catch (const ProcessExit&) {
        CurrentContext = nullptr;
    }
    DownRunner();
    return 0;
}
