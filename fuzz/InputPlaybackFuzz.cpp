// Damaged input recordings, virtual-button records of saved games and the
// options file's virtual-button sections.
#include <cstdint>
#include <cstring>
#include <string>

#include "Files/Base/IniFile.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/IO/IO_Main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        IO_Init();
        return true;
    }();
    (void)ready;
    // Every whole frame the bytes hold, as playback reads them.
    for (size_t at = 0; at + IO_FRAME_BYTES <= size; at += IO_FRAME_BYTES) {
        IO_DecodeFrame(data + at, IO_FRAME_BYTES, &g_IOStep);
        IO_GetKeyboardString();
    }
    Buffer_Standard buffer(int(size) + 1, eBuffer_Grow, 1);
    buffer.WriteBytes(data, 1, int(size));
    buffer.Seek(0, 0);
    VirtualKey_Load(&buffer);
    CIniFile ini;
    std::string text(reinterpret_cast<const char*>(data), size);
    ini.OpenFromString(text.c_str());
    VirtualKey_ClearAll();
    VirtualKey_LoadFromIni(&ini);
    VirtualKey_Update();
    return 0;
}
