/*
 * Runs a written game inside the test process, with time, dialogs and process exit replaced by
 * hooks. SetUp installs the hooks before it brings up the runner, Start writes the package and
 * takes it through loading to a running game, and Frame then advances it one step at a time.
 * TearDown ends the game, shuts the runner down and puts the process-wide state back for the next
 * test. DrawnGame adds a window and graphics device, made before Start.
 */
#include "support/PackageGame.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "Files/Base/Console.h"
#include "Files/Base/Globals.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/VM.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/IO/Gamepad.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/IO/IO_Main.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Platform/Timing.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Services.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Files/Sound/Sound_Services.h"
#include "Files/Variable/Variable_Main.h"
#include "Larkspire.h"
#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Input.h"
#include "Shim/Win32/Win32Shim.h"
#include "Win32/LarkspireM.h"
#include "support/NoWindow.h"

namespace testsupport {
namespace {

// The fake time in microseconds: a sleep of 16 ms adds 16000. A pump adds 1, so time also creeps
// forward in a loop that pumps without sleeping.
int64_t g_clock = 0;
int64_t FakeCounter() { return g_clock; }
void FakeSleep(uint32_t ms) { g_clock += int64_t(ms) * 1000; }
void FakePump() { g_clock += 1; }

}  // namespace

void PackageGame::SetUp() {
    // The flag tells an unset variable from one set to an empty string, so that TearDown can unset
    // it again.
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
        m_oldDataHome = old;
        m_hadDataHome = true;
    }
    setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1);
    // A report earlier in this process may have ended its game (or had none
    // to end); this game starts as a fresh process would.
    ErrorQuitting = 0;
    Runner_ForgetGameFolders();
    // Each test begins at the same ten seconds, whatever an earlier one added. The fake counter is
    // in place before Timing_Init runs, so nothing is set up from real time.
    g_clock = 10000000;
    Timing_SetCounter(FakeCounter);
    Timing_SetSystemSleep(FakeSleep);
    Timing_SetPump(FakePump);
    Timing_Init();
    // The dialog and message box hooks keep the text and answer at once, so no test waits for a
    // click. They hold this fixture's address, which is why TearDown must clear them.
    Shim_SetErrorDialogHook([this](const std::string& text, bool) {
        m_reports.push_back(text);
        return 0;
    });
    Shim_SetMessageBoxHook([this](const std::string& text, const std::string&, unsigned) {
        m_reports.push_back(text);
        return SHIM_IDOK;
    });
    // Code that asks for a process exit does not expect to get control back, so the hook leaves by
    // an exception carrying the exit code, which a test can catch.
    Shim_SetExitProcessHook([](int code) { throw ProcessExit{code}; });
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    Globals_Construct();
    InitRunner();
    Shim_FlushMessages();
    Shim_ResetKeyState();
    Window_ResetState();
    Shim_SetMessageHandler(Window_HandleMessage);
    m_oldOutput = OutputConsole;
    OutputConsole = &m_output;
}

// The game ends before the runner beneath it is shut down. The hooks stay until after that, so a
// report raised during shutdown is still caught rather than shown.
void PackageGame::TearDown() {
    Run_EndGame();
    g_Run_Running = false;
    g_Run_RoomRequest = 0;
    StopInputAndSound();
    ShutdownRunner();
    Gamepad_Shutdown();
    Object_FreeEventLists();  // shutdown leaves them for the next game's build
    Run_Cleanup();
    Runner_ForgetGameFolders();  // the next game's files are in its own folder
    Globals_Destroy();
    OutputConsole = m_oldOutput;
    Shim_SetMessageHandler(nullptr);
    Shim_FlushMessages();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    Shim_SetErrorDialogHook(nullptr);
    Shim_SetMessageBoxHook(nullptr);
    Shim_SetExitProcessHook(nullptr);
    // Timing is initialised again once the fake functions are gone, so that nothing measured on
    // the fake clock carries over.
    Timing_SetCounter(nullptr);
    Timing_SetSystemSleep(nullptr);
    Timing_SetPump(nullptr);
    Timing_Init();
    if (m_hadDataHome) setenv("XDG_DATA_HOME", m_oldDataHome.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

// A fatal failure in either Start returns from that function alone; the calling test goes on
// unless it checks HasFatalFailure.
void PackageGame::Start(const char* description) {
    packwriter::Project project;
    std::string error;
    ASSERT_TRUE(packwriter::ParseProject(description, &project, &error)) << error;
    Start(project);
}

void PackageGame::Start(const packwriter::Project& project) {
    std::string error;
    packwriter::Output out;
    ASSERT_TRUE(packwriter::WriteCompiled(project, &out, &error)) << error;
    EXPECT_EQ(out.warnings, m_expectedWarnings) << "the writer's warnings";
    const std::string path = m_dir.file("game.win");
    ASSERT_TRUE(packwriter::WriteFiles(out, path, &error)) << error;
    // The global owns its string: the previous name is released first, and the new one is a copy
    // because path ends with this function.
    MemoryManager::Free(g_GameFileName);
    g_GameFileName = VMStringDup(path.c_str());
    RunnerLoadGame();
    Package_HeaderPass(Package_Start(), Package_Size());
    // The game saves into this test's folder, never into one an earlier test
    // (in this process) used and removed: a write there would make it again.
    const char* save = GetSaveDirectory();
    // Searching at position 0 makes this a prefix test, and the added slash keeps a sibling such
    // as /tmp/ab from passing for /tmp/a.
    if (save != nullptr) {
        ASSERT_EQ(std::string(save).rfind(m_dir.path() + "/", 0), 0u)
            << "the save area is " << save << ", not in " << m_dir.path();
    }
    Sound_OpenDeviceInBackground();  // where the executable begins it
    ASSERT_TRUE(LoadGameData());
    Variable_Global_Init();
    ASSERT_TRUE(PrepareGame()) << (m_reports.empty() ? "" : m_reports.back());
    IO_Init();
    Run_Start();
    ASSERT_TRUE(g_Run_Running);
}

void DrawnGame::SetUp() {
    PackageGame::SetUp();
    // A fatal failure or skip inside a called function returns only from that function, so the
    // state is checked after each step before building on it.
    if (HasFatalFailure()) return;
    OpenGraphics(m_width, m_height);
    if (IsSkipped() || HasFatalFailure()) return;
    Particle_CreateTextures();
}

PackageGame::Lines PackageGame::Frame() {
    // Text printed before this call, for instance while starting, is dropped, so the lines
    // returned belong to this frame. A last line without a newline still counts, and a silent
    // frame gives an empty list.
    m_output.out.clear();
    ProcessMessages();
    Run_Frame();
    Lines lines;
    std::istringstream in(m_output.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void PackageGame::OpenGraphics(int width, int height) {
    Window_Create(width, height);
    // The macro returns from here on a skip or failure, so the device is never set up on a null
    // handle.
    if (Window_GetHandle() == nullptr) LARKSPIRE_NO_WINDOW("no video driver");
    ASSERT_TRUE(GR_D3D_Init(Window_GetHandle(), width, height, 0));
}

}  // namespace testsupport
