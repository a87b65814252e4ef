// Render-state manager and the graphics settings. Setters change wanted
// values only; the batcher's flush sends each change once, in id order.
#include "Files/Graphics/Graphics_States.h"

#include <cmath>
#include <cstring>

#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"

// Tracks, for 33 render states and 32 sampler slots, the value asked for and the value the device
// last received, with one dirty bit for each that differs. The GR_ setters keep the user's choice
// in g_GraphicsSettings and pass a translated value to the manager, whose Flush sends the marked
// ones. Orthographic fog ranges and texture blending bypass the manager, so those paths flush the
// batch themselves. GR_D3D_Settings_Init replays the stored settings on a device and forces them
// out through DirtyAll.
CRenderStateManager g_RenderStateManager;
GraphicsSettings g_GraphicsSettings;
bool g_GameInterpolation = false;
int g_BaseTextureStage = 0;
bool g_GR_3DMode = false;

namespace {

// Render states are stored as integers, so a float travels as its bit pattern, not its rounded
// value: 1.0f becomes 0x3F800000. Copying the bytes avoids an illegal pointer cast.
int32_t FloatBits(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Indexed by render id. The blend pair at 6 and 7, the fog range at 17 and 18 and the write mask
// at 24 agree with the defaults in GraphicsSettings, so keep the two in step.
const int32_t kStart[33] = {
    0, 0, 3, 1, 1, 0, 5, 6, 0, 4, 1, 5, 1, 0, 0, 0, 1, FloatBits(0.0f), FloatBits(1.0f), 0, 0, 0, 0, 3, 15,
    0, 1, 1, 1, 8, 0, -1, -1,
};

// Colour 0xBBGGRR to ARGB with alpha 255.
uint32_t ToARGB(int32_t colour) {
    uint32_t c = uint32_t(colour);
    // Swaps the outer bytes: 0x112233 becomes 0xFF332211.
    return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

}  // namespace

// Only resets the bookkeeping and sends nothing. The start values are recorded as already applied,
// so the device is assumed to hold them until DirtyAll sends them anyway.
void CRenderStateManager::SetDefaults() {
    std::memcpy(m_applied, kStart, sizeof m_applied);
    std::memcpy(m_wanted, kStart, sizeof m_wanted);
    std::memcpy(m_savedWanted, kStart, sizeof m_savedWanted);
    for (int i = 0; i < 32; ++i) m_samplerApplied[i] = m_samplerWanted[i] = m_savedSamplerWanted[i] = 0;
    m_dirty = 0;
    m_samplerDirty = 0;
}

void CRenderStateManager::SetRenderState(int id, int32_t value) {
    if (id < 0 || id > 32 || value == m_wanted[id]) return;
    // Dirty is judged against what the device holds, not against the previous wish. If 1 is
    // applied, asking for 0 sets the bit and asking for 1 again clears it, so the pair costs no
    // device call.
    if (value != m_applied[id]) m_dirty |= uint64_t(1) << id;
    else m_dirty &= ~(uint64_t(1) << id);
    m_wanted[id] = value;
}

void CRenderStateManager::SetSamplerState(int stage, int type, int32_t value) {
    if (stage < 0 || stage > 7 || type < 0 || type > 3) return;
    // Four types for each of eight stages: stage 2, type 3 is slot 11.
    int slot = stage * 4 + type;
    if (value == m_samplerWanted[slot]) return;
    if (value != m_samplerApplied[slot]) m_samplerDirty |= uint64_t(1) << slot;
    else m_samplerDirty &= ~(uint64_t(1) << slot);
    m_samplerWanted[slot] = value;
}

// Reports the wanted value, which the device may not have received yet; GetApplied gives the other
// one. An id out of range reads as 0.
int32_t CRenderStateManager::GetRenderState(int id) const { return id >= 0 && id <= 32 ? m_wanted[id] : 0; }

int32_t CRenderStateManager::GetSamplerState(int stage, int type) const {
    if (stage < 0 || stage > 7 || type < 0 || type > 3) return 0;
    return m_samplerWanted[stage * 4 + type];
}

// There is a single snapshot, so a second save overwrites the first and saves cannot be nested.
// Dirty bits are left out, because RestoreStates works them out afresh.
void CRenderStateManager::SaveStates() {
    std::memcpy(m_savedWanted, m_wanted, sizeof m_wanted);
    std::memcpy(m_savedSamplerWanted, m_samplerWanted, sizeof m_samplerWanted);
}

void CRenderStateManager::RestoreStates() {
    for (int id = 0; id <= 32; ++id) {
        if (m_savedWanted[id] == m_wanted[id]) continue;
        // A flush may have happened since the save, so the bit is recomputed from what is applied
        // now. The device itself sees the restored values only at the next flush.
        if (m_savedWanted[id] != m_applied[id]) m_dirty |= uint64_t(1) << id;
        else m_dirty &= ~(uint64_t(1) << id);
        m_wanted[id] = m_savedWanted[id];
    }
    for (int slot = 0; slot < 32; ++slot) {
        if (m_savedSamplerWanted[slot] == m_samplerWanted[slot]) continue;
        if (m_savedSamplerWanted[slot] != m_samplerApplied[slot]) m_samplerDirty |= uint64_t(1) << slot;
        else m_samplerDirty &= ~(uint64_t(1) << slot);
        m_samplerWanted[slot] = m_savedSamplerWanted[slot];
    }
}

void CRenderStateManager::Flush() {
    if (m_dirty) {
        for (int id = 0; id <= 32; ++id) {
            if (!(m_dirty & (uint64_t(1) << id))) continue;
            D3D_ApplyRenderState(id, m_wanted[id]);
            // Recording the sent value keeps wanted and applied equal for every clear bit, which
            // the setters depend on.
            m_applied[id] = m_wanted[id];
        }
        m_dirty = 0;
    }
    if (m_samplerDirty) {
        for (int slot = 0; slot < 32; ++slot) {
            if (!(m_samplerDirty & (uint64_t(1) << slot))) continue;
            D3D_ApplySamplerState(slot / 4, slot % 4, m_samplerWanted[slot]);
            m_samplerApplied[slot] = m_samplerWanted[slot];
        }
        m_samplerDirty = 0;
    }
}

void CRenderStateManager::NoteSent(int id, int32_t value) {
    if (id < 0 || id > 32) return;
    m_applied[id] = m_wanted[id] = value;
    m_dirty &= ~(uint64_t(1) << id);
}

void CRenderStateManager::DirtyAll() {
    // These ids are sent even where wanted and applied agree, since Flush looks at the bits and
    // not at the values. Ids not listed go out only if they were dirty already.
    static const int kIds[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18, 20, 21, 23, 24};
    for (int id : kIds) m_dirty |= uint64_t(1) << id;
    // Every sampler slot: the settings just re-applied cover all eight stages.
    m_samplerDirty = 0xFFFFFFFFu;
    Flush();
}

void GR_Set_Blend_Mode_Ext(int src, int dest) {
    // Kept apart from the manager's copy so that GR_D3D_Settings_Init can set it again.
    g_GraphicsSettings.blendSrc = src;
    g_GraphicsSettings.blendDest = dest;
    g_RenderStateManager.SetRenderState(6, src);
    g_RenderStateManager.SetRenderState(7, dest);
}

void GR_Set_Blend_Mode(int mode) {
    switch (mode) {
        case 1: GR_Set_Blend_Mode_Ext(5, 2); break;
        case 2: GR_Set_Blend_Mode_Ext(5, 4); break;
        case 3: GR_Set_Blend_Mode_Ext(1, 4); break;
        // Every other mode, 0 included, gets the pair that the settings start with.
        default: GR_Set_Blend_Mode_Ext(5, 6); break;
    }
}

void GR_Set_Colour_Write_Enable(bool r, bool g, bool b, bool a) {
    // One bit per channel: red and alpha alone give 9, all four give 15.
    int mask = (r ? 1 : 0) | (g ? 2 : 0) | (b ? 4 : 0) | (a ? 8 : 0);
    g_GraphicsSettings.colourWriteMask = mask;
    g_RenderStateManager.SetRenderState(24, mask);
}

void GR_3D_Set_Culling(bool on) {
    g_GraphicsSettings.culling = on;
    g_RenderStateManager.SetRenderState(8, on ? 2 : 0);
}

// The wish is stored even outside 3D mode, but the state is switched on only when both hold. A
// change of g_GR_3DMode does not reach the state until this is called again; the result tells what
// took effect.
bool GR_3D_Set_Hidden(bool on) {
    g_GraphicsSettings.hidden = on;
    bool effective = g_GR_3DMode && on;
    g_RenderStateManager.SetRenderState(1, effective ? 1 : 0);
    return effective;
}

void GR_3D_Set_ZWriteEnable(bool on) {
    g_GraphicsSettings.zWrite = on;
    g_RenderStateManager.SetRenderState(4, on ? 1 : 0);
}

void GR_3D_Set_Lighting(bool on) {
    g_GraphicsSettings.lighting = on;
    g_RenderStateManager.SetRenderState(21, on ? 1 : 0);
}

void GR_3D_Set_Shading(bool smooth) {
    g_GraphicsSettings.smoothShading = smooth;
    g_RenderStateManager.SetRenderState(3, smooth ? 2 : 1);
}

void GR_3D_Set_Perspective(bool on) { g_GraphicsSettings.perspective = on; }

void GR_3D_Set_Fog(bool on, int32_t colour, int16_t start, int16_t end) {
    GraphicsSettings& s = g_GraphicsSettings;
    // Writes the whole fog setting at once, so colour and range are remembered even when fog is
    // being turned off.
    auto keep = [&](bool flag) {
        s.fog = flag;
        s.fogColourGame = colour;
        s.fogColourARGB = ToARGB(colour);
        s.fogStart = float(start);
        s.fogEnd = float(end);
    };
    keep(on);
    int support = D3D_GetFogSupport();
    if (!s.fog) {
        g_RenderStateManager.SetRenderState(13, 0);
        return;
    }
    if (support == 0) {
        // Without device support the setting is stored as off, so replaying the settings later
        // does not turn fog on.
        keep(false);
        g_RenderStateManager.SetRenderState(13, 0);
        return;
    }
    g_RenderStateManager.SetRenderState(13, 1);
    // The support value decides which states carry the fog mode: 1 uses state 16, any other
    // non-zero value uses 23 together with 20.
    if (support == 1) {
        g_RenderStateManager.SetRenderState(16, 3);
    } else {
        g_RenderStateManager.SetRenderState(23, 3);
        g_RenderStateManager.SetRenderState(20, 1);
    }
    g_RenderStateManager.SetRenderState(15, int32_t(s.fogColourARGB));
    GR_3D_Apply_Fog_Range();
}

void GR_3D_Apply_Fog_Range() {
    const GraphicsSettings& s = g_GraphicsSettings;
    // With an orthographic projection the range is rescaled and sent at once; otherwise the plain
    // distances go through the manager and wait for a flush.
    if (GR_D3D_Get_Orthographic()) {
        float znear = GR_D3D_Get_ZNear(), zfar = GR_D3D_Get_ZFar();
        float range = zfar - znear;
        // Orthographic fog runs on the depth value, so the range goes into 0..1.
        float start = range != 0.0f ? (s.fogStart - znear) / range : 0.0f;
        // With near 0, far 1000 and fog from 250 to 750 this gives 0.25 and 0.75. An empty depth
        // range gives 0 for both instead of dividing by zero.
        float end = range != 0.0f ? (s.fogEnd - znear) / range : 0.0f;
        const int32_t startBits = FloatBits(start), endBits = FloatBits(end);
        // This range goes to the device at once, past the manager: what the
        // open batch holds is drawn first, under the range it was queued with.
        if (D3D_HasDevice() && (D3D_GetRawRenderState(36) != startBits || D3D_GetRawRenderState(37) != endBits))
            Batch_Flush();
        D3D_SetRawRenderState(36, uint32_t(startBits));
        D3D_SetRawRenderState(37, uint32_t(endBits));
        // The manager's fog-range states name the same device states: they
        // must know what the device holds now, or the next perspective range
        // equal to the last one would be taken as already sent.
        if (D3D_HasDevice()) {
            g_RenderStateManager.NoteSent(17, startBits);
            g_RenderStateManager.NoteSent(18, endBits);
        }
    } else {
        g_RenderStateManager.SetRenderState(17, FloatBits(s.fogStart));
        g_RenderStateManager.SetRenderState(18, FloatBits(s.fogEnd));
    }
}

void GR_Set_Alpha_Test(bool on) {
    // Without a device even the stored setting stays as it was, unlike the reference and function
    // setters below, which always record their value.
    if (!D3D_HasDevice()) return;
    g_GraphicsSettings.alphaTest = on;
    g_RenderStateManager.SetRenderState(5, on ? 1 : 0);
}

bool GR_Get_Alpha_Test() { return g_GraphicsSettings.alphaTest; }

void GR_Set_Alpha_Test_Ref(int value) {
    g_GraphicsSettings.alphaRef = value;
    g_RenderStateManager.SetRenderState(10, value);
}

int GR_Get_Alpha_Test_Ref() { return g_GraphicsSettings.alphaRef; }

void GR_Set_Alpha_Test_Func(int func) {
    g_GraphicsSettings.alphaFunc = func;
    g_RenderStateManager.SetRenderState(11, func);
}

int GR_Get_Alpha_Test_Func() { return g_GraphicsSettings.alphaFunc; }

void GR_Texture_Set_Interpolation(bool on) {
    for (int stage = 0; stage < 8; ++stage) GR_Texture_Set_Interpolation_Ext(stage, on);
}

void GR_Texture_Set_Interpolation_Ext(int stage, bool on) {
    if (stage < 0 || stage > 7) return;
    g_GraphicsSettings.interpolation[stage] = on;
    // Interpolation on is 0 and off is 1, written to sampler types 0 and 1 alike.
    g_RenderStateManager.SetSamplerState(stage, 0, on ? 0 : 1);
    g_RenderStateManager.SetSamplerState(stage, 1, on ? 0 : 1);
}

void GR_Texture_Set_Repeat(bool on) {
    for (int stage = 0; stage < 8; ++stage) GR_Texture_Set_Repeat_Ext(stage, on);
}

void GR_Texture_Set_Repeat_Ext(int stage, bool on) {
    if (stage < 0 || stage > 7) return;
    g_GraphicsSettings.repeat[stage] = on;
    // Repeat uses types 2 and 3, again with 0 for on and 1 for off.
    g_RenderStateManager.SetSamplerState(stage, 2, on ? 0 : 1);
    g_RenderStateManager.SetSamplerState(stage, 3, on ? 0 : 1);
}

// The getters without a stage answer for stage 0 only; the other stages may differ after a call to
// an _Ext setter.
bool GR_Texture_Get_Interpolation() { return g_GraphicsSettings.interpolation[0]; }
bool GR_Texture_Get_Repeat() { return g_GraphicsSettings.repeat[0]; }

bool GR_Texture_Get_Interpolation_Ext(int stage) {
    // A stage out of range reads as true here, but as false in the repeat getter below.
    return stage >= 0 && stage <= 7 ? g_GraphicsSettings.interpolation[stage] : true;
}

bool GR_Texture_Get_Repeat_Ext(int stage) {
    return stage >= 0 && stage <= 7 ? g_GraphicsSettings.repeat[stage] : false;
}

void GR_Texture_Set_Blending(bool on) {
    g_GraphicsSettings.textureBlending = on;
    // The blending call goes straight to the device, so queued drawing is sent first, under the
    // old setting.
    Batch_Flush();
    D3D_SetTextureBlending(on);
}

void GR_Set_AlphaBlend_Enable(bool on) { g_RenderStateManager.SetRenderState(12, on ? 1 : 0); }

// Needs a device and returns false without one. The order matters at the end: the setters bring
// the wanted values up to date, and only then does DirtyAll send them.
bool GR_D3D_Settings_Init() {
    if (!D3D_HasDevice()) return false;
    GraphicsSettings& s = g_GraphicsSettings;
    g_BaseTextureStage = 0;
    D3D_ResetRenderStates();
    g_RenderStateManager.SetRenderState(12, 1);
    GR_3D_Set_Culling(s.culling);
    GR_Set_Blend_Mode_Ext(s.blendSrc, s.blendDest);
    GR_3D_Set_Lighting(s.lighting);
    GR_3D_Set_Shading(s.smoothShading);
    GR_3D_Set_Hidden(s.hidden);
    // The stored range came from 16-bit integers or from the defaults 0 and 1, so the casts back
    // lose nothing.
    GR_3D_Set_Fog(s.fog, s.fogColourGame, int16_t(s.fogStart), int16_t(s.fogEnd));
    Texture_Bind(0, nullptr);
    // All eight stages take the game's option; interpolation set for single stages is not kept.
    GR_Texture_Set_Interpolation(g_GameInterpolation);
    Batch_Flush();
    D3D_SetTextureBlending(s.textureBlending);
    // Stage 0 speaks for all eight, so a repeat setting made for another stage alone is
    // overwritten.
    GR_Texture_Set_Repeat(s.repeat[0]);
    int mask = s.colourWriteMask;
    GR_Set_Colour_Write_Enable(mask & 1, mask & 2, mask & 4, mask & 8);
    GR_Set_Alpha_Test(s.alphaTest);
    GR_Set_Alpha_Test_Ref(s.alphaRef);
    GR_Set_Alpha_Test_Func(s.alphaFunc);
    // The setters skip values that the manager believes are in place, so after a reset they might
    // mark nothing. This sends the listed states regardless, including depth writing (id 4), which
    // has no setter call above.
    g_RenderStateManager.DirtyAll();
    return true;
}
