// The maths family's routines called through the function table as the
// interpreters call them: integer draws, float geometry and the string
// routines that walk UTF-8 text.
#include <benchmark/benchmark.h>

#include <string>

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Math.h"

namespace {

BuiltinRoutine Routine(const char* name) {
    // Registers the maths functions only while the table is empty, so later lookups do not
    // register them again.
    if (BuiltinFunctionCount == 0) InitMathFunctions();
    int32_t id = -1;
    Code_Function_Find(name, &id);
    return Code_Function_Get(id)->routine;
}

VMValue Real(double d) {
    VMValue v{};
    v.real = d;
    return v;
}

// The value holds a string that must be released with Value_Free; Call does so for the arguments
// it is given.
VMValue Text(const std::string& s) {
    VMValue v{};
    Value_SetString(&v, s.c_str());
    return v;
}

// Takes over the arguments and frees them at the end, so a caller must not use or free them
// afterwards. The name is looked up before the loop, leaving only the call and the release of its
// result in the measured time.
void Call(benchmark::State& state, const char* name, VMValue* args, int32_t argc) {
    BuiltinRoutine routine = Routine(name);
    for (auto _ : state) {
        VMValue result{};
        routine(&result, nullptr, nullptr, argc, args);
        benchmark::DoNotOptimize(result);
        Value_Free(&result);
    }
    for (int32_t i = 0; i < argc; ++i) Value_Free(&args[i]);
}

void BM_IRandomRange(benchmark::State& state) {
    VMValue args[] = {Real(-1000), Real(1000)};
    Call(state, "irandom_range", args, 2);
}
BENCHMARK(BM_IRandomRange);

void BM_PointDirection(benchmark::State& state) {
    VMValue args[] = {Real(10), Real(20), Real(-35.5), Real(71.25)};
    Call(state, "point_direction", args, 4);
}
BENCHMARK(BM_PointDirection);

void BM_StringOfReal(benchmark::State& state) {
    VMValue args[] = {Real(1234.5678)};
    Call(state, "string", args, 1);
}
BENCHMARK(BM_StringOfReal);

// A 10,000-character text with one match in ten characters.
void BM_StringReplaceAll(benchmark::State& state) {
    std::string text;
    // Each piece is 10 characters but 11 bytes, as é takes two in UTF-8: 11,000 bytes in all.
    // Every match grows by one byte, so the result is 12,000.
    for (int i = 0; i < 1000; ++i) text += "abcdéfghi-";
    VMValue args[] = {Text(text), Text("-"), Text("++")};
    Call(state, "string_replace_all", args, 3);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_StringReplaceAll);

void BM_StringUpper(benchmark::State& state) {
    std::string text;
    // Two of the ten letters are accented and take two bytes, so the text is 1,000 characters in
    // 1,200 bytes.
    for (int i = 0; i < 100; ++i) text += "àbcdéfghij";
    VMValue args[] = {Text(text)};
    Call(state, "string_upper", args, 1);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_StringUpper);

void BM_StringCharAtEnd(benchmark::State& state) {
    std::string text(1000, 'x');
    // Positions count from 1, so 1000 is the last character, the farthest for a walk from the
    // start.
    VMValue args[] = {Text(text), Real(1000)};
    Call(state, "string_char_at", args, 2);
}
BENCHMARK(BM_StringCharAtEnd);

}  // namespace
