// In-memory device-independent bitmaps that carry images between the
// loaders, the resources and the texture code, and the loader that hands
// out copies of one decoded 32-bit image.
#pragma once

#include <cstdint>

class CStream;

// Pixel formats.
constexpr int BITMAP_PF1 = 1;
constexpr int BITMAP_PF4 = 2;
constexpr int BITMAP_PF8 = 3;
constexpr int BITMAP_PF15 = 4;
constexpr int BITMAP_PF16 = 5;
constexpr int BITMAP_PF24 = 6;
constexpr int BITMAP_PF32 = 7;

// The image block is a BMP file without its leading "BM": the offset field
// sits at 8, the info header at 12 (bit count at 26), the pixels follow.
constexpr int BITMAP_HEADER_SIZE = 52;

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual void LoadFromStream(CStream* stream) = 0;
    virtual void SetWidth(int width) = 0;
    virtual int GetWidth() = 0;
    virtual void SetHeight(int height) = 0;
    virtual int GetHeight() = 0;
    virtual void SetPixelFormat(int format) = 0;
    virtual int GetPixelFormat() = 0;
    virtual unsigned char* ScanLine(int row, unsigned char** rowPointer, int* bytesPerRow) = 0;
    virtual void Unused(int) = 0;
    virtual void Assign(IBitmap* other) = 0;
    virtual void FreeImage() = 0;
    virtual void* GetExtra() = 0;
    virtual void SetFromMemory(unsigned char* block, int size) = 0;
};

class TBitmap : public IBitmap {
public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // Loads a BMP image when the stream's next two bytes are "BM"; a broken
    // or unsupported image leaves the bitmap empty.
    void LoadFromStream(CStream* stream) override;
    void SetWidth(int width) override;
    int GetWidth() override { return m_width; }
    void SetHeight(int height) override;
    int GetHeight() override { return m_height; }
    void SetPixelFormat(int format) override;
    int GetPixelFormat() override { return m_pixelFormat; }
    // The row's address, or a null row pointer for a row the block does not hold.
    unsigned char* ScanLine(int row, unsigned char** rowPointer, int* bytesPerRow) override;
    void Unused(int) override {}
    void Assign(IBitmap* other) override;
    void FreeImage() override;
    void* GetExtra() override { return m_extra; }
    // Takes over a 32-bit block the program built (offset field 52).
    void SetFromMemory(unsigned char* block, int size) override;

    unsigned char* GetBlock() const { return m_block; }
    int GetBlockSize() const { return m_blockSize; }
    unsigned char* GetPixels() const { return m_pixels; }
    int GetBytesPerRow() const { return m_bytesPerRow; }
    int GetChangeCount() const { return m_changes; }

private:
    void Changed() { ++m_changes; }
    void UpdateRowSize();

    unsigned char* m_block = nullptr;
    void* m_extra = nullptr;
    unsigned char* m_pixels = nullptr;
    int m_blockSize = 0;
    int m_pixelFormat = BITMAP_PF32;
    int m_width = 0;
    int m_height = 0;
    int m_bytesPerRow = 0;
    int m_changes = -1;
};

TBitmap* TBitmap_Create();

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual bool Unused() { return false; }
    virtual int Count() = 0;
    virtual IBitmap* GetBitmap(int index) = 0;
};

class BitmapLoader : public IBitmapLoader {
public:
    BitmapLoader(unsigned char* block, int size, int count) : m_block(block), m_size(size), m_count(count) {}
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;
    int Count() override { return m_count; }
    // A new bitmap owning a copy of the image; null for an index out of range.
    IBitmap* GetBitmap(int index) override;

private:
    unsigned char* m_block;
    int m_size;
    int m_count;
};

// One image of 32-bit pixels (width × height words, top row first).
BitmapLoader* BitmapLoader_Create(const void* pixels, int width, int height);
