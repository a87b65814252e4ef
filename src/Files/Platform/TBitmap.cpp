/*
 * Reads BMP data into one memory block, header first and pixels after it, and gives access to the
 * rows. A bitmap gets its block by loading a stream, by copying another bitmap, by taking over a
 * finished block, or on the first ScanLine call after its size and format are set. The pixel
 * pointer points into that block, so both are replaced together. BitmapLoader keeps a master block
 * and hands out bitmaps that own copies of it.
 */
#include "Files/Platform/TBitmap.h"

#include <algorithm>
#include <cstring>

#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

namespace {

// Images larger than this in either direction are refused as broken.
constexpr int64_t kMaxSide = 32768;
// Bounds the row size and the blocks ScanLine makes, so both fit in an int.
constexpr int64_t kMaxBlock = 0x7FFFFF00;

uint32_t Get32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

int FormatFromBits(int bits) {
    switch (bits) {
        case 1: return BITMAP_PF1;
        case 4: return BITMAP_PF4;
        case 8: return BITMAP_PF8;
        case 15: return BITMAP_PF15;
        case 16: return BITMAP_PF16;
        case 24: return BITMAP_PF24;
        default: return BITMAP_PF32;
    }
}

// Rows in memory carry no padding, unlike those in a file: 5 pixels at 24 bits take 15 bytes here
// and 16 there.
int64_t RowSize(int format, int64_t width) {
    switch (format) {
        case BITMAP_PF1: return width / 8;
        case BITMAP_PF4: return width / 2;
        case BITMAP_PF8: return width;
        case BITMAP_PF15:
        case BITMAP_PF16: return width * 2;
        case BITMAP_PF24: return width * 3;
        default: return width * 4;
    }
}

// Asks for at least one byte, so an image without pixels still makes a valid request.
unsigned char* NewBlock(int64_t size) { return static_cast<unsigned char*>(MEM_ALLOC(static_cast<size_t>(std::max<int64_t>(size, 1)))); }

}  // namespace

TBitmap* TBitmap_Create() { return new TBitmap(); }

TBitmap::~TBitmap() { MemoryManager::Free(m_block); }

// Must follow each change of width or format. The setters take any int, so a negative width is
// clamped to a row of 0 bytes.
void TBitmap::UpdateRowSize() {
    m_bytesPerRow = static_cast<int>(std::clamp<int64_t>(RowSize(m_pixelFormat, m_width), 0, kMaxBlock));
}

// Leaves an existing block as it is: the pixels are neither resized nor converted. Set the size
// and format before the first ScanLine call, or call FreeImage so that the next one makes a
// fitting block.
void TBitmap::SetWidth(int width) {
    m_width = width;
    Changed();
    UpdateRowSize();
}

void TBitmap::SetHeight(int height) {
    m_height = height;
    Changed();
    UpdateRowSize();
}

void TBitmap::SetPixelFormat(int format) {
    m_pixelFormat = format;
    Changed();
    UpdateRowSize();
}

