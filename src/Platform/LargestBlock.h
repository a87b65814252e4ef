// The largest block the memory manager allocated since the last reset: what a
// routine made, however long it took (tests hold readers to what they need by
// it). Kept apart from MemoryManager.h, which every unit includes.
#pragma once

#include <cstdint>

namespace MemoryManager {
int64_t LargestBlock();
void ResetLargestBlock();
}  // namespace MemoryManager
