// The command-line parser sees game-chosen paths after a package switch, and
// the options reader sees whatever "options.ini" holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Files/Base/Console.h"
#include "Files/Base/IniFile.h"
#include "Files/Option/CommandLine.h"
#include "Platform/MemoryManager.h"
#include "Win32/LarkspireM.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    ParseCommandLine(text.c_str());
    // Log files named by the input would litter the working folder.
    g_ConsoleSinks.outputFile = g_ConsoleSinks.debugOutputFile = false;
    CIniFile ini;
    ini.OpenFromString(text.c_str());
    Options_Apply(&ini);
    CommandLine_Reset();
    MemoryManager::Free(g_GameFileName);
    g_GameFileName = nullptr;
    return 0;
}
