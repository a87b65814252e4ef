// Packages written with compiled code, loaded through the loader and run on
// the interpreter: scripts, object events through parent chains, timelines,
// globalvar, with blocks and the error report of a failing event.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Event_Code.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/CommandLine.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_LoadCode.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Services.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sound/Sound_Main.h"
#include "Files/Variable/Variable_Main.h"
#include "Files/timeline/Timeline_Main.h"
#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Shim.h"
#include "Win32/LarkspireM.h"
#include "support/ConsoleCapture.h"
#include "support/SmoothPath.h"
#include "support/TestSupport.h"

namespace {

// Thrown by the exit hook in place of ending the process, which would take the whole test run with
// it. No test in this fixture catches it, so an unexpected exit shows up as a failed test.
struct ProcessExit {
    int code;
};

// The argument variables, for as long as the process registers none of its own.
bool ReadArgument(CInstance*, int32_t, VMValue* out, int slot) {
    Value_Copy(out, &ScriptArguments[slot]);
    return true;
}
// A registered getter has no parameter for the slot number, so the number is a template argument:
// Argument<0> and Argument<1> are two separate functions with the same signature.
template <int N>
bool Argument(CInstance* inst, int32_t index, VMValue* out) {
    return ReadArgument(inst, index, out, N);
}
// The variable table belongs to the process, not to a test, so this does its work once. If
// argument0 is already registered, nothing is added, which avoids a second entry under the same
// name.
void EnsureArgumentVariables() {
    static bool done = false;
    if (done) return;
    done = true;
    Variable_BuiltIn_Init();
    if (Variable_BuiltIn_Find("argument0") >= 0) return;
    Variable_BuiltIn_Add("argument0", Argument<0>, nullptr);
    Variable_BuiltIn_Add("argument1", Argument<1>, nullptr);
}

// The game most tests here share. obj_tree inherits the create event of obj_plant but has its own
// step, which does not call the parent's; event_inherited_ran is a plain variable. obj_bad
// compares a string with a number in the third line of its event, and that line number is checked
// in the error report. The second moment of tl_grow builds on the value set by the first, so
// running both gives 1 + 2 = 3.
const char* kOrchard = R"(game "Orchard"
constant START_HP 10
script scr_add:
    return argument0 + argument1;
script scr_fact:
    if (argument0 <= 1) return 1;
    return argument0 * scr_fact(argument0 - 1);
script scr_quiet:
    done = 1;
script scr_globals:
    globalvar harvest;
    harvest = 0;
object obj_plant
    event create:
        hp = START_HP;
        kind = "plant";
    event step:
        hp -= 1;
        harvest += 1;
object obj_tree
    parent obj_plant
    event step:
        fact = scr_fact(5);
        sum = scr_add(2, 3);
        quiet = scr_quiet();
        event_inherited_ran = 0;
    event other 10:
        with (obj_plant) touched = self.hp;
object obj_bad
    event create:
        s = "a";
        n = 1;
        if (s < n) x = 1;
timeline tl_grow
    moment 0:
        stage = 1;
    moment 3:
        stage = stage + 2;
path pth_line
    point 0 0
    point 100 0 50
)";

