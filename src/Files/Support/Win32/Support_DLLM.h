// Where a game's library names lead on this system: only to a file in the
// game's own folder, a ".dll" name to the ".so" of the same base name.
#pragma once

#include <string>

// The absolute path a library name stands for; empty when the name is
// refused (a folder part, "..", an empty name) or no game folder is known.
std::string DLL_ResolvePath(const char* name);
