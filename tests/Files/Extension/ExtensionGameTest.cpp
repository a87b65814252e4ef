// A writer-made game with an extension package beside its library, run by
// the executable on both engines: the package's init function runs before
// the first room, its functions and external_define'd ones print their
// results, and its final function runs at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/GameExecutable.h"
#include "support/ExtTestLib.h"
#include "support/TestSupport.h"

namespace {

// The result kind defaults to 2, a real, so only functions returning a string pass 1 explicitly.
packwriter::ExtensionFunction Fn(const char* name, int id, const char* external, std::vector<int> kinds,
                                 int result = 2) {
    packwriter::ExtensionFunction f;
    f.name = name;
    f.id = id;
    f.externalName = external;
    f.argKinds = std::move(kinds);
    f.resultKind = result;
    return f;
}

// The calls cover both result types. r_sum5 receives five ones and is expected to give 15 rather
// than 5, so the library weights its arguments by position, and one that is lost or read from the
// wrong slot changes the sum. For s_sr the numbers 1, 0, 1 are string argument, real argument,
// string result.
const char* kGame = R"(game "Extensions"
window 32 32
script scr_start:
    show_debug_message("= start " + string(inits()));
object obj_ctl
    event create:
        show_debug_message("= twice " + string(twice(21)));
        show_debug_message("= greet " + greet("you"));
        show_debug_message("= mixed " + mixed("ab", 2));
        show_debug_message("= other " + string(other_fn(1)));
        f = external_define("exttest.dll", "r_sum5", 0, 0, 5, 0, 0, 0, 0, 0);
        show_debug_message("= sum5 " + string(external_call(f, 1, 1, 1, 1, 1)));
        g = external_define2("exttest.dll", "s_sr", 1, 0, 1);
        show_debug_message("= s_sr " + external_call2(g, "x", 3));
        game_end();
room rm_main
    instance obj_ctl 0 0
)";

TEST(ExtensionGame, CallsItsLibraryThroughThePackageAndExternalDefine) {
    // Order matters here. "start 1" comes first and carries the count from inits(), so ext_init
    // must have run exactly once before scr_start. "other 0" is the result of a function whose
    // file is of kind 4, which has no library code to call.
    const std::vector<std::string> expected = {
        "start 1", "twice 42", "greet s:you", "mixed ab|2", "other 0", "sum5 15", "s_sr x|3",
    };
    // Each pass builds its own project: false runs compiled bytecode, true packs the game as text
    // and starts the executable with -oldexec.
    for (bool tree : {false, true}) {
        packwriter::Project project;
        std::string error;
        ASSERT_TRUE(packwriter::ParseProject(kGame, &project, &error)) << error;
        packwriter::ExtensionFile library;
        library.fileName = "exttest.dll";
        library.kind = 1;
        library.initFunction = "ext_init";
        library.finalFunction = "ext_final";
        // The game calls the first name, while the third argument is the name looked up in the
        // library, so twice reaches r_r. Ids run on through the whole package, with other_fn
        // taking 7.
        library.functions = {Fn("ext_init", 1, "ext_init", {}), Fn("twice", 2, "r_r", {2}),
                             Fn("greet", 3, "s_s", {1}, 1), Fn("mixed", 4, "s_sr", {1, 2}, 1),
                             Fn("inits", 5, "ext_inits", {}), Fn("ext_final", 6, "ext_final", {})};
        packwriter::ExtensionFile script;
        script.fileName = "start.txt";
        script.kind = 2;
        script.initFunction = "scr_start";  // a game script: runs with a temporary instance
        packwriter::ExtensionFile other;
        other.fileName = "other.js";
        other.kind = 4;
        other.functions = {Fn("other_fn", 7, "", {2})};
        packwriter::ExtensionPackage package;
        package.name = "Lib";
        package.folder = "lib";
        package.files = {library, script, other};
        project.extensions = {package};
        // The package asks for exttest.dll but the file placed beside the game is exttest.so, so
        // these calls also depend on the runtime mapping one name to the other.
        project.files = {{"exttest.so", testsupport::ReadFile(LARKSPIRE_EXTTEST_LIB)}};
        project.textPackage = tree;
        SCOPED_TRACE(tree ? "tree" : "bytecode");
        const testsupport::GameRun run = testsupport::RunExpectingLines(
            project, 0, expected, tree ? std::vector<std::string>{"-oldexec"} : std::vector<std::string>{});
        // The final function reports on the error stream as the game ends, so it is looked for
        // there and not among the marked lines.
        EXPECT_NE(run.err.find("exttest: final after 1 init"), std::string::npos) << run.err;
    }
}

// The maker's own package is dropped when the game starts: a name it shares
// with a later package calls the later package's function, in compiled code
// as in code the runtime compiles.
TEST(ExtensionGame, ANameAlsoInTheMakersPackageCallsTheKeptOne) {
    for (bool tree : {false, true}) {
        packwriter::Project project;
        std::string error;
        ASSERT_TRUE(packwriter::ParseProject(R"(game "Dropped"
window 32 32
object obj_ctl
    event create:
        show_debug_message("= twice " + string(twice(21)));
        game_end();
room rm_main
    instance obj_ctl 0 0
)",
                                             &project, &error))
            << error;
        packwriter::ExtensionFile makers;
        makers.fileName = "makers.js";
        makers.kind = 4;
        // This twice has no library behind it and would give 0, so the expected 42 can only come
        // from id 2 in the other package.
        makers.functions = {Fn("twice", 21, "", {2})};
        packwriter::ExtensionFile library;
        library.fileName = "exttest.dll";
        library.kind = 1;
        library.functions = {Fn("twice", 2, "r_r", {2})};
        // The maker's package comes first on purpose: an earlier package wins a shared name, so
        // only dropping it lets the later function be reached.
        project.extensions = {{"Maker", "UloxGames", "", {makers}}, {"Lib", "lib", "", {library}}};
        project.files = {{"exttest.so", testsupport::ReadFile(LARKSPIRE_EXTTEST_LIB)}};
        project.textPackage = tree;
        SCOPED_TRACE(tree ? "tree" : "bytecode");
        const testsupport::GameRun run = testsupport::RunExpectingLines(
            project, 0, {"twice 42"}, tree ? std::vector<std::string>{"-oldexec"} : std::vector<std::string>{});
        EXPECT_EQ(run.debug.find("could not be called"), std::string::npos) << run.debug;
    }
}

TEST(ExtensionGame, TheExtSwitchLeavesEveryLibraryCallAtZero) {
    const packwriter::Project project = testsupport::GameWithTestLibrary(
        "NoExt", "f = external_define0(\"exttest.dll\", \"r_none\", 0);\n"
                 "show_debug_message(\"= call \" + string(external_call0(f)) + \" \" + string(f));");
    // The switch must not make the game fail: defining and calling still run, and the exit code
    // stays 0.
    const testsupport::GameRun run = testsupport::RunGame(project, {"-ext"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The first 0 is the result of the call and the second is the value external_define0 returned.
    // With libraries enabled r_none gives 42, so a call that got through would show.
    EXPECT_EQ(testsupport::MarkedLines(run.output), std::vector<std::string>{"call 0 0"}) << run.output << run.debug;
}

}  // namespace