// Loads a package into the runtime's global state and runs its events on instances the test owns,
// in a room that is a member of the fixture. SetUp and TearDown are written to be called by hand
// as well: tests that load several packages call TearDown and then SetUp at the end of each pass.
// Neither of them clears m_messages or m_reports, so these collect over all passes of one test.
class PackageCode : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureArgumentVariables();
        setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1);
        // Keeps the text and answers OK at once, so no message box waits for a user.
        Shim_SetMessageBoxHook([this](const std::string& text, const std::string&, unsigned) {
            m_messages.push_back(text);
            return SHIM_IDOK;
        });
        Shim_SetErrorDialogHook([this](const std::string& text, bool) {
            m_reports.push_back(text);
            return 0;  // Ignore
        });
        Shim_SetExitProcessHook([](int code) { throw ProcessExit{code}; });
        // Records the code and returns, so the test goes on after an execution error and can look
        // at what it left behind.
        VM_SetExitHook([](int code) { s_vmExit = code; });
        s_vmExit = 0;
        // Starts from -1, so that a room request made by the game, such as the -400 expected after
        // a fatal error, can be told from no request.
        g_Run_RoomRequest = -1;
        g_Run_Room = &m_room;
        // Made once and then kept for the following tests. TearDown takes the entries out again
        // but leaves the table.
        if (g_InstanceHash == nullptr) g_InstanceHash = new CHash<CInstance>(512, HASH_KEEP);
    }
    void TearDown() override {
        // The instances are the test's own, not the room's.
        m_room.m_Active = {};
        m_room.m_Deactivated = {};
        for (auto& inst : m_instances) {
            // The entry has to leave the hash while the instance still exists, since its id is
            // read from it. HASH_KEEP leaves the object alone: the unique_ptr frees it on the next
            // line.
            g_InstanceHash->Delete(inst->i_id, HASH_KEEP);
            inst.reset();
        }
        m_instances.clear();
        // m_room goes away with the fixture, so the global pointer must not outlive it.
        g_Run_Room = nullptr;
        g_Run_RoomRequest = 0;
        // A fatal report ended the game: the next test starts a fresh one.
        ErrorQuitting = 0;
        Shim_FlushMessages();
        // Preparation opened the audio device: close it as the process's end would.
        SoundHardware::Quit();
        Object_FreeAll();
        Script_Shutdown();
        Package_Free();
        MemoryManager::Free(g_GameFileName);
        // Prepare frees whatever name it finds here before setting a new one. Without the null it
        // would free the same block twice.
        g_GameFileName = nullptr;
        VM_SetExitHook(nullptr);
        // The message box and error dialog hooks hold a pointer to this fixture, so they have to
        // be gone before it is destroyed.
        Shim_SetMessageBoxHook(nullptr);
        Shim_SetErrorDialogHook(nullptr);
        Shim_SetExitProcessHook(nullptr);
    }

    // A description that does not parse is recorded as a failure, but the project is returned as
    // far as it was read, so the caller goes on.
    static packwriter::Project Parse(const char* description) {
        packwriter::Project p;
        std::string error;
        EXPECT_TRUE(packwriter::ParseProject(description, &p, &error)) << error;
        return p;
    }
    // Writes the project (its code compiled unless it is a text package),
    // then loads and prepares it the way start-up does; false when the
    // preparation failed.
    bool Prepare(const packwriter::Project& project) {
        // The tests run events in their own room; the writer wants one in the game.
        packwriter::Project p = project;
        if (p.rooms.empty()) p.rooms.emplace_back().name = "rm_unused";
        packwriter::Output out;
        std::string error;
        const bool written = p.textPackage ? packwriter::Write(p, {}, &out, &error)
                                           : packwriter::WriteCompiled(p, &out, &error);
        EXPECT_TRUE(written) << error;
        const std::string path = m_dir.file("game.win");
        EXPECT_TRUE(packwriter::WriteFiles(out, path, &error)) << error;
        MemoryManager::Free(g_GameFileName);
        g_GameFileName = VMStringDup(path.c_str());
        // The order matters. The file name must be set before the game is loaded from it, the
        // header pass works on the bytes that loading brought in, and the code can be prepared
        // once the data and the global variables are there.
        RunnerLoadGame();
        Package_HeaderPass(Package_Start(), Package_Size());
        // A failure here counts against the test at once. The return value is left to PrepareGame,
        // because a package whose code does not compile gets through this step and fails in the
        // next.
        EXPECT_TRUE(LoadGameData());
        Variable_Global_Init();
        return PrepareGame();
    }
    // The ASSERT leaves this method only. The test that called it runs on after a failed load,
    // with the failure recorded.
    void Load(const char* description) {
        ASSERT_TRUE(Prepare(Parse(description))) << (m_messages.empty() ? "" : m_messages.back());
    }

    // Creates an instance of the named object, enters it in the instance hash and appends it to
    // the room's active list. No create event is run; a test that needs it performs it itself. The
    // returned pointer stays valid when more instances are added, because the vector holds
    // unique_ptrs and moving those does not move the instances.
    CInstance* Add(const char* object) {
        const int32_t index = Object_Find(object);
        EXPECT_GE(index, 0) << object;
        // Ids count up from 100001 in the order of adding: the first instance gets 100001, the
        // second 100002. TearDown empties the vector, so the next pass starts at 100001 again.
        m_instances.push_back(std::make_unique<CInstance>(0.0f, 0.0f, 100001 + int32_t(m_instances.size()), index, true));
        CInstance* inst = m_instances.back().get();
        g_InstanceHash->Insert(inst->i_id, inst);
        RoomInstanceList& list = m_room.m_Active;
        // Appends at the tail: the new instance points back at the old last one, which points
        // forward to it, or it becomes the first of an empty list. Code that walks the room relies
        // on both links and the count agreeing.
        inst->m_pPrev = list.last;
        if (list.last) list.last->m_pNext = inst;
        else list.first = inst;
        list.last = inst;
        ++list.count;
        inst->m_roomList = CInstance::RoomList::Active;
        return inst;
    }

    // Gives a variable as text, so that one comparison covers its kind and its value: the number
    // 10 reads "10.000000", the string plant reads "\"plant\"" with its quotes, and a variable
    // that was not set reads "<unset>".
    static std::string Get(CInstance* inst, const char* name) {
        VMValue v{};
        if (!Variable_GetValue(inst, Code_Variable_Find(name), -1, &v)) return "<unset>";
        std::string text = v.kind == VALUE_STRING ? std::string("\"") + (v.str ? v.str : "") + "\""
                                                  : std::to_string(v.real);
        // The text is already a copy by now, so the value can be released.
        Value_Free(&v);
        return text;
    }
    static std::string Global(const char* name) {
        VMValue v{};
        if (!Variable_Global_Get(Code_Variable_Find(name), -1, &v)) return "<unset>";
        std::string text = std::to_string(v.real);
        Value_Free(&v);
        return text;
    }
    // Formats the expected number with the same std::to_string that Get and Global use, so both
    // sides have six decimals.
    static std::string Num(double d) { return std::to_string(d); }

    testsupport::TempDir m_dir;
    std::vector<std::string> m_messages, m_reports;
    CRoom m_room;
    std::vector<std::unique_ptr<CInstance>> m_instances;
    // Static, so that the VM exit hook can write to it without capturing the fixture.
    static inline int s_vmExit = 0;
};

