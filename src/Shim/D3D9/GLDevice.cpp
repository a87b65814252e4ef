// The Direct3D-shaped device on OpenGL 3.3 core. Every target, the back
// buffer included, is a framebuffer object whose first memory row is the top
// row; the vertex stage flips y, moves pixel centres onto integers and maps
// clip depth 0..1 so numbers computed for Direct3D hold unchanged. The fixed
// function (lighting, fog, alpha test, stage 0 combine) is generated GLSL.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Shim/D3D9/D3D9Shim.h"
#include "Shim/D3D9/GLFunctions.h"
#include "Shim/D3D9/ShimAttributes.h"
#include "Shim/D3DX/D3DXShader.h"

// Resolves the entry points in LARKSPIRE_GL_FUNCTIONS by name through SDL, so a context must be
// current; CreateDevice calls it right after making one. A missing function does not stop the
// loop: the rest are still looked up, and the false result makes CreateDevice drop the context and
// refuse the device.
bool GLFunctions::Load() {
    bool ok = true;
#define LARKSPIRE_GL_LOAD(type, name)                                              \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));             \
    if (!name) ok = false;
    // The list macro expands the loader once per listed function. The token `name` becomes both
    // the member assigned and, with "gl" put in front, the string looked up, so a list entry must
    // be spelled exactly as the GL function without its prefix.
    LARKSPIRE_GL_FUNCTIONS(LARKSPIRE_GL_LOAD)
#undef LARKSPIRE_GL_LOAD
    return ok;
}

namespace {

// Stays 0 until a device's Init has read GL_MAX_SAMPLES. Before that, CheckDeviceMultiSampleType
// turns down every type except 0, and once set the value remains after the device is gone.
int g_maxSamples = 0;  // of the live context; read by the multisample check

// What resources need of the context; outlives the device so late releases are safe.
struct GLShared {
    // The function table sits here and not in the device because surface, texture and shader
    // destructors call through it. They hold the structure by shared pointer, so the table is
    // still there when one of them is released after the device.
    GLFunctions gl;
    bool alive = true;
};

// A level of a texture, a colour target or a depth surface. At most one of `rb` and `tex` names
// its storage, and a system-memory level has neither. The pixels a caller sees may be behind what
// was asked for: unwritten copies and waiting clears are caught up by WriteUnwritten, LockRect and
// Attach, so code that uses the GL object directly has to settle them first.
class GLSurface : public ShimSurface {
public:
    // Counted, so the `alive` flag can still be read in the destructor after the device has gone.
    std::shared_ptr<GLShared> sh;
    GLuint rb = 0;   // renderbuffer of targets and depth surfaces
    GLuint tex = 0;  // texture of a level surface (owned by the texture)
    // A new texture's copy and GL storage are left unwritten until a lock
    // or a draw needs them: a page filled whole at load is written once.
    bool copyUnwritten = false;
    bool glUnwritten = false;
    // A texture made with pixels nothing writes again keeps none of its own:
    // a lock reads its rectangle from the GL storage, and lets it go at unlock.
    bool readsBack = false;
    // A clear of the whole back buffer or its depth surface waits here until
    // something reads or draws into it: a copy over the whole back buffer, or
    // the next whole clear, makes it needless.
    GLbitfield clearBits = 0;
    // These three values matter only for the kinds set in `clearBits`. WaitDepthClear changes
    // depth and stencil separately, so a waiting depth value survives a later clear of the stencil
    // alone.
    D3DCOLORVALUE clearColour{};
    float clearDepth = 1.0f;
    GLint clearStencil = 0;
    // Deletes the renderbuffer only; `tex` is a borrowed name that GLTexture deletes. Once the
    // device has set `alive` to false the context is gone and took its objects with it, so no GL
    // call may be made.
    ~GLSurface() override {
        if (rb && sh && sh->alive) sh->gl.DeleteRenderbuffers(1, &rb);
    }
};

// Owns the GL texture name that its level 0 surface also carries. The name can exist without
// storage while `storageMissing` is set; WriteStorage or CreateTextureFromPixels then makes the
// storage.
class GLTexture : public ShimTexture {
public:
    std::shared_ptr<GLShared> sh;
    GLuint tex = 0;
    // A managed texture gets its GL storage with its first pixels: storage
    // made empty first would be cleared by the driver and then overwritten.
    bool storageMissing = false;
    // Skips the GL call when the device has already gone, as the surface destructor does. A
    // texture in the system-memory pool has `tex` 0 and nothing to delete.
    ~GLTexture() override {
        if (tex && sh && sh->alive) sh->gl.DeleteTextures(1, &tex);
    }
};

// A game program stage compiled into a GL shader object.
template <typename Base>
class GLShader : public Base {
public:
    // Takes over a shader object that CreateStage has already compiled. The object must come from
    // the context that `shared` belongs to, since the destructor deletes it through that table.
    GLShader(ShimShaderCode* code, std::shared_ptr<GLShared> shared, GLuint object)
        : Base(code), sh(std::move(shared)), id(object) {}
    // Deleting a shader still attached to a linked program only marks it in OpenGL, so programs in
    // the device's cache keep working until they are deleted themselves.
    ~GLShader() override {
        if (id && sh && sh->alive) sh->gl.DeleteShader(id);
    }
    std::shared_ptr<GLShared> sh;
    GLuint id;
};

// One constant of a linked game program and where its registers go.
struct GameUniform {
    // `constant` points into the constant list of the shader's code object. It stays valid because
    // the GameProgram holding this entry also holds a reference to both stages.
    GLint location;
    const ShimConstant* constant;
};

// A linked pair of game shaders; id 0 when the pair does not link.
struct GameProgram {
    // One cache entry per pair, made by GameProgramFor. `px` is the location of the half-pixel
    // offset uniform or -1, and `seen` holds, per stage, the generation of the register file last
    // uploaded, so unchanged constants are not sent again. The entry for a pair that failed keeps
    // id 0 and is found again, which stops repeated link attempts.
    GLuint id = 0;
    GLint px = -1;
    std::vector<GameUniform> uniforms[2];  // vertex, pixel
    uint64_t seen[2] = {0, 0};
    ShimShader* stages[2] = {nullptr, nullptr};  // counted: keeps the constant layouts alive
};

// The three arguments the GL needs to store or transfer a Direct3D format, plus the bytes of one
// packed pixel, from which copies and pitches are sized.
struct TexFormat {
    GLenum internal, format, type;
    uint32_t bytes;
};

// Maps a texture format to its GL transfer; false leaves `out` untouched and means the format is
// not supported. X8R8G8B8 shares the layout of A8R8G8B8, and MakeTexture adds a swizzle so its
// unused byte samples as opaque alpha.
bool GLFormatOf(uint32_t d3dFormat, TexFormat* out) {
    switch (d3dFormat) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            // Unsized, so the driver keeps the pixels in the order they are
            // given (blue first): the software renderer's own layout, which
            // it samples, blends and copies with less work than red first.
            *out = {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 4};
            return true;
        case D3DFMT_A4R4G4B4:
            *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2};
            return true;
        case D3DFMT_R16F:
            *out = {GL_R16F, GL_RED, GL_HALF_FLOAT, 2};
            return true;
        case D3DFMT_R32F:
            *out = {GL_R32F, GL_RED, GL_FLOAT, 4};
            return true;
        default:
            return false;
    }
}

// The table is indexed by the Direct3D value, which runs from 1 to 8: D3DCMP_LESSEQUAL is 4 and
// finds GL_LEQUAL. Index 0 is not a Direct3D function, and it and values above 8 let everything
// pass.
GLenum GLCompare(uint32_t f) {
    static const GLenum map[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
                                 GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f <= 8 ? map[f] : GL_ALWAYS;
}

// Unknown factors become GL_ONE. The two BOTH factors also land there, because they set source and
// destination together; ApplyStates replaces the pair afterwards.
GLenum GLBlend(uint32_t b) {
    switch (b) {
        case D3DBLEND_ZERO: return GL_ZERO;
        case D3DBLEND_ONE: return GL_ONE;
        case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
        case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
        case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
        // The generated fragment shader has a single output, so the second-colour factors use the
        // colour of that one output.
        case D3DBLEND_SRCCOLOR2: return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR2: return GL_ONE_MINUS_SRC_COLOR;
        default: return GL_ONE;
    }
}

// Indexed by the Direct3D operation, 1 to 8. Values 4 and 5 are the saturating steps and map to
// GL_INCR and GL_DECR; 7 and 8 wrap. Index 0 and anything past 8 keep the stencil value.
GLenum GLStencilOp(uint32_t op) {
    static const GLenum map[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR,
                                 GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op <= 8 ? map[op] : GL_KEEP;
}

// Splits a packed ARGB colour into floats from 0 to 1. For 0x80FF4000 the result is red 1.0, green
// 64/255 = 0.251, blue 0 and alpha 128/255 = 0.502.
D3DCOLORVALUE ColourOf(uint32_t argb) {
    return {float((argb >> 16) & 255) / 255.0f, float((argb >> 8) & 255) / 255.0f, float(argb & 255) / 255.0f,
            float(argb >> 24) / 255.0f};
}

// Row-vector product: a point goes through `a` first and `b` second. `out` is written while the
// inputs are still being read, so it must not be the same matrix as `a` or `b`.
void Multiply(D3DMATRIX* out, const D3DMATRIX& a, const D3DMATRIX& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            out->m[i][j] = s;
        }
}

D3DMATRIX Identity() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// One vertex attribute fed from the stream: where it goes and how it reads.
struct Attribute {
    // `location` is the shader input and `offset` the byte position inside one vertex. `size` is a
    // component count or GL_BGRA, which the GL accepts in its place for colours stored blue first.
    int location;
    GLint size;
    GLenum type;
    GLboolean normalized;
    int offset;
};

// Vertex layout: the attributes fed from the stream, and the offsets of the
// four the fixed pipeline reads (-1 when absent).
struct Layout {
    // The offsets decide which fixed-function features a draw gets, while `attributes` is what is
    // really fed to the GL. `stride` is filled only from an FVF; drawing steps by the stride given
    // to SetStreamSource.
    int stride = 0, pos = -1, posSize = 3, normal = -1, colour = -1, uv = -1;
    int count = 0;
    Attribute attributes[SHIM_MAX_ATTRIBUTES] = {};
    uint32_t used = 0;  // bit per location

    void Add(int location, GLint size, GLenum type, GLboolean normalized, int offset) {
        // Rejects a place outside the table and a second attribute for the same location. The
        // range test comes first so the shift stays within 32 bits, and one entry per location
        // means `attributes` cannot overflow.
        if (location < 0 || location >= SHIM_MAX_ATTRIBUTES || (used & (1u << location))) return;
        used |= 1u << location;
        attributes[count++] = Attribute{location, size, type, normalized, offset};
    }
};

// Walks the FVF parts in the order Direct3D lays them out in memory. Position, normal, diffuse and
// one texture pair give offsets 0, 12, 24 and 28 and a stride of 36; a part that is absent takes
// no room and keeps offset -1.
Layout LayoutFromFVF(uint32_t fvf) {
    Layout l;
    int off = 0;
    if (fvf & D3DFVF_XYZ) { l.pos = off; off += 12; }
    if (fvf & D3DFVF_XYZRHW) { l.pos = off; l.posSize = 4; off += 16; }
    if (fvf & D3DFVF_NORMAL) { l.normal = off; off += 12; }
    if (fvf & D3DFVF_DIFFUSE) { l.colour = off; off += 4; }
    if (fvf & D3DFVF_TEX1) { l.uv = off; off += 8; }
    l.stride = off;
    // The fourth position component of a pre-transformed vertex is not w.
    if (l.pos >= 0) l.Add(Shim_AttributeLocation(D3DDECLUSAGE_POSITION, 0), 3, GL_FLOAT, GL_FALSE, l.pos);
    if (l.normal >= 0) l.Add(Shim_AttributeLocation(D3DDECLUSAGE_NORMAL, 0), 3, GL_FLOAT, GL_FALSE, l.normal);
    // A Direct3D colour is stored as the bytes blue, green, red, alpha. GL_BGRA puts them back in
    // order for the shader, and OpenGL allows it only for normalized attributes.
    if (l.colour >= 0) l.Add(Shim_AttributeLocation(D3DDECLUSAGE_COLOR, 0), GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, l.colour);
    if (l.uv >= 0) l.Add(Shim_AttributeLocation(D3DDECLUSAGE_TEXCOORD, 0), 2, GL_FLOAT, GL_FALSE, l.uv);
    return l;
}

// Every element with a place in OpenGL is fed to its fixed location; the
// first element of a location wins, elements of unknown types are skipped.
Layout LayoutFromDeclaration(const ShimVertexDeclaration* d) {
    // `stride` stays 0 here, as a declaration does not carry one; the draw uses the stream's
    // stride.
    Layout l;
    for (const auto& e : d->elements) {
        GLint size;
        GLenum type = GL_FLOAT;
        GLboolean normalized = GL_FALSE;
        switch (e.Type) {
            case D3DDECLTYPE_FLOAT1: size = 1; break;
            case D3DDECLTYPE_FLOAT2: size = 2; break;
            case D3DDECLTYPE_FLOAT3: size = 3; break;
            case D3DDECLTYPE_FLOAT4: size = 4; break;
            // Same byte order as the FVF diffuse colour: swizzled by GL_BGRA and scaled to 0..1.
            case D3DDECLTYPE_D3DCOLOR: size = GL_BGRA; type = GL_UNSIGNED_BYTE; normalized = GL_TRUE; break;
            // Not normalized: the shader sees the byte values 0 to 255 as floats, which suits
            // indices.
            case D3DDECLTYPE_UBYTE4: size = 4; type = GL_UNSIGNED_BYTE; break;
            default: continue;
        }
        const int location = Shim_AttributeLocation(e.Usage, e.UsageIndex);
        // Layout::Add would refuse a taken location as well, but the test is needed here too:
        // without it a refused element would still overwrite the offsets recorded below, and they
        // would no longer describe the attribute that is fed.
        if (location < 0 || (l.used & (1u << location))) continue;
        l.Add(location, size, type, normalized, e.Offset);
        const bool isFloat = type == GL_FLOAT;
        // The offsets for position, normal and texture coordinates are recorded only for float
        // elements. A position of another type is still fed to the GL but leaves `pos` at -1, and
        // DrawPrimitive then refuses the draw.
        if (location == Shim_AttributeLocation(D3DDECLUSAGE_POSITION, 0) && isFloat) {
            l.pos = e.Offset;
            l.posSize = size;
        } else if (location == Shim_AttributeLocation(D3DDECLUSAGE_NORMAL, 0) && isFloat) {
            l.normal = e.Offset;
        } else if (location == Shim_AttributeLocation(D3DDECLUSAGE_COLOR, 0)) {
            l.colour = e.Offset;
        } else if (location == Shim_AttributeLocation(D3DDECLUSAGE_TEXCOORD, 0) && isFloat) {
            l.uv = e.Offset;
        }
    }
    return l;
}

// Shader key: which fixed-function stages a draw needs.
struct Key {
    // The value is also the key of the program cache, so two draws with equal bits share one
    // program. Whatever changes the generated source has to be in here. Linear table fog on w, for
    // example, is mode 3 and source 1: 3 << 4 | 1 << 6 = 0x70.
    uint32_t bits = 0;
    enum : uint32_t {
        kNormal = 1u << 0, kLighting = 1u << 1, kTextured = 1u << 2, kFlat = 1u << 3,
        // fog mode in bits 4-5, fog source in 6-7, alpha func in 8-11, colour op 12-14, alpha op 15-17
        kAffine = 1u << 18,
        // every vertex of the draw is opaque white: the colour is 1 everywhere
        // and needs no interpolation
        kWhite = 1u << 19,
    };
    uint32_t fogMode() const { return (bits >> 4) & 3; }
    uint32_t fogSource() const { return (bits >> 6) & 3; }
    // Zero means no alpha test at all; 1 to 8 are the Direct3D compare functions.
    uint32_t alphaFunc() const { return (bits >> 8) & 15; }
    uint32_t colourOp() const { return (bits >> 12) & 7; }
    uint32_t alphaOp() const { return (bits >> 15) & 7; }
};

// Indexed by compare function, so the first string only fills slot 0. FragmentSource handles
// "never" and "always" itself, and the entries for them just keep the positions right.
const char* kCompareOps[] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};

// GLSL for one combiner operation. Argument 1 stands for the texture and argument 2 for the vertex
// colour, as SetDefaultStates arranges them; the argument states themselves are not consulted.
// Operations not named here multiply the two.
std::string OpExpr(uint32_t op, const char* tex, const char* diff) {
    switch (op) {
        case D3DTOP_SELECTARG1: return tex;
        case D3DTOP_SELECTARG2:
        case D3DTOP_DISABLE: return diff;
        default: return std::string(tex) + " * " + diff;
    }
}

// Where every vertex has w = 1 exactly, perspective-correct interpolation
// gives the same values, and the rasteriser is spared its divide per pixel.
const char* Qualifier(const Key& k) {
    // Flat wins over noperspective, since a flat value is not interpolated. Vertex and fragment
    // source both call this with the same key, and they must: in GLSL 3.30 a varying's qualifier
    // has to agree on both sides for the program to link.
    return (k.bits & Key::kFlat) ? "flat " : (k.bits & Key::kAffine) ? "noperspective " : "";
}

