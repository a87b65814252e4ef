// Writer-made games run through the built executable, headless, in a folder
// of their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "PackageWriter.h"

namespace testsupport {

// Code text as the project carries it.
packwriter::Code CodeText(const std::string& text);
// An event of the given kind and number running the code text.
packwriter::Event OnEvent(int kind, int number, const std::string& text);

// An object with its events and its sprite (-1: none).
packwriter::Object GameObject(const std::string& name, std::vector<packwriter::Event> events, int sprite = -1);

// An instance of an object at a place in a room.
struct Placed {
    std::string object;
    int x = 0, y = 0;
};

// A square room on black holding the given instances, fast enough that
// tests of a few dozen steps end quickly.
packwriter::Room BlackRoom(const std::string& name, int size, const std::vector<Placed>& instances,
                           int speed = 240);

// A game named name with a window of size by size, its objects and its rooms.
packwriter::Project SmallGame(const std::string& name, int size, std::vector<packwriter::Object> objects,
                              std::vector<packwriter::Room> rooms);

struct GameRun {
    int exitCode = -1;
    std::string output;  // everything the game wrote to its output log
    std::string debug;   // the runtime's own log, for failures
    std::string err;
    // Every file the run left in its folder (the HOME and data folders of
    // the run included), relative to it, apart from the package and logs.
    std::vector<std::string> files;
};

// Writes the project as "game.win", runs the executable on it with its
// output and debug logs in that folder, and returns what they hold.
// whileRunning, when given, is called with the game's process id while it runs.
GameRun RunGame(const packwriter::Project& project, const std::vector<std::string>& options = {},
                const std::function<void(int pid)>& whileRunning = {});

// The lines of a log that start with "= ", without that mark: what game code
// printed for the test, apart from anything the runtime wrote.
std::vector<std::string> MarkedLines(const std::string& log);

// Runs the game and checks that it ended with exitCode and that its code
// marked exactly the lines expected; returns the run for further checks.
GameRun RunExpectingLines(const packwriter::Project& project, int exitCode, const std::vector<std::string>& expected,
                          const std::vector<std::string>& options = {});

// Reads the game from its description and runs it on both engines, each
// checked as RunExpectingLines checks it: as bytecode, then as a text
// package on the tree interpreter ("-oldexec").
void RunOnBothEngines(const std::string& description, int exitCode, const std::vector<std::string>& expected);

}  // namespace testsupport
