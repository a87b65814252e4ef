// The executable on packages made by the package writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "support/TestSupport.h"

namespace {

using packwriter::CodeBuilder;
using testsupport::ReadFile;
using testsupport::TempDir;

// What one run leaves behind. The log is held as text because the folder it was written in belongs
// to RunPackage alone.
struct Launch {
    testsupport::RunResult result;
    std::string log;
};

// Writes the project as "game.win" into a folder of its own, runs the executable there and reads
// back the debug log. The two writing steps use EXPECT, so a failed write is recorded with its
// error and the run still goes ahead; the later exit code and log checks then fail as well.
Launch RunPackage(const packwriter::Project& project) {
    TempDir dir;
    packwriter::Output out;
    std::string error;
    EXPECT_TRUE(packwriter::Write(project, {}, &out, &error)) << error;
    EXPECT_TRUE(packwriter::WriteFiles(out, dir.file("game.win"), &error)) << error;
    Launch launch;
    // Both file names are relative, so they are found through the folder handed over as the second
    // argument. The data folder is placed in there too, which keeps a run from reading or leaving
    // saved data elsewhere.
    launch.result = testsupport::Run({LARKSPIRE_EXE, "-game", "game.win", "-debugoutput", "debug.log"}, dir.path(),
                                     {"XDG_DATA_HOME=" + dir.file("data")});
    launch.log = ReadFile(dir.file("debug.log"));
    return launch;
}

packwriter::Project Orchard() {
    packwriter::Project p;
    p.name = "Orchard";
    CodeBuilder helper;
    helper.PushInt(1).Convert(2, 5).Return();
    CodeBuilder create;
    // The game ends itself at its first step.
    create.Call("helper", 0).PopVariable("apples").Call("game_end", 0).PopDiscard();
    // A script is its name followed by the pair of source text and compiled code. The text is
    // empty because this package carries bytecode.
    p.scripts.push_back({"helper", {"", helper.Blob()}});
    packwriter::Object tree;
    tree.name = "obj_tree";
    packwriter::Event created;
    created.code.blob = create.Blob();
    tree.events.push_back(created);
    p.objects.push_back(tree);
    packwriter::Room room;
    room.name = "rm_orchard";
    packwriter::Instance tree1;
    tree1.object = "obj_tree";
    tree1.x = 32;
    tree1.y = 48;
    room.instances.push_back(tree1);
    p.rooms.push_back(room);
    return p;
}

// Looks for the presence of each step in the log, not for their order. "Run_Start" is the one that
// shows the game itself began, which is why the failing tests below check that it is absent.
TEST(LoaderExecutable, WriterPackageIsPreparedAndStarted) {
    // The tree's creation code ends the game at its first step.
    Launch l = RunPackage(Orchard());
    EXPECT_EQ(l.result.exitCode, 0) << l.result.err;
    for (const char* step : {"Get Header Information", "InitZQKFunctions", "Code_Load()", "VARI_Load()",
                             "Process Chunk: FUNC", "Script_Prepare() ", "Finished PrepareGame() ", "Run_Start"})
        EXPECT_NE(l.log.find(step), std::string::npos) << step << "\n" << l.log;
}

// Nothing in Orchard calls the added script "broken". The failure therefore has to come from
// resolving the names while loading, not from running the call.
TEST(LoaderExecutable, UnknownFunctionExitsWithOne) {
    packwriter::Project p = Orchard();
    CodeBuilder broken;
    broken.Call("no_such_function", 0).PopDiscard();
    p.scripts.push_back({"broken", {"", broken.Blob()}});
    Launch l = RunPackage(p);
    EXPECT_EQ(l.result.exitCode, 1);
    EXPECT_NE(l.result.err.find("Unable to find function no_such_function"), std::string::npos) << l.result.err;
    EXPECT_NE(l.result.err.find("larkspire: "), std::string::npos) << l.result.err;
    EXPECT_EQ(l.log.find("Run_Start"), std::string::npos);
}

// In a package of source text the unknown name is found when the code is
// compiled: still a routine the package names that does not exist.
TEST(LoaderExecutable, UnknownFunctionInSourceTextExitsWithOne) {
    packwriter::Project p;
    p.name = "Orchard";
    // Switches the writer to source text, so the event below fills code.text and leaves the blob
    // empty.
    p.textPackage = true;
    packwriter::Object tree;
    tree.name = "obj_tree";
    packwriter::Event broken;
    broken.code.text = "no_such_function();";
    tree.events.push_back(broken);
    p.objects.push_back(tree);
    packwriter::Room room;
    room.name = "rm_orchard";
    packwriter::Instance here;
    here.object = "obj_tree";
    room.instances.push_back(here);
    p.rooms.push_back(room);
    Launch l = RunPackage(p);
    EXPECT_EQ(l.result.exitCode, 1) << l.result.err;
    EXPECT_NE(l.result.err.find("Unknown function or script: no_such_function"), std::string::npos) << l.result.err;
    EXPECT_EQ(l.log.find("Run_Start"), std::string::npos);
}

// Every input the runtime cannot run ends with a non-zero exit code and one
// stderr line naming the file and the cause.
TEST(LoaderExecutable, BadInputsNameThePathAndTheCause) {
    auto writerBytes = [](const packwriter::Project& p) {
        packwriter::Output out;
        std::string error;
        EXPECT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
        return out.package;
    };
    auto withUnknownChunk = [&] {
        packwriter::Project p = Orchard();
        // The chunk needs contents: an unknown chunk of size zero is skipped by the loader and
        // would not give an error.
        p.extraChunks = {{"QQQQ", "????"}};
        return writerBytes(p);
    };
    auto newerFormat = [&] {
        std::string bytes = writerBytes(Orchard());
        const size_t gen = bytes.find("GEN8");
        EXPECT_NE(gen, std::string::npos);
        // The tag and the size word take eight bytes, so gen + 9 is the second byte of the chunk's
        // contents. 14 is one above 13, the highest version the other tests build.
        bytes[gen + 9] = char(14);  // the format version byte
        return bytes;
    };
    // Keeps the first half of the bytes. The size word at the front still gives the full length,
    // so it no longer agrees with the file.
    auto cut = [&] {
        std::string bytes = writerBytes(Orchard());
        return bytes.substr(0, bytes.size() / 2);
    };
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> make;  // leaves "game.win" (or not) in the folder
        int exitCode;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"missing", [](const TempDir&) {}, 1, "game.win: no such file"},
        {"folder", [](const TempDir& d) { std::filesystem::create_directory(d.file("game.win")); }, 1,
         "game.win: this is a folder, not a game package"},
        {"text file", [](const TempDir& d) { testsupport::WriteFile(d.file("game.win"), "hello, world\n"); }, 1,
         "game.win: not a game package"},
        {"damaged", [&](const TempDir& d) { testsupport::WriteFile(d.file("game.win"), cut()); }, 1,
         "game.win: damaged package: "},
        {"newer format", [&](const TempDir& d) { testsupport::WriteFile(d.file("game.win"), newerFormat()); }, 1,
         "game.win: package format version 14 is newer than this runtime reads"},
        {"unknown chunk", [&](const TempDir& d) { testsupport::WriteFile(d.file("game.win"), withUnknownChunk()); }, 1,
         "game.win: unknown chunk \"QQQQ\" at offset "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that "missing" cannot find the package of another case.
        TempDir dir;
        c.make(dir);
        auto r = testsupport::Run({LARKSPIRE_EXE, "-game", "game.win"}, dir.path(), {"XDG_DATA_HOME=" + dir.file("data")});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // Each cause begins with the file name, so joining it to the folder gives the whole
        // expected text, such as "larkspire: <folder>/game.win: no such file". This checks the
        // full path and the cause in one search.
        EXPECT_NE(r.err.find("larkspire: " + dir.file(c.cause)), std::string::npos) << r.err;
    }
}

// Looks at the same kind of package as the "unknown chunk" case above, but through the debug log:
// the tag is noted there and the game does not start.
TEST(LoaderExecutable, UnknownChunkStopsBeforeTheGame) {
    packwriter::Project p = Orchard();
    p.extraChunks = {{"QQQQ", "????"}};
    Launch l = RunPackage(p);
    EXPECT_EQ(l.result.exitCode, 1) << l.result.err;
    EXPECT_NE(l.log.find("unknown Chunk QQQQ"), std::string::npos) << l.log;
    EXPECT_EQ(l.log.find("Run_Start"), std::string::npos);
}

}  // namespace
