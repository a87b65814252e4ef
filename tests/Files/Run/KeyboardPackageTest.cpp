// A writer-made game run frame by frame through the run loop while system
// key events are pushed into the SDL queue between frames: its keyboard,
// key-press and key-release events and its step code's key tests print what
// they saw, and the printed lines must be what the event code says.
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
#include "RunFixture.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Input.h"
#include "Shim/Win32/Win32Shim.h"
#include "Win32/LarkspireM.h"
#include "support/ConsoleCapture.h"
#include "support/SdlEvents.h"
#include "support/TestSupport.h"

namespace {

using testsupport::PushKey;
using testsupport::PushText;

using Lines = std::vector<std::string>;

// Each key event prints its name; the step prints what the key tests answer
// for A, Space and the Shift keys, and the typed text.
const char* kKeys = R"(game "Keys"
object obj_keys
    event create:
        frame = 0;
    event keyboard 65:
        show_debug_message("hold A");
    event keypress 65:
        show_debug_message("press A");
    event keyrelease 65:
        show_debug_message("release A");
    event keypress 32:
        show_debug_message("press space");
    event keyrelease 32:
        show_debug_message("release space");
    event keyboard 16:
        show_debug_message("hold shift");
    event keypress 1:
        show_debug_message("press any");
    event keyrelease 1:
        show_debug_message("release any");
    event step:
        frame += 1;
        var s;
        s = "step " + string(frame);
        if (keyboard_check_pressed(ord("A"))) s += " pA";
        if (keyboard_check(ord("A"))) s += " dA";
        if (keyboard_check_released(ord("A"))) s += " rA";
        if (keyboard_check_pressed(vk_space)) s += " pSpace";
        if (keyboard_check(vk_space)) s += " dSpace";
        if (keyboard_check_released(vk_space)) s += " rSpace";
        if (keyboard_check(vk_rshift)) s += " dRShift";
        if (keyboard_check(vk_lshift)) s += " dLShift";
        if (keyboard_check_direct(vk_shift)) s += " direct";
        if (keyboard_check(vk_nokey)) s += " none";
        if (keyboard_string != "") s += " text=" + keyboard_string;
        show_debug_message(s);
room rm_keys
    speed 30
    instance obj_keys 0 0
)";

struct ProcessExit {
    int code;
};

class KeyboardPackage : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1);
        // The frame only waits on a clock that moves when it sleeps.
        runtest::g_clock = 10000000;
        Timing_SetCounter(runtest::FakeCounter);
        Timing_SetSystemSleep(runtest::FakeSleep);
        Timing_SetPump(runtest::FakePump);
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
        StopInputAndSound();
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

TEST_F(KeyboardPackage, KeyEventsAndKeyTestsFollowTheInjectedKeys) {
    Start(kKeys);
    // The key events run in the keyboard phase, key by key (held, pressed,
    // released), then the any-key events; the step event comes after them.
    struct Case {
        const char* what;
        std::function<void()> push;
        Lines printed;
    } cases[] = {
        {"nothing", [] {}, {"step 1 none"}},
        {"A goes down", [] { PushKey(SDL_SCANCODE_A, true); },
         {"hold A", "press A", "press any", "step 2 pA dA"}},
        {"A repeats", [] { PushKey(SDL_SCANCODE_A, true, true); }, {"hold A", "step 3 dA"}},
        {"A goes up, right Shift down",
         [] {
             PushKey(SDL_SCANCODE_A, false);
             PushKey(SDL_SCANCODE_RSHIFT, true);
         },
         {"hold shift", "release A", "press any", "release any", "step 4 rA dRShift direct"}},
        {"Space down and up between two steps",
         [] {
             PushKey(SDL_SCANCODE_SPACE, true);
             PushKey(SDL_SCANCODE_SPACE, false);
         },
         {"hold shift", "press space", "release space", "press any", "release any",
          "step 5 pSpace rSpace dRShift direct"}},
        {"Shift up, text typed",
         [] {
             PushKey(SDL_SCANCODE_RSHIFT, false);
             PushText("Hi");
         },
         {"release any", "step 6 none text=Hi"}},
        {"nothing again", [] {}, {"step 7 none text=Hi"}},
    };
    for (const Case& c : cases) {
        c.push();
        EXPECT_EQ(Frame(), c.printed) << c.what;
    }
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

}  // namespace
