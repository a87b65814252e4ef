// Packing a project whose room creation code is long: lines of five calls,
// each line assigning variables of its own (names met once, as generated
// levels have them), through the whole check and both compiles. The cost per
// line stays the same at 1,000 and 10,000 lines.
//
// Packing a project of many scripts, objects, rooms or constants, read from
// its text as "larkspire-pack --check" reads it: every name a line or a code
// gives is found through an index, so ten times the resources cost about ten
// times.
//
// One code holding a long run of comment lines at the margin, and one object
// with many events: each line and each event is looked at a fixed number of
// times, so ten times the lines or events cost about ten times.
#include <benchmark/benchmark.h>

#include <string>

#include "PackageCompiler.h"
#include "PackageWriter.h"

namespace {

packwriter::Project LongCreationCode(int lines) {
    packwriter::Project p;
    p.name = "long";
    packwriter::Room& room = p.rooms.emplace_back();
    room.name = "rm";
    std::string& text = room.creation.text;
    for (int i = 0; i < lines; ++i) {
        const std::string n = std::to_string(i);
        text += "v" + n + " = abs(-" + n + "); w" + n + " = max(" + n + ", 2); u" + n + " = min(1, v" + n +
                "); t" + n + " = sqrt(w" + n + "); s" + n + " = floor(u" + n + " + 0.5);\n";
    }
    room.creation.file = "game.project";
    room.creation.line = 5;
    room.creation.context = "room rm, creation";
    return p;
}

void BM_PackLongCreationCode(benchmark::State& state) {
    const packwriter::Project project = LongCreationCode(int(state.range(0)));
    for (auto _ : state) {
        packwriter::Output out;
        std::string error;
        if (!packwriter::WriteCompiled(project, &out, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(out);
    }
    state.counters["lines"] = double(state.range(0));
}
BENCHMARK(BM_PackLongCreationCode)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each script calls the one before it.
std::string ManyScripts(int n) {
    std::string text = "game \"Many\"\n";
    for (int i = 0; i < n; ++i)
        text += "script scr_" + std::to_string(i) + ":\n    return " +
                (i > 0 ? "scr_" + std::to_string(i - 1) + "(argument0)" : std::string("argument0")) + " + 1;\n";
    text += "object obj_a\n    event create:\n        x = scr_" + std::to_string(n - 1) + "(1);\n";
    return text + "room rm\n    instance obj_a 0 0\n";
}

// Each object has a parent, collides with the one before it and names
// another in its code; a room holds one of each.
std::string ManyObjects(int n) {
    std::string text = "game \"Many\"\n", room = "room rm\n";
    for (int i = 0; i < n; ++i) {
        const std::string name = "obj_" + std::to_string(i);
        text += "object " + name + "\n";
        if (i > 0) text += "    parent obj_" + std::to_string(i / 2) + "\n";
        text += "    event create:\n        if (instance_exists(obj_" + std::to_string(i * 7 % n) + ")) x = " + name + ";\n";
        if (i > 0) text += "    event collision obj_" + std::to_string(i - 1) + ":\n        y = 1;\n";
        room += "    instance " + name + " 0 0\n";
    }
    return text + room;
}

// Each room places an instance and names another room in its creation code.
std::string ManyRooms(int n) {
    std::string text = "game \"Many\"\nobject obj_a\n    event create:\n        x = 1;\n";
    for (int i = 0; i < n; ++i)
        text += "room rm_" + std::to_string(i) + "\n    instance obj_a 0 0\n    creation:\n        if (room == rm_" +
                std::to_string(i * 7 % n) + ") room_goto(rm_" + std::to_string(i) + ");\n";
    return text;
}

// Constants, each read once by one code.
std::string ManyConstants(int n) {
    std::string text = "game \"Many\"\n", code;
    for (int i = 0; i < n; ++i) {
        text += "constant K_" + std::to_string(i) + " " + std::to_string(i) + "\n";
        code += "        v" + std::to_string(i) + " = K_" + std::to_string(i) + ";\n";
    }
    return text + "object obj_a\n    event create:\n" + code + "room rm\n    instance obj_a 0 0\n";
}

// Comments written at the margin inside one event's code, code after them.
std::string MarginComments(int n) {
    std::string text = "game \"Many\"\nobject obj_a\n    event create:\n        x = 0;\n";
    for (int i = 0; i < n; ++i) text += "// note " + std::to_string(i) + "\n";
    return text + "        y = 1;\nroom rm\n    instance obj_a 0 0\n";
}

// One object with one user-numbered event per line.
std::string ManyEvents(int n) {
    std::string text = "game \"Many\"\nobject obj_a\n";
    for (int i = 0; i < n; ++i)
        text += "    event other " + std::to_string(i) + ":\n        x = " + std::to_string(i) + ";\n";
    return text + "room rm\n    instance obj_a 0 0\n";
}

void PackProjectText(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        packwriter::Project project;
        packwriter::Output out;
        std::string error;
        if (!packwriter::ParseProject(text, &project, &error, "", "many.project") ||
            !packwriter::WriteCompiled(project, &out, &error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(out);
    }
    state.counters["resources"] = double(state.range(0));
}
void BM_PackManyScripts(benchmark::State& state) { PackProjectText(state, ManyScripts(int(state.range(0)))); }
void BM_PackManyObjects(benchmark::State& state) { PackProjectText(state, ManyObjects(int(state.range(0)))); }
void BM_PackManyRooms(benchmark::State& state) { PackProjectText(state, ManyRooms(int(state.range(0)))); }
void BM_PackManyConstants(benchmark::State& state) { PackProjectText(state, ManyConstants(int(state.range(0)))); }
BENCHMARK(BM_PackManyScripts)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PackManyObjects)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PackManyRooms)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PackManyConstants)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PackMarginComments(benchmark::State& state) { PackProjectText(state, MarginComments(int(state.range(0)))); }
void BM_PackManyEvents(benchmark::State& state) { PackProjectText(state, ManyEvents(int(state.range(0)))); }
BENCHMARK(BM_PackMarginComments)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PackManyEvents)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
