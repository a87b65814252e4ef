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
}  // namespace MemoryManager
