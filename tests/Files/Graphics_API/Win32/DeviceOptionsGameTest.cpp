// The executable started with each graphics switch: the device is made as
// the switch asks (its log says so), and a game whose frames clear the
// screen and a surface and draw many small batches and one of more than
// 4096 vertices draws the same pixels under every switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/GameExecutable.h"

namespace {

const char* kGame = R"(game "Switches"
window 64 64
sprite spr_green
    frame fill 4 4 0xFF00FF00
object obj_frames
    event create:
        frames = 0; surf = -1;
    event step:
        if (frames >= 3) game_end();
    event draw:
        frames += 1;
        if (!surface_exists(surf)) surf = surface_create(32, 32);
        surface_set_target(surf); draw_clear_alpha(c_red, 0.5); surface_reset_target();
        draw_set_colour(c_blue);
        var i;
        for (i = 0; i < 200; i += 1) {
            draw_sprite(spr_green, 0, (i mod 16) * 4, 40);
            draw_point(i mod 64, 60);
        }
        for (i = 0; i < 1030; i += 1) draw_sprite(spr_green, 0, 0, 0);
        show_debug_message("= " + string(frames) + " " + string(draw_getpixel(1, 1)) + " " +
            string(draw_getpixel(20, 20)) + " " + string(draw_getpixel(41, 41)) + " " +
            string(surface_getpixel_ext(surf, 5, 5)));
room rm_frames
    size 64 64
    speed 240
    colour 8421504
    instance obj_frames 0 0
)";

// The switches, and what the device log says of each: the vertex
// processing the device was made with, and whether clears are drawn.
TEST(DeviceOptionsGame, EachGraphicsSwitchReachesTheDevice) {
    struct Row {
        std::vector<std::string> options;
        bool software, manualClears;
        bool text;  // the package holds its code as source text
    };
    // The switches act before any game code runs: one row runs a text package.
    const Row rows[] = {
        {{}, false, false, false},
        {{"-software"}, true, false, false},
        {{"-intel"}, false, true, false},
        {{"-intel", "-vanillaGFX"}, false, true, false},
        {{"-vanillaGFX"}, false, false, false},
        {{"-intel"}, false, true, true},
    };
    // Grey room, green sprites, and the surface cleared to red at half alpha (127).
    std::vector<std::string> expected;
    for (int f = 1; f <= 3; ++f) expected.push_back(std::to_string(f) + " 65280 8421504 65280 2130706687");
    for (const Row& r : rows) {
        packwriter::Project project;
        std::string error;
        ASSERT_TRUE(packwriter::ParseProject(kGame, &project, &error)) << error;
        project.textPackage = r.text;
        std::string line;
        for (const std::string& o : r.options) line += o + " ";
        SCOPED_TRACE((r.text ? "text package, " : "bytecode package, ") + line);
        const testsupport::GameRun run = testsupport::RunExpectingLines(project, 0, expected, r.options);
        EXPECT_NE(run.debug.find(r.software ? "SwapEffect=Copy, Software vertex processing"
                                            : "SwapEffect=Copy, Hardware vertex processing"),
                  std::string::npos)
            << run.debug;
        EXPECT_EQ(run.debug.find("Switching to manual clears") != std::string::npos, r.manualClears) << run.debug;
    }
}

}  // namespace
