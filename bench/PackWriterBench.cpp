// Packing a project whose room creation code is long: lines of five calls,
// each line assigning variables of its own (names met once, as generated
// levels have them), through the whole check and both compiles. The cost per
// line stays the same at 1,000 and 10,000 lines.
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

}  // namespace
