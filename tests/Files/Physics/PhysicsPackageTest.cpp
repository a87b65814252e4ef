// A writer-made game whose room has a physics world: a ball object with a
// circle body falls onto a floor object with a box body, and its collision
// event reports the frame and the contact points as the units predict.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Base/Globals.h"
#include "Larkspire.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/VM.h"
#include "Files/Code/Code_Error.h"
#include "Files/IO/Gamepad.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Object_Main.h"
#include "Files/Platform/Timing.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Services.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Files/Script/Script_Main.h"
#include "Files/Variable/Variable_Main.h"
#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Input.h"
#include "Shim/Win32/Win32Shim.h"
#include "Win32/LarkspireM.h"
#include "support/ConsoleCapture.h"
#include "support/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// A 5-pixel ball whose bottom is 5.5 pixels (0.55 m) above the floor's top.
const char* kFall = R"(game "Fall"
sprite spr_dot
    origin 5 5
    frame fill 10 10 0xFFFFFFFF
object obj_floor
    sprite 0
    physics box density 0 restitution 0
    point -50 -5.5
    point 50 -5.5
    point 50 5.5
    point -50 5.5
object obj_ball
    sprite 0
    physics circle density 1 restitution 0 damping 0 0
    point 0 0
    point 5 0
    event create:
        frame = 0;
    event step:
        frame += 1;
    event collision obj_floor:
        show_debug_message("hit " + string(frame) + " " + string(phy_collision_points) + " " + string(round(y)));
room rm_fall
    speed 30
    physics 0 10 0.1
    instance obj_ball 100 100
    instance obj_floor 100 116
)";

struct ProcessExit {
    int code;
};

// The frame only waits on a clock that moves when it sleeps.
int64_t g_clock = 0;
int64_t FakeCounter() { return g_clock; }
void FakeSleep(uint32_t ms) { g_clock += int64_t(ms) * 1000; }
void FakePump() { g_clock += 1; }

class PhysicsPackage : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1);
        g_clock = 10000000;
        Timing_SetCounter(FakeCounter);
        Timing_SetSystemSleep(FakeSleep);
        Timing_SetPump(FakePump);
        Timing_Init();
        Shim_SetErrorDialogHook([this](const std::string& text, bool) {
            m_reports.push_back(text);
            return 0;
        });
        Shim_SetMessageBoxHook([this](const std::string& text, const std::string&, unsigned) {
            m_reports.push_back(text);
            return SHIM_IDOK;
        });
        // A fatal report ends the process: here it ends the test.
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
    void TearDown() override {
        Run_EndGame();
        g_Run_Running = false;
        g_Run_RoomRequest = 0;
        IO_Shutdown();
        ShutdownRunner();
        Gamepad_Shutdown();
        Run_Cleanup();
        Globals_Destroy();
        OutputConsole = m_oldOutput;
        Shim_SetMessageHandler(nullptr);
        Shim_FlushMessages();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        Shim_SetErrorDialogHook(nullptr);
        Shim_SetMessageBoxHook(nullptr);
        Shim_SetExitProcessHook(nullptr);
        Timing_SetCounter(nullptr);
        Timing_SetSystemSleep(nullptr);
        Timing_SetPump(nullptr);
        Timing_Init();
    }

    // Writes the game, loads and prepares it as start-up does, and starts it.
    void Start(const char* description) {
        packwriter::Project project;
        std::string error;
        ASSERT_TRUE(packwriter::ParseProject(description, &project, &error)) << error;
        packwriter::Output out;
        ASSERT_TRUE(packwriter::WriteCompiled(project, &out, &error)) << error;
        const std::string path = m_dir.file("game.win");
        ASSERT_TRUE(packwriter::WriteFiles(out, path, &error)) << error;
        MemoryManager::Free(g_GameFileName);
        g_GameFileName = VMStringDup(path.c_str());
        RunnerLoadGame();
        Package_HeaderPass(Package_Start(), Package_Size());
        ASSERT_TRUE(LoadGameData());
        Variable_Global_Init();
        ASSERT_TRUE(PrepareGame()) << (m_reports.empty() ? "" : m_reports.back());
        IO_Init();
        Run_Start();
        ASSERT_TRUE(g_Run_Running);
    }

    // One frame as the main loop runs it: the queued system events are
    // handled, then the frame; what the game printed comes back as lines.
    Lines Frame() {
        m_output.out.clear();
        ProcessMessages();
        Run_Frame();
        Lines lines;
        std::istringstream in(m_output.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    testsupport::TempDir m_dir;
    testsupport::CaptureConsole m_output;
    tagIConsole* m_oldOutput = nullptr;
    std::vector<std::string> m_reports;
};

TEST_F(PhysicsPackage, ABallFallsOntoTheFloorAtThePredictedFrame) {
    Start(kFall);
    Lines hits;
    for (int frame = 1; frame <= 12; ++frame)
        for (const std::string& line : Frame()) hits.push_back(line);
    // A fall of n(n+1)/180 m after n frames first covers 0.55 m in frame 10;
    // then the ball rests on the floor, touching it in one point each frame.
    const Lines expected = {"hit 10 1 105", "hit 11 1 105", "hit 12 1 105"};
    EXPECT_EQ(hits, expected);
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

}  // namespace
