// HLSL to GLSL 3.30: glslang's HLSL front end makes SPIR-V, SPIRV-Cross turns
// it into GLSL. The GLSL is adjusted to the device layer's conventions:
// vertex inputs at the locations of their semantics, varyings named by
// semantic so the two stages meet, and the vertex output moved as the fixed
// pipeline moves it (pixel centres, top row first, depth 0..1).
#include "Shim/D3DX/HlslCompile.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <pthread.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "Shim/D3D9/ShimAttributes.h"
#include "Shim/D3DX/ShaderSourceBounds.h"

namespace {

// Turns HLSL text into GLSL 3.30 and a list of constants with their registers, or into messages
// saying why not. Hlsl_Compile starts a thread with a large stack and waits for it; that thread
// runs CompileHlsl, which checks the preprocessed text, parses and links it, and hands the SPIR-V
// to Translate. Translate reflects and renames first and emits the GLSL last, because the emitted
// text uses the new names. The steps share one HlslResult. glslang has to be initialised before a
// shader object is made, which happens here once per process.
bool EnsureProcess() {
    static const bool ok = glslang::InitializeProcess();
    return ok;
}

// "TEXCOORD1" -> ("TEXCOORD", 1); "COLOR" -> ("COLOR", 0); upper case.
void SplitSemantic(const char* semantic, std::string* base, uint32_t* index) {
    // Works on an upper-case copy because HLSL semantics ignore case. A null semantic gives an
    // empty base and index 0.
    std::string s;
    for (const char* p = semantic; p && *p; ++p) s.push_back(char(std::toupper(static_cast<unsigned char>(*p))));
    // Walks back over the trailing digits. Up to three are read as the index; a longer run, as in
    // "TEXCOORD1234", counts as index 0, which also keeps stoul from throwing on a huge number.
    size_t digits = s.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
    *index = digits < s.size() && s.size() - digits < 4 ? uint32_t(std::stoul(s.substr(digits))) : 0;
    *base = s.substr(0, digits);
}

// Vertex-element usage of an input semantic; -1 for one the layer has no place for.
int UsageOf(const std::string& base) {
    static const struct { const char* name; int usage; } kUsages[] = {
        {"POSITION", D3DDECLUSAGE_POSITION}, {"SV_POSITION", D3DDECLUSAGE_POSITION},
        {"POSITIONT", D3DDECLUSAGE_POSITIONT}, {"NORMAL", D3DDECLUSAGE_NORMAL},
        {"COLOR", D3DDECLUSAGE_COLOR}, {"TEXCOORD", D3DDECLUSAGE_TEXCOORD},
        {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT}, {"BLENDINDICES", SHIM_DECLUSAGE_BLENDINDICES},
        {"TANGENT", D3DDECLUSAGE_TANGENT}, {"BINORMAL", D3DDECLUSAGE_BINORMAL},
    };
    for (const auto& u : kUsages)
        if (base == u.name) return u.usage;
    return -1;
}

// Owns the SPIRV-Cross context, and with it each handle made from it, so the early returns in
// Translate need no clean-up. The callback keeps this object's address: do not copy or move it.
struct SpvcContext {
    spvc_context ctx = nullptr;
    std::string errors;
    SpvcContext() {
        spvc_context_create(&ctx);
        spvc_context_set_error_callback(
            ctx, [](void* user, const char* error) { static_cast<SpvcContext*>(user)->errors += std::string(error) + "\n"; },
            this);
    }
    ~SpvcContext() { spvc_context_destroy(ctx); }
};

// Register shape of one constant from its SPIR-V type.
bool DescribeMember(spvc_compiler c, spvc_type_id typeId, bool rowMajor, ShimConstant* k) {
    // Fills in everything but the register index, which Translate assigns. False means there is
    // nothing to upload; the register count then stays 0, so the constant takes no registers but
    // is still listed.
    spvc_type t = spvc_compiler_get_type_handle(c, typeId);
    const spvc_basetype base = spvc_type_get_basetype(t);
    const uint32_t vec = spvc_type_get_vector_size(t), cols = spvc_type_get_columns(t);
    uint32_t elements = 1;
    // Nested arrays are flattened: dimensions [3][2] count as 6 elements.
    for (unsigned d = 0; d < spvc_type_get_num_array_dimensions(t); ++d) elements *= spvc_type_get_array_dimension(t, d);
    D3DXCONSTANT_DESC& desc = k->desc;
    desc.Elements = spvc_type_get_num_array_dimensions(t) ? elements : 1;
    desc.StructMembers = 0;
    if (base == SPVC_BASETYPE_STRUCT) {
        desc.Class = D3DXPC_STRUCT;
        desc.RegisterSet = D3DXRS_FLOAT4;
        desc.StructMembers = spvc_type_get_num_member_types(t);
        return false;
    }
    if (base == SPVC_BASETYPE_FP32) desc.Type = D3DXPT_FLOAT, desc.RegisterSet = D3DXRS_FLOAT4;
    else if (base == SPVC_BASETYPE_INT32 || base == SPVC_BASETYPE_UINT32) desc.Type = D3DXPT_INT, desc.RegisterSet = D3DXRS_INT4;
    else if (base == SPVC_BASETYPE_BOOLEAN) desc.Type = D3DXPT_BOOL, desc.RegisterSet = D3DXRS_BOOL;
    else return false;
    k->glUnsigned = base == SPVC_BASETYPE_UINT32;
    k->glColumns = cols;
    k->glRows = vec;
    k->glRowMajor = rowMajor;
    // The front end turns an HLSL column-major matrix into a row-major SPIR-V one
    // of the transposed shape, so the HLSL rows are the SPIR-V columns.
    if (cols > 1) {
        // Take a column-major HLSL float4x3: it arrives as 4 columns of 3 components marked
        // row-major. It is described as MATRIX_COLUMNS with 4 rows and 3 columns, which is the
        // shape the HLSL source wrote.
        desc.Class = rowMajor ? D3DXPC_MATRIX_COLUMNS : D3DXPC_MATRIX_ROWS;
        desc.Rows = cols;
        desc.Columns = vec;
    } else {
        desc.Class = vec > 1 ? D3DXPC_VECTOR : D3DXPC_SCALAR;
        desc.Rows = 1;
        desc.Columns = vec;
    }
    // Float and integer registers hold four components, so a scalar or vector takes one and a
    // matrix one per stored row or column; bool registers hold one component each. The
    // column-major float4x3 takes 3, a row_major one takes 4.
    const uint32_t perElement = desc.RegisterSet == D3DXRS_BOOL ? vec * cols : cols > 1 ? (rowMajor ? vec : cols) : 1;
    // An array of two column-major float4x3 comes to 3 * 2 = 6 registers and 3 * 4 * 4 * 2 = 96
    // bytes. The bytes count the components alone, not the unused fourth of each register.
    desc.RegisterCount = perElement * desc.Elements;
    desc.Bytes = vec * cols * 4 * desc.Elements;
    return true;
}

// The vertex stage's own main runs inside one that moves the position. The
// front end leaves a POSITION output as an ordinary one: it becomes the position here.
const char kVertexWrapper[] =
    "uniform vec2 lk_px;\n"
    "void main()\n{\n    lk_main();\n"
    "LK_POSITION"
    "    gl_Position.x += lk_px.x * gl_Position.w;\n    gl_Position.y -= lk_px.y * gl_Position.w;\n"
    "    gl_Position.y = -gl_Position.y;\n    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n}\n";

// On failure the constants may already be partly filled; CompileHlsl clears them.
bool Translate(const std::vector<uint32_t>& spirv, bool vertex, HlslResult* out, std::string* messages) {
    SpvcContext sc;
    spvc_parsed_ir ir = nullptr;
    spvc_compiler c = nullptr;
    spvc_compiler_options options = nullptr;
    spvc_resources res = nullptr;
    // Each step needs the handle made by the one before, so the chain stops at the first failure.
    // The compiler takes over the parsed module, and the context frees both.
    if (spvc_context_parse_spirv(sc.ctx, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(sc.ctx, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &c) !=
            SPVC_SUCCESS ||
        spvc_compiler_create_compiler_options(c, &options) != SPVC_SUCCESS ||
        spvc_compiler_create_shader_resources(c, &res) != SPVC_SUCCESS) {
        *messages = sc.errors.empty() ? "shader translation failed\n" : sc.errors;
        return false;
    }
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    // Makes each constant buffer an ordinary struct uniform, so that its members can be set by
    // names such as "lk_vc0.tint", the form glName is given below.
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS, SPVC_TRUE);
    spvc_compiler_install_compiler_options(c, options);

    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    // Indexed by D3DXRS_BOOL, D3DXRS_INT4 and D3DXRS_FLOAT4, that is 0, 1 and 2. The counts run on
    // across buffers, so constants of two buffers never share a register.
    uint32_t next[3] = {0, 0, 0};  // next free register of the bool, int and float files
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    for (size_t b = 0; b < count; ++b) {
        // Each stage names its own, so the two stages' constants never meet in one program.
        const std::string block = std::string(vertex ? "lk_vc" : "lk_pc") + std::to_string(b);
        spvc_compiler_set_name(c, list[b].id, block.c_str());
        spvc_compiler_set_name(c, list[b].base_type_id, (block + "_t").c_str());
        spvc_type t = spvc_compiler_get_type_handle(c, list[b].base_type_id);
        for (unsigned m = 0; m < spvc_type_get_num_member_types(t); ++m) {
            ShimConstant k;
            const char* name = spvc_compiler_get_member_name(c, list[b].base_type_id, m);
            k.name = name ? name : "";
            const bool rowMajor = spvc_compiler_has_member_decoration(c, list[b].base_type_id, m, SpvDecorationRowMajor);
            const bool uploads = DescribeMember(c, spvc_type_get_member_type(t, m), rowMajor, &k);
            // Registers are handed out in declaration order within each file: a float4x4 followed
            // by a float4 get float registers 0 to 3 and 4.
            uint32_t& file = next[k.desc.RegisterSet];
            k.desc.RegisterIndex = file;
            file += k.desc.RegisterCount;
            if (uploads) k.glName = block + "." + k.name;
            out->constants.push_back(std::move(k));
        }
    }
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        ShimConstant k;
        k.name = list[i].name ? list[i].name : "";
        // The binding serves as the sampler stage. It ends up in the GLSL name, so stage 3 becomes
        // "lk_s3", while the HLSL name copied above stays in the table for lookups.
        const uint32_t stage = spvc_compiler_get_decoration(c, list[i].id, SpvDecorationBinding);
        k.glName = "lk_s" + std::to_string(stage);
        spvc_compiler_set_name(c, list[i].id, k.glName.c_str());
        spvc_type t = spvc_compiler_get_type_handle(c, list[i].type_id);
        const SpvDim dim = spvc_type_get_image_dimension(t);
        k.desc = D3DXCONSTANT_DESC{};
        k.desc.RegisterSet = D3DXRS_SAMPLER;
        k.desc.RegisterIndex = stage;
        k.desc.RegisterCount = 1;
        k.desc.Class = D3DXPC_OBJECT;
        // Any dimension other than 1D, 3D or cube is reported as a 2D sampler.
        k.desc.Type = dim == SpvDim1D ? D3DXPT_SAMPLER1D : dim == SpvDim3D ? D3DXPT_SAMPLER3D
                                                          : dim == SpvDimCube ? D3DXPT_SAMPLERCUBE : D3DXPT_SAMPLER2D;
        k.desc.Rows = k.desc.Columns = k.desc.Elements = 1;
        k.desc.Bytes = 4;
        if (stage >= SHIM_SAMPLERS) {
            *messages = "sampler \"" + k.name + "\" uses stage " + std::to_string(stage) + ", beyond the last\n";
            return false;
        }
        out->constants.push_back(std::move(k));
    }
    for (uint32_t set = 0; set < 3; ++set) {
        static const uint32_t kLimits[3] = {SHIM_BOOL_REGISTERS, SHIM_INT_REGISTERS, SHIM_FLOAT_REGISTERS};
        // Filling a file exactly is allowed: 256 float registers pass and 257 are refused. The
        // check waits until all buffers have been counted.
        if (next[set] > kLimits[set]) {
            *messages = "the constants need more registers than the shader model has\n";
            return false;
        }
    }

