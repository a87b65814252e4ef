// The entry dialog's field layout, done for every frame the dialog is shown:
// a short answer and one at the longest a player can type, with the caret at
// the end (the whole text stepped over to keep it in view) and at the start.
#include <benchmark/benchmark.h>

#include <string>

#include "Files/Debug/Win32/InputQueryM.h"
#include "Files/Font/Font_Class.h"
#include "Files/Platform/EmbeddedFont.h"

namespace {

void BM_EntryFieldLayout(benchmark::State& state) {
    CFontZQ font;
    font.CreateDefault(EmbeddedFont_Metrics(), EMBEDDED_FONT_FIRST, EMBEDDED_FONT_LAST, -1);
    std::string text;
    for (int i = 0; i < state.range(0); ++i) text.push_back(char('a' + i % 26));
    const size_t caret = state.range(1) != 0 ? text.size() : 0;
    // A dialog with a short prompt has a 220-pixel field, 212 inside its margins.
    constexpr int kInner = 212;
    for (auto _ : state) benchmark::DoNotOptimize(InputQueryM_FieldView(&font, text, caret, kInner));
    state.SetLabel(state.range(1) != 0 ? "caret at the end" : "caret at the start");
}
BENCHMARK(BM_EntryFieldLayout)->Args({10, 1})->Args({4096, 1})->Args({4096, 0})->Unit(benchmark::kMicrosecond);

}  // namespace
