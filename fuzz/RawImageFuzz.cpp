// Feeds arbitrary bytes to the "RAW " texture reader on the recording device.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Shim/D3D9/RecordingDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool up = [] {
        Shim_SetD3DFactory(RecordingD3D_Create);
        return D3D_CreateDevice(nullptr, 64, 64, 0);
    }();
    if (!up) return 0;
    std::vector<uint8_t> bytes{'R', 'A', 'W', ' '};  // most inputs should reach the header checks
    bytes.insert(bytes.end(), data, data + size);
    ImageInfo info{};
    Texture* t = Texture_LoadFromMemory(bytes.data(), bytes.size(), &info, 0, 0);
    if (t && (info.width <= 0 || info.height <= 0)) __builtin_trap();  // a texture has a size
    Texture_Free(t);
    if (RecordingD3D::lastDevice) RecordingD3D::lastDevice->ClearCalls();
    return 0;
}
