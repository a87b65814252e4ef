// A Direct3D-9-shaped device with only the calls the graphics layer makes.
// Two back ends stand behind it: OpenGL 3.3 core through SDL2 (GLDevice.cpp)
// and a recording device for tests of the layers above.
// Conventions kept from Direct3D: pixel centres on integers, clip depth 0..1,
// every render target stores its top row first (so read-back needs no flip).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Platform/UninitialisedAllocator.h"

using HRESULT = int32_t;

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086A);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086C);
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868);
constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017C);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline bool FAILED(HRESULT hr) { return hr < 0; }
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

// Render-state numbers.
constexpr uint32_t D3DRS_ZENABLE = 7;
constexpr uint32_t D3DRS_FILLMODE = 8;
constexpr uint32_t D3DRS_SHADEMODE = 9;
constexpr uint32_t D3DRS_ZWRITEENABLE = 14;
constexpr uint32_t D3DRS_ALPHATESTENABLE = 15;
constexpr uint32_t D3DRS_LASTPIXEL = 16;
constexpr uint32_t D3DRS_SRCBLEND = 19;
constexpr uint32_t D3DRS_DESTBLEND = 20;
constexpr uint32_t D3DRS_CULLMODE = 22;
constexpr uint32_t D3DRS_ZFUNC = 23;
constexpr uint32_t D3DRS_ALPHAREF = 24;
constexpr uint32_t D3DRS_ALPHAFUNC = 25;
constexpr uint32_t D3DRS_DITHERENABLE = 26;
constexpr uint32_t D3DRS_ALPHABLENDENABLE = 27;
constexpr uint32_t D3DRS_FOGENABLE = 28;
constexpr uint32_t D3DRS_SPECULARENABLE = 29;
constexpr uint32_t D3DRS_FOGCOLOR = 34;
constexpr uint32_t D3DRS_FOGTABLEMODE = 35;
constexpr uint32_t D3DRS_FOGSTART = 36;
constexpr uint32_t D3DRS_FOGEND = 37;
constexpr uint32_t D3DRS_FOGDENSITY = 38;
constexpr uint32_t D3DRS_RANGEFOGENABLE = 48;
constexpr uint32_t D3DRS_STENCILENABLE = 52;
constexpr uint32_t D3DRS_STENCILFAIL = 53;
constexpr uint32_t D3DRS_STENCILZFAIL = 54;
constexpr uint32_t D3DRS_STENCILPASS = 55;
constexpr uint32_t D3DRS_STENCILFUNC = 56;
constexpr uint32_t D3DRS_STENCILREF = 57;
constexpr uint32_t D3DRS_STENCILMASK = 58;
constexpr uint32_t D3DRS_STENCILWRITEMASK = 59;
constexpr uint32_t D3DRS_TEXTUREFACTOR = 60;
constexpr uint32_t D3DRS_LIGHTING = 137;
constexpr uint32_t D3DRS_AMBIENT = 139;
constexpr uint32_t D3DRS_FOGVERTEXMODE = 140;
constexpr uint32_t D3DRS_NORMALIZENORMALS = 143;
constexpr uint32_t D3DRS_COLORWRITEENABLE = 168;
constexpr uint32_t D3DRS_BLENDOP = 171;
constexpr uint32_t D3DRS_BLENDFACTOR = 193;
constexpr uint32_t D3DRS_COUNT = 210;

// Sampler-state types.
constexpr uint32_t D3DSAMP_ADDRESSU = 1;
constexpr uint32_t D3DSAMP_ADDRESSV = 2;
constexpr uint32_t D3DSAMP_ADDRESSW = 3;
constexpr uint32_t D3DSAMP_BORDERCOLOR = 4;
constexpr uint32_t D3DSAMP_MAGFILTER = 5;
constexpr uint32_t D3DSAMP_MINFILTER = 6;
constexpr uint32_t D3DSAMP_MIPFILTER = 7;
constexpr uint32_t D3DTEXF_NONE = 0;
constexpr uint32_t D3DTEXF_POINT = 1;
constexpr uint32_t D3DTEXF_LINEAR = 2;
constexpr uint32_t D3DTADDRESS_WRAP = 1;
constexpr uint32_t D3DTADDRESS_MIRROR = 2;
constexpr uint32_t D3DTADDRESS_CLAMP = 3;

