// The run loop's pending changes under load: every instance setting its
// depth in one phase, changing object, being deactivated and re-activated,
// and a `with` over instances re-activated during the phase. Each commit
// runs as the step runs it, after the phase.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Files/Code/Code_Function.h"
#include "Files/Code/Value.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Game.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Census.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_LoadCode.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Services.h"
#include "Platform/Hash.h"

namespace {

// The game's id table, objects of the given depths and a room played as the
// current one; what they replaced comes back afterwards.
struct World {
    explicit World(std::initializer_list<int> depths) : savedHash(g_InstanceHash), savedRoom(g_Run_Room) {
        g_InstanceHash = new CHash<CInstance>(512, HASH_KEEP);
        g_InstanceHash->SetGrowable();  // as the game makes it
        Object_InitTable();
        for (int depth : depths) Object_Get(Object_Add())->m_depth = depth;
        g_Run_Room = &room;
    }
    ~World() {
        Run_ClearPendingLists();
        room.Reset();
        g_Run_Room = savedRoom;
        Object_FreeAll();
        delete g_InstanceHash;
        g_InstanceHash = savedHash;
    }
    CHash<CInstance>* savedHash;
    CRoom* savedRoom;
    CRoom room;
};

// A room of count instances of object 0 at scattered depths, played as the
// current room: its list order is not the order they were made in.
struct Scene {
    explicit Scene(int count) {
        for (int i = 0; i < count; ++i) {
            CInstance* inst = room.CreateInstance(float(i), float(Next() % 100000), 0);
            inst->i_depth = -inst->i_y;
            g_Run_DepthChanges.AddUnique(inst);
        }
        Run_ProcessPending();
    }
    uint32_t Next() { return seed = seed * 1664525u + 1013904223u; }
    // The active instances in list order, as a phase meets them.
    std::vector<CInstance*> Active() const {
        std::vector<CInstance*> out;
        for (CInstance* i = room.m_Active.first; i != nullptr; i = i->m_pNext) out.push_back(i);
        return out;
    }

