// Device objects shared by both back ends, and the interface factory.
#include "Shim/D3D9/D3D9Shim.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Shim/D3DX/D3DXShader.h"

// Implements the device behaviour that does not depend on a graphics back end: reference counting,
// vertex-buffer locks, format and vertex sizes, texture filling and shader state. Objects start
// with one reference and delete themselves when the count reaches zero. A surface with an owner
// forwards its counting to that texture, so holding the level keeps the whole texture alive.
// Shader setters hold references on the current pair, while constant setters write into the
// per-stage register files and raise their generation. Creation of the interface goes through a
// replaceable factory.
int ShimResource::Release() {
    int left = --m_refs;
    if (left == 0) delete this;
    return left;
}

void ShimSurface::AddRef() {
    if (owner) owner->AddRef(); else ShimResource::AddRef();
}

int ShimSurface::Release() {
    return owner ? owner->Release() : ShimResource::Release();
}

int ShimSurface::RefCount() const {
    return owner ? owner->RefCount() : ShimResource::RefCount();
}

ShimTexture::~ShimTexture() {
    // The level is deleted directly because its Release would forward to this texture; clearing
    // owner first cuts that link while the texture is being destroyed.
    if (level0) level0->owner = nullptr;
    delete level0;
}

HRESULT ShimTexture::GetSurfaceLevel(uint32_t level, ShimSurface** out) {
    if (!out || level != 0 || !level0) return D3DERR_INVALIDCALL;
    // The reference is taken on the texture, and the caller's Release on the surface gives it back
    // through owner.
    AddRef();
    *out = level0;
    return D3D_OK;
}

HRESULT ShimTexture::AddDirtyRect(const RECT* rect) {
    if (rect) {
        dirty = *rect;
    } else {
        dirty = RECT{0, 0, int32_t(width), int32_t(height)};
    }
    return D3D_OK;
}

HRESULT ShimVertexBuffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t) {
    if (!out) return D3DERR_INVALIDCALL;
    // Size 0 means the rest of the buffer: with length 100 and offset 40 it becomes 60. An offset
    // past the end yields 0 here and is refused by the next check.
    if (size == 0) size = length - (offset < length ? offset : length);
    // Comparing against length - offset, once offset is known to fit, avoids the unsigned wrap
    // that offset + size could have.
    if (offset > length || size > length - offset) return D3DERR_INVALIDCALL;
    ++locked;
    *out = data.data() + offset;
    return D3D_OK;
}

HRESULT ShimVertexBuffer::Unlock() {
    if (locked == 0) return D3DERR_INVALIDCALL;
    --locked;
    return D3D_OK;
}

uint32_t Shim_FormatBytes(uint32_t format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R32F:
        case D3DFMT_D24S8:
        case D3DFMT_D32:
            return 4;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_R16F:
        case D3DFMT_D16:
            return 2;
        default:
            return 0;
    }
}

// Sums the parts present: XYZ, DIFFUSE and TEX1 give 12 + 4 + 8 = 24 bytes.
uint32_t Shim_FVFStride(uint32_t fvf) {
    uint32_t stride = 0;
    if (fvf & D3DFVF_XYZ) stride += 12;
    if (fvf & D3DFVF_XYZRHW) stride += 16;
    if (fvf & D3DFVF_NORMAL) stride += 12;
    if (fvf & D3DFVF_DIFFUSE) stride += 4;
    if (fvf & D3DFVF_TEX1) stride += 8;
    return stride;
}

namespace {
ShimD3DFactory g_factory = nullptr;
}

void Shim_SetD3DFactory(ShimD3DFactory factory) { g_factory = factory; }

// With no factory set, or after setting null, the OpenGL interface is made.
ShimD3D* Shim_Direct3DCreate9() { return g_factory ? g_factory() : Shim_CreateD3D(); }

// --- programmable stages ---------------------------------------------------

namespace {
// Incremented before use, so the first shader gets serial 1; atomic, so shaders made on different
// threads still get distinct numbers.
std::atomic<uint64_t> g_shaderSerial{0};

template <typename T, size_t N>
HRESULT WriteRegisters(T (*file)[N], uint32_t size, uint32_t start, const T* data, uint32_t count, uint64_t* gen) {
    // Rejects the whole write if it would run past the file: of 256 registers, start 250 accepts
    // at most 6. Nothing is copied and the generation stays put on failure.
    if (!data || start > size || count > size - start) return D3DERR_INVALIDCALL;
    std::memcpy(file[start], data, sizeof(T) * N * count);
    ++*gen;
    return D3D_OK;
}
}  // namespace

ShimShader::ShimShader(ShimShaderCode* c, bool v) : code(c), vertex(v), serial(++g_shaderSerial) {
    if (code) code->AddRef();
}

ShimShader::~ShimShader() {
    if (code) code->Release();
}

// ReleaseShaders nulls both pointers, so running it again after a derived destructor has called it
// does nothing.
ShimDevice::~ShimDevice() { ReleaseShaders(); }