TEST_F(PackageCode, EventsRunThroughTheParentChainAndCallScripts) {
    Load(kOrchard);
    CInstance* tree = Add("obj_tree");
    CInstance* plant = Add("obj_plant");
    PerformInstanceEvent(tree, tree, EVENT_CREATE, 0);  // inherited from obj_plant
    PerformInstanceEvent(plant, plant, EVENT_CREATE, 0);
    EXPECT_EQ(Get(tree, "hp"), Num(10));
    EXPECT_EQ(Get(tree, "kind"), "\"plant\"");

    PerformInstanceEvent(tree, tree, EVENT_STEP, 0);  // its own step replaces the parent's
    EXPECT_EQ(Get(tree, "fact"), Num(120));
    EXPECT_EQ(Get(tree, "sum"), Num(5));
    EXPECT_EQ(Get(tree, "quiet"), Num(0)) << "a script without return gives 0";
    // scr_quiet assigns done without naming an instance. It lands on the tree because a script
    // runs on the instance whose event called it.
    EXPECT_EQ(Get(tree, "done"), Num(1));
    // Still 10: had the parent's step run as well, its "hp -= 1" would have left 9.
    EXPECT_EQ(Get(tree, "hp"), Num(10));
    PerformInstanceEvent(plant, plant, EVENT_STEP, 0);
    EXPECT_EQ(Get(plant, "hp"), Num(9));

    // with (obj_plant) reaches the instances of the type and its children.
    PerformInstanceEvent(tree, tree, EVENT_OTHER, 10);
    // The with body reads self.hp, so each instance stores its own value: 10 for the tree, 9 for
    // the plant after its one step.
    EXPECT_EQ(Get(tree, "touched"), Num(10));
    EXPECT_EQ(Get(plant, "touched"), Num(9));
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

TEST_F(PackageCode, GlobalvarNamesAreGlobalInEveryCode) {
    Load(kOrchard);
    CInstance* plant = Add("obj_plant");
    VMValue result{};
    // Running the script sets harvest to 0. The two steps below add one each, which gives the 2
    // expected of the global variable.
    ASSERT_TRUE(Script_Perform(Script_Find("scr_globals"), plant, plant, 0, &result, nullptr));
    PerformInstanceEvent(plant, plant, EVENT_STEP, 0);
    PerformInstanceEvent(plant, plant, EVENT_STEP, 0);
    EXPECT_EQ(Global("harvest"), Num(2)) << "the event's harvest is the global one";
    Value_Free(&result);
}

TEST_F(PackageCode, ScriptPerformFillsAndRestoresTheArgumentSlots) {
    Load(kOrchard);
    // Plays the part of a caller that already has arguments: 77 in slot 0 and a count of 4. Both
    // must be back after the two calls, although scr_add and scr_fact use slot 0 themselves.
    Value_SetReal(&ScriptArguments[0], 77);
    ScriptArgumentCount = 4;
    VMValue args[2] = {};
    Value_SetReal(&args[0], 4);
    Value_SetReal(&args[1], 0.5);
    VMValue result{};
    ASSERT_TRUE(Script_Perform(Script_Find("scr_add"), nullptr, nullptr, 2, &result, args));
    EXPECT_DOUBLE_EQ(result.real, 4.5);
    // The same args array is passed with a count of 1, so just the 4 is an argument: 4 * 3 * 2 * 1
    // = 24.
    ASSERT_TRUE(Script_Perform(Script_Find("scr_fact"), nullptr, nullptr, 1, &result, args));
    EXPECT_DOUBLE_EQ(result.real, 24);
    EXPECT_DOUBLE_EQ(ScriptArguments[0].real, 77) << "the caller's slots are back";
    EXPECT_EQ(ScriptArgumentCount, 4);
    // No script has index 99; the call reports that by returning false.
    EXPECT_FALSE(Script_Perform(99, nullptr, nullptr, 0, &result, nullptr));
    Value_Free(&result);
    // The slots are global to the process, so the values put there by hand are cleared for the
    // next test.
    Value_Free(&ScriptArguments[0]);
    ScriptArgumentCount = 0;
}

// Script calls change only the slots they fill: the callee sees its own
// arguments and zeros past them, and every caller finds its slots as it left
// them, written ones past its count included.
const char* kSlots = R"(game "Slots"
script scr_probe:
    return argument_count * 10000 + argument0 * 1000 + argument1 * 100 + argument2 * 10 + argument5;
script scr_outer:
    argument5 = 4;
    argument2 = 3;
    inner = scr_probe(2);
    own = argument_count * 10000 + argument0 * 1000 + argument1 * 100 + argument2 * 10 + argument5;
    many = scr_probe(1, 2, 3, 4, 5, 6);
    after = argument_count * 10000 + argument0 * 1000 + argument1 * 100 + argument2 * 10 + argument5;
    return scr_depth(3);
script scr_depth:
    argument7 = argument0 + 1;
    if (argument0 > 0) scr_depth(argument0 - 1);
    return argument7 * 100 + argument0 * 10 + argument3;
script scr_nine:
    return argument9;
object obj_probe
    event create:
        nine_seen = scr_nine();
        nine_own = argument9;
)";

