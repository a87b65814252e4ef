// The runner overlay: markers and frame statistics against a fake clock, the
// click sequences and panel buttons, and the bar and panel as drawn pixels.
#include "Files/Debug/Overlay.h"

#include <gtest/gtest.h>

#include <string>

#include "../Graphics/PixelFixture.h"
#include "Files/Base/Console.h"
#include "Files/IO/IO_Main.h"
#include "Files/Option/CommandLine.h"
#include "Files/Platform/EmbeddedFont.h"
#include "Files/Platform/EmbeddedImages.h"
#include "Files/Platform/Timing.h"
#include "support/ConsoleCapture.h"
#include "support/GameExecutable.h"
#include "support/NoWindow.h"

namespace {

int64_t g_now = 0;
int64_t FakeClock() { return g_now; }

// A fake microsecond clock, the overlay fresh, the flags and screen size kept.
class OverlayClock : public ::testing::Test {
protected:
    void SetUp() override {
        m_flags = g_OverlayFlags;
        m_display = g_DisplayState;
        g_now = 1000000;
        Timing_SetCounter(FakeClock);
        Timing_Init();
        Overlay_Reset();
        g_OverlayFlags = 0;
        g_DisplayState.backBufferWidth = 640;
        g_DisplayState.backBufferHeight = 480;
    }
    void TearDown() override {
        Overlay_Reset();
        g_IOStep = IOStepState{};
        g_OverlayFlags = m_flags;
        g_DisplayState = m_display;
        Timing_SetCounter(nullptr);
        Timing_Init();
    }
    // One frame of the given length in microseconds.
    static void Frame(int64_t micros) {
        Overlay_BeginFrame();
        g_now += micros;
        Overlay_Draw();
    }
    // A click released at (x, y) in screen pixels, seen by the next frame end.
    static void Click(int x, int y) {
        g_IOStep.frameMouseX = x;
        g_IOStep.frameMouseY = y;
        g_IOStep.mouseReleased[0][0] = 1;
        Frame(1000);
        g_IOStep.mouseReleased[0][0] = 0;
    }
    // The centre of a cell of a click sequence.
    static void ClickStep(int sequence, int step) {
        int col, row;
        Overlay_SequenceCell(sequence, step, &col, &row);
        Click(col * 64 + 32, row * 48 + 24);
    }
    static void ClickSequence(int sequence) {
        for (int i = 0; i < Overlay_SequenceLength(sequence); ++i) ClickStep(sequence, i);
    }