// Texture-stage states (stage 0 is the only one the fixed function combines).
constexpr uint32_t D3DTSS_COLOROP = 1;
constexpr uint32_t D3DTSS_COLORARG1 = 2;
constexpr uint32_t D3DTSS_COLORARG2 = 3;
constexpr uint32_t D3DTSS_ALPHAOP = 4;
constexpr uint32_t D3DTSS_ALPHAARG1 = 5;
constexpr uint32_t D3DTSS_ALPHAARG2 = 6;
constexpr uint32_t D3DTOP_DISABLE = 1;
constexpr uint32_t D3DTOP_SELECTARG1 = 2;
constexpr uint32_t D3DTOP_SELECTARG2 = 3;
constexpr uint32_t D3DTOP_MODULATE = 4;
constexpr uint32_t D3DTA_DIFFUSE = 0;
constexpr uint32_t D3DTA_CURRENT = 1;
constexpr uint32_t D3DTA_TEXTURE = 2;

constexpr uint32_t D3DFILL_POINT = 1;
constexpr uint32_t D3DFILL_WIREFRAME = 2;
constexpr uint32_t D3DFILL_SOLID = 3;
constexpr uint32_t D3DSHADE_FLAT = 1;
constexpr uint32_t D3DSHADE_GOURAUD = 2;
constexpr uint32_t D3DCULL_NONE = 1;
constexpr uint32_t D3DCULL_CW = 2;
constexpr uint32_t D3DCULL_CCW = 3;
constexpr uint32_t D3DCMP_NEVER = 1;
constexpr uint32_t D3DCMP_LESS = 2;
constexpr uint32_t D3DCMP_EQUAL = 3;
constexpr uint32_t D3DCMP_LESSEQUAL = 4;
constexpr uint32_t D3DCMP_GREATER = 5;
constexpr uint32_t D3DCMP_NOTEQUAL = 6;
constexpr uint32_t D3DCMP_GREATEREQUAL = 7;
constexpr uint32_t D3DCMP_ALWAYS = 8;
constexpr uint32_t D3DBLEND_ZERO = 1;
constexpr uint32_t D3DBLEND_ONE = 2;
constexpr uint32_t D3DBLEND_SRCCOLOR = 3;
constexpr uint32_t D3DBLEND_INVSRCCOLOR = 4;
constexpr uint32_t D3DBLEND_SRCALPHA = 5;
constexpr uint32_t D3DBLEND_INVSRCALPHA = 6;
constexpr uint32_t D3DBLEND_DESTALPHA = 7;
constexpr uint32_t D3DBLEND_INVDESTALPHA = 8;
constexpr uint32_t D3DBLEND_DESTCOLOR = 9;
constexpr uint32_t D3DBLEND_INVDESTCOLOR = 10;
constexpr uint32_t D3DBLEND_SRCALPHASAT = 11;
constexpr uint32_t D3DBLEND_BOTHSRCALPHA = 12;
constexpr uint32_t D3DBLEND_BOTHINVSRCALPHA = 13;
constexpr uint32_t D3DBLEND_BLENDFACTOR = 14;
constexpr uint32_t D3DBLEND_INVBLENDFACTOR = 15;
constexpr uint32_t D3DBLEND_SRCCOLOR2 = 16;
constexpr uint32_t D3DBLEND_INVSRCCOLOR2 = 17;
constexpr uint32_t D3DBLENDOP_ADD = 1;
constexpr uint32_t D3DBLENDOP_SUBTRACT = 2;
constexpr uint32_t D3DBLENDOP_REVSUBTRACT = 3;
constexpr uint32_t D3DBLENDOP_MIN = 4;
constexpr uint32_t D3DBLENDOP_MAX = 5;
constexpr uint32_t D3DSTENCILOP_KEEP = 1;
constexpr uint32_t D3DSTENCILOP_ZERO = 2;
constexpr uint32_t D3DSTENCILOP_REPLACE = 3;
constexpr uint32_t D3DSTENCILOP_INCRSAT = 4;
constexpr uint32_t D3DSTENCILOP_DECRSAT = 5;
constexpr uint32_t D3DSTENCILOP_INVERT = 6;
constexpr uint32_t D3DSTENCILOP_INCR = 7;
constexpr uint32_t D3DSTENCILOP_DECR = 8;
constexpr uint32_t D3DFOG_NONE = 0;
constexpr uint32_t D3DFOG_EXP = 1;
constexpr uint32_t D3DFOG_EXP2 = 2;
constexpr uint32_t D3DFOG_LINEAR = 3;

