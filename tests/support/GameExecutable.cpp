/*
 * Turns a project built in code into a finished run of the executable. The small builders fill in
 * projects, objects, events and rooms; RunGame compiles and writes the project to a temporary
 * folder, starts the program there and copies its exit code, logs and left-over files into a
 * GameRun. RunExpectingLines compares the exit code and marked lines of such a run, and
 * RunOnBothEngines repeats that for two forms of one description. Failures go to the current test
 * through gtest, so these helpers must be called from inside one.
 */
#include "support/GameExecutable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

#include "PackageCompiler.h"
#include "support/TestSupport.h"

namespace testsupport {

packwriter::Code CodeText(const std::string& text) { return packwriter::Code{text, std::nullopt}; }

packwriter::Event OnEvent(int kind, int number, const std::string& text) {
    packwriter::Event e;
    e.kind = kind;
    e.number = number;
    e.code = CodeText(text);
    return e;
}

packwriter::Object GameObject(const std::string& name, std::vector<packwriter::Event> events, int sprite) {
    packwriter::Object o;
    o.name = name;
    o.sprite = sprite;
    o.events = std::move(events);
    return o;
}

packwriter::Project SmallGame(const std::string& name, int size, std::vector<packwriter::Object> objects,
                              std::vector<packwriter::Room> rooms) {
    packwriter::Project p;
    p.name = name;
    p.windowWidth = p.windowHeight = size;
    p.objects = std::move(objects);
    p.rooms = std::move(rooms);
    return p;
}

GameRun RunGame(const packwriter::Project& project, const std::vector<std::string>& options,
                const std::function<void(int pid)>& whileRunning) {
    TempDir dir;
    GameRun run;
    packwriter::Output out;
    std::string error;
    // The short circuit keeps WriteFiles from running on an output that failed to compile, and
    // error then holds the message of whichever step failed. The run returned here still has exit
    // code -1.
    if (!packwriter::WriteCompiled(project, &out, &error) || !packwriter::WriteFiles(out, dir.file("game.win"), &error)) {
        ADD_FAILURE() << error;
        return run;
    }
    // A warning fails the test but does not stop the run, so the logs are still there to explain
    // it.
    for (const std::string& warning : out.warnings) ADD_FAILURE() << "the writer warns: " << warning;
    std::vector<std::string> argv = {LARKSPIRE_EXE, "-game", "game.win"};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const char* option : {"-output", "output.log", "-debugoutput", "debug.log"}) argv.push_back(option);
    // The data folder lies inside the temporary one, so what the game stores under it turns up in
    // run.files with names that begin with "data/".
    RunResult result = Run(argv, dir.path(), {"XDG_DATA_HOME=" + dir.file("data")}, whileRunning);
    run.exitCode = result.exitCode;
    run.output = ReadFile(dir.file("output.log"));
    run.debug = ReadFile(dir.file("debug.log"));
    run.err = result.err;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
        std::string name = std::filesystem::relative(e.path(), dir.path()).string();
        // The name compared is the whole relative path: a file such as data/output.log is still
        // listed, while output.log at the top is not.
        if (!e.is_directory() && name != "game.win" && name != "game.xjdebug" && name != "output.log" && name != "debug.log")
            run.files.push_back(name);
    }
    // Directory iteration has no fixed order; sorting lets a test compare the list directly.
    std::sort(run.files.begin(), run.files.end());
    return run;
}

packwriter::Room BlackRoom(const std::string& name, int size, const std::vector<Placed>& instances, int speed) {
    packwriter::Room room;
    room.name = name;
    room.width = room.height = size;
    room.speed = speed;
    room.colour = 0;
    for (const Placed& placed : instances) {
        packwriter::Instance inst;
        inst.object = placed.object;
        inst.x = placed.x;
        inst.y = placed.y;
        room.instances.push_back(inst);
    }
    return room;
}

std::vector<std::string> MarkedLines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    // The search is held to position 0, so the mark counts only at the start of a line: "= 5"
    // gives "5", "x = 5" is passed over, and "= " alone gives an empty string.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("= ", 0) == 0) out.push_back(line.substr(2));
    return out;
}

GameRun RunExpectingLines(const packwriter::Project& project, int exitCode, const std::vector<std::string>& expected,
                          const std::vector<std::string>& options) {
    GameRun run = RunGame(project, options);
    // Both checks are non-fatal, so a wrong exit code does not hide wrong lines, and the caller
    // gets the run either way.
    EXPECT_EQ(run.exitCode, exitCode) << run.err;
    EXPECT_EQ(MarkedLines(run.output), expected) << run.output << run.debug << run.err;
    return run;
}

void RunOnBothEngines(const std::string& description, int exitCode, const std::vector<std::string>& expected) {
    // The description is parsed afresh in each pass, so the second starts from a project the first
    // has not touched. A parse error is fatal and ends the function before the other pass.
    for (bool tree : {false, true}) {
        packwriter::Project project;
        std::string error;
        ASSERT_TRUE(packwriter::ParseProject(description, &project, &error)) << error;
        project.textPackage = tree;
        SCOPED_TRACE(tree ? "text package on the tree interpreter" : "bytecode");
        RunExpectingLines(project, exitCode, expected,
                          tree ? std::vector<std::string>{"-oldexec"} : std::vector<std::string>{});
    }
}

}  // namespace testsupport
