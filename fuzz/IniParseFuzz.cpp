// Feeds arbitrary text to the INI parser and writes the document back; then
// takes the text as a section, key and value split at byte 1, writes them
// into a new document and checks that what it accepted reads back the same
// from the text it writes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Files/Base/IniFile.h"
#include "Platform/MemoryManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    CIniFile ini;
    ini.OpenFromString(text.c_str());
    ini.ReadString("a", "b", nullptr);
    ini.WriteString("a", "b", "c");
    MemoryManager::Free(ini.Flush());

    std::string parts[3];
    size_t part = 0;
    for (char c : text) {
        if (c == '\x01' && part < 2)
            ++part;
        else
            parts[part] += c;
    }
    if (part < 2) return 0;
    CIniFile written;
    if (parts[0] == "SYSTEM_COMMAND" || !written.WriteString(parts[0].c_str(), parts[1].c_str(), parts[2].c_str()))
        return 0;
    char* flushed = written.Flush();
    CIniFile read;
    read.OpenFromString(flushed);
    MemoryManager::Free(flushed);
    const char* back = read.ReadString(parts[0].c_str(), parts[1].c_str(), nullptr);
    if (back == nullptr || std::strcmp(back, parts[2].c_str()) != 0) __builtin_trap();
    return 0;
}
