// Particle systems of 10,000 and 100,000 particles updated (all seven passes,
// with gravity, wiggles and a stream) and drawn through the batcher once a
// frame on the OpenGL device, headless under SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Platform/EmbeddedImages.h"
#include "Shim/D3D9/D3D9Shim.h"

namespace {

// A system holding `count` particles that never die, moving and wiggling.
int32_t FilledSystem(int count) {
    // The type, system and emitter are all made here but only the system id is returned, so
    // callers cannot free the type one by one and fall back on Particle_Clear.
    const int32_t t = ParticleType_Create();
    ParticleType_Shape(t, 1);
    ParticleType_Size(t, 0.1f, 0.3f, 0, 0.05f);
    ParticleType_Speed(t, 0.5f, 2, 0, 0.2f);
    ParticleType_Direction(t, 0, 360, 0, 10);
    ParticleType_Gravity(t, 0.01f, 270);
    ParticleType_Colour2(t, 0x0000FF, 0xFF0000);
    ParticleType_Alpha2(t, 1, 0.2f);
    // Both bounds are 1 << 30 (1,073,741,824), so the burst's count holds for the whole run, which
    // the items-processed figures depend on.
    ParticleType_Life(t, 1 << 30, 1 << 30);
    const int32_t ps = ParticleSystem_Create();
    const int32_t e = ParticleEmitter_Create(ps);
    ParticleEmitter_Region(ps, e, 0, 1024, 0, 768, 1, 1);
    ParticleEmitter_Burst(ps, e, t, count);
    return ps;
}

void BM_ParticleUpdate(benchmark::State& state) {
    Particle_Clear();
    const int32_t ps = FilledSystem(int(state.range(0)));
    for (auto _ : state) {
        ParticleSystem_Update(ps);
        benchmark::DoNotOptimize(ParticleSystem_ParticleCount(ps));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    Particle_Clear();
}

void BM_ParticleUpdateAndDraw(benchmark::State& state) {
    void* window = Shim_CreateGameWindow("bench", 1024, 768, false);
    // The || stops before GR_D3D_Init when there is no window, so the failure path may hold a null
    // window and destroys it only if it exists.
    if (!window || !GR_D3D_Init(window, 1024, 768, 0)) {
        state.SkipWithError("no OpenGL device (run with SDL_VIDEODRIVER=offscreen)");
        if (window) Shim_DestroyGameWindow(window);
        return;
    }
    int size = 0;
    const unsigned char* table = EmbeddedImages_BuiltinTable(&size);
    EmbeddedImages_Set(table, size);
    Particle_Clear();
    Particle_CreateTextures();
    const int32_t ps = FilledSystem(int(state.range(0)));
    // One frame is drawn ahead of the loop so that first-draw costs stay out of the timing.
    GR_D3D_Start_Frame();
    ParticleSystem_Draw(ps);
    GR_D3D_Finish_Frame(true);
    int64_t drawCalls = 0, frames = 0;
    for (auto _ : state) {
        GR_D3D_Start_Frame();
        ParticleSystem_Update(ps);
        ParticleSystem_Draw(ps);
        // Flushed before the counter is read, so that draws still queued in the batcher are
        // counted in this frame.
        Batch_Flush();
        drawCalls += Batch_GetDrawCallCount();
        GR_D3D_Finish_Frame(true);
        ++frames;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The test avoids 0/0 when no frame ran; 6 calls over 4 frames report 1.5.
    state.counters["draw_calls_per_frame"] = frames ? double(drawCalls) / double(frames) : 0.0;
    // Teardown runs in reverse of setup: particles, then the device, then the window it was made
    // on.
    Particle_Shutdown();
    GR_D3D_Shutdown();
    Shim_DestroyGameWindow(window);
}

}  // namespace

BENCHMARK(BM_ParticleUpdate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleUpdateAndDraw)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