constexpr uint32_t D3DTS_VIEW = 2;
constexpr uint32_t D3DTS_PROJECTION = 3;
constexpr uint32_t D3DTS_WORLD = 256;

constexpr uint32_t D3DCLEAR_TARGET = 1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 2;
constexpr uint32_t D3DCLEAR_STENCIL = 4;

constexpr uint32_t D3DPT_POINTLIST = 1;
constexpr uint32_t D3DPT_LINELIST = 2;
constexpr uint32_t D3DPT_LINESTRIP = 3;
constexpr uint32_t D3DPT_TRIANGLELIST = 4;
constexpr uint32_t D3DPT_TRIANGLESTRIP = 5;
constexpr uint32_t D3DPT_TRIANGLEFAN = 6;

constexpr uint32_t D3DFVF_XYZ = 0x002;
constexpr uint32_t D3DFVF_XYZRHW = 0x004;
constexpr uint32_t D3DFVF_NORMAL = 0x010;
constexpr uint32_t D3DFVF_DIFFUSE = 0x040;
constexpr uint32_t D3DFVF_TEX1 = 0x100;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t D3DFMT_UNKNOWN = 0;
constexpr uint32_t D3DFMT_A8R8G8B8 = 21;
constexpr uint32_t D3DFMT_X8R8G8B8 = 22;
constexpr uint32_t D3DFMT_A4R4G4B4 = 26;
constexpr uint32_t D3DFMT_D32 = 71;
constexpr uint32_t D3DFMT_D24S8 = 75;
constexpr uint32_t D3DFMT_D16 = 80;
constexpr uint32_t D3DFMT_R16F = 111;
constexpr uint32_t D3DFMT_R32F = 114;
constexpr uint32_t D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1');
constexpr uint32_t D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5');

constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;
constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t D3DUSAGE_WRITEONLY = 0x8;
constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;
constexpr uint32_t D3DPOOL_DEFAULT = 0;
constexpr uint32_t D3DPOOL_MANAGED = 1;
constexpr uint32_t D3DPOOL_SYSTEMMEM = 2;
constexpr uint32_t D3DLOCK_READONLY = 0x10;
constexpr uint32_t D3DLOCK_DISCARD = 0x2000;
constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x1000;
constexpr uint32_t D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

constexpr uint32_t D3DLIGHT_POINT = 1;
constexpr uint32_t D3DLIGHT_SPOT = 2;
constexpr uint32_t D3DLIGHT_DIRECTIONAL = 3;

constexpr uint32_t D3DSWAPEFFECT_DISCARD = 1;
constexpr uint32_t D3DSWAPEFFECT_COPY = 3;
constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

constexpr uint32_t D3DPRASTERCAPS_FOGVERTEX = 0x80;
constexpr uint32_t D3DPRASTERCAPS_FOGTABLE = 0x100;

struct D3DCOLORVALUE { float r, g, b, a; };
struct D3DVECTOR { float x, y, z; };
struct D3DMATRIX { float m[4][4]; };

