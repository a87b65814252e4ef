// Damaged input recordings played back step by step, virtual-button records
// of saved games and the options file's virtual-button sections.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Files/Base/IniFile.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/IO/IO_Main.h"
#include "Files/Option/CommandLine.h"
#include "Platform/MemoryManager.h"

namespace {

volatile int g_sink;

// Reads a step the way games and the run loop do, with the step's own
// numbers as arguments where game code would pass them back.
void ReadStep() {
    IO_GetKeyboardString();
    const int keys[] = {IO_GetLastKey(), IO_GetKey(), IO_GetLastChar()};
    for (int key : keys) {
        g_sink = IO_KeyDown(key) ^ IO_MapKey(key);
    }
    for (int key = 0; key < IO_KEY_COUNT; ++key) g_sink = IO_KeyDown(key) ^ IO_KeyPressed(key) ^ IO_KeyReleased(key);
    for (int device = 0; device < IO_MOUSE_DEVICES; ++device) {
        const int buttons[] = {IO_MouseLastButton(device), IO_MouseButton(device)};
        for (int button : buttons) g_sink = IO_MouseButtonDown(button, device) ^ IO_MouseButtonPressed(button, device);
        g_sink = IO_WheelUp(device) ^ IO_WheelDown(device) ^ IO_GetWindowMouseX(device) ^ IO_GetWindowMouseY(device);
    }
    IO_ClearKey(IO_GetLastKey());
    IO_MouseClear(IO_MouseLastButton(0), 0);
}

// The recording goes through the playback file as a run with -playback reads it.
void PlayBack(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/larkspire-playback-fuzz-" + std::to_string(getpid()) + ".rec";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    IO_Shutdown();
    MemoryManager::Free(g_InputFileName);
    g_InputFileName = static_cast<char*>(MemoryManager::Alloc(path.size() + 1, __FILE__, __LINE__));
    std::memcpy(g_InputFileName, path.c_str(), path.size() + 1);
    g_PlaybackInput = true;
    IO_Init();
    // One step past the end: the step after the last keeps only cleared edges.
    for (size_t step = 0; step <= size / IO_FRAME_BYTES; ++step) {
        IO_StartStep();
        ReadStep();
    }
    IO_Shutdown();
    g_PlaybackInput = false;
    IO_Init();
}

// A touch at the point the first bytes name, to test against the buttons.
void Touch(const uint8_t* data, size_t size) {
    int32_t at[2] = {};
    std::memcpy(at, data, size < sizeof at ? size : sizeof at);
    g_IOTouch[0] = TouchSlot{0x80000000u, at[0], at[1], 0, 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        IO_Init();
        return true;
    }();
    (void)ready;
    PlayBack(data, size);
    Buffer_Standard buffer(int(size) + 1, eBuffer_Grow, 1);
    buffer.WriteBytes(data, 1, int(size));
    buffer.Seek(0, 0);
    VirtualKey_Load(&buffer);
    Touch(data, size);
    VirtualKey_Update();
    CIniFile ini;
    std::string text(reinterpret_cast<const char*>(data), size);
    ini.OpenFromString(text.c_str());
    VirtualKey_ClearAll();
    VirtualKey_LoadFromIni(&ini);
    Touch(data, size);
    VirtualKey_Update();
    return 0;
}
