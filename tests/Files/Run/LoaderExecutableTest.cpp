// The executable on packages made by the package writer.
#include <gtest/gtest.h>

#include <string>

#include "PackageWriter.h"
#include "support/TestSupport.h"

namespace {

using packwriter::CodeBuilder;
using testsupport::ReadFile;
using testsupport::TempDir;

struct Launch {
    testsupport::RunResult result;
    std::string log;
};

Launch RunPackage(const packwriter::Project& project) {
    TempDir dir;
    packwriter::Output out;
    std::string error;
    EXPECT_TRUE(packwriter::Write(project, {}, &out, &error)) << error;
    EXPECT_TRUE(packwriter::WriteFiles(out, dir.file("game.win"), &error)) << error;
    Launch launch;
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

TEST(LoaderExecutable, WriterPackageIsPreparedAndStarted) {
    // The tree's creation code ends the game at its first step.
    Launch l = RunPackage(Orchard());
    EXPECT_EQ(l.result.exitCode, 0) << l.result.err;
    for (const char* step : {"Get Header Information", "InitZQKFunctions", "Code_Load()", "VARI_Load()",
                             "Process Chunk: FUNC", "Script_Prepare() ", "Finished PrepareGame() ", "Run_Start"})
        EXPECT_NE(l.log.find(step), std::string::npos) << step << "\n" << l.log;
}

TEST(LoaderExecutable, UnknownFunctionExitsWithOne) {
    packwriter::Project p = Orchard();
    CodeBuilder broken;
    broken.Call("no_such_function", 0).PopDiscard();
    p.scripts.push_back({"broken", {"", broken.Blob()}});
    Launch l = RunPackage(p);
    EXPECT_EQ(l.result.exitCode, 1);
    EXPECT_NE(l.result.err.find("Unable to find function no_such_function"), std::string::npos) << l.result.err;
    EXPECT_EQ(l.log.find("Run_Start"), std::string::npos);
}

TEST(LoaderExecutable, UnknownChunkStopsBeforeTheGameWithExitCodeZero) {
    packwriter::Project p = Orchard();
    p.extraChunks = {{"QQQQ", "????"}};
    Launch l = RunPackage(p);
    EXPECT_EQ(l.result.exitCode, 0) << l.result.err;
    EXPECT_NE(l.log.find("unknown Chunk QQQQ"), std::string::npos) << l.log;
    EXPECT_EQ(l.log.find("Run_Start"), std::string::npos);
}

}  // namespace
