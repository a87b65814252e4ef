// The recording device: each call appends its name and arguments; resources
// are plain memory so uploads and read-backs can be checked byte for byte.
#include "Shim/D3D9/RecordingDevice.h"

#include <cstring>

// Implements a Direct3D 9 style device and its factory in memory, so the code driving them can be
// checked without a graphics card. RecordingD3D answers adapter and mode queries from static
// settings and builds the device, while RecordingDevice logs calls in order and keeps
// reference-counted bindings like a real one. CreateDevice runs the new device through Reset,
// which builds the back buffer and depth surface, then empties the log and publishes the device in
// lastDevice. The settings are shared by all RecordingD3D objects and outlive them, so ResetConfig
// has to run wherever a fresh state is expected.
RecordingDevice* RecordingD3D::lastDevice = nullptr;
int RecordingD3D::adapterCount = 1;
std::string RecordingD3D::adapterDescription = "Test Adapter";
bool RecordingD3D::failCreate = false;
// Number of CreateDevice calls still to fail; each failed call takes one off.
int RecordingD3D::createFailures = 0;
// Bit n stands for sample type n, so this mask (4 + 16 = 20) offers types 2 and 4.
uint32_t RecordingD3D::supportedSamples = (1u << 2) | (1u << 4);
// Starts empty, so EnumAdapterMode finds nothing until ResetConfig or the user fills the list.
std::vector<D3DDISPLAYMODE> RecordingD3D::modes;
D3DDISPLAYMODE RecordingD3D::desktop{1920, 1080, 60, 32};
std::vector<D3DPRESENT_PARAMETERS> RecordingD3D::createParams;

// Puts every static setting back to its default. It only forgets lastDevice and releases nothing,
// because that pointer holds no reference.
void RecordingD3D::ResetConfig() {
    lastDevice = nullptr;
    adapterCount = 1;
    adapterDescription = "Test Adapter";
    failCreate = false;
    createFailures = 0;
    supportedSamples = (1u << 2) | (1u << 4);
    modes = {{640, 480, 60, 32}, {800, 600, 60, 32}, {1024, 768, 60, 16}, {1920, 1080, 60, 32}};
    desktop = {1920, 1080, 60, 32};
    createParams.clear();
}

RecordingDevice::RecordingDevice() = default;

// Gives back the one reference each slot or member holds. The back buffer is normally held twice,
// by m_rt[0] and by m_backBuffer, and so is released through both.
RecordingDevice::~RecordingDevice() {
    for (auto*& s : m_rt) if (s) s->Release();
    if (m_depth) m_depth->Release();
    if (m_backBuffer) m_backBuffer->Release();
    if (m_autoDepth) m_autoDepth->Release();
    for (auto*& t : boundTexture) if (t) t->Release();
    if (stream) stream->Release();
    // A later CreateDevice may already have published another device, so the pointer is cleared
    // only if it still names this one.
    if (RecordingD3D::lastDevice == this) RecordingD3D::lastDevice = nullptr;
}

void RecordingDevice::Record(const char* name, std::vector<uint32_t> args) {
    calls.push_back({name, std::move(args)});
}

// Returns copies in call order, so the result stays valid when the log grows or is cleared
// afterwards.
std::vector<RecordedCall> RecordingDevice::Named(const std::string& name) const {
    std::vector<RecordedCall> out;
    for (const auto& c : calls) if (c.name == name) out.push_back(c);
    return out;
}

