// Atlas text from the fuzzer's bytes: pages and regions with their page coordinates.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Shim/Skeleton/SkeletonRuntime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    skel::Atlas atlas;
    std::string error;
    if (!atlas.Read(reinterpret_cast<const char*>(data), size, "dir/", nullptr, &error)) return 0;
    for (const skel::AtlasRegion& r : atlas.regions) atlas.PageTexture(r);
    return 0;
}