// Builds the vertex stage for one key. Parts a key does not need are left out, so their uniforms
// do not exist and their locations come back as -1, which the upload code tests for.
std::string VertexSource(const Key& k) {
    std::string s = "#version 330 core\n";
    const char* flat = Qualifier(k);
    // The four input locations written here must equal what Shim_AttributeLocation returns for
    // position, normal, diffuse colour and the first texture coordinate, because SetAttributes
    // feeds those numbers.
    s += "layout(location=0) in vec3 a_pos;\nlayout(location=1) in vec3 a_normal;\n"
         "layout(location=2) in vec4 a_colour;\nlayout(location=3) in vec2 a_uv;\n"
         "uniform mat4 u_wvp;\nuniform mat4 u_wv;\nuniform mat3 u_nmat;\nuniform vec2 u_px;\n";
    if (!(k.bits & Key::kWhite)) s += std::string(flat) + "out vec4 v_colour;\n";
    // Flat shading fixes the colour only. The flat bit is taken out of the key here so the texture
    // coordinate still varies over the triangle; without that, a flat-shaded textured triangle
    // would show a single texel.
    s += std::string(Qualifier(Key{k.bits & ~Key::kFlat})) + "out vec2 v_uv;\nout float v_fog;\n";
    if (k.bits & Key::kLighting)
        s += "uniform vec4 u_ambient;\nuniform vec4 u_matAmbient;\nuniform vec4 u_matEmissive;\n"
             "uniform vec4 u_lDiffuse[8];\nuniform vec4 u_lPos[8];\nuniform vec4 u_lDir[8];\n"
             "uniform vec4 u_lAtt[8];\nuniform int u_lType[8];\n";
    s += "void main() {\n  vec4 clip = u_wvp * vec4(a_pos, 1.0);\n  vec4 c = a_colour;\n"
         "  vec3 P = (u_wv * vec4(a_pos, 1.0)).xyz;\n";
    // Lighting runs in view space, where UploadLights has put the lights. A type of 0 marks a
    // disabled slot and 3 a directional light without distance or range; the remaining types fade
    // with distance. With attenuation 1, 0 and 0.01 at distance 10 the divisor is 1 + 0 + 1 = 2,
    // so half the light arrives.
    if (k.bits & Key::kLighting) {
        // Without a normal in the vertex a zero vector is used: the dot products are 0 and only
        // the ambient and emissive terms light the vertex.
        s += (k.bits & Key::kNormal) ? "  vec3 N = normalize(u_nmat * a_normal);\n" : "  vec3 N = vec3(0.0);\n";
        s += "  vec3 sum = vec3(0.0);\n"
             "  for (int i = 0; i < 8; ++i) {\n"
             "    if (u_lType[i] == 0) continue;\n"
             "    vec3 L; float att = 1.0;\n"
             "    if (u_lType[i] == 3) { L = -u_lDir[i].xyz; }\n"
             "    else {\n"
             "      vec3 d = u_lPos[i].xyz - P; float dist = length(d);\n"
             "      if (dist > u_lPos[i].w) continue;\n"
             "      L = d;\n"
             "      float den = u_lAtt[i].x + u_lAtt[i].y * dist + u_lAtt[i].z * dist * dist;\n"
             "      att = den > 0.0 ? 1.0 / den : 1.0;\n"
             "    }\n"
             "    float len = length(L);\n"
             "    if (len > 0.0) sum += u_lDiffuse[i].rgb * max(dot(N, L / len), 0.0) * att;\n"
             "  }\n"
             "  c = vec4(clamp(u_matAmbient.rgb * u_ambient.rgb + u_matEmissive.rgb + a_colour.rgb * sum, 0.0, 1.0), "
             "a_colour.a);\n";
    }
    // A white draw has no colour varying at all, so there is nothing to write; FragmentSource
    // declares a constant of the same name in its place.
    if (!(k.bits & Key::kWhite)) s += "  v_colour = c;\n";
    s += "  v_uv = a_uv;\n";
    // Only the fog coordinate is chosen here. The fragment stage applies the fog curve to it, so
    // the same four sources serve linear and both exponential modes.
    switch (k.fogSource()) {
        case 0: s += "  v_fog = clip.z / clip.w;\n"; break;   // table fog, z-based
        case 1: s += "  v_fog = clip.w;\n"; break;            // table fog, w-based
        case 2: s += "  v_fog = P.z;\n"; break;               // vertex fog
        default: s += "  v_fog = length(P);\n"; break;        // vertex range fog
    }
    // Pixel centres on integers, top row first, depth 0..1.
    s += "  clip.x += u_px.x * clip.w;\n  clip.y -= u_px.y * clip.w;\n  clip.y = -clip.y;\n"
         "  clip.z = 2.0 * clip.z - clip.w;\n  gl_Position = clip;\n}\n";
    return s;
}

// The fragment stage for the same key: stage 0 combine, then alpha test, then fog. The order
// matters: the test sees the combined alpha before any fog, and fog changes only the colour, so
// blending still uses the combined alpha.
std::string FragmentSource(const Key& k) {
    std::string s = "#version 330 core\n";
    const char* flat = Qualifier(k);
    if (!(k.bits & Key::kWhite)) s += std::string(flat) + "in vec4 v_colour;\n";
    s += std::string(Qualifier(Key{k.bits & ~Key::kFlat})) + "in vec2 v_uv;\nin float v_fog;\n"
         "uniform sampler2D u_tex;\nuniform vec4 u_fogColour;\nuniform vec4 u_fog;\nuniform float u_alphaRef;\n"
         "out vec4 o_colour;\nvoid main() {\n";
    // Takes the name of the missing varying, so the combine text below is the same for both
    // variants.
    if (k.bits & Key::kWhite) s += "  const vec4 v_colour = vec4(1.0);\n";
    s += "  vec4 c = v_colour;\n";
    if (k.bits & Key::kTextured) {
        s += "  vec4 t = texture(u_tex, v_uv);\n";
        s += "  c = vec4(" + OpExpr(k.colourOp(), "t.rgb", "v_colour.rgb") + ", " +
             OpExpr(k.alphaOp(), "t.a", "v_colour.a") + ");\n";
    }
    if (k.alphaFunc() != 0) {
        // Alpha is compared on the 0..255 scale of the Direct3D reference and rounded to the
        // nearest step first. An alpha of 0.5 gives floor(127.5 + 0.5) = 128 and so passes
        // "greater or equal" against 128.
        s += "  float a = floor(c.a * 255.0 + 0.5);\n";
        uint32_t f = k.alphaFunc();
        if (f == D3DCMP_NEVER) s += "  discard;\n";
        else if (f != D3DCMP_ALWAYS) s += std::string("  if (!(a ") + kCompareOps[f] + " u_alphaRef)) discard;\n";
    }
    switch (k.fogMode()) {
        case D3DFOG_LINEAR:
            // The factor is the share of the fragment's own colour. With start 10 and end 50, a
            // coordinate of 20 gives (50 - 20) / 40 = 0.75, so a quarter of the result is fog.
            // Equal start and end would divide by zero and become a hard step at the end distance
            // instead.
            s += "  float range = u_fog.y - u_fog.x;\n"
                 "  float f = range != 0.0 ? clamp((u_fog.y - v_fog) / range, 0.0, 1.0) : (v_fog < u_fog.y ? 1.0 : 0.0);\n"
                 "  c.rgb = mix(u_fogColour.rgb, c.rgb, f);\n";
            break;
        case D3DFOG_EXP:
            s += "  float f = clamp(exp(-u_fog.z * v_fog), 0.0, 1.0);\n  c.rgb = mix(u_fogColour.rgb, c.rgb, f);\n";
            break;
        case D3DFOG_EXP2:
            s += "  float e = u_fog.z * v_fog;\n  float f = clamp(exp(-e * e), 0.0, 1.0);\n"
                 "  c.rgb = mix(u_fogColour.rgb, c.rgb, f);\n";
            break;
        default:
            break;
    }
    s += "  o_colour = c;\n}\n";
    return s;
}

// A generated program with its uniform locations, -1 where the compiler dropped or never saw one.
// The seen numbers start at 0 and the device's generations at 1, so the first UpdateUniforms
// uploads every group the program uses.
struct Program {
    GLuint id = 0;
    GLint wvp, wv, nmat, px, ambient, matAmbient, matEmissive, lDiffuse, lPos, lDir, lAtt, lType;
    GLint tex, fogColour, fog, alphaRef;
    uint64_t seenTransform = 0, seenLights = 0, seenMisc = 0;
};

// Setters store Direct3D values and raise a dirty flag or a generation; the GL hears of most of
// them at the next draw. The hard part is where pixels are: the back buffer's may be in its
// storage, in a texture or in the window, and one texture's may be in the window too. The Settle
// functions bring them home and must run before such pixels are read or overwritten.
class GLDevice final : public ShimDevice {
public:
    // The parameter `sh` has been moved from by the time `gl` is bound, so the reference is taken
    // through `m_sh`. This depends on `m_sh` being declared before `gl`.
    GLDevice(SDL_Window* window, SDL_GLContext ctx, std::shared_ptr<GLShared> sh)
        : m_window(window), m_ctx(ctx), m_sh(std::move(sh)), gl(m_sh->gl) {}

    // Held textures are dropped without copying their pixels back, as nothing will show them. All
    // the releases come while `alive` is still true and the context exists, so objects whose last
    // reference goes here delete their GL names properly.
    ~GLDevice() override {
        ForgetBackContent();
        ForgetDirect();
        ReleaseBindings();
        if (m_backBuffer) m_backBuffer->Release();
        if (m_autoDepth) m_autoDepth->Release();
        for (auto& p : m_programs) gl.DeleteProgram(p.second.id);
        ReleaseShaders();
        // An entry holds a counted reference to both stages even when the pair did not link, so
        // the releases run for each entry and only the program deletion depends on the id.
        for (auto& p : m_gamePrograms) {
            if (p.second.id) gl.DeleteProgram(p.second.id);
            for (ShimShader* stage : p.second.stages) stage->Release();
        }
        GLuint fbos[] = {m_drawFbo, m_readFbo, m_blitFbo, m_resolveFbo};
        gl.DeleteFramebuffers(4, fbos);
        for (Copy& c : m_snapshots)
            if (c.tex) gl.DeleteTextures(1, &c.tex);
        if (m_resolveRb) gl.DeleteRenderbuffers(1, &m_resolveRb);
        gl.DeleteBuffers(1, &m_vbo);
        gl.DeleteBuffers(1, &m_ibo);
        gl.DeleteVertexArrays(1, &m_vao);
        gl.DeleteSamplers(8, m_samplers);
        // From here on, surfaces, textures and shaders still held by the caller skip their GL
        // calls when released. It has to be set before the context goes, not after the device's
        // own releases have yet to run.
        m_sh->alive = false;
        SDL_GL_DeleteContext(m_ctx);
    }