// Drops all render targets and the depth binding, then builds new surfaces from m_pp and binds
// them. Reset stores m_pp first, because the sizes are read from it here.
void RecordingDevice::MakeBackBuffer() {
    for (auto*& s : m_rt) { if (s) s->Release(); s = nullptr; }
    if (m_depth) m_depth->Release();
    m_depth = nullptr;
    if (m_backBuffer) m_backBuffer->Release();
    if (m_autoDepth) m_autoDepth->Release();
    m_backBuffer = new ShimSurface();
    m_backBuffer->kind = ShimSurface::BackBuffer;
    m_backBuffer->width = m_pp.BackBufferWidth;
    m_backBuffer->height = m_pp.BackBufferHeight;
    // Four bytes per pixel, zeroed: 640 by 480 gives 1,228,800 bytes.
    m_backBuffer->sysmem.assign(size_t(m_pp.BackBufferWidth) * m_pp.BackBufferHeight * 4, 0);
    // The depth surface gets a size and format but no bytes, so LockRect refuses it and
    // StretchRect copies nothing to or from it.
    m_autoDepth = new ShimSurface();
    m_autoDepth->kind = ShimSurface::DepthStencil;
    m_autoDepth->format = m_pp.AutoDepthStencilFormat;
    m_autoDepth->width = m_pp.BackBufferWidth;
    m_autoDepth->height = m_pp.BackBufferHeight;
    m_rt[0] = m_backBuffer;
    // The slot needs a reference of its own, since SetRenderTarget can release it while
    // m_backBuffer still points at the surface.
    m_backBuffer->AddRef();
    m_depth = m_autoDepth;
    m_autoDepth->AddRef();
}

HRESULT RecordingDevice::TestCooperativeLevel() {
    Record("TestCooperativeLevel");
    return cooperativeLevel;
}
HRESULT RecordingDevice::BeginScene() { Record("BeginScene"); return D3D_OK; }
HRESULT RecordingDevice::EndScene() { Record("EndScene"); return D3D_OK; }
HRESULT RecordingDevice::Present() {
    Record("Present");
    ++presents;
    return D3D_OK;
}

// Logs the request and keeps it in lastReset before deciding the outcome, so failed attempts can
// be inspected too. A failure leaves m_pp, the surfaces and cooperativeLevel as they were.
HRESULT RecordingDevice::Reset(D3DPRESENT_PARAMETERS* params) {
    Record("Reset", {params->BackBufferWidth, params->BackBufferHeight, params->MultiSampleType, params->SwapEffect,
                     params->PresentationInterval, uint32_t(params->Windowed)});
    lastReset = *params;
    // With resetFailures at 2, the next two calls fail and the third rebuilds the surfaces.
    if (resetFailures > 0) {
        --resetFailures;
        // A counted failure must never report success, so a resetResult left at D3D_OK becomes
        // D3DERR_INVALIDCALL.
        return resetResult == D3D_OK ? D3DERR_INVALIDCALL : resetResult;
    }
    m_pp = *params;
    MakeBackBuffer();
    // A successful reset ends any lost state that TestCooperativeLevel was reporting.
    cooperativeLevel = D3D_OK;
    return D3D_OK;
}

// Takes only the size from the desktop setting; refresh rate and format are fixed. Like the other
// getters here, it leaves no entry in the log.
HRESULT RecordingDevice::GetDisplayMode(D3DDISPLAYMODE* mode) {
    *mode = {RecordingD3D::desktop.Width, RecordingD3D::desktop.Height, 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
}

HRESULT RecordingDevice::SetRenderState(uint32_t state, uint32_t value) {
    Record("SetRenderState", {state, value});
    return D3D_OK;
}
HRESULT RecordingDevice::SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) {
    Record("SetSamplerState", {stage, type, value});
    return D3D_OK;
}
HRESULT RecordingDevice::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    Record("SetTextureStageState", {stage, type, value});
    return D3D_OK;
}
// Logs the type followed by the 16 matrix values row by row, 17 arguments in all. Element m[1][2]
// has i = 6 and so lands in args[7].
HRESULT RecordingDevice::SetTransform(uint32_t type, const D3DMATRIX* m) {
    std::vector<uint32_t> args{type};
    for (int i = 0; i < 16; ++i) {
        uint32_t bits;
        // Copies the float's bit pattern rather than converting its value, so 1.0f is logged as
        // 0x3F800000 and fractions are not lost.
        std::memcpy(&bits, &m->m[i / 4][i % 4], 4);
        args.push_back(bits);
    }
    calls.push_back({"SetTransform", args});
    return D3D_OK;
}
HRESULT RecordingDevice::SetMaterial(const D3DMATERIAL9*) { Record("SetMaterial"); return D3D_OK; }
// Of the light's values only the type and the bits of Attenuation1 reach the log.
HRESULT RecordingDevice::SetLight(uint32_t index, const D3DLIGHT9* light) {
    uint32_t a1;
    std::memcpy(&a1, &light->Attenuation1, 4);
    Record("SetLight", {index, light->Type, a1});
    return D3D_OK;
}
HRESULT RecordingDevice::LightEnable(uint32_t index, bool on) { Record("LightEnable", {index, on}); return D3D_OK; }
HRESULT RecordingDevice::SetViewport(const D3DVIEWPORT9* vp) {
    Record("SetViewport", {vp->X, vp->Y, vp->Width, vp->Height});
    return D3D_OK;
}
// The depth value is left out of the log, and no surface bytes are changed.
HRESULT RecordingDevice::Clear(uint32_t flags, uint32_t argb, float, uint32_t stencil) {
    Record("Clear", {flags, argb, stencil});
    return D3D_OK;
}

