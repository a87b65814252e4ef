// Typical script loads on the bytecode interpreter; each reports instructions
// per second ("instr/s") from the instructions one run executes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Compiler.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Class.h"
#include "Files/Variable/Variable_Main.h"
#include "VMAssembler.h"

namespace {

// Runs small hand-assembled programs, and one compiled step event, on the interpreter and reports
// their speed. Build turns text pieced together by Fmt into bytecode before the timed loop, so
// assembling stays out of the figures. Nothing counts instructions at run time: the instruction
// rates come from per-loop counts worked out by hand, so a change to a program's text must be
// carried into its counter. StepInstances reports instances per second instead. The benchmarks
// share the interpreter's global state, and BM_RecursiveCalls also installs a script hook that it
// takes back at its end.
constexpr int kLocalI = 100000 + 900;
constexpr int kLocalSum = 100000 + 901;
constexpr int kLocalS = 100000 + 902;
constexpr int kLocalA = 100000 + 903;
// Addressed with -1, the running instance, where the four ids above go with -7, the locals.
constexpr int kSelfX = 100000 + 904;

// On text that does not assemble, the assembler's message goes to stderr and the result is null;
// otherwise the caller owns the buffer.
std::unique_ptr<VMWriteBuffer> Build(const std::string& text) {
    std::string error;
    auto code = vmasm::Assemble(text, &error);
    if (!code) std::fprintf(stderr, "%s\n", error.c_str());
    return code;
}

// Fills in at most four ints, so longer programs are joined from several calls; arguments the
// format does not use are ignored. Text past 4,095 characters would be cut off without notice.
std::string Fmt(const char* format, int a = 0, int b = 0, int c = 0, int d = 0) {
    char text[4096];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// for (i = 0; i < n; i += 1) sum += i * i  (locals, full values)
void BM_ArithmeticLoop(benchmark::State& state) {
    Variable_Global_Init();
    const int n = 100000;
    // The test stands at the top and b jumps back to it. The closing push.v leaves the sum on the
    // stack as the run's result, which keeps the work observable.
    auto code = Build(Fmt("push.e 0\nconv.i.v\npop.v.v -7 %d\npush.e 0\nconv.i.v\npop.v.v -7 %d\n", kLocalI, kLocalSum) +
                      Fmt("top:\npush.v -7 %d\npush.i %d\nslt.i.v\nbf end\n", kLocalI, n) +
                      Fmt("push.v -7 %d\npush.v -7 %d\npush.v -7 %d\nmul.v.v\nadd.v.v\npop.v.v -7 %d\n", kLocalSum,
                          kLocalI, kLocalI, kLocalSum) +
                      Fmt("push.v -7 %d\npush.e 1\nadd.i.v\npop.v.v -7 %d\nb top\nend:\npush.v -7 %d\n", kLocalI,
                          kLocalI, kLocalSum));
    for (auto _ : state) {
        VMValue result{};
        VMRunCode("loop", nullptr, nullptr, code.get(), &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.real);
        Value_Free(&result);
    }
    // One pass is 4 instructions for the test, 6 for the sum and 5 for the step of i, so a run
    // counts 100,000 * 15 = 1,500,000. The few instructions before and after the loop are left
    // out.
    state.counters["instr/s"] =
        benchmark::Counter(double(state.iterations()) * n * (4 + 6 + 5), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArithmeticLoop)->Unit(benchmark::kMillisecond);

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), through argument0.
CCode* g_fib = nullptr;
int32_t g_argument0 = -1;

void BM_RecursiveCalls(benchmark::State& state) {
    Variable_Global_Init();
    // Google Benchmark may call this function several times while it settles the iteration count,
    // so argument0 is added only if an earlier call has not done so.
    g_argument0 = Variable_BuiltIn_Find("argument0");
    if (g_argument0 < 0) {
        Variable_BuiltIn_Add(
            "argument0",
            [](CInstance*, int32_t, VMValue* out) {
                // A copy, because fib reads its argument up to three times in one call.
                Value_Copy(out, &ScriptArguments[0]);
                return true;
            },
            nullptr);
        g_argument0 = Variable_BuiltIn_Find("argument0");
    }
    // Static, so that the code g_fib points to outlives this call; a repeated call replaces it and
    // then points g_fib at the new one.
    static std::unique_ptr<CCode> fib;
    fib = std::make_unique<CCode>("", false);
    int a = g_argument0;
    // The second half reads argument0 again after the first inner call has returned, so the result
    // relies on the caller's argument being back in place by then. release() gives the buffer up
    // to the raw pointer in the CCode.
    fib->m_pVMCode = Build(Fmt("push.v -1 %d\npush.e 2\nslt.i.v\nbf rec\npush.v -1 %d\nret.v\n"
                               "rec:\npush.v -1 %d\npush.e 1\nsub.i.v\ncall.i 100000 1\n",
                               a, a, a) +
                           Fmt("push.v -1 %d\npush.e 2\nsub.i.v\ncall.i 100000 1\nadd.v.v\nret.v\n", a))
                         .release();
    fib->m_pName = VMStringDup("fib");
    g_fib = fib.get();
    // Answers for script index 0 alone. The lambda captures nothing, so it reaches the code
    // through g_fib.
    g_VMServices.scriptCode = [](int32_t index, CCode** out) {
        if (index != 0) return false;
        *out = g_fib;
        return true;
    };
    const int n = 20;
    auto code = Build(Fmt("push.e %d\nconv.i.v\ncall.i 100000 1\n", n));
    // calls of fib(20): 21891; instructions per call: 6 (base) or 16 (recursive)
    double calls = 21891, leaves = 10946;
    double instructions = leaves * 6 + (calls - leaves) * 16;
    for (auto _ : state) {
        VMValue result{};
        VMRunCode("fib", nullptr, nullptr, code.get(), &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.real);
        Value_Free(&result);
    }
    state.counters["instr/s"] = benchmark::Counter(double(state.iterations()) * instructions, benchmark::Counter::kIsRate);
    // Taken back so that later benchmarks in the process do not find fib behind the hook.
    g_VMServices.scriptCode = nullptr;
}
BENCHMARK(BM_RecursiveCalls)->Unit(benchmark::kMillisecond);

// s = ""; repeat 1000: s = s + "ab"
void BM_StringBuilding(benchmark::State& state) {
    Variable_Global_Init();
    const int n = 1000;
    // The repeat count lives on the stack under the loop's work: dup.i keeps it while sgt.i.i uses
    // up the copy, and popz.i drops it at the end. The test comes after the body, so a count of 0
    // would still run it once.
    auto code = Build(Fmt("push.s \"\"\nconv.s.v\npop.v.v -7 %d\npush.i %d\n", kLocalS, n) +
                      Fmt("top:\npush.v -7 %d\npush.s \"ab\"\nadd.s.v\npop.v.v -7 %d\n", kLocalS, kLocalS) +
                      Fmt("push.e 1\nsub.i.i\ndup.i 0\npush.e 0\nsgt.i.i\nbt top\npopz.i\npush.v -7 %d\n", kLocalS));
    for (auto _ : state) {
        VMValue result{};
        VMRunCode("strings", nullptr, nullptr, code.get(), &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.str);
        // The result holds a text of 1,000 * 2 = 2,000 characters, which would leak on each
        // iteration without this.
        Value_Free(&result);
    }
    state.counters["instr/s"] = benchmark::Counter(double(state.iterations()) * n * 10, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StringBuilding)->Unit(benchmark::kMillisecond);

// for i < n: a[i] = i; then for i < n: sum += a[i]
void BM_ArrayFillAndSum(benchmark::State& state) {
    Variable_Global_Init();
    const int n = 10000;
    // An element write takes three values from the stack: the owner (-7), the index converted to
    // an int, and the value to store. The read in the second loop pushes the same owner and index.
    std::string fill = Fmt("push.e 0\nconv.i.v\npop.v.v -7 %d\n", kLocalI) +
                       Fmt("fill:\npush.v -7 %d\npush.i %d\nslt.i.v\nbf filled\n", kLocalI, n) +
                       Fmt("push.e -7\npush.v -7 %d\nconv.v.i\npush.v -7 %d\npop.i.v * %d []\n", kLocalI, kLocalI,
                           kLocalA) +
                       Fmt("push.v -7 %d\npush.e 1\nadd.i.v\npop.v.v -7 %d\nb fill\nfilled:\n", kLocalI, kLocalI);
    std::string sum = Fmt("push.e 0\nconv.i.v\npop.v.v -7 %d\npush.e 0\nconv.i.v\npop.v.v -7 %d\n", kLocalI, kLocalSum) +
                      Fmt("sum:\npush.v -7 %d\npush.i %d\nslt.i.v\nbf done\n", kLocalI, n) +
                      Fmt("push.v -7 %d\npush.e -7\npush.v -7 %d\nconv.v.i\npush.v * %d []\nadd.v.v\n", kLocalSum,
                          kLocalI, kLocalA) +
                      Fmt("pop.v.v -7 %d\npush.v -7 %d\npush.e 1\nadd.i.v\npop.v.v -7 %d\nb sum\ndone:\n", kLocalSum,
                          kLocalI, kLocalI) +
                      Fmt("push.v -7 %d\n", kLocalSum);
    auto code = Build(fill + sum);
    for (auto _ : state) {
        VMValue result{};
        VMRunCode("arrays", nullptr, nullptr, code.get(), &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.real);
        Value_Free(&result);
    }
    // The fill loop is 4 + 5 + 5 = 14 instructions a cell, the sum loop 4 + 6 + 6 = 16.
    state.counters["instr/s"] = benchmark::Counter(double(state.iterations()) * n * (14 + 16), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArrayFillAndSum)->Unit(benchmark::kMillisecond);

// repeat n: self.x += 1 (an instance's named variable)
void BM_InstanceVariables(benchmark::State& state) {
    Variable_Global_Init();
    CInstance self;
    // The list outlives the single runs, so x stays between them; the program sets it to 0 first,
    // and each run does the same work.
    self.m_pVariables = new CVariableList;
    const int n = 100000;
    auto code = Build(Fmt("push.e 0\nconv.i.v\npop.v.v -1 %d\npush.i %d\n", kSelfX, n) +
                      Fmt("top:\npush.v -1 %d\npush.e 1\nadd.i.v\npop.v.v -1 %d\n", kSelfX, kSelfX) +
                      Fmt("push.e 1\nsub.i.i\ndup.i 0\npush.e 0\nsgt.i.i\nbt top\npopz.i\npush.v -1 %d\n", kSelfX));
    for (auto _ : state) {
        VMValue result{};
        VMRunCode("instance", &self, &self, code.get(), &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.real);
        Value_Free(&result);
    }
    state.counters["instr/s"] = benchmark::Counter(double(state.iterations()) * n * 10, benchmark::Counter::kIsRate);
    delete self.m_pVariables;
}
BENCHMARK(BM_InstanceVariables)->Unit(benchmark::kMillisecond);

// One step of the sprite game's instances: each runs the step event's code
// (built-ins x and y, named dx and dy). BM_StepEvent takes the entry a single
// event takes, BM_StepPass the one an event pass over the instances takes.
// Instructions per instance: callgrind with --toggle-collect=*BM_StepEvent*
// (or *BM_StepPass*), total / 2,000.
template <bool kPass>
void StepInstances(benchmark::State& state) {
    Variable_BuiltIn_Init();
    Variable_Global_Init();
    Code_Compiler_Install();
    const std::string text =
        "x += dx; y += dy; if (x < 0 || x > 624) dx = -dx; if (y < 0 || y > 464) dy = -dy;";
    CCode code(text.c_str(), false);
    // Compiled once, ahead of the timed loop, so only execution is measured.
    if (!code.Compile("step")) {
        state.SkipWithError("the step event does not compile");
        return;
    }
    const int n = int(state.range(0));
    std::vector<std::unique_ptr<CInstance>> instances;
    // The ids of the names the script uses, so that the speeds set below are the ones it reads.
    const int32_t dx = Code_Variable_Find("dx"), dy = Code_Variable_Find("dy");
    for (int i = 0; i < n; ++i) {
        auto inst = std::make_unique<CInstance>();
        inst->m_pVariables = new CVariableList;
        inst->i_x = float(i % 624);
        inst->i_y = float(i % 464);
        VMValue v{};
        // Speeds cycle through -2, -1, 0 and 1, so a quarter of the instances stand still.
        // Instance 5 starts at (5, 5) with speed -1, reaches -1 on its sixth step and turns round.
        Value_SetReal(&v, i % 4 - 2);
        inst->m_pVariables->Set(dx, ARRAY_WHOLE_VALUE, &v);
        inst->m_pVariables->Set(dy, ARRAY_WHOLE_VALUE, &v);
        instances.push_back(std::move(inst));
    }
    for (auto _ : state) {
        if constexpr (kPass) {
            // One pass object serves all the instances of an iteration, so its set-up is timed but
            // shared among them.
            CodeRunPass pass(&code);
            for (auto& inst : instances) pass.Run(inst.get(), inst.get());
        } else {
            for (auto& inst : instances) {
                VMValue result{};
                Code_Execute(inst.get(), inst.get(), &code, &result);
                Value_Free(&result);
            }
        }
    }
    state.counters["instances/s"] = benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate);
    // The lists were made by hand above, and are deleted while the instances still lead to them.
    for (auto& inst : instances) delete inst->m_pVariables;
    Variable_Shutdown();
}
void BM_StepEvent(benchmark::State& state) { StepInstances<false>(state); }
void BM_StepPass(benchmark::State& state) { StepInstances<true>(state); }
// The 2,000 here is the divisor in the callgrind recipe above; change both together.
BENCHMARK(BM_StepEvent)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepPass)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
