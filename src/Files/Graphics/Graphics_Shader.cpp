// The "SHDR" chunk's shader records, the pending and current shader, the
// built-in uniforms a shader receives when it becomes current, and the
// shader and texture-stage built-ins.
#include "Files/Graphics/Graphics_Shader.h"

#include <cstring>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Counts.h"
#include "Files/Function/Function_D3D.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Graphics_API/Win32/ShaderM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Run/Run_Load.h"

namespace {

// Reads the shader chunk into records, compiles each one, and lets scripts choose a shader and
// feed it uniforms. A choice is first stored as pending; Shader_Apply then makes it current, binds
// it and sends the built-in matrices, ambient colour and light values. The uniform built-ins flush
// the batch and apply a pending change before they send anything, so queued drawing keeps the old
// values and the new ones reach the chosen shader. A record's blobs point straight into the
// package memory, so the package has to outlive the records. Script handles are positions in this
// list.
std::vector<ShaderRecord*> g_shaders;

struct ShaderState {
    ShaderRecord* pending = nullptr;
    ShaderRecord* current = nullptr;
    // True while pending differs from current, which tells ApplyIfChanged that Shader_Apply still
    // has work to do.
    bool changed = false;
} g_state;

// The text at an offset, "" for 0; false when the offset names no text.
bool ReadText(const ChunkSpan& pkg, uint32_t offset, const char** out) {
    if (offset == 0) {
        *out = "";
        return true;
    }
    *out = pkg.Text(offset);
    return *out != nullptr;
}

// One entry at its offset; false when any offset or length falls outside the package.
bool ReadEntry(const ChunkSpan& pkg, uint32_t at, ShaderRecord* r) {
    // The entry holds the name offset at 0, the type word at 4, eight source offsets from 8, the
    // attribute count at 40 and the attribute name offsets from 44. If the type word's top bit is
    // set, a version word and four offset and size pairs follow. On failure the record stays
    // partly filled and the caller deletes it.
    uint32_t word = 0, typeWord = 0;
    if (!pkg.U32(at, &word) || !ReadText(pkg, word, &r->name) || !pkg.U32(at + 4, &typeWord)) return false;
    // The top bit only flags the blob block and is masked off here: 0x80000002 gives type 2 with a
    // block to read.
    r->type = int32_t(typeWord & 0x7FFFFFFFu);
    at += 8;
    for (const char*& text : r->sources) {
        if (!pkg.U32(at, &word) || !ReadText(pkg, word, &text)) return false;
        at += 4;
    }
    uint32_t count = 0;
    // Checked before the resize, so a damaged count cannot ask for a huge allocation. Dividing the
    // remaining bytes instead of multiplying the count avoids 32-bit overflow: with 40 bytes left,
    // a count above 10 is refused. Each name offset is still bounds-checked as it is read.
    if (!pkg.U32(at, &count) || count > (pkg.size - at) / 4) return false;
    at += 4;
    r->attributeCount = int32_t(count);
    r->attributeNames.resize(count);
    for (const char*& name : r->attributeNames) {
        if (!pkg.U32(at, &word) || !ReadText(pkg, word, &name)) return false;
        at += 4;
    }
    // Without the flag the entry ends here, and the blobs keep their null data and zero size.
    if (!(typeWord & 0x80000000u)) return true;
    uint32_t version = 0;
    if (!pkg.U32(at, &version)) return false;
    if (version != 1) return true;  // a block of another version is not read
    at += 4;
    for (ShaderRecord::Blob& blob : r->blobs) {
        uint32_t offset = 0, size = 0;
        if (!pkg.U32(at, &offset) || !pkg.U32(at + 4, &size)) return false;
        // Advanced before the test for an empty slot, so that skipping one still moves on to the
        // next pair.
        at += 8;
        if (offset == 0) continue;
        // The upper limit matters because the size is stored as a signed 32-bit number.
        if (!pkg.Has(offset, size) || size > 0x7FFFFFFFu) return false;
        blob.data = pkg.base + offset;
        blob.size = int32_t(size);
    }
    return true;
}

}  // namespace

