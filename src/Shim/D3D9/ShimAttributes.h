#pragma once
// Where each Direct3D vertex element goes in OpenGL. The fixed pipeline's own
// program and every compiled game shader bind these same locations, so any
// vertex declaration feeds any shader without relinking.

#include <cstdint>

#include "Shim/D3D9/D3D9Shim.h"

constexpr int SHIM_MAX_ATTRIBUTES = 16;
constexpr uint8_t SHIM_DECLUSAGE_BLENDINDICES = 2;

// -1: the element has no place in OpenGL and is skipped.
constexpr int Shim_AttributeLocation(uint8_t usage, uint8_t usageIndex) {
    switch (usage) {
        case D3DDECLUSAGE_POSITION:
        case D3DDECLUSAGE_POSITIONT: return usageIndex == 0 ? 0 : -1;
        case D3DDECLUSAGE_NORMAL: return usageIndex == 0 ? 1 : -1;
        case D3DDECLUSAGE_COLOR: return usageIndex == 0 ? 2 : usageIndex == 1 ? 4 : -1;
        case D3DDECLUSAGE_TEXCOORD: return usageIndex == 0 ? 3 : usageIndex < 8 ? 4 + usageIndex : -1;
        case D3DDECLUSAGE_BLENDWEIGHT: return usageIndex == 0 ? 12 : -1;
        case D3DDECLUSAGE_TANGENT: return usageIndex == 0 ? 13 : -1;
        case D3DDECLUSAGE_BINORMAL: return usageIndex == 0 ? 14 : -1;
        case SHIM_DECLUSAGE_BLENDINDICES: return usageIndex == 0 ? 15 : -1;
        default: return -1;
    }
}
