// GIF decoding through giflib from memory. The first image is placed at its
// own offset on the logical screen; pixels it does not cover stay 0.
#include "Files/Graphics_API/GIF_Main.h"

#include <cstring>

#include <gif_lib.h>

#include "Files/Graphics_API/JPEG_Main.h"
#include "Platform/MemoryManager.h"

namespace {

struct GifCursor {
    const unsigned char* data;
    int size;
    int position;
};

// Copies at most what is left; giflib treats a short read as an error.
int GifRead(GifFileType* file, GifByteType* out, int count) {
    auto* cursor = static_cast<GifCursor*>(file->UserData);
    if (count <= 0) return 0;
    int left = cursor->size - cursor->position;
    int n = count < left ? count : left;
    std::memcpy(out, cursor->data + cursor->position, static_cast<size_t>(n));
    cursor->position += n;
    return n;
}

int TransparentIndex(const SavedImage& image) {
    int index = -1;
    for (int i = 0; i < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = image.ExtensionBlocks[i];
        if (block.Function == GRAPHICS_EXT_FUNC_CODE && block.ByteCount == 4 &&
            (block.Bytes[0] & 1) != 0)
            index = block.Bytes[3];
    }
    return index;
}

}  // namespace

uint32_t* DecodeGIF(const unsigned char* data, int size, int* width, int* height) {
    if (data == nullptr || size <= 0 || width == nullptr || height == nullptr) return nullptr;
    GifCursor cursor{data, size, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&cursor, GifRead, &error);
    if (file == nullptr) return nullptr;
    uint32_t* pixels = nullptr;
    if (DGifSlurp(file) == GIF_OK && file->ImageCount > 0 &&
        Image_SizeFits(file->SWidth, file->SHeight)) {
        const SavedImage& image = file->SavedImages[0];
        const ColorMapObject* map =
            image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : file->SColorMap;
        if (map != nullptr && image.RasterBits != nullptr) {
            const int w = file->SWidth, h = file->SHeight;
            const int transparent = TransparentIndex(image);
            pixels = static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(w) * h * 4));
            const GifImageDesc& desc = image.ImageDesc;
            for (int y = 0; y < desc.Height; ++y) {
                const int sy = desc.Top + y;
                if (sy < 0 || sy >= h) continue;
                for (int x = 0; x < desc.Width; ++x) {
                    const int sx = desc.Left + x;
                    if (sx < 0 || sx >= w) continue;
                    const int index = image.RasterBits[static_cast<size_t>(y) * desc.Width + x];
                    if (index >= map->ColorCount) continue;
                    const GifColorType& c = map->Colors[index];
                    const uint32_t alpha = index == transparent ? 0u : 0xFF000000u;
                    pixels[static_cast<size_t>(sy) * w + sx] =
                        alpha | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
                }
            }
            *width = w;
            *height = h;
        }
    }
    DGifCloseFile(file, &error);
    return pixels;
}
