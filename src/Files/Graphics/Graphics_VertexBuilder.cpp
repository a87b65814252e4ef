// The vertex builder. Checked writers find their element in the format by
// usage and type and track which elements of the current vertex are written;
// release writers append blindly. A finished buffer is copied into the open
// batch at each submit, or drawn from its device copy once frozen.
#include "Files/Graphics/Graphics_VertexBuilder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Services.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_VertexFormat.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Platform/MemoryManager.h"

namespace {

// Script buffer ids are indices into this table, which owns the builders. A deleted buffer leaves
// a null slot that Vertex_CreateBuffer may fill again, so an old id can come to name a newer
// buffer.
std::vector<VertexBuilder*> g_buffers;

// Resetting the pointer makes a second call do nothing, as when Vertex_DeleteBuffer follows
// Vertex_ReleaseDeviceBuffers.
void FreeDeviceBuffer(VertexBuilder* b) {
    if (!b->deviceBuffer) return;
    VertexBuffer_Release(b->deviceBuffer);
    delete b->deviceBuffer;
    b->deviceBuffer = nullptr;
}

void Fatal(const char* text) { Code_Error_Report(text, 1); }

// Element types by writer; the size is what a release writer advances.
enum class Store { Floats, Colour, Argb, Bytes };

// Describes one script writer. `values` counts the arguments after the buffer id, not what is
// stored: vertex_colour takes two and stores a single 32-bit word.
struct Writer {
    const char* name;
    int usage;  // 0: any usage
    int type;
    int values;
    Store store;
};

// These need static storage because the writer templates take a Writer by reference, giving each
// one its own pair of routines.
constexpr Writer kPosition{"vertex_position", VERTEX_USAGE_POSITION, VERTEX_TYPE_FLOAT2, 2, Store::Floats};
constexpr Writer kPosition3D{"vertex_position_3d", VERTEX_USAGE_POSITION, VERTEX_TYPE_FLOAT3, 3, Store::Floats};
constexpr Writer kColour{"vertex_colour", VERTEX_USAGE_COLOUR, VERTEX_TYPE_COLOUR, 2, Store::Colour};
constexpr Writer kArgb{"vertex_argb", VERTEX_USAGE_COLOUR, VERTEX_TYPE_COLOUR, 1, Store::Argb};
constexpr Writer kTexcoord{"vertex_texcoord", VERTEX_USAGE_TEXCOORD, VERTEX_TYPE_FLOAT2, 2, Store::Floats};
constexpr Writer kNormal{"vertex_normal", VERTEX_USAGE_NORMAL, VERTEX_TYPE_FLOAT3, 3, Store::Floats};
// With usage 0 only the type has to match. In a format with a FLOAT2 position and a FLOAT2
// texcoord, the checked vertex_float2 fills whichever of the two comes first in the format and is
// not yet written.
constexpr Writer kFloat1{"vertex_float1", 0, VERTEX_TYPE_FLOAT1, 1, Store::Floats};
constexpr Writer kFloat2{"vertex_float2", 0, VERTEX_TYPE_FLOAT2, 2, Store::Floats};
constexpr Writer kFloat3{"vertex_float3", 0, VERTEX_TYPE_FLOAT3, 3, Store::Floats};
constexpr Writer kFloat4{"vertex_float4", 0, VERTEX_TYPE_FLOAT4, 4, Store::Floats};
constexpr Writer kUbyte4{"vertex_ubyte4", 0, VERTEX_TYPE_UBYTE4, 4, Store::Bytes};

// Integer words keep the low 32 bits of the whole number: an ARGB colour such
// as 0xFF00FF00 is above the signed range and must not saturate.
uint32_t Word(const VMValue* args, int i) { return uint32_t(uint64_t(Real_TruncToInt64(Arg_Real(args, i)))); }

// Writes the writer's values (arguments 1 on) at p.
void StoreValues(const Writer& w, uint8_t* p, const VMValue* args) {
    switch (w.store) {
        case Store::Floats:
            for (int i = 0; i < w.values; ++i) {
                float f = float(Arg_Real(args, 1 + i));
                // memcpy is used because p is a plain byte address, so nothing here depends on its
                // alignment.
                std::memcpy(p + 4 * i, &f, 4);
            }
            break;
        case Store::Colour: {
            uint32_t c = Colour_MakeARGB(Word(args, 1), Arg_Real(args, 2));
            std::memcpy(p, &c, 4);
            break;
        }
        case Store::Argb: {
            uint32_t c = Word(args, 1);
            std::memcpy(p, &c, 4);
            break;
        }
        case Store::Bytes:
            // Each argument keeps its low 8 bits rather than being clamped: 256 stores 0 and -1
            // stores 255.
            for (int i = 0; i < 4; ++i) p[i] = uint8_t(Word(args, 1 + i));
            break;
    }
}

#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

// Strict on purpose of the checked writers: an integer-kind value is refused too, not converted.
bool AllReal(int32_t argc, const VMValue* args) {
    for (int32_t i = 0; i < argc; ++i)
        if (Value_Kind(&args[i]) != VALUE_REAL) return false;
    return true;
}

int32_t IdOf(const VMValue* args) { return Real_TruncToInt32(Arg_Real(args, 0)); }

// Finds the first unwritten element that fits the writer and stores at that element's offset, so
// the elements of a vertex may be written in any order. With a FLOAT3 position at offset 0 and a
// colour at 12 (stride 16), a colour written first lands at writePosition + 12; the position then
// completes the mask, which counts the vertex and advances writePosition by 16.
template <const Writer& W>
ROUTINE(F_WriteChecked) {
    (void)result;
    if (argc != W.values + 1) return Fatal("VERTEX BUILDER: Illegal argument count");
    if (!AllReal(argc, args)) return Fatal("VERTEX BUILDER: Illegal argument type");
    VertexBuilder* b = Vertex_GetBuffer(IdOf(args));
    if (!b || b->frozen) return Fatal("VERTEX BUILDER: Illegal vertex buffer specified.");
    const VertexFormat* f = b->building;
    if (!f) return Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    // Room for a whole vertex is made at its first element. writePosition stays put until the
    // vertex is complete, so the later elements need no check of their own.
    if (b->writtenMask == 0) b->Reserve(uint32_t(f->stride), uint32_t(f->stride));
    const VertexFormatElement* match = nullptr;
    bool any = false;
    for (const VertexFormatElement& e : f->elements) {
        if (e.type != W.type || (W.usage != 0 && e.usage != W.usage)) continue;
        any = true;
        // Each element has its own bit, so a format with two matching elements takes the first
        // call in the first one and the second call in the next. `any` remembers that a match
        // existed, to tell a repeated write from a type the format lacks.
        if (!(b->writtenMask & e.bit)) {
            match = &e;
            break;
        }
    }
    if (!match)
        return Fatal(any ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                         : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    // The address is taken after Reserve, which may move the block, and before writePosition moves
    // on to the next vertex, since the values are stored last.
    uint8_t* p = b->data + b->writePosition + uint32_t(match->offset);
    b->writtenMask |= match->bit;
    if (b->writtenMask == f->mask) {
        b->writtenMask = 0;
        ++b->vertexCount;
        b->writePosition += uint32_t(f->stride);
    }
    StoreValues(W, p, args);
}

// Trusts the game; a call that names no buffer being built is ignored, so
// nothing outside the table or the data block is touched.
template <const Writer& W>
ROUTINE(F_WriteRelease) {
    (void)result, (void)argc;
    VertexBuilder* b = Vertex_GetBuffer(IdOf(args));
    if (!b || !b->data || !b->building) return;
    // The advance comes from the element type, not from the argument count, so vertex_colour moves
    // on by the size of its one word.
    const uint32_t size = uint32_t(VertexFormat_TypeSize(W.type));
    b->Reserve(size, uint32_t(b->building->stride));
    StoreValues(W, b->data + b->writePosition, args);
    b->writePosition += size;
    // Only calls are counted here; nothing compares them with the format's types. A format of
    // three elements counts a vertex at every third call, so the calls must follow the format's
    // order for the bytes to line up.
    if (++b->elementCounter >= b->elementsPerVertex) {
        ++b->vertexCount;
        b->elementCounter = 0;
    }
}

// An existing texture id, a texture-page entry, or -1 for none.
Texture* TextureOf(int64_t reference) {
    if (reference == -1) return nullptr;
    // The range is tested before the value is narrowed to int, so a large 64-bit value cannot wrap
    // round to a valid id.
    if (reference >= 0 && reference <= INT32_MAX && GR_Texture_Exists(int(reference)))
        return GR_Texture_Get_Record(int(reference));
    // Handles start at TPAGE_HANDLE_BASE, far above this threshold, so smaller values skip the
    // lookup. Unlike -1, a value that names no texture is reported, but the draw still goes ahead
    // with null.
    const TPageEntry* entry = reference > 16384 ? GR_TPage_From_Handle(reference) : nullptr;
    Texture* page = entry ? GR_Texture_Get_Record(entry->texture) : nullptr;
    if (!page) DebugConsole->Output("vertex_submit: no texture %lld, drawn untextured\n", (long long)reference);
    return page;
}

// Leaves the builder as it was, so a finished buffer can be submitted again and again without
// being rebuilt. Both submit routines check `finished` first, because f is dereferenced below.
void Submit(VertexBuilder* b, int primitive, Texture* texture) {
    const VertexFormat* f = b->finished;
    if (b->vertexCount <= 0) return;
    // The batch's own quad list is not a kind games name: unknown kinds draw points (1).
    if (primitive == BATCH_QUADLIST) primitive = 1;
    if (b->frozen) {
        Batch_DrawBuffer(primitive, b->vertexCount, texture, b->deviceBuffer);
        return;
    }
    // The vertices are copied into the batch, so the script may refill the buffer afterwards. When
    // no space is given the draw is dropped. The byte count is multiplied as size_t to keep it
    // from overflowing 32 bits.
    void* to = Batch_Alloc(primitive, texture, uint32_t(f->handle), b->vertexCount);
    if (to) std::memcpy(to, b->data, size_t(b->vertexCount) * size_t(f->stride));
}

// The result is set before the checks, so every way out, success included, leaves -1. The texture
// argument may be an integer or a pointer as well as a real; the other two must be reals.
ROUTINE(F_SubmitChecked) {
    Result_Real(result, -1);
    if (argc != 3) return Fatal("vertex_submit: Illegal argument count");
    uint32_t textureKind = Value_Kind(&args[2]);
    if (Value_Kind(&args[0]) != VALUE_REAL || Value_Kind(&args[1]) != VALUE_REAL ||
        (textureKind != VALUE_REAL && textureKind != VALUE_INT32 && textureKind != VALUE_INT64 &&
         textureKind != VALUE_PTR))
        return Fatal("vertex_submit: Illegal argument type");
    VertexBuilder* b = Vertex_GetBuffer(IdOf(args));
    if (!b) return Fatal("vertex_submit: Illegal vertex buffer specified.");
    if (!b->finished) return Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
    int primitive = Real_TruncToInt32(args[1].real);
    if (primitive < 1 || primitive > 5) return Fatal("vertex_submit: Primitive type error.");
    Submit(b, primitive, TextureOf(Arg_GetPointerOrInt(args, 2)));
}

// Unchecked, but never past the table: an id naming no finished buffer draws nothing.
ROUTINE(F_SubmitRelease) {
    Result_Real(result, -1);
    (void)argc;
    VertexBuilder* b = Vertex_GetBuffer(IdOf(args));
    if (!b || !b->finished) return;
    Submit(b, Real_TruncToInt32(Arg_Real(args, 1)), TextureOf(Arg_GetPointerOrInt(args, 2)));
}

// An open buffer is tested for before a frozen one so that it gets its own message. Freeze's
// answer is not passed on: when it fails, a finished buffer keeps its data and is still drawn
// through the batch.
ROUTINE(F_FreezeChecked) {
    Result_Real(result, -1);
    if (argc != 1) return Fatal("vertex_freeze: Illegal argument count");
    if (Value_Kind(&args[0]) != VALUE_REAL) return Fatal("vertex_freeze: Illegal argument type");
    VertexBuilder* b = Vertex_GetBuffer(IdOf(args));
    if (b && b->building) return Fatal("vertex_freeze: must end the vertex builder first");
    if (!b || b->frozen) return Fatal("vertex_freeze: Illegal vertex buffer specified.");
    b->Freeze();
}

ROUTINE(F_FreezeRelease) {
    Result_Real(result, -1);
    (void)argc;
    VertexBuilder* b = Vertex_GetBuffer(IdOf(args));
    if (b && !b->frozen) b->Freeze();
}

ROUTINE(F_CreateBuffer) {
    (void)args;
    Result_Real(result, -1);
    if (argc != 0) return Fatal("vertex_create_buffer: Illegal argument count");
    Result_Real(result, Vertex_CreateBuffer(32768));
}

ROUTINE(F_CreateBufferExt) {
    Result_Real(result, -1);
    if (argc != 1) return Fatal("vertex_create_buffer: Illegal argument count");
    if (Value_Kind(&args[0]) != VALUE_REAL) return Fatal("vertex_create_buffer: Illegal argument type");
    int32_t size = Real_TruncToInt32(args[0].real);
    // The minimum is applied while the size is still signed. A size of -5 becomes 256, where
    // casting it first would ask for almost 4 GB.
    Result_Real(result, Vertex_CreateBuffer(uint32_t(std::max(size, 256))));
}

ROUTINE(F_DeleteBuffer) {
    Result_Real(result, -1);
    if (argc != 1) return Fatal("vertex_delete_buffer: Illegal argument count");
    if (Value_Kind(&args[0]) != VALUE_REAL) return Fatal("vertex_delete_buffer: Illegal argument type");
    if (!Vertex_DeleteBuffer(IdOf(args))) Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
}

ROUTINE(F_Begin) {
    Result_Real(result, 0);
    if (argc != 2) return Fatal("vertex_begin: Illegal argument count");
    if (!AllReal(2, args)) return Fatal("vertex_begin: Illegal argument type");
    VertexBuilder* b = Vertex_GetBuffer(IdOf(args));
    if (!b || b->frozen) return Fatal("vertex_begin: Illegal vertex buffer specified.");
    VertexFormat* f = VertexFormat_Get(Real_TruncToInt32(args[1].real));
    if (!f) return Fatal("vertex_begin: Illegal vertex format specified.");
    // Starting over drops any half-written vertex and the earlier contents but keeps the data
    // block and its capacity, so refilling a buffer of similar size needs no new allocation.
    b->writtenMask = 0;
    b->writePosition = 0;
    b->elementCounter = 0;
    b->vertexCount = 0;
    b->building = f;
    // The release writers compare their call counter with this copy.
    b->elementsPerVertex = f->elementCount;
}

ROUTINE(F_End) {
    Result_Real(result, 0);
    if (argc != 1) return Fatal("vertex_end: Illegal argument count");
    if (Value_Kind(&args[0]) != VALUE_REAL) return Fatal("vertex_end: Illegal argument type");
    VertexBuilder* b = Vertex_GetBuffer(IdOf(args));
    if (!b || b->frozen) return Fatal("vertex_end: Illegal vertex buffer specified.");
    // Only the checked writers set writtenMask, so this catches vertices they left incomplete.
    if (b->writtenMask != 0) return Fatal("vertex_end: Must finish writing vertex before end.");
    // Moving the format from `building` to `finished` closes the buffer to both kinds of writer
    // and opens it to submit and freeze.
    b->finished = b->building;
    b->building = nullptr;
}

// One argument count serves both routines, since changing mode replaces the routine under a name
// and passes no count.
struct WriterPair {
    const char* name;
    BuiltinRoutine checked, release;
    int32_t count;
};

#define WRITER(w) {w.name, F_WriteChecked<w>, F_WriteRelease<w>, w.values + 1}
// The macro adds one argument for the buffer id, so vertex_position_3d is registered with 4.
const WriterPair kWriters[] = {
    WRITER(kPosition), WRITER(kPosition3D), WRITER(kColour), WRITER(kArgb),   WRITER(kTexcoord),
    WRITER(kNormal),   WRITER(kFloat1),     WRITER(kFloat2), WRITER(kFloat3), WRITER(kFloat4),
    WRITER(kUbyte4),   {"vertex_submit", F_SubmitChecked, F_SubmitRelease, 3},
    {"vertex_freeze", F_FreezeChecked, F_FreezeRelease, 1},
};
#undef WRITER

}  // namespace

// Makes sure `bytes` more fit after writePosition. The block may move, so a pointer into `data`
// must be taken again after this call. The sum is 64-bit so that it cannot wrap before it is
// compared.
void VertexBuilder::Reserve(uint32_t bytes, uint32_t stride) {
    uint64_t need = uint64_t(writePosition) + bytes;
    if (need <= capacity) return;
    uint64_t grown = capacity;
    while (grown < need) grown += grown / 2 + stride + (stride == 0 ? bytes : 0);
    // `capacity` is 32 bits wide, so a larger size must not reach the cast below.
    if (grown > UINT32_MAX) OutOfMemoryHandler();
    data = static_cast<uint8_t*>(MEM_REALLOC(data, size_t(grown)));
    capacity = uint32_t(grown);
}

// Moves the finished vertices into a device buffer and gives up the memory copy. On failure `data`
// and the vertex count are untouched.
bool VertexBuilder::Freeze() {
    const VertexFormat* f = finished;
    auto* record = new VertexBufferRecord{};
    // The null test comes first because the format's handle is read in the same condition. The
    // record is value-initialised, so the release below gets defined fields even when creation was
    // never tried.
    if (!f || !VertexBuffer_Create(record, uint32_t(f->handle), vertexCount, 0)) {
        VertexBuffer_Release(record);
        delete record;
        deviceBuffer = nullptr;
        frozen = false;
        return false;
    }
    VertexBuffer_Update(record, data, vertexCount * f->stride);
    deviceBuffer = record;
    frozen = true;
    // Freed only once the upload has read it. From here the checked writers refuse the buffer by
    // `frozen` and the release writers by the null `data`.
    MemoryManager::Free(data);
    data = nullptr;
    return true;
}

int32_t Vertex_CreateBuffer(uint32_t size) {
    auto* b = new VertexBuilder();
    b->data = static_cast<uint8_t*>(MEM_ALLOC(size));
    b->capacity = size;
    // Set again at every creation, which is harmless and means the hook is in place whenever a
    // buffer exists.
    g_GraphicsHooks.freeScriptVertexBuffers = Vertex_ReleaseDeviceBuffers;
    auto empty = std::find(g_buffers.begin(), g_buffers.end(), nullptr);
    if (empty == g_buffers.end()) {
        size_t old = g_buffers.size();
        // The table goes 32, 64, 128 and so on, with new slots null. Resizing invalidates `empty`,
        // so it is recomputed as the first new slot, whose index is the old size.
        g_buffers.resize(old == 0 ? 32 : old * 2, nullptr);
        empty = g_buffers.begin() + std::ptrdiff_t(old);
    }
    *empty = b;
    return int32_t(empty - g_buffers.begin());
}

VertexBuilder* Vertex_GetBuffer(int32_t id) {
    return id >= 0 && size_t(id) < g_buffers.size() ? g_buffers[size_t(id)] : nullptr;
}

bool Vertex_DeleteBuffer(int32_t id) {
    VertexBuilder* b = Vertex_GetBuffer(id);
    if (!b) return false;
    MemoryManager::Free(b->data);
    FreeDeviceBuffer(b);
    delete b;
    // The slot is cleared rather than erased, because erasing would shift the ids of all later
    // buffers.
    g_buffers[size_t(id)] = nullptr;
    return true;
}

void Vertex_ReleaseDeviceBuffers() {
    // Only the device copies go; the builders stay in the table and their ids remain taken.
    for (VertexBuilder* b : g_buffers)
        if (b) FreeDeviceBuffer(b);
}

void Vertex_FreeAll() {
    // The table holds raw pointers, so each builder must be deleted before the clear. Ids start
    // from 0 again afterwards.
    for (size_t i = 0; i < g_buffers.size(); ++i) Vertex_DeleteBuffer(int32_t(i));
    g_buffers.clear();
    g_buffers.shrink_to_fit();
}

// Which routines the writers are registered with: the mode is set at every
// package start, and the search for each name is the cost, not the swap.
namespace {
// Has to agree with the routines actually registered, since Vertex_SetValidatingMode returns early
// when the mode appears unchanged.
bool g_writersValidating = true;
}  // namespace

void Vertex_SetValidatingMode(bool validating) {
    if (validating == g_writersValidating) return;
    g_writersValidating = validating;
    for (const WriterPair& w : kWriters) Code_Function_Replace(w.name, validating ? w.checked : w.release);
}

void Vertex_SetReleaseMode(bool release) { Vertex_SetValidatingMode(!release); }

void InitVertexFunctions() {
    Code_Function_Register("vertex_create_buffer", F_CreateBuffer, 0);
    Code_Function_Register("vertex_create_buffer_ext", F_CreateBufferExt, 1);
    Code_Function_Register("vertex_delete_buffer", F_DeleteBuffer, 1);
    Code_Function_Register("vertex_begin", F_Begin, 2);
    Code_Function_Register("vertex_end", F_End, 1);
    // The checked routines are registered first, and the flag is reset to match. If it stayed
    // false after an earlier release mode, a later request for release mode would be skipped and
    // the checked writers would remain.
    for (const WriterPair& w : kWriters) Code_Function_Register(w.name, w.checked, w.count);
    g_writersValidating = true;
}