    int m_flags = 0;
    DisplayState m_display;
};

TEST_F(OverlayClock, FramesPerSecondTruncateTheMeasuredFrameTime) {
    struct Case {
        int64_t micros;
        float fps;
    };
    const Case cases[] = {{16666, 60.0024f}, {16667, 59.9988f}, {1000000, 1.0f}, {0, 1000000.0f}};
    for (const Case& c : cases) {
        Frame(c.micros);
        EXPECT_NEAR(Overlay_GetLastFPS(), c.fps, c.fps * 1e-5f) << c.micros;
    }
}

TEST_F(OverlayClock, StatisticsStartAfterTheHundredthFrameAndAreLogged) {
    for (int i = 0; i < 101; ++i) Frame(10000);  // 100 fps, not counted
    int lo, hi, avg, frames;
    Overlay_GetStats(&lo, &hi, &avg, &frames);
    EXPECT_EQ(lo, 2147483647);
    EXPECT_EQ(avg, 30);
    Frame(20000);  // 50
    Frame(16667);  // 59
    Overlay_GetStats(&lo, &hi, &avg, &frames);
    EXPECT_EQ(lo, 50);
    EXPECT_EQ(hi, 59);
    EXPECT_EQ(avg, (59 + (50 + 30) / 2) / 2);
    EXPECT_EQ(frames, 103);

    testsupport::CaptureConsole log;
    tagIConsole* old = DebugConsole;
    DebugConsole = &log;
    Overlay_LogFPSStats();
    DebugConsole = old;
    const std::string dashes(63, '-');
    EXPECT_EQ(log.out, dashes + "\nminFPS, maxFPS, avgFPS\n50, 59, 49\n" + dashes + "\n");
}

TEST_F(OverlayClock, MarkersStopAtTheTableAndStackLimits) {
    Overlay_BeginFrame();  // "Total" is open
    for (int i = 1; i < OVERLAY_MAX_DEPTH + 1; ++i) Overlay_MarkBegin(0xFF0000FFu, "nested");
    EXPECT_EQ(Overlay_GetDepth(), OVERLAY_MAX_DEPTH);
    EXPECT_EQ(Overlay_GetMarkerCount(), OVERLAY_MAX_DEPTH);
    while (Overlay_GetDepth() > 0) Overlay_MarkEnd();
    Overlay_MarkEnd();  // nothing open: ignored
    EXPECT_EQ(Overlay_GetDepth(), 0);

    Overlay_BeginFrame();
    for (int i = 1; i < OVERLAY_MAX_MARKERS; ++i) {
        Overlay_MarkBegin(0xFF00FF00u, "flat");
        Overlay_MarkEnd();
    }
    EXPECT_EQ(Overlay_GetMarkerCount(), OVERLAY_MAX_MARKERS);
    g_now += 5;
    Overlay_MarkBegin(0xFF00FF00u, "one too many");
    Overlay_MarkEnd();  // ends the innermost: "Total"
    EXPECT_EQ(Overlay_GetMarkerCount(), OVERLAY_MAX_MARKERS);
    EXPECT_EQ(Overlay_GetDepth(), 0);
    EXPECT_EQ(Overlay_GetMarker(0)->end, Timing_Time());
    EXPECT_STREQ(Overlay_GetMarker(OVERLAY_MAX_MARKERS - 1)->name, "flat");
}

TEST_F(OverlayClock, AMarkerBeginsAFrameThatWasNotBegun) {
    g_now = 2000000;
    Overlay_MarkBegin(0xFF0000FFu, "Update");
    ASSERT_EQ(Overlay_GetMarkerCount(), 2);
    EXPECT_STREQ(Overlay_GetMarker(0)->name, "Total");
    EXPECT_EQ(Overlay_GetMarker(0)->colour, 0xFF000080u);
    g_now += 25000;
    Overlay_Draw();  // closes the innermost, then measures "Total" (never closed: its old end)
    EXPECT_EQ(Overlay_GetMarker(1)->end, Timing_Time());
    EXPECT_EQ(Overlay_GetDepth(), 0);
}

TEST_F(OverlayClock, ClickSequencesOpenThePanelAndShowTheToggle) {
    ClickSequence(0);
    EXPECT_EQ(g_OverlayFlags, OVERLAY_PANEL);
    ClickSequence(1);
    EXPECT_EQ(g_OverlayFlags, OVERLAY_PANEL | OVERLAY_FPS_TOGGLE);
    Click(40, 15);  // the toggle
    EXPECT_EQ(g_OverlayFlags, OVERLAY_PANEL | OVERLAY_FPS_TOGGLE | OVERLAY_FPS);
    Click(640 - 50, 88);  // CLOSE leaves the bar as it was
    EXPECT_EQ(g_OverlayFlags, OVERLAY_FPS);
}

TEST_F(OverlayClock, AWrongClickRestartsTheSequenceAndOnlyReleasesCount) {
    for (int i = 0; i < 6; ++i) ClickStep(0, i);
    Click(320, 400);  // off the sequence
    ClickStep(0, 6);
    EXPECT_EQ(g_OverlayFlags & OVERLAY_PANEL, 0);
    EXPECT_EQ(Overlay_GetClickState(), 0);
    // A held button with no release is no click.
    g_IOStep.mouseDown[0][0] = 1;
    for (int i = 0; i < 7; ++i) Frame(1000);
    EXPECT_EQ(Overlay_GetClickState(), 0);
}

TEST_F(OverlayClock, TextWidthAddsGlyphAdvances) {
    const uint8_t* metrics = EmbeddedFont_Metrics();
    auto width = [&](char c) { return int(metrics[(c - EMBEDDED_FONT_FIRST) * 4 + 2]); };
    EXPECT_EQ(Overlay_TextWidth(" "), 7);
    EXPECT_EQ(Overlay_TextWidth("0A"), width('0') + width('A'));
    EXPECT_EQ(Overlay_TextWidth("a @"), width('a') + 7 + width('@'));
    EXPECT_EQ(Overlay_TextWidth(""), 0);
    EXPECT_EQ(Overlay_TextWidth("\x01\xff"), 0) << "no glyphs outside the font";
}

// The overlay over a real frame, headless.
class OverlayPixels : public PixelTest {
protected:
    void SetUp() override {
        m_flags = g_OverlayFlags;
        g_OverlayFlags = 0;
        int size = 0;
        const unsigned char* table = EmbeddedImages_BuiltinTable(&size);
        EmbeddedImages_Set(table, size);
        g_now = 1000000;
        Timing_SetCounter(FakeClock);
        Timing_Init();
        Overlay_Reset();
        Overlay_InstallHooks();
        PixelTest::SetUp();
    }
    void TearDown() override {
        PixelTest::TearDown();
        Overlay_RemoveHooks();
        Overlay_Reset();
        EmbeddedImages_Set(nullptr, 0);
        g_OverlayFlags = m_flags;
        Timing_SetCounter(nullptr);
        Timing_Init();
    }
    // A frame of the given length drawn over white.
    void DrawFrame(int64_t micros) {
        D3D_Clear(0xFFFFFFFFu, 1.0f, 0, 1);
        Overlay_BeginFrame();
        g_now += micros;
        Overlay_Draw();
        Batch_Flush();
    }
    int m_flags = 0;
};

TEST_F(OverlayPixels, TheBarChartsTheFrameAgainstFourSixtiethsOfASecond) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    g_OverlayFlags = OVERLAY_FPS;
    DrawFrame(33333);  // half the scale: "Total" spans x 0 to 32
    EXPECT_TRUE(Near(Pixel(24, 18), 0xFF800000u, 2)) << std::hex << Pixel(24, 18);
    EXPECT_TRUE(Near(Pixel(40, 18), 0xFFFFFFFFu)) << std::hex << Pixel(40, 18);
    // Quarter lines across the bar at x 16, 32 and 48 (a line on a pixel
    // edge may light the pixel on either side).
    auto white = [&](int x, int y) { return Near(Pixel(x, y), 0xFFFFFFFFu) || Near(Pixel(x - 1, y), 0xFFFFFFFFu); };
    for (int x : {16, 32}) EXPECT_TRUE(white(x, 18)) << x;
    EXPECT_FALSE(Near(Pixel(8, 18), 0xFFFFFFFFu)) << "between the lines the bar shows";
    // The frame-rate text, outlined in black, starts at the top left.
    int dark = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) dark += Channel(Pixel(x, y), 16) < 64;
    EXPECT_GT(dark, 20);
}

