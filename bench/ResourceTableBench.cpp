// What one add to a resource table costs as the table grows: paths added by
// path_add, and sprites added and deleted in turn (a deleted sprite keeps
// its slot, so the table grows by one each cycle). Each run fills the table
// to its size untimed, then times a batch of adds from there.
#include <benchmark/benchmark.h>

#include "Files/Path/Path_Main.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

constexpr int kAdds = 1000;

void BM_PathAddAtSize(benchmark::State& state) {
    Path_Init();
    for (int64_t i = 0; i < state.range(0); ++i) Path_Add();
    for (auto _ : state) benchmark::DoNotOptimize(Path_Add());
    state.SetItemsProcessed(state.iterations());
    Path_Init();
}
BENCHMARK(BM_PathAddAtSize)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(400000)->Iterations(kAdds);

void BM_SpriteAddDeleteAtSize(benchmark::State& state) {
    Sprite_Clear();
    for (int64_t i = 0; i < state.range(0); ++i) Sprite_Delete(Sprite_AddNew());
    for (auto _ : state) benchmark::DoNotOptimize(Sprite_Delete(Sprite_AddNew()));
    state.SetItemsProcessed(state.iterations());
    Sprite_Clear();
}
BENCHMARK(BM_SpriteAddDeleteAtSize)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(400000)->Iterations(kAdds);

}  // namespace
