// What sprites made at run time cost as a game makes more of them, on the
// OpenGL device headless (SDL_VIDEODRIVER=offscreen): sprites made and
// deleted oldest or newest first, a strip cut into one-pixel frames and
// deleted, a sprite merged into itself, frames appended one by one, a
// texture made and freed over many rounds and page-entry handles taken. Each runs at two sizes ten times
// apart: a cost that grows with what was made before takes far more than
// ten times as long at the larger size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Platform/TBitmap.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3D9/D3D9Shim.h"

namespace {

// Graphics on the OpenGL device for one benchmark, and everything made
// there freed after it.
class Device {
public:
    explicit Device(benchmark::State& state) {
        m_window = Shim_CreateGameWindow("bench", 320, 240, false);
        if (!m_window || !GR_D3D_Init(m_window, 320, 240, 0)) {
            state.SkipWithError("no OpenGL device (run with SDL_VIDEODRIVER=offscreen)");
            return;
        }
        Sprite_Clear();
        m_ok = true;
    }
    ~Device() {
        Sprite_Clear();
        if (m_ok) {
            GR_Texture_Free_All();
            GR_D3D_Shutdown();
        }
        if (m_window) Shim_DestroyGameWindow(m_window);
    }
    bool Ok() const { return m_ok; }

private:
    void* m_window = nullptr;
    bool m_ok = false;
};

// A new sprite of frames one-pixel frames cut from a strip, as sprite_add
// makes it from a decoded image.
int StripSprite(const std::vector<uint32_t>& strip, int frames) {
    const int index = Sprite_AddNew();
    Sprite_Get(index)->LoadFromImage(strip.data(), int(strip.size()), 1, frames, false, false, false, 0, 0, true);
    return index;
}

std::vector<uint32_t> Strip(int width) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) pixels[size_t(i)] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    return pixels;
}

