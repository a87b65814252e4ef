// Precise collision between two 64 x 64 masked sprites whose boxes overlap
// fully but whose pixels never meet: the worst case scans the whole overlap,
// on the integer path and on the scaled one.
#include <benchmark/benchmark.h>

#include "Files/Sprite/Sprite_Class.h"
#include "Platform/MemoryManager.h"

namespace {

template <typename Solid>
CSprite* Masked(Solid solid) {
    auto* s = new CSprite;
    s->m_width = s->m_height = 64;
    s->m_numFrames = 1;
    s->m_masks = new SpriteMask[1];
    s->m_numMasks = 1;
    s->m_masks[0].size = 64 * 64;
    s->m_masks[0].bytes = static_cast<uint8_t*>(MEM_ALLOC(64 * 64));
    for (int i = 0; i < 64 * 64; ++i) s->m_masks[0].bytes[i] = solid(i % 64, i / 64) ? 1 : 0;
    s->m_hasMasks = true;
    return s;
}

void Collide(benchmark::State& state, float scale) {
    CSprite* a = Masked([](int u, int) { return u < 32; });
    CSprite* b = Masked([](int u, int) { return u >= 32; });
    const int32_t box[4] = {0, 0, 63, 63};
    const SpritePlace pa{0, box, 0, 0, 1, 1, 0}, pb{0, box, 0, 0, scale, scale, 0};
    for (auto _ : state) benchmark::DoNotOptimize(a->CollisionSprite(pa, b, pb));
    delete a;
    delete b;
}

void BM_SpriteCollisionUnscaled(benchmark::State& state) { Collide(state, 1); }
void BM_SpriteCollisionScaled(benchmark::State& state) { Collide(state, 1.01f); }

BENCHMARK(BM_SpriteCollisionUnscaled);
BENCHMARK(BM_SpriteCollisionScaled);

}  // namespace