TEST_F(PackageCode, ScriptCallsKeepEachCallersArgumentSlots) {
    Load(kSlots);
    CInstance* probe = Add("obj_probe");
    VMValue args[1] = {};
    Value_SetReal(&args[0], 1);
    VMValue result{};
    ASSERT_TRUE(Script_Perform(Script_Find("scr_outer"), probe, probe, 1, &result, args));
    // Each digit stands for one slot. scr_probe(2) has a count of 1 and 2 in slot 0: 10000 + 2000
    // = 12000. The 3 and 4 that scr_outer wrote to its own slots 2 and 5 must not show up here.
    EXPECT_EQ(Get(probe, "inner"), Num(12000)) << "the callee's slots past its one argument read 0";
    // Count 1, slot 0 holds 1, slot 2 holds 3 and slot 5 holds 4: 10000 + 1000 + 30 + 4. The same
    // sum is expected again in "after", once a call with six arguments has filled all these slots.
    EXPECT_EQ(Get(probe, "own"), Num(11034));
    EXPECT_EQ(Get(probe, "many"), Num(61236));
    EXPECT_EQ(Get(probe, "after"), Num(11034)) << "written slots past the count come back after a call";
    // scr_depth(3) writes 4 to its slot 7, then recurses down to 0. The innermost level writes 1
    // there; the outer one must still read 4: 4 * 100 + 3 * 10 + 0 = 430.
    EXPECT_DOUBLE_EQ(result.real, 430) << "each level of a recursion keeps its own slots";
    Value_Free(&result);

    // Slots filled before the event's code ran: a call from it leaves them as they were.
    Value_SetReal(&ScriptArguments[9], 99);
    PerformInstanceEvent(probe, probe, EVENT_CREATE, 0);
    // scr_nine is called without arguments and reads 0 from slot 9, while the event around it
    // still reads the 99 put there before it ran.
    EXPECT_EQ(Get(probe, "nine_seen"), Num(0));
    EXPECT_EQ(Get(probe, "nine_own"), Num(99));
    EXPECT_DOUBLE_EQ(ScriptArguments[9].real, 99);
    Value_SetReal(&ScriptArguments[9], 0);
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

TEST_F(PackageCode, TimelineMomentsRunTheirCode) {
    Load(kOrchard);
    CInstance* plant = Add("obj_plant");
    const int line = TimeLine_Find("tl_grow");
    ASSERT_GE(line, 0);
    CTimeLine* timeline = TimeLine_Get(line);
    ASSERT_EQ(timeline->GetCount(), 2);
    EXPECT_EQ(timeline->GetTime(1), 3);
    // The last argument is the position of the moment in the timeline, not its time: position 1 is
    // the moment at time 3.
    PerformTimelineMoment(plant, plant, line, 0);
    PerformTimelineMoment(plant, plant, line, 1);
    EXPECT_EQ(Get(plant, "stage"), Num(3));
}

TEST_F(PackageCode, ObjectsAndPathsComeBackFromTheirChunks) {
    Load(kOrchard);
    const int32_t plant = Object_Find("obj_plant"), tree = Object_Find("obj_tree");
    ASSERT_GE(tree, 0);
    EXPECT_EQ(Object_Get(tree)->m_parentIndex, plant);
    EXPECT_TRUE(Object_Get(tree)->HasEvent(EVENT_OTHER, 10));
    EXPECT_FALSE(Object_Get(plant)->HasEvent(EVENT_OTHER, 10));
    int found = -1;
    // obj_tree has no create event, so the search goes on to its parent, and "found" receives the
    // object that holds the handler.
    EXPECT_NE(Event_FindHandler(tree, EVENT_CREATE, 0, &found), nullptr);
    EXPECT_EQ(found, plant);
    CPath* path = Path_Get(Path_Find("pth_line"));
    ASSERT_NE(path, nullptr);
    EXPECT_FLOAT_EQ(path->GetLength(), 100);
    // The third number of a point is its speed; the second point of pth_line gives 50.
    EXPECT_FLOAT_EQ(path->GetSpeed(1), 50);
}

TEST_F(PackageCode, FailingEventCodeIsReportedWithEventObjectAndLine) {
    Load(kOrchard);
    CInstance* bad = Add("obj_bad");
    // Returns to the test although the error is fatal: the dialog hook answers and the VM exit
    // hook just records its code.
    PerformInstanceEvent(bad, bad, EVENT_CREATE, 0);
    ASSERT_EQ(m_reports.size(), 1u);
    const std::string& report = m_reports[0];
    for (const char* part : {"FATAL ERROR in", "of Create Event", "for object obj_bad:", "DoSet :: Invalid comparison type",
                             "(line 3) - if (s < n) x = 1;"})
        EXPECT_NE(report.find(part), std::string::npos) << part << "\nin\n" << report;
    EXPECT_EQ(s_vmExit, -1) << "an execution error ends the process";
    EXPECT_EQ(g_Run_RoomRequest, -400) << "and the game with it";
}

// Four sprites, so that the box's sprite and mask indices name one each.
const char* kShapes = R"(sprite spr_0
    frame fill 1 1 0xFFFFFFFF
sprite spr_1
    frame fill 1 1 0xFFFFFFFF
sprite spr_2
    frame fill 1 1 0xFFFFFFFF
sprite spr_3
    frame fill 1 1 0xFFFFFFFF
object obj_parent
object obj_box
    parent obj_parent
    depth -7
    solid yes
    visible no
    persistent yes
    sprite 3
    mask 2
    event alarm 3:
        a = 3;
    event collision obj_parent:
        b = 1;
timeline tl
    moment 4:
        c = 4;
    moment 9:
        c = 9;
path pth
    kind 1
    closed yes
    precision 6
    point 0 0
    point 10 0
    point 10 10
)";

