// Feeds arbitrary text to the INI parser and writes the document back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Files/Base/IniFile.h"
#include "Platform/MemoryManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    CIniFile ini;
    ini.OpenFromString(text.c_str());
    ini.ReadString("a", "b", nullptr);
    ini.WriteString("a", "b", "c");
    MemoryManager::Free(ini.Flush());
    return 0;
}