void Shader_FreeAll() {
    // The shader is taken off the device while its compiled form still exists, since the loop
    // below releases it.
    if (g_state.current && g_state.current->compiled) Shader_Set(nullptr);
    // Pending and current are cleared before the records are deleted, so neither is left pointing
    // at freed memory.
    g_state = ShaderState{};
    g_BaseTextureStage = 0;
    for (ShaderRecord* r : g_shaders) {
        Shader_FreeCompiled(r->compiled);
        delete r;
    }
    g_shaders.clear();
}

// Replaces whatever was loaded before. Damage stops the load with false, but the records read up
// to that point stay in the list. A shader that fails to compile does not stop it: the record is
// kept with an error text, so the handles after it do not shift.
bool Shader_Load(uint8_t* data, uint32_t size, uint8_t* package) {
    Shader_FreeAll();
    const ChunkSpan pkg = Package_Span(package);
    ChunkList list;
    if (!list.Open(data, size)) {
        DebugConsole->Output("The shader chunk is damaged: its count runs past its end\n");
        return false;
    }
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint32_t entry = list.Entry(i);
        // An empty slot takes no index: for the entries A, 0, B the shader B gets index 1, not 2.
        if (entry == 0) continue;
        auto* r = new ShaderRecord();
        if (!ReadEntry(pkg, entry, r)) {
            DebugConsole->Output("The shader chunk is damaged: entry %u points outside the package\n", i);
            delete r;
            return false;
        }
        // Taken before the push, so the index equals the record's position and Shader_Get finds it
        // again.
        r->index = int32_t(g_shaders.size());
        g_shaders.push_back(r);
        // The general message is used only when the compile failed without leaving an error of its
        // own. Afterwards each failed record carries an error, which shader_is_compiled relies on.
        if (!Shader_Compile(r) && !r->error) {
            DebugConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                                 r->name);
            r->error = "Invalid shader";
        }
    }
    return true;
}

ShaderRecord* Shader_Get(int index) {
    // The negative test comes first, because a negative index cast to size_t would turn into a
    // huge number. Null is the answer for every index outside the list.
    return index >= 0 && size_t(index) < g_shaders.size() ? g_shaders[size_t(index)] : nullptr;
}
bool Shader_Exists(int index) { return Shader_Get(index) != nullptr; }
int Shader_Count() { return int(g_shaders.size()); }
ShaderRecord* Shader_GetPending() { return g_state.pending; }
ShaderRecord* Shader_GetCurrent() { return g_state.current; }

// Only notes the choice; nothing reaches the device until Shader_Apply runs. Null selects drawing
// without a shader.
void Shader_SetPending(ShaderRecord* record) {
    if (record == g_state.pending) return;
    g_state.pending = record;
    // Compared with current rather than with the previous pending shader: with A current, choosing
    // B and then A again clears the flag, and no switch takes place.
    g_state.changed = record != g_state.current;
}

void Shader_SendMatrices() {
    ShaderRecord* r = g_state.current;
    // A negative handle means the shader has no such uniform, so there is nothing to send.
    if (!r || !r->compiled || r->matricesHandle < 0) return;
    // The five 4x4 matrices lie one after another, so they can go out in a single call starting at
    // one handle. Their order in kOrder is the order in which the shader receives them.
    float m[5][16];
    // view, projection, world, world x view, world x view x projection
    static const int kOrder[5] = {MATRIX_VIEW, MATRIX_PROJECTION, MATRIX_WORLD, MATRIX_WV, MATRIX_WVP};
    for (int i = 0; i < 5; ++i) D3D_GetMatrix(kOrder[i], m[i]);
    Shader_SetUniformMatrices(r->matricesHandle, 5, &m[0][0]);
}

