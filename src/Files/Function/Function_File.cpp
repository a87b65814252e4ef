#include "Files/Function/Function_File.h"

#include <cstring>

#include "Files/IO/Win32/LoadSave.h"

void File_EnsureDirectory(const char* path) {
    if (path == nullptr) return;
    char folder[2048];
    size_t n = std::strlen(path);
    if (n >= sizeof folder) return;  // longer paths are refused by the mapper anyway
    std::memcpy(folder, path, n + 1);
    char* cut = std::strrchr(folder, '\\');
    if (cut == nullptr) cut = std::strrchr(folder, '/');
    if (cut == nullptr) return;
    *cut = '\0';
    if (folder[0] == '\0') return;  // the root
    LoadSave_MakeFolders(folder);
}