    // Inputs of the vertex stage sit where the vertex declarations put their elements.
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        // Built-in variables have fixed names and no location in GLSL, so they are left alone.
        if (spvc_compiler_has_decoration(c, list[i].id, SpvDecorationBuiltIn)) continue;
        std::string base;
        uint32_t index = 0;
        SplitSemantic(spvc_compiler_get_decoration_string(c, list[i].id, SpvDecorationUserSemantic), &base, &index);
        if (vertex) {
            const int usage = UsageOf(base);
            // The index is checked before it is narrowed to a byte, since 256 would wrap to 0 and
            // pass as the first element. TEXCOORD2 gets location 4 + 2 = 6, and COLOR1 gets 4.
            const int location = usage < 0 || index > 255 ? -1 : Shim_AttributeLocation(uint8_t(usage), uint8_t(index));
            if (location < 0) {
                *messages = "vertex input \"" + base + std::to_string(index) + "\" has no vertex element\n";
                return false;
            }
            spvc_compiler_set_decoration(c, list[i].id, SpvDecorationLocation, uint32_t(location));
        } else {
            // Without locations, GLSL pairs the two stages' varyings by name. The index is always
            // written out, so TEXCOORD in one stage meets TEXCOORD0 in the other as
            // "lk_v_TEXCOORD0".
            spvc_compiler_unset_decoration(c, list[i].id, SpvDecorationLocation);
            spvc_compiler_set_name(c, list[i].id, ("lk_v_" + base + std::to_string(index)).c_str());
        }
    }
    bool positionOutput = false;
    if (vertex) {
        spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            if (spvc_compiler_has_decoration(c, list[i].id, SpvDecorationBuiltIn)) continue;
            std::string base;
            uint32_t index = 0;
            SplitSemantic(spvc_compiler_get_decoration_string(c, list[i].id, SpvDecorationUserSemantic), &base, &index);
            spvc_compiler_unset_decoration(c, list[i].id, SpvDecorationLocation);
            // Only the first output with index 0 becomes the position; POSITION1 is passed on as a
            // varying. A position the front end already made built-in was skipped above and leaves
            // positionOutput false.
            if ((base == "POSITION" || base == "SV_POSITION") && index == 0 && !positionOutput) {
                positionOutput = true;
                spvc_compiler_set_name(c, list[i].id, "lk_position");
                continue;
            }
            spvc_compiler_set_name(c, list[i].id, ("lk_v_" + base + std::to_string(index)).c_str());
        }
    }

    const char* glsl = nullptr;
    if (spvc_compiler_compile(c, &glsl) != SPVC_SUCCESS || !glsl) {
        *messages = sc.errors.empty() ? "shader translation failed\n" : sc.errors;
        return false;
    }
    // Copies the text, because the pointer belongs to the context and dies with it on return.
    out->glsl = glsl;
    if (vertex) {
        const size_t at = out->glsl.find("void main()");
        if (at == std::string::npos) {
            *messages = "shader translation gave no entry point\n";
            return false;
        }
        // Frees the name main for the wrapper, which has to run after the shader's own code has
        // written its position.
        out->glsl.replace(at, std::strlen("void main()"), "void lk_main()");
        // The depth line maps 0..w to -w..w: with w = 1, a z of 0 becomes -1, 0.5 becomes 0 and 1
        // stays 1.
        std::string wrapper = kVertexWrapper;
        // If the shader wrote gl_Position itself, the placeholder becomes nothing and the wrapper
        // adjusts that value directly.
        wrapper.replace(wrapper.find("LK_POSITION"), std::strlen("LK_POSITION"),
                        positionOutput ? "    gl_Position = lk_position;\n" : "");
        out->glsl += wrapper;
    }
    return true;
}