void Shader_Apply() {
    // Drawing already queued belongs to the old shader, so it has to go out before the switch.
    Batch_Flush();
    g_state.changed = false;
    g_state.current = g_state.pending;
    Shader_Set(g_state.current);
    ShaderRecord* r = g_state.current;
    if (!r) {
        // Without a shader, drawing binds its texture at stage 0 again, wherever the last shader
        // had moved it.
        g_BaseTextureStage = 0;
        return;
    }
    Shader_SendMatrices();
    // A shader that names no base texture sampler has -1 here and falls back to stage 0.
    g_BaseTextureStage = r->baseTextureSampler < 0 ? 0 : r->baseTextureSampler;
    const LightState& l = g_LightState;
    double ambient[4];
    // Bytes are taken from the lowest up and scaled to 0..1: an ambient of 0x00FF8040 gives about
    // 0.251, 0.502, 1.0 and 0.
    for (int i = 0; i < 4; ++i) ambient[i] = double((l.ambient >> (8 * i)) & 0xFF) / 255.0;
    Shader_SetUniformF(r->ambientColourHandle, 4, ambient);
    Shader_SetUniformFArray(r->lightsDirectionHandle, &l.direction[0][0], 8);
    // The shader gets no separate switch for each light. The colour is multiplied by the light's
    // on value instead, so a light with 0 there arrives as black and adds nothing.
    float colours[8][4];
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 4; ++c) colours[i][c] = l.colour[i][c] * l.on[i];
    Shader_SetUniformFArray(r->lightsColourHandle, &colours[0][0], 8);
    Shader_SetUniformFArray(r->lightsPosRangeHandle, &l.posRange[0][0], 8);
    const double lighting = l.enabled ? 1.0 : 0.0;
    // A bool uniform lives in the bool registers; an int or float one where its type says.
    const ShaderUniform* u = r->compiled && r->lightingEnabledHandle >= 0
                                 ? &r->compiled->uniforms[r->lightingEnabledHandle] : nullptr;
    if (u && u->registerSet == 0) Shader_SetUniformB(r->lightingEnabledHandle, 1, &lighting);
    else if (u && u->registerSet == 1) Shader_SetUniformI(r->lightingEnabledHandle, 1, &lighting);
    else Shader_SetUniformF(r->lightingEnabledHandle, 1, &lighting);
}

// ============================================================================
// Built-ins
// ============================================================================

#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