struct D3DLIGHT9 {
    uint32_t Type;
    D3DCOLORVALUE Diffuse, Specular, Ambient;
    D3DVECTOR Position, Direction;
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};
struct D3DMATERIAL9 { D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive; float Power; };
struct D3DVIEWPORT9 { uint32_t X, Y, Width, Height; float MinZ, MaxZ; };
struct RECT { int32_t left, top, right, bottom; };
struct D3DLOCKED_RECT { int32_t Pitch; void* pBits; };
struct D3DDISPLAYMODE { uint32_t Width, Height, RefreshRate, Format; };

struct D3DPRESENT_PARAMETERS {
    uint32_t BackBufferWidth, BackBufferHeight, BackBufferFormat, BackBufferCount;
    uint32_t MultiSampleType, MultiSampleQuality, SwapEffect;
    void* hDeviceWindow;
    int32_t Windowed, EnableAutoDepthStencil;
    uint32_t AutoDepthStencilFormat, Flags, FullScreen_RefreshRateInHz, PresentationInterval;
};

struct D3DCAPS9 {
    uint32_t DeviceType;        // 1 = hardware
    uint32_t AdapterOrdinal;
    uint32_t RasterCaps;
    uint32_t MaxTextureWidth, MaxTextureHeight;
    uint32_t NumSimultaneousRTs;
    uint32_t VertexShaderVersion, PixelShaderVersion;
    uint32_t MasterAdapterOrdinal, AdapterOrdinalInGroup, NumberOfAdaptersInGroup;
};
constexpr uint32_t D3DDEVTYPE_HAL = 1;

struct D3DADAPTER_IDENTIFIER9 { char Driver[512]; char Description[512]; char DeviceName[32]; };

struct D3DVERTEXELEMENT9 { uint16_t Stream, Offset; uint8_t Type, Method, Usage, UsageIndex; };
constexpr uint8_t D3DDECLTYPE_FLOAT1 = 0;
constexpr uint8_t D3DDECLTYPE_FLOAT2 = 1;
constexpr uint8_t D3DDECLTYPE_FLOAT3 = 2;
constexpr uint8_t D3DDECLTYPE_FLOAT4 = 3;
constexpr uint8_t D3DDECLTYPE_D3DCOLOR = 4;
constexpr uint8_t D3DDECLTYPE_UBYTE4 = 5;
constexpr uint8_t D3DDECLTYPE_UNUSED = 17;
constexpr uint8_t D3DDECLUSAGE_POSITION = 0;
constexpr uint8_t D3DDECLUSAGE_BLENDWEIGHT = 1;
constexpr uint8_t D3DDECLUSAGE_NORMAL = 3;
constexpr uint8_t D3DDECLUSAGE_TEXCOORD = 5;
constexpr uint8_t D3DDECLUSAGE_TANGENT = 6;
constexpr uint8_t D3DDECLUSAGE_BINORMAL = 7;
constexpr uint8_t D3DDECLUSAGE_TESSFACTOR = 8;
constexpr uint8_t D3DDECLUSAGE_POSITIONT = 9;
constexpr uint8_t D3DDECLUSAGE_COLOR = 10;
constexpr uint8_t D3DDECLUSAGE_FOG = 11;
constexpr uint8_t D3DDECLUSAGE_DEPTH = 12;
constexpr uint8_t D3DDECLUSAGE_SAMPLE = 13;

class ShimDevice;

// Device objects are reference counted as their Direct3D counterparts are:
// creation and the Get* calls hand out one reference that Release gives back.
class ShimResource {
public:
    virtual ~ShimResource() = default;
    virtual void AddRef() { ++m_refs; }
    virtual int Release();
    virtual int RefCount() const { return m_refs; }
private:
    int m_refs = 1;
};

// Pixel bytes that need no clearing when the block is made or grown.
using ShimPixels = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

class ShimTexture;

