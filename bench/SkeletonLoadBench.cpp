// Reading a skeleton file of many bones, each with a slot showing a region
// and a rotation key in one animation: as one chain (each bone the last
// one's child) and flat (every bone a child of the root). Reading should grow
// with the bone count, not with its square.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "Shim/Skeleton/SkeletonRuntime.h"

namespace {

const std::string& SkeletonText(int bones, bool chain) {
    static std::map<std::pair<int, bool>, std::string> made;
    std::string& text = made[{bones, chain}];
    if (!text.empty()) return text;
    std::string list = R"({"name": "b0"})", slots, skin, keys;
    for (int i = 1; i < bones; ++i) {
        const std::string name = "b" + std::to_string(i);
        const std::string parent = chain ? "b" + std::to_string(i - 1) : "b0";
        list += R"(, {"name": ")" + name + R"(", "parent": ")" + parent + R"(", "x": 1, "rotation": 1})";
    }
    for (int i = 0; i < bones; ++i) {
        const std::string name = "b" + std::to_string(i), sep = i > 0 ? ", " : "";
        slots += sep + R"({"name": "s)" + std::to_string(i) + R"(", "bone": ")" + name + R"(", "attachment": "sq"})";
        skin += sep + R"("s)" + std::to_string(i) + R"(": {"sq": {"width": 8, "height": 8}})";
        keys += sep + "\"" + name + R"(": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]})";
    }
    text = R"({"bones": [)" + list + R"(], "slots": [)" + slots + R"(], "skins": {"default": {)" + skin +
           R"(}}, "animations": {"turn": {"bones": {)" + keys + "}}}}";
    return text;
}

void Read(benchmark::State& state, bool chain) {
    static const char* const kAtlas = "p.png\nsize: 16,16\nsq\n  xy: 0, 0\n  size: 8, 8\n";
    skel::Atlas atlas;
    std::string error;
    if (!atlas.Read(kAtlas, std::strlen(kAtlas), "", nullptr, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string& text = SkeletonText(int(state.range(0)), chain);
    for (auto _ : state) {
        std::unique_ptr<skel::SkeletonData> data = skel::ReadSkeletonJson(text.data(), text.size(), &atlas, &error);
        if (data == nullptr) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(data.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SkeletonReadChain(benchmark::State& state) { Read(state, true); }
void BM_SkeletonReadFlat(benchmark::State& state) { Read(state, false); }

BENCHMARK(BM_SkeletonReadChain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonReadFlat)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
