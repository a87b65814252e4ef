// Writer-made games run by the executable from both package kinds: at
// epsilon 0 a real still equals itself, and an infinity equals itself at
// every epsilon, in operators, branches, switch labels and lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/GameExecutable.h"

namespace {

// With epsilon at 0, a test of the form abs(x - y) < 0 is false even for equal values, so equality
// has to be answered another way. Here b is left out of the var list, so it belongs to the
// instance while a is local, and values from both kinds of storage are compared. A failed equality
// would show as skipped, default or a missing map entry.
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
    // The digits follow the order of the ops line: a == a is 1, a != a is 0, the five tests that
    // hold at equality are 1, and a < 3 and a > 3 are 0.
    testsupport::RunOnBothEngines(kGame, 0, {"ops 101111100", "near 01", "flow taken three 1 v"});
}


// An infinity is the same value as itself: equal at the usual epsilon and at
// 0, in operators, branches, switch labels and every data structure's lookup.
const char* kInfinityGame = R"(game "Boundless"
object obj_probe
    event create:
        var big, far, s, t, m, l, g, pass;
        for (pass = 0; pass < 2; pass += 1) {
            if (pass == 1) math_set_epsilon(0);
            big = power(10, 400);
            far = power(10, 400);
            show_debug_message("= ops " + string(big == far) + string(big != far) + string(big <= far) +
                               string(big >= far) + string(big < far) + string(big > far) +
                               string(-big == -far) + string(big == -far) + string(big != -far));
            if (big == far) t = "taken"; else t = "skipped";
            switch (big) {
                case far: s = "matched"; break;
                default: s = "default";
            }
            m = ds_map_create();
            ds_map_add(m, big, "v");
            l = ds_list_create();
            ds_list_add(l, 1, big, -big);
            g = ds_grid_create(2, 2);
            ds_grid_clear(g, 0);
            ds_grid_set(g, 1, 1, big);
            show_debug_message("= flow " + t + " " + s + " " + string(ds_map_exists(m, far)) + " " +
                               string(ds_map_find_value(m, far)) + " " + string(ds_list_find_index(l, far)) +
                               " " + string(ds_list_find_index(l, -far)) + " " +
                               string(ds_grid_value_exists(g, 0, 0, 1, 1, far)));
            ds_map_destroy(m);
            ds_list_destroy(l);
            ds_grid_destroy(g);
        }
        game_end();
room rm_probe
    instance obj_probe 0 0
)";

// Ten to the power 400 overflows a double, so big and far are infinities from two separate calls.
// Their difference is NaN, so equality cannot rest on subtraction.
TEST(EpsilonGame, AnInfinityEqualsItselfAtEveryEpsilonOnBothEngines) {
    // The last three digits are -big == -far, big == -far and big != -far. The list holds 1, big,
    // -big, so far is found at index 1 and -far at 2; a search blind to the sign would print 1
    // twice.
    const std::vector<std::string> once = {"ops 101100101", "flow taken matched 1 v 1 2 1"};
    std::vector<std::string> expected = once;
    // The loop prints the same two lines before and after math_set_epsilon(0), so four are
    // expected.
    expected.insert(expected.end(), once.begin(), once.end());
    testsupport::RunOnBothEngines(kInfinityGame, 0, expected);
}

}  // namespace