class ShimSurface : public ShimResource {
public:
    // A texture's level shares the texture's count, as in Direct3D.
    void AddRef() override;
    int Release() override;
    int RefCount() const override;
    enum Kind { BackBuffer, RenderTarget, DepthStencil, TextureLevel };
    Kind kind = RenderTarget;
    uint32_t width = 0, height = 0, format = D3DFMT_A8R8G8B8, multisample = 0, pool = D3DPOOL_DEFAULT;
    bool lockable = false;
    ShimTexture* owner = nullptr;      // texture of a level surface (not counted)
    // Lockable copy: managed and system-memory textures, lockable targets.
    // Growing it leaves the new bytes as they are: a texture about to be
    // filled whole is not cleared first.
    ShimPixels sysmem;
    int locked = 0;
    RECT lockRect{};
    uint32_t lockFlags = 0;
};

class ShimTexture : public ShimResource {
public:
    ~ShimTexture() override;
    uint32_t width = 0, height = 0, levels = 1, usage = 0, format = D3DFMT_A8R8G8B8, pool = D3DPOOL_MANAGED;
    ShimSurface* level0 = nullptr;     // owned
    uint32_t priority = 0;             // residency priority of a managed texture
    RECT dirty{0, 0, 0, 0};            // for UpdateTexture
    HRESULT GetSurfaceLevel(uint32_t level, ShimSurface** out);
    HRESULT AddDirtyRect(const RECT* rect);
};

class ShimVertexBuffer : public ShimResource {
public:
    uint32_t length = 0, usage = 0, fvf = 0, pool = D3DPOOL_DEFAULT;
    std::vector<uint8_t> data;         // vertices live in system memory and are streamed at draw time
    int locked = 0;
    HRESULT Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags);
    HRESULT Unlock();
};

class ShimVertexDeclaration : public ShimResource {
public:
    std::vector<D3DVERTEXELEMENT9> elements;   // without the end marker
};

class ShimShaderCode;  // Shim/D3DX/D3DXShader.h

// A compiled vertex or pixel program; it keeps its code (and so its constant
// layout). The device that made it may hang its own object on it.
class ShimShader : public ShimResource {
public:
    ShimShader(ShimShaderCode* code, bool vertex);
    ~ShimShader() override;
    ShimShaderCode* const code;  // counted
    const bool vertex;
    const uint64_t serial;       // distinct for every shader made
};
class ShimVertexShader : public ShimShader {
public:
    explicit ShimVertexShader(ShimShaderCode* code) : ShimShader(code, true) {}
};
class ShimPixelShader : public ShimShader {
public:
    explicit ShimPixelShader(ShimShaderCode* code) : ShimShader(code, false) {}
};

// The constant registers of one shader stage: float4, int4 and bool files.
struct ShimConstantFile {
    float f[256][4] = {};
    int32_t i[16][4] = {};
    int32_t b[16] = {};
    uint64_t generation = 1;  // grows with every write
};

// Bytes per pixel of a format the layer can hold in memory (0: none).
uint32_t Shim_FormatBytes(uint32_t format);
// Vertex size of an FVF code made of XYZ, XYZRHW, NORMAL, DIFFUSE and TEX1.
uint32_t Shim_FVFStride(uint32_t fvf);
// Packed rows of width x height pixels of `bytes` each into w x h rows
// `pitch` bytes apart, every byte past them cleared.
void Shim_CopyRowsCleared(void* dst, size_t pitch, const void* pixels, uint32_t width, uint32_t height, uint32_t w,
                          uint32_t h, uint32_t bytes);

class ShimDevice {
public:
    virtual ~ShimDevice();

