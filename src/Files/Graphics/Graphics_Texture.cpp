// The texture table, page-entry handles and the textured quads. Every draw
// writes its vertices straight into the batcher's block for its texture.
#include "Files/Graphics/Graphics_Texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_PageDecode.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DDS_Main.h"
#include "Files/Graphics_API/GIF_Main.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/Graphics_API/PageImage_Main.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3D9/D3D9Shim.h"

namespace {

// Free indices, lowest on top, each held once: taken off when it is filled
// and put back when it is freed, so a table made and freed millions of times
// holds no more of them than it has free.
// Its room grows with the table it serves, when the table grows: freeing
// thousands of textures then asks the allocator for no large block (each
// such request sorts every small block freed so far).
class FreeIndices {
public:
    bool empty() const { return m_heap.empty(); }
    size_t size() const { return m_heap.size(); }
    size_t top() const { return m_heap.front(); }
    void push(size_t index) {
        m_heap.push_back(index);
        std::push_heap(m_heap.begin(), m_heap.end(), std::greater<size_t>());
    }
    void pop() {
        std::pop_heap(m_heap.begin(), m_heap.end(), std::greater<size_t>());
        m_heap.pop_back();
    }
    void RoomFor(size_t count) {
        if (m_heap.capacity() < count) m_heap.reserve(std::max(count, 2 * m_heap.capacity()));
    }

private:
    std::vector<size_t> m_heap;
};

std::vector<TextureEntry*> g_table;
// The free slots of the table: a new texture takes the lowest without a walk
// over the slots in use.
FreeIndices g_freeSlots;
bool g_cornerIds = false;

std::vector<TPageEntry*> g_handles;                    // index = handle - base; null when free
std::unordered_map<TPageEntry*, size_t> g_handleIndex;  // entry -> index
FreeIndices g_freeHandles;                             // the null places of g_handles

// The package's entries as read from its bytes, by where they sit there; a
// deque keeps each record where it is while more are read.
std::deque<TPageEntry> g_packageEntries;
std::unordered_map<const uint8_t*, TPageEntry*> g_packageIndex;

// --- image decoding for the device layer ------------------------------------

// The file-format codes the image info reports, by format.
constexpr int kFileBMP = 0, kFileJPEG = 1, kFileTGA = 2, kFilePNG = 3, kFileDDS = 4, kFilePPM = 5, kFileDIB = 6,
              kFileHDR = 7;

int FileFormatCode(PageImageFormat format) {
    switch (format) {
        case PageImageFormat::BMP: return kFileBMP;
        case PageImageFormat::DIB: return kFileDIB;
        case PageImageFormat::TGA: return kFileTGA;
        case PageImageFormat::PNM: return kFilePPM;
        case PageImageFormat::HDR: return kFileHDR;
        default: return kFileJPEG;
    }
}

// Set while a package page decodes: its refusal goes there, for the loader
// to name the page with it, rather than on the console.
std::string* g_pageRefusal = nullptr;

// An image that does not decode says why, on the terminal too (the game sees
// only an image that draws nothing): a package page's reason goes to the
// page loader, which names the page with it; any other image's is said
// here. The PNG decoder logs its own words on the debug console as well.
Texture* DecodeImage(const void* data, size_t size, ImageInfo* info, int /*formatCode*/, int flags) {
    if (!data || size < 4 || size > 0x7FFFFFFF) return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(data);
    int w = 0, h = 0;
    uint32_t* pixels = nullptr;
    bool png = false;
    const char* name = nullptr;
    std::string why;
    int fileFormat = kFileJPEG;
    if (size >= 8 && bytes[0] == 0x89 && std::memcmp(bytes + 1, "PNG", 3) == 0) {
        png = true;
        name = "PNG";
        fileFormat = kFilePNG;
        pixels = DecodePNG(bytes, int(size), &w, &h, false);
        if (!pixels) why = PNG_LastFailure();
    } else if (bytes[0] == 0xFF && bytes[1] == 0xD8) {
        name = "JPEG";
        pixels = DecodeJPEG(bytes, int(size), &w, &h);
    } else if (std::memcmp(bytes, "GIF8", 4) == 0) {
        name = "GIF";
        pixels = DecodeGIF(bytes, int(size), &w, &h);
    } else if (IsDDS(bytes, int(size))) {
        name = "DDS";
        fileFormat = kFileDDS;
        pixels = DecodeDDS(bytes, int(size), &w, &h);
    } else {
        const PageImageFormat format = PageImage_Identify(bytes, int(size));
        name = format == PageImageFormat::None ? nullptr : PageImage_FormatName(format);
        fileFormat = FileFormatCode(format);
        pixels = DecodePageImage(bytes, int(size), &w, &h, &why);
    }
    // The first bytes of an image of no known format say what it might be.
    char begins[16];
    std::snprintf(begins, sizeof begins, "%02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3]);
    if (!pixels && g_pageRefusal) {
        if (name) *g_pageRefusal = std::string("as ") + name + (why.empty() ? "" : " (" + why + ")");
        else *g_pageRefusal = "(" + why + "; it begins " + begins + ")";
    } else if (!pixels && name && !png) {
        Console_Notice("Image could not be decoded as %s%s%s\n", name, why.empty() ? "" : ": ", why.c_str());
    } else if (!pixels && !name) {
        Console_Notice("Image could not be decoded: %s (it begins %s)\n", why.c_str(), begins);
    }
    Texture* t = nullptr;
    if (pixels && w > 0 && h > 0)
        t = (flags & TEXTURE_LOAD_FIXED) ? Texture_CreateFixed(pixels, w, h, 6)
                                         : Texture_CreateFromPixels(pixels, w, h, nullptr);
    if (t && info) {
        *info = ImageInfo{};
        info->width = w;
        info->height = h;
        info->bits = 32;
        info->mipLevels = 1;
        info->formatCode = 6;
        info->fileFormat = fileFormat;
    }
    if (png) FreeDecodedPNG();
    else if (pixels) MemoryManager::Free(pixels);
    return t;
}

void EnsureDecoder() { GR_Texture_Ensure_Decoder(); }

// Every use of an id passes here: a page still decoding is finished first,
// and one that could not be decoded reads as no texture.
[[gnu::noinline]] TextureEntry* PendingEntry(int id, TextureEntry* e) {
    if (e->pending == TEXTURE_PAGE_DECODING) GR_Page_Finish(id);
    return e->pending ? nullptr : e;
}
inline TextureEntry* Entry(int id) {
    if (id < 0 || size_t(id) >= g_table.size()) return nullptr;
    TextureEntry* e = g_table[size_t(id)];
    if (!e || !e->inUse) return nullptr;
    return e->pending == 0 ? e : PendingEntry(id, e);
}

// The lowest free slot, off the free heap: its caller fills it at once.
// -1 (reported) when every id is in use.
int TakeSlot() {
    const int slot = GR_Texture_Alloc_Slot();
    if (slot >= 0) g_freeSlots.pop();
    return slot;
}

// Entry sizes fit the table's 16-bit fields; texel sizes follow the texture
// as allocated, so an image smaller than its power-of-two texture maps right.
// Every maker asks for room before it makes a device texture; a texture
// that finds none all the same goes again.
int Fill(Texture* t, int width, int height) {
    int id = TakeSlot();
    if (id < 0) {
        Texture_Free(t);
        return -1;
    }
    TextureEntry* e = g_table[size_t(id)];
    e->texture = t;
    e->pending = 0;
    e->width = int16_t(std::clamp(width, 0, 32767));
    e->height = int16_t(std::clamp(height, 0, 32767));
    e->texelWidth = 1.0f / float(Texture_Width(t));
    e->texelHeight = 1.0f / float(Texture_Height(t));
    e->inUse = 1;
    return id;
}

int FromLoader(const void* data, size_t size, int flags) {
    if (!GR_Texture_Room()) return -1;
    EnsureDecoder();
    ImageInfo info{};
    Texture* t = Texture_LoadFromMemory(data, size, &info, 6, flags);
    if (!t) return -1;
    return Fill(t, info.width, info.height);
}

// --- vertex helpers ------------------------------------------------------------

uint32_t WhiteWithDrawAlpha() { return uint32_t(GR_Get_Alpha_Byte()) << 24 | 0xFFFFFFu; }

// Alpha byte rounded to nearest, for the draws that round.
uint32_t ColourRounded(uint32_t colour, double alpha) {
    double a = alpha * 255.0;
    int byte = !(a > 0.0) ? 0 : a >= 255.0 ? 255 : int(std::lround(a));
    return Colour_To_ARGB(colour, byte);
}

uint32_t WithCorner(uint32_t colour, int corner) {
    if (!g_cornerIds) return colour;
    return (colour & ~0x00010001u) | uint32_t(corner & 1) | uint32_t(corner >> 1) << 16;
}

struct Quad {
    float x[4], y[4];  // TL, TR, BR, BL
};

// Corners (left, top)-(right, bottom) about (x, y), turned by angle when its
// size reaches the threshold.
Quad Place(float x, float y, float left, float top, float right, float bottom, float angle, float threshold) {
    Quad q;
    const float px[4] = {left, right, right, left};
    const float py[4] = {top, top, bottom, bottom};
    if (threshold > 0 && std::fabs(angle) >= threshold) {
        const float c = std::cos(angle), s = std::sin(angle);
        for (int i = 0; i < 4; ++i) {
            q.x[i] = x + px[i] * c + py[i] * s;
            q.y[i] = y - px[i] * s + py[i] * c;
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            q.x[i] = x + px[i];
            q.y[i] = y + py[i];
        }
    }
    return q;
}

constexpr int TL = 0, TR = 1, BR = 2, BL = 3;
constexpr int kListOrder[6] = {TL, TR, BR, BR, BL, TL};
constexpr int kPartOrder[6] = {TL, TR, BL, TR, BR, BL};
constexpr int kFanOrder[4] = {TL, TR, BR, BL};

// One colour as the batch's quad, TL TR BR BL: the sprite draw's path.
bool EmitQuad(Texture* texture, const Quad& q, float u1, float v1, float u2, float v2, uint32_t colour,
              bool cornerIds) {
    auto* v = static_cast<VertexXYZCUV*>(Batch_Alloc(BATCH_QUADLIST, texture, 24, 4));
    if (!v) return false;
    const float z = GR_3D_Get_Depth();
    uint32_t c[4] = {colour, colour, colour, colour};
    if (cornerIds && g_cornerIds)
        for (int i = 0; i < 4; ++i) c[i] = WithCorner(colour, i);
    v[0] = VertexXYZCUV{q.x[TL], q.y[TL], z, c[TL], u1, v1};
    v[1] = VertexXYZCUV{q.x[TR], q.y[TR], z, c[TR], u2, v1};
    v[2] = VertexXYZCUV{q.x[BR], q.y[BR], z, c[BR], u2, v2};
    v[3] = VertexXYZCUV{q.x[BL], q.y[BL], z, c[BL], u1, v2};
    return true;
}

// Writes a quad as a list (6) or fan (4) in the given corner order. The list
// order TL TR BR / BR BL TL is the batch's quad (TL TR BR BL), drawn as the
// same triangles from four vertices.
bool Emit(Texture* texture, const Quad& q, float u1, float v1, float u2, float v2, const uint32_t colours[4],
          const int* order, int count, bool cornerIds) {
    int primitive = count == 4 ? int(D3DPT_TRIANGLEFAN) : int(D3DPT_TRIANGLELIST);
    if (order == kListOrder) {
        primitive = BATCH_QUADLIST;
        order = kFanOrder;
        count = 4;
    }
    auto* v = static_cast<VertexXYZCUV*>(Batch_Alloc(primitive, texture, 24, count));
    if (!v) return false;
    const float us[4] = {u1, u2, u2, u1};
    const float vs[4] = {v1, v1, v2, v2};
    const float z = GR_3D_Get_Depth();
    for (int i = 0; i < count; ++i) {
        const int c = order[i];
        const uint32_t colour = cornerIds ? WithCorner(colours[c], c) : colours[c];
        v[i] = VertexXYZCUV{q.x[c], q.y[c], z, colour, us[c], vs[c]};
    }
    return true;
}

bool Emit(Texture* texture, const Quad& q, float u1, float v1, float u2, float v2, uint32_t colour, const int* order,
          int count, bool cornerIds) {
    if (order == kListOrder) return EmitQuad(texture, q, u1, v1, u2, v2, colour, cornerIds);
    const uint32_t colours[4] = {colour, colour, colour, colour};
    return Emit(texture, q, u1, v1, u2, v2, colours, order, count, cornerIds);
}

// The page entry's texture, or null when the entry or its id is not valid.
TextureEntry* PageOf(const TPageEntry* entry) { return entry ? Entry(entry->texture) : nullptr; }

// One axis of an entry: its source on the page and its target in the frame.
struct Span {
    int source, sourceSize, target, targetSize;
};
// Cut to a page side: false when nothing of it lies on the page.
bool CutToPage(Span* a, int side) {
    if (a->sourceSize <= 0) return true;
    const int before = std::max(0, -a->source), after = std::max(0, a->source + a->sourceSize - side);
    if (before == 0 && after == 0) return true;
    if (before + after >= a->sourceSize) return false;
    const int64_t targetBefore = int64_t(before) * a->targetSize / a->sourceSize;
    const int64_t targetAfter = int64_t(after) * a->targetSize / a->sourceSize;
    a->source += before;
    a->sourceSize -= before + after;
    a->target += int(targetBefore);
    a->targetSize -= int(targetBefore + targetAfter);
    return a->targetSize > 0;
}

// The entry as its page holds it: a source rectangle past the page's edges
// has no pixels there (the sampler would reach the page's other side, other
// images), so it is cut to the page and its target loses the same share. An
// entry on its page stays whole; false when the page holds nothing of it.
bool OnPage(const TPageEntry* entry, const TextureEntry* page, TPageEntry* held) {
    *held = *entry;
    Span x{entry->sourceX, entry->sourceWidth, entry->targetX, entry->targetWidth};
    Span y{entry->sourceY, entry->sourceHeight, entry->targetY, entry->targetHeight};
    if (!CutToPage(&x, page->width) || !CutToPage(&y, page->height)) return false;
    held->sourceX = int16_t(x.source), held->sourceWidth = int16_t(x.sourceSize);
    held->targetX = int16_t(x.target), held->targetWidth = int16_t(x.targetSize);
    held->sourceY = int16_t(y.source), held->sourceHeight = int16_t(y.sourceSize);
    held->targetY = int16_t(y.target), held->targetHeight = int16_t(y.targetSize);
    return true;
}

// Whole numbers toward zero; out-of-range values do not wrap.
float Trunc(double v) { return float(std::trunc(v)); }

// The trimmed-border rule shared by the part and general entry draws: moves
// the anchor past the trimmed amount and cuts the part to the stored image.
struct Trimmed {
    float x, y, width, height, sx, sy;
};
bool TrimPart(const TPageEntry* e, float left, float top, float width, float height, float x, float y, float xscale,
              float yscale, float angle, Trimmed* out) {
    const double c = std::cos(double(angle)), s = std::sin(double(angle));
    float sx, sy;
    if (e->targetX > left) {
        const float d = float(e->targetX) - left;
        width -= d;
        sx = 0;
        x += Trunc(d * c * xscale);
        y -= Trunc(d * s * yscale);
    } else {
        sx = left - float(e->targetX);
    }
    if (e->targetY > top) {
        const float d = float(e->targetY) - top;
        height -= d;
        sy = 0;
        x += Trunc(d * s * xscale);
        y += Trunc(d * c * yscale);
    } else {
        sy = top - float(e->targetY);
    }
    // Never past the stored image: the rest of the page belongs to other images.
    width = std::min(width, float(e->targetWidth) - sx);
    height = std::min(height, float(e->targetHeight) - sy);
    if (!(width > 0) || !(height > 0)) return false;
    *out = Trimmed{x, y, width, height, sx, sy};
    return true;
}

}  // namespace

void GR_Texture_Ensure_Decoder() {
    static bool installed = false;
    if (!installed) Texture_SetDecodeHook(DecodeImage);
    installed = true;
}

// --- texture table ------------------------------------------------------------

const char* const TEXTURE_LIMIT_MESSAGE =
    "Cannot make a texture: the game already holds 1048576 textures, the most it can hold at once";

bool GR_Texture_Has_Room() { return !g_freeSlots.empty() || g_table.size() < size_t(TEXTURE_ID_LIMIT); }

namespace {
uint64_t g_refusals = 0;
}

bool GR_Texture_Room() {
    if (GR_Texture_Has_Room()) return true;
    ++g_refusals;
    Code_Error_Report(TEXTURE_LIMIT_MESSAGE, 0);
    return false;
}

uint64_t GR_Texture_Refusals() { return g_refusals; }

// The slot stays on the free heap, and is handed out again, until a
// texture fills it.
int GR_Texture_Alloc_Slot() {
    if (!GR_Texture_Room()) return -1;
    if (g_freeSlots.empty()) {
        g_table.push_back(new TextureEntry{});
        g_freeSlots.RoomFor(g_table.capacity());
        g_freeSlots.push(g_table.size() - 1);
    }
    return int(g_freeSlots.top());
}

int GR_Texture_Create(int width, int height, bool renderTarget) {
    if (!GR_Texture_Room()) return -1;
    Texture* t = Texture_Create(width, height, 1, renderTarget ? 1 : 0, 6);
    if (!t) return -1;
    return Fill(t, width, height);
}

int GR_Texture_Register(Texture* texture, int width, int height) {
    if (!texture || width <= 0 || height <= 0) return -1;
    int id = TakeSlot();
    if (id < 0) return -1;
    TextureEntry* e = g_table[size_t(id)];
    e->texture = texture;
    e->pending = 0;
    e->width = int16_t(std::min(width, 32767));
    e->height = int16_t(std::min(height, 32767));
    e->texelWidth = 1.0f / float(width);
    e->texelHeight = 1.0f / float(height);
    e->inUse = 1;
    return id;
}

int GR_Texture_Create_From_Pixels(int width, int height, const void* data, size_t size) {
    if (!data || width <= 0 || height <= 0) return -1;
    if (!GR_Texture_Room()) return -1;
    if (size_t(width) * size_t(height) * 4 == size) {
        Texture* t = Texture_CreateFromPixels(data, width, height, nullptr);
        if (!t) return -1;
        return Fill(t, width, height);
    }
    EnsureDecoder();
    ImageInfo info{};
    Texture* t = Texture_LoadFromMemory(data, size, &info, 6, 0);
    if (!t) return -1;
    return Fill(t, width, height);
}

int GR_Texture_Create_From_TXTR(const uint8_t* image, int length, int /*unused*/, int flags, std::string* refusal) {
    if (refusal) refusal->clear();
    if (!image || length <= 0) return -1;
    if (!GR_Texture_Room()) {
        if (refusal) *refusal = "(every texture id is in use)";
        return -1;
    }
    g_pageRefusal = refusal;
    // Nothing writes a page's pixels after the load: the device's texture holds them alone.
    const int id = FromLoader(image, size_t(length), (flags & 1) | TEXTURE_LOAD_FIXED);
    g_pageRefusal = nullptr;
    return id;
}

int GR_Texture_Create_From_Image(const void* data, size_t size) { return FromLoader(data, size, 0); }

int GR_Texture_Create_From_Decoded(const uint32_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return -1;
    if (!GR_Texture_Room()) return -1;
    Texture* t = Texture_CreateFromPixels(pixels, width, height, nullptr);
    if (!t) return -1;
    return Fill(t, width, height);
}

int GR_Texture_Register_Pending(Texture* texture, int width, int height) {
    const int id = Fill(texture, width, height);
    if (id < 0) return -1;
    g_table[size_t(id)]->pending = TEXTURE_PAGE_DECODING;
    return id;
}

TextureEntry* GR_Texture_Slot(int id) {
    return id >= 0 && size_t(id) < g_table.size() && g_table[size_t(id)]->inUse ? g_table[size_t(id)] : nullptr;
}

int GR_Texture_Create_From_Bitmap32(const CBitmap32* bitmap) {
    if (!bitmap || !bitmap->IsValid()) return -1;
    Bitmap32Data d = bitmap->GetData();
    return GR_Texture_Create_From_Pixels(bitmap->GetWidth(), bitmap->GetHeight(), d.pixels,
                                         size_t(bitmap->GetWidth()) * size_t(bitmap->GetHeight()) * 4);
}

int GR_Texture_Create_From_TBitmap(TBitmap* bitmap, bool removeBackground, bool smoothEdges) {
    if (!bitmap) return -1;
    CBitmap32* b = CBitmap32::CBitmap32_TBitmap(bitmap, removeBackground, smoothEdges);
    int id = GR_Texture_Create_From_Bitmap32(b);
    delete b;
    return id;
}

int GR_Texture_Create_From_Alpha8(int width, int height, const uint8_t* coverage) {
    if (!coverage || width <= 0 || height <= 0 || width > Texture_GetMaxSize() || height > Texture_GetMaxSize())
        return -1;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(coverage[i]) << 24 | 0x00FFFFFFu;
    int id = GR_Texture_Create(width, height, false);
    if (id < 0) return -1;
    if (!Texture_Upload(g_table[size_t(id)]->texture, 0, width, height, pixels.data())) {
        GR_Texture_Free(id);
        return -1;
    }
    return id;
}

void GR_Texture_Upload_Pixels(int id, const void* pixels) {
    TextureEntry* e = Entry(id);
    if (e && e->texture) Texture_Upload(e->texture, 0, e->width, e->height, pixels);
}

bool GR_Texture_Exists(int id) { return Entry(id) != nullptr; }

Texture* GR_Texture_Get_Record(int id) {
    TextureEntry* e = Entry(id);
    return e ? e->texture : nullptr;
}

TextureEntry* GR_Texture_Get_Entry(int id) { return Entry(id); }

TextureEntry* GR_Texture_Free(int id) {
    if (id < 0 || size_t(id) >= g_table.size()) return nullptr;
    TextureEntry* e = g_table[size_t(id)];
    if (e->inUse && e->pending == TEXTURE_PAGE_DECODING) GR_Page_Drop(id);  // its decoder writes into the copy
    if (e->inUse && e->texture) Texture_Free(e->texture);
    if (e->inUse) g_freeSlots.push(size_t(id));
    e->texture = nullptr;
    e->inUse = 0;
    e->pending = 0;
    return e;
}

float GR_Texture_Get_Width(int id) {
    TextureEntry* e = Entry(id);
    return e ? e->texelWidth * float(e->width) : 1.0f;
}

float GR_Texture_Get_Height(int id) {
    TextureEntry* e = Entry(id);
    return e ? e->texelHeight * float(e->height) : 1.0f;
}

void GR_Texture_Preload(int id) { Texture_Preload(GR_Texture_Get_Record(id)); }

// The OpenGL device keeps the priority on the texture but has no residency
// ranking to apply it to; the first call says so once.
void GR_Texture_Set_Priority(int id, int priority) {
    static bool told = false;
    if (!told) {
        DebugConsole->Output("texture_set_priority: the OpenGL device has no texture priorities; kept, no effect\n");
        told = true;
    }
    Texture_SetPriority(GR_Texture_Get_Record(id), uint32_t(priority));
}

void GR_Texture_Bind(int id) { Texture_Bind(g_BaseTextureStage, GR_Texture_Get_Record(id)); }

void GR_Texture_Flush() {}

int GR_Texture_Count() { return int(g_table.size()); }

size_t GR_Texture_Free_Slots_Held() { return g_freeSlots.size(); }

int GR_Texture_Take_Empty() {
    const int id = TakeSlot();
    if (id < 0) return -1;
    TextureEntry* e = g_table[size_t(id)];
    *e = TextureEntry{};
    e->inUse = 1;
    return id;
}

void GR_Texture_Clear_Table() {
    EnsureDecoder();
    GR_Page_StopAll();
    for (TextureEntry* e : g_table) delete e;
    std::vector<TextureEntry*>().swap(g_table);  // its room too: the free heap takes as much again when it next grows
    g_freeSlots = {};
}

void GR_Texture_Free_All() {
    GR_Page_StopAll();  // no decoder may still write into a copy freed here
    for (TextureEntry* e : g_table) {
        if (e->inUse && e->texture) Texture_Free(e->texture);
        delete e;
    }
    std::vector<TextureEntry*>().swap(g_table);
    g_freeSlots = {};
    GR_TPage_Forget_All();
    GR_Surface_Free_All();
}

void GR_Texture_FreeAll() { GR_Texture_Free_All(); }

// --- page-entry handles ---------------------------------------------------------

TPageEntry GR_TPage_Read(const uint8_t* bytes) {
    int16_t f[11];
    for (int i = 0; i < 11; ++i) f[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
    return TPageEntry{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], int32_t(f[10])};
}

TPageEntry* GR_TPage_From_Package(const uint8_t* bytes) {
    if (!bytes) return nullptr;
    auto [it, fresh] = g_packageIndex.try_emplace(bytes, nullptr);
    if (fresh) it->second = &g_packageEntries.emplace_back(GR_TPage_Read(bytes));
    return it->second;
}

void GR_TPage_Release_Package() {
    for (TPageEntry& e : g_packageEntries) GR_TPage_Forget(&e);
    g_packageEntries.clear();
    g_packageIndex.clear();
}

size_t GR_TPage_Package_Count() { return g_packageEntries.size(); }

namespace {
int64_t g_handleLimit = TPAGE_HANDLE_LIMIT;
}

const char* const TPAGE_HANDLE_LIMIT_MESSAGE =
    "Cannot give a texture page a handle: the game already holds 15728640 handles, the most it can hold at once";

void GR_TPage_Set_Handle_Limit(int64_t limit) { g_handleLimit = limit > 0 ? limit : TPAGE_HANDLE_LIMIT; }

int64_t GR_TPage_Handle(TPageEntry* entry) {
    if (!entry) return -1;
    auto it = g_handleIndex.find(entry);
    if (it != g_handleIndex.end()) return TPAGE_HANDLE_BASE + int64_t(it->second);
    // The lowest free handle, without a walk over those in use.
    const size_t index = g_freeHandles.empty() ? g_handles.size() : g_freeHandles.top();
    if (TPAGE_HANDLE_BASE + int64_t(index) >= g_handleLimit) {
        // Said, not only answered: the -1 names no texture, and the game
        // would otherwise draw nothing without knowing why.
        Code_Error_Report(TPAGE_HANDLE_LIMIT_MESSAGE, 0);
        return -1;
    }
    if (index == g_handles.size()) {
        g_handles.push_back(entry);
        g_freeHandles.RoomFor(g_handles.capacity());
    } else {
        g_freeHandles.pop();
        g_handles[index] = entry;
    }
    g_handleIndex.emplace(entry, index);
    return TPAGE_HANDLE_BASE + int64_t(index);
}

TPageEntry* GR_TPage_From_Handle(int64_t handle) {
    if (handle < TPAGE_HANDLE_BASE || handle - TPAGE_HANDLE_BASE >= int64_t(g_handles.size())) return nullptr;
    return g_handles[size_t(handle - TPAGE_HANDLE_BASE)];
}

void GR_TPage_Forget(TPageEntry* entry) {
    auto it = g_handleIndex.find(entry);
    if (it == g_handleIndex.end()) return;
    g_handles[it->second] = nullptr;
    g_freeHandles.push(it->second);
    g_handleIndex.erase(it);
}

void GR_TPage_Forget_All() {
    g_handles.clear();
    g_handleIndex.clear();
    g_freeHandles = {};
}

size_t GR_TPage_Free_Handles_Held() { return g_freeHandles.size(); }

TextureReference GR_Texture_Resolve(int64_t value) {
    TextureReference r;
    if (value == -1) {
        r.valid = true;
    } else if (GR_Texture_Exists(int(std::clamp<int64_t>(value, -2, INT32_MAX)))) {
        r.id = int(value);
        r.valid = true;
    } else if (TPageEntry* e = GR_TPage_From_Handle(value)) {
        r.entry = e;
        r.id = e->texture;
        r.valid = true;
    }
    return r;
}

void GR_Set_Corner_Ids(bool on) { g_cornerIds = on; }
bool GR_Get_Corner_Ids() { return g_cornerIds; }

// --- drawing ----------------------------------------------------------------------

bool GR_Quad_Build(Texture* texture, const float corners[8], float u1, float v1, float u2, float v2,
                   const uint32_t colours[4]) {
    Quad q;
    for (int i = 0; i < 4; ++i) {
        q.x[i] = corners[2 * i];
        q.y[i] = corners[2 * i + 1];
    }
    return Emit(texture, q, u1, v1, u2, v2, colours, kListOrder, 6, true);
}

bool GR_Texture_Draw(int id, float x, float y) {
    TextureEntry* e = Entry(id);
    if (!e) return false;
    Quad q = Place(x, y, 0, 0, e->width, e->height, 0, 0);
    return Emit(e->texture, q, 0, 0, e->width * e->texelWidth, e->height * e->texelHeight, WhiteWithDrawAlpha(),
                kListOrder, 6, true);
}

bool GR_TPage_Draw(TPageEntry* entry, float x, float y) {
    TextureEntry* page = PageOf(entry);
    if (!page) return false;
    if (entry->targetWidth == 0) entry->targetWidth = 1;
    if (entry->targetHeight == 0) entry->targetHeight = 1;
    TPageEntry held;
    if (!OnPage(entry, page, &held)) return false;
    entry = &held;
    Quad q = Place(x, y, entry->targetX, entry->targetY, entry->targetX + entry->targetWidth,
                   entry->targetY + entry->targetHeight, 0, 0);
    return Emit(page->texture, q, entry->sourceX * page->texelWidth, entry->sourceY * page->texelHeight,
                (entry->sourceX + entry->sourceWidth) * page->texelWidth,
                (entry->sourceY + entry->sourceHeight) * page->texelHeight, WhiteWithDrawAlpha(), kListOrder, 6,
                true);
}

bool GR_TPage_Draw_Pos(TPageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                       float y4, uint32_t colour, double alpha) {
    TextureEntry* page = PageOf(entry);
    if (!page) return false;
    const Quad q{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    return Emit(page->texture, q, entry->sourceX * page->texelWidth, entry->sourceY * page->texelHeight,
                (entry->sourceX + entry->sourceWidth) * page->texelWidth,
                (entry->sourceY + entry->sourceHeight) * page->texelHeight, Colour_MakeARGB(colour, alpha),
                kListOrder, 6, true);
}

bool GR_Texture_Draw_Ext(int id, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                         float angle, uint32_t colour, double alpha) {
    TextureEntry* e = Entry(id);
    if (!e) return false;
    if (e->width == 0 || e->height == 0) {
        e->width = e->height = 8;
        e->texelWidth = e->texelHeight = 0.125f;
    }
    const float left = -xorigin * xscale, top = -yorigin * yscale;
    Quad q = Place(x, y, left, top, left + e->width * xscale, top + e->height * yscale, angle, 0.001f);
    return Emit(e->texture, q, 0, 0, e->width * e->texelWidth, e->height * e->texelHeight,
                Colour_MakeARGB(colour, alpha), kListOrder, 6, false);
}

bool GR_TPage_Draw_Ext(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                       float angle, uint32_t colour, double alpha) {
    TextureEntry* page = PageOf(entry);
    if (!page) return false;
    if (entry->targetWidth == 0) entry->targetWidth = 1;
    if (entry->targetHeight == 0) entry->targetHeight = 1;
    TPageEntry held;
    if (!OnPage(entry, page, &held)) return false;
    entry = &held;
    const float left = (entry->targetX - xorigin) * xscale, top = (entry->targetY - yorigin) * yscale;
    Quad q = Place(x, y, left, top, left + entry->targetWidth * xscale, top + entry->targetHeight * yscale, angle,
                   0.001f);
    return Emit(page->texture, q, entry->sourceX * page->texelWidth, entry->sourceY * page->texelHeight,
                (entry->sourceX + entry->sourceWidth) * page->texelWidth,
                (entry->sourceY + entry->sourceHeight) * page->texelHeight, Colour_MakeARGB(colour, alpha),
                kListOrder, 6, true);
}

bool GR_Texture_Draw_Part(int id, float left, float top, float width, float height, float x, float y, float xscale,
                          float yscale, float angle, uint32_t colour, double alpha) {
    TextureEntry* e = Entry(id);
    if (!e) return false;
    Quad q = Place(x, y, 0, 0, width * xscale, height * yscale, angle, 0.001f);
    return Emit(e->texture, q, left * e->texelWidth, top * e->texelHeight, (left + width) * e->texelWidth,
                (top + height) * e->texelHeight, Colour_MakeARGB(colour, alpha), kFanOrder, 4, false);
}

bool GR_TPage_Draw_Part(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                        float xscale, float yscale, float angle, uint32_t colour, double alpha) {
    TextureEntry* page = PageOf(entry);
    if (!page || entry->targetWidth <= 0 || entry->targetHeight <= 0) return false;
    TPageEntry held;
    if (!OnPage(entry, page, &held)) return false;
    entry = &held;
    Trimmed t;
    if (!TrimPart(entry, left, top, width, height, x, y, xscale, yscale, angle, &t)) return false;
    Quad q = Place(t.x, t.y, 0, 0, t.width * xscale, t.height * yscale, angle, 0.001f);
    const float rx = float(entry->sourceWidth) / float(entry->targetWidth);
    const float ry = float(entry->sourceHeight) / float(entry->targetHeight);
    const float u1 = entry->sourceX + rx * t.sx, v1 = entry->sourceY + ry * t.sy;
    return Emit(page->texture, q, u1 * page->texelWidth, v1 * page->texelHeight,
                (u1 + rx * t.width) * page->texelWidth, (v1 + ry * t.height) * page->texelHeight,
                Colour_MakeARGB(colour, alpha), kPartOrder, 6, true);
}

bool GR_Texture_Draw_General(int id, float left, float top, float width, float height, float x, float y,
                             float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, double alpha) {
    TextureEntry* e = Entry(id);
    if (!e) return false;
    Quad q = Place(x, y, 0, 0, width * xscale, height * yscale, angle, 0.01f);
    const uint32_t colours[4] = {Colour_MakeARGB(c1, alpha), Colour_MakeARGB(c2, alpha), Colour_MakeARGB(c3, alpha),
                                 Colour_MakeARGB(c4, alpha)};
    return Emit(e->texture, q, left * e->texelWidth, top * e->texelHeight, (left + width) * e->texelWidth,
                (top + height) * e->texelHeight, colours, kFanOrder, 4, false);
}

bool GR_TPage_Draw_General(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                           float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                           uint32_t c4, double alpha) {
    TextureEntry* page = PageOf(entry);
    if (!page || entry->targetWidth <= 0 || entry->targetHeight <= 0) return false;
    TPageEntry held;
    if (!OnPage(entry, page, &held)) return false;
    entry = &held;
    Trimmed t;
    if (!TrimPart(entry, left, top, width, height, x, y, xscale, yscale, angle, &t)) return false;
    Quad q = Place(t.x, t.y, 0, 0, t.width * xscale, t.height * yscale, angle, 0.01f);
    float corners[8];
    for (int i = 0; i < 4; ++i) {
        corners[2 * i] = q.x[i];
        corners[2 * i + 1] = q.y[i];
    }
    const uint32_t colours[4] = {ColourRounded(c1, alpha), ColourRounded(c2, alpha), ColourRounded(c3, alpha),
                                 ColourRounded(c4, alpha)};
    const float u1 = entry->sourceX + t.sx, v1 = entry->sourceY + t.sy;
    return GR_Quad_Build(page->texture, corners, u1 * page->texelWidth, v1 * page->texelHeight,
                         (u1 + t.width) * page->texelWidth, (v1 + t.height) * page->texelHeight, colours);
}

bool GR_Texture_Draw_Tiled(int id, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                           bool htiled, bool vtiled, float viewX, float viewY, float viewWidth, float viewHeight,
                           uint32_t colour, double alpha) {
    TextureEntry* e = Entry(id);
    if (!e) return false;
    const double stepW = std::trunc(double(e->width) * xscale), stepH = std::trunc(double(e->height) * yscale);
    if (!(stepW > 0) || !(stepH > 0)) return false;
    const float left = -xorigin * xscale, right = left + e->width * xscale;
    const float top = -yorigin * yscale, bottom = top + e->height * yscale;
    const float u2 = e->width * e->texelWidth, v2 = e->height * e->texelHeight;
    const uint32_t argb = ColourRounded(colour, alpha);
    // First column or row: the tile position at or before the view's start,
    // stepped forward in one go rather than tile by tile.
    auto first = [](double pos, double step, bool tiled, double viewStart) {
        double c = std::nearbyint(pos);
        if (!tiled) return c;
        c = std::fmod(c, step);
        if (c > 0) c -= step;
        if (c + step < viewStart) c += std::ceil((viewStart - c - step) / step) * step;
        while (c + step < viewStart) c += step;
        return c;
    };
    bool drawn = false;
    for (double c = first(x, stepW, htiled, viewX); c < double(viewX) + viewWidth; c += stepW) {
        for (double r = first(y, stepH, vtiled, viewY); r < double(viewY) + viewHeight; r += stepH) {
            Quad q = Place(float(c), float(r), left, top, right, bottom, 0, 0);
            drawn |= Emit(e->texture, q, 0, 0, u2, v2, argb, kFanOrder, 4, false);
            if (!vtiled) break;
        }
        if (!htiled) break;
    }
    return drawn;
}

bool GR_TPage_Draw_Tiled(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                         float yscale, bool htiled, bool vtiled, float, float, float, float, uint32_t colour,
                         double alpha) {
    if (!(xscale >= 0.0001f) || !(yscale >= 0.0001f)) return false;
    TextureEntry* page = PageOf(entry);
    if (!page) return false;
    if (!htiled && !vtiled) return GR_TPage_Draw_Ext(entry, xorigin, yorigin, x, y, xscale, yscale, 0, colour, alpha);
    TPageEntry held;
    if (!OnPage(entry, page, &held)) return false;
    entry = &held;
    const double sx = double(entry->frameWidth) * xscale, sy = double(entry->frameHeight) * yscale;
    // A frame without size has no step to tile by.
    if (!(sx > 0) || !(sy > 0)) return false;
    float vx, vy, vw, vh, va;
    GR_D3D_Get_View_Rect(&vx, &vy, &vw, &vh, &va);
    double ox = x, oy = y;
    int64_t columns = 1, rows = 1;
    if (htiled) {
        ox = vx + std::fmod(double(x) - vx, sx) - sx;
        columns = int64_t(std::trunc((sx - 1 + vw) / sx + 2));
    }
    if (vtiled) {
        oy = vy + std::fmod(double(y) - vy, sy) - sy;
        rows = int64_t(std::trunc((sy - 1 + vh) / sy + 2));
    }
    // One block holds every tile; a count that cannot be one block draws nothing.
    if (columns <= 0 || rows <= 0 || columns > (1 << 22) / rows) return false;
    const int count = int(columns * rows * 6);
    auto* v = static_cast<VertexXYZCUV*>(Batch_Alloc(int(D3DPT_TRIANGLELIST), page->texture, 24, count));
    if (!v) return false;
    const float u1 = entry->sourceX * page->texelWidth, v1 = entry->sourceY * page->texelHeight;
    const float u2 = (entry->sourceX + entry->sourceWidth) * page->texelWidth;
    const float v2 = (entry->sourceY + entry->sourceHeight) * page->texelHeight;
    const uint32_t argb = Colour_MakeARGB(colour, alpha);
    // Corner numbers of this draw run from the bottom-left.
    const uint32_t cBL = WithCorner(argb, 0), cTL = WithCorner(argb, 1), cTR = WithCorner(argb, 2),
                   cBR = WithCorner(argb, 3);
    const float z = GR_3D_Get_Depth();
    for (int64_t i = 0; i < rows; ++i) {
        const float t = float(oy + entry->targetY * double(yscale) + double(i) * sy);
        const float b = t + entry->targetHeight * yscale;
        for (int64_t j = 0; j < columns; ++j) {
            const float l = float(ox + entry->targetX * double(xscale) + double(j) * sx);
            const float r = l + entry->targetWidth * xscale;
            *v++ = {l, b, z, cBL, u1, v2};
            *v++ = {l, t, z, cTL, u1, v1};
            *v++ = {r, t, z, cTR, u2, v1};
            *v++ = {r, t, z, cTR, u2, v1};
            *v++ = {r, b, z, cBR, u2, v2};
            *v++ = {l, b, z, cBL, u1, v2};
        }
    }
    return true;
}

bool GR_Texture_Draw_Stretched(int id, float x, float y, float width, float height, uint32_t colour, double alpha) {
    TextureEntry* e = Entry(id);
    if (!e) return false;
    Quad q = Place(x, y, 0, 0, width, height, 0, 0);
    return Emit(e->texture, q, 0, 0, e->width * e->texelWidth, e->height * e->texelHeight,
                Colour_MakeARGB(colour, alpha), kFanOrder, 4, false);
}
