// The texture table (script-visible texture ids over device textures), the
// package's texture-page entries with the handles game code sees for them,
// and every textured quad drawn from a whole texture or from a page entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Texture;
class CBitmap32;
class TBitmap;

// One image on a shared texture page: a package entry as read from the file
// (see GR_TPage_From_Package), or one owned by a resource made at run time.
// The file keeps the texture in 16 bits; here it is a whole id, so a texture
// made at run time past 32,767 is named as it is, never another one.
struct TPageEntry {
    int16_t sourceX, sourceY, sourceWidth, sourceHeight;  // rectangle on the page
    int16_t targetX, targetY, targetWidth, targetHeight;  // where it sits inside the frame
    int16_t frameWidth, frameHeight;                      // the untrimmed frame
    int32_t texture;                                      // TXTR index in the file, texture id once loaded
};
// Bytes of an entry in a package: eleven little-endian int16 fields.
constexpr uint32_t TPAGE_FILE_ENTRY_SIZE = 22;

struct TextureEntry {
    Texture* texture;  // null when freed
    int16_t width, height;
    float texelWidth, texelHeight;
    uint8_t inUse;
    uint8_t pending;  // a package page: 1 pixels still decoding, 2 could not be decoded
};
constexpr uint8_t TEXTURE_PAGE_DECODING = 1;
constexpr uint8_t TEXTURE_PAGE_FAILED = 2;

// --- texture table ----------------------------------------------------------

// Installs the image decoder (PNG, JPEG, GIF, DDS) under the device layer's loader.
void GR_Texture_Ensure_Decoder();

// The table does not grow without end: texture ids stay below the first
// page-entry handle (TPAGE_HANDLE_BASE), so that a value names a texture or
// an entry, never both, however many textures live. A texture past the last
// id is refused, loudly, rather than made under a number an entry owns.
constexpr int TEXTURE_ID_LIMIT = 0x100000;
// Whether one more texture can be made; GR_Texture_Room also reports the
// refusal as a run-time error in the game call that asked for it.
bool GR_Texture_Has_Room();
bool GR_Texture_Room();
// The error GR_Texture_Room reports.
extern const char* const TEXTURE_LIMIT_MESSAGE;
// How many textures the table has refused so far: a maker that sees the
// count move during its call takes back what it made and answers its failure.
uint64_t GR_Texture_Refusals();

// The lowest free slot, else a new one at the end; -1 (reported) when every
// id is in use.
int GR_Texture_Alloc_Slot();
int GR_Texture_Create(int width, int height, bool renderTarget);
int GR_Texture_Register(Texture* texture, int width, int height);
int GR_Texture_Create_From_Pixels(int width, int height, const void* data, size_t size);
// The loader's call for each TXTR page; `unused` is kept for its signature.
// A page that cannot be decoded gives -1 and, when refusal is given, why
// there ("as BMP (its image data ends before its last pixel)"; empty when
// no reason is known) instead of a line on the console.
int GR_Texture_Create_From_TXTR(const uint8_t* image, int length, int unused, int flags,
                                std::string* refusal = nullptr);
int GR_Texture_Create_From_Image(const void* data, size_t size);
// A texture from an image decoded already (0xAARRGGBB words, rows from the
// top), as GR_Texture_Create_From_TXTR makes it from the encoded image.
int GR_Texture_Create_From_Decoded(const uint32_t* pixels, int width, int height);
// An entry over a texture whose pixels are still decoding (texel sizes from
// its allocated size); the first use of the id waits for them.
int GR_Texture_Register_Pending(Texture* texture, int width, int height);
// The slot of an id whatever its state, or null; for the page decoder.
TextureEntry* GR_Texture_Slot(int id);
int GR_Texture_Create_From_Bitmap32(const CBitmap32* bitmap);
int GR_Texture_Create_From_TBitmap(TBitmap* bitmap, bool removeBackground, bool smoothEdges);
// White pixels with alpha from one coverage byte each (glyph sheets).
int GR_Texture_Create_From_Alpha8(int width, int height, const uint8_t* coverage);
void GR_Texture_Upload_Pixels(int id, const void* pixels);
bool GR_Texture_Exists(int id);
Texture* GR_Texture_Get_Record(int id);
// The table entry of a valid id, else null.
TextureEntry* GR_Texture_Get_Entry(int id);
TextureEntry* GR_Texture_Free(int id);
float GR_Texture_Get_Width(int id);
float GR_Texture_Get_Height(int id);
void GR_Texture_Preload(int id);
void GR_Texture_Set_Priority(int id, int priority);
void GR_Texture_Bind(int id);
void GR_Texture_Flush();
int GR_Texture_Count();
// How many free ids the table keeps for reuse (each once): for the tests and benchmarks.
size_t GR_Texture_Free_Slots_Held();
// For the tests: an id in use that holds no device texture, so that a test
// can fill the table up to its limit without a million device textures;
// GR_Texture_Free lets it go. -1 (reported) when every id is in use.
int GR_Texture_Take_Empty();
// Graphics start-up: forgets every entry without freeing textures.
void GR_Texture_Clear_Table();
// Shutdown: frees every texture, the table and the page-entry handles.
void GR_Texture_Free_All();
void GR_Texture_FreeAll();

