// A writer-made game that sets the comparison epsilon to 0, run by the
// executable from both package kinds: a real still equals itself in
// operators, branches, switch labels and map keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/GameExecutable.h"

namespace {

const char* kGame = R"(game "Exact"
object obj_probe
    event create:
        math_set_epsilon(0);
        var a, s, m, t;
        a = 3;
        b = 3;
        show_debug_message("= ops " + string(a == a) + string(a != a) + string(a == 3) + string(b == 3) +
                           string(a == b) + string(a <= 3) + string(a >= 3) + string(a < 3) + string(a > 3));
        show_debug_message("= near " + string(a == 3.0000001) + string(a != 3.0000001));
        if (b == 3) t = "taken"; else t = "skipped";
        s = "default";
        switch (a) {
            case 3: s = "three"; break;
            default: s = "default";
        }
        m = ds_map_create();
        ds_map_add(m, a, "v");
        show_debug_message("= flow " + t + " " + s + " " + string(ds_map_exists(m, a)) + " " +
                           string(ds_map_find_value(m, 3)));
        game_end();
room rm_probe
    instance obj_probe 0 0
)";

TEST(EpsilonGame, AtEpsilonZeroARealEqualsItselfOnBothEngines) {
    const std::vector<std::string> expected = {"ops 101111100", "near 01", "flow taken three 1 v"};
    for (bool tree : {false, true}) {
        packwriter::Project project;
        std::string error;
        ASSERT_TRUE(packwriter::ParseProject(kGame, &project, &error)) << error;
        project.textPackage = tree;
        SCOPED_TRACE(tree ? "text package on the tree interpreter" : "bytecode");
        testsupport::RunExpectingLines(project, 0, expected,
                                       tree ? std::vector<std::string>{"-oldexec"} : std::vector<std::string>{});
    }
}

}  // namespace
