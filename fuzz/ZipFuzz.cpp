// Zip archives unpacked by game code into the save area: the fuzzer's
// bytes as the archive. Entries must stay inside the destination.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Files/IO/Win32/LoadSave.h"
#include "Files/Run/Run_Command.h"

namespace {
std::string g_root;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/larkspire-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    g_root = folder;
    LoadSave_SetSaveDirectory((g_root + "/save/").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string zip = g_root + "/in.zip";
    FILE* f = std::fopen(zip.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    Command_Unzip(zip.c_str(), (g_root + "/save/out").c_str());
    // Nothing may land beside the save area.
    for (const auto& e : std::filesystem::directory_iterator(g_root)) {
        const std::string name = e.path().filename().string();
        if (name != "save" && name != "in.zip") std::abort();
    }
    std::filesystem::remove_all(g_root + "/save");
    return 0;
}
