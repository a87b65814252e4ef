// What an instance asks of the sprite table: a sprite's frames, box, origin
// and precise flag, and the per-pixel tests. The sprite table installs these
// services; until it does (and in tests) they can be set freely. With no
// service a sprite does not exist, and a missing pixel test answers true.
#pragma once

#include <cstdint>

struct InstanceSprite {
    int32_t frames = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // inclusive, frame pixels
    int32_t xorigin = 0, yorigin = 0;
    bool precise = false;
};

// A placed frame: sprite, frame index, the instance's box, rounded position,
// scales and angle.
struct SpritePlacement {
    int32_t sprite;
    int frame;
    const int32_t* bbox;  // left, top, right, bottom
    int x, y;
    float xscale, yscale, angle;
};

struct InstanceSpriteServices {
    bool (*get)(int32_t sprite, InstanceSprite* out) = nullptr;
    bool (*collisionPoint)(const SpritePlacement& s, int px, int py) = nullptr;
    bool (*collisionRectangle)(const SpritePlacement& s, const int32_t rect[4]) = nullptr;
    bool (*collisionEllipse)(const SpritePlacement& s, const int32_t rect[4]) = nullptr;
    bool (*collisionLine)(const SpritePlacement& s, int x1, int y1, int x2, int y2) = nullptr;
    bool (*collisionSprite)(const SpritePlacement& a, const SpritePlacement& b) = nullptr;
};
extern InstanceSpriteServices g_InstanceSprites;
