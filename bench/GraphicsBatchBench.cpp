// Textured quads per frame through the batcher on the OpenGL device, headless
// under SDL_VIDEODRIVER=offscreen: quads per second and draw calls per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Shim/D3D9/D3D9Shim.h"

namespace {

// Six vertices a quad as a triangle list, or four through the quad list.
void TexturedQuads(benchmark::State& state, bool indexed) {
    const int quads = int(state.range(0));
    void* window = Shim_CreateGameWindow("bench", 1024, 768, false);
    // The device is made on the window, so the window comes first; if only the device fails, the
    // window still has to be destroyed before returning.
    if (!window || !GR_D3D_Init(window, 1024, 768, 0)) {
        state.SkipWithError("no OpenGL device (run with SDL_VIDEODRIVER=offscreen)");
        if (window) Shim_DestroyGameWindow(window);
        return;
    }
    std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFF);
    Texture* tex = Texture_CreateFromPixels(pixels.data(), 64, 64, nullptr);
    int64_t drawCalls = 0, frames = 0;
    // One frame first, so compiling the fixed-function program is not measured.
    GR_D3D_Start_Frame();
    Batch_Alloc(4, tex, 24, 6);
    GR_D3D_Finish_Frame(true);
    for (auto _ : state) {
        GR_D3D_Start_Frame();
        for (int i = 0; i < quads; ++i) {
            // Quads advance one pixel along x and wrap to a new row every 1,000: quad 2345 lands
            // at x 345, y 2. With the 16-pixel size added, the largest corner is 1015 by 715,
            // inside the 1024 by 768 window.
            float x = float(i % 1000), y = float((i / 1000) % 700);
            if (indexed) {
                // Only the four corners are written, clockwise from the top left; no corner is
                // repeated.
                auto* v = static_cast<VertexXYZCUV*>(Batch_Alloc(BATCH_QUADLIST, tex, 24, 4));
                v[0] = {x, y, 0, 0xFFFFFFFF, 0, 0};
                v[1] = {x + 16, y, 0, 0xFFFFFFFF, 1, 0};
                v[2] = {x + 16, y + 16, 0, 0xFFFFFFFF, 1, 1};
                v[3] = {x, y + 16, 0, 0xFFFFFFFF, 0, 1};
                continue;
            }
            auto* v = static_cast<VertexXYZCUV*>(Batch_Alloc(4, tex, 24, 6));
            v[0] = {x, y, 0, 0xFFFFFFFF, 0, 0};
            v[1] = {x + 16, y, 0, 0xFFFFFFFF, 1, 0};
            v[2] = {x + 16, y + 16, 0, 0xFFFFFFFF, 1, 1};
            // The second triangle repeats corners 0 and 2, the shared diagonal, so a quad takes
            // six vertices where the quad list takes four.
            v[3] = {x, y, 0, 0xFFFFFFFF, 0, 0};
            v[4] = {x + 16, y + 16, 0, 0xFFFFFFFF, 1, 1};
            v[5] = {x, y + 16, 0, 0xFFFFFFFF, 0, 1};
        }
        // Flushed before the count is read, so quads still waiting in the batch are included in
        // this frame's draw calls.
        Batch_Flush();
        drawCalls += Batch_GetDrawCallCount();
        GR_D3D_Finish_Frame(true);
        ++frames;
    }
    state.SetItemsProcessed(state.iterations() * quads);
    // The counter holds the total of quads and the library divides it by elapsed time: 50 frames
    // of 1,000 quads in 0.1 s give 500,000.
    state.counters["quads_per_second"] = benchmark::Counter(double(state.iterations()) * quads, benchmark::Counter::kIsRate);
    state.counters["draw_calls_per_frame"] = frames ? double(drawCalls) / double(frames) : 0.0;
    // Released in the reverse of the order they were made: texture, device, then window.
    Texture_Free(tex);
    GR_D3D_Shutdown();
    Shim_DestroyGameWindow(window);
}

void BM_TexturedQuads(benchmark::State& state) { TexturedQuads(state, false); }
void BM_IndexedQuads(benchmark::State& state) { TexturedQuads(state, true); }

}  // namespace

// Rates use wall-clock time, so time the main thread spends waiting on the driver counts too.
BENCHMARK(BM_TexturedQuads)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IndexedQuads)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
