// The Direct3D layer's globals, shared by the layer's own units only: the
// interface, the device, the present parameters, caps and adapter records.
#pragma once

#include <cstdint>

#include "Shim/D3D9/D3D9Shim.h"

struct DisplayModeEntry {
    int16_t width;
    int16_t height;
    uint8_t bits;
    uint8_t refresh;
    int16_t modeNumber;
    uint32_t adapterOrdinal;
};
static_assert(sizeof(DisplayModeEntry) == 12);

struct AdapterRecord {
    uint32_t flags;              // bit 0 portrait desktop, bit 1 subordinate of a group
    int32_t adaptersInGroup;
    int32_t modeCount;
    D3DCAPS9 caps;
    char description[512];
    char deviceName[512];
    DisplayModeEntry* modes;     // memory-manager block
    int32_t desktopX, desktopY, desktopWidth, desktopHeight, desktopBits, desktopFrequency;
    int32_t ordinal;
    AdapterRecord* master;
    AdapterRecord* nextInGroup;
};

struct D3DDeviceState {
    void* window = nullptr;
    ShimD3D* d3d = nullptr;
    ShimDevice* device = nullptr;
    bool extended = false;
    D3DPRESENT_PARAMETERS pp{};
    uint32_t multisampleType = 0;
    uint32_t swapEffect = D3DSWAPEFFECT_COPY;
    bool vsync = false;
    uint32_t multisampleSupport = 0;
    int renderTargetLimit = 1;
    D3DCAPS9 caps{};
    int sceneCount = 0;
    bool manualClears = false;
    bool smallBuffers = false;
    AdapterRecord* adapters = nullptr;
    int adapterCount = 0;
    uint32_t depthFormat = D3DFMT_D24S8;
};

extern D3DDeviceState g_D3D;
