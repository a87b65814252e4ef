// The highscore file read back at start: the fuzzer's bytes as the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Files/Run/Run_Score.h"

namespace {
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/larkspire-fuzz-XXXXXX";
    // mkdtemp overwrites the X's in place, so folder must be a writable array; the unique name
    // keeps parallel processes apart.
    if (mkdtemp(folder) == nullptr) std::abort();
    g_path = std::string(folder) + "/hiscore.dat";
    Score_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // Mode "wb" truncates, so a short input keeps no tail from a longer earlier one.
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    // Closing flushes the buffered bytes, so Score_Load can read the whole input.
    std::fclose(f);
    Score_Load(g_path.c_str());
    for (int i = 1; i <= 10; ++i) {
        Score_GetValue(i);
        Score_GetName(i);
    }
    Score_Clear();
    return 0;
}