    virtual HRESULT TestCooperativeLevel() = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT Present() = 0;
    // The back buffer's pixels are wholly replaced before anything reads them
    // again, so the device may let them go now.
    virtual void DiscardBackContent() {}
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
    virtual HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) = 0;

    virtual HRESULT SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual HRESULT SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual HRESULT SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual HRESULT SetTransform(uint32_t type, const D3DMATRIX* m) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
    virtual HRESULT SetLight(uint32_t index, const D3DLIGHT9* light) = 0;
    virtual HRESULT LightEnable(uint32_t index, bool on) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* vp) = 0;
    virtual HRESULT Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) = 0;

    virtual HRESULT CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format,
                                  uint32_t pool, ShimTexture** out) = 0;
    // A managed texture of one level, w x h of the format, for pixels that
    // nothing writes again: its texels are the packed rows of width x height
    // pixels (at most w x h), and cleared past them. The device may keep no
    // lockable copy: a lock then reads the locked rectangle back (pitch its
    // width) and a write lock sends it back at unlock. By default the
    // texture is made, locked whole and filled.
    virtual HRESULT CreateTextureFromPixels(uint32_t w, uint32_t h, uint32_t format, const void* pixels,
                                            uint32_t width, uint32_t height, ShimTexture** out);
    virtual HRESULT CreateRenderTarget(uint32_t w, uint32_t h, uint32_t format, uint32_t multisample,
                                       bool lockable, ShimSurface** out) = 0;
    virtual HRESULT CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t multisample,
                                              ShimSurface** out) = 0;
    virtual HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                       ShimVertexBuffer** out) = 0;
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, ShimVertexDeclaration** out) = 0;

    virtual HRESULT GetBackBuffer(ShimSurface** out) = 0;
    virtual HRESULT GetRenderTarget(uint32_t index, ShimSurface** out) = 0;
    virtual HRESULT SetRenderTarget(uint32_t index, ShimSurface* surface) = 0;
    virtual HRESULT GetDepthStencilSurface(ShimSurface** out) = 0;
    virtual HRESULT SetDepthStencilSurface(ShimSurface* surface) = 0;
    virtual HRESULT StretchRect(ShimSurface* src, const RECT* srcRect, ShimSurface* dst, const RECT* dstRect,
                                uint32_t filter) = 0;
    virtual HRESULT LockRect(ShimSurface* surface, D3DLOCKED_RECT* out, const RECT* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect(ShimSurface* surface) = 0;
    virtual HRESULT UpdateTexture(ShimTexture* src, ShimTexture* dst) = 0;
    virtual HRESULT SetTexture(uint32_t stage, ShimTexture* texture) = 0;
    // Residency hints of managed textures: PreLoad readies the texture for
    // sampling now; SetPriority keeps a priority and gives back the old one.
    virtual void PreLoad(ShimTexture* texture) = 0;
    virtual uint32_t SetPriority(ShimTexture* texture, uint32_t priority) = 0;

    virtual HRESULT SetFVF(uint32_t fvf) = 0;
    virtual HRESULT SetVertexDeclaration(ShimVertexDeclaration* decl) = 0;
    virtual HRESULT SetStreamSource(uint32_t stream, ShimVertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
    virtual HRESULT DrawPrimitive(uint32_t type, uint32_t start, uint32_t count) = 0;
    // Quads of four vertices each from the stream, every one drawn as the
    // triangles (0, 1, 2) and (2, 3, 0) through one shared index list.
    virtual HRESULT DrawQuads(uint32_t start, uint32_t quads) = 0;

    virtual void GetCaps(D3DCAPS9* caps) = 0;

    // Programmable stages. A device without its own program objects keeps the
    // code only; the OpenGL device compiles it and fails creation when the
    // GLSL does not compile.
    virtual HRESULT CreateVertexShader(ShimShaderCode* code, ShimVertexShader** out);
    virtual HRESULT CreatePixelShader(ShimShaderCode* code, ShimPixelShader** out);
    // Null selects the fixed function for that stage.
    HRESULT SetVertexShader(ShimVertexShader* shader);
    HRESULT SetPixelShader(ShimPixelShader* shader);
    ShimVertexShader* GetVertexShader() const { return m_vertexShader; }
    ShimPixelShader* GetPixelShader() const { return m_pixelShader; }
    // Count is in registers: four floats or ints each, one BOOL each.
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count);
    HRESULT SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count);
    HRESULT SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count);
    HRESULT SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count);
    HRESULT SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count);
    // 0 vertex, 1 pixel.
    ShimConstantFile shaderConstants[2];
    // Why the last CreateVertexShader or CreatePixelShader failed.
    std::string shaderCreateLog;