// --- page-entry handles -----------------------------------------------------
// Game code never sees an address: an entry reaches it as a handle at or
// above this base, which is above every texture id and every threshold that
// tells entries from ids, and exact in single precision.
constexpr int64_t TPAGE_HANDLE_BASE = TEXTURE_ID_LIMIT;
constexpr int64_t TPAGE_HANDLE_LIMIT = 0x1000000;

// An entry from its package bytes (TPAGE_FILE_ENTRY_SIZE of them).
TPageEntry GR_TPage_Read(const uint8_t* bytes);
// A package's entry at these bytes (TPAGE_FILE_ENTRY_SIZE of them, bounded
// by the caller): read once, then the same record for every resource that
// names it, changed in place as the package's own would be.
TPageEntry* GR_TPage_From_Package(const uint8_t* bytes);
// The package goes: its entries, and the handles naming them, go with it.
void GR_TPage_Release_Package();
// How many package entries are held: for the tests.
size_t GR_TPage_Package_Count();

// The entry's handle, registered on first use; -1 for null, and -1 with a
// run-time error when every handle below the limit is in use.
int64_t GR_TPage_Handle(TPageEntry* entry);
extern const char* const TPAGE_HANDLE_LIMIT_MESSAGE;
// For the tests: handles stop at this value instead of TPAGE_HANDLE_LIMIT,
// so the limit is met without millions of entries; 0 puts the limit back.
void GR_TPage_Set_Handle_Limit(int64_t limit);
// The entry a handle names, or null when it names none.
TPageEntry* GR_TPage_From_Handle(int64_t handle);
// The owner of an entry frees it: its handle stops naming anything.
void GR_TPage_Forget(TPageEntry* entry);
void GR_TPage_Forget_All();
// How many freed handles are kept for reuse (each once): for the tests.
size_t GR_TPage_Free_Handles_Held();

// A script texture value: -1 none, a texture id, or a page-entry handle.
struct TextureReference {
    int id = -1;                   // texture id, -1 for none
    TPageEntry* entry = nullptr;   // set when the value named an entry
    bool valid = false;            // false: neither -1, an id nor a live handle
};
TextureReference GR_Texture_Resolve(int64_t value);

// While on, textured quads carry their corner number in bits 0 and 16 of the vertex colour.
void GR_Set_Corner_Ids(bool on);
bool GR_Get_Corner_Ids();

// --- drawing ----------------------------------------------------------------
// Angles in radians; colours are script colours 0xBBGGRR; alpha 0..1.
// Each returns true when it queued something.

bool GR_Texture_Draw(int id, float x, float y);
bool GR_TPage_Draw(TPageEntry* entry, float x, float y);
bool GR_TPage_Draw_Pos(TPageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                       float y4, uint32_t colour, double alpha);
bool GR_Texture_Draw_Ext(int id, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                         float angle, uint32_t colour, double alpha);
bool GR_TPage_Draw_Ext(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                       float angle, uint32_t colour, double alpha);
bool GR_Texture_Draw_Part(int id, float left, float top, float width, float height, float x, float y, float xscale,
                          float yscale, float angle, uint32_t colour, double alpha);
bool GR_TPage_Draw_Part(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                        float xscale, float yscale, float angle, uint32_t colour, double alpha);
bool GR_Texture_Draw_General(int id, float left, float top, float width, float height, float x, float y,
                             float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, double alpha);
bool GR_TPage_Draw_General(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                           float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                           uint32_t c4, double alpha);
bool GR_Texture_Draw_Tiled(int id, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                           bool htiled, bool vtiled, float viewX, float viewY, float viewWidth, float viewHeight,
                           uint32_t colour, double alpha);
// The four floats are ignored: tiles cover the current projection's view.
bool GR_TPage_Draw_Tiled(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                         float yscale, bool htiled, bool vtiled, float, float, float, float, uint32_t colour,
                         double alpha);
bool GR_Texture_Draw_Stretched(int id, float x, float y, float width, float height, uint32_t colour, double alpha);

// Six vertices TL TR BR / BR BL TL; corners in the order TL, TR, BR, BL as
// x, y pairs; ARGB colours in the same order.
bool GR_Quad_Build(Texture* texture, const float corners[8], float u1, float v1, float u2, float v2,
                   const uint32_t colours[4]);
