// Vertex buffers filled by game code in a format of its own: the buffer
// table, the checked and unchecked writers, submission through the batch or
// from a frozen device buffer, and the vertex_* built-ins.
#pragma once

#include <cstdint>

struct VertexFormat;
struct VertexBufferRecord;

struct VertexBuilder {
    uint8_t* data = nullptr;  // none once frozen
    uint32_t capacity = 0;
    uint32_t writePosition = 0;
    int32_t elementCounter = 0;
    int32_t elementsPerVertex = 0;
    uint32_t writtenMask = 0;
    int32_t vertexCount = 0;
    bool frozen = false;
    VertexFormat* building = nullptr;
    VertexFormat* finished = nullptr;
    VertexBufferRecord* deviceBuffer = nullptr;

    // Makes room for `bytes` more at the write position, growing by half plus one vertex.
    void Reserve(uint32_t bytes, uint32_t stride);
    // Copies the finished contents into a device buffer; false leaves the buffer as it was.
    bool Freeze();
};

// The new buffer's id.
int32_t Vertex_CreateBuffer(uint32_t size);
bool Vertex_DeleteBuffer(int32_t id);
// The buffer of an id, or null when the id names none.
VertexBuilder* Vertex_GetBuffer(int32_t id);
// Graphics shutdown: every device copy goes; frozen buffers stay frozen.
void Vertex_ReleaseDeviceBuffers();
// Runner shutdown: every buffer goes and the table is emptied.
void Vertex_FreeAll();
// true: the writers test everything; false: they write blindly (release mode).
void Vertex_SetValidatingMode(bool validating);
void InitVertexFunctions();