// Needs width <= w, or the unsigned whole - used wraps. For 3 x 2 pixels of 4 bytes into 4 x 4,
// rows 0 and 1 copy 12 bytes and clear 4, and rows 2 and 3 clear 16. Bytes between a row's end and
// the pitch are left untouched.
void Shim_CopyRowsCleared(void* dst, size_t pitch, const void* pixels, uint32_t width, uint32_t height, uint32_t w,
                          uint32_t h, uint32_t bytes) {
    const size_t used = size_t(width) * bytes, whole = size_t(w) * bytes;
    auto* to = static_cast<uint8_t*>(dst);
    for (uint32_t y = 0; y < h; ++y, to += pitch) {
        if (y < height) std::memcpy(to, static_cast<const uint8_t*>(pixels) + size_t(y) * used, used);
        std::memset(to + (y < height ? used : 0), 0, y < height ? whole - used : whole);
    }
}

HRESULT ShimDevice::CreateTextureFromPixels(uint32_t w, uint32_t h, uint32_t format, const void* pixels,
                                            uint32_t width, uint32_t height, ShimTexture** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const uint32_t bytes = Shim_FormatBytes(format);
    // A format of zero bytes, such as DXT1, is refused here, as are source sizes the copy could
    // not fit.
    if (!pixels || bytes == 0 || width == 0 || height == 0 || width > w || height > h) return D3DERR_INVALIDCALL;
    ShimTexture* tex = nullptr;
    HRESULT hr = CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &tex);
    if (FAILED(hr)) return hr;
    D3DLOCKED_RECT lr;
    hr = LockRect(tex->level0, &lr, nullptr, D3DLOCK_DISCARD);
    if (FAILED(hr)) {
        // Drops the only reference, which destroys the texture; the caller's pointer stays null.
        tex->Release();
        return hr;
    }
    Shim_CopyRowsCleared(lr.pBits, size_t(lr.Pitch), pixels, width, height, w, h, bytes);
    UnlockRect(tex->level0);
    *out = tex;
    return D3D_OK;
}

void ShimDevice::ReleaseShaders() {
    if (m_vertexShader) m_vertexShader->Release();
    if (m_pixelShader) m_pixelShader->Release();
    m_vertexShader = nullptr;
    m_pixelShader = nullptr;
}

HRESULT ShimDevice::CreateVertexShader(ShimShaderCode* code, ShimVertexShader** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The code's stage must match, since the shader constructor takes it as given.
    if (!code || !code->vertex) return D3DERR_INVALIDCALL;
    *out = new ShimVertexShader(code);
    return D3D_OK;
}

HRESULT ShimDevice::CreatePixelShader(ShimShaderCode* code, ShimPixelShader** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!code || code->vertex) return D3DERR_INVALIDCALL;
    *out = new ShimPixelShader(code);
    return D3D_OK;
}

HRESULT ShimDevice::SetVertexShader(ShimVertexShader* shader) {
    // The new shader is referenced before the old is released, so setting the current one again
    // cannot drop its count to zero in between.
    if (shader) shader->AddRef();
    if (m_vertexShader) m_vertexShader->Release();
    m_vertexShader = shader;
    return D3D_OK;
}

HRESULT ShimDevice::SetPixelShader(ShimPixelShader* shader) {
    if (shader) shader->AddRef();
    if (m_pixelShader) m_pixelShader->Release();
    m_pixelShader = shader;
    return D3D_OK;
}

HRESULT ShimDevice::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    ShimConstantFile& f = shaderConstants[0];
    return WriteRegisters(f.f, SHIM_FLOAT_REGISTERS, start, data, count, &f.generation);
}
HRESULT ShimDevice::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    ShimConstantFile& f = shaderConstants[1];
    return WriteRegisters(f.f, SHIM_FLOAT_REGISTERS, start, data, count, &f.generation);
}
HRESULT ShimDevice::SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) {
    ShimConstantFile& f = shaderConstants[0];
    return WriteRegisters(f.i, SHIM_INT_REGISTERS, start, data, count, &f.generation);
}
HRESULT ShimDevice::SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) {
    ShimConstantFile& f = shaderConstants[1];
    return WriteRegisters(f.i, SHIM_INT_REGISTERS, start, data, count, &f.generation);
}

namespace {
HRESULT WriteBools(ShimConstantFile& f, uint32_t start, const int32_t* data, uint32_t count) {
    if (!data || start > SHIM_BOOL_REGISTERS || count > SHIM_BOOL_REGISTERS - start) return D3DERR_INVALIDCALL;
    // One int per register here, unlike the four-wide float and int files, so WriteRegisters does
    // not fit.
    std::copy(data, data + count, f.b + start);
    ++f.generation;
    return D3D_OK;
}
}  // namespace

HRESULT ShimDevice::SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) {
    return WriteBools(shaderConstants[0], start, data, count);
}
HRESULT ShimDevice::SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) {
    return WriteBools(shaderConstants[1], start, data, count);
}
