// A writer-made game run headless by the executable: it makes a type, a
// system with an emitter stream and a destroyer, bursts particles, and
// creates an effect every step, drawing all of it each frame. And the demo,
// whose balls throw sparks where they meet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/Particle/Particle_Main.h"
#include "PackageWriter.h"
#include "support/GameExecutable.h"
#include "support/PackageGame.h"
#include "support/TestSupport.h"

namespace {

using testsupport::OnEvent;

TEST(ParticleGame, TypesSystemsEmittersAndEffectsRunAndDraw) {
    const std::vector<packwriter::Event> events = {
        OnEvent(0, 0,
                "step = 0;"
                "t = part_type_create();"
                "part_type_shape(t, pt_shape_disk);"
                "part_type_size(t, 0.2, 0.2, 0, 0);"
                "part_type_life(t, 5, 5);"
                "part_type_colour1(t, c_red);"
                "ps = part_system_create();"
                "part_system_depth(ps, -10);"
                "em = part_emitter_create(ps);"
                "part_emitter_region(ps, em, 10, 20, 10, 20, ps_shape_ellipse, ps_distr_gaussian);"
                "part_emitter_stream(ps, em, t, 2);"
                "d = part_destroyer_create(ps);"
                "show_debug_message(\"= made \" + string(t) + \" \" + string(ps) + \" \" + string(em) + \" \" +"
                "  string(d) + \" \" + string(part_emitter_create(ps + 1)));"),
        OnEvent(3, 0,
                "step += 1;"
                "effect_create_above(ef_spark, 32, 32, 1, c_yellow);"
                "effect_create_below(ef_smoke, 32, 32, 0, c_gray);"
                "if (step == 3) { part_emitter_burst(ps, em, t, 10);"
                "  show_debug_message(\"= burst \" + string(part_particles_count(ps))); }"
                "if (step == 20) {"
                "  show_debug_message(\"= steady \" + string(part_particles_count(ps)));"
                "  effect_clear(); part_system_destroy(ps); part_type_destroy(t);"
                "  show_debug_message(\"= gone \" + string(part_system_exists(ps)) + \" \" +"
                "    string(part_type_exists(t)) + \" \" + string(part_particles_count(ps)));"
                "  game_end(); }"),
    };
    // Step 3's event runs before that step's update: two streamed particles per
    // update so far (life 5, so at most ten alive), then the burst of ten.
    const std::vector<std::string> expected = {"made 0 0 0 0 -1", "burst 14", "steady 10", "gone 0 0 0"};
    testsupport::RunExpectingLines(
        testsupport::SmallGame("Particles", 64, {testsupport::GameObject("obj_maker", events)},
                               {testsupport::BlackRoom("rm_particles", 64, {{"obj_maker"}})}),
        0, expected);
}

}  // namespace

namespace {

class DemoGame : public testsupport::PackageGame {};

TEST_F(DemoGame, SparksFlyWhenTheBallsMeet) {
    const std::string demo = testsupport::ReadFile(LARKSPIRE_SOURCE_DIR "/demo/demo.project");
    Start(demo.c_str());
    // The balls first overlap half a second in.
    for (int i = 0; i < 25; ++i) Frame();
    EXPECT_EQ(ParticleSystem_ParticleCount(0), 0);
    for (int i = 0; i < 15; ++i) Frame();
    EXPECT_GT(ParticleSystem_ParticleCount(0), 0);
    for (const std::string& r : m_reports) ADD_FAILURE() << r;
}

}  // namespace