// Logs the request before checking it, so refused sizes and formats show up as well. On refusal
// the out pointer is not written.
HRESULT RecordingDevice::CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format,
                                       uint32_t pool, ShimTexture** out) {
    Record("CreateTexture", {w, h, levels, usage, format, pool});
    uint32_t bpp = Shim_FormatBytes(format);
    // A format without a known byte size is refused, as is an empty side or one above 8192; 8192
    // itself passes.
    if (bpp == 0 || w == 0 || h == 0 || w > 8192 || h > 8192) return D3DERR_INVALIDCALL;
    auto* t = new ShimTexture();
    t->width = w;
    t->height = h;
    t->levels = levels;
    t->usage = usage;
    t->format = format;
    t->pool = pool;
    t->level0 = new ShimSurface();
    t->level0->kind = ShimSurface::TextureLevel;
    t->level0->owner = t;
    t->level0->width = w;
    t->level0->height = h;
    t->level0->format = format;
    t->level0->pool = pool;
    // Only level 0 gets memory, whatever number of levels was asked for. A 256 by 128 texture at 4
    // bytes per pixel takes 131,072 bytes.
    t->level0->sysmem.assign(size_t(w) * h * bpp, 0);
    *out = t;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateRenderTarget(uint32_t w, uint32_t h, uint32_t format, uint32_t multisample,
                                            bool lockable, ShimSurface** out) {
    Record("CreateRenderTarget", {w, h, format, multisample, lockable});
    auto* s = new ShimSurface();
    s->width = w;
    s->height = h;
    s->format = format;
    s->multisample = multisample;
    s->lockable = lockable;
    // The size is 4 bytes per pixel whatever the format, which matches the pixel size StretchRect
    // uses.
    s->sysmem.assign(size_t(w) * h * 4, 0);
    *out = s;
    return D3D_OK;
}

// Makes a surface without bytes, so it can be bound but not locked. The multisample type is logged
// but not kept on the surface.
HRESULT RecordingDevice::CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t multisample,
                                                   ShimSurface** out) {
    Record("CreateDepthStencilSurface", {w, h, format, multisample});
    auto* s = new ShimSurface();
    s->kind = ShimSurface::DepthStencil;
    s->width = w;
    s->height = h;
    s->format = format;
    *out = s;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                            ShimVertexBuffer** out) {
    Record("CreateVertexBuffer", {length, usage, fvf, pool});
    auto* vb = new ShimVertexBuffer();
    vb->length = length;
    vb->usage = usage;
    vb->fvf = fvf;
    vb->pool = pool;
    vb->data.assign(length, 0);
    *out = vb;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, ShimVertexDeclaration** out) {
    auto* d = new ShimVertexDeclaration();
    // Copies elements up to the one whose Stream is 0xFF, which is not stored, and stops after 64
    // if none is found. The log entry comes after this loop because it holds the resulting count.
    for (int i = 0; i < 64 && elements[i].Stream != 0xFF; ++i) d->elements.push_back(elements[i]);
    Record("CreateVertexDeclaration", {uint32_t(d->elements.size())});
    *out = d;
    return D3D_OK;
}

