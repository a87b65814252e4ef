#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_FunctionCounts.h"
#include "Files/Function/Function_Counts.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Room/Room_Draw.h"
#include "Larkspire.h"
#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "support/ScriptHarness.h"

namespace {

using packwriter::CodeBlob;
using packwriter::Project;

std::vector<std::string> Names(const std::vector<CodeBlob::Ref>& refs) {
    std::vector<std::string> names;
    for (const CodeBlob::Ref& r : refs) names.push_back(r.name);
    std::sort(names.begin(), names.end());
    return names;
}

Project TwoScripts() {
    Project p;
    p.scripts.push_back({"scr_add", {"return argument0 + argument1;\n", {}}});
    p.scripts.push_back({"scr_main", {"globalvar total;\ntotal = scr_add(obj_a, 2);\nlabel = \"sum\";\n", {}}});
    p.objects.push_back({});
    p.objects.back().name = "obj_a";
    p.options.constants.push_back({"LIMIT", "7"});
    p.rooms.emplace_back().name = "rm";
    return p;
}

TEST(PackageCompiler, EveryOperandBecomesANamedReference) {
    Project p = TwoScripts();
    auto compile = packwriter::DefaultCompiler(p);
    CodeBlob blob;
    std::string error;
    ASSERT_TRUE(compile("scr_main", p.scripts[1].code.text, false, &blob, &error)) << error;
    // Resource names and constants are folded into pushes, not references.
    EXPECT_EQ(Names(blob.variables), (std::vector<std::string>{"label", "total"}));
    EXPECT_EQ(Names(blob.functions), std::vector<std::string>{"scr_add"});
    EXPECT_EQ(Names(blob.strings), std::vector<std::string>{"sum"});
    EXPECT_EQ(blob.globals, std::vector<std::string>{"total"});
    for (const CodeBlob::Ref& r : blob.variables) EXPECT_LT(r.word + 1, blob.words.size());

    ASSERT_TRUE(compile("lim", "x = LIMIT * 2;", false, &blob, &error)) << error;
    EXPECT_EQ(Names(blob.variables), std::vector<std::string>{"x"});
}

// Every kind of resource a project holds is named in code by its index, as
// the runtime's own compiler names them; none becomes a variable that reads 0.
TEST(PackageCompiler, EveryResourceKindIsFoldedToItsIndex) {
    Project p;
    for (const char* name : {"spr_a", "spr_b"}) p.sprites.emplace_back().name = name;
    for (const char* name : {"bg_a", "bg_b"}) p.backgrounds.emplace_back().name = name;
    for (const char* name : {"fnt_a", "fnt_b"}) p.fonts.emplace_back().name = name;
    for (const char* name : {"snd_a", "snd_b"}) p.sounds.emplace_back().name = name;
    auto compile = packwriter::DefaultCompiler(p);
    CodeBlob blob;
    std::string error;
    ASSERT_TRUE(compile("names", "x = spr_b; y = bg_b; z = fnt_b; w = snd_b;", false, &blob, &error)) << error;
    EXPECT_EQ(Names(blob.variables), (std::vector<std::string>{"w", "x", "y", "z"}));
}

TEST(PackageCompiler, EachStatementGetsASourcePosition) {
    Project p;
    auto compile = packwriter::DefaultCompiler(p);
    CodeBlob blob;
    std::string error;
    const std::string text = "a = 1;\nb = 2;\n";
    ASSERT_TRUE(compile("two", text, false, &blob, &error)) << error;
    ASSERT_EQ(blob.debugPairs.size(), 4u);
    EXPECT_EQ(blob.debugPairs[0], 0u);
    EXPECT_LT(blob.debugPairs[1], 6u);                   // inside the first line
    EXPECT_GT(blob.debugPairs[2], blob.debugPairs[0]);   // a later instruction
    EXPECT_GE(blob.debugPairs[3], 7u);                   // inside the second line
}

TEST(PackageCompiler, CompileErrorsAndUnknownNamesStopTheWriter) {
    struct Case {
        const char* code;
        const char* error;
    };
    for (Case c : {Case{"x = ;", "Error in code at line 1"},
                   Case{"\nnot_a_script(1);", "Unknown function or script: not_a_script"}}) {
        Project p;
        p.rooms.emplace_back().name = "rm";
        p.scripts.push_back({"scr_bad", {c.code, {}}});
        packwriter::Output out;
        std::string error;
        EXPECT_FALSE(packwriter::WriteCompiled(p, &out, &error)) << c.code;
        EXPECT_NE(error.find("\"scr_bad\" does not compile"), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Each of display_set_gui_maximise's four values is optional; more would
// only report an error when run, so they are refused, in both code forms.
TEST(PackageCompiler, GuiMaximiseCompilesWithNoneToFourValues) {
    const struct {
        const char* call;
        bool compiles;
    } calls[] = {
        {"display_set_gui_maximise();", true},
        {"display_set_gui_maximise(2);", true},
        {"display_set_gui_maximise(2, 3);", true},
        {"display_set_gui_maximise(2, 3, 4);", true},
        {"display_set_gui_maximise(2, 3, 4, 5);", true},
        {"display_set_gui_maximise(2, 3, 4, 5, 6);", false},
        {"x = display_set_gui_maximise(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);", false},
    };
    for (const auto& c : calls)
        for (bool text : {false, true}) {
            Project p;
            p.rooms.emplace_back().name = "rm";
            p.scripts.push_back({"scr_gui", {c.call, {}}});
            p.textPackage = text;
            packwriter::Output out;
            std::string error;
            EXPECT_EQ(packwriter::WriteCompiled(p, &out, &error), c.compiles) << c.call << error;
            if (!c.compiles) {
                EXPECT_EQ(error.rfind("in script scr_gui: display_set_gui_maximise takes at most 4 values, not ", 0),
                          0u)
                    << error;
            }
        }
}

// Every routine registered for any count carries a rule, and the writer
// refuses exactly the counts the rule refuses, in both code forms. Run, the
// routine refuses exactly those too (where its refusal can be told from its
// other answers): the rule the writer reads is the one the routine keeps.
TEST(PackageCompiler, ACallOutsideARoutinesCountsIsRefusedAsTheRoutineRefusesIt) {
    testsupport::ScriptHarness h{{RegisterBuiltinFamilies}};
    const RoomGUISettings gui = g_Room_GUI;
    int32_t bounded = 0;
    for (int32_t id = 0; id < BuiltinFunctionCount; ++id) {
        const BuiltinFunction& fn = BuiltinFunctionTable[id];
        if (fn.argCount >= 0) continue;
        const BuiltinCounts* rule = Code_Function_GetCounts(id);
        ASSERT_NE(rule, nullptr) << fn.name << " takes any count and has no counts rule";
        const std::string name = fn.name;
        if (rule->least > 0 || rule->most < FUNCTION_MAX_ARGUMENTS) ++bounded;
        for (int32_t argc = 0; argc <= FUNCTION_MAX_ARGUMENTS; ++argc) {
            // The writer: every value 1.
            std::vector<VMValue> ones(static_cast<size_t>(argc));
            for (VMValue& v : ones) Value_SetReal(&v, 1);
            const bool fits = Arg_CountFits(*rule, argc, ones.data());
            std::string call = name + "(";
            for (int32_t i = 0; i < argc; ++i) call += i == 0 ? "1" : ", 1";
            call += ");";
            for (bool text : {false, true}) {
                Project p;
                p.rooms.emplace_back().name = "rm";
                p.scripts.push_back({"scr_call", {call, {}}});
                p.textPackage = text;
                packwriter::Output out;
                std::string error;
                EXPECT_EQ(packwriter::WriteCompiled(p, &out, &error), fits) << call << " " << error;
                if (!fits) {
                    EXPECT_EQ(error.rfind("in script scr_call: " + name + " takes ", 0), 0u) << error;
                }
            }
            if (rule->refusal == nullptr) continue;
            // The routine, with values it takes when the count fits; a count
            // tied to a value is tried with that value right and wrong.
            for (int32_t tie : {argc - rule->beyond, 1}) {
                if (tie == 1 && rule->countArgument < 0) continue;
                std::vector<testsupport::ScriptHarness::CallArg> args(size_t(argc), 1.0);
                if (name == "external_define") {
                    for (int32_t i = 0; i < argc && i < 5; ++i) args[size_t(i)] = 0.0;
                    if (argc > 0) args[0] = std::string("nolib.so");
                    if (argc > 1) args[1] = std::string("f");
                    if (argc > 4) args[4] = double(tie);
                } else if (argc > 0 && name.rfind("ds_", 0) == 0) {
                    args[0] = 0.0;  // the structure made below
                } else if (argc > 0) {
                    // A text where a number is due: the shader setters stop on its
                    // type; the tile routine takes a file name first.
                    args[0] = std::string("a.png");
                }
                for (const char* make : {"ds_stack_create", "ds_queue_create", "ds_list_create"})
                    h.CallCompiled(make, {});
                std::vector<VMValue> values(args.size());
                for (size_t i = 0; i < args.size(); ++i) {
                    if (const double* d = std::get_if<double>(&args[i])) Value_SetReal(&values[i], *d);
                    else Value_SetString(&values[i], std::get<std::string>(args[i]).c_str());
                }
                const bool runFits = Arg_CountFits(*rule, argc, values.data());
                for (VMValue& v : values) Value_Free(&v);
                h.CallCompiled(name.c_str(), args);
                DS_FreeAllTables();
                g_Room_GUI = gui;
                // Without a script, every script_execute refuses alike.
                if (runFits && name == "script_execute") continue;
                EXPECT_EQ(h.error == rule->refusal, !runFits) << name << " with " << argc << " values: " << h.error;
            }
        }
    }
    // display_set_gui_maximise, shader_set_uniform_i and _f, external_define,
    // external_call, script_execute, the three ds adders, analytics_event_ext
    // and winphone_tile_cycle_images.
    EXPECT_EQ(bounded, 11);
}

TEST(PackageCompiler, ExtensionIdsPastTheCallRangeAreRefused) {
    for (int id : {INT32_MAX, INT32_MAX - 499999}) {
        Project p;
        p.rooms.emplace_back().name = "rm";
        p.extensions.push_back({});
        p.extensions.back().files.push_back({});
        p.extensions.back().files.back().functions.push_back({"ext_far", "far", id, 12, 2, {2}, {}});
        p.scripts.push_back({"scr_call", {"return ext_far(1);", {}}});
        packwriter::Output out;
        std::string error;
        EXPECT_FALSE(packwriter::WriteCompiled(p, &out, &error)) << id;
        EXPECT_NE(error.find("ext_far"), std::string::npos) << error;
    }
}

// The runtime drops the maker's own package when the game starts and never
// finds a name in it: the writer resolves names among the kept packages too.
TEST(PackageCompiler, ExtensionNamesResolveAmongThePackagesTheGameKeeps) {
    struct Case {
        const char* code;
        const char* error;  // empty: it compiles
    } cases[] = {
        {"return twice(21);", ""},  // the kept "twice" takes one argument, the dropped one none
        {"return makers_only();", "Unknown function or script: makers_only"},
    };
    for (const Case& c : cases) {
        Project p;
        p.rooms.emplace_back().name = "rm";
        p.extensions.push_back({"Maker", "UloxGames", "", {{"makers.js", 4, "", "", {}}}});
        p.extensions.back().files[0].functions = {{"twice", "", 21, 12, 2, {}, {}},
                                                  {"makers_only", "", 22, 12, 2, {}, {}}};
        p.extensions.push_back({"Lib", "lib", "", {{"exttest.dll", 1, "", "", {}}}});
        p.extensions.back().files[0].functions = {{"twice", "r_r", 2, 12, 2, {2}, {}}};
        p.scripts.push_back({"scr_call", {c.code, {}}});
        packwriter::Output out;
        std::string error;
        EXPECT_EQ(packwriter::WriteCompiled(p, &out, &error), c.error[0] == '\0') << c.code << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(PackageCompiler, ProjectNamesDoNotOutliveTheCompile) {
    Project p = TwoScripts();
    std::string error;
    packwriter::Output out;
    ASSERT_TRUE(packwriter::WriteCompiled(p, &out, &error)) << error;
    // Another project does not see the first one's scripts or constants.
    Project other;
    other.rooms.emplace_back().name = "rm";
    other.scripts.push_back({"scr_other", {"return scr_add(1, LIMIT);", {}}});
    EXPECT_FALSE(packwriter::WriteCompiled(other, &out, &error));
    EXPECT_NE(error.find("scr_add"), std::string::npos) << error;
}

// The runner ends a game without rooms as it starts, without a word.
TEST(PackageCompiler, AProjectWithoutARoomIsRefused) {
    Project p = TwoScripts();
    p.rooms.clear();
    packwriter::Output out;
    std::string error;
    EXPECT_FALSE(packwriter::WriteCompiled(p, &out, &error));
    EXPECT_EQ(error, "the project has no room: the game would end as soon as it starts; add a room");
}

}  // namespace