TEST_F(PackageCode, APathKeepsItsStoredPrecisionWhileWhatItMakesIsBounded) {
    // A depth of two billion overflowed the stack; 64 over points far apart
    // never reached the stop distance. The precision reads back as stored,
    // and the curve is built whole at the deepest precision that fits.
    for (const char* precision : {"2000000000", "64", "-3", "5", "12"}) {
        SCOPED_TRACE(precision);
        const std::string text = std::string("path pth\n    kind 1\n    precision ") + precision +
                                 "\n    point 0 0\n    point 1e30 0\n    point 1e30 1e30\n    point -1e30 1e30\n";
        std::string out;
        bool prepared;
        {
            testsupport::DebugConsoleCapture console;
            prepared = Prepare(Parse(text.c_str()));
            out = console.out;
        }
        ASSERT_TRUE(prepared);
        const CPath* path = Path_Get(Path_Find("pth"));
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->GetPrecision(), std::atoi(precision));
        EXPECT_LE(path->GetComputedCount(), 65536);
        // Two curves of 32,767 points fit beside the path's two ends.
        const bool shallower = std::atoi(precision) > 15;
        // Of the five values, 64 and two billion are above 15 and must be logged. For -3, 5 and 12
        // the message must be absent, so the search result is compared with "shallower" and not
        // simply expected to succeed.
        EXPECT_EQ(out.find("Path pth: precision " + std::string(precision) +
                           " over 4 points would make more than 65536 points; its curve is built at precision 15\n") !=
                      std::string::npos,
                  shallower)
            << out;
        // Ends this pass like a whole test, so that the next precision is loaded into a fresh
        // runtime.
        TearDown();
        SetUp();
    }
}

