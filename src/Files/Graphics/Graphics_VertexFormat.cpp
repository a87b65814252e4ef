// The vertex-format table and its built-ins. A format is described element
// by element between vertex_format_begin and vertex_format_end; the finished
// format's handle is accepted by the batcher wherever a vertex size would be.
#include "Files/Graphics/Graphics_VertexFormat.h"

#include <cstdio>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Shim/D3D9/D3DDeviceState.h"

namespace {

// A slot's index is the handle without bit 24. A freed format leaves a null slot instead of being
// erased, so the handles of later formats keep their index.
std::vector<VertexFormat*> g_formats;
VertexFormat* g_building = nullptr;
uint32_t g_nextBit = 0;  // 0 once 32 elements are in the format under construction

constexpr uint32_t kIndexMask = VERTEX_FORMAT_HANDLE_BIT - 1;

int HookStride(uint32_t handle) {
    const VertexFormat* f = VertexFormat_Get(int32_t(handle));
    return f ? f->stride : 0;
}

// Formats finished before the device existed get their declaration at first use.
void* HookDeclaration(uint32_t handle) {
    VertexFormat* f = VertexFormat_Get(int32_t(handle));
    if (!f) return nullptr;
    // Without a device the answer is null and nothing is remembered, so the next call tries again.
    if (!f->declaration && g_D3D.device)
        f->declaration = VertexFormat_BuildDeclaration(f->elements.data(), f->elementCount);
    return f->declaration;
}

#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

void Report(const char* text) { Code_Error_Report(text, 0); }

ROUTINE(F_VertexFormatBegin) {
    (void)args;
    // The failure value goes in first, so each early return below leaves -1. A successful begin
    // answers -1 too; the handle comes from vertex_format_end.
    Result_Real(result, -1);
    if (argc != 0) return Report("vertex_format_begin(): Illegal argument count");
    if (g_building) return Report("vertex_format_begin(): Can't start a new format, still creating another one.");
    g_building = new VertexFormat();
    g_nextBit = 1;
}

ROUTINE(F_VertexFormatEnd) {
    (void)args;
    Result_Real(result, -1);
    if (argc != 0) return Report("vertex_format_end(): Illegal argument count");
    if (!g_building) return Report("vertex_format_end(): Can't end format, you haven't started one yet.");
    // From here the table owns the format. g_building must be cleared below, or
    // VertexFormat_FreeAll would free the same object twice: through its slot and as the one under
    // construction.
    VertexFormat* f = VertexFormat_Register(g_building);
    if (g_D3D.device) f->declaration = VertexFormat_BuildDeclaration(f->elements.data(), f->elementCount);
    g_building = nullptr;
    g_nextBit = 0;
    Result_Real(result, f->handle);
}

// The shared tail of every add routine once its own arguments passed.
bool Add(const char* name, int type, int usage) {
    char text[96];
    if (!g_building) {
        std::snprintf(text, sizeof text, "%s(): haven't started a new format.", name);
        Report(text);
        return false;
    }
    // The bit starts at 1 and moves up once per element. After the 32nd it is shifted out of the
    // word, leaving 0, so a 33rd element is refused here.
    if (g_nextBit == 0) {
        std::snprintf(text, sizeof text, "%s(): Too many elements", name);
        Report(text);
        return false;
    }
    // Only vertex_format_add_custom can fail this test and the next, since the fixed routines pass
    // constants inside both ranges; hence its name in the messages.
    if (type < VERTEX_TYPE_FLOAT1 || type > VERTEX_TYPE_UBYTE4) {
        Report("vertex_format_add_custom(): illegal types");
        return false;
    }
    if (usage < VERTEX_USAGE_POSITION || usage > VERTEX_USAGE_LAST) {
        Report("vertex_format_add_custom(): illegal usage");
        return false;
    }
    // Position, colour and texcoord added in turn get offsets 0, 8 and 12 and bits 1, 2 and 4,
    // which gives stride 20 and mask 7.
    g_building->AddElement(type, usage, g_nextBit);
    g_nextBit <<= 1;
    return true;
}

struct FixedAdd {
    const char* name;
    int type, usage;
};
constexpr FixedAdd kPosition{"vertex_format_add_position", VERTEX_TYPE_FLOAT2, VERTEX_USAGE_POSITION};
constexpr FixedAdd kPosition3D{"vertex_format_add_position_3d", VERTEX_TYPE_FLOAT3, VERTEX_USAGE_POSITION};
constexpr FixedAdd kColour{"vertex_format_add_colour", VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOUR};
constexpr FixedAdd kNormal{"vertex_format_add_normal", VERTEX_TYPE_FLOAT3, VERTEX_USAGE_NORMAL};
constexpr FixedAdd kTexcoord{"vertex_format_add_textcoord", VERTEX_TYPE_FLOAT2, VERTEX_USAGE_TEXCOORD};

// The registered function gets no data saying which element it adds, so name, type and usage are
// bound at compile time, with one instance per constant above.
template <const FixedAdd& A>
ROUTINE(F_VertexFormatAdd) {
    (void)args;
    Result_Real(result, -1);
    if (argc != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "%s(): Illegal argument count", A.name);
        return Report(text);
    }
    Add(A.name, A.type, A.usage);
}