namespace {

// Cheap to call before every uniform: when pending and current agree it neither flushes nor sends
// anything.
void ApplyIfChanged() {
    if (g_state.changed) Shader_Apply();
}

// Strict on purpose of kind: integer kinds fail here, while IsTextureValue accepts them.
bool IsReal(const VMValue* args, int i) { return Value_Kind(&args[i]) == VALUE_REAL; }
bool IsArrayArg(const VMValue* args, int i) { return Value_Kind(&args[i]) == VALUE_ARRAY; }

// The first row of an array argument (null when it has none).
const VMArrayRow* FirstRow(const VMValue* args, int i) {
    const VMArray* a = args[i].arr;
    return a && a->rowCount > 0 && a->rows ? &a->rows[0] : nullptr;
}

// The caller must already have checked that the first argument exists and is a real. The result is
// null for an unknown handle.
ShaderRecord* ShaderArg(const VMValue* args) { return Shader_Get(Real_TruncToInt32(args[0].real)); }

// The script result is -1 on success as well as on failure; errors are told only through the
// report. An illegal handle returns before anything is changed, so the shader in use stays.
ROUTINE(F_ShaderSet) {
    Result_Real(result, -1);
    if (argc != 1) return Code_Error_Report("shader_set: Illegal argument count", 0);
    if (!IsReal(args, 0)) return Code_Error_Report("Illegal argument type", 0);
    const int id = Real_TruncToInt32(args[0].real);
    // The handle -1 means no shader, which has the same effect as shader_reset.
    if (id == -1) {
        g_state.pending = nullptr;
        g_state.changed = g_state.current != nullptr;
    } else {
        ShaderRecord* r = Shader_Get(id);
        if (!r) return Code_Error_Report("Illegal shader handle", 0);
        Shader_SetPending(r);
    }
    ApplyIfChanged();
}

ROUTINE(F_ShaderReset) {
    Result_Real(result, -1);
    (void)args;
    if (argc != 0) return Code_Error_Report("shader_reset: Illegal argument count", 0);
    // Flushes even when no shader is set, whereas Shader_Apply would flush only if there is a
    // change to make.
    Batch_Flush();
    g_state.pending = nullptr;
    g_state.changed = g_state.current != nullptr;
    ApplyIfChanged();
}

// shader_get_uniform and shader_get_sampler_index.
void Lookup(VMValue* result, int32_t argc, VMValue* args, const char* countError, bool sampler) {
    // The result is -1 until the lookup succeeds, so each refused call below returns that.
    Result_Real(result, -1);
    if (argc != 2) return Code_Error_Report(countError, 0);
    if (!IsReal(args, 0) || !Arg_IsString(args, 1)) return Code_Error_Report("Illegal argument type", 0);
    ShaderRecord* r = ShaderArg(args);
    if (!r) return Code_Error_Report("Illegal shader handle", 0);
    // A string value may carry a null pointer; it is searched for as an empty name.
    const char* name = args[1].str ? args[1].str : "";
    Result_Real(result, sampler ? Shader_FindSamplerIndex(r, name) : Shader_FindUniform(r, name));
}

ROUTINE(F_ShaderGetUniform) { Lookup(result, argc, args, "shader_get_uniform: Illegal argument count", false); }
ROUTINE(F_ShaderGetSamplerIndex) {
    Lookup(result, argc, args, "shader_get_sampler_index: Illegal argument count", true);
}

// A handle and one to four values.
constexpr BuiltinCounts kUniformICounts{2, 5, -1, 0, "shader_set_uniform_i: Illegal argument count"};
// Both tables allow 2 to 5 arguments and differ only in the message. SetVector checks against
// them, and InitShaderFunctions also registers them for the two functions.
constexpr BuiltinCounts kUniformFCounts{2, 5, -1, 0, "shader_set_uniform_f: Illegal argument count"};

// Shared by the integer and float setters. All arguments are checked before the flush, so a
// refused call leaves the batch and the current shader untouched.
void SetVector(VMValue* result, int32_t argc, VMValue* args, const BuiltinCounts& counts, bool floats) {
    Result_Real(result, -1);
    if (!Arg_CountFits(counts, argc, args)) return Code_Error_Report(counts.refusal, 0);
    for (int i = 0; i < argc; ++i)
        if (!IsReal(args, i)) return Code_Error_Report("Illegal argument type", 0);
    // Queued drawing must go out with the old uniform values, and the pending shader must be
    // current before the handle is used.
    Batch_Flush();
    ApplyIfChanged();
    double values[4] = {};
    // The limit of five arguments keeps this inside the four slots. A call with a handle and three
    // numbers fills values 0 to 2 and sends a count of 3.
    for (int i = 1; i < argc; ++i) values[i - 1] = args[i].real;
    const int handle = Real_TruncToInt32(args[0].real);
    if (floats) Shader_SetUniformF(handle, argc - 1, values);
    else Shader_SetUniformI(handle, argc - 1, values);
}

ROUTINE(F_ShaderSetUniformI) { SetVector(result, argc, args, kUniformICounts, false); }
ROUTINE(F_ShaderSetUniformF) { SetVector(result, argc, args, kUniformFCounts, true); }

// The first n elements of the array argument, n the largest multiple of
// group not above its length; 0 after reporting when there is none.
int ArrayValues(VMValue* args, int group, std::vector<double>* out) {
    const VMArrayRow* row = FirstRow(args, 1);
    const int length = row ? row->length : 0;
    // Leftover elements are dropped: with a group of 4, a length of 10 gives 8, while a length of
    // 3 gives 0 and is reported.
    const int n = length - length % group;
    if (n <= 0) {
        Code_Error_Report("Illegal array count", 0);
        return 0;
    }
    out->resize(size_t(n));
    for (int i = 0; i < n; ++i) (*out)[size_t(i)] = Arg_Real(row->cells, i);
    return n;
}

ROUTINE(F_ShaderSetUniformIArray) {
    Result_Real(result, -1);
    if (argc != 2 || !IsReal(args, 0) || !IsArrayArg(args, 1)) return Code_Error_Report("Illegal argument type", 0);
    // The batch is flushed and the shader applied before the array's length is known, so an array
    // that turns out too short still has those two effects.
    Batch_Flush();
    ApplyIfChanged();
    std::vector<double> values;
    const int n = ArrayValues(args, 4, &values);
    if (n == 0) return;
    std::vector<int32_t> ints(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) ints[size_t(i)] = Real_TruncToInt32(values[size_t(i)]);
    // The count is in vectors of four, not in numbers: an array of 10 elements sends 8 integers as
    // 2 vectors.
    Shader_SetUniformIArray(Real_TruncToInt32(args[0].real), ints.data(), n / 4);
}

ROUTINE(F_ShaderSetUniformFArray) {
    Result_Real(result, -1);
    if (argc != 2 || !IsReal(args, 0) || !IsArrayArg(args, 1)) return Code_Error_Report("Illegal argument type", 0);
    Batch_Flush();
    ApplyIfChanged();
    std::vector<double> values;
    const int n = ArrayValues(args, 4, &values);
    if (n == 0) return;
    // Script numbers are doubles, and they are narrowed to float here because the setter takes
    // floats.
    std::vector<float> floats(values.begin(), values.end());
    Shader_SetUniformFArray(Real_TruncToInt32(args[0].real), floats.data(), n / 4);
}

// Takes no matrix from the script: it sends the world matrix in force at the time of the call to
// the given handle. A later change of that matrix is not passed on by this function.
ROUTINE(F_ShaderSetUniformMatrix) {
    Result_Real(result, -1);
    if (argc < 1 || !IsReal(args, 0)) return Code_Error_Report("Illegal argument type", 0);
    Batch_Flush();
    ApplyIfChanged();
    float world[16];
    D3D_GetMatrix(MATRIX_WORLD, world);
    Shader_SetUniformMatrices(Real_TruncToInt32(args[0].real), 1, world);
}

ROUTINE(F_ShaderSetUniformMatrixArray) {
    Result_Real(result, -1);
    if (argc != 2) return Code_Error_Report("shader_set_uniform_matrix_array: Illegal argument count", 0);
    if (!IsReal(args, 0) || !IsArrayArg(args, 1)) return Code_Error_Report("Illegal argument type", 0);
    Batch_Flush();
    ApplyIfChanged();
    std::vector<double> values;
    // Whole matrices only: 40 elements give 32 values and so two matrices, and fewer than 16
    // elements are reported as an error.
    const int n = ArrayValues(args, 16, &values);
    if (n == 0) return;
    std::vector<float> floats(values.begin(), values.end());
    Shader_SetUniformMatrices(Real_TruncToInt32(args[0].real), n / 16, floats.data());
}

ROUTINE(F_ShaderIsCompiled) {
    Result_Real(result, 0);
    if (argc != 1) return Code_Error_Report("shader_is_compiled: Illegal argument count", 0);
    if (!IsReal(args, 0)) return Code_Error_Report("Illegal argument type", 0);
    ShaderRecord* r = ShaderArg(args);
    if (!r) return Code_Error_Report("Illegal shader handle", 0);
    // Judged by the error text, not by the compiled pointer; Shader_Load makes sure that a failed
    // compile has left one.
    Result_Bool(result, !r->error.has_value());
}

ROUTINE(F_ShadersAreSupported) {
    Result_Real(result, 0);
    (void)args;
    if (argc != 0) return Code_Error_Report("shaders_are_supported: Illegal argument count", 0);
    Result_Bool(result, Shader_Supported());
}

// Wider than IsReal, because a texture argument may be a page-entry handle as well as a plain
// number.
bool IsTextureValue(const VMValue* args, int i) {
    const uint32_t k = Value_Kind(&args[i]);
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_PTR;
}

// A texture argument: -1, a texture id or a page-entry handle. False after
// reporting the function's message for a value that names none of them;
// *texture is null for -1 and for an entry whose page texture is gone.
bool TextureArg(const VMValue* args, int i, const char* name, Texture** texture) {
    *texture = nullptr;
    const int64_t value = Arg_GetPointerOrInt(args, i);
    if (value == -1) return true;
    const TextureReference ref = GR_Texture_Resolve(value);
    // Valid without an entry means that the value was a plain texture id.
    if (ref.valid && !ref.entry) {
        *texture = GR_Texture_Get_Record(ref.id);
        return true;
    }
    if (value < 2048 || !ref.valid) {
        // A number of 2048 or more that names no entry is refused as well: it is never read as one.
        Code_Error_Report((std::string(name) + ": illegal texture provided, This looks like a sprite or background ID.")
                              .c_str(),
                          0);
        return false;
    }
    *texture = GR_Texture_Get_Record(ref.entry->texture);
    return true;
}

ROUTINE(F_TextureSetStage) {
    Result_Real(result, -1);
    if (argc != 2) return Code_Error_Report("texture_set_stage: Illegal argument count", 0);
    if (!IsReal(args, 0) || !IsTextureValue(args, 1)) return Code_Error_Report("Illegal argument type", 0);
    const double stage = args[0].real;
    // Written as a negated range so that NaN, which fails both comparisons, is turned away too. A
    // stage outside the range is ignored without a report.
    if (!(stage >= 0 && stage <= 8)) return;
    Texture* texture = nullptr;
    // Read again because TextureArg gives a null texture in two cases: -1, which unbinds the
    // stage, and an entry whose texture is gone, which must leave the stage alone.
    const int64_t value = Arg_GetPointerOrInt(args, 1);
    if (!TextureArg(args, 1, "texture_set_stage", &texture)) return;
    if (value != -1 && !texture) return;  // the entry's texture no longer exists
    // Drawing queued so far must use the texture that was bound when it was queued.
    Batch_Flush();
    Texture_Bind(Real_TruncToInt32(stage), texture);
}

// The result stays 1 when the argument is refused, is -1 or names a texture that is gone.
// Otherwise it is one divided by the size, so a width of 256 gives 0.00390625.
void TexelSize(VMValue* result, VMValue* args, const char* name, bool width) {
    Result_Real(result, 1);
    Texture* texture = nullptr;
    if (!TextureArg(args, 0, name, &texture) || !texture) return;
    Result_Real(result, 1.0 / double(width ? Texture_Width(texture) : Texture_Height(texture)));
}

ROUTINE(F_TextureGetTexelWidth) {
    (void)argc;
    TexelSize(result, args, "texture_get_texel_width", true);
}
ROUTINE(F_TextureGetTexelHeight) {
    (void)argc;
    TexelSize(result, args, "texture_get_texel_height", false);
}

}  // namespace