TEST_F(PackageCode, AnInstanceStaysOnAPathWhoseCurveIsBuiltShallowerThanItsPrecision) {
    // 1,000 points in a zigzag 1,000 pixels across and down: at precision 9
    // their curves make more points than the 255,002 the path may have, so
    // the whole curve is built at precision 8 instead of stopping part-way.
    std::string text = "object obj_walker\npath pth_long\n    kind 1\n    precision 9\n";
    // The same points as in the description, kept to measure how far the walker strays from the
    // exact curve. An open path of 1,000 points has 998 curves: with up to 511 points each at
    // precision 9 they would make 509,978, with up to 255 at precision 8 they make 254,490 and the
    // two ends, which fits under 255,002.
    std::vector<PathPoint> zigzag;
    for (int i = 0; i < 1000; ++i) {
        zigzag.push_back({float(i) * 1000, float(i % 2) * 1000, 100});
        text += "    point " + std::to_string(i * 1000) + " " + std::to_string(i % 2 * 1000) + "\n";
    }
    std::string out;
    {
        testsupport::DebugConsoleCapture console;
        Load(text.c_str());
        out = console.out;
    }
    const int index = Path_Find("pth_long");
    ASSERT_GE(index, 0);
    ASSERT_EQ(Path_Get(index)->GetCount(), 1000);
    EXPECT_EQ(Path_Get(index)->GetPrecision(), 9);
    EXPECT_NE(out.find("Path pth_long: precision 9 over 1000 points would make more than 255002 points; its curve is "
                       "built at precision 8\n"),
              std::string::npos)
        << out;

    // About a curve a step over the last 15 % of the way, to its end.
    CInstance* walker = Add("obj_walker");
    // Neighbouring points are about 1,414 pixels apart, so at 1,400 pixels a step the walker
    // passes roughly one of them each step.
    walker->StartPath(index, 1400, 1, 0, false, 0);
    ASSERT_EQ(walker->i_pathindex, index);
    // Skips ahead so that about 150 of the 999 stretches are left to walk.
    walker->i_pathposition = 0.85f;
    int steps = 0;
    // Reaching the end sets the path index to -1, which ends the loop. The limit of 1,000 steps
    // stops it if the walker gets stuck on the way.
    while (walker->i_pathindex == index && steps < 1000) {
        walker->StepPath();
        ++steps;
        if (walker->i_pathposition < 1) {
            ASSERT_LT(testsupport::DistanceToSmoothPath(zigzag, false, walker->i_x, walker->i_y), 1.0)
                << "step " << steps << " at " << walker->i_x << "," << walker->i_y;
        }
    }
    EXPECT_GT(steps, 100);
    EXPECT_EQ(walker->i_pathindex, -1) << "the instance reached the end";
    // The last point has index 999: x is 999 * 1000 and y is 999 % 2 * 1000 = 1000.
    EXPECT_FLOAT_EQ(walker->i_x, 999000);
    EXPECT_FLOAT_EQ(walker->i_y, 1000);
}