ROUTINE(F_VertexFormatAddCustom) {
    Result_Real(result, -1);
    if (argc != 2) return Report("vertex_format_add_custom(): Illegal argument count");
    if (Value_Kind(&args[0]) != VALUE_REAL || Value_Kind(&args[1]) != VALUE_REAL)
        return Report("vertex_format_add_custom(): incorrect formats.");
    Add("vertex_format_add_custom", Real_TruncToInt32(args[0].real), Real_TruncToInt32(args[1].real));
}

}  // namespace

int VertexFormat_TypeSize(int type) {
    switch (type) {
        case VERTEX_TYPE_FLOAT1: return 4;
        case VERTEX_TYPE_FLOAT2: return 8;
        case VERTEX_TYPE_FLOAT3: return 12;
        case VERTEX_TYPE_FLOAT4: return 16;
        case VERTEX_TYPE_COLOUR:
        case VERTEX_TYPE_UBYTE4: return 4;
        default: return 0;
    }
}

int32_t VertexFormat::AddElement(int type, int usage, uint32_t bit) {
    // The offset is the stride before this element counts, so it must be stored before stride
    // grows. Elements are packed without padding.
    elements.push_back(VertexFormatElement{type, usage, stride, bit});
    ++elementCount;
    mask |= bit;
    stride += VertexFormat_TypeSize(type);
    return stride;
}

VertexFormat* VertexFormat_Register(VertexFormat* format) {
    // The size is read before the push, so it equals the new slot's index: the third format gets 2
    // | 0x1000000, which is 16777218.
    format->handle = int32_t(g_formats.size()) | int32_t(VERTEX_FORMAT_HANDLE_BIT);
    g_formats.push_back(format);
    Batch_SetVertexFormatHooks(VertexFormatHooks{HookStride, HookDeclaration});
    return format;
}

VertexFormat* VertexFormat_Get(int32_t handle) {
    if (handle < 0 || !(uint32_t(handle) & VERTEX_FORMAT_HANDLE_BIT)) return nullptr;
    // Only the handle bit is removed. Any higher bit stays in the index and makes it fail the
    // range test: 0x3000001 becomes 0x2000001.
    uint32_t index = uint32_t(handle) & ~VERTEX_FORMAT_HANDLE_BIT;
    return index < g_formats.size() ? g_formats[index] : nullptr;
}

bool VertexFormat_Exists(int32_t handle) {
    uint32_t index = uint32_t(handle) & kIndexMask;
    return index < g_formats.size() && g_formats[index] != nullptr;
}

void VertexFormat_Free(VertexFormat* format) {
    if (!format) return;
    for (VertexFormat*& slot : g_formats)
        if (slot == format) slot = nullptr;
    VertexFormat_ReleaseDeclaration(format->declaration);
    delete format;
}

void VertexFormat_FreeAll() {
    // VertexFormat_Free nulls the visited slot but never resizes the table, so the loop can go on.
    // Clearing the table afterwards makes new handles start at index 0 again.
    for (VertexFormat* f : g_formats) {
        if (!f) continue;
        VertexFormat_Free(f);
    }
    g_formats.clear();
    g_formats.shrink_to_fit();
    // A format under construction has no declaration yet, so a plain delete is enough.
    delete g_building;
    g_building = nullptr;
    g_nextBit = 0;
}

void InitVertexFormatFunctions() {
    Code_Function_Register("vertex_format_begin", F_VertexFormatBegin, 0);
    Code_Function_Register("vertex_format_end", F_VertexFormatEnd, 0);
    Code_Function_Register("vertex_format_add_position", F_VertexFormatAdd<kPosition>, 0);
    Code_Function_Register("vertex_format_add_position_3d", F_VertexFormatAdd<kPosition3D>, 0);
    Code_Function_Register("vertex_format_add_colour", F_VertexFormatAdd<kColour>, 0);
    Code_Function_Register("vertex_format_add_normal", F_VertexFormatAdd<kNormal>, 0);
    Code_Function_Register("vertex_format_add_textcoord", F_VertexFormatAdd<kTexcoord>, 0);
    Code_Function_Register("vertex_format_add_custom", F_VertexFormatAddCustom, 2);
}