    // Runs once per device with the context current. The limits and g_maxSamples are read before
    // Reset, since Reset checks the sample count and sizes against them.
    bool Init(D3DPRESENT_PARAMETERS* pp) {
        gl.GenFramebuffers(1, &m_drawFbo);
        gl.GenFramebuffers(1, &m_readFbo);
        gl.GenFramebuffers(1, &m_blitFbo);
        gl.GenFramebuffers(1, &m_resolveFbo);
        gl.GenBuffers(1, &m_vbo);
        gl.GenBuffers(1, &m_ibo);
        gl.GenVertexArrays(1, &m_vao);
        // A vertex array must be bound before the attribute calls in a core context, and it also
        // records the element buffer bound below. Both bindings stay for the life of the device,
        // which is why no draw binds a buffer.
        gl.BindVertexArray(m_vao);
        gl.BindBuffer(GL_ARRAY_BUFFER, m_vbo);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ibo);
        gl.GenSamplers(8, m_samplers);
        for (GLuint i = 0; i < 8; ++i) gl.BindSampler(i, m_samplers[i]);
        // Direct3D takes a flat-shaded colour from the first vertex of a triangle; OpenGL's own
        // default is the last.
        gl.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        // Rows are packed with no padding in the copies and in locked blocks. The GL default of 4
        // would misread a row of three 16-bit texels, which is 6 bytes long, as 8.
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.GetIntegerv(GL_MAX_SAMPLES, &g_maxSamples);
        gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &m_maxTexture);
        // A target is also a renderbuffer and a viewport: the smallest of the three limits holds.
        GLint renderbuffer = 0, viewport[2] = {};
        gl.GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
        gl.GetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
        m_maxTarget = std::min({m_maxTexture, renderbuffer, viewport[0], viewport[1]});
        m_windowKeeps = WindowKeepsFrames();
        // Optional, unlike the functions in the table: it is outside the 3.3 core. When it is
        // null, Present never picks a texture to draw straight into the window.
        if (SDL_GL_ExtensionSupported("GL_ARB_clip_control"))
            m_clipControl = reinterpret_cast<PFNGLCLIPCONTROLPROC>(SDL_GL_GetProcAddress("glClipControl"));
        return SUCCEEDED(Reset(pp));
    }

    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    // Only checks that begin and end come in pairs; draws do not look at the flag.
    HRESULT BeginScene() override {
        if (m_inScene) return D3DERR_INVALIDCALL;
        m_inScene = true;
        return D3D_OK;
    }
    HRESULT EndScene() override {
        if (!m_inScene) return D3DERR_INVALIDCALL;
        m_inScene = false;
        return D3D_OK;
    }

    // Brings the frame to the window by the cheapest route: nothing when it was drawn there or is
    // still there, a clear when the back buffer holds only a clear, otherwise a flipped blit from
    // the held texture or the back buffer's storage. After the swap it chooses the texture the
    // next frame may be drawn into directly.
    HRESULT Present() override {
        GLSurface* bb = m_backBuffer;
        if (!bb) return D3DERR_INVALIDCALL;
        gl.Disable(GL_SCISSOR_TEST);
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(m_window, &dw, &dh);
        const bool sameSize = int(bb->width) == dw && int(bb->height) == dh;
        // The window already holds the frame when it is the surface drawn straight into it.
        const bool drawnThere = m_directLive && m_bbContent == BackContent::Source && m_bbSource == m_direct &&
                                sameSize;
        // The window is about to receive another picture, so the texture whose pixels live there
        // has to take them back first.
        if (m_directLive && !drawnThere) SettleDirect();
        // A window of a different size can no longer stand for the back buffer, so its pixels are
        // moved into the back buffer's storage, and the scaled copy below takes them from there.
        if (m_bbContent == BackContent::Window && !sameSize) SettleBackContent();
        // Here the waiting colour clear is used but not removed: the back buffer's own storage
        // still has not had it, and a later reader must still find it waiting.
        if (m_bbContent == BackContent::Own && (bb->clearBits & GL_COLOR_BUFFER_BIT)) {
            // A back buffer that holds only a clear reaches the window as that
            // clear: a flipped copy would make the driver build its blit shaders.
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            const D3DCOLORVALUE& c = bb->clearColour;
            gl.ClearColor(c.r, c.g, c.b, c.a);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            // The colour mask was opened for the clear, so the next draw has to set its own again.
            m_stateDirty = true;
        } else if (m_bbContent != BackContent::Window && !drawnThere) {
            GLuint src = 0;
            if (m_bbContent == BackContent::Source) {
                // The texture copied over the whole back buffer goes to the window itself.
                gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
                gl.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
                gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_bbSource->tex, 0);
                gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
                src = m_readFbo;
            } else {
                // AttachRead also makes a waiting clear or brings held content home, so the
                // storage read below is up to date.
                src = AttachRead(bb);
                if (bb->multisample > 0) {
                    // Resolve first: a multisampled source cannot be flipped or scaled.
                    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_resolveFbo);
                    gl.BlitFramebuffer(0, 0, bb->width, bb->height, 0, 0, bb->width, bb->height, GL_COLOR_BUFFER_BIT,
                                       GL_NEAREST);
                    src = m_resolveFbo;
                }
            }
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, src);
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // Equal sizes copy pixel for pixel; only a stretched window needs filtering.
            GLenum filter = sameSize ? GL_NEAREST : GL_LINEAR;
            // The destination runs from dh down to 0, which turns the top-first rows of the
            // surface into the window's bottom-first rows.
            gl.BlitFramebuffer(0, 0, bb->width, bb->height, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT, filter);
        }
        // The off-screen window's swap hands nothing to the renderer: the
        // frame drawn there goes now, as a shown window's would.
        if (drawnThere) gl.Flush();
        SDL_GL_SwapWindow(m_window);
        // The texture copied whole to the window this frame is likely to be
        // again: the next frame draws it straight into the window.
        GLTexture* next = m_bbContent == BackContent::Source && m_windowKeeps && sameSize && m_clipControl &&
                                  m_bbSource->width == uint32_t(dw) && m_bbSource->height == uint32_t(dh)
                              ? m_bbSource
                              : nullptr;
        // The reference moves from the old texture to the new one. Pixels still living in the
        // window are given to the old texture before it is let go.
        if (next != m_direct) {
            if (m_directLive) SettleDirect();
            ForgetDirect();
            if (next) next->AddRef();
            m_direct = next;
        }
        if (m_bbContent == BackContent::Source && m_windowKeeps && sameSize) {
            // The window now holds the frame as the back buffer would: the
            // texture is free to be drawn into without a copy being taken.
            ForgetBackContent();
            // ForgetBackContent sets the state back to Own, so Window has to be assigned after it.
            m_bbContent = BackContent::Window;
        }
        // The framebuffer bindings were changed above, so the next draw must bind its targets
        // again.
        m_targetsDirty = true;
        return D3D_OK;
    }

    // Rebuilds the back buffer, automatic depth surface and resolve buffer, then puts all states
    // back to their defaults. Init uses it for the first set-up too, so it copes with members that
    // are still null.
    HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override {
        if (!pp || pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0 || pp->BackBufferWidth > 16384 ||
            pp->BackBufferHeight > 16384)
            return D3DERR_INVALIDCALL;
        uint32_t samples = pp->MultiSampleType;
        // The value is used as a sample count: 0 for none, 2 and up for that many. A value of 1
        // names no count here and is refused, as is more than the context offers.
        if (samples == 1 || int(samples) > g_maxSamples) return D3DERR_INVALIDCALL;
        m_pp = *pp;
        ForgetBackContent();
        // The back buffer's pixels die with the reset, but the directly drawn texture belongs to
        // the caller and lives on, so it gets its pixels back from the window before the reference
        // is dropped.
        SettleDirect();
        ForgetDirect();
        // Slot 0 and the depth slot hold references of their own besides `m_backBuffer` and
        // `m_autoDepth`. Both kinds must be dropped, or the old surfaces would stay in memory
        // behind the new ones.
        ReleaseBindings();
        if (m_backBuffer) m_backBuffer->Release();
        if (m_autoDepth) m_autoDepth->Release();
        m_backBuffer = m_autoDepth = nullptr;
        ShimSurface* s = nullptr;
        if (FAILED(CreateRenderTarget(pp->BackBufferWidth, pp->BackBufferHeight, D3DFMT_A8R8G8B8, samples, false, &s)))
            return D3DERR_INVALIDCALL;
        m_backBuffer = static_cast<GLSurface*>(s);
        m_backBuffer->kind = ShimSurface::BackBuffer;
        if (pp->EnableAutoDepthStencil) {
            if (FAILED(CreateDepthStencilSurface(pp->BackBufferWidth, pp->BackBufferHeight, pp->AutoDepthStencilFormat,
                                                 samples, &s)))
                return D3DERR_INVALIDCALL;
            m_autoDepth = static_cast<GLSurface*>(s);
        }
        // Resolve buffer for presenting a multisampled back buffer.
        if (m_resolveRb) gl.DeleteRenderbuffers(1, &m_resolveRb);
        m_resolveRb = 0;
        if (samples > 0) {
            gl.GenRenderbuffers(1, &m_resolveRb);
            gl.BindRenderbuffer(GL_RENDERBUFFER, m_resolveRb);
            // Zero samples makes this ordinary storage. It is the single-sampled stop between a
            // multisampled back buffer and the window, at the back buffer's size.
            gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, 0, GL_RGBA8, pp->BackBufferWidth, pp->BackBufferHeight);
            gl.BindFramebuffer(GL_FRAMEBUFFER, m_resolveFbo);
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_resolveRb);
        }
        // The binding takes its own reference, so a later SetRenderTarget can release the slot
        // without destroying the back buffer the device still needs.
        m_rt[0] = m_backBuffer;
        m_backBuffer->AddRef();
        m_depth = m_autoDepth;
        if (m_depth) m_depth->AddRef();
        m_targetsDirty = true;
        // Uses `m_pp` for the viewport and the depth test default, so it has to come after the
        // parameters were stored.
        SetDefaultStates();
        SDL_GL_SetSwapInterval(pp->PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
        if (m_window) Shim_SetWindowFullscreen(m_window, !pp->Windowed);
        return D3D_OK;
    }

    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override {
        if (!mode) return D3DERR_INVALIDCALL;
        SDL_DisplayMode dm;
        // SDL answers with a negative index when it cannot place the window; the first display is
        // used then.
        int display = m_window ? SDL_GetWindowDisplayIndex(m_window) : 0;
        if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &dm) != 0) return D3DERR_NOTAVAILABLE;
        *mode = {uint32_t(dm.w), uint32_t(dm.h), uint32_t(dm.refresh_rate), D3DFMT_X8R8G8B8};
        return D3D_OK;
    }

    // Values are stored as given and interpreted by ApplyStates, MakeKey or UpdateUniforms. The
    // ambient colour travels with the lights and so counts as a change of those; every other state
    // bumps the group holding fog and the alpha reference.
    HRESULT SetRenderState(uint32_t state, uint32_t value) override {
        if (state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
        m_rs[state] = value;
        m_stateDirty = true;
        if (state == D3DRS_AMBIENT) ++m_lightsGen;
        else ++m_miscGen;
        return D3D_OK;
    }

    HRESULT SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) override {
        // Sampler state types run from 1 to 13, and slot 0 of the 14-entry row stays unused.
        if (stage >= 8 || type == 0 || type > 13) return D3DERR_INVALIDCALL;
        m_samp[stage][type] = value;
        m_samplerDirty |= 1u << stage;
        return D3D_OK;
    }

    // No dirty flag is needed: MakeKey reads the stage states afresh for each fixed-function draw.
    HRESULT SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override {
        if (stage >= 8 || type > 32) return D3DERR_INVALIDCALL;
        m_tss[stage][type] = value;
        return D3D_OK;
    }

    // Only view, projection and the first world matrix are known; others are refused and leave
    // everything as it was. The products are not formed here but once per program in
    // UpdateUniforms, so several changes between two draws cost one multiplication.
    HRESULT SetTransform(uint32_t type, const D3DMATRIX* m) override {
        if (!m) return D3DERR_INVALIDCALL;
        if (type == D3DTS_VIEW) m_view = *m;
        else if (type == D3DTS_PROJECTION) m_proj = *m;
        else if (type == D3DTS_WORLD) m_world = *m;
        else return D3DERR_INVALIDCALL;
        ++m_transformGen;
        ++m_lightsGen;  // lights move into view space with the view
        return D3D_OK;
    }

    HRESULT SetMaterial(const D3DMATERIAL9* material) override {
        if (!material) return D3DERR_INVALIDCALL;
        m_material = *material;
        ++m_lightsGen;
        return D3D_OK;
    }

    HRESULT SetLight(uint32_t index, const D3DLIGHT9* light) override {
        if (!light || index >= 8) return D3DERR_INVALIDCALL;
        m_lights[index] = *light;
        ++m_lightsGen;
        return D3D_OK;
    }

    // The light's parameters stay stored while it is off; UploadLights sends type 0 for it and the
    // shader skips the slot.
    HRESULT LightEnable(uint32_t index, bool on) override {
        if (index >= 8) return D3DERR_INVALIDCALL;
        m_lightOn[index] = on;
        ++m_lightsGen;
        return D3D_OK;
    }

    HRESULT SetViewport(const D3DVIEWPORT9* vp) override {
        if (!vp) return D3DERR_INVALIDCALL;
        m_vp = *vp;
        ApplyViewport();
        // The half-pixel offset in the vertex stage is derived from the viewport's size and is
        // uploaded together with the matrices, so a new viewport counts as a change of transform.
        ++m_transformGen;
        return D3D_OK;
    }

    // Tries to put the clear off first, then to start drawing directly into the window, and only
    // then clears the bound target. Depth and stencil requests are dropped when no depth surface
    // is set, and a request with nothing left succeeds.
    HRESULT Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) override {
        GLbitfield bits = 0;
        if (flags & D3DCLEAR_TARGET) bits |= GL_COLOR_BUFFER_BIT;
        if ((flags & D3DCLEAR_ZBUFFER) && m_depth) bits |= GL_DEPTH_BUFFER_BIT;
        if ((flags & D3DCLEAR_STENCIL) && m_depth) bits |= GL_STENCIL_BUFFER_BIT;
        if (!bits) return D3D_OK;
        D3DCOLORVALUE c = ColourOf(argb);
        if (DeferClear(bits, c, z, GLint(stencil & 0xFF))) return D3D_OK;
        // A clear of the whole target is the one point where direct drawing may begin, because
        // nothing the texture held before can show through. StartsDirect checks the rest;
        // BindTargets then binds the window.
        if ((bits & GL_COLOR_BUFFER_BIT) && !m_directLive && StartsDirect()) {
            m_directLive = true;
            m_targetsDirty = true;
        }
        BindTargets();
        if (m_directBound && (bits & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT))) {
            // The window stands in for the colour only: depth and stencil stay the surface's own.
            ClearDepthOf(static_cast<GLSurface*>(m_depth), bits & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT), z,
                         GLint(stencil & 0xFF));
            bits &= GL_COLOR_BUFFER_BIT;
            if (!bits) return D3D_OK;
        }
        // A GL clear obeys the write masks while a Direct3D clear does not, so all of them are
        // opened here. The dirty flag below makes the next draw restore the ones its states ask
        // for.
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.DepthMask(GL_TRUE);
        gl.StencilMask(0xFF);
        gl.ClearColor(c.r, c.g, c.b, c.a);
        gl.ClearDepth(z);
        gl.ClearStencil(GLint(stencil & 0xFF));
        // The device clear covers the viewport only.
        gl.Enable(GL_SCISSOR_TEST);
        // The scissor limits the clear to the viewport. WindowRow turns the top-based Y into the
        // GL's row when the window is bound.
        gl.Scissor(GLint(m_vp.X), WindowRow(m_vp.Y, m_vp.Height), GLsizei(m_vp.Width), GLsizei(m_vp.Height));
        gl.Clear(bits);
        gl.Disable(GL_SCISSOR_TEST);
        m_stateDirty = true;
        return D3D_OK;
    }

    HRESULT CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                          ShimTexture** out) override {
        return MakeTexture(w, h, levels, usage, format, pool, true, out);
    }

    // The GL storage is made with the pixels and is their only copy.
    HRESULT CreateTextureFromPixels(uint32_t w, uint32_t h, uint32_t format, const void* pixels, uint32_t width,
                                    uint32_t height, ShimTexture** out) override {
        if (!out) return D3DERR_INVALIDCALL;
        *out = nullptr;
        TexFormat tf{};
        // The image may be smaller than the texture, but not larger; it lands in the top-left
        // corner and the rest reads as zero.
        if (!pixels || width == 0 || height == 0 || width > w || height > h) return D3DERR_INVALIDCALL;
        if (!GLFormatOf(format, &tf)) return D3DERR_NOTAVAILABLE;
        ShimTexture* made = nullptr;
        // Without a lockable copy the texture comes back with a name and no storage, and both are
        // completed below.
        const HRESULT hr = MakeTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, false, &made);
        if (FAILED(hr)) return hr;
        auto* t = static_cast<GLTexture*>(made);
        // Later locks fetch their rectangle from the GL, as there is no copy in memory to hand
        // out.
        static_cast<GLSurface*>(t->level0)->readsBack = true;
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, t->tex);
        if (width == w && height == h) {
            gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(tf.internal), GLsizei(w), GLsizei(h), 0, tf.format, tf.type, pixels);
        } else {
            // Storage first without pixels, then the image in its corner. The texels outside it
            // have undefined contents until ClearOutside has run.
            gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(tf.internal), GLsizei(w), GLsizei(h), 0, tf.format, tf.type, nullptr);
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), tf.format, tf.type, pixels);
            ClearOutside(tf, width, height, w, h);
        }
        t->storageMissing = false;
        m_boundDirty = true;
        // Storage that could not be made shows up only as a GL error. The texture is released and
        // `out` stays null, as set at the top.
        if (gl.GetError() != GL_NO_ERROR) {
            t->Release();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        *out = t;
        return D3D_OK;
    }

    // Clears the texels of the bound texture past the top-left width x height,
    // a band of rows at a time from one cleared block.
    void ClearOutside(const TexFormat& tf, uint32_t width, uint32_t height, uint32_t w, uint32_t h) {
        // Two areas make up the rest: the strip right of the image and the full-width rows below
        // it. For a 200 x 100 image in a 256 x 256 texture the first loop makes 7 uploads of 56
        // columns, the last 4 rows high, and the second 10 uploads, the last 12 high. The block is
        // sized for full-width rows, so the strip fits as well.
        constexpr uint32_t kRows = 16;
        const std::vector<uint8_t> zeros(size_t(w) * kRows * tf.bytes, 0);
        for (uint32_t y = 0; width < w && y < height; y += kRows)
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, GLint(width), GLint(y), GLsizei(w - width),
                             GLsizei(std::min(kRows, height - y)), tf.format, tf.type, zeros.data());
        for (uint32_t y = height; y < h; y += kRows)
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(y), GLsizei(w), GLsizei(std::min(kRows, h - y)), tf.format,
                             tf.type, zeros.data());
    }

    // A managed texture gets its storage with its first pixels; without a
    // lockable copy its maker writes them.
    HRESULT MakeTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                        bool lockableCopy, ShimTexture** out) {
        if (!out) return D3DERR_INVALIDCALL;
        *out = nullptr;
        TexFormat tf{};
        // A render target must also fit the renderbuffer and viewport limits, so it gets the
        // smaller bound.
        const int largest = (usage & D3DUSAGE_RENDERTARGET) ? m_maxTarget : m_maxTexture;
        if (w == 0 || h == 0 || int(w) > largest || int(h) > largest) return D3DERR_INVALIDCALL;
        if (!GLFormatOf(format, &tf)) return D3DERR_NOTAVAILABLE;
        if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || format != D3DFMT_A8R8G8B8))
            return D3DERR_INVALIDCALL;
        auto* t = new GLTexture();
        t->sh = m_sh;
        t->width = w;
        t->height = h;
        // The count is only recorded, with 0 taken as 1: a single level is made whatever was asked
        // for.
        t->levels = levels == 0 ? 1 : levels;
        t->usage = usage;
        t->format = format;
        t->pool = pool;
        auto* level = new GLSurface();
        level->sh = m_sh;
        level->kind = ShimSurface::TextureLevel;
        level->width = w;
        level->height = h;
        level->format = format;
        level->pool = pool;
        level->owner = t;
        t->level0 = level;
        // Managed and system-memory textures can be locked. A managed one starts with both its
        // copy and its GL storage unwritten, and whichever use comes first settles them; a
        // system-memory one has no GL side at all.
        if (pool == D3DPOOL_MANAGED || pool == D3DPOOL_SYSTEMMEM) {
            if (lockableCopy) level->sysmem.resize(size_t(w) * h * tf.bytes);
            level->lockable = true;
            level->copyUnwritten = lockableCopy;
            level->glUnwritten = pool == D3DPOOL_MANAGED && lockableCopy;
        }
        if (pool != D3DPOOL_SYSTEMMEM) {
            gl.GenTextures(1, &t->tex);
            gl.ActiveTexture(GL_TEXTURE0);
            gl.BindTexture(GL_TEXTURE_2D, t->tex);
            // A texture with one level counts as complete only if the GL is told not to expect
            // smaller ones.
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            // The fourth byte of this format is padding and may hold anything, so sampling returns
            // 1 for alpha instead.
            if (format == D3DFMT_X8R8G8B8) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
            if (pool == D3DPOOL_MANAGED) t->storageMissing = true;
            else
                gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(tf.internal), GLsizei(w), GLsizei(h), 0, tf.format, tf.type,
                              nullptr);
            level->tex = t->tex;
            // Creating the texture replaced what was bound to unit 0, so the next draw has to bind
            // its own textures again.
            m_boundDirty = true;
            if (gl.GetError() != GL_NO_ERROR) {
                t->Release();
                return D3DERR_OUTOFVIDEOMEMORY;
            }
        }
        *out = t;
        return D3D_OK;
    }

    HRESULT CreateRenderTarget(uint32_t w, uint32_t h, uint32_t format, uint32_t multisample, bool lockable,
                               ShimSurface** out) override {
        if (!out) return D3DERR_INVALIDCALL;
        *out = nullptr;
        if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
        if (w == 0 || h == 0 || int(w) > m_maxTarget || int(h) > m_maxTarget) return D3DERR_INVALIDCALL;
        // A multisampled surface cannot be read with ReadPixels, which is how LockRect serves a
        // lockable target, so the two wishes together are refused.
        if (multisample == 1 || int(multisample) > g_maxSamples || (lockable && multisample)) return D3DERR_INVALIDCALL;
        // Both accepted formats get the same storage with alpha; `format` keeps the caller's
        // choice for locks and queries.
        auto* s = NewRenderbuffer(w, h, GL_RGBA8, multisample);
        s->kind = ShimSurface::RenderTarget;
        s->format = format;
        s->lockable = lockable;
        *out = s;
        return D3D_OK;
    }

    HRESULT CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t multisample,
                                      ShimSurface** out) override {
        if (!out) return D3DERR_INVALIDCALL;
        *out = nullptr;
        // Formats other than the first two fall through to the combined depth and stencil storage
        // here, but the check below lets only D24S8 get that far.
        GLenum internal = format == D3DFMT_D16 ? GL_DEPTH_COMPONENT16
                          : format == D3DFMT_D32 ? GL_DEPTH_COMPONENT32
                                                 : GL_DEPTH24_STENCIL8;
        if (format != D3DFMT_D16 && format != D3DFMT_D32 && format != D3DFMT_D24S8) return D3DERR_NOTAVAILABLE;
        if (w == 0 || h == 0 || int(w) > m_maxTarget || int(h) > m_maxTarget) return D3DERR_INVALIDCALL;
        if (multisample == 1 || int(multisample) > g_maxSamples) return D3DERR_INVALIDCALL;
        auto* s = NewRenderbuffer(w, h, internal, multisample);
        s->kind = ShimSurface::DepthStencil;
        s->format = format;
        *out = s;
        return D3D_OK;
    }

    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                               ShimVertexBuffer** out) override {
        // The buffer lives in ordinary memory, filled with zeros, and has no GL object. A draw
        // copies the vertices it needs into the stream buffer, so the caller may rewrite the data
        // straight after a draw.
        if (!out || length == 0 || length > (1u << 30)) return D3DERR_INVALIDCALL;
        auto* vb = new ShimVertexBuffer();
        vb->length = length;
        vb->usage = usage;
        vb->fvf = fvf;
        vb->pool = pool;
        vb->data.assign(length, 0);
        *out = vb;
        return D3D_OK;
    }

    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, ShimVertexDeclaration** out) override {
        if (!elements || !out) return D3DERR_INVALIDCALL;
        auto* d = new ShimVertexDeclaration();
        // The list ends at the marker element with stream 0xFF. The limit of 64 stops the walk if
        // that marker is absent, and the marker itself is not stored.
        for (int i = 0; i < 64 && elements[i].Stream != 0xFF; ++i) d->elements.push_back(elements[i]);
        *out = d;
        return D3D_OK;
    }

    // The caller gets a counted reference and has to release it, or the back buffer will outlive a
    // Reset. The other getters for targets and depth count in the same way.
    HRESULT GetBackBuffer(ShimSurface** out) override {
        if (!out || !m_backBuffer) return D3DERR_INVALIDCALL;
        m_backBuffer->AddRef();
        *out = m_backBuffer;
        return D3D_OK;
    }

    HRESULT GetRenderTarget(uint32_t index, ShimSurface** out) override {
        if (!out || index >= 4) return D3DERR_INVALIDCALL;
        *out = m_rt[index];
        if (!m_rt[index]) return D3DERR_NOTAVAILABLE;
        m_rt[index]->AddRef();
        return D3D_OK;
    }

    // Slot 0 cannot be emptied, and depth surfaces or levels of ordinary textures cannot be drawn
    // into. The new surface is counted before the old one is released, so setting the surface that
    // is already there cannot destroy it.
    HRESULT SetRenderTarget(uint32_t index, ShimSurface* surface) override {
        if (index >= 4 || (index == 0 && !surface)) return D3DERR_INVALIDCALL;
        if (surface && surface->kind == ShimSurface::DepthStencil) return D3DERR_INVALIDCALL;
        if (surface && surface->kind == ShimSurface::TextureLevel &&
            !(surface->owner && (surface->owner->usage & D3DUSAGE_RENDERTARGET)))
            return D3DERR_INVALIDCALL;
        if (surface) surface->AddRef();
        if (m_rt[index]) m_rt[index]->Release();
        m_rt[index] = surface;
        m_targetsDirty = true;
        m_boundDirty = true;  // a texture may now be drawn into while it is sampled
        if (index == 0 && surface) {
            // Setting target 0 resets the viewport to its size.
            D3DVIEWPORT9 vp{0, 0, surface->width, surface->height, 0.0f, 1.0f};
            SetViewport(&vp);
        }
        return D3D_OK;
    }

    HRESULT GetDepthStencilSurface(ShimSurface** out) override {
        if (!out) return D3DERR_INVALIDCALL;
        *out = m_depth;
        if (!m_depth) return D3DERR_NOTAVAILABLE;
        m_depth->AddRef();
        return D3D_OK;
    }

    HRESULT SetDepthStencilSurface(ShimSurface* surface) override {
        if (surface && surface->kind != ShimSurface::DepthStencil) return D3DERR_INVALIDCALL;
        // Counted before the release for the same reason as a colour target. Null is allowed and
        // turns depth off for clears as well.
        if (surface) surface->AddRef();
        if (m_depth) m_depth->Release();
        m_depth = surface;
        m_targetsDirty = true;
        return D3D_OK;
    }

    // Copies between surfaces, or notes a whole copy into the back buffer and leaves it for later.
    // Most of the steps before the blit make sure that neither side's pixels are in the window, in
    // a held texture or in a waiting clear when the copy reads or overwrites them.
    HRESULT StretchRect(ShimSurface* src, const RECT* srcRect, ShimSurface* dst, const RECT* dstRect,
                        uint32_t filter) override {
        if (!src || !dst || !HasGLObject(src) || !HasGLObject(dst)) return D3DERR_INVALIDCALL;
        // Managed textures that nobody has written yet get their cleared pixels now, since their
        // GL storage may not even exist.
        if (src->owner) WriteUnwritten(static_cast<GLTexture*>(src->owner));
        if (dst->owner) WriteUnwritten(static_cast<GLTexture*>(dst->owner));
        bool depth = src->kind == ShimSurface::DepthStencil;
        if (depth != (dst->kind == ShimSurface::DepthStencil)) return D3DERR_INVALIDCALL;
        RECT s = srcRect ? *srcRect : RECT{0, 0, int32_t(src->width), int32_t(src->height)};
        RECT d = dstRect ? *dstRect : RECT{0, 0, int32_t(dst->width), int32_t(dst->height)};
        if (!Inside(s, src) || !Inside(d, dst)) return D3DERR_INVALIDCALL;
        bool scaled = (s.right - s.left) != (d.right - d.left) || (s.bottom - s.top) != (d.bottom - d.top);
        // OpenGL refuses to resolve and scale in a single blit.
        if (src->multisample && scaled) return D3DERR_INVALIDCALL;
        auto* to = static_cast<GLSurface*>(dst);
        // The copy goes to the texture's own storage, so pixels held for it in the window come
        // back first; otherwise a later settle would cover the copy with the older picture.
        if (IsDirect(dst)) SettleDirect();
        const bool whole = d.left == 0 && d.top == 0 && uint32_t(d.right) == dst->width &&
                           uint32_t(d.bottom) == dst->height;
        // Every colour pixel is about to be replaced. A waiting colour clear and any held content
        // of the back buffer would be overwritten at once, so they are dropped; a waiting depth
        // clear is on another surface and is not affected.
        if (!depth && whole) {
            to->clearBits &= ~GLbitfield(GL_COLOR_BUFFER_BIT);
            if (to == m_backBuffer) ForgetBackContent();
        }
        // The back buffer is only pointing at this texture for its pixels. They are copied out
        // now, before the texture changes under it.
        if (m_bbSource && to->tex == m_bbSource->tex) SettleBackContent();
        const bool wholeSource = s.left == 0 && s.top == 0 && uint32_t(s.right) == src->width &&
                                 uint32_t(s.bottom) == src->height;
        if (!depth && whole && wholeSource && !scaled && to == m_backBuffer && CopiesLater(src)) {
            // The copy waits until the back buffer is used: often that is the
            // present, which then takes the texture straight to the window.
            m_bbSource = static_cast<GLTexture*>(src->owner);
            // The reference keeps the texture alive even if the caller releases it before the
            // present.
            m_bbSource->AddRef();
            m_bbContent = BackContent::Source;
            return D3D_OK;
        }
        if (IsDirect(src)) SettleDirect();
        gl.Disable(GL_SCISSOR_TEST);
        Attach(m_readFbo, src);
        Attach(m_blitFbo, dst);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
        GLbitfield mask = depth ? (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT) : GL_COLOR_BUFFER_BIT;
        // Depth and stencil can be copied only with nearest filtering, and a copy of equal size
        // has nothing to filter.
        GLenum f = (!depth && scaled && filter == D3DTEXF_LINEAR) ? GL_LINEAR : GL_NEAREST;
        gl.BlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, mask, f);
        m_targetsDirty = true;
        return gl.GetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
    }

    // Three sources of pixels: a lockable target is read from the GL in full, a texture without a
    // copy goes through LockReadBack, and the rest hand out their system-memory copy. Default-pool
    // textures have no copy and are refused. A surface can be locked only once at a time.
    HRESULT LockRect(ShimSurface* surface, D3DLOCKED_RECT* out, const RECT* rect, uint32_t flags) override {
        if (!surface || !out || surface->locked) return D3DERR_INVALIDCALL;
        uint32_t bpp = Shim_FormatBytes(surface->format);
        RECT r = rect ? *rect : RECT{0, 0, int32_t(surface->width), int32_t(surface->height)};
        if (!Inside(r, surface) || bpp == 0) return D3DERR_INVALIDCALL;
        if (surface->kind == ShimSurface::RenderTarget && surface->lockable) {
            // Rows come back top first, because targets are stored that way, so nothing has to be
            // turned over.
            surface->sysmem.resize(size_t(surface->width) * surface->height * 4);
            Attach(m_readFbo, surface);
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
            gl.ReadPixels(0, 0, GLsizei(surface->width), GLsizei(surface->height), GL_BGRA, GL_UNSIGNED_BYTE,
                          surface->sysmem.data());
            m_targetsDirty = true;
            // Forced on for targets, whatever the caller asked: the memory is a snapshot, and
            // UnlockRect does not write it back.
            flags |= D3DLOCK_READONLY;
        } else if (static_cast<GLSurface*>(surface)->readsBack) {
            return LockReadBack(static_cast<GLSurface*>(surface), r, flags, bpp, out);
        } else if (surface->sysmem.empty()) {
            return D3DERR_INVALIDCALL;
        }
        auto* gs = static_cast<GLSurface*>(surface);
        if (gs->copyUnwritten) {
            // Only a lock that promises to write every byte may skip the clear.
            const bool whole = r.left == 0 && r.top == 0 && uint32_t(r.right) == surface->width &&
                               uint32_t(r.bottom) == surface->height;
            // A read-only, partial or non-discarding lock could show bytes nobody has written, so
            // those see zeros. The whole copy is cleared and not only the rectangle, since the
            // flag that follows covers all of it.
            if (!(whole && (flags & D3DLOCK_DISCARD) && !(flags & D3DLOCK_READONLY)))
                std::memset(gs->sysmem.data(), 0, gs->sysmem.size());
            gs->copyUnwritten = false;
        }
        surface->locked = 1;
        surface->lockRect = r;
        surface->lockFlags = flags;
        out->Pitch = int32_t(surface->width * bpp);
        // Points at the rectangle's first pixel inside the full-width copy, while the pitch stays
        // that of the whole surface. In a surface 64 wide with 4 bytes per pixel, left 8 and top 2
        // give (2 * 64 + 8) * 4 = 544, with a pitch of 256.
        out->pBits = surface->sysmem.data() + (size_t(r.top) * surface->width + size_t(r.left)) * bpp;
        return D3D_OK;
    }

    // The locked rectangle alone, read from the GL storage into a block of
    // its own size (unless a whole-level discard promises to write it all).
    HRESULT LockReadBack(GLSurface* surface, const RECT& r, uint32_t flags, uint32_t bpp, D3DLOCKED_RECT* out) {
        TexFormat tf{};
        if (!surface->tex || !GLFormatOf(surface->format, &tf)) return D3DERR_INVALIDCALL;
        const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
        // The block covers just the rectangle, so its pitch is the rectangle's width and the
        // pointer is its very start, unlike a lock of a full copy.
        surface->sysmem.resize(size_t(w) * h * bpp);
        const bool whole = w == surface->width && h == surface->height;
        if (!(whole && (flags & D3DLOCK_DISCARD) && !(flags & D3DLOCK_READONLY))) {
            AttachRead(surface);
            gl.ReadPixels(r.left, r.top, GLsizei(w), GLsizei(h), tf.format, tf.type, surface->sysmem.data());
            if (gl.GetError() != GL_NO_ERROR) {
                // A swap with an empty block gives the memory back; the surface has to look
                // untouched, because the lock has failed.
                ShimPixels().swap(surface->sysmem);
                return D3DERR_INVALIDCALL;
            }
        }
        surface->locked = 1;
        surface->lockRect = r;
        surface->lockFlags = flags;
        out->Pitch = int32_t(w * bpp);
        out->pBits = surface->sysmem.data();
        return D3D_OK;
    }

    // Sends written pixels to the GL. Read-only locks send nothing, and neither do system-memory
    // textures, which have no GL texture until UpdateTexture copies them into another.
    HRESULT UnlockRect(ShimSurface* surface) override {
        if (!surface || !surface->locked) return D3DERR_INVALIDCALL;
        surface->locked = 0;
        auto* gs = static_cast<GLSurface*>(surface);
        if (gs->readsBack) {
            if (!(surface->lockFlags & D3DLOCK_READONLY)) {
                const RECT& r = surface->lockRect;
                TexFormat tf{};
                GLFormatOf(surface->format, &tf);
                gl.ActiveTexture(GL_TEXTURE0);
                gl.BindTexture(GL_TEXTURE_2D, gs->tex);
                // The block is as wide as the rectangle, so its rows are already packed and no row
                // length has to be set.
                gl.TexSubImage2D(GL_TEXTURE_2D, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, tf.format,
                                 tf.type, surface->sysmem.data());
                m_boundDirty = true;
            }
            // The block lives only from lock to unlock. Swapping hands it to a temporary that ends
            // with this statement, where merely emptying it could keep the memory.
            ShimPixels().swap(surface->sysmem);
            return D3D_OK;
        }
        if (!(surface->lockFlags & D3DLOCK_READONLY) && gs->tex && surface->pool == D3DPOOL_MANAGED) {
            // Storage never written takes the whole copy, not only the rect.
            if (gs->glUnwritten) surface->lockRect = RECT{0, 0, int32_t(surface->width), int32_t(surface->height)};
            gs->glUnwritten = false;
            const RECT& r = surface->lockRect;
            TexFormat tf{};
            GLFormatOf(surface->format, &tf);
            gl.ActiveTexture(GL_TEXTURE0);
            gl.BindTexture(GL_TEXTURE_2D, gs->tex);
            auto* owner = static_cast<GLTexture*>(surface->owner);
            if (owner && owner->storageMissing) {
                WriteStorage(owner, tf, surface->sysmem.data());  // the whole level: r is the whole level here
            } else {
                // The rectangle sits inside rows as wide as the surface, and this lets the GL step
                // over the rest of each row. It goes back to 0 at once because the other uploads
                // in the device pass tightly packed rows.
                gl.PixelStorei(GL_UNPACK_ROW_LENGTH, GLint(surface->width));
                gl.TexSubImage2D(GL_TEXTURE_2D, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, tf.format,
                                 tf.type,
                                 surface->sysmem.data() + (size_t(r.top) * surface->width + size_t(r.left)) * tf.bytes);
                gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            }
            m_boundDirty = true;
        }
        return D3D_OK;
    }

    // Copies a whole system-memory texture into one with GL storage. Size and format must match
    // exactly, since nothing is converted or scaled.
    HRESULT UpdateTexture(ShimTexture* src, ShimTexture* dst) override {
        if (!src || !dst || src->pool != D3DPOOL_SYSTEMMEM || dst->pool == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
        if (src->width != dst->width || src->height != dst->height || src->format != dst->format)
            return D3DERR_INVALIDCALL;
        auto* d = static_cast<GLTexture*>(dst);
        TexFormat tf{};
        if (!d->tex || !GLFormatOf(dst->format, &tf)) return D3DERR_INVALIDCALL;
        // The back buffer may be relying on this texture for its pixels, so it takes its own copy
        // before they are replaced.
        if (d == m_bbSource) SettleBackContent();
        if (d == m_direct && m_directLive) {
            // Every pixel is written anew: what the window holds for it is dropped.
            m_directLive = false;
            m_targetsDirty = true;
        }
        auto* from = static_cast<GLSurface*>(src->level0);
        // A source that was never written reads as cleared, the same as it would through a lock.
        if (from->copyUnwritten) {
            std::memset(from->sysmem.data(), 0, from->sysmem.size());
            from->copyUnwritten = false;
        }
        auto* to = static_cast<GLSurface*>(dst->level0);
        // A managed target keeps its own copy in step, or its next lock would show the old pixels.
        // Targets without a copy skip this.
        if (!to->sysmem.empty()) to->sysmem = from->sysmem;
        // Both sides are about to be written in full, so a later WriteUnwritten must not clear
        // them again.
        to->copyUnwritten = to->glUnwritten = false;
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, d->tex);
        WriteStorage(d, tf, src->level0->sysmem.data());
        m_boundDirty = true;
        return D3D_OK;
    }

    // Managed pixels reach the GL as they are written, so the texture is
    // resident already; binding it lets the driver finish any deferred setup
    // before the first draw samples it.
    void PreLoad(ShimTexture* texture) override {
        auto* t = static_cast<GLTexture*>(texture);
        if (!t || !t->tex) return;
        // The texture may not have any storage until this call, and binding an empty name would
        // prepare nothing.
        WriteUnwritten(t);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, t->tex);
        m_boundDirty = true;
    }

    // The core profile has no residency priorities: the number is only kept.
    uint32_t SetPriority(ShimTexture* texture, uint32_t priority) override {
        if (!texture) return 0;
        const uint32_t old = texture->priority;
        texture->priority = priority;
        return old;
    }

    // Unwritten pixels are settled here, at binding, so the draw path never has to check for them.
    // A texture that is already set returns early, before any counting.
    HRESULT SetTexture(uint32_t stage, ShimTexture* texture) override {
        if (stage >= 8) return D3DERR_INVALIDCALL;
        if (texture == m_tex[stage]) return D3D_OK;
        if (texture) WriteUnwritten(static_cast<GLTexture*>(texture));
        if (texture) texture->AddRef();
        if (m_tex[stage]) m_tex[stage]->Release();
        m_tex[stage] = texture;
        m_boundDirty = true;
        return D3D_OK;
    }

    // A vertex format and a declaration exclude each other, and the later call wins. Passing 0
    // leaves a declaration in force, because callers may clear the format without meaning to lose
    // it.
    HRESULT SetFVF(uint32_t fvf) override {
        m_fvf = fvf;
        if (fvf && m_decl) {
            m_decl->Release();
            m_decl = nullptr;
        }
        return D3D_OK;
    }

    HRESULT SetVertexDeclaration(ShimVertexDeclaration* decl) override {
        if (decl) decl->AddRef();
        if (m_decl) m_decl->Release();
        m_decl = decl;
        // Only a real declaration clears the vertex format; null brings back no earlier one and
        // leaves the format as it is.
        if (decl) m_fvf = 0;
        return D3D_OK;
    }

    HRESULT SetStreamSource(uint32_t stream, ShimVertexBuffer* buffer, uint32_t offset, uint32_t stride) override {
        // One stream is supported. Offset and stride are stored unchecked and tested against the
        // buffer's length when a draw knows how many vertices it needs.
        if (stream != 0) return D3DERR_INVALIDCALL;
        if (buffer) buffer->AddRef();
        if (m_vb) m_vb->Release();
        m_vb = buffer;
        m_vbOffset = offset;
        m_vbStride = stride;
        return D3D_OK;
    }

    // Every draw comes through here, quads included. It checks the vertex range, settles pixels,
    // applies what is dirty, chooses the game's program or a generated one, and streams the
    // vertices.
    HRESULT DrawPrimitive(uint32_t type, uint32_t start, uint32_t count) override {
        if (!m_vb || m_vbStride == 0 || count == 0) return D3DERR_INVALIDCALL;
        // Kept in 64 bits, so that a large count times the stride cannot wrap and slip past the
        // length check.
        uint64_t verts;
        GLenum mode;
        switch (type) {
            case kQuadList: verts = uint64_t(count) * 4; mode = GL_TRIANGLES; break;
            case D3DPT_POINTLIST: verts = count; mode = GL_POINTS; break;
            case D3DPT_LINELIST: verts = uint64_t(count) * 2; mode = GL_LINES; break;
            case D3DPT_LINESTRIP: verts = uint64_t(count) + 1; mode = GL_LINE_STRIP; break;
            case D3DPT_TRIANGLELIST: verts = uint64_t(count) * 3; mode = GL_TRIANGLES; break;
            // A strip or fan shares two vertices with each neighbour, so 10 triangles need 12
            // vertices; a list of 10 needs 30.
            case D3DPT_TRIANGLESTRIP: verts = uint64_t(count) + 2; mode = GL_TRIANGLE_STRIP; break;
            case D3DPT_TRIANGLEFAN: verts = uint64_t(count) + 2; mode = GL_TRIANGLE_FAN; break;
            default: return D3DERR_INVALIDCALL;
        }
        uint64_t first = uint64_t(m_vbOffset) + uint64_t(start) * m_vbStride;
        uint64_t bytes = verts * m_vbStride;
        // The start is tested first, which keeps the subtraction from going below zero. Both tests
        // together mean the copy in Place reads only inside the buffer.
        if (first > m_vb->length || bytes > m_vb->length - first) return D3DERR_INVALIDCALL;
        Layout layout = m_decl ? LayoutFromDeclaration(m_decl) : LayoutFromFVF(m_fvf);
        if (layout.pos < 0) return D3DERR_INVALIDCALL;

        // The texture that lives in the window needs its pixels back if this draw samples it, or
        // draws into it in a way the window cannot stand in for.
        if (m_directLive && (SamplesDirect() || (DirectIsTarget() && !DrawsDirect(type)))) SettleDirect();
        // Comes before the states, because making a waiting clear here changes the write masks and
        // raises the dirty flag that the next line looks at.
        BindTargets();
        if (m_stateDirty) ApplyStates();
        if (m_samplerDirty) ApplySamplers();
        // The game's program runs only when both of its stages are set. With one or none the fixed
        // function draws.
        if (GetVertexShader() && GetPixelShader()) {
            GameProgram& gp = GameProgramFor(GetVertexShader(), GetPixelShader());
            if (!gp.id) return D3D_OK;  // reported once when it failed to link
            if (m_currentProgram != gp.id) {
                gl.UseProgram(gp.id);
                m_currentProgram = gp.id;
            }
            UploadGameConstants(gp);
            if (m_boundDirty) BindTextures();
            Stream(layout, first, bytes, type == kQuadList, mode, verts);
            return D3D_OK;
        }
        Key key = MakeKey(layout);
        // The vertices are scanned only when the colour reaches the pixels unchanged: unlit, with
        // a diffuse colour in an FVF layout. The saving is a varying less per pixel, paid for with
        // a scan that stops at the first other colour.
        if (!(key.bits & Key::kLighting) && !m_decl && layout.colour >= 0 &&
            AllWhite(m_vb->data.data() + first, layout.colour, m_vbStride, verts))
            key.bits |= Key::kWhite;
        Program& p = ProgramFor(key);
        if (m_currentProgram != p.id) {
            gl.UseProgram(p.id);
            m_currentProgram = p.id;
        }
        // Needs the program to be current, since uniform calls act on the one in use.
        UpdateUniforms(p);
        if (m_boundDirty) BindTextures();

        Stream(layout, first, bytes, type == kQuadList, mode, verts);
        return D3D_OK;
    }

    HRESULT DrawQuads(uint32_t start, uint32_t quads) override {
        // The limit keeps the vertex number within 32 bits: 2^24 quads times 4 is 2^26. Quad 10
        // with a count of 3 draws vertices 40 to 51.
        if (quads == 0 || quads > kMaxQuads || start > kMaxQuads) return D3DERR_INVALIDCALL;
        return DrawPrimitive(kQuadList, start * 4, quads);
    }

    // Sends the draw's vertices and draws them; quads go through the shared index list.
    void Stream(const Layout& layout, uint64_t first, uint64_t bytes, bool quads, GLenum mode, uint64_t verts) {
        // Only the vertices of this draw are copied, so vertex 0 of the GL draw is the first one
        // asked for. That is why the calls below start at 0 and one index list fits any start.
        SetAttributes(layout, Place(m_vb->data.data() + first, bytes));
        if (!quads) {
            gl.DrawArrays(mode, 0, GLsizei(verts));
            return;
        }
        const uint64_t count = verts / 4;
        if (count > m_quadIndices) GrowQuadIndices(count);
        // The null pointer is an offset of 0 into the element buffer that the vertex array holds.
        gl.DrawElements(GL_TRIANGLES, GLsizei(count * 6), GL_UNSIGNED_INT, nullptr);
    }

    // Vertices go one after another into one stream buffer written without
    // waiting; when it is full its store is orphaned, so draws still reading
    // the old one keep it and no frame allocates in the steady state.
    uintptr_t Place(const uint8_t* data, uint64_t bytes) {
        // Rounded up to 16 bytes, so 100 bytes take 112 and the next draw starts aligned.
        const uint64_t need = (bytes + 15) & ~uint64_t(15);
        if (m_streamUsed + need > m_streamSize) {
            // The store grows to at least double, and never below 4 MiB. The first draw finds a
            // size of 0 and ends up here as well.
            if (need > m_streamSize) m_streamSize = std::max<uint64_t>({need, m_streamSize * 2, kStreamMin});
            gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_streamSize), nullptr, GL_STREAM_DRAW);
            m_streamUsed = 0;
        }
        const uint64_t at = m_streamUsed;
        // Unsynchronized mapping is correct only because the range has not been used since the
        // store was last replaced: `m_streamUsed` moves forward until then. Writing behind it
        // would change vertices that earlier draws may still be reading.
        void* to = gl.MapBufferRange(GL_ARRAY_BUFFER, GLintptr(at), GLsizeiptr(bytes),
                                     GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
        if (to) {
            std::memcpy(to, data, size_t(bytes));
            gl.UnmapBuffer(GL_ARRAY_BUFFER);
        } else {
            // When mapping fails, the buffer is given exactly this draw's data and the draw reads
            // from offset 0. The sizes are zeroed because the store is no longer the one they
            // described.
            gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STREAM_DRAW);
            m_streamSize = m_streamUsed = 0;  // the next draw starts a fresh store
            return 0;
        }
        m_streamUsed = at + need;
        return uintptr_t(at);
    }

    // The index list grows by doubling and is written once per size.
    void GrowQuadIndices(uint64_t quads) {
        // Begins at 4096 quads: a request for 10000 goes through 8192 to 16384. The old contents
        // need not be kept, as the whole list is written again.
        uint64_t n = m_quadIndices ? m_quadIndices : 4096;
        while (n < quads) n *= 2;
        std::vector<uint32_t> indices(size_t(n) * 6);
        for (uint32_t q = 0; q < uint32_t(n); ++q) {
            const uint32_t v = q * 4;
            uint32_t* i = &indices[size_t(q) * 6];
            // Two triangles that share the diagonal from corner 0 to corner 2 and turn the same
            // way round. Quad 1 becomes 4, 5, 6 and 6, 7, 4.
            i[0] = v, i[1] = v + 1, i[2] = v + 2, i[3] = v + 2, i[4] = v + 3, i[5] = v;
        }
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
        m_quadIndices = n;
    }

    void GetCaps(D3DCAPS9* caps) override {
        *caps = D3DCAPS9{};
        caps->DeviceType = D3DDEVTYPE_HAL;
        caps->RasterCaps = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_FOGVERTEX;
        // The real limit of the context, where GLD3D::GetDeviceCaps can only give a fixed figure.
        caps->MaxTextureWidth = caps->MaxTextureHeight = uint32_t(m_maxTexture);
        caps->NumSimultaneousRTs = 4;
        caps->VertexShaderVersion = 0xFFFE0300;
        caps->PixelShaderVersion = 0xFFFF0300;
        caps->NumberOfAdaptersInGroup = 1;
    }

    HRESULT CreateVertexShader(ShimShaderCode* code, ShimVertexShader** out) override {
        return CreateStage<ShimVertexShader>(code, true, out);
    }
    HRESULT CreatePixelShader(ShimShaderCode* code, ShimPixelShader** out) override {
        return CreateStage<ShimPixelShader>(code, false, out);
    }

