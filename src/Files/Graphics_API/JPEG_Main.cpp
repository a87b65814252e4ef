// JPEG decoding through libjpeg with a memory source and an error manager
// that returns to the caller instead of ending the process.
#include "Files/Graphics_API/JPEG_Main.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Platform/MemoryManager.h"

namespace {

struct JpegError {
    jpeg_error_mgr base;
    jmp_buf escape;
};

void JpegErrorExit(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegError*>(info->err)->escape, 1);
}

void JpegSilence(j_common_ptr) {}

void SourceNothing(j_decompress_ptr) {}

// Data that ends early gets an end-of-image marker, so a short file ends the
// decode rather than waiting for bytes that never come.
boolean SourceFill(j_decompress_ptr info) {
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    info->src->next_input_byte = kEnd;
    info->src->bytes_in_buffer = 2;
    return TRUE;
}

void SourceSkip(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = info->src;
    if (static_cast<size_t>(count) > src->bytes_in_buffer) {
        SourceFill(info);
        return;
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

// What libjpeg may take beyond the pixel block (the whole-image coefficient
// buffers of progressive images), and the scans a progressive image may
// have: a few bytes each, every one a pass over the whole image.
constexpr long kJpegMemoryMax = 512L << 20;
constexpr int kJpegScanMax = 500;

// Each 8x8 block of a component takes at least two bits of Huffman data, so
// a real image declares at most about 512 pixels per byte of its file. A
// tiny file declaring a huge image would only cost a huge decode of filler.
constexpr long long kJpegPixelsPerByteMax = 4096;
constexpr long long kJpegPixelsAlways = 1LL << 20;

bool SizeFitsData(const jpeg_decompress_struct& info, int size) {
    const long long pixels = static_cast<long long>(info.image_width) * info.image_height;
    return pixels <= kJpegPixelsAlways || pixels <= static_cast<long long>(size) * kJpegPixelsPerByteMax;
}

void JpegProgress(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > kJpegScanMax) ERREXIT(common, JERR_NOTIMPL);
}

// Kept out of the function that calls setjmp, so nothing there needs to
// survive a longjmp but plain pointers.
uint32_t* ReadPixels(jpeg_decompress_struct* info, JSAMPLE* line, uint32_t* pixels) {
    const int width = static_cast<int>(info->output_width);
    const int components = info->output_components;
    while (info->output_scanline < info->output_height) {
        uint32_t* row = pixels + static_cast<size_t>(info->output_scanline) * width;
        JSAMPROW rows[1] = {line};
        if (jpeg_read_scanlines(info, rows, 1) != 1) return nullptr;
        for (int x = 0; x < width; ++x) {
            const JSAMPLE* p = line + static_cast<size_t>(x) * components;
            switch (components) {
                case 1:  // greyscale: shown as grey, not as a clear block that would lose the picture
                    row[x] = 0xFF000000u | (uint32_t(p[0]) * 0x010101u);
                    break;
                case 3:
                    row[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                    break;
                case 4:
                    row[x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                    break;
                default:
                    break;
            }
        }
    }
    return pixels;
}

void SetSource(jpeg_decompress_struct* info, jpeg_source_mgr* source, const unsigned char* data, int size) {
    source->next_input_byte = data;
    source->bytes_in_buffer = static_cast<size_t>(size);
    source->init_source = SourceNothing;
    source->fill_input_buffer = SourceFill;
    source->skip_input_data = SourceSkip;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = SourceNothing;
    info->src = source;
}

// Reads the markers up to the first scan; false when there is none.
bool ReadHeader(jpeg_decompress_struct* info) {
    int header;
    do {
        header = jpeg_read_header(info, TRUE);
    } while (header == JPEG_HEADER_TABLES_ONLY);
    return header == JPEG_HEADER_OK;
}

}  // namespace

bool JPEG_ReadHeaderSize(const unsigned char* data, int size, int* width, int* height) {
    if (data == nullptr || size <= 0 || width == nullptr || height == nullptr) return false;
    jpeg_decompress_struct info{};
    JpegError error{};
    jpeg_source_mgr source{};
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = JpegErrorExit;
    error.base.output_message = JpegSilence;
    if (setjmp(error.escape)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    SetSource(&info, &source, data, size);
    const bool ok = ReadHeader(&info) && info.image_width > 0 && info.image_height > 0;
    if (ok) {
        *width = static_cast<int>(info.image_width);
        *height = static_cast<int>(info.image_height);
    }
    jpeg_destroy_decompress(&info);
    return ok;
}

uint32_t* DecodeJPEG(const unsigned char* data, int size, int* width, int* height) {
    if (data == nullptr || size <= 0 || width == nullptr || height == nullptr) return nullptr;
    jpeg_decompress_struct info{};
    JpegError error{};
    jpeg_source_mgr source{};
    JSAMPLE* volatile line = nullptr;
    uint32_t* volatile pixels = nullptr;

    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = JpegErrorExit;
    error.base.output_message = JpegSilence;
    if (setjmp(error.escape)) {
        jpeg_destroy_decompress(&info);
        if (line != nullptr) MemoryManager::Free(line);
        if (pixels != nullptr) MemoryManager::Free(pixels);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kJpegMemoryMax;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = JpegProgress;
    info.progress = &progress;
    SetSource(&info, &source, data, size);
    if (!ReadHeader(&info) || !Image_SizeFits(info.image_width, info.image_height) ||
        Texture_ImageTooLarge(info.image_width, info.image_height) || !SizeFitsData(info, size)) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    jpeg_start_decompress(&info);
    const int w = static_cast<int>(info.output_width);
    const int h = static_cast<int>(info.output_height);
    if (!Image_SizeFits(w, h) || info.output_components < 1 || info.output_components > 4) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    line = static_cast<JSAMPLE*>(MEM_ALLOC(static_cast<size_t>(w) * info.output_components));
    pixels = static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(w) * h * 4));
    if (ReadPixels(&info, line, pixels) == nullptr) longjmp(error.escape, 1);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    MemoryManager::Free(line);
    *width = w;
    *height = h;
    return pixels;
}
