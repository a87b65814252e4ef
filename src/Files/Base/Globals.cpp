#include "Files/Base/Globals.h"

#include "Files/Base/Common.h"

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

void SeedRandom() { Random_Seed(0); }

constexpr GlobalRow kRows[] = {
    {SeedRandom, nullptr},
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