private:
    template <typename Stage>
    HRESULT CreateStage(ShimShaderCode* code, bool vertex, Stage** out) {
        if (!out) return D3DERR_INVALIDCALL;
        *out = nullptr;
        // Holds the compiler's text for the latest attempt only, so it is emptied before anything
        // can fail.
        shaderCreateLog.clear();
        // Code translated for the other stage is refused here, before the compiler would reject it
        // with a less useful message.
        if (!code || code->vertex != vertex) return D3DERR_INVALIDCALL;
        GLuint id = gl.CreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char* text = code->glsl.c_str();
        gl.ShaderSource(id, 1, &text, nullptr);
        gl.CompileShader(id);
        GLint ok = 0;
        gl.GetShaderiv(id, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            gl.GetShaderInfoLog(id, sizeof log, nullptr, log);
            shaderCreateLog = log[0] ? log : "the translated shader does not compile\n";
            gl.DeleteShader(id);
            return D3DERR_INVALIDCALL;
        }
        *out = new GLShader<Stage>(code, m_sh, id);
        return D3D_OK;
    }

    // Finds or links the program for a pair. The reference it returns stays valid while other
    // pairs are added, since a map does not move its entries.
    GameProgram& GameProgramFor(ShimVertexShader* vs, ShimPixelShader* ps) {
        const auto key = std::make_pair(vs->serial, ps->serial);
        auto it = m_gamePrograms.find(key);
        if (it != m_gamePrograms.end()) return it->second;
        // The entry is made before linking, on purpose: a failure returns it with id 0, and the
        // next draw finds it above without linking or printing again.
        GameProgram& gp = m_gamePrograms[key];
        gp.stages[0] = vs;
        gp.stages[1] = ps;
        // Both stages are held from here until the device is destroyed, because the uniforms
        // recorded below point into their constant tables.
        vs->AddRef();
        ps->AddRef();
        auto* v = static_cast<GLShader<ShimVertexShader>*>(vs);
        auto* f = static_cast<GLShader<ShimPixelShader>*>(ps);
        GLuint id = gl.CreateProgram();
        gl.AttachShader(id, v->id);
        gl.AttachShader(id, f->id);
        gl.LinkProgram(id);
        GLint ok = 0;
        gl.GetProgramiv(id, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            gl.GetProgramInfoLog(id, sizeof log, nullptr, log);
            std::fprintf(stderr, "A vertex and pixel shader pair does not link; it draws nothing: %s\n", log);
            gl.DeleteProgram(id);
            return gp;
        }
        gp.id = id;
        gl.UseProgram(id);
        m_currentProgram = id;
        gp.px = gl.GetUniformLocation(id, "lk_px");
        for (int stage = 0; stage < 2; ++stage) {
            // Locations are looked up once, at link time. Constants without a GL name, or dropped
            // by the compiler, are left out of the list, so an upload touches only live uniforms.
            for (const ShimConstant& k : gp.stages[stage]->code->constants) {
                if (k.glName.empty()) continue;
                GLint loc = gl.GetUniformLocation(id, k.glName.c_str());
                if (loc < 0) continue;  // not used by the program
                // A sampler register is the texture stage it reads, and BindTextures puts stage n
                // on unit n. The number is fixed for the program, so it is set once and never
                // joins the upload list.
                if (k.desc.RegisterSet == D3DXRS_SAMPLER) gl.Uniform1i(loc, GLint(k.desc.RegisterIndex));
                else gp.uniforms[stage].push_back(GameUniform{loc, &k});
            }
        }
        return gp;
    }

    void UploadGameConstants(GameProgram& gp) {
        // Sent for each draw, as no generation tracks the viewport for these programs. An empty
        // viewport counts as 1 so that the division is defined.
        float w = m_vp.Width ? float(m_vp.Width) : 1.0f, h = m_vp.Height ? float(m_vp.Height) : 1.0f;
        if (gp.px >= 0) gl.Uniform2f(gp.px, 1.0f / w, 1.0f / h);
        for (int stage = 0; stage < 2; ++stage) {
            const ShimConstantFile& file = shaderConstants[stage];
            // The register file's generation tells whether anything in it changed since this
            // program last took it. A program that was idle for a while catches up here with one
            // comparison.
            if (gp.seen[stage] == file.generation) continue;
            for (const GameUniform& u : gp.uniforms[stage]) UploadConstant(u, file);
            gp.seen[stage] = file.generation;
        }
    }

    // Reads a constant's registers in its file and hands them to its GL uniform.
    void UploadConstant(const GameUniform& u, const ShimConstantFile& file) {
        const ShimConstant& k = *u.constant;
        const D3DXCONSTANT_DESC& d = k.desc;
        const uint32_t n = d.Elements, rows = k.glRows, cols = k.glColumns;
        if (n == 0 || rows == 0 || rows > 4 || cols == 0 || cols > 4) return;
        if (d.RegisterSet == D3DXRS_FLOAT4) {
            if (d.RegisterIndex + d.RegisterCount > SHIM_FLOAT_REGISTERS) return;
            std::vector<float> tight;
            tight.reserve(size_t(n) * rows * cols);
            // A matrix occupies one register per row (row-major) or per column.
            const uint32_t perElement = cols > 1 ? (k.glRowMajor ? rows : cols) : 1;
            const uint32_t width = cols > 1 ? (k.glRowMajor ? cols : rows) : rows;
            for (uint32_t e = 0; e < n; ++e)
                for (uint32_t r = 0; r < perElement; ++r)
                    for (uint32_t c = 0; c < width; ++c)
                        tight.push_back(file.f[d.RegisterIndex + e * perElement + r][c]);
            const GLsizei count = GLsizei(n);
            // The GL reads matrices by column, so values gathered by row are transposed during the
            // upload.
            const GLboolean transpose = k.glRowMajor ? GL_TRUE : GL_FALSE;
            if (cols == 1) {
                switch (rows) {
                    case 1: gl.Uniform1fv(u.location, count, tight.data()); break;
                    case 2: gl.Uniform2fv(u.location, count, tight.data()); break;
                    case 3: gl.Uniform3fv(u.location, count, tight.data()); break;
                    default: gl.Uniform4fv(u.location, count, tight.data()); break;
                }
                return;
            }
            // GLSL matCxR: C columns of R components.
            using MatrixUpload = void (*)(GLFunctions&, GLint, GLsizei, GLboolean, const GLfloat*);
            // Indexed by columns and then rows, both less 2, since the smallest GLSL matrix is 2 x
            // 2. Three columns of four rows are kMatrix[1][2], the 3x4 upload.
            static const MatrixUpload kMatrix[3][3] = {
                {[](GLFunctions& g, GLint l, GLsizei c, GLboolean t, const GLfloat* v) { g.UniformMatrix2fv(l, c, t, v); },
                 [](GLFunctions& g, GLint l, GLsizei c, GLboolean t, const GLfloat* v) { g.UniformMatrix2x3fv(l, c, t, v); },
                 [](GLFunctions& g, GLint l, GLsizei c, GLboolean t, const GLfloat* v) { g.UniformMatrix2x4fv(l, c, t, v); }},
                {[](GLFunctions& g, GLint l, GLsizei c, GLboolean t, const GLfloat* v) { g.UniformMatrix3x2fv(l, c, t, v); },
                 [](GLFunctions& g, GLint l, GLsizei c, GLboolean t, const GLfloat* v) { g.UniformMatrix3fv(l, c, t, v); },
                 [](GLFunctions& g, GLint l, GLsizei c, GLboolean t, const GLfloat* v) { g.UniformMatrix3x4fv(l, c, t, v); }},
                {[](GLFunctions& g, GLint l, GLsizei c, GLboolean t, const GLfloat* v) { g.UniformMatrix4x2fv(l, c, t, v); },
                 [](GLFunctions& g, GLint l, GLsizei c, GLboolean t, const GLfloat* v) { g.UniformMatrix4x3fv(l, c, t, v); },
                 [](GLFunctions& g, GLint l, GLsizei c, GLboolean t, const GLfloat* v) { g.UniformMatrix4fv(l, c, t, v); }},
            };
            // A matrix with a single row has no GLSL matrix type and is not uploaded.
            if (rows >= 2) kMatrix[cols - 2][rows - 2](gl, u.location, count, transpose, tight.data());
            return;
        }
        if (cols != 1) return;  // integer and bool matrices have no GLSL form
        std::vector<GLint> ints;
        if (d.RegisterSet == D3DXRS_INT4) {
            if (d.RegisterIndex + n > SHIM_INT_REGISTERS) return;
            // Each element has a register of its own; only the components the constant declares
            // are taken from it.
            for (uint32_t e = 0; e < n; ++e)
                for (uint32_t c = 0; c < rows; ++c) ints.push_back(file.i[d.RegisterIndex + e][c]);
        } else {
            // A bool register holds one value; vectors take one register per component.
            if (d.RegisterIndex + n * rows > SHIM_BOOL_REGISTERS) return;
            // An array of two three-part bool vectors reads 6 registers in a row. The GL takes
            // bools as integers, so each is made 0 or 1.
            for (uint32_t e = 0; e < n * rows; ++e) ints.push_back(file.b[d.RegisterIndex + e] ? 1 : 0);
        }
        const GLsizei count = GLsizei(n);
        if (k.glUnsigned) {
            // The bits are passed on unchanged. Only the call differs, because the GL accepts
            // unsigned uniforms through the unsigned functions alone.
            const auto* v = reinterpret_cast<const GLuint*>(ints.data());
            switch (rows) {
                case 1: gl.Uniform1uiv(u.location, count, v); break;
                case 2: gl.Uniform2uiv(u.location, count, v); break;
                case 3: gl.Uniform3uiv(u.location, count, v); break;
                default: gl.Uniform4uiv(u.location, count, v); break;
            }
            return;
        }
        switch (rows) {
            case 1: gl.Uniform1iv(u.location, count, ints.data()); break;
            case 2: gl.Uniform2iv(u.location, count, ints.data()); break;
            case 3: gl.Uniform3iv(u.location, count, ints.data()); break;
            default: gl.Uniform4iv(u.location, count, ints.data()); break;
        }
    }

    // Signs are tested before the casts to unsigned, so a negative edge cannot turn into a huge
    // valid one. Empty and reversed rectangles fail too, which lets callers rely on a width and
    // height of at least 1.
    static bool Inside(const RECT& r, const ShimSurface* s) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= s->width &&
               uint32_t(r.bottom) <= s->height;
    }

    // A texture sampled or copied before anything was written to it reads
    // as cleared, as it would had it been cleared when made.
    void WriteUnwritten(GLTexture* t) {
        auto* level = static_cast<GLSurface*>(t->level0);
        if (!level || !level->glUnwritten || !t->tex) return;
        if (level->copyUnwritten) std::memset(level->sysmem.data(), 0, level->sysmem.size());
        level->copyUnwritten = level->glUnwritten = false;
        TexFormat tf{};
        if (!GLFormatOf(level->format, &tf)) return;
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, t->tex);
        WriteStorage(t, tf, level->sysmem.data());
        m_boundDirty = true;
    }

    // The whole level 0 of the bound texture from packed pixels; the first
    // write of a managed texture makes its storage with them.
    void WriteStorage(GLTexture* t, const TexFormat& tf, const void* pixels) {
        // The texture must be bound to the active unit already. Its format stays fixed for life,
        // so the first call can create the storage and later ones only replace the contents.
        if (t->storageMissing) {
            t->storageMissing = false;
            gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(tf.internal), GLsizei(t->width), GLsizei(t->height), 0, tf.format,
                          tf.type, pixels);
        } else {
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(t->width), GLsizei(t->height), tf.format, tf.type,
                             pixels);
        }
    }

    // A level of a system-memory texture has neither name and can take no part in a GL copy.
    static bool HasGLObject(const ShimSurface* s) {
        auto* g = static_cast<const GLSurface*>(s);
        return g->rb != 0 || g->tex != 0;
    }

    GLSurface* NewRenderbuffer(uint32_t w, uint32_t h, GLenum internal, uint32_t samples) {
        auto* s = new GLSurface();
        s->sh = m_sh;
        s->width = w;
        s->height = h;
        s->multisample = samples;
        gl.GenRenderbuffers(1, &s->rb);
        gl.BindRenderbuffer(GL_RENDERBUFFER, s->rb);
        // A sample count of 0 gives ordinary storage, so one call serves both kinds. The kind and
        // format are left to the caller to fill in.
        gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(samples), internal, GLsizei(w), GLsizei(h));
        return s;
    }

    // Attaches one surface to a scratch framebuffer (colour 0, or depth-stencil).
    void Attach(GLuint fbo, ShimSurface* surface) {
        auto* s = static_cast<GLSurface*>(surface);
        if (s == m_backBuffer && m_bbContent != BackContent::Own) SettleBackContent();
        if (s->clearBits) SettleClear(s);
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        if (s->kind == ShimSurface::DepthStencil) {
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
            GLenum attach = s->format == D3DFMT_D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
            // Clears the depth and the stencil point together. Attaching only a depth format next
            // would otherwise leave the stencil of an earlier surface in place.
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, attach, GL_RENDERBUFFER, s->rb);
        } else {
            // A depth surface left from an earlier use may differ in sample count, which would
            // make the framebuffer incomplete.
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
            if (s->tex) {
                gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->tex, 0);
            } else {
                gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->rb);
            }
            gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
            GLenum buf = GL_COLOR_ATTACHMENT0;
            gl.DrawBuffers(1, &buf);
        }
        m_targetsDirty = true;
    }

    GLuint AttachRead(ShimSurface* s) {
        Attach(m_readFbo, s);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        return m_readFbo;
    }

    // Records a clear of the whole back buffer (and its own depth surface)
    // instead of making it; false when the clear has to happen now.
    bool DeferClear(GLbitfield bits, const D3DCOLORVALUE& c, float z, GLint stencil) {
        GLSurface* bb = m_backBuffer;
        if (!bb || m_rt[0] != bb || m_rt[1] || m_rt[2] || m_rt[3] || (m_depth && m_depth != m_autoDepth)) return false;
        if (m_vp.X != 0 || m_vp.Y != 0 || m_vp.Width != bb->width || m_vp.Height != bb->height) return false;
        if (m_depth && (m_depth->width != bb->width || m_depth->height != bb->height)) return false;
        if (bits & GL_COLOR_BUFFER_BIT) {
            bb->clearBits = GL_COLOR_BUFFER_BIT;
            bb->clearColour = c;
            // The clear replaces every pixel, so a copy waiting in a texture or the window is no
            // longer wanted and is dropped without being made.
            ForgetBackContent();
        }
        const GLbitfield depthBits = bits & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        if (depthBits) WaitDepthClear(static_cast<GLSurface*>(m_depth), depthBits, z, stencil);
        return true;
    }

    // Records a depth or stencil clear of all of a surface, made when it is next bound.
    static void WaitDepthClear(GLSurface* d, GLbitfield bits, float z, GLint stencil) {
        // Bits add up while each value changes only with its own kind: a depth clear to 1.0
        // followed by a stencil clear to 5 leaves both waiting.
        d->clearBits |= bits;
        if (bits & GL_DEPTH_BUFFER_BIT) d->clearDepth = z;
        if (bits & GL_STENCIL_BUFFER_BIT) d->clearStencil = stencil;
    }

    // Clears a depth surface while the window is bound for the colour: a
    // clear of all of it waits until something uses depth or stencil, so a
    // frame that never does makes none.
    void ClearDepthOf(GLSurface* d, GLbitfield bits, float z, GLint stencil) {
        // The clear may wait only when the viewport covers all of this surface. A smaller one is
        // made straight away, on a scratch framebuffer.
        if (m_vp.X == 0 && m_vp.Y == 0 && m_vp.Width == d->width && m_vp.Height == d->height) {
            WaitDepthClear(d, bits, z, stencil);
            return;
        }
        Attach(m_blitFbo, d);  // makes what waits first
        const GLenum none = GL_NONE;
        // No colour surface is attached, so drawing and reading of colour are turned off; the
        // framebuffer would otherwise count as incomplete on some contexts.
        gl.DrawBuffers(1, &none);
        gl.ReadBuffer(GL_NONE);
        gl.DepthMask(GL_TRUE);
        gl.StencilMask(0xFF);
        gl.ClearDepth(z);
        gl.ClearStencil(stencil);
        // The depth surface's rows run from the top, as the texture's.
        gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(GLint(m_vp.X), GLint(m_vp.Y), GLsizei(m_vp.Width), GLsizei(m_vp.Height));
        gl.Clear(bits);
        gl.Disable(GL_SCISSOR_TEST);
        m_stateDirty = true;
        // Attach took the window off the binding, and Clear goes on to clear the colour after this
        // returns, so the target has to be bound again here.
        BindTargets();
    }

    // Makes a waiting clear on its own scratch framebuffer.
    void SettleClear(GLSurface* s) {
        const GLbitfield bits = s->clearBits;
        // Zeroed before Attach is called. Attach settles any surface that still has bits set and
        // would call back into this function without end.
        s->clearBits = 0;
        Attach(m_blitFbo, s);
        if (bits & GL_COLOR_BUFFER_BIT) {
            gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            gl.ClearColor(s->clearColour.r, s->clearColour.g, s->clearColour.b, s->clearColour.a);
        } else {
            const GLenum none = GL_NONE;
            gl.DrawBuffers(1, &none);
            gl.ReadBuffer(GL_NONE);
        }
        gl.DepthMask(GL_TRUE);
        gl.StencilMask(0xFF);
        gl.ClearDepth(s->clearDepth);
        gl.ClearStencil(s->clearStencil);
        // Waiting clears cover the whole surface, so no scissor from elsewhere may cut them down.
        gl.Disable(GL_SCISSOR_TEST);
        gl.Clear(bits);
        m_stateDirty = true;
    }

    // Makes the GL draw into the current targets, after settling whatever those targets would
    // overwrite. The settling can raise `m_targetsDirty` itself, so the early return comes only
    // after it.
    void BindTargets() {
        // Once the back buffer or the texture holding its pixels is about to be drawn into, the
        // two can no longer share one picture.
        if (m_bbContent != BackContent::Own && HeldContentMeetsTargets()) SettleBackContent();
        if (m_directLive && DirectIsTarget()) {
            // The back buffer's pixels held in the window move out before the window is drawn on.
            if (m_bbContent == BackContent::Window) SettleBackContent();
            // The window can replace a single colour target only; with a second one bound the
            // texture must be a real attachment again.
            if (!DirectAlone()) SettleDirect();
        }
        // A waiting clear is made when its surface is bound; others keep
        // theirs until they are. Drawing into the window uses no depth or
        // stencil, so the depth surface's waits for what next does.
        const bool windowAlone = m_directLive && DirectAlone();
        for (ShimSurface* t : {m_rt[0], m_rt[1], m_rt[2], m_rt[3], m_depth}) {
            auto* g = static_cast<GLSurface*>(t);
            if (g && g->clearBits && !(windowAlone && t == m_depth)) SettleClear(g);
        }
        if (!m_targetsDirty) return;
        if (m_directLive && DirectAlone()) {
            gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
            if (!m_directBound) {
                // The window's rows run from the bottom: flipping the clip origin
                // lays the pixels out as in the texture, by the same raster rules.
                m_clipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
                m_directBound = true;
            }
            // After the flag above, because WindowRow uses it to count rows from the bottom.
            ApplyViewport();
            m_targetsDirty = false;
            return;
        }
        // Goes back to the usual clip origin before the viewport is set, so both are right for an
        // off-screen target.
        LeaveWindow();
        ApplyViewport();
        gl.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
        GLenum bufs[4];
        for (int i = 0; i < 4; ++i) {
            auto* s = static_cast<GLSurface*>(m_rt[i]);
            GLenum a = GL_COLOR_ATTACHMENT0 + i;
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, a, GL_TEXTURE_2D, 0, 0);
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, a, GL_RENDERBUFFER, 0);
            if (s && s->tex) gl.FramebufferTexture2D(GL_FRAMEBUFFER, a, GL_TEXTURE_2D, s->tex, 0);
            else if (s) gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, a, GL_RENDERBUFFER, s->rb);
            // Output i of the fragment shader goes to target i. Empty slots are named as none, so
            // a gap between targets does not shift the later ones.
            bufs[i] = s ? a : GL_NONE;
        }
        gl.DrawBuffers(4, bufs);
        gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
        // Both points are emptied before the new surface is attached, as the last one may have had
        // a stencil that this one lacks.
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        auto* d = static_cast<GLSurface*>(m_depth);
        if (d) {
            GLenum attach = d->format == D3DFMT_D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, attach, GL_RENDERBUFFER, d->rb);
        }
        m_targetsDirty = false;
    }

    // A whole, unscaled copy into the back buffer from a render-target
    // texture may be held back; the texture keeps the pixels meanwhile.
    bool CopiesLater(const ShimSurface* src) const {
        const auto* from = static_cast<const GLSurface*>(src);
        return m_backBuffer->multisample == 0 && from->kind == ShimSurface::TextureLevel && from->tex &&
               from->owner && (from->owner->usage & D3DUSAGE_RENDERTARGET) && from->multisample == 0;
    }

    // Drawing into the back buffer, or into the texture that holds its pixels.
    bool HeldContentMeetsTargets() const {
        for (const ShimSurface* t : m_rt) {
            if (!t) continue;
            if (t == m_backBuffer) return true;
            if (m_bbSource && static_cast<const GLSurface*>(t)->tex == m_bbSource->tex) return true;
        }
        return false;
    }

    // Drops the held picture without copying it. It is right only when the pixels are about to be
    // replaced or have just been moved, as at the end of SettleBackContent.
    void ForgetBackContent() {
        if (m_bbSource) m_bbSource->Release();
        m_bbSource = nullptr;
        m_bbContent = BackContent::Own;
    }

    // For callers who know the back buffer's picture will not be needed again; it spares the copy
    // a later settle would make.
    void DiscardBackContent() override {
        if (m_bbContent != BackContent::Own) ForgetBackContent();
    }

    // Drawing into the texture copied whole to the window at the last present
    // goes straight into the window, from a clear of all of it on: the present
    // then has nothing to copy and does not wait for the drawing to end. The
    // texture takes the window's pixels only when something else needs them.
    bool StartsDirect() const {
        const auto* s0 = static_cast<const GLSurface*>(m_rt[0]);
        if (!m_direct || !IsDirect(s0) || m_rt[1] || m_rt[2] || m_rt[3]) return false;
        // The window cannot be drawn over while it holds the back buffer's only pixels, or while
        // the back buffer still refers to this texture's present picture.
        if (m_bbContent == BackContent::Window || (m_bbContent == BackContent::Source && m_bbSource == m_direct))
            return false;
        if (m_vp.X != 0 || m_vp.Y != 0 || m_vp.Width != s0->width || m_vp.Height != s0->height) return false;
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(m_window, &dw, &dh);
        // Checked again although Present checked it, because the window may have been resized
        // since.
        return uint32_t(dw) == s0->width && uint32_t(dh) == s0->height;
    }

    // Compared by GL name, since a target is a level surface while `m_direct` is the texture that
    // owns it.
    bool IsDirect(const ShimSurface* s) const {
        return m_direct && s && static_cast<const GLSurface*>(s)->tex == m_direct->tex;
    }

    bool DirectIsTarget() const {
        for (const ShimSurface* t : m_rt)
            if (IsDirect(t)) return true;
        return false;
    }

    bool DirectAlone() const { return IsDirect(m_rt[0]) && !m_rt[1] && !m_rt[2] && !m_rt[3]; }

    bool SamplesDirect() const {
        for (const ShimTexture* t : m_tex)
            if (t && t == m_direct) return true;
        return false;
    }

    // What the window can stand in for: colour from fixed-function triangles,
    // with no depth or stencil and no program of the game's (which could read
    // the pixel position).
    bool DrawsDirect(uint32_t type) const {
        const bool triangles = type == kQuadList || type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP ||
                               type == D3DPT_TRIANGLEFAN;
        return triangles && m_rs[D3DRS_FILLMODE] == D3DFILL_SOLID && !(m_depth && m_rs[D3DRS_ZENABLE]) &&
               !m_rs[D3DRS_STENCILENABLE] && !GetVertexShader() && !GetPixelShader();
    }

    // Gives the texture the pixels the window holds for it.
    void SettleDirect() {
        if (!m_directLive) return;
        const GLint w = GLint(m_direct->width), h = GLint(m_direct->height);
        gl.Disable(GL_SCISSOR_TEST);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
        gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_direct->tex, 0);
        const GLenum buf = GL_COLOR_ATTACHMENT0;
        gl.DrawBuffers(1, &buf);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // The destination is upside down on purpose: the window's bottom row becomes the last row
        // of the texture, so the result has its top row first.
        gl.BlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // Cleared as soon as the pixels are across, so the targets are bound anew as ordinary ones
        // and a second call does nothing.
        m_directLive = false;
        LeaveWindow();
        m_targetsDirty = true;
    }

    void LeaveWindow() {
        // The clip origin belongs to the whole context. Left flipped, it would turn the next
        // off-screen picture upside down.
        if (!m_directBound) return;
        m_clipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        m_directBound = false;
        m_targetsDirty = true;
    }

    void ForgetDirect() {
        if (m_direct) m_direct->Release();
        m_direct = nullptr;
        m_directLive = false;
    }

    // A row of the current target as the GL counts it.
    GLint WindowRow(uint32_t top, uint32_t height) const {
        // In the window the rows count from the bottom. With a height of 480, a viewport at 100
        // that is 50 high begins at 480 - 100 - 50 = 330; in a texture it simply begins at 100.
        return m_directBound ? GLint(m_direct->height) - GLint(top) - GLint(height) : GLint(top);
    }

    void ApplyViewport() {
        gl.Viewport(GLint(m_vp.X), WindowRow(m_vp.Y, m_vp.Height), GLsizei(m_vp.Width), GLsizei(m_vp.Height));
    }

    // Puts the back buffer's pixels into its own storage before it is drawn
    // into or read, or before the texture holding them changes.
    void SettleBackContent() {
        GLSurface* bb = m_backBuffer;
        if (m_bbContent == BackContent::Own || !bb) return;
        const GLint w = GLint(bb->width), h = GLint(bb->height);
        gl.Disable(GL_SCISSOR_TEST);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
        gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, bb->rb);
        const GLenum buf = GL_COLOR_ATTACHMENT0;
        gl.DrawBuffers(1, &buf);
        // The source texture's storage is read only if it is current. While that texture is being
        // drawn straight into the window, its storage is out of date and the window has the
        // picture.
        if (m_bbContent == BackContent::Source && !(m_directLive && m_bbSource == m_direct)) {
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
            gl.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
            gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_bbSource->tex, 0);
            gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
            gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        } else {
            // The window's rows run from the bottom; it holds the source itself
            // when that is drawn straight into it.
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            gl.BlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        // Last, because it releases the texture the blit reads from.
        ForgetBackContent();
        m_targetsDirty = true;
    }

    // Whether a swap leaves the window's pixels as they were, so the last
    // frame can be read back from it. SDL's offscreen driver draws into a
    // single-buffered surface that a swap does not touch; its colour must
    // hold every bit of the back buffer's.
    bool WindowKeepsFrames() const {
        const char* driver = SDL_GetCurrentVideoDriver();
        // On an ordinary window the back buffer is undefined after a swap, so only this one driver
        // qualifies.
        if (!driver || std::strcmp(driver, "offscreen") != 0) return false;
        int r = 0, g = 0, b = 0, a = 0;
        SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
        SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
        SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
        SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &a);
        // Fewer bits would lose part of the picture on its way back, and the alpha channel matters
        // as much as the colours.
        return r == 8 && g == 8 && b == 8 && a == 8;
    }

    // Gives back the references the binding slots hold and empties them, so a second call finds
    // nothing to release. The device's own references to the back buffer and the automatic depth
    // surface are separate.
    void ReleaseBindings() {
        for (auto*& s : m_rt) {
            if (s) s->Release();
            s = nullptr;
        }
        if (m_depth) m_depth->Release();
        m_depth = nullptr;
        for (auto*& t : m_tex) {
            if (t) t->Release();
            t = nullptr;
        }
        if (m_vb) m_vb->Release();
        m_vb = nullptr;
        if (m_decl) m_decl->Release();
        m_decl = nullptr;
    }

    void SetDefaultStates() {
        // All states start at zero and only those with another default are named after it, so a
        // state missing below is off or zero.
        for (auto& v : m_rs) v = 0;
        m_rs[D3DRS_ZENABLE] = m_pp.EnableAutoDepthStencil ? 1 : 0;
        m_rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
        m_rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
        m_rs[D3DRS_ZWRITEENABLE] = 1;
        m_rs[D3DRS_LASTPIXEL] = 1;
        m_rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
        m_rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
        m_rs[D3DRS_CULLMODE] = D3DCULL_CCW;
        m_rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
        m_rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
        float one = 1.0f;
        // Float states are kept as raw bits in the integer array: 1.0 is stored as 0x3F800000. A
        // plain assignment would store the integer 1, a tiny float.
        std::memcpy(&m_rs[D3DRS_FOGEND], &one, 4);
        std::memcpy(&m_rs[D3DRS_FOGDENSITY], &one, 4);
        m_rs[D3DRS_STENCILFAIL] = m_rs[D3DRS_STENCILZFAIL] = m_rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
        m_rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
        m_rs[D3DRS_STENCILMASK] = m_rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
        m_rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
        m_rs[D3DRS_LIGHTING] = 1;
        m_rs[D3DRS_COLORWRITEENABLE] = 0xF;
        m_rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
        m_rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
        for (auto& st : m_samp) {
            for (auto& v : st) v = 0;
            st[D3DSAMP_ADDRESSU] = st[D3DSAMP_ADDRESSV] = st[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
            st[D3DSAMP_MAGFILTER] = st[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        }
        for (auto& st : m_tss) for (auto& v : st) v = 0;
        // Out of the box stage 0 multiplies the texture with the vertex colour and takes its alpha
        // from the texture alone.
        m_tss[0][D3DTSS_COLOROP] = D3DTOP_MODULATE;
        m_tss[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
        m_tss[0][D3DTSS_COLORARG1] = m_tss[0][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        m_tss[0][D3DTSS_COLORARG2] = m_tss[0][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        m_view = m_proj = m_world = Identity();
        m_material = D3DMATERIAL9{};
        for (auto& l : m_lights) l = D3DLIGHT9{};
        for (auto& on : m_lightOn) on = false;
        D3DVIEWPORT9 vp{0, 0, m_pp.BackBufferWidth, m_pp.BackBufferHeight, 0.0f, 1.0f};
        SetViewport(&vp);
        m_fvf = 0;
        m_stateDirty = true;
        // One bit for each of the eight stages, so all samplers are set up at the next draw.
        m_samplerDirty = 0xFF;
        m_boundDirty = true;
        ++m_transformGen;
        ++m_lightsGen;
        ++m_miscGen;
    }

    // Translates the stored states in one go when any of them changed. It sets nearly everything
    // each time instead of tracking single states, so code that disturbs the GL only has to raise
    // `m_stateDirty`.
    void ApplyStates() {
        const uint32_t* rs = m_rs;
        if (rs[D3DRS_ZENABLE]) gl.Enable(GL_DEPTH_TEST); else gl.Disable(GL_DEPTH_TEST);
        gl.DepthFunc(GLCompare(rs[D3DRS_ZFUNC]));
        gl.DepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        // Targets hold their top row first, so Direct3D's clockwise is OpenGL's counter-clockwise.
        if (rs[D3DRS_CULLMODE] == D3DCULL_CW) {
            gl.Enable(GL_CULL_FACE);
            gl.CullFace(GL_FRONT);
        } else if (rs[D3DRS_CULLMODE] == D3DCULL_CCW) {
            gl.Enable(GL_CULL_FACE);
            gl.CullFace(GL_BACK);
        } else {
            gl.Disable(GL_CULL_FACE);
        }
        gl.PolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                                          : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                                    : GL_FILL);
        if (rs[D3DRS_ALPHABLENDENABLE]) {
            gl.Enable(GL_BLEND);
            uint32_t src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
            GLenum s = GLBlend(src), d = GLBlend(dst);
            // These factors set both sides, whatever the destination state says, so they replace
            // the pair looked up above.
            if (src == D3DBLEND_BOTHSRCALPHA) { s = GL_SRC_ALPHA; d = GL_ONE_MINUS_SRC_ALPHA; }
            if (src == D3DBLEND_BOTHINVSRCALPHA) { s = GL_ONE_MINUS_SRC_ALPHA; d = GL_SRC_ALPHA; }
            gl.BlendFunc(s, d);
            static const GLenum ops[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
            uint32_t op = rs[D3DRS_BLENDOP];
            // Operations run from 1 to 5, with index 0 a filler; anything larger adds.
            gl.BlendEquation(op <= 5 ? ops[op] : GL_FUNC_ADD);
            D3DCOLORVALUE f = ColourOf(rs[D3DRS_BLENDFACTOR]);
            gl.BlendColor(f.r, f.g, f.b, f.a);
        } else {
            gl.Disable(GL_BLEND);
        }
        uint32_t mask = rs[D3DRS_COLORWRITEENABLE];
        // Bits 1, 2, 4 and 8 are red, green, blue and alpha. A mask of 7 draws colour and leaves
        // the target's alpha alone.
        gl.ColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                     mask & 8 ? GL_TRUE : GL_FALSE);
        if (rs[D3DRS_STENCILENABLE]) {
            gl.Enable(GL_STENCIL_TEST);
            gl.StencilFunc(GLCompare(rs[D3DRS_STENCILFUNC]), GLint(rs[D3DRS_STENCILREF] & 0xFF),
                           rs[D3DRS_STENCILMASK]);
            gl.StencilOp(GLStencilOp(rs[D3DRS_STENCILFAIL]), GLStencilOp(rs[D3DRS_STENCILZFAIL]),
                         GLStencilOp(rs[D3DRS_STENCILPASS]));
            gl.StencilMask(rs[D3DRS_STENCILWRITEMASK]);
        } else {
            gl.Disable(GL_STENCIL_TEST);
            // With the test off nothing writes stencil from a draw, and the full mask is what a
            // clear needs.
            gl.StencilMask(0xFF);
        }
        m_stateDirty = false;
    }

    void ApplySamplers() {
        for (GLuint stage = 0; stage < 8; ++stage) {
            // Only stages whose state changed are touched. The sampler objects stay bound to their
            // units from Init, so changing one is enough.
            if (!(m_samplerDirty & (1u << stage))) continue;
            const uint32_t* s = m_samp[stage];
            GLuint id = m_samplers[stage];
            auto address = [](uint32_t a) {
                // Clamp and mirror are translated; any other mode repeats.
                return a == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : a == D3DTADDRESS_MIRROR ? GL_MIRRORED_REPEAT : GL_REPEAT;
            };
            gl.SamplerParameteri(id, GL_TEXTURE_WRAP_S, address(s[D3DSAMP_ADDRESSU]));
            gl.SamplerParameteri(id, GL_TEXTURE_WRAP_T, address(s[D3DSAMP_ADDRESSV]));
            gl.SamplerParameteri(id, GL_TEXTURE_MAG_FILTER, s[D3DSAMP_MAGFILTER] == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
            // The textures have one level, so the choice is between nearest and linear and no
            // mipmap filter is used.
            gl.SamplerParameteri(id, GL_TEXTURE_MIN_FILTER, s[D3DSAMP_MINFILTER] == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        }
        m_samplerDirty = 0;
    }

    // Binds all eight stages whenever a texture or a colour target changed. An empty stage gets 0,
    // so no texture from an earlier draw can be sampled by accident.
    void BindTextures() {
        for (GLuint stage = 0; stage < 8; ++stage) {
            auto* t = static_cast<GLTexture*>(m_tex[stage]);
            GLuint id = t ? t->tex : 0;
            // Sampling a texture while drawing into it is undefined in OpenGL, so such a stage
            // reads a copy instead.
            if (id && IsColourTarget(t)) id = Snapshot(stage, t);
            gl.ActiveTexture(GL_TEXTURE0 + stage);
            gl.BindTexture(GL_TEXTURE_2D, id);
        }
        gl.ActiveTexture(GL_TEXTURE0);
        m_boundDirty = false;
    }

    bool IsColourTarget(const GLTexture* t) const {
        for (const ShimSurface* s : m_rt)
            if (s && static_cast<const GLSurface*>(s)->tex == t->tex) return true;
        return false;
    }

    // A texture drawn into while it is sampled samples a copy taken when the
    // two first meet, as it would from a target with a surface of its own.
    GLuint Snapshot(GLuint stage, GLTexture* t) {
        Copy& c = m_snapshots[stage];
        if (!c.tex || c.width != t->width || c.height != t->height) {
            if (!c.tex) gl.GenTextures(1, &c.tex);
            gl.ActiveTexture(GL_TEXTURE0 + stage);
            gl.BindTexture(GL_TEXTURE_2D, c.tex);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(t->width), GLsizei(t->height), 0, GL_BGRA,
                          GL_UNSIGNED_BYTE, nullptr);
            c.width = t->width;
            c.height = t->height;
        }
        // A blit obeys the scissor, which would leave part of the copy stale.
        gl.Disable(GL_SCISSOR_TEST);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        gl.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->tex, 0);
        gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
        gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.tex, 0);
        GLenum buf = GL_COLOR_ATTACHMENT0;
        gl.DrawBuffers(1, &buf);
        gl.BlitFramebuffer(0, 0, GLint(t->width), GLint(t->height), 0, 0, GLint(t->width), GLint(t->height),
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // The copy's framebuffers are scratch: the draw goes back to the real targets.
        m_targetsDirty = true;
        // Needed at once: this runs in the middle of a draw, after its targets were bound, and the
        // draw call follows without another check.
        BindTargets();
        return c.tex;
    }

    // A last column of (0, 0, 0, 1): products of such matrices keep it, so w stays 1.
    static bool Affine(const D3DMATRIX& m) {
        return m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f;
    }

    // Whether every vertex's colour is 0xFFFFFFFF; the draw then samples
    // without carrying a colour from its vertices to every pixel.
    static bool AllWhite(const uint8_t* vertices, int offset, uint32_t stride, uint64_t count) {
        const uint8_t* at = vertices + offset;
        for (uint64_t i = 0; i < count; ++i, at += stride) {
            uint32_t colour;
            // Copied out because a colour at an arbitrary offset and stride need not be aligned
            // for a 32-bit read.
            std::memcpy(&colour, at, 4);
            if (colour != 0xFFFFFFFFu) return false;
        }
        return true;
    }

    // Reduces the current states to the features the generated source depends on. Values such as
    // colours, distances and the alpha reference stay out: they are uniforms, and putting them in
    // would build a program for each value.
    Key MakeKey(const Layout& layout) const {
        Key k;
        const uint32_t* rs = m_rs;
        if (layout.normal >= 0) k.bits |= Key::kNormal;
        if (rs[D3DRS_LIGHTING]) k.bits |= Key::kLighting;
        auto* t = static_cast<GLTexture*>(m_tex[0]);
        // Texturing needs a texture with a GL side, coordinates in the vertex and an enabled
        // colour stage. If one is missing, the draw uses the vertex colour alone.
        bool textured = t && t->tex && layout.uv >= 0 && m_tss[0][D3DTSS_COLOROP] != D3DTOP_DISABLE;
        if (textured) k.bits |= Key::kTextured;
        if (rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT) k.bits |= Key::kFlat;
        // All three matrices must keep w at 1. A perspective projection fails the test, and the
        // varyings are then interpolated with the divide.
        if (Affine(m_world) && Affine(m_view) && Affine(m_proj)) k.bits |= Key::kAffine;
        if (rs[D3DRS_FOGENABLE]) {
            uint32_t mode = 0, source = 0;
            // Table fog is looked at first and wins if both kinds are set. With fog enabled but
            // both modes at none, the mode stays 0 and no fog is generated.
            if (rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE) {
                mode = rs[D3DRS_FOGTABLEMODE] & 3;
                // Perspective projections fog on eye depth (w), others on z.
                source = m_proj.m[2][3] != 0.0f ? 1 : 0;
            } else if (rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE) {
                mode = rs[D3DRS_FOGVERTEXMODE] & 3;
                source = rs[D3DRS_RANGEFOGENABLE] ? 3 : 2;
            }
            k.bits |= mode << 4 | source << 6;
        }
        if (rs[D3DRS_ALPHATESTENABLE]) {
            uint32_t f = rs[D3DRS_ALPHAFUNC];
            // A function outside 1 to 8 counts as "always", so the test passes everything instead
            // of selecting an undefined entry.
            k.bits |= (f >= 1 && f <= 8 ? f : D3DCMP_ALWAYS) << 8;
        }
        if (textured) {
            k.bits |= (m_tss[0][D3DTSS_COLOROP] & 7) << 12;
            k.bits |= (m_tss[0][D3DTSS_ALPHAOP] & 7) << 15;
        }
        return k;
    }

    GLuint Compile(GLenum type, const std::string& src) {
        GLuint sh = gl.CreateShader(type);
        const char* text = src.c_str();
        gl.ShaderSource(sh, 1, &text, nullptr);
        gl.CompileShader(sh);
        GLint ok = 0;
        gl.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048];
            gl.GetShaderInfoLog(sh, sizeof log, nullptr, log);
            std::fprintf(stderr, "fixed-function shader failed: %s\n", log);
        }
        return sh;
    }

    // Finds or builds the generated program for a key. Programs are kept until the device is
    // destroyed, so a combination of states compiles once. The returned reference survives later
    // insertions, as the table does not move its elements.
    Program& ProgramFor(const Key& key) {
        auto it = m_programs.find(key.bits);
        if (it != m_programs.end()) return it->second;
        Program p;
        p.id = gl.CreateProgram();
        GLuint vs = Compile(GL_VERTEX_SHADER, VertexSource(key));
        GLuint fs = Compile(GL_FRAGMENT_SHADER, FragmentSource(key));
        gl.AttachShader(p.id, vs);
        gl.AttachShader(p.id, fs);
        // Takes effect only at link time, so it has to stand before the link.
        gl.BindFragDataLocation(p.id, 0, "o_colour");
        gl.LinkProgram(p.id);
        // The linked program keeps the shaders as long as it needs them; deleting them here lets
        // them go together with it.
        gl.DeleteShader(vs);
        gl.DeleteShader(fs);
        auto loc = [&](const char* name) { return gl.GetUniformLocation(p.id, name); };
        p.wvp = loc("u_wvp");
        p.wv = loc("u_wv");
        p.nmat = loc("u_nmat");
        p.px = loc("u_px");
        p.ambient = loc("u_ambient");
        p.matAmbient = loc("u_matAmbient");
        p.matEmissive = loc("u_matEmissive");
        p.lDiffuse = loc("u_lDiffuse");
        p.lPos = loc("u_lPos");
        p.lDir = loc("u_lDir");
        p.lAtt = loc("u_lAtt");
        p.lType = loc("u_lType");
        p.tex = loc("u_tex");
        p.fogColour = loc("u_fogColour");
        p.fog = loc("u_fog");
        p.alphaRef = loc("u_alphaRef");
        gl.UseProgram(p.id);
        // The fixed function reads stage 0 only, so the sampler is set to unit 0 once and for all.
        if (p.tex >= 0) gl.Uniform1i(p.tex, 0);
        m_currentProgram = p.id;
        return m_programs.emplace(key.bits, p).first->second;
    }

    // Sends each group of uniforms only if it changed since this program last received it. The
    // generations are kept per program because uniforms belong to a program: one that sat idle
    // through several changes still notices that it is behind.
    void UpdateUniforms(Program& p) {
        if (p.seenTransform != m_transformGen) {
            D3DMATRIX wv, wvp;
            Multiply(&wv, m_world, m_view);
            Multiply(&wvp, wv, m_proj);
            // Direct3D stores rows and multiplies row vectors, OpenGL reads columns and multiplies
            // column vectors. The two differences cancel, so the memory goes up as it is, without
            // a transpose.
            gl.UniformMatrix4fv(p.wvp, 1, GL_FALSE, &wvp.m[0][0]);
            gl.UniformMatrix4fv(p.wv, 1, GL_FALSE, &wv.m[0][0]);
            if (p.nmat >= 0) {
                float n[9];
                NormalMatrix(wv, n);
                gl.UniformMatrix3fv(p.nmat, 1, GL_FALSE, n);
            }
            float w = m_vp.Width ? float(m_vp.Width) : 1.0f, h = m_vp.Height ? float(m_vp.Height) : 1.0f;
            // One over the size is half a pixel in clip units, where the full width is 2. In a
            // target 640 wide, a vertex at x = 10 moves by 1/640 and lands at 10.5, the centre of
            // pixel 10 in OpenGL.
            gl.Uniform2f(p.px, 1.0f / w, 1.0f / h);
            p.seenTransform = m_transformGen;
        }
        if (p.seenLights != m_lightsGen) {
            UploadLights(p);
            p.seenLights = m_lightsGen;
        }
        if (p.seenMisc != m_miscGen) {
            D3DCOLORVALUE fc = ColourOf(m_rs[D3DRS_FOGCOLOR]);
            if (p.fogColour >= 0) gl.Uniform4f(p.fogColour, fc.r, fc.g, fc.b, 1.0f);
            // Undoes the bit copy with which float states are stored.
            float start, end, density;
            std::memcpy(&start, &m_rs[D3DRS_FOGSTART], 4);
            std::memcpy(&end, &m_rs[D3DRS_FOGEND], 4);
            std::memcpy(&density, &m_rs[D3DRS_FOGDENSITY], 4);
            if (p.fog >= 0) gl.Uniform4f(p.fog, start, end, density, 0.0f);
            // Left on the 0..255 scale, since the shader scales alpha up before it compares.
            if (p.alphaRef >= 0) gl.Uniform1f(p.alphaRef, float(m_rs[D3DRS_ALPHAREF] & 0xFF));
            p.seenMisc = m_miscGen;
        }
    }

    // The lights, the ambient colour and the material. Each goes only where
    // the program kept its uniform: without normals the compiler drops the
    // lights, while the ambient term still lights every vertex.
    void UploadLights(const Program& p) {
        if (p.lType >= 0) {
            float diffuse[32], pos[32], dir[32], att[32];
            GLint type[8];
            for (int i = 0; i < 8; ++i) {
                const D3DLIGHT9& l = m_lights[i];
                // Type 0 switches the slot off in the shader's loop, so the stale values uploaded
                // beside it do no harm.
                type[i] = m_lightOn[i] ? GLint(l.Type) : 0;
                float* d = diffuse + i * 4;
                d[0] = l.Diffuse.r; d[1] = l.Diffuse.g; d[2] = l.Diffuse.b; d[3] = l.Diffuse.a;
                // Light positions and directions go into view space, where lighting runs.
                const auto& v = m_view.m;
                float* ps = pos + i * 4;
                // Positions take the view's translation in its fourth row. Directions below leave
                // it out, since moving the camera does not turn a light.
                for (int c = 0; c < 3; ++c)
                    ps[c] = l.Position.x * v[0][c] + l.Position.y * v[1][c] + l.Position.z * v[2][c] + v[3][c];
                // The range rides in the fourth component, where the shader compares it with the
                // distance.
                ps[3] = l.Range;
                float* dr = dir + i * 4;
                for (int c = 0; c < 3; ++c) dr[c] = l.Direction.x * v[0][c] + l.Direction.y * v[1][c] + l.Direction.z * v[2][c];
                dr[3] = 0;
                float* a = att + i * 4;
                a[0] = l.Attenuation0; a[1] = l.Attenuation1; a[2] = l.Attenuation2; a[3] = 0;
            }
            gl.Uniform4fv(p.lDiffuse, 8, diffuse);
            gl.Uniform4fv(p.lPos, 8, pos);
            gl.Uniform4fv(p.lDir, 8, dir);
            gl.Uniform4fv(p.lAtt, 8, att);
            gl.Uniform1iv(p.lType, 8, type);
        }
        if (p.ambient >= 0) {
            D3DCOLORVALUE amb = ColourOf(m_rs[D3DRS_AMBIENT]);
            gl.Uniform4f(p.ambient, amb.r, amb.g, amb.b, amb.a);
        }
        // Passes the address of the first component; the GL reads the four floats that follow one
        // another in the colour.
        if (p.matAmbient >= 0) gl.Uniform4fv(p.matAmbient, 1, &m_material.Ambient.r);
        if (p.matEmissive >= 0) gl.Uniform4fv(p.matEmissive, 1, &m_material.Emissive.r);
    }

    // Inverse transpose of the upper 3x3 of the world-view matrix, for row vectors.
    static void NormalMatrix(const D3DMATRIX& m, float out[9]) {
        const auto& a = m.m;
        float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
        float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
        float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
        float c10 = a[0][2] * a[2][1] - a[0][1] * a[2][2];
        float c11 = a[0][0] * a[2][2] - a[0][2] * a[2][0];
        float c12 = a[0][1] * a[2][0] - a[0][0] * a[2][1];
        float c20 = a[0][1] * a[1][2] - a[0][2] * a[1][1];
        float c21 = a[0][2] * a[1][0] - a[0][0] * a[1][2];
        float c22 = a[0][0] * a[1][1] - a[0][1] * a[1][0];
        float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
        // A matrix that flattens space has no inverse; the result is then all zeros and not
        // infinities.
        float inv = det != 0.0f ? 1.0f / det : 0.0f;
        // n' = n x inverse(M)^T for a row vector; as a GLSL column-major mat3 acting on a column vector
        // that is the cofactor matrix laid out row by row.
        float cof[9] = {c00, c01, c02, c10, c11, c12, c20, c21, c22};
        // For a scale of 2 along x the cofactors on the diagonal are 1, 2, 2 and the determinant
        // is 2, so the result is 0.5, 1, 1: normals shrink along the axis where the shape grows.
        for (int i = 0; i < 9; ++i) out[i] = cof[i] * inv;
    }

    // Feeds the layout's attributes; every other location reads a constant:
    // white for the diffuse colour, (0, 0, 0, 1) for the rest, as Direct3D
    // supplies missing elements.
    void SetAttributes(const Layout& l, uintptr_t base) {
        GLsizei stride = GLsizei(m_vbStride);
        auto ptr = [base](int off) { return reinterpret_cast<const void*>(base + static_cast<uintptr_t>(off)); };
        for (int i = 0; i < l.count; ++i) {
            const Attribute& a = l.attributes[i];
            gl.EnableVertexAttribArray(GLuint(a.location));
            // With a buffer bound, the pointer is a byte offset into it: where Place put the
            // vertices plus the attribute's own offset.
            gl.VertexAttribPointer(GLuint(a.location), a.size, a.type, a.normalized, stride, ptr(a.offset));
        }
        const int colour = Shim_AttributeLocation(D3DDECLUSAGE_COLOR, 0);
        for (int loc = 0; loc < SHIM_MAX_ATTRIBUTES; ++loc) {
            const uint32_t bit = 1u << loc;
            // Only locations that were fed by the last draw and are not fed now need a change.
            // Before the first draw all count as fed, so each one gets its constant then.
            if ((l.used & bit) || !(m_attributesFed & bit)) continue;
            gl.DisableVertexAttribArray(GLuint(loc));
            if (loc == colour) gl.VertexAttrib4f(GLuint(loc), 1, 1, 1, 1);
            else gl.VertexAttrib4f(GLuint(loc), 0, 0, 0, 1);
        }
        m_attributesFed = l.used;
    }

    SDL_Window* m_window;
    SDL_GLContext m_ctx;
    std::shared_ptr<GLShared> m_sh;
    // Refers into the shared structure, so it must be declared after `m_sh`; members are
    // initialised in the order in which they are declared.
    GLFunctions& gl;
    D3DPRESENT_PARAMETERS m_pp{};
    GLint m_maxTexture = 4096;
    GLint m_maxTarget = 4096;
    bool m_inScene = false;

    GLSurface* m_backBuffer = nullptr;
    GLSurface* m_autoDepth = nullptr;
    // The slots for targets, depth, textures, vertex buffer and declaration hold counted
    // references. Setters take the new one before giving up the old, and ReleaseBindings empties
    // them all.
    ShimSurface* m_rt[4] = {};
    ShimSurface* m_depth = nullptr;
    ShimTexture* m_tex[8] = {};
    ShimVertexBuffer* m_vb = nullptr;
    uint32_t m_vbOffset = 0, m_vbStride = 0, m_fvf = 0;
    ShimVertexDeclaration* m_decl = nullptr;
    uint32_t m_attributesFed = ~0u;  // locations fed from the stream at the last draw; all unknown at first

    struct Copy {
        GLuint tex = 0;
        uint32_t width = 0, height = 0;
    };
    Copy m_snapshots[8];
    GLuint m_drawFbo = 0, m_readFbo = 0, m_blitFbo = 0, m_resolveFbo = 0, m_resolveRb = 0;
    GLuint m_vbo = 0, m_vao = 0, m_samplers[8] = {};
    GLuint m_ibo = 0;            // the quads' shared index list, bound in the vertex array
    uint64_t m_quadIndices = 0;  // quads it covers
    uint64_t m_streamSize = 0, m_streamUsed = 0;  // the vertex stream buffer's store and how much of it is written
    static constexpr uint64_t kStreamMin = 4u << 20;
    // Outside the range of Direct3D's own primitive numbers, so no ordinary type is mistaken for
    // it.
    static constexpr uint32_t kQuadList = 0x100;  // device-internal primitive for DrawQuads
    static constexpr uint32_t kMaxQuads = 1u << 24;
    // Mirrors the GL's current program to save calls, so any code that calls UseProgram has to
    // update it too.
    GLuint m_currentProgram = 0;
    // Raised by whatever changes or disturbs the GL's targets, states or texture bindings, and
    // lowered by BindTargets, ApplyStates and BindTextures. Code that borrows a binding must raise
    // the matching flag, or the next draw uses what it left behind.
    bool m_targetsDirty = true, m_stateDirty = true, m_boundDirty = true;
    // Where the back buffer's colour is: its own storage, a texture copied
    // over all of it (held counted), or the window after a present.
    enum class BackContent { Own, Source, Window };
    BackContent m_bbContent = BackContent::Own;
    GLTexture* m_bbSource = nullptr;
    bool m_windowKeeps = false;
    GLTexture* m_direct = nullptr;  // held counted
    bool m_directLive = false;      // its pixels are in the window, not in its storage
    bool m_directBound = false;     // the window is the draw framebuffer, with the flipped clip origin
    PFNGLCLIPCONTROLPROC m_clipControl = nullptr;
    uint32_t m_samplerDirty = 0xFF;

    uint32_t m_rs[D3DRS_COUNT] = {};
    // Indexed directly by the Direct3D type numbers, which run up to 13 here and up to 32 in the
    // stage states below.
    uint32_t m_samp[8][14] = {};
    uint32_t m_tss[8][33] = {};
    D3DMATRIX m_view{}, m_proj{}, m_world{};
    D3DMATERIAL9 m_material{};
    D3DLIGHT9 m_lights[8] = {};
    bool m_lightOn[8] = {};
    D3DVIEWPORT9 m_vp{};
    // Counters that only rise. A program compares them with the number it last saw, so one change
    // reaches every program without a list of who needs it.
    uint64_t m_transformGen = 1, m_lightsGen = 1, m_miscGen = 1;
    std::unordered_map<uint32_t, Program> m_programs;
    std::map<std::pair<uint64_t, uint64_t>, GameProgram> m_gamePrograms;
};

class GLD3D final : public ShimD3D {
public:
    // The video subsystem is counted by SDL, and the destructor gives back just the one start made
    // here. If it fails, the object still works but reports no adapters, and the calls that check
    // the adapter number then fail.
    GLD3D() { m_video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }
    ~GLD3D() override {
        if (m_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    uint32_t GetAdapterCount() override {
        // SDL answers with a negative number on error; that is reported as no adapters.
        int n = m_video ? SDL_GetNumVideoDisplays() : 0;
        return n > 0 ? uint32_t(n) : 0;
    }

    HRESULT GetDeviceCaps(uint32_t adapter, D3DCAPS9* caps) override {
        if (!caps || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        *caps = D3DCAPS9{};
        caps->DeviceType = D3DDEVTYPE_HAL;
        caps->AdapterOrdinal = adapter;
        caps->MasterAdapterOrdinal = adapter;
        caps->NumberOfAdaptersInGroup = 1;
        caps->RasterCaps = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_FOGVERTEX;
        // No context exists yet to be asked, so this is a fixed figure. The device's own GetCaps
        // reports the context's real limit.
        caps->MaxTextureWidth = caps->MaxTextureHeight = 4096;
        caps->NumSimultaneousRTs = 4;
        caps->VertexShaderVersion = 0xFFFE0300;
        caps->PixelShaderVersion = 0xFFFF0300;
        return D3D_OK;
    }

    HRESULT GetAdapterIdentifier(uint32_t adapter, D3DADAPTER_IDENTIFIER9* id) override {
        if (!id || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        *id = D3DADAPTER_IDENTIFIER9{};
        const char* name = SDL_GetDisplayName(int(adapter));
        const char* driver = SDL_GetCurrentVideoDriver();
        std::snprintf(id->Driver, sizeof id->Driver, "%s", driver ? driver : "");
        std::snprintf(id->Description, sizeof id->Description, "%s (%s)", name ? name : "display",
                      driver ? driver : "SDL");
        // Numbered from 1, while the adapter index starts at 0.
        std::snprintf(id->DeviceName, sizeof id->DeviceName, "DISPLAY%u", adapter + 1);
        return D3D_OK;
    }

    HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) override {
        SDL_DisplayMode dm;
        if (!mode || adapter >= GetAdapterCount() || SDL_GetCurrentDisplayMode(int(adapter), &dm) != 0)
            return D3DERR_INVALIDCALL;
        *mode = {uint32_t(dm.w), uint32_t(dm.h), uint32_t(dm.refresh_rate), FormatOf(dm.format)};
        return D3D_OK;
    }

    // False marks the end of the list: callers count `n` upwards until SDL has no such mode.
    bool EnumAdapterMode(uint32_t adapter, uint32_t n, D3DDISPLAYMODE* mode) override {
        SDL_DisplayMode dm;
        if (adapter >= GetAdapterCount() || SDL_GetDisplayMode(int(adapter), int(n), &dm) != 0) return false;
        *mode = {uint32_t(dm.w), uint32_t(dm.h), uint32_t(dm.refresh_rate), BitsOf(dm.format)};
        return true;
    }

    bool GetAdapterDesktop(uint32_t adapter, int32_t* x, int32_t* y, D3DDISPLAYMODE* mode) override {
        SDL_DisplayMode dm;
        SDL_Rect r;
        if (adapter >= GetAdapterCount() || SDL_GetDesktopDisplayMode(int(adapter), &dm) != 0 ||
            SDL_GetDisplayBounds(int(adapter), &r) != 0)
            return false;
        *x = r.x;
        *y = r.y;
        *mode = {uint32_t(dm.w), uint32_t(dm.h), uint32_t(dm.refresh_rate), BitsOf(dm.format)};
        return true;
    }

    HRESULT CheckDeviceMultiSampleType(uint32_t, uint32_t, bool, uint32_t type) override {
        if (type == 0) return D3D_OK;
        // Types are sample counts from 2 up. The limit comes from a live device, so until one has
        // been made only type 0 succeeds.
        return type >= 2 && int(type) <= g_maxSamples ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT CreateDevice(uint32_t, void* window, uint32_t, D3DPRESENT_PARAMETERS* params, ShimDevice** out) override {
        if (!out || !params || !window) return D3DERR_INVALIDCALL;
        *out = nullptr;
        auto* w = static_cast<SDL_Window*>(window);
        // SDL reads these attributes when it makes the context, so they have to be set first.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GLContext ctx = SDL_GL_CreateContext(w);
        if (!ctx) return D3DERR_NOTAVAILABLE;
        auto sh = std::make_shared<GLShared>();
        if (!sh->gl.Load()) {
            SDL_GL_DeleteContext(ctx);
            return D3DERR_NOTAVAILABLE;
        }
        // The device owns the context from here on and deletes it in its destructor.
        auto* dev = new GLDevice(w, ctx, sh);
        if (!dev->Init(params)) {
            // Deleting the device also deletes the context, so this path must not do it a second
            // time, unlike the one above for a failed load.
            delete dev;
            return D3DERR_INVALIDCALL;
        }
        *out = dev;
        return D3D_OK;
    }

private:
    static uint32_t BitsOf(uint32_t sdlFormat) {
        if (sdlFormat == SDL_PIXELFORMAT_UNKNOWN) return 0;
        uint32_t bytes = SDL_BYTESPERPIXEL(sdlFormat);
        // A pixel with 24 bits of colour in 4 bytes counts as 32, as Direct3D names such modes.
        return bytes == 4 ? 32 : SDL_BITSPERPIXEL(sdlFormat);
    }
    static uint32_t FormatOf(uint32_t sdlFormat) {
        uint32_t bits = BitsOf(sdlFormat);
        return bits == 32 ? D3DFMT_X8R8G8B8 : bits == 16 ? 23u /* R5G6B5 */ : D3DFMT_UNKNOWN;
    }
    bool m_video = false;
};

}  // namespace

// The caller owns the object. Video starts with it, so it has to exist before displays can be
// asked about.
ShimD3D* Shim_CreateD3D() { return new GLD3D(); }
