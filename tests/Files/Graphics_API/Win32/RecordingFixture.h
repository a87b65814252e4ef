// Starts graphics on the recording device and tears everything down after,
// so each test sees a fresh device, caches, batcher and settings.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Shim/D3D9/D3DDeviceState.h"
#include "Shim/D3D9/RecordingDevice.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Win32Shim.h"

// Runs the graphics code against a recording Direct3D 9 device and catches what would otherwise
// leave the test process. SetUp only installs the hooks, and the test body brings graphics up
// itself through Start, so options can be changed in between. Message boxes are answered with OK
// and their texts kept in boxes, while a process exit becomes an ExitCalled exception carrying the
// exit code.
struct ExitCalled : std::runtime_error {
    int code;
    explicit ExitCalled(int c) : std::runtime_error("exit"), code(c) {}
};

class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        RecordingD3D::ResetConfig();
        Shim_SetD3DFactory(RecordingD3D_Create);
        Shim_SetMessageBoxHook([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return SHIM_IDOK;
        });
        Shim_SetExitProcessHook([](int code) { throw ExitCalled(code); });
        ResetGlobals();
    }

    void TearDown() override {
        GR_Texture_Free_All();  // the table's slots too, the white texture's among them
        // Some tests have already shut the device down themselves, so this can be a second call.
        GR_D3D_Shutdown();
        ResetGlobals();
        Shim_SetD3DFactory(nullptr);
        // The hook captures this fixture, so it must be gone before the fixture is destroyed.
        Shim_SetMessageBoxHook(nullptr);
        Shim_SetExitProcessHook(nullptr);
    }

    static void ResetGlobals() {
        g_RenderStateManager.SetDefaults();
        g_GraphicsSettings = GraphicsSettings{};
        g_DisplayState = DisplayState{};
        g_GR_3DMode = false;
        D3D_SetCommandLineOptions(false, false, false, false);
        g_D3D.manualClears = g_D3D.smallBuffers = false;
        g_D3D.multisampleType = 0;
        g_D3D.swapEffect = D3DSWAPEFFECT_COPY;
    }

    // Graphics up on a 640 x 480 recording device, calls cleared.
    RecordingDevice* Start(uint32_t flags = 0, int width = 640, int height = 480) {
        // EXPECT, because ASSERT needs a function that returns void: a failed start is recorded
        // and the code goes on.
        EXPECT_TRUE(GR_D3D_Init(nullptr, width, height, flags));
        RecordingDevice* dev = RecordingD3D::lastDevice;
        dev->ClearCalls();
        return dev;
    }

    std::vector<std::string> boxes;
};
