// Six script programs, written into a game package by the package writer,
// loaded as start-up loads it and run through either engine: the bytecode
// interpreter (a compiled package) or the tree interpreter (a text package
// compiled at load with -oldexec). bench/peer/compare runs the same programs
// in the peer language and prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Files/Base/Globals.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Value.h"
#include "Files/Code/VM.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Option/CommandLine.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_Main.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sound/Sound_Services.h"
#include "Files/Variable/Variable_Main.h"
#include "Larkspire.h"
#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"
#include "Win32/LarkspireM.h"

namespace {

const char* kPrograms = R"(game "Bench"
script bench_fib_of:
    if (argument0 < 2) return argument0;
    return bench_fib_of(argument0 - 1) + bench_fib_of(argument0 - 2);
script bench_fib:
    return bench_fib_of(27);
script bench_loop:
    var s, i;
    s = 0;
    for (i = 0; i < 10000000; i += 1) s += (i * i) mod 7;
    return s;
script bench_arrays:
    var a, r, i, t;
    t = 0;
    for (r = 0; r < 33; r += 1) {
        for (i = 0; i < 30000; i += 1) a[i] = i * 2;
        for (i = 0; i < 30000; i += 1) t += a[i];
    }
    return t;
script bench_arrays_fresh:
    var a, r, i, t;
    t = 0;
    for (r = 0; r < 33; r += 1) {
        a = 0;
        for (i = 0; i < 30000; i += 1) a[i] = i * 2;
        for (i = 0; i < 30000; i += 1) t += a[i];
    }
    return t;
script bench_maps:
    var m, i, t;
    m = ds_map_create();
    t = 0;
    for (i = 0; i < 200000; i += 1) ds_map_add(m, "k" + string(i), i);
    for (i = 0; i < 200000; i += 1) t += ds_map_find_value(m, "k" + string(i));
    ds_map_destroy(m);
    return t;
script bench_strings:
    var s, i;
    s = "";
    for (i = 0; i < 100000; i += 1) s += "x";
    return string_length(s);
room rm_bench
)";

// The package written, loaded and prepared for one engine; undone at the end.
class LoadedGame {
public:
    explicit LoadedGame(bool bytecode) {
        m_dir = std::filesystem::temp_directory_path() / ("larkspire-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        // The heap as the runtime's start-up sets it: left at glibc's
        // defaults, a program that frees a big map hands the pages back and
        // faults them in again on its next run, which the runtime never does.
        MemoryManager_TuneHeap();
        Globals_Construct();
        InitRunner();
        RegisterBuiltinFamilies();
        packwriter::Project project;
        std::string error;
        if (!packwriter::ParseProject(kPrograms, &project, &error)) {
            Fail(error);
            return;
        }
        project.textPackage = !bytecode;
        packwriter::Output out;
        bool written = bytecode ? packwriter::WriteCompiled(project, &out, &error)
                                : packwriter::Write(project, {}, &out, &error);
        const std::string path = (m_dir / "bench.win").string();
        if (!written || !packwriter::WriteFiles(out, path, &error)) {
            Fail(error);
            return;
        }
        g_UseBytecode = bytecode;
        MemoryManager::Free(g_GameFileName);
        g_GameFileName = VMStringDup(path.c_str());
        RunnerLoadGame();
        Package_HeaderPass(Package_Start(), Package_Size());
        Sound_OpenDeviceInBackground();
        if (!LoadGameData()) {
            Fail("the package did not load");
            return;
        }
        Variable_Global_Init();
        if (!PrepareGame()) {
            Fail("the package did not prepare");
            return;
        }
        m_ready = true;
    }
    ~LoadedGame() {
        delete m_self.m_pVariables;
        m_self.m_pVariables = nullptr;
        ShutdownRunner();
        Run_Cleanup();
        Globals_Destroy();
        g_UseBytecode = true;
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    // Runs the script once; its result as a real (-1 when it gave none).
    // Out of line, so a profiler can count one run by this name.
    [[gnu::noinline]] double Run(const char* script) {
        CScript* s = Script_Get(Script_Find(script));
        if (s == nullptr || s->GetCode() == nullptr) return -1;
        VMValue result{};
        Code_Execute(&m_self, &m_self, s->GetCode(), &result);
        double r = result.kind == VALUE_REAL ? result.real : -1;
        Value_Free(&result);
        return r;
    }
    bool ready() const { return m_ready; }
    std::string error;

private:
    void Fail(const std::string& why) { error = why; }
    std::filesystem::path m_dir;
    CInstance m_self;
    bool m_ready = false;
};

// range(0): 1 bytecode, 0 tree.
void RunProgram(benchmark::State& state, const char* script, double expected) {
    LoadedGame game(state.range(0) != 0);
    if (!game.ready()) {
        state.SkipWithError(game.error.c_str());
        return;
    }
    for (auto _ : state) {
        double r = game.Run(script);
        if (r != expected) {
            state.SkipWithError(("wrong result " + std::to_string(r)).c_str());
            break;
        }
    }
    state.SetLabel(state.range(0) ? "bytecode" : "tree");
}

void BM_ProgramFib(benchmark::State& state) { RunProgram(state, "bench_fib", 196418); }
void BM_ProgramLoop(benchmark::State& state) { RunProgram(state, "bench_loop", 19999999); }
void BM_ProgramArrays(benchmark::State& state) { RunProgram(state, "bench_arrays", 33.0 * 29999 * 30000); }
// As games build arrays: from empty, by writing past the end.
void BM_ProgramArraysFresh(benchmark::State& state) { RunProgram(state, "bench_arrays_fresh", 33.0 * 29999 * 30000); }
void BM_ProgramMaps(benchmark::State& state) { RunProgram(state, "bench_maps", 199999.0 * 200000 / 2); }
void BM_ProgramStrings(benchmark::State& state) { RunProgram(state, "bench_strings", 100000); }

BENCHMARK(BM_ProgramFib)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramLoop)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramArrays)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramArraysFresh)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramMaps)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramStrings)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
