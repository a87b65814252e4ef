#include "Files/Base/Globals.h"

#include "Files/Base/Common.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Physics/PhysicsWorld.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

namespace {

// One row per global, in construction order; teardown walks the rows
// backwards. The consoles need no row: they are constant-initialised and
// usable before anything here runs. Owners add their tables as rows in this
// order: declared-global flags, random generator, render-state cache,
// surface table, instance-id table, room table, room names, room order,
// audio voices, emitters, sounds and counters, the audio source pool, legacy
// sounds, external function definitions, live rooms, the three pending
// lists, carried persistent instances, render-target stack, frustum planes,
// registry emulation, physics fixtures and joints.
struct GlobalRow {
    void (*construct)();
    void (*destroy)();
};

void FreeDeclaredFlags() {
    MemoryManager::Free(GlobalDeclaredFlags);
    GlobalDeclaredFlags = nullptr;
    GlobalDeclaredFlagCount = 0;
}

void SeedRandom() { Random_Seed(0); }

void CreateInstanceHash() {
    if (g_InstanceHash == nullptr) {
        g_InstanceHash = new CHash<CInstance>(512, HASH_DELETE);
        // Nothing walks the table, so it may grow: looking ids up and taking
        // instances out stay constant however many a room holds.
        g_InstanceHash->SetGrowable();
    }
}

void FreeInstanceHash() {
    delete g_InstanceHash;
    g_InstanceHash = nullptr;
}

constexpr GlobalRow kRows[] = {
    {nullptr, FreeDeclaredFlags},
    {SeedRandom, nullptr},
    {CreateInstanceHash, FreeInstanceHash},
    {nullptr, Physics_FreeTables},
};

bool g_constructed = false;

}  // namespace

void Globals_Construct() {
    if (g_constructed) return;
    g_constructed = true;
    for (const GlobalRow& row : kRows)
        if (row.construct) row.construct();
}

void Globals_Destroy() {
    if (!g_constructed) return;
    g_constructed = false;
    for (size_t i = sizeof kRows / sizeof kRows[0]; i-- > 0;)
        if (kRows[i].destroy) kRows[i].destroy();
}
