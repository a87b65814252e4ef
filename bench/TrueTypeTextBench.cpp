// A line of a TrueType font drawn through its glyph atlas on the OpenGL
// device, headless under SDL_VIDEODRIVER=offscreen: a font whose 260 cells
// hold every glyph of the line (20 pixels) and one whose line outnumbers its
// 40 cells (48 pixels), where each refilled cell draws what is queued first.
// Two lengths show the cost linear in the glyphs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Shim/D3D9/D3D9Shim.h"

namespace {

const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

void TrueTypeLine(benchmark::State& state, int size) {
    const int glyphs = int(state.range(0));
    if (!std::filesystem::exists(std::string(kFontFolder) + "DejaVuSans.ttf")) {
        state.SkipWithError("no DejaVu font installed (fonts-dejavu-core)");
        return;
    }
    void* window = Shim_CreateGameWindow("bench", 1024, 768, false);
    if (!window || !GR_D3D_Init(window, 1024, 768, 0)) {
        state.SkipWithError("no OpenGL device (run with SDL_VIDEODRIVER=offscreen)");
        if (window) Shim_DestroyGameWindow(window);
        return;
    }
    LoadSave_SetGameDirectory(kFontFolder);
    LoadSave_SetLoadedGameDirectory(kFontFolder);
    Font_Init();
    CFontZQ* font = Font_Get(Font_Add("DejaVuSans.ttf", size, false, false, 32, 127));
    // The printable characters over and over.
    std::vector<uint16_t> line(size_t(glyphs) + 1, 0);
    for (int i = 0; i < glyphs; ++i) line[size_t(i)] = uint16_t(33 + i % 94);
    int64_t drawCalls = 0, frames = 0;
    for (auto _ : state) {
        GR_D3D_Start_Frame();
        font->Draw(0, 100, line.data(), 0xFFFFFF, 1);
        Batch_Flush();
        drawCalls += Batch_GetDrawCallCount();
        GR_D3D_Finish_Frame(true);
        ++frames;
    }
    state.counters["glyphs_per_second"] =
        benchmark::Counter(double(state.iterations()) * glyphs, benchmark::Counter::kIsRate);
    state.counters["draw_calls_per_line"] = frames ? double(drawCalls) / double(frames) : 0.0;
    state.counters["atlas_cells"] = double(font->GetAtlas().cells.size());
    Font_Shutdown();
    GR_Texture_Free_All();
    GR_D3D_Shutdown();
    Shim_DestroyGameWindow(window);
    LoadSave_SetGameDirectory(nullptr);
    LoadSave_SetLoadedGameDirectory(nullptr);
}

void BM_TrueTypeLineWithinTheAtlas(benchmark::State& state) { TrueTypeLine(state, 20); }
void BM_TrueTypeLineBeyondTheAtlas(benchmark::State& state) { TrueTypeLine(state, 48); }

}  // namespace

BENCHMARK(BM_TrueTypeLineWithinTheAtlas)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrueTypeLineBeyondTheAtlas)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