TEST_F(OverlayPixels, NothingIsDrawnWithTheBarAndPanelHidden) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    DrawFrame(33333);
    for (int y : {2, 15, 40})
        for (int x : {2, 24, 60}) EXPECT_TRUE(Near(Pixel(x, y), 0xFFFFFFFFu)) << x << "," << y;
}

TEST_F(OverlayPixels, ThePanelDarkensTheTopOfTheScreen) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    g_OverlayFlags = OVERLAY_PANEL;
    DrawFrame(16000);
    // Black at alpha 0xC0 over white leaves a quarter.
    EXPECT_TRUE(Near(Pixel(3, 60), 0xFF3F3F3Fu, 2)) << std::hex << Pixel(3, 60);
    EXPECT_TRUE(Near(Pixel(3, 20), 0xFF3F3F3Fu, 2));
}

TEST_F(OverlayPixels, DrawingLeavesTheGamesTransformsAsTheyWere) {
    if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
    g_OverlayFlags = OVERLAY_FPS | OVERLAY_PANEL;
    float before[3][16];
    for (int m = 0; m < 3; ++m) {
        for (int i = 0; i < 16; ++i) before[m][i] = float(i % 5 == 0) + float(m) * 0.5f * float(i == 12);
        D3D_SetMatrix(m, before[m]);
        D3D_GetMatrix(m, before[m]);  // as the device layer keeps it
    }
    DrawFrame(16000);
    for (int m = 0; m < 3; ++m) {
        float after[16];
        D3D_GetMatrix(m, after);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(after[i], before[m][i]) << "matrix " << m << " element " << i;
    }
}

TEST(OverlayGame, FpsRealReadsTheMeasuredRateHeadless) {
    packwriter::Project project;
    std::string error;
    ASSERT_TRUE(packwriter::ParseProject(R"(game "Rate"
object obj_rate
    event create:
        global.frames = 0;
    event step:
        if (global.frames == 5) {
            show_debug_message("= " + string(fps_real > 0));
            game_end();
        }
        global.frames += 1;
room rm_rate
    speed 30
    instance obj_rate 0 0
)",
                                         &project, &error))
        << error;
    const testsupport::GameRun run = testsupport::RunGame(project);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(testsupport::MarkedLines(run.output), std::vector<std::string>{"1"}) << run.debug;
}

}  // namespace
