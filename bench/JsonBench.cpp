// json_encode's cost on a chain of maps each naming the next one twice: the
// text doubles at every level, the work and memory must not.
#include <benchmark/benchmark.h>

#include "Files/Code/Value.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_Json.h"
#include "Files/Support/DS_Map.h"

namespace {

int32_t NewMap() {
    const int32_t index = DS_Map_AllocIndex();
    DS_MapTable.slots[index] = new CDS_Map();
    return index;
}

// Depth 20 writes a text of 19 MB; depth 30 would pass the longest string
// and is refused once counted.
void BM_JsonEncodeMapNamedTwicePerLevel(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const int32_t top = NewMap();
    int32_t map = top;
    for (int i = 0; i < depth; ++i) {
        const int32_t next = NewMap();
        for (const char* name : {"a", "b"}) {
            VMValue key{}, value{};
            Value_SetString(&key, name);
            Value_SetReal(&value, next);
            value.kind |= VALUE_MARK_MAP;
            DS_MapTable.slots[map]->Add(&key, &value);
            Value_Free(&key);
        }
        map = next;
    }
    for (auto _ : state) {
        VMValue text{};
        benchmark::DoNotOptimize(Json_MapToText(top, &text));
        Value_Free(&text);
    }
    DS_FreeAllTables();
}
BENCHMARK(BM_JsonEncodeMapNamedTwicePerLevel)->Arg(20)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