// The caller receives an added reference and has to release it.
HRESULT RecordingDevice::GetBackBuffer(ShimSurface** out) {
    if (!m_backBuffer) return D3DERR_INVALIDCALL;
    m_backBuffer->AddRef();
    *out = m_backBuffer;
    return D3D_OK;
}

// An index of 4 or more and an empty slot both give a null pointer and D3DERR_NOTAVAILABLE.
// Otherwise the caller owns the added reference.
HRESULT RecordingDevice::GetRenderTarget(uint32_t index, ShimSurface** out) {
    *out = index < 4 ? m_rt[index] : nullptr;
    if (!*out) return D3DERR_NOTAVAILABLE;
    (*out)->AddRef();
    return D3D_OK;
}

HRESULT RecordingDevice::SetRenderTarget(uint32_t index, ShimSurface* surface) {
    Record("SetRenderTarget", {index, surface ? surface->width : 0u});
    // Slot 0 must always have a target, while slots 1 to 3 may be emptied with null.
    if (index >= 4 || (index == 0 && !surface)) return D3DERR_INVALIDCALL;
    // The new surface gains its reference before the old one loses its own; binding the same
    // surface again could otherwise destroy it in between.
    if (surface) surface->AddRef();
    if (m_rt[index]) m_rt[index]->Release();
    m_rt[index] = surface;
    return D3D_OK;
}

HRESULT RecordingDevice::GetDepthStencilSurface(ShimSurface** out) {
    *out = m_depth;
    if (!m_depth) return D3DERR_NOTAVAILABLE;
    m_depth->AddRef();
    return D3D_OK;
}

// Null is allowed and unbinds the depth surface; the log only tells whether one was given, as 1 or
// 0.
HRESULT RecordingDevice::SetDepthStencilSurface(ShimSurface* surface) {
    Record("SetDepthStencilSurface", {surface ? 1u : 0u});
    if (surface) surface->AddRef();
    if (m_depth) m_depth->Release();
    m_depth = surface;
    return D3D_OK;
}

// A null rectangle means the whole surface, and the log holds the resolved coordinates. A copy
// that would scale, or that lacks bytes on either side, is logged and returns D3D_OK without
// changing pixels.
HRESULT RecordingDevice::StretchRect(ShimSurface* src, const RECT* s, ShimSurface* dst, const RECT* d, uint32_t filter) {
    RECT sr = s ? *s : RECT{0, 0, int32_t(src->width), int32_t(src->height)};
    RECT dr = d ? *d : RECT{0, 0, int32_t(dst->width), int32_t(dst->height)};
    Record("StretchRect", {uint32_t(sr.left), uint32_t(sr.top), uint32_t(sr.right), uint32_t(sr.bottom),
                           uint32_t(dr.left), uint32_t(dr.top), uint32_t(dr.right), uint32_t(dr.bottom), filter});
    // Same-size copies move the bytes, so read-back paths can be followed.
    if (sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top && !src->sysmem.empty() &&
        !dst->sysmem.empty()) {
        // Rows are copied one by one because the two surfaces may differ in width. With a width of
        // 640, a left of 10 and a top of 2, the first row starts at byte (2 * 640 + 10) * 4 =
        // 5160.
        for (int y = 0; y < sr.bottom - sr.top; ++y)
            std::memcpy(&dst->sysmem[(size_t(dr.top + y) * dst->width + dr.left) * 4],
                        &src->sysmem[(size_t(sr.top + y) * src->width + sr.left) * 4], size_t(sr.right - sr.left) * 4);
    }
    return D3D_OK;
}