TEST_F(PackageCode, ChunksReadBackInEveryFormatVersion) {
    for (int version : {7, 8, 9, 13}) {
        SCOPED_TRACE(version);
        packwriter::Project p = Parse(kShapes);
        // The description knows nothing of versions, so the version is set on the parsed project
        // before it is written.
        p.version = version;
        ASSERT_TRUE(Prepare(p));
        const CObject* box = Object_Get(Object_Find("obj_box"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->m_parentIndex, Object_Find("obj_parent"));
        EXPECT_EQ(box->m_depth, -7);
        EXPECT_EQ(box->m_spriteIndex, 3);
        EXPECT_EQ(box->m_maskIndex, 2);
        EXPECT_TRUE(box->IsSolid());
        EXPECT_FALSE(box->IsVisible());
        EXPECT_TRUE(box->IsPersistent());
        EXPECT_TRUE(box->HasEvent(EVENT_ALARM, 3));
        // A collision event is numbered by the index of the other object, so the name in the
        // description must have been turned into that index.
        EXPECT_TRUE(box->HasEvent(EVENT_COLLISION, Object_Find("obj_parent")));

        CInstance* inst = Add("obj_box");
        PerformInstanceEvent(inst, inst, EVENT_ALARM, 3);
        EXPECT_EQ(Get(inst, "a"), Num(3));
        CTimeLine* timeline = TimeLine_Get(TimeLine_Find("tl"));
        ASSERT_NE(timeline, nullptr);
        ASSERT_EQ(timeline->GetCount(), 2);
        EXPECT_EQ(timeline->GetTime(0), 4);
        // Runs the moment at time 9 alone. Getting 9 and not 4 shows that each moment kept its own
        // code.
        PerformTimelineMoment(inst, inst, TimeLine_Find("tl"), 1);
        EXPECT_EQ(Get(inst, "c"), Num(9));

        const CPath* path = Path_Get(Path_Find("pth"));
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->GetKind(), 1);
        EXPECT_TRUE(path->GetClosed());
        EXPECT_EQ(path->GetPrecision(), 6);
        TearDown();
        SetUp();
    }
}

// An instance changed into a child object is one of the child's and of its
// parent's at once, still one of the object it left, and only once each.
const char* kFamily = R"(game "Family"
object obj_parent
object obj_child
    parent obj_parent
object obj_other
object obj_ctrl
    event other 10:
        met_before = 0;
        with (obj_parent) other.met_before += 1;
        with (obj_other) instance_change(obj_child, false);
        n_child = instance_number(obj_child);
        n_parent = instance_number(obj_parent);
        n_other = instance_number(obj_other);
        e_parent = instance_exists(obj_parent) + instance_exists(obj_child);
        f_parent = instance_find(obj_parent, 1);
        f_past = instance_find(obj_parent, 2);
        met = 0;
        with (obj_parent) other.met += 1;
        met_other = 0;
        with (obj_other) other.met_other += 1;
)";

