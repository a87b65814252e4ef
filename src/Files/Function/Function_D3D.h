// The 3D family of built-ins: mode, camera, world transform, lights, the
// matrix and frustum routines, and the light state that shaders read.
#pragma once

#include <cstdint>

// Light values as the shader binding uploads them.
struct LightState {
    uint32_t ambient = 0xFFFFFFFF;
    bool enabled = false;
    float direction[8][4] = {};
    float colour[8][4] = {};
    float posRange[8][4] = {};
    float on[8] = {};
};
extern LightState g_LightState;

// The frustum planes of the last frustum_build: left, right, top, bottom, near, far.
extern float g_FrustumPlanes[6][4];

void InitD3DFunctions();
