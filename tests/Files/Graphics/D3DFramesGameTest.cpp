// Writer-made games, run in-process on the OpenGL device, that set 3D
// drawing state from their draw event: what they read back with
// draw_getpixel stays the same from the first frame to the last, whatever
// the room drawing does between them (its 2D pass, the GUI pass).
#include <string>
#include <vector>

#include "Files/Graphics/Graphics_States.h"
#include "support/PackageGame.h"

namespace {

// The settings these games change live for the process: each test leaves
// them as a fresh process has them.
class Frames3DGame : public testsupport::DrawnGame {
protected:
    void TearDown() override {
        DrawnGame::TearDown();
        g_GR_3DMode = false;
        g_GraphicsSettings = GraphicsSettings{};
        g_RenderStateManager.SetDefaults();
    }
};

constexpr int kFrames = 6;

std::string Game(const std::string& objectEvents) {
    return "game \"Frames3D\"\nwindow 64 64\nobject obj_scene\n" + objectEvents +
           "room rm\n    size 64 64\n    speed 30\n    colour 0\n    instance obj_scene 0 0\n";
}

// The camera at (0, 0, -100) looks at a white wall at z = 0: with fog from 0
// to 200 the wall is half fogged. The 2D pass after the views sets an
// orthographic projection, whose fog range goes to the device in depth
// fractions; the next frame's perspective range must reach it again. The
// parameter: whether the game has a Draw GUI event too.
class FogFramesGame : public Frames3DGame, public ::testing::WithParamInterface<bool> {};

TEST_P(FogFramesGame, FogOverAPerspectiveCameraIsTheSameEveryFrame) {
    std::string events = R"(    event draw:
        d3d_start();
        d3d_set_projection_ext(0, 0, -100, 0, 0, 0, 0, 1, 0, 90, 1, 1, 1000);
        d3d_set_fog(true, c_blue, 0, 200);
        draw_set_colour(c_white);
        d3d_draw_floor(-400, -400, 0, 400, 400, 0, -1, 1, 1);
        show_debug_message(string(draw_getpixel(32, 32)));
)";
    if (GetParam()) events += R"(    event draw 64:
        draw_set_colour(c_red);
        draw_rectangle(0, 0, 3, 3, false);
)";
    Start(Game(events).c_str());
    const Lines first = Frame();
    ASSERT_EQ(first.size(), 1u);
    // Half of white, 0xFEFFFF as shapes draw it (bit 0 of blue cleared),
    // merged with blue: red and green near 127, blue near 254.
    const long colour = std::stol(first[0]);
    EXPECT_NEAR(colour & 0xFF, 127, 2) << colour;
    EXPECT_NEAR(colour >> 8 & 0xFF, 127, 2) << colour;
    EXPECT_NEAR(colour >> 16 & 0xFF, 254, 2) << colour;
    for (int i = 2; i <= kFrames; ++i) EXPECT_EQ(Frame(), first) << "frame " << i;
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

INSTANTIATE_TEST_SUITE_P(Gui, FogFramesGame, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithGuiEvent" : "WithoutGuiEvent"; });

// A lime wall near the camera, then a red one behind it: with the depth test
// off the red one, drawn last, shows. The game turns the test off once, in
// the first frame, before or after d3d_start (the parameter); the room
// drawing switches 3D mode off and on around its 2D and GUI passes.
class HiddenFramesGame : public Frames3DGame, public ::testing::WithParamInterface<const char*> {};

TEST_P(HiddenFramesGame, HiddenSurfacesOffStaysOffFromFrameToFrame) {
    const std::string events = std::string(R"(    event create:
        frame = 0;
    event draw:
        frame += 1;
        if (frame == 1) { )") + GetParam() + R"( }
        draw_set_colour(c_lime);
        d3d_draw_floor(-400, -400, -20, 400, 400, -20, -1, 1, 1);
        draw_set_colour(c_red);
        d3d_draw_floor(-400, -400, 20, 400, 400, 20, -1, 1, 1);
        show_debug_message(string(draw_getpixel(32, 32)));
)";
    Start(Game(events).c_str());
    // Red is 255 in the game's colour form; lime would be 65280.
    for (int i = 1; i <= kFrames; ++i) EXPECT_EQ(Frame(), Lines{"255"}) << "frame " << i;
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

INSTANTIATE_TEST_SUITE_P(Order, HiddenFramesGame,
                         ::testing::Values("d3d_start(); d3d_set_hidden(false);",
                                           "d3d_set_hidden(false); d3d_start();"),
                         [](const auto& info) { return info.index == 0 ? "AfterStart" : "BeforeStart"; });

}  // namespace
