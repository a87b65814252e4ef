// Handing memory the process still addresses back to the system, for bytes
// that are read once and never again (a package page's image once its
// texture is made). Kept apart from MemoryManager.h, which every unit includes.
#pragma once

#include <cstddef>

namespace MemoryManager {
// The whole memory pages inside [start, start + length) of a writable
// private block go back to the system: the process no longer holds them and
// they read as zeros from now on. The partial pages at either end are kept.
void GiveBack(const void* start, size_t length);

// A block of memory pages of its own, for bytes one thread makes and another
// lets go: freed, its pages go back to the system at once, where a block
// from the system heap would stay with the arena of the thread that took it
// (a decoder thread's arena keeps its free top for the process). Any thread;
// the block is not cleared and is 16-byte aligned at least. Out of memory
// ends the process as the tracking heap does.
void* MapBlock(size_t length);
// Frees a MapBlock block of that length; null does nothing.
void UnmapBlock(void* start, size_t length);
}  // namespace MemoryManager