bool CompileHlsl(const char* text, size_t length, const char* entry, bool vertex, HlslResult* out) {
    std::string* messages = &out->messages;
    if (!EnsureProcess()) {
        *messages = "the shader compiler could not start\n";
        return false;
    }
    const EShLanguage stage = vertex ? EShLangVertex : EShLangFragment;
    const auto flags = EShMessages(EShMsgReadHlsl | EShMsgSpvRules | EShMsgHlslOffsets | EShMsgHlslLegalization |
                                   EShMsgHlslDX9Compatible);
    // The library takes lengths as int, so length has to fit one. Passing it means the text needs
    // no terminating zero.
    const int len = int(length);
    // Each pass needs a fresh shader object, and both must be set up alike, or the text checked
    // would not be the text parsed. The object keeps pointers to text and len, which must outlive
    // it.
    auto make = [&]() {
        auto s = std::make_unique<glslang::TShader>(stage);
        s->setStringsWithLengths(&text, &len, 1);
        s->setEntryPoint(entry);
        s->setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
        s->setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
        s->setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        // Carries the HLSL semantics into the SPIR-V as decorations; without them Translate could
        // not tell which input or output is which.
        s->setEnvTargetHlslFunctionality1();
        // Automatic bindings and locations are given out by mapIO below. Translate keeps the
        // sampler bindings but replaces or drops the locations of inputs and outputs.
        s->setAutoMapBindings(true);
        s->setAutoMapLocations(true);
        return s;
    };
    {
        // The library's parser crashes on a global declared twice: its own
        // preprocessor gives the text it would parse, which is checked first.
        std::string preprocessed;
        // Makes any #include fail, so a shader cannot pull in other files.
        glslang::TShader::ForbidIncluder includer;
        auto pre = make();
        std::string twice;
        // If preprocessing itself fails, the check is skipped and the parse below reports the
        // error.
        if (pre->preprocess(GetDefaultResources(), 100, ENoProfile, false, false, flags, &preprocessed, includer) &&
            ShaderSource_DeclaresGlobalTwice(preprocessed.data(), preprocessed.size(), &twice)) {
            *messages = "shader refused: it declares \"" + twice + "\" twice at global scope\n";
            return false;
        }
    }
    auto shader = make();
    const bool parsed = shader->parse(GetDefaultResources(), 100, false, flags);
    *messages = shader->getInfoLog();
    if (!parsed) {
        if (messages->empty()) *messages = "shader compilation failed\n";
        return false;
    }
    // Declared after shader so that it is destroyed first: a glslang program refers to its shaders
    // and must not outlive them.
    glslang::TProgram program;
    program.addShader(shader.get());
    // Linking builds the intermediate that mapIO and GlslangToSpv work on, so the order is fixed.
    // The log is added to the parser's, which may already hold warnings.
    if (!program.link(flags) || !program.mapIO()) {
        *messages += program.getInfoLog();
        if (messages->empty()) *messages = "shader compilation failed\n";
        return false;
    }
    std::vector<uint32_t> spirv;
    glslang::SpvOptions options;
    glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &options);
    std::string translateErrors;
    if (spirv.empty() || !Translate(spirv, vertex, out, &translateErrors)) {
        // Drops what Translate filled in before it failed, so a refused shader carries messages
        // but no half-made program.
        out->glsl.clear();
        out->constants.clear();
        *messages += translateErrors.empty() ? "shader translation failed\n" : translateErrors;
        return false;
    }
    return true;
}