// Hands out a pointer straight into the surface's bytes, so writes take effect at once and need no
// copy on unlock. A second lock is refused until UnlockRect clears the flag.
HRESULT RecordingDevice::LockRect(ShimSurface* surface, D3DLOCKED_RECT* out, const RECT* rect, uint32_t flags) {
    Record("LockRect", {flags});
    uint32_t bpp = Shim_FormatBytes(surface->format);
    if (surface->sysmem.empty() || bpp == 0 || surface->locked) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, int32_t(surface->width), int32_t(surface->height)};
    surface->locked = 1;
    // The pitch spans the full surface row even when a smaller rectangle is locked. At width 256
    // and 4 bytes per pixel it is 1024, and a rectangle at left 8, top 2 starts at byte (2 * 256 +
    // 8) * 4 = 2080.
    out->Pitch = int32_t(surface->width * bpp);
    out->pBits = surface->sysmem.data() + (size_t(r.top) * surface->width + r.left) * bpp;
    return D3D_OK;
}

HRESULT RecordingDevice::UnlockRect(ShimSurface* surface) {
    Record("UnlockRect");
    surface->locked = 0;
    return D3D_OK;
}

// Replaces all of level 0 in the target. The two levels must hold the same number of bytes,
// otherwise the target is left alone.
HRESULT RecordingDevice::UpdateTexture(ShimTexture* src, ShimTexture* dst) {
    Record("UpdateTexture");
    if (src->level0->sysmem.size() != dst->level0->sysmem.size()) return D3DERR_INVALIDCALL;
    dst->level0->sysmem = src->level0->sysmem;
    return D3D_OK;
}

void RecordingDevice::PreLoad(ShimTexture* texture) { Record("PreLoad", {texture ? texture->width : 0u}); }

// Returns the previous priority, as the old value is lost once the new one is stored. A null
// texture is logged with width 0 and returns 0.
uint32_t RecordingDevice::SetPriority(ShimTexture* texture, uint32_t priority) {
    Record("SetPriority", {texture ? texture->width : 0u, priority});
    if (!texture) return 0;
    const uint32_t old = texture->priority;
    texture->priority = priority;
    return old;
}

// Logs the texture by its width, 0 meaning none, so tests can tell textures apart by giving them
// different widths. Stages 0 to 7 are valid; a higher one is logged and refused.
HRESULT RecordingDevice::SetTexture(uint32_t stage, ShimTexture* texture) {
    Record("SetTexture", {stage, texture ? texture->width : 0u});
    if (stage >= 8) return D3DERR_INVALIDCALL;
    // Taking the new reference first keeps a texture alive when it is bound again to the same
    // stage.
    if (texture) texture->AddRef();
    if (boundTexture[stage]) boundTexture[stage]->Release();
    boundTexture[stage] = texture;
    return D3D_OK;
}

HRESULT RecordingDevice::SetFVF(uint32_t fvf) { Record("SetFVF", {fvf}); return D3D_OK; }
HRESULT RecordingDevice::SetVertexDeclaration(ShimVertexDeclaration*) { Record("SetVertexDeclaration"); return D3D_OK; }

// Keeps one buffer with its offset and stride, those of the latest call; the stream number goes
// only to the log. Null unbinds the buffer.
HRESULT RecordingDevice::SetStreamSource(uint32_t s, ShimVertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    Record("SetStreamSource", {s, offset, stride});
    if (buffer) buffer->AddRef();
    if (stream) stream->Release();
    stream = buffer;
    streamOffset = offset;
    streamStride = stride;
    return D3D_OK;
}

// Nothing is rasterised: a draw leaves a log entry, and the render target keeps its bytes.
HRESULT RecordingDevice::DrawPrimitive(uint32_t type, uint32_t start, uint32_t count) {
    Record("DrawPrimitive", {type, start, count});
    return D3D_OK;
}

HRESULT RecordingDevice::DrawQuads(uint32_t start, uint32_t quads) {
    Record("DrawQuads", {start, quads});
    return D3D_OK;
}

