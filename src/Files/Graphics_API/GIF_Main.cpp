// GIF decoding through giflib from memory. The first image is placed at its
// own offset on the logical screen; pixels it does not cover stay 0.
#include "Files/Graphics_API/GIF_Main.h"

#include <algorithm>
#include <cstring>

#include <gif_lib.h>

#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Platform/MemoryManager.h"

namespace {

struct GifCursor {
    const unsigned char* data;
    int size;  // up to the end of the first image, then one trailer byte
    int position;
};

// Copies at most what is left; giflib treats a short read as an error.
int GifRead(GifFileType* file, GifByteType* out, int count) {
    auto* cursor = static_cast<GifCursor*>(file->UserData);
    if (count <= 0) return 0;
    int n = 0;
    while (n < count && cursor->position <= cursor->size) {
        out[n++] = cursor->position < cursor->size ? cursor->data[cursor->position] : 0x3B;
        ++cursor->position;
    }
    return n;
}

// Most pixels one byte of LZW data can make: a code has at least 3 bits and
// stands for at most 4096 pixels.
constexpr long long kGifPixelsPerByte = 4096 * 8 / 3 + 1;
// A screen this small is taken whatever the first image's size.
constexpr long long kGifSmallScreen = 1LL << 22;

// Walks the blocks up to the end of the first image, so giflib reads no
// further (it would keep every later frame), and checks that the image's
// size fits and that its data could make that many pixels: giflib
// allocates the raster before it reads a byte of it. The end of the first
// image, or 0 when the data is broken.
int FirstImageEnd(const unsigned char* data, int size) {
    auto colourTable = [](unsigned char packed) { return (packed & 0x80) != 0 ? 3 << ((packed & 7) + 1) : 0; };
    auto subBlocks = [&](int at, long long* bytes) {
        while (at < size && data[at] != 0) {
            *bytes += data[at];
            at += data[at] + 1;
        }
        return at < size ? at + 1 : -1;
    };
    if (size < 13) return 0;
    int at = 13 + colourTable(data[10]);
    while (at < size) {
        const unsigned char kind = data[at];
        if (kind == 0x21) {
            long long bytes = 0;
            if (at + 2 > size || (at = subBlocks(at + 2, &bytes)) < 0) return 0;
        } else if (kind == 0x2C) {
            if (at + 10 > size) return 0;
            const int w = data[at + 5] | data[at + 6] << 8;
            const int h = data[at + 7] | data[at + 8] << 8;
            at += 10 + colourTable(data[at + 9]) + 1;  // the LZW code size follows the table
            long long bytes = 0;
            if (at > size || (at = subBlocks(at, &bytes)) < 0) return 0;
            if (!Image_SizeFits(w, h) || Texture_ImageTooLarge(w, h) ||
                static_cast<long long>(w) * h > bytes * kGifPixelsPerByte)
                return 0;
            // The screen is the decoded block: it may frame the first image,
            // not dwarf it (a first image smaller than the screen is rare).
            const long long screen = static_cast<long long>(data[6] | data[7] << 8) * (data[8] | data[9] << 8);
            if (screen > std::max(16LL * w * h, kGifSmallScreen)) return 0;
            return at;
        } else {
            return 0;
        }
    }
    return 0;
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

bool GIF_ReadHeaderSize(const unsigned char* data, int size, int* width, int* height) {
    if (data == nullptr || size <= 0 || width == nullptr || height == nullptr) return false;
    // giflib reads the signature, the screen and its colour table, nothing more.
    GifCursor cursor{data, size, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&cursor, GifRead, &error);
    if (file == nullptr) return false;
    const bool ok = file->SWidth > 0 && file->SHeight > 0;
    if (ok) {
        *width = file->SWidth;
        *height = file->SHeight;
    }
    DGifCloseFile(file, &error);
    return ok;
}

uint32_t* DecodeGIF(const unsigned char* data, int size, int* width, int* height) {
    if (data == nullptr || size <= 0 || width == nullptr || height == nullptr) return nullptr;
    // The screen is the decoded block: refused from the header, like the first image below.
    if (size >= 10 && std::memcmp(data, "GIF", 3) == 0 &&
        Texture_ImageTooLarge(data[6] | data[7] << 8, data[8] | data[9] << 8))
        return nullptr;
    const int end = FirstImageEnd(data, size);
    if (end <= 0) return nullptr;
    GifCursor cursor{data, end, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&cursor, GifRead, &error);
    if (file == nullptr) return nullptr;
    uint32_t* pixels = nullptr;
    if (DGifSlurp(file) == GIF_OK && file->ImageCount > 0 &&
        Image_SizeFits(file->SWidth, file->SHeight)) {
        const SavedImage& image = file->SavedImages[0];
        // An image's own colour table, where it has one, is the one its
        // indices refer to; the screen's table would give it wrong colours.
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