protected:
    // Drops the current shaders (device destructors call it while their context lives).
    void ReleaseShaders();

private:
    ShimVertexShader* m_vertexShader = nullptr;
    ShimPixelShader* m_pixelShader = nullptr;
};

// The Direct3D interface object: adapters and their modes, and device creation.
class ShimD3D {
public:
    virtual ~ShimD3D() = default;
    virtual uint32_t GetAdapterCount() = 0;
    virtual HRESULT GetDeviceCaps(uint32_t adapter, D3DCAPS9* caps) = 0;
    virtual HRESULT GetAdapterIdentifier(uint32_t adapter, D3DADAPTER_IDENTIFIER9* id) = 0;
    virtual HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) = 0;
    // Mode n of the adapter's list; false past the end (as display-settings enumeration ends).
    virtual bool EnumAdapterMode(uint32_t adapter, uint32_t n, D3DDISPLAYMODE* mode) = 0;
    // Desktop position and mode of the adapter; false when it cannot be read.
    virtual bool GetAdapterDesktop(uint32_t adapter, int32_t* x, int32_t* y, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT CheckDeviceMultiSampleType(uint32_t adapter, uint32_t format, bool windowed, uint32_t type) = 0;
    virtual HRESULT CreateDevice(uint32_t adapter, void* window, uint32_t behaviour,
                                 D3DPRESENT_PARAMETERS* params, ShimDevice** out) = 0;
};

// The OpenGL back end over an SDL window made by Shim_CreateGameWindow (or
// any SDL window created with the OpenGL flag).
ShimD3D* Shim_CreateD3D();

// Where the device layer gets its interface; tests swap in the recording one.
using ShimD3DFactory = ShimD3D* (*)();
void Shim_SetD3DFactory(ShimD3DFactory factory);
ShimD3D* Shim_Direct3DCreate9();

// The game window until the window unit takes it over: an SDL window made
// for OpenGL, hidden until first shown. Returns null when SDL has no video.
void* Shim_CreateGameWindow(const char* caption, int width, int height, bool resizable);
void Shim_DestroyGameWindow(void* window);
void Shim_ShowGameWindow(void* window);
// True when the window switched (it was not in the state asked for).
bool Shim_SetWindowFullscreen(void* window, bool fullscreen);
void Shim_SetWindowClientSize(void* window, int width, int height);
// As above, but a window that has that size as far as the runtime has heard
// is not sized again: the window system may hold a newer size from the
// player by now, which setting the heard one would undo. The size counts as
// the runtime's own either way.
void Shim_KeepWindowClientSize(void* window, int width, int height);
// Whether a client size is the one the runtime itself last gave the window
// (through the calls above), which the window system reports back as a resize.
bool Shim_IsOwnWindowSize(void* window, int width, int height);
void Shim_SetWindowPosition(void* window, int x, int y);
void Shim_GetWindowClientSize(void* window, int* width, int* height);
// Primary screen size (the display the game starts on).
void Shim_GetScreenSize(int* width, int* height);
// Current display settings of the primary screen; false when they cannot be read.
bool Shim_GetDisplaySettings(int* width, int* height, int* bits, int* frequency);
// Asks for a display mode with only the positive fields set; test only when apply is false.
bool Shim_ChangeDisplaySettings(void* window, int width, int height, int frequency, int bits, bool apply);
void Shim_GetCursorPos(int* x, int* y);
void Shim_SetCursorPos(int x, int y);
// One pass of the event queue (used while showing a hidden window).
void Shim_PumpEvents();