TEST_F(PackageCode, AChangedInstanceIsCountedUnderItsNewObjectsAncestorsInBothInterpreters) {
    // The engine choice is global and SetUp does not touch it, so it is saved here and put back
    // after the last pass.
    const bool savedEngine = g_UseBytecode;
    // A bytecode package; a text package on the bytecode engine and on the tree interpreter.
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode == 0 ? "bytecode package" : mode == 1 ? "text package" : "text package, tree interpreter");
        const bool text = mode > 0;
        g_UseBytecode = mode < 2;
        packwriter::Project p = Parse(kFamily);
        p.textPackage = text;
        ASSERT_TRUE(Prepare(p)) << (m_messages.empty() ? "" : m_messages.back());
        ASSERT_EQ(Package_HasBytecode(), !text);
        CInstance* kid = Add("obj_child");
        CInstance* changed = Add("obj_other");
        CInstance* ctrl = Add("obj_ctrl");
        ASSERT_EQ(Object_Get(kid->i_objindex)->m_parentIndex, Object_Find("obj_parent"));
        PerformInstanceEvent(ctrl, ctrl, EVENT_OTHER, 10);
        EXPECT_EQ(changed->i_objindex, Object_Find("obj_child"));
        // By hand: the child is the one instance under obj_parent at first. After the change both
        // are, so the counts are 2, and position 1 in instance_find is the changed one, added
        // second. Position 2 is past the end and gives -4. The changed instance also still counts
        // under obj_other, once.
        const struct {
            const char* name;
            double expected;
        } cases[] = {
            {"met_before", 1},  // with reaches a child's instances
            {"n_child", 2},     {"n_parent", 2},     {"n_other", 1},  {"e_parent", 2},
            {"f_parent", double(changed->i_id)}, {"f_past", -4}, {"met", 2}, {"met_other", 1},
        };
        for (const auto& c : cases) EXPECT_EQ(Get(ctrl, c.name), Num(c.expected)) << c.name;
        EXPECT_TRUE(m_reports.empty()) << m_reports.front();
        // The lists belong to this test's instances, freed at the tear-down.
        g_Run_ObjectChanges.Clear();
        g_Run_DepthChanges.Clear();
        TearDown();
        SetUp();
    }
    g_UseBytecode = savedEngine;
}

TEST_F(PackageCode, TextPackagesCompileWhenTheGameIsPrepared) {
    packwriter::Project p = Parse(kOrchard);
    p.textPackage = true;
    ASSERT_TRUE(Prepare(p)) << (m_messages.empty() ? "" : m_messages.back());
    // Confirms that the loader saw no bytecode, so the results below come from code compiled in
    // PrepareGame.
    EXPECT_FALSE(Package_HasBytecode());
    CInstance* tree = Add("obj_tree");
    PerformInstanceEvent(tree, tree, EVENT_CREATE, 0);
    PerformInstanceEvent(tree, tree, EVENT_STEP, 0);
    EXPECT_EQ(Get(tree, "fact"), Num(120));
    EXPECT_EQ(Get(tree, "hp"), Num(10));
    EXPECT_STREQ(Script_Get(Script_Find("scr_add"))->GetCode()->m_pName, "Script.scr_add");
}

// An assignment without a value does not compile. The report must start with the script's name and
// the line, hence position 0, while the message box shows the shorter general text last.
TEST_F(PackageCode, AScriptThatDoesNotCompileStopsThePreparation) {
    packwriter::Project p = Parse("script scr_broken:\n    x = ;\n");
    p.textPackage = true;
    EXPECT_FALSE(Prepare(p));
    const std::string report = LastErrorText ? LastErrorText : "";
    EXPECT_EQ(report.find("COMPILATION ERROR in Script: scr_broken\nError in code at line 1:"), size_t(0)) << report;
    ASSERT_FALSE(m_messages.empty());
    EXPECT_EQ(m_messages.back(), "Failed to compile the scripts.");
}

}  // namespace
