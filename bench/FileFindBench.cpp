// The file search over folders of many names: file_find_first lists the save
// area and the game's folder (here both hold the same names, so every name of
// the second is one already listed), then file_find_next walks the list.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_File.h"
#include "Files/IO/Win32/LoadSave.h"

namespace {

// A lookup that misses registers the file functions and tries again, so registration runs only
// while the name is not yet in the table.
BuiltinRoutine Routine(const char* name) {
    int32_t id = -1;
    if (!Code_Function_Find(name, &id)) {
        InitFileSystemFunctions();
        Code_Function_Find(name, &id);
    }
    return Code_Function_Get(id)->routine;
}

// A save area and a game folder of `count` empty files each, removed after.
struct Folders {
    std::string root;
    explicit Folders(int64_t count) {
        // mkdtemp writes the chosen name over the X's, hence a writable array. If it fails, root
        // stays empty, no directory is set and the destructor has no tree to remove.
        char made[] = "/tmp/larkspire-findbench-XXXXXX";
        if (mkdtemp(made) == nullptr) return;
        root = made;
        for (const char* area : {"/save/", "/game/"}) {
            std::filesystem::create_directories(root + area);
            for (int64_t i = 0; i < count; ++i) {
                char name[32];
                // Padding to seven digits keeps the names equally long: 42 becomes
                // slot0000042.sav.
                std::snprintf(name, sizeof name, "slot%07lld.sav", static_cast<long long>(i));
                const int fd = open((root + area + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd >= 0) close(fd);
            }
        }
        LoadSave_SetGameDirectory((root + "/game/").c_str());
        LoadSave_SetLoadedGameDirectory((root + "/game/").c_str());
        LoadSave_SetSaveDirectory((root + "/save/").c_str());
    }
    ~Folders() {
        LoadSave_SetGameDirectory(nullptr);
        LoadSave_SetLoadedGameDirectory(nullptr);
        LoadSave_SetSaveDirectory(nullptr);
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing out of a
        // destructor.
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
};

void BM_FileFindAll(benchmark::State& state) {
    Folders folders(state.range(0));
    BuiltinRoutine first = Routine("file_find_first");
    BuiltinRoutine next = Routine("file_find_next");
    VMValue args[2] = {};
    Value_SetString(&args[0], "*.sav");
    args[1].real = 0;
    int64_t found = 0;
    for (auto _ : state) {
        VMValue name{};
        first(&name, nullptr, nullptr, 2, args);
        // Reset on every pass, so the check after the loop sees one pass's count and not a running
        // total.
        found = 0;
        // Anything but a non-empty string ends the walk. Each name is freed before the next call
        // overwrites it, and the result that ended the walk is freed after the loop.
        while (Value_Kind(&name) == VALUE_STRING && name.str != nullptr && name.str[0] != '\0') {
            ++found;
            Value_Free(&name);
            name = VMValue{};
            next(&name, nullptr, nullptr, 0, nullptr);
        }
        Value_Free(&name);
    }
    FileFind_Close();
    Value_Free(&args[0]);
    // With 1,000 files in each folder a pass must count 1,000; listing the shared names twice
    // would give 2,000.
    if (found != state.range(0)) state.SkipWithError("the search did not list every name once");
    state.counters["names"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FileFindAll)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace
