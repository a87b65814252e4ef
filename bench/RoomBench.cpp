// The room's instance lists under load: creating instances at mixed depths
// (each placed by a walk of the depth-ordered list), removing the destroyed
// ones before drawing, and finding tiles by id.
#include <benchmark/benchmark.h>

#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Platform/Hash.h"

namespace {

struct Scene {
    Scene() {
        saved = g_InstanceHash;
        g_InstanceHash = new CHash<CInstance>(512, HASH_KEEP);
        Object_InitTable();
        for (int depth : {-10, 0, 10, 20}) Object_Get(Object_Add())->m_depth = depth;
    }
    ~Scene() {
        room.Reset();
        Object_FreeAll();
        delete g_InstanceHash;
        g_InstanceHash = saved;
    }
    CRoom room;
    CHash<CInstance>* saved;
};

void BM_CreateInstancesAtMixedDepths(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        Scene scene;
        for (int i = 0; i < count; ++i) scene.room.CreateInstance(float(i), 0, i % 4);
        benchmark::DoNotOptimize(scene.room.m_Active.first);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CreateInstancesAtMixedDepths)->Arg(100)->Arg(1000);

void BM_RemoveEveryOtherMarked(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Scene scene;
        int n = 0;
        for (int i = 0; i < count; ++i) scene.room.CreateInstance(0, 0, i % 4)->i_marked = (n++ % 2) == 0;
        state.ResumeTiming();
        scene.room.RemoveMarkedInstances();
        benchmark::DoNotOptimize(scene.room.m_Active.count);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RemoveEveryOtherMarked)->Arg(1000);

void BM_FindTileById(benchmark::State& state) {
    CRoom room;
    RoomTile tile;
    for (int i = 0; i < 2000; ++i) room.AddTile(tile);
    const int32_t last = room.m_pTiles[1999].id;
    const int32_t first = room.m_pTiles[0].id;
    int32_t flip = 0;
    for (auto _ : state) {
        // Alternating ids defeat the last-found cache: the worst case.
        benchmark::DoNotOptimize(room.FindTile((flip ^= 1) ? last : first));
    }
}
BENCHMARK(BM_FindTileById);

}  // namespace