// The compiler libraries recurse per level of the tree: they run on a thread
// whose stack holds the deepest tree the bounds let through, many times over.
constexpr size_t kCompileStack = size_t(256) << 20;

// Carries the arguments through pthread's single pointer. It borrows everything, so the caller has
// to keep the text, entry name and result alive until the thread is joined.
struct CompileJob {
    const char* text;
    size_t length;
    const char* entry;
    bool vertex;
    HlslResult* out;
};

// The outcome travels in out->ok; the thread's own return value is unused.
void* RunCompileJob(void* arg) {
    auto* job = static_cast<CompileJob*>(arg);
    job->out->ok = CompileHlsl(job->text, job->length, job->entry, job->vertex, job->out);
    return nullptr;
}

}  // namespace

// Blocks until the compile ends. The result is reset first, so nothing from an earlier compile in
// the same object remains.
bool Hlsl_Compile(const char* text, size_t length, const char* entry, bool vertex, HlslResult* out) {
    *out = HlslResult{};
    CompileJob job{text, length, entry, vertex, out};
    pthread_attr_t attr;
    pthread_t thread;
    bool started = pthread_attr_init(&attr) == 0;
    if (started) {
        // The size is 256 << 20 = 268435456 bytes. If it cannot be set, no thread is started,
        // rather than compiling on a smaller default stack.
        started = pthread_attr_setstacksize(&attr, kCompileStack) == 0 &&
                  pthread_create(&thread, &attr, RunCompileJob, &job) == 0;
        // The attributes are needed only while the thread is created, so they are released whether
        // or not it started.
        pthread_attr_destroy(&attr);
    }
    if (!started) {
        out->messages = "the shader compiler could not start a thread\n";
        return false;
    }
    // The job lives on this stack frame, so returning before the thread ends would leave it
    // reading dead memory. The join also makes its writes to out visible here.
    pthread_join(thread, nullptr);
    return out->ok;
}
