// 2D shapes and texture-page quads per frame on the OpenGL device, headless
// under SDL_VIDEODRIVER=offscreen: shapes per second and draw calls per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Shim/D3D9/D3D9Shim.h"

namespace {

// Runs `draw(i)` count times a frame and reports rates and draw calls.
template <typename Draw>
void Frames(benchmark::State& state, Draw draw) {
    const int count = int(state.range(0));
    void* window = Shim_CreateGameWindow("bench", 1024, 768, false);
    if (!window || !GR_D3D_Init(window, 1024, 768, 0)) {
        state.SkipWithError("no OpenGL device (run with SDL_VIDEODRIVER=offscreen)");
        if (window) Shim_DestroyGameWindow(window);
        return;
    }
    // 256 * 256 opaque white pixels of 4 bytes each, hence the 262,144 byte size passed below.
    std::vector<uint32_t> pixels(256 * 256, 0xFFFFFFFF);
    const int page = GR_Texture_Create_From_Pixels(256, 256, pixels.data(), pixels.size() * 4);
    // Every draw gets this same entry, so page quads all share one texture. Braces refuse an
    // implicit narrowing from int, hence the cast; the page id has to fit in 16 bits.
    TPageEntry entry{16, 16, 32, 32, 2, 2, 32, 32, 36, 36, int16_t(page)};
    // One frame first, so compiling the fixed-function programs is not measured.
    GR_D3D_Start_Frame();
    draw(0, &entry);
    GR_D3D_Finish_Frame(true);
    int64_t drawCalls = 0, frames = 0;
    for (auto _ : state) {
        GR_D3D_Start_Frame();
        // The index restarts at 0, so each frame draws the same shapes in the same places and
        // frames can be compared.
        for (int i = 0; i < count; ++i) draw(i, &entry);
        // Queued shapes are submitted before the count is read; otherwise the last batch could be
        // missed.
        Batch_Flush();
        drawCalls += Batch_GetDrawCallCount();
        GR_D3D_Finish_Frame(true);
        ++frames;
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["draw_calls_per_frame"] = frames ? double(drawCalls) / double(frames) : 0.0;
    // Textures go while the device still exists, and the window goes last.
    GR_Texture_Free_All();
    GR_D3D_Shutdown();
    Shim_DestroyGameWindow(window);
}

// X and Y lay indices out in rows of 1000, one unit apart: i = 2345 lands at (345, 2). Y wraps
// after 700 rows, keeping origins inside the 1024 by 768 window, and neighbouring shapes overlap
// heavily.
float X(int i) { return float(i % 1000); }
float Y(int i) { return float((i / 1000) % 700); }

void BM_FilledCircles(benchmark::State& state) {
    GR_Set_Circle_Precision(24);
    Frames(state, [](int i, TPageEntry*) { GR_Draw_Circle(X(i), Y(i), 8, false); });
}

void BM_FilledRectangles(benchmark::State& state) {
    Frames(state, [](int i, TPageEntry*) { GR_Draw_Rectangle(X(i), Y(i), X(i) + 12, Y(i) + 12, false); });
}

void BM_Lines(benchmark::State& state) {
    Frames(state, [](int i, TPageEntry*) { GR_Draw_Line(X(i), Y(i), X(i) + 20, Y(i) + 7); });
}

void BM_UserPrimitiveFans(benchmark::State& state) {
    Frames(state, [](int i, TPageEntry*) {
        GR_Primitive_Begin(6, -1);
        // k & 3 makes the y offsets run 0, 1, 2, 3, 0, 1, 2, 3 while x keeps growing, so the eight
        // vertices do not fall on one line.
        for (int k = 0; k < 8; ++k) GR_Primitive_Vertex(X(i) + float(k), Y(i) + float(k & 3));
        GR_Primitive_End();
    });
}

void BM_PageEntryQuadsTurned(benchmark::State& state) {
    Frames(state, [](int i, TPageEntry* e) {
        // The angle grows by 0.01 per index, so consecutive quads differ in rotation: i = 500
        // gives 5.
        GR_TPage_Draw_Ext(e, 18, 18, X(i), Y(i), 1.5f, 1.5f, float(i) * 0.01f, 0xFFFFFF, 1.0);
    });
}

// As a room's sprites draw by default: plain page-entry draws at fractional places.
void BM_PageEntryQuads(benchmark::State& state) {
    Frames(state, [](int i, TPageEntry* e) { GR_TPage_Draw(e, X(i) + 0.25f, Y(i) + 0.75f); });
}

void BM_PageEntryTiles(benchmark::State& state) {
    // One item is one tiled call, however many quads it yields, so its item rate does not compare
    // with the other page benchmarks.
    Frames(state, [](int i, TPageEntry* e) {
        GR_TPage_Draw_Tiled(e, 0, 0, X(i), Y(i), 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1.0);
    });
}

}  // namespace

// Arg becomes state.range(0), the shapes per frame. UseRealTime bases rates on wall-clock time,
// which includes waiting that the thread's CPU time would leave out.
BENCHMARK(BM_FilledCircles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilledRectangles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lines)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UserPrimitiveFans)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageEntryQuads)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageEntryQuadsTurned)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageEntryTiles)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
