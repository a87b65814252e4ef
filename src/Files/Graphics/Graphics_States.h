// The drawing core's render-state manager (wanted and applied values with
// dirty flags, flushed by the batcher before each draw) and the user-level
// settings behind the blend, fog, alpha-test, culling and texture functions.
#pragma once

#include <cstdint>

class CRenderStateManager {
public:
    CRenderStateManager() { SetDefaults(); }
    void SetDefaults();
    void SetRenderState(int id, int32_t value);
    void SetSamplerState(int stage, int type, int32_t value);
    int32_t GetRenderState(int id) const;
    int32_t GetSamplerState(int stage, int type) const;
    void SaveStates();
    void RestoreStates();
    void Flush();
    void DirtyAll();
    // A value sent to the device past the manager: it becomes wanted and
    // applied alike, so the next different value is sent and a flush does not
    // overwrite it with an older one.
    void NoteSent(int id, int32_t value);
    // Whether a flush would send anything (the batcher's continue test).
    bool HasPending() const { return m_dirty != 0 || m_samplerDirty != 0; }
    int32_t GetApplied(int id) const { return id >= 0 && id <= 32 ? m_applied[id] : 0; }

private:
    uint64_t m_dirty = 0;          // bit per render id 0..32
    int32_t m_applied[33];
    int32_t m_wanted[33];
    uint64_t m_samplerDirty = 0;   // bit per sampler slot 0..31
    int32_t m_samplerApplied[32];
    int32_t m_samplerWanted[32];
    int32_t m_savedWanted[33];
    int32_t m_savedSamplerWanted[32];
};

extern CRenderStateManager g_RenderStateManager;

struct GraphicsSettings {
    int blendSrc = 5, blendDest = 6;
    int colourWriteMask = 15;
    bool culling = false;
    bool hidden = true;
    bool zWrite = true;
    bool lighting = false;
    bool smoothShading = true;
    bool perspective = true;
    bool fog = false;
    uint32_t fogColourARGB = 0;
    int32_t fogColourGame = 0;     // as the game gave it, for re-applying after a reset
    float fogStart = 0.0f, fogEnd = 1.0f;
    bool alphaTest = false;
    int alphaRef = 0;
    int alphaFunc = 5;
    bool interpolation[8] = {};
    bool repeat[8] = {};
    bool textureBlending = true;
};

extern GraphicsSettings g_GraphicsSettings;
// The game's own interpolation option (display flag bit 3), recorded at device creation.
extern bool g_GameInterpolation;
// The sampler stage through which drawing binds its texture (shaders move it).
extern int g_BaseTextureStage;
// 3D mode, switched by d3d_start and d3d_end.
extern bool g_GR_3DMode;

void GR_Set_Blend_Mode_Ext(int src, int dest);
void GR_Set_Blend_Mode(int mode);
void GR_Set_Colour_Write_Enable(bool r, bool g, bool b, bool a);
void GR_3D_Set_Culling(bool on);
bool GR_3D_Set_Hidden(bool on);
void GR_3D_Set_ZWriteEnable(bool on);
void GR_3D_Set_Lighting(bool on);
void GR_3D_Set_Shading(bool smooth);
void GR_3D_Set_Perspective(bool on);
void GR_3D_Set_Fog(bool on, int32_t colour, int16_t start, int16_t end);
void GR_3D_Apply_Fog_Range();
void GR_Set_Alpha_Test(bool on);
bool GR_Get_Alpha_Test();
void GR_Set_Alpha_Test_Ref(int value);
int GR_Get_Alpha_Test_Ref();
void GR_Set_Alpha_Test_Func(int func);
int GR_Get_Alpha_Test_Func();
void GR_Texture_Set_Interpolation(bool on);
void GR_Texture_Set_Interpolation_Ext(int stage, bool on);
void GR_Texture_Set_Repeat(bool on);
void GR_Texture_Set_Repeat_Ext(int stage, bool on);
bool GR_Texture_Get_Interpolation();
bool GR_Texture_Get_Repeat();
bool GR_Texture_Get_Interpolation_Ext(int stage);
bool GR_Texture_Get_Repeat_Ext(int stage);
void GR_Texture_Set_Blending(bool on);
bool GR_D3D_Settings_Init();
// draw_enable_alphablend.
void GR_Set_AlphaBlend_Enable(bool on);