// Width, height and format survive, so a later ScanLine call makes a new block of the same shape.
void TBitmap::FreeImage() {
    MemoryManager::Free(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockSize = 0;
    Changed();
}

// The old pixels go first, and the new size and format are stored only after every check has
// passed. A refused image therefore leaves no block but keeps the previous width, height and
// format.
void TBitmap::LoadFromStream(CStream* stream) {
    FreeImage();
    if (stream == nullptr || stream->GetPosition() >= stream->GetSize()) return;
    unsigned char magic[2] = {};
    if (stream->ReadBuffer(magic, 2) != 2 || magic[0] != 'B' || magic[1] != 'M') return;

    // Everything is checked against the file before a byte of pixels is read.
    const unsigned char* file = stream->GetData();
    // Offsets from here on count from after the "BM", two less than in the file: pixels at file
    // offset 54 start at 52.
    int64_t blockSize = stream->GetSize() - 2;
    if (blockSize < BITMAP_HEADER_SIZE) return;
    const unsigned char* in = file + 2;
    int64_t pixelStart = static_cast<int64_t>(Get32(in + 8)) - 2;
    int64_t headerSize = Get32(in + 12);
    int64_t width = static_cast<int32_t>(Get32(in + 16));
    int64_t rawHeight = static_cast<int32_t>(Get32(in + 20));
    int bits = Get16(in + 26);
    uint32_t compression = Get32(in + 28);
    // The height was widened to 64 bits before this, so even the lowest 32-bit value can be
    // negated. A negative height marks rows stored from the top.
    int64_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    bool bottomUp = rawHeight > 0;
    if (headerSize < 40 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return;
    if (compression != 0 && compression != 3) return;  // run-length images are not read
    int64_t paletteStart = 12 + headerSize;
    if (pixelStart < BITMAP_HEADER_SIZE || pixelStart < std::min<int64_t>(paletteStart, blockSize)) return;
    // Rows in the file are padded to four bytes.
    int64_t fileStride = (width * bits + 31) / 32 * 4;
    // With 5 pixels at 24 bits, (120 + 31) / 32 * 4 gives 16 bytes per row. The last row must have
    // its padding too, or the image is refused.
    if (pixelStart > blockSize || fileStride * height > blockSize - pixelStart) return;
    // Maps a row counted from the top to its place in the file: in a bottom-up image of height 3,
    // row 0 is read from file row 2.
    auto fileRow = [&](int64_t row) { return in + pixelStart + fileStride * (bottomUp ? height - 1 - row : row); };

    int format = FormatFromBits(bits);
    // Palette images are expanded to 32 bits here, so the header copy needs a new bit count and
    // pixel offset; the palette itself is not carried over.
    if (format == BITMAP_PF8) {
        int64_t size = BITMAP_HEADER_SIZE + width * height * 4;
        unsigned char* block = NewBlock(size);
        std::memcpy(block, in, BITMAP_HEADER_SIZE);
        Put16(block + 26, 32);
        Put32(block + 8, BITMAP_HEADER_SIZE);
        // The palette fills the gap between header and pixels. With a 40-byte info header it
        // starts at 52, so pixels at 116 leave (116 - 52) / 4 = 16 entries.
        int64_t entries = paletteStart < pixelStart ? std::min<int64_t>((pixelStart - paletteStart) / 4, 256) : 0;
        unsigned char* out = block + BITMAP_HEADER_SIZE;
        for (int64_t y = 0; y < height; ++y) {
            const unsigned char* src = fileRow(y);
            for (int64_t x = 0; x < width; ++x) {
                uint32_t pixel = 0xFF000000;  // an index past the palette reads as black
                if (src[x] < entries) {
                    const unsigned char* e = in + paletteStart + 4 * src[x];
                    // Entries are stored blue, green, red. Their fourth byte is ignored, and the
                    // pixel stays opaque.
                    pixel |= uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
                }
                Put32(out, pixel);
                out += 4;
            }
        }
        m_block = block;
        m_blockSize = static_cast<int>(size);
        m_pixels = block + BITMAP_HEADER_SIZE;
        m_pixelFormat = BITMAP_PF32;
    } else {
        // Other depths keep their header and palette bytes and lose only the row padding. A packed
        // row is never longer than a file row, so the copies stay inside the checked data.
        int64_t rowSize = RowSize(format, width);
        int64_t size = pixelStart + rowSize * height;
        unsigned char* block = NewBlock(size);
        std::memcpy(block, in, static_cast<size_t>(pixelStart));
        for (int64_t y = 0; y < height; ++y)
            std::memcpy(block + pixelStart + rowSize * y, fileRow(y), static_cast<size_t>(rowSize));
        m_block = block;
        m_blockSize = static_cast<int>(size);
        m_pixels = block + pixelStart;
        m_pixelFormat = format;
    }
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);
    UpdateRowSize();
    Changed();
}

// Makes the block on first use and returns the start of row 0, whichever row is asked for. Result
// and row pointer are null if the block would be too large. Writing through them does not raise
// the change count.
unsigned char* TBitmap::ScanLine(int row, unsigned char** rowPointer, int* bytesPerRow) {
    if (m_block == nullptr) {
        int64_t size = BITMAP_HEADER_SIZE + static_cast<int64_t>(m_bytesPerRow) * std::max(m_height, 0);
        if (size <= kMaxBlock) {
            m_block = NewBlock(size);
            m_blockSize = static_cast<int>(size);
            m_pixels = m_block + BITMAP_HEADER_SIZE;
            Put32(m_block + 8, BITMAP_HEADER_SIZE);
        }
    }
    if (bytesPerRow) *bytesPerRow = m_bytesPerRow;
    if (rowPointer) {
        *rowPointer = nullptr;
        // Sizes changed after the block was made must not reach past it.
        int64_t end = static_cast<int64_t>(row + 1) * m_bytesPerRow;
        // A 2 × 2 image at 32 bits has a block of 68 bytes. If its width is then set to 4, row 0
        // still ends at 68, but row 1 would end at 84 and gets null.
        if (m_pixels && row >= 0 && row < m_height && m_pixels - m_block + end <= m_blockSize)
            *rowPointer = m_pixels + static_cast<int64_t>(row) * m_bytesPerRow;
    }
    return m_pixels;
}

void TBitmap::Assign(IBitmap* other) {
    MemoryManager::Free(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockSize = 0;
    if (other == nullptr) return;
    m_width = other->GetWidth();
    m_height = other->GetHeight();
    m_pixelFormat = other->GetPixelFormat();
    // Pixels are copied only from another TBitmap that has a block; from any other source just the
    // size and format are taken.
    auto* source = dynamic_cast<TBitmap*>(other);
    if (source && source->m_block) {
        m_block = NewBlock(source->m_blockSize);
        std::memcpy(m_block, source->m_block, static_cast<size_t>(source->m_blockSize));
        m_blockSize = source->m_blockSize;
        // The pixel offset is kept rather than assumed to be 52, since a loaded image may have a
        // palette before its pixels.
        m_pixels = m_block + (source->m_pixels - source->m_block);
    }
    UpdateRowSize();
    Changed();
}

// Owns the block from the call on, even when it is refused and freed, so the caller must not touch
// it afterwards. It has to come from the same memory manager.
void TBitmap::SetFromMemory(unsigned char* block, int size) {
    MemoryManager::Free(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockSize = 0;
    if (block == nullptr) return;
    bool ok = size >= BITMAP_HEADER_SIZE;
    int64_t offset = ok ? Get32(block + 8) : 0;
    int64_t width = ok ? static_cast<int32_t>(Get32(block + 16)) : 0;
    int64_t height = ok ? static_cast<int32_t>(Get32(block + 20)) : 0;
    // Four bytes per pixel are assumed without reading the bit count: a 2 × 2 image with offset 52
    // needs 68 bytes.
    ok = ok && width >= 0 && height >= 0 && width <= kMaxSide && height <= kMaxSide && offset >= BITMAP_HEADER_SIZE &&
         offset + width * height * 4 <= size;
    if (!ok) {
        MemoryManager::Free(block);
        m_width = m_height = 0;
        UpdateRowSize();
        return;
    }
    m_block = block;
    m_blockSize = size;
    m_pixels = block + offset;
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);
    m_pixelFormat = BITMAP_PF32;
    m_bytesPerRow = m_width * 4;
}

BitmapLoader::~BitmapLoader() { MemoryManager::Free(m_block); }

// The caller owns the bitmap, which stays valid after the loader is gone because SetFromMemory
// receives a fresh copy.
IBitmap* BitmapLoader::GetBitmap(int index) {
    if (index < 0 || index >= m_count || m_block == nullptr) return nullptr;
    unsigned char* copy = NewBlock(m_size);
    std::memcpy(copy, m_block, static_cast<size_t>(m_size));
    auto* bitmap = new TBitmap();
    bitmap->SetFromMemory(copy, m_size);
    return bitmap;
}

BitmapLoader* BitmapLoader_Create(const void* pixels, int width, int height) {
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    int64_t bytes = static_cast<int64_t>(width) * height * 4;
    int64_t size = BITMAP_HEADER_SIZE + bytes;
    unsigned char* block = NewBlock(size);
    Put32(block + 8, BITMAP_HEADER_SIZE);
    Put32(block + 12, 40);
    Put32(block + 16, static_cast<uint32_t>(width));
    // The height is stored positive although the rows run from the top: SetFromMemory refuses
    // negative heights and does not flip rows.
    Put32(block + 20, static_cast<uint32_t>(height));
    Put16(block + 24, 1);
    Put16(block + 26, 32);
    if (pixels && bytes) std::memcpy(block + BITMAP_HEADER_SIZE, pixels, static_cast<size_t>(bytes));
    return new BitmapLoader(block, static_cast<int>(size), 1);
}