// Sprites of one 8 x 8 frame each, made untimed, then deleted in the timed part.
void DeleteSprites(benchmark::State& state, bool oldestFirst) {
    Device device(state);
    if (!device.Ok()) return;
    const int count = int(state.range(0));
    const std::vector<uint32_t> frame(64, 0xFFFF0000u);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<int> made;
        for (int i = 0; i < count; ++i) {
            const int index = Sprite_AddNew();
            Sprite_Get(index)->LoadFromImage(frame.data(), 8, 8, 1, true, false, false, 0, 0, true);
            made.push_back(index);
        }
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) Sprite_Delete(made[size_t(oldestFirst ? i : count - 1 - i)]);
    }
    state.counters["us_per_sprite"] =
        benchmark::Counter(double(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SpritesDeletedOldestFirst(benchmark::State& state) { DeleteSprites(state, true); }
void BM_SpritesDeletedNewestFirst(benchmark::State& state) { DeleteSprites(state, false); }

// Making the sprites while all the earlier ones still hold their textures.
void BM_SpritesMadeWhileOthersLive(benchmark::State& state) {
    Device device(state);
    if (!device.Ok()) return;
    const int count = int(state.range(0));
    const std::vector<uint32_t> frame(64, 0xFFFF0000u);
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            const int index = Sprite_AddNew();
            Sprite_Get(index)->LoadFromImage(frame.data(), 8, 8, 1, true, false, false, 0, 0, true);
        }
        state.PauseTiming();
        Sprite_Clear();
        state.ResumeTiming();
    }
    state.counters["us_per_sprite"] =
        benchmark::Counter(double(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A strip of N x 1 pixels cut into N one-pixel frames, as sprite_add(file, N, ...).
void BM_SpriteStripAdded(benchmark::State& state) {
    Device device(state);
    if (!device.Ok()) return;
    const int frames = int(state.range(0));
    const std::vector<uint32_t> strip = Strip(frames);
    bool made = true;
    for (auto _ : state) {
        const int index = StripSprite(strip, frames);
        state.PauseTiming();
        made = made && Sprite_Get(index)->m_numTextures == frames;
        Sprite_Delete(index);
        state.ResumeTiming();
    }
    if (!made) state.SkipWithError("the strip was not cut into its frames");
}

// The same sprite deleted.
void BM_SpriteStripDeleted(benchmark::State& state) {
    Device device(state);
    if (!device.Ok()) return;
    const int frames = int(state.range(0));
    const std::vector<uint32_t> strip = Strip(frames);
    for (auto _ : state) {
        state.PauseTiming();
        const int index = StripSprite(strip, frames);
        state.ResumeTiming();
        Sprite_Delete(index);
    }
}

// A sprite of N one-pixel frames of its own (no textures yet: the merge
// makes them all) merged into itself: N frames appended.
void BM_SpriteMergedIntoItself(benchmark::State& state) {
    Device device(state);
    if (!device.Ok()) return;
    const int frames = int(state.range(0));
    bool doubled = true;
    for (auto _ : state) {
        state.PauseTiming();
        CSprite* sprite = Sprite_Get(Sprite_AddNew());
        sprite->m_bitmaps = new CBitmap32*[size_t(frames)];
        for (int i = 0; i < frames; ++i) sprite->m_bitmaps[i] = CBitmap32::CBitmap32_Fill(1, 1, uint32_t(i));
        sprite->m_numBitmaps = sprite->m_numFrames = frames;
        state.ResumeTiming();
        sprite->Merge(sprite);
        state.PauseTiming();
        doubled = doubled && sprite->m_numFrames == 2 * frames;
        Sprite_Delete(sprite->m_index);
        state.ResumeTiming();
    }
    if (!doubled) state.SkipWithError("the merge did not double the frames");
}

// Frames appended one at a time, as sprite_add_from_surface does: each
// append makes its own frame's records alone. With masks (a precise
// sprite) and without (not precise: no mask is made, yet the frame arrays
// must keep their room).
void BM_SpriteFramesAppendedOneByOne(benchmark::State& state) {
    Device device(state);
    if (!device.Ok()) return;
    const int frames = int(state.range(0));
    const bool masks = state.range(1) != 0;
    const std::vector<uint32_t> pixels(64, 0xFF00FF00u);
    BitmapLoader* loader = BitmapLoader_Create(pixels.data(), 8, 8);
    auto* frame = static_cast<TBitmap*>(loader->GetBitmap(0));
    bool shaped = true;
    for (auto _ : state) {
        CSprite* sprite = Sprite_Get(Sprite_AddNew());
        sprite->m_precise = masks;
        for (int i = 0; i < frames; ++i) sprite->AddFrameFromBitmap(frame, false, false, true);
        state.PauseTiming();
        shaped = shaped && sprite->m_numFrames == frames && sprite->m_hasMasks == masks;
        Sprite_Delete(sprite->m_index);
        state.ResumeTiming();
    }
    if (!shaped) state.SkipWithError("the sprite did not come out with its frames and masks");
    delete frame;
    delete loader;
}

// The process's resident size now ("VmRSS:") or at its peak ("VmHWM:"), in MB.
double ResidentMB(const char* key) {
    double kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, key, std::strlen(key)) == 0) kb = std::atof(line + std::strlen(key));
        std::fclose(f);
    }
    return kb / 1024.0;
}

