// The graphics switches of the command line reach the device as start-up
// makes it, and each changes what it is for.
#include "RecordingFixture.h"

#include "Files/Option/CommandLine.h"
#include "Files/Run/Run_Load.h"
#include "support/ConsoleCapture.h"

namespace {

class DeviceOptionsTest : public RecordingTest {
protected:
    void TearDown() override {
        RecordingTest::TearDown();
        CommandLine_Reset();
    }
};

}  // namespace

TEST_F(DeviceOptionsTest, StartUpHandsTheSwitchesToTheDevice) {
    struct Row {
        const char* line;
        const char* adapter;
        bool workarounds, software;
    };
    const Row rows[] = {
        {"larkspire", "Test Adapter", false, false},
        {"larkspire -software", "Test Adapter", false, true},
        {"larkspire -intel", "Test Adapter", true, false},
        {"larkspire -intel -vanillaGFX", "Test Adapter", true, false},
        {"larkspire", "Mobile Intel(R) Graphics", true, false},
        {"larkspire -vanillaGFX", "Mobile Intel(R) Graphics", false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.line) + " on " + r.adapter);
        CommandLine_Reset();
        ParseCommandLine(r.line);
        RecordingD3D::adapterDescription = r.adapter;
        std::string log;
        {
            testsupport::DebugConsoleCapture capture;
            ASSERT_TRUE(Graphics_Startup());
            log = capture.out;
        }
        EXPECT_EQ(D3D_GetManualClears(), r.workarounds);
        EXPECT_EQ(g_D3D.smallBuffers, r.workarounds);
        EXPECT_EQ(log.find("Switching to manual clears") != std::string::npos, r.workarounds) << log;
        EXPECT_NE(log.find(r.software ? "SwapEffect=Copy, Software vertex processing"
                                      : "SwapEffect=Copy, Hardware vertex processing"),
                  std::string::npos)
            << log;
        // With the workaround a clear is a quad drawn over the target.
        RecordingDevice* dev = RecordingD3D::lastDevice;
        dev->ClearCalls();
        D3D_Clear(0xFF, 1.0f, 0, 7);
        EXPECT_EQ(dev->Count("Clear"), r.workarounds ? 0u : 1u);
        EXPECT_EQ(dev->Named("DrawPrimitive").size(), r.workarounds ? 1u : 0u);
        GR_Texture_Free_All();
        GR_D3D_Shutdown();
        ResetGlobals();
    }
}

// Small buffers, as "-intel" on the command line gives them: a flushed
// buffer takes nothing more this frame, and after the first frame new
// buffers hold 4096 vertices where they held 16384.
TEST_F(DeviceOptionsTest, SmallBuffersTakeOneBatchEachAndShrinkAfterTheFirstFrame) {
    for (bool small : {false, true}) {
        SCOPED_TRACE(small ? "-intel" : "plain");
        CommandLine_Reset();
        ParseCommandLine(small ? "larkspire -intel" : "larkspire");
        {
            testsupport::DebugConsoleCapture quiet;
            ASSERT_TRUE(Graphics_Startup());
        }
        RecordingDevice* dev = RecordingD3D::lastDevice;
        dev->ClearCalls();
        auto sizes = [&] {
            std::vector<uint32_t> out;
            for (const auto& c : dev->Named("CreateVertexBuffer")) out.push_back(c.args[0]);
            return out;
        };
        ASSERT_NE(Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 24, 3), nullptr);
        Batch_Flush();
        ASSERT_NE(Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 24, 3), nullptr);
        Batch_Flush();
        Batch_EndFrame();
        for (int i = 0; i < 5; ++i) Batch_EndFrame();  // both buffers rest
        // A layout nothing has used yet (a drawn clear has made a buffer of 16-byte vertices).
        ASSERT_NE(Batch_Alloc(D3DPT_LINELIST, nullptr, 36, 2), nullptr);
        Batch_Flush();
        const std::vector<uint32_t> expected =
            small ? std::vector<uint32_t>{16384 * 24, 16384 * 24, 4096 * 36} : std::vector<uint32_t>{16384 * 24, 16384 * 36};
        EXPECT_EQ(sizes(), expected);
        GR_Texture_Free_All();
        GR_D3D_Shutdown();
        ResetGlobals();
    }
}
