// File family services that the support library calls before writing.
#pragma once

// Creates the folder chain of the path's folder part (cut at its last "\",
// or "/" without one); nothing when the path has no separator.
void File_EnsureDirectory(const char* path);
