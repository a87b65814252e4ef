/*
 * Finds images inside one packed table and turns them into textures. EmbeddedImages_Set has to
 * install a table first; EmbeddedImages_Get then checks an index against it, and
 * EmbeddedImages_CreateTexture passes the bytes found to the texture loader. The table is kept by
 * pointer, so it must outlive its use here.
 */
#include "Files/Platform/EmbeddedImages.h"

#include <cstdint>

#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/Platform/EmbeddedImages_Make.h"

namespace {

const unsigned char* g_table = nullptr;
int g_tableSize = 0;

uint32_t Get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void EmbeddedImages_Set(const void* table, int tableSize) {
    g_table = static_cast<const unsigned char*>(table);
    g_tableSize = table ? tableSize : 0;
}

const unsigned char* EmbeddedImages_Get(int index, int* size) {
    if (size) *size = 0;
    if (g_table == nullptr || g_tableSize < 4 || index < 0) return nullptr;
    int64_t count = Get32(g_table);
    // Entry i ends at byte 12 + 8 * i, so index 2 needs a table of 28 bytes. The sums are 64-bit,
    // so a huge offset cannot wrap around and pass.
    if (index >= count || 12 + 8 * static_cast<int64_t>(index) > g_tableSize) return nullptr;
    int64_t bytes = Get32(g_table + 4 + 8 * index);
    int64_t offset = Get32(g_table + 8 + 8 * index);
    if (offset + bytes > g_tableSize) return nullptr;
    if (size) *size = static_cast<int>(bytes);
    return g_table + offset;
}

const unsigned char* EmbeddedImages_BuiltinTable(int* tableSize) {
    if (tableSize) *tableSize = kEmbeddedImageTableSize;
    return kEmbeddedImageTable;
}

Texture* EmbeddedImages_CreateTexture(int index) {
    int size = 0;
    const unsigned char* image = EmbeddedImages_Get(index, &size);
    GR_Texture_Ensure_Decoder();
    return Texture_LoadFromMemory(image, static_cast<size_t>(size), nullptr, 0, 1);
}
