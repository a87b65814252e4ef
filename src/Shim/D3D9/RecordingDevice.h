// A device that draws nothing and writes down every call, for tests of the
// state caches, the batcher and the frame logic above the Direct3D layer.
#pragma once

#include <string>
#include <vector>

#include "Shim/D3D9/D3D9Shim.h"

// Keeps a log of device calls in memory, so that tests can check what the layers above asked the
// device to do. The code under test gets its device through RecordingD3D, whose static fields say
// beforehand what adapters and modes exist and which creations fail. A test then reaches that
// device through lastDevice, reads the logged calls and sets the result fields ahead of the calls
// they are to affect. The log and results belong to one device, while the RecordingD3D settings
// are shared by the whole process and outlive each device.
struct RecordedCall {
    std::string name;
    // Arguments are held as 32-bit words, so a float or a pointer can appear here only in some
    // converted form, and a test has to compare against that same form.
    std::vector<uint32_t> args;
};

// What a test steers or inspects is public. The back buffer, render target and depth surfaces are
// private, so a test sees those through the overridden getters.
class RecordingDevice : public ShimDevice {
public:
    RecordingDevice();
    ~RecordingDevice() override;

    std::vector<RecordedCall> calls;
    // Results the next calls give, so failure paths can be driven.
    HRESULT resetResult = D3D_OK;
    int resetFailures = 0;            // this many Reset calls fail before one succeeds
    HRESULT cooperativeLevel = D3D_OK;
    D3DPRESENT_PARAMETERS lastReset{};
    int presents = 0;

    // Calls whose name matches; "count" counts them.
    std::vector<RecordedCall> Named(const std::string& name) const;
    // Builds the whole filtered copy to take its size, so the answer follows the log as it stands
    // and is 0 right after ClearCalls.
    size_t Count(const std::string& name) const { return Named(name).size(); }
    // Empties the log alone. Bound texture, stream, presents and the result settings stay, so a
    // test can set up state, clear, and then check just the calls that follow.
    void ClearCalls() { calls.clear(); }

    HRESULT TestCooperativeLevel() override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT SetRenderState(uint32_t state, uint32_t value) override;
    HRESULT SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) override;
    HRESULT SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override;
    HRESULT SetTransform(uint32_t type, const D3DMATRIX* m) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT SetLight(uint32_t index, const D3DLIGHT9* light) override;
    HRESULT LightEnable(uint32_t index, bool on) override;
    HRESULT SetViewport(const D3DVIEWPORT9* vp) override;
    HRESULT Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) override;
    HRESULT CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                          ShimTexture** out) override;
    HRESULT CreateRenderTarget(uint32_t w, uint32_t h, uint32_t format, uint32_t multisample, bool lockable,
                               ShimSurface** out) override;
    HRESULT CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t multisample,
                                      ShimSurface** out) override;
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                               ShimVertexBuffer** out) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, ShimVertexDeclaration** out) override;
    HRESULT GetBackBuffer(ShimSurface** out) override;
    HRESULT GetRenderTarget(uint32_t index, ShimSurface** out) override;
    HRESULT SetRenderTarget(uint32_t index, ShimSurface* surface) override;
    HRESULT GetDepthStencilSurface(ShimSurface** out) override;
    HRESULT SetDepthStencilSurface(ShimSurface* surface) override;
    HRESULT StretchRect(ShimSurface* src, const RECT* srcRect, ShimSurface* dst, const RECT* dstRect,
                        uint32_t filter) override;
    HRESULT LockRect(ShimSurface* surface, D3DLOCKED_RECT* out, const RECT* rect, uint32_t flags) override;
    HRESULT UnlockRect(ShimSurface* surface) override;
    HRESULT UpdateTexture(ShimTexture* src, ShimTexture* dst) override;
    HRESULT SetTexture(uint32_t stage, ShimTexture* texture) override;
    void PreLoad(ShimTexture* texture) override;
    uint32_t SetPriority(ShimTexture* texture, uint32_t priority) override;
    HRESULT SetFVF(uint32_t fvf) override;
    HRESULT SetVertexDeclaration(ShimVertexDeclaration* decl) override;
    HRESULT SetStreamSource(uint32_t stream, ShimVertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    HRESULT DrawPrimitive(uint32_t type, uint32_t start, uint32_t count) override;
    HRESULT DrawQuads(uint32_t start, uint32_t quads) override;
    void GetCaps(D3DCAPS9* caps) override;

    // Slots for stages 0 to 7, null at the start. Raw pointers keep nothing alive by themselves,
    // so compare them while the texture still exists.
    ShimTexture* boundTexture[8] = {};
    ShimVertexBuffer* stream = nullptr;
    uint32_t streamOffset = 0, streamStride = 0;

private:
    // The empty default lets a call without arguments, such as BeginScene, be noted by name alone.
    void Record(const char* name, std::vector<uint32_t> args = {});
    D3DPRESENT_PARAMETERS m_pp{};
    ShimSurface* m_backBuffer = nullptr;
    ShimSurface* m_autoDepth = nullptr;
    ShimSurface* m_rt[4] = {};
    ShimSurface* m_depth = nullptr;
    void MakeBackBuffer();
};

// An interface whose devices are RecordingDevice; the last one made is kept
// (not owned) so a test can read its calls.
class RecordingD3D : public ShimD3D {
public:
    // Being unowned, this does not keep the device alive: read its calls before the code under
    // test releases it.
    static RecordingDevice* lastDevice;
    static int adapterCount;
    static std::string adapterDescription;
    static bool failCreate;          // every CreateDevice fails
    static int createFailures;       // this many CreateDevice calls fail first
    // To offer types 2 and 4, set bits 2 and 4: (1 << 2) | (1 << 4) = 20. The word has room for
    // types 0 to 31.
    static uint32_t supportedSamples;  // bit n: multisample type n is available
    // A 32-bit mode is entered with Format 32, not with a Direct3D format code.
    static std::vector<D3DDISPLAYMODE> modes;  // Format holds the bits per pixel
    static D3DDISPLAYMODE desktop;
    // Entries are whole structures rather than pointers, so a later change to the caller's
    // parameters does not alter them.
    static std::vector<D3DPRESENT_PARAMETERS> createParams;
    static void ResetConfig();

    uint32_t GetAdapterCount() override;
    HRESULT GetDeviceCaps(uint32_t adapter, D3DCAPS9* caps) override;
    HRESULT GetAdapterIdentifier(uint32_t adapter, D3DADAPTER_IDENTIFIER9* id) override;
    HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) override;
    bool EnumAdapterMode(uint32_t adapter, uint32_t n, D3DDISPLAYMODE* mode) override;
    bool GetAdapterDesktop(uint32_t adapter, int32_t* x, int32_t* y, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceMultiSampleType(uint32_t adapter, uint32_t format, bool windowed, uint32_t type) override;
    HRESULT CreateDevice(uint32_t adapter, void* window, uint32_t behaviour, D3DPRESENT_PARAMETERS* params,
                         ShimDevice** out) override;
};

// Returns the base type, so the code under test uses it like any other ShimD3D; tests reach its
// devices through the static fields.
ShimD3D* RecordingD3D_Create();