    World world{0, 10};
    CRoom& room = world.room;
    uint32_t seed = 12345;
};

void Deactivate(CInstance* inst, bool deactivated) {
    inst->i_deactivated = deactivated;
    Run_SelectableChanged();
    g_Run_ActivationChanges.AddUnique(inst);
    g_Run_ActivationChanged = true;
}

// depth = -y for every instance, y moving each step.
void BM_EveryInstanceSetsDepth(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    for (auto _ : state) {
        for (CInstance* inst : scene.Active()) {
            inst->i_y = float(scene.Next() % 100000);
            inst->i_depth = -inst->i_y;
            g_Run_DepthChanges.AddUnique(inst);
        }
        Run_ProcessPending();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EveryInstanceSetsDepth)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// instance_change back and forth between two objects of different depths,
// each instance in its own event, in list order.
void BM_EveryInstanceChangesObject(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    int32_t to = 1;
    for (auto _ : state) {
        for (CInstance* inst : scene.Active()) inst->ChangeObject(to);
        Run_ProcessPending();
        to ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EveryInstanceChangesObject)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Every instance deactivated in one phase, then re-activated in the next.
void BM_EveryInstanceDeactivatedAndBack(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    for (auto _ : state) {
        for (CInstance* inst : scene.Active()) Deactivate(inst, true);
        Run_ProcessPending();
        for (CInstance* i = scene.room.m_Deactivated.first; i != nullptr; i = i->m_pNext) Deactivate(i, false);
        Run_ProcessPending();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EveryInstanceDeactivatedAndBack)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// with (object) over instances re-activated during the phase: not in the
// object's lists until the commit, so each is met through the pending list.
void BM_WithOverReactivated(benchmark::State& state) {
    const int count = int(state.range(0));
    Scene scene(count);
    for (CInstance* inst : scene.Active()) Deactivate(inst, true);
    Run_ProcessPending();
    std::vector<CInstance*> out(size_t(count) + 1);
    for (auto _ : state) {
        for (CInstance* i = scene.room.m_Deactivated.first; i != nullptr; i = i->m_pNext) Deactivate(i, false);
        const int32_t found = Run_CollectInstances(0, out.data(), int32_t(out.size()));
        if (found != count) state.SkipWithError("the with did not meet every re-activated instance");
        // Undone before the commit: the next round finds them deactivated again.
        for (CInstance* i = scene.room.m_Deactivated.first; i != nullptr; i = i->m_pNext) i->i_deactivated = true;
        Run_ClearPendingLists();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_WithOverReactivated)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A room change carrying count persistent instances from one room to the
// next and back: each carried instance is matched by id against the room
// it enters.
void BM_RoomChangeCarriesPersistent(benchmark::State& state) {
    const int count = int(state.range(0));
    CHash<CInstance>* savedHash = g_InstanceHash;
    g_InstanceHash = new CHash<CInstance>(512, HASH_KEEP);
    g_InstanceHash->SetGrowable();
    Object_InitTable();
    Object_Add();
    Room_InitGlobals();
    const int32_t rooms[2] = {Room_Add(), Room_Add()};
    Run_Init();
    Run_StartRoom(rooms[0], false);
    for (int i = 0; i < count; ++i) g_Run_Room->CreateInstance(float(i), float(i), 0)->i_persistent = true;
    int side = 0;
    for (auto _ : state) {
        Run_EndRoom(false);
        side ^= 1;
        Run_StartRoom(rooms[side], false);
    }
    state.SetItemsProcessed(state.iterations() * count);
    Run_EndGame();
    Run_FreePersistentCopies();
    Run_ClearPendingLists();
    Room_FreeAll();
    Object_FreeAll();
    delete g_InstanceHash;
    g_InstanceHash = savedHash;
}
BENCHMARK(BM_RoomChangeCarriesPersistent)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// instance_exists as game code calls it.
struct Exists {
    Exists() {
        InitGameFunctions();
        int32_t id = -1;
        if (Code_Function_Find("instance_exists", &id)) routine = Code_Function_Get(id)->routine;
    }
    ~Exists() { Code_Function_Free(); }
    bool operator()(int32_t selector) const {
        VMValue arg = {}, result = {};
        Value_SetReal(&arg, selector);
        routine(&result, nullptr, nullptr, 1, &arg);
        return result.real != 0;
    }
    BuiltinRoutine routine = nullptr;
};

// count instances of object 0 deactivated one by one in a step, each followed
// by instance_exists(1) for an object whose one instance is deactivated; then
// that instance re-activated and instance_exists(1) asked count times. Every
// answer comes from the pending activation list.
void BM_ExistsWhileDeactivating(benchmark::State& state) {
    const int count = int(state.range(0));
    Scene scene(count);
    Exists exists;
    CInstance* lone = scene.room.CreateInstance(0, 0, 1);
    Deactivate(lone, true);
    Run_ProcessPending();
    const std::vector<CInstance*> many = scene.Active();
    for (auto _ : state) {
        for (CInstance* inst : many) {
            Deactivate(inst, true);
            if (exists(1)) state.SkipWithError("a deactivated object was found");
        }
        Deactivate(lone, false);
        for (int i = 0; i < count; ++i)
            if (!exists(1)) state.SkipWithError("a re-activated object was not found");
        // Undone before the commit: the next round starts as this one did.
        for (CInstance* inst : many) inst->i_deactivated = false;
        lone->i_deactivated = true;
        Run_ClearPendingLists();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ExistsWhileDeactivating)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// count instances made (untimed) in a room under the game's id table, each
// met as `with (id)` meets it, then every one destroyed and the room's marked
// instances taken out.
void BM_WithIdAndDestroyEvery(benchmark::State& state) {
    const int count = int(state.range(0));
    World world{0};
    CRoom& room = world.room;
    std::vector<CInstance*> made(static_cast<size_t>(count));
    for (auto _ : state) {
        // Making them is not what is measured.
        state.PauseTiming();
        for (int i = 0; i < count; ++i) made[size_t(i)] = room.CreateInstance(float(i), float(i), 0);
        state.ResumeTiming();
        for (CInstance* inst : made)
            if (Run_FindActiveInstance(inst->i_id) != inst) state.SkipWithError("with (id) missed");
        for (CInstance* inst : made) Command_DestroyInstance(inst);
        Run_ProcessPending();
        room.RemoveMarkedInstances();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_WithIdAndDestroyEvery)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// count instances of object 0 each changing into object 1 in its own event,
// each then asking for object 2 (one instance, no change pending into it), as
// instance_exists and with do.
void BM_SelectionsWhileChangesPending(benchmark::State& state) {
    const int count = int(state.range(0));
    World world{0, 0, 0};
    std::vector<CInstance*> made(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) made[size_t(i)] = world.room.CreateInstance(float(i), float(i), 0);
    world.room.CreateInstance(0, 0, 2);
    std::vector<CInstance*> out(16);
    int32_t to = 1;
    for (auto _ : state) {
        for (CInstance* inst : made) {
            inst->ChangeObject(to);
            if (Instance_SelectFirst(2, nullptr, nullptr, SelfOther::AsObject) == nullptr)
                state.SkipWithError("object 2 missed");
            benchmark::DoNotOptimize(Run_CollectInstances(2, out.data(), int32_t(out.size())));
        }
        Run_ProcessPending();
        to ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SelectionsWhileChangesPending)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Objects of a World made children of the first one.
void Parent(std::initializer_list<int32_t> children, int32_t parent) {
    for (int32_t child : children) {
        CObject* object = Object_Get(child);
        object->m_parentIndex = parent;
        object->m_pParent = Object_Get(parent);
    }
}

// instance_number as game code calls it.
struct Number {
    Number() {
        InitGameFunctions();
        int32_t id = -1;
        if (Code_Function_Find("instance_number", &id)) routine = Code_Function_Get(id)->routine;
    }
    ~Number() { Code_Function_Free(); }
    double operator()(int32_t selector) const {
        VMValue arg = {}, result = {};
        Value_SetReal(&arg, selector);
        routine(&result, nullptr, nullptr, 1, &arg);
        return result.real;
    }
    BuiltinRoutine routine = nullptr;
};

// count instances of object 1 (a child of 0) each changing into object 2
// (another child of 0) in its own event and then counting object 0, the
// parent of both; the next round changes them back.
void BM_ChangeAndCountTheParent(benchmark::State& state) {
    const int count = int(state.range(0));
    World world{0, 0, 0};
    Parent({1, 2}, 0);
    std::vector<CInstance*> made(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) made[size_t(i)] = world.room.CreateInstance(float(i), float(i), 1);
    Number number;
    int32_t to = 2;
    for (auto _ : state) {
        for (CInstance* inst : made) {
            inst->ChangeObject(to);
            if (number(0) != count) state.SkipWithError("the parent's count is wrong");
        }
        Run_ProcessPending();
        to ^= 3;
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ChangeAndCountTheParent)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Two instances change into objects 1 and 2 (children of 0) and count
// instances of object 3 change into object 4 (no kin), each then met by a
// `with (0)` and a selection of 0, which meet the first two.
void BM_WithWhileChangesIntoSeveralOfAFamily(benchmark::State& state) {
    const int count = int(state.range(0));
    World world{0, 0, 0, 0, 0};
    Parent({1, 2}, 0);
    std::vector<CInstance*> made(static_cast<size_t>(count) + 2);
    for (size_t i = 0; i < made.size(); ++i) made[i] = world.room.CreateInstance(float(i), float(i), 3);
    std::vector<CInstance*> out(16);
    for (auto _ : state) {
        made[0]->ChangeObject(1);
        made[1]->ChangeObject(2);
        for (size_t i = 2; i < made.size(); ++i) {
            made[i]->ChangeObject(4);
            if (Run_CollectInstances(0, out.data(), int32_t(out.size())) != 2) state.SkipWithError("with (0) missed");
            if (Instance_SelectFirst(0, nullptr, nullptr, SelfOther::AsObject) != made[0])
                state.SkipWithError("the selection missed");
        }
        // Undone before the commit: the next round starts as this one did.
        for (CInstance* inst : made) inst->ChangeObject(3);
        Run_ProcessPending();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_WithWhileChangesIntoSeveralOfAFamily)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// count instances changed into object 1, then each changed again into
// object 2 in its own event and asking instance_exists(3), an object with no
// instance.
void BM_ExistsAfterChangingAgain(benchmark::State& state) {
    const int count = int(state.range(0));
    World world{0, 0, 0, 0};
    std::vector<CInstance*> made(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) made[size_t(i)] = world.room.CreateInstance(float(i), float(i), 0);
    Exists exists;
    for (auto _ : state) {
        for (CInstance* inst : made) inst->ChangeObject(1);
        for (CInstance* inst : made) {
            inst->ChangeObject(2);
            if (exists(3)) state.SkipWithError("an object with no instance was found");
        }
        for (CInstance* inst : made) inst->ChangeObject(0);
        Run_ProcessPending();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ExistsAfterChangingAgain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Every instance of object 0 deactivated, then instance_exists(0) asked count
// times in the same step.
void BM_ExistsAfterDeactivatingTheObject(benchmark::State& state) {
    const int count = int(state.range(0));
    Scene scene(count);
    Exists exists;
    const std::vector<CInstance*> many = scene.Active();
    for (auto _ : state) {
        for (CInstance* inst : many) Deactivate(inst, true);
        for (int i = 0; i < count; ++i)
            if (exists(0)) state.SkipWithError("a deactivated object was found");
        // Undone before the commit: the next round starts as this one did.
        for (CInstance* inst : many) Deactivate(inst, false);
        Run_ClearPendingLists();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ExistsAfterDeactivatingTheObject)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// count instances met by one `with` and each destroyed, taken out as the step
// does before drawing, then count made again, every round.
void BM_DestroyEveryThenMakeAsMany(benchmark::State& state) {
    const int count = int(state.range(0));
    World world{0};
    for (int i = 0; i < count; ++i) Command_CreateInstance(0, float(i % 64), float(i / 64));
    std::vector<CInstance*> met(static_cast<size_t>(count));
    for (auto _ : state) {
        const int32_t found = Run_CollectInstances(0, met.data(), int32_t(met.size()));
        if (found != count) state.SkipWithError("the with missed some");
        for (CInstance* inst : met) Command_DestroyInstance(inst);
        Run_ProcessPending();
        world.room.RemoveMarkedInstances();
        for (int i = 0; i < count; ++i) Command_CreateInstance(0, float(i % 64), float(i / 64));
        Run_ProcessPending();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DestroyEveryThenMakeAsMany)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