void InitShaderFunctions() {
    struct Entry {
        const char* name;
        void (*routine)(VMValue*, CInstance*, CInstance*, int32_t, VMValue*);
        // A count of -1 marks the two functions with a variable number of arguments, whose limits
        // are set after the loop.
        int32_t count;
    };
    static const Entry entries[] = {
        {"shader_set", F_ShaderSet, 1},
        {"shader_reset", F_ShaderReset, 0},
        {"shader_get_uniform", F_ShaderGetUniform, 2},
        {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2},
        {"shader_set_uniform_i", F_ShaderSetUniformI, -1},
        {"shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2},
        {"shader_set_uniform_f", F_ShaderSetUniformF, -1},
        {"shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2},
        {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1},
        {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2},
        {"shader_is_compiled", F_ShaderIsCompiled, 1},
        {"shaders_are_supported", F_ShadersAreSupported, 0},
        {"texture_set_stage", F_TextureSetStage, 2},
        {"texture_get_texel_width", F_TextureGetTexelWidth, 1},
        {"texture_get_texel_height", F_TextureGetTexelHeight, 1},
    };
    for (const Entry& e : entries) Code_Function_Register(e.name, e.routine, e.count);
    // The name must match the table entry above exactly, since it is what ties the limits to the
    // function.
    Code_Function_SetCounts("shader_set_uniform_i", &kUniformICounts);
    Code_Function_SetCounts("shader_set_uniform_f", &kUniformFCounts);
}
