// 3D models: lists of drawing commands that game code builds once, draws
// many times through per-texture recordings, and saves to or loads from a
// small text file.
#pragma once

#include <cstddef>
#include <cstdint>

class GraphicsRecorder;

constexpr int MODEL_COMMAND_KINDS = 16;

// Kind and ten slots; the colour, closed and steps slots of kinds 0-15 hold
// integers. A kind outside 0-15, read from a file, draws nothing.
struct ModelCommand {
    int32_t kind;
    union Slot {
        float f;
        int32_t i;
    } slot[10];
};
static_assert(sizeof(ModelCommand) == 44);

int GR_3D_Model_Create();
void GR_3D_Model_Destroy(int id);
void GR_3D_Model_Clear(int id);
bool GR_3D_Model_Exists(int id);

void GR_3D_Model_Primitive_Begin(int id, int kind);
void GR_3D_Model_Primitive_End(int id);
void GR_3D_Model_Vertex(int id, float x, float y, float z);
void GR_3D_Model_Vertex_Colour(int id, float x, float y, float z, int32_t colour, float alpha);
void GR_3D_Model_Vertex_Texture(int id, float x, float y, float z, float u, float v);
void GR_3D_Model_Vertex_Texture_Colour(int id, float x, float y, float z, float u, float v, int32_t colour,
                                       float alpha);
void GR_3D_Model_Vertex_Normal(int id, float x, float y, float z, float nx, float ny, float nz);
void GR_3D_Model_Vertex_Normal_Colour(int id, float x, float y, float z, float nx, float ny, float nz,
                                      int32_t colour, float alpha);
void GR_3D_Model_Vertex_Normal_Texture(int id, float x, float y, float z, float nx, float ny, float nz, float u,
                                       float v);
void GR_3D_Model_Vertex_Normal_Texture_Colour(int id, float x, float y, float z, float nx, float ny, float nz,
                                              float u, float v, int32_t colour, float alpha);
void GR_3D_Model_Block(int id, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                       float vrepeat);
void GR_3D_Model_Cylinder(int id, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                          float vrepeat, bool closed, int steps);
void GR_3D_Model_Cone(int id, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                      float vrepeat, bool closed, int steps);
void GR_3D_Model_Ellipsoid(int id, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                           float vrepeat, int steps);
void GR_3D_Model_Wall(int id, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                      float vrepeat);
void GR_3D_Model_Floor(int id, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                       float vrepeat);

// Writes the model's text file at the path (through the save-area writer);
// false for a bad id or when the file cannot be written.
bool GR_3D_Model_Save(int id, const char* path);
// Replaces the model's commands with the file's; false (and the model left
// empty) when the file has no data, is not a model file or is damaged.
bool GR_3D_Model_Load(int id, const char* path);
bool GR_3D_Model_Load_Bytes(int id, const uint8_t* data, size_t size);

// texture: a texture id, -1 for none, or a page-entry handle.
void GR_3D_Model_Draw(int id, float x, float y, float z, int64_t texture);

// Game end and tests: every model destroyed, the table emptied.
void GR_3D_Model_Free_All();

// For the debugger and tests: the model's commands and recordings.
int GR_3D_Model_Command_Count(int id);
int GR_3D_Model_Command_Capacity(int id);
const ModelCommand* GR_3D_Model_Commands(int id);
int GR_3D_Model_Recording_Count(int id);
const GraphicsRecorder* GR_3D_Model_Recording(int id, int index);
