// A recording of the 3D primitives a model draws: 36-byte vertices in one
// plain list each for triangles, lines and points, drawn from static vertex
// buffers made at the first draw.
#pragma once

#include <cstdint>
#include <vector>

#include "Files/Graphics_API/Win32/Graphics_BatchM.h"

struct Texture;

// FVF of the recorded vertices: position, normal, diffuse colour, one uv pair.
constexpr uint32_t RECORDER_FVF = 0x152;
// Bit 0 of a recorded colour: the vertices carry only their own colours.
constexpr uint32_t RECORDER_COLOUR_FREE = 1;

struct RecorderList {
    VertexXYZNCUV* vertices = nullptr;  // memory-manager block, capacity vertices
    // 1 for each vertex that took the draw colour, count entries: a colour
    // value alone cannot tell it from an own colour that happens to match.
    std::vector<uint8_t> drawColoured;
    void* buffer = nullptr;             // device buffer, null until drawn and after a change
    int count = 0;
    int capacity = 0;
};

class GraphicsRecorder {
public:
    GraphicsRecorder() = default;
    ~GraphicsRecorder() { Free(); }
    GraphicsRecorder(const GraphicsRecorder&) = delete;
    GraphicsRecorder& operator=(const GraphicsRecorder&) = delete;

    // Makes room for n more vertices (n = -1 shrinks to fit) and counts them in;
    // null with the list unchanged when the list would grow past what it may hold.
    static VertexXYZNCUV* GrowArray(VertexXYZNCUV* array, int* capacity, int* count, int n);

    // Appends a finished primitive (kinds 1-6); strips and fans become lists.
    // drawColoured marks the vertices that took the draw colour (null: none).
    void AddPrimitive(int kind, int n, const VertexXYZNCUV* vertices, const uint8_t* drawColoured = nullptr);
    // Draws the three lists moved by (x, y, z) before the current world transform.
    void Draw(float x, float y, float z);
    // Gives every vertex that took the draw colour the new colour.
    void Recolour(uint32_t colour);
    void ReleaseBuffers();
    void Free();

    // Kept by the owning model.
    GraphicsRecorder* next = nullptr;
    int64_t textureArgument = -1;
    Texture* texture = nullptr;  // bound when drawing; set by the owner before each draw
    uint32_t colour = 0;

    RecorderList triangles, lines, points;
};

// A write-only device buffer of n vertices holding a copy of them; null
// without a device or when the device refuses it.
void* D3D_CreateFilledVertexBuffer(const VertexXYZNCUV* vertices, int n);