// A texture made and freed with nothing made between, as a game making and
// deleting a background each step does: what the process holds after the
// rounds above what it held before (the device warmed up), its peak, and how
// long the next two textures made take.
void BM_TextureMadeAndFreed(benchmark::State& state) {
    Device device(state);
    if (!device.Ok()) return;
    const int64_t rounds = state.range(0);
    const int first = GR_Texture_Create(2, 2, false);
    GR_Texture_Free(first);
    for (int i = 0; i < 1000; ++i) GR_Texture_Free(GR_Texture_Create(2, 2, false));
    MemoryManager_TrimHeap();
    const double before = ResidentMB("VmRSS:");
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);  // the peak starts again from here
        std::fclose(f);
    }
    double next = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < rounds; ++i) GR_Texture_Free(GR_Texture_Create(2, 2, false));
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const int id = GR_Texture_Create(2, 2, false);
        const int second = GR_Texture_Create(2, 2, false);
        next = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (id != first) state.SkipWithError("the freed id was not taken again");
        GR_Texture_Free(second);
        GR_Texture_Free(id);
        state.ResumeTiming();
    }
    const double peak = ResidentMB("VmHWM:");
    MemoryManager_TrimHeap();
    state.counters["peak_MB"] = peak - before;
    state.counters["held_MB"] = ResidentMB("VmRSS:") - before;
    state.counters["next_ms"] = next;
}

// A game at the last texture id: each round a texture is refused (with its
// error, kept off the terminal here) and one freed and made again in the
// id that frees. The table is filled with ids that hold no device texture.
// What the process holds after the rounds above what it held before, and its peak.
void BM_TexturesRefusedAtTheIdLimit(benchmark::State& state) {
    Device device(state);
    if (!device.Ok()) return;
    const int64_t rounds = state.range(0);
    const uint8_t quiet = SuppressErrorOutput;
    SuppressErrorOutput = 1;
    std::vector<int> empties;
    while (GR_Texture_Has_Room()) empties.push_back(GR_Texture_Take_Empty());
    GR_Texture_Free(empties.back());
    int last = GR_Texture_Create(2, 2, false);
    if (GR_Texture_Create(2, 2, false) != -1) state.SkipWithError("a texture past the last id was made");
    MemoryManager_TrimHeap();
    const double before = ResidentMB("VmRSS:");
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    for (auto _ : state) {
        for (int64_t i = 0; i < rounds; ++i) {
            benchmark::DoNotOptimize(GR_Texture_Create(2, 2, false));
            GR_Texture_Free(last);
            last = GR_Texture_Create(2, 2, false);
        }
    }
    if (last != TEXTURE_ID_LIMIT - 1) state.SkipWithError("the freed last id was not taken again");
    const double peak = ResidentMB("VmHWM:");
    MemoryManager_TrimHeap();
    state.counters["peak_MB"] = peak - before;
    state.counters["held_MB"] = ResidentMB("VmRSS:") - before;
    SuppressErrorOutput = quiet;
    ErrorOccurred = 0;
}

// Page-entry handles taken for 1,000 new entries while others hold theirs,
// as sprite_get_texture of sprites made at run time does.
void BM_PageHandlesTakenWhileOthersLive(benchmark::State& state) {
    const size_t live = size_t(state.range(0));
    std::vector<TPageEntry> held(live), fresh(1000);
    for (TPageEntry& e : held) GR_TPage_Handle(&e);
    for (auto _ : state) {
        for (TPageEntry& e : fresh) benchmark::DoNotOptimize(GR_TPage_Handle(&e));
        state.PauseTiming();
        for (TPageEntry& e : fresh) GR_TPage_Forget(&e);
        state.ResumeTiming();
    }
    GR_TPage_Forget_All();
}

}  // namespace

BENCHMARK(BM_SpritesDeletedOldestFirst)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpritesDeletedNewestFirst)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpritesMadeWhileOthersLive)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpriteStripAdded)->Arg(3200)->Arg(32000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpriteStripDeleted)->Arg(3200)->Arg(32000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpriteMergedIntoItself)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpriteFramesAppendedOneByOne)->ArgNames({"frames", "masks"})->ArgsProduct({{100, 1000, 10000, 100000}, {1, 0}})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextureMadeAndFreed)->Arg(200000)->Arg(2000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TexturesRefusedAtTheIdLimit)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageHandlesTakenWhileOthersLive)->Arg(10000)->Arg(100000)->Iterations(20)->Unit(benchmark::kMillisecond);