// Starts from a zeroed structure, so capabilities not set below read as absent.
void RecordingDevice::GetCaps(D3DCAPS9* caps) {
    *caps = D3DCAPS9{};
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->RasterCaps = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_FOGVERTEX;
    caps->NumSimultaneousRTs = 4;
    caps->VertexShaderVersion = 0xFFFE0300;
    caps->PixelShaderVersion = 0xFFFF0300;
    caps->NumberOfAdaptersInGroup = 1;
}

uint32_t RecordingD3D::GetAdapterCount() { return uint32_t(adapterCount); }

// Accepts adapters 0 to adapterCount - 1. It fills fewer fields than the device's GetCaps: the
// raster and shader values stay zero.
HRESULT RecordingD3D::GetDeviceCaps(uint32_t adapter, D3DCAPS9* caps) {
    if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    *caps = D3DCAPS9{};
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = adapter;
    caps->NumberOfAdaptersInGroup = 1;
    caps->NumSimultaneousRTs = 4;
    return D3D_OK;
}

HRESULT RecordingD3D::GetAdapterIdentifier(uint32_t adapter, D3DADAPTER_IDENTIFIER9* id) {
    if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    *id = D3DADAPTER_IDENTIFIER9{};
    // Copying at most one byte less than the array into zeroed memory keeps the final terminator,
    // so a long description is cut rather than left unterminated.
    std::strncpy(id->Description, adapterDescription.c_str(), sizeof id->Description - 1);
    std::strncpy(id->DeviceName, "DISPLAY1", sizeof id->DeviceName - 1);
    return D3D_OK;
}

// Reports the desktop size and rate but always D3DFMT_X8R8G8B8, whereas GetAdapterDesktop returns
// the setting unchanged.
HRESULT RecordingD3D::GetAdapterDisplayMode(uint32_t, D3DDISPLAYMODE* mode) {
    *mode = {desktop.Width, desktop.Height, desktop.RefreshRate, D3DFMT_X8R8G8B8};
    return D3D_OK;
}

// Callers count n up from 0 until this returns false, which marks the end of the list.
bool RecordingD3D::EnumAdapterMode(uint32_t, uint32_t n, D3DDISPLAYMODE* mode) {
    if (n >= modes.size()) return false;
    *mode = modes[n];
    return true;
}

bool RecordingD3D::GetAdapterDesktop(uint32_t, int32_t* x, int32_t* y, D3DDISPLAYMODE* mode) {
    *x = *y = 0;
    *mode = desktop;
    return true;
}

HRESULT RecordingD3D::CheckDeviceMultiSampleType(uint32_t, uint32_t, bool, uint32_t type) {
    if (type == 0) return D3D_OK;
    // The range check comes first because shifting a 32-bit value by 32 or more is undefined. With
    // the default mask of 20, type 4 tests bit value 16 and passes, while type 3 tests 8 and is
    // refused.
    return type < 32 && (supportedSamples & (1u << type)) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT RecordingD3D::CreateDevice(uint32_t, void*, uint32_t behaviour, D3DPRESENT_PARAMETERS* params,
                                   ShimDevice** out) {
    // Stored before the failure check, so createParams also shows the attempts that failed and
    // what a retry changed.
    createParams.push_back(*params);
    (void)behaviour;
    // failCreate refuses every call, while createFailures refuses just that many. The count also
    // runs down while failCreate is set.
    if (failCreate || createFailures > 0) {
        if (createFailures > 0) --createFailures;
        return D3DERR_NOTAVAILABLE;
    }
    auto* dev = new RecordingDevice();
    // Reset builds the back buffer and depth surface, without which GetBackBuffer would fail.
    // Clearing the log afterwards hides this internal reset, so the caller's first call is the
    // first entry.
    dev->Reset(params);
    dev->ClearCalls();
    // Lets a test reach the device behind the interface. It holds no reference: the caller owns
    // the device through the out pointer, and the destructor clears this one.
    lastDevice = dev;
    *out = dev;
    return D3D_OK;
}

ShimD3D* RecordingD3D_Create() { return new RecordingD3D(); }
