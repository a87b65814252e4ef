// Writes the seed corpus of every fuzz target, made by the package writer,
// the runtime's own writers and the image libraries: <out>/<Target>/<name>.
//   fuzz_seeds <out folder>
#include <cstdio>  // before jpeglib.h, which needs FILE

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Files/Base/Globals.h"
#include "Files/Base/IniFile.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Value.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Score.h"
#include "Files/Support/Support_Stream.h"
#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"
#include "Shim/WinMM/MciShim.h"
#include "SoundWriter.h"
#include "TexturePages.h"
#include "VMAssembler.h"

namespace {

// The folder every seed goes under. main sets it once, before the first seeding call, and Seed
// builds its paths from it.
std::string g_out;
// Counts calls to Seed, not files on disk, so two seeds sharing a target and a name would count
// twice but leave one file. main prints it at the end.
int g_count = 0;

// Makes the target's folder on first use, so a new target needs no setup elsewhere. The file opens
// in binary mode and the string is written by its length, so zero bytes and line ends land
// unchanged. A second seed of the same target and name replaces the first.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
    const std::string folder = g_out + "/" + target;
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    ++g_count;
}

// Takes an explicit length, so zero bytes in the middle of the data survive; a string built from
// the bare pointer would end at the first one.
std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// Low byte first: 0x1234 gives 34 12. Bits above the sixteenth are dropped without notice, so a
// length passed here has to be below 65536.
std::string LE16(uint32_t v) { return std::string{char(v), char(v >> 8)}; }
// The low half goes first, so 0x11223344 gives 44 33 22 11. A negative number cast to uint32_t
// comes out as two's complement, which the upside-down BMP below relies on.
std::string LE32(uint32_t v) { return LE16(v) + LE16(v >> 16); }

// --- packages ------------------------------------------------------------------

const char* kGames[] = {
    R"(game "Seeds"
sprite spr_disc
    origin 4 4
    frame disc 8 0xFF20C040
    frame fill 8 8 0x80FF0000
    masks separate
background bg_sky
    image fill 16 16 0xFF3060A0
object obj_a
    sprite 0
    solid yes
    event create:
        hspeed = 1; n = 0;
    event step:
        n += 1; image_angle += 5;
    event collision obj_a:
        n -= 1;
    event draw:
        draw_self();
path pth
    kind 1
    precision 4
    point 0 0
    point 32 0
    point 32 32
timeline tl
    moment 2:
        x = 3;
room rm_start
    size 64 48
    speed 30
    instance obj_a 10 10
    instance obj_a 14 10
)",
    R"(game "Scripts"
script scr_add:
    return argument0 + argument1;
object obj_b
    event create:
        var s; s = ""; repeat (3) s += "ab"; t = scr_add(2, 3) * "x";
room rm_b
    instance obj_b 0 0
)",
};

// Compiles each project text in kGames, in order; the position in the array later becomes the
// number in the seed's name. A text that fails to parse or compile ends the program with the
// writer's message, so no corpus is finished with a package missing.
std::vector<packwriter::Output> Packages() {
    std::vector<packwriter::Output> out;
    for (const char* text : kGames) {
        packwriter::Project p;
        packwriter::Output o;
        std::string error;
        if (!packwriter::ParseProject(text, &p, &error) || !packwriter::WriteCompiled(p, &o, &error)) {
            std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
            std::exit(1);
        }
        out.push_back(o);
    }
    return out;
}

// --- images ----------------------------------------------------------------------

void PngAppend(png_structp png, png_bytep data, size_t n) {
    // libpng passes back the pointer given to png_set_write_fn, here the std::string of EncodePng.
    // Data arrives in pieces of varying size, so each is appended.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

// Encodes a patterned image of 8 bits a channel entirely in memory. The colour type decides the
// bytes per pixel and whether a palette is written, interlace picks the seven-pass row order, and
// text adds a compressed comment chunk.
std::string EncodePng(int w, int h, int type, bool interlace, bool text) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a fatal error by jumping back to this point, where setjmp then returns
    // nonzero and the program ends. It has to stand before the first call that may fail.
    if (setjmp(png_jmpbuf(png))) std::exit(1);
    png_set_write_fn(png, &out, PngAppend, nullptr);
    png_set_IHDR(png, info, w, h, 8, type, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, 4);
        // Two alpha values for four palette entries: entry 0 is clear, entry 1 half clear, and
        // entries 2 and 3, having none, count as opaque. One small image thus holds all three
        // cases.
        png_byte alpha[2] = {0, 128};
        png_set_tRNS(png, info, alpha, 2, nullptr);
    }
    // The text is attached before png_write_info, which writes the chunks known at that point, so
    // the comment comes ahead of the pixel data. The casts are there because png_text has
    // non-const pointers.
    if (text) {
        png_text t{};
        t.compression = PNG_TEXT_COMPRESSION_zTXt;
        t.key = const_cast<char*>("Comment");
        t.text = const_cast<char*>("seed");
        png_set_text(png, info, &t, 1);
    }
    png_write_info(png, info);
    // Palette and plain grey both fall through to one byte a pixel. A 9-pixel RGB row is therefore
    // 27 bytes, with no padding between rows.
    const int channels = type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : type == PNG_COLOR_TYPE_RGB ? 3
                         : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    const size_t pitch = size_t(w) * channels;
    std::vector<png_byte> pixels(pitch * h);
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        // Each row pointer aims into the one pixel buffer, so that buffer must not be resized
        // between here and the write.
        rows[size_t(y)] = pixels.data() + pitch * y;
        // Colour type 3 is the palette type; its values are indexes and have to stay below the
        // four entries set above. At i = 1, y = 0 the sum is 7, giving index 3 for a palette image
        // and sample 7 for the others.
        for (size_t i = 0; i < pitch; ++i) rows[size_t(y)][i] = png_byte((i * 7 + y * 13) % (type == 3 ? 4 : 256));
    }
    png_write_image(png, rows.data());  // handles the interlace passes
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Encodes a patterned image into memory, with components being 1 for grey or anything else for
// RGB, which needs 3. The standard error manager used here ends the process on a fatal error, so
// there is no error path to follow.
std::string EncodeJpeg(int w, int h, int components, bool progressive) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // A null buffer and a zero size make the library allocate the output itself and grow it as
    // needed. The memory comes from malloc, hence the std::free after the copy.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = components;
    // The input colour space has to be known before jpeg_set_defaults, which picks the file's own
    // colour space from it. Quality and progression come after the defaults, as they would
    // otherwise be overwritten.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(w) * components);
    // jpeg_write_scanlines advances next_scanline, so the loop ends by itself after the last row.
    // Samples vary along the row and from row to row: i = 10 on row 2 gives 50 + 6 = 56.
    while (info.next_scanline < info.image_height) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = JSAMPLE((i * 5 + info.next_scanline * 3) & 0xFF);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    // Finishing flushes the last data and sets the final buffer and size, so neither may be read
    // before this. Destroying the compressor leaves the buffer alone, which is why it can still be
    // copied below.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

// giflib compares the returned count with the one it asked for and treats a difference as a write
// error, so the full count goes back. UserData is the string handed to EGifOpen.
int GifAppend(GifFileType* file, const GifByteType* data, int n) {
    static_cast<std::string*>(file->UserData)->append(reinterpret_cast<const char*>(data), size_t(n));
    return n;
}

// Encodes frames of 6 x 4 pixels that share one four-colour table. With transparent set, a
// graphics control block precedes each frame.
std::string EncodeGif(int frames, bool transparent) {
    std::string out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, GifAppend, &error);
    GifColorType colours[4] = {{10, 20, 30}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // The number of colours has to be a power of two, or giflib returns no map. Four colours need
    // 2 bits, the resolution given to the screen descriptor.
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // Selects the 89a form of the header, the one that defines extension blocks such as the
    // graphics control below. It is set before the screen descriptor, since that call writes the
    // header.
    EGifSetGifVersion(file, true);
    EGifPutScreenDesc(file, 6, 4, 2, 0, map);
    for (int f = 0; f < frames; ++f) {
        if (transparent) {
            // The block applies to the next image in the file, so it is written ahead of that
            // frame's descriptor. Index 0 becomes the clear colour; delay and disposal stay zero.
            GraphicsControlBlock gcb{};
            gcb.TransparentColor = 0;
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        }
        // Odd frames carry the interlace flag, so of three frames the second has it. The null
        // colour map makes each frame use the screen's table.
        EGifPutImageDesc(file, 0, 0, 6, 4, f % 2 == 1, nullptr);
        for (int y = 0; y < 4; ++y) {
            GifPixelType line[6];
            // The remainder keeps indexes in 0 to 3, inside the table, and adding f shifts the
            // diagonal pattern by one pixel a frame.
            for (int x = 0; x < 6; ++x) line[x] = GifPixelType((x + y + f) % 4);
            EGifPutLine(file, line, 6);
        }
    }
    // Closing writes the trailer byte through GifAppend and frees the file object, so out is
    // complete only after this. The map made above is separate and is freed by its own call.
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return out;
}

// Builds a bitmap record in one of two forms: compressed, by the runtime's own Save, or raw,
// written field by field. The position after the last write is the record's length, and that many
// bytes are returned.
std::string BitmapStream(int w, int h, bool compressed) {
    CStream stream(0);
    std::unique_ptr<CBitmap32> b(CBitmap32::CBitmap32_Fill(w, h, 0x00FF8040));
    if (compressed) {
        b->Save(&stream);
    } else {
        // The raw form is the tag, width, height, byte count and then the pixels. For 2 x 2 the
        // count is 16, and it has to agree with the pixel data that follows. The bitmap made above
        // is not used here; the pixels have their own colour.
        stream.WriteInteger(BITMAP32_TAG_RAW);
        stream.WriteInteger(w);
        stream.WriteInteger(h);
        stream.WriteInteger(w * h * 4);
        std::vector<uint32_t> pixels(size_t(w) * h, 0xFF102030u);
        stream.WriteBuffer(pixels.data(), int64_t(pixels.size() * 4));
    }
    return Bytes(stream.GetData(), size_t(stream.GetPosition()));
}

// One image packed by the writer as PageEntryBoxFuzz reads it: the entry's
// 22 bytes (changed by patch), the page's side less one twice, the size of
// the resource reading it (the image's own unless given), then the page's
// alpha bytes.
template <typename Patch>
std::string PageEntrySeed(const packwriter::Image& image, Patch patch, int ownWidth = -1, int ownHeight = -1) {
    // Packs the single image, keeps the entry the packer gave it, and rebuilds the page's alpha
    // from that entry rather than decoding the packed page.
    packwriter::PackedPages packed;
    std::string error;
    if (!packwriter::PackImages({&image}, {true}, 64, packwriter::PageFormat::PNG, &packed, &error)) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
        std::exit(1);
    }
    // A copy, so patch can change its fields without touching the packed result.
    packwriter::PageEntry e = packed.entries[0];
    constexpr int kSide = 64;  // the writer's smallest page, which one small image fits
    // One byte a page pixel, row after row, starting clear. Only the entry's source rectangle is
    // filled below, from the top 8 bits of the matching image pixels.
    std::string alpha(size_t(kSide) * kSide, '\0');
    for (int v = 0; v < e.sourceHeight; ++v)
        for (int u = 0; u < e.sourceWidth; ++u)
            alpha[size_t(e.sourceY + v) * kSide + size_t(e.sourceX + u)] =
                char(image.pixels[size_t(e.targetY + v) * size_t(image.width) + size_t(e.targetX + u)] >> 24);
    // Runs after the alpha is laid out with the true entry. The patched fields are then claims
    // that need not agree with the page, and the loops above never index with them.
    patch(e);
    // The entry's bytes are copied as they lie in memory, so padding or an added field would shift
    // everything behind them. This stops the build instead.
    static_assert(sizeof e == 22);
    // A negative argument stands for the image's own size, so a negative size cannot be asked for
    // directly. Passing 0xFFFF gets one: it is not below 0, and the cast to int16_t makes it -1.
    const int16_t own[2] = {int16_t(ownWidth >= 0 ? ownWidth : image.width),
                            int16_t(ownHeight >= 0 ? ownHeight : image.height)};
    // 22 bytes of entry, 2 of page side, 4 of own size and 64 * 64 of alpha make 4124. The side is
    // stored less one, here 63. The first operand is a std::string, so adding a char appends it.
    return Bytes(&e, sizeof e) + char(kSide - 1) + char(kSide - 1) + Bytes(own, sizeof own) + alpha;
}

void PageEntrySeeds() {
    // A clear 16 x 16 image with an opaque block from x 4 to 11 and y 2 to 13, so 8 wide and 12
    // high. The clear margin gives the packer something to crop.
    packwriter::Image block = packwriter::FilledImage(16, 16, 0);
    for (int y = 2; y <= 13; ++y)
        for (int x = 4; x <= 11; ++x) block.pixels[size_t(y) * 16 + size_t(x)] = 0xFF102030u;
    using E = packwriter::PageEntry;
    Seed("PageEntryBoxFuzz", "cropped", PageEntrySeed(block, [](E&) {}));
    // An image with no opaque pixel at all, and sides that are neither equal nor powers of two.
    Seed("PageEntryBoxFuzz", "clear", PageEntrySeed(packwriter::FilledImage(9, 5, 0), [](E&) {}));
    // 32767 is the largest value a signed 16-bit field holds. The square of it still fits 32
    // signed bits, but four times the square does not.
    Seed("PageEntryBoxFuzz", "frame-32767", PageEntrySeed(block, [](E& e) { e.frameWidth = e.frameHeight = 32767; }));
    // 23170 squared is 536848900, and four times that is 2147395600, just below 2^31; with 23171
    // it would be above. This seed sits on the near side of that edge.
    Seed("PageEntryBoxFuzz", "frame-23170", PageEntrySeed(block, [](E& e) { e.frameWidth = e.frameHeight = 23170; }));
    // On a page 64 wide, a source 8 pixels wide starting at 60 would end at 68, and one 12 high
    // starting at 58 would end at 70.
    Seed("PageEntryBoxFuzz", "source-past-page", PageEntrySeed(block, [](E& e) { e.sourceX = 60, e.sourceY = 58; }));
    Seed("PageEntryBoxFuzz", "source-before-page", PageEntrySeed(block, [](E& e) { e.sourceX = -3, e.sourceY = -5; }));
    // From x 14, an 8-pixel target passes the right side of a 16-pixel frame, and y -2 starts
    // above it, so two edges are crossed at once.
    Seed("PageEntryBoxFuzz", "target-past-frame", PageEntrySeed(block, [](E& e) { e.targetX = 14, e.targetY = -2; }));
    Seed("PageEntryBoxFuzz", "target-outside-frame", PageEntrySeed(block, [](E& e) { e.targetX = 20; }));
    // Claims past the resource's own size, held to it.
    Seed("PageEntryBoxFuzz", "target-past-own-size", PageEntrySeed(block, [](E& e) {
        e.frameWidth = e.frameHeight = 23170;
        e.targetX = e.targetY = 23000;
    }));
    Seed("PageEntryBoxFuzz", "source-32767", PageEntrySeed(block, [](E& e) { e.sourceWidth = e.sourceHeight = 32767; }));
    Seed("PageEntryBoxFuzz", "own-size-huge",
         PageEntrySeed(block, [](E& e) { e.frameWidth = e.frameHeight = 32767; }, 32767, 32767));
    // 0xFFFF reaches the seed as -1, while the height of 3 stays valid, so only one of the two
    // sizes is negative.
    Seed("PageEntryBoxFuzz", "own-size-negative", PageEntrySeed(block, [](E&) {}, 0xFFFF, 3));
    // Sizes below 0, refused.
    Seed("PageEntryBoxFuzz", "frame-negative", PageEntrySeed(block, [](E& e) { e.frameWidth = -16; }));
    Seed("PageEntryBoxFuzz", "source-negative", PageEntrySeed(block, [](E& e) { e.sourceHeight = -4; }));
    Seed("PageEntryBoxFuzz", "target-negative", PageEntrySeed(block, [](E& e) { e.targetWidth = -1; }));
}

// --- the targets -------------------------------------------------------------------

void ImageSeeds() {
    // Between them the PNG seeds cover four colour types, one interlaced image and one with a text
    // chunk. A new argument to EncodePng is worth a seed here too.
    Seed("PNGDecodeFuzz", "rgba", EncodePng(8, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, false));
    // Sides of 9 and 7 do not divide by 8, so the interlace passes have rows of unequal length.
    Seed("PNGDecodeFuzz", "rgb-interlaced", EncodePng(9, 7, PNG_COLOR_TYPE_RGB, true, false));
    Seed("PNGDecodeFuzz", "palette-text", EncodePng(5, 5, PNG_COLOR_TYPE_PALETTE, false, true));
    Seed("PNGDecodeFuzz", "grey-alpha", EncodePng(4, 3, PNG_COLOR_TYPE_GRAY_ALPHA, false, false));
    Seed("JPEGDecodeFuzz", "colour", EncodeJpeg(16, 8, 3, false));
    Seed("JPEGDecodeFuzz", "grey", EncodeJpeg(8, 8, 1, false));
    Seed("JPEGDecodeFuzz", "progressive", EncodeJpeg(24, 16, 3, true));
    Seed("GIFDecodeFuzz", "one", EncodeGif(1, false));
    Seed("GIFDecodeFuzz", "frames", EncodeGif(3, true));
    // The header readers: the first byte picks PNG (0), JPEG (1) or GIF (2).
    Seed("ImageHeaderFuzz", "png", '\0' + EncodePng(8, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, false));
    // The leading byte is added as a char. Written as the string literal "\0" it would count as
    // empty, and the selector would be lost.
    Seed("ImageHeaderFuzz", "png-palette", '\0' + EncodePng(5, 5, PNG_COLOR_TYPE_PALETTE, false, true));
    Seed("ImageHeaderFuzz", "jpeg", '\1' + EncodeJpeg(16, 8, 3, false));
    Seed("ImageHeaderFuzz", "jpeg-progressive", '\1' + EncodeJpeg(24, 16, 3, true));
    Seed("ImageHeaderFuzz", "gif", '\2' + EncodeGif(1, false));
    Seed("ImageHeaderFuzz", "gif-frames", '\2' + EncodeGif(3, true));
    // The other page formats, whole (first byte 0: nothing put in front).
    packwriter::Image page{5, 3, {}};
    // Every fourth pixel is opaque and the rest are half clear. The largest product, 14 *
    // 0x111111, is 0xEEEEEE, so the colour never spills into the alpha byte.
    for (int i = 0; i < 15; ++i) page.pixels.push_back(i % 4 == 0 ? 0xFF2040C0u : 0x80000000u | uint32_t(i * 0x111111));
    const std::string bmp = packwriter::EncodeBMP(page);
    Seed("PageImageFuzz", "bmp", '\0' + bmp);
    // Dropping the 14-byte file header leaves the info header in front, which is what a DIB is.
    Seed("PageImageFuzz", "dib", '\0' + bmp.substr(14));
    // A 4-bit BMP with a colour table and a 24-bit one with a plain header.
    std::string bmp4 = "BM" + LE32(14 + 40 + 64 + 8) + LE32(0) + LE32(14 + 40 + 64) + LE32(40) + LE32(4) + LE32(2) +
                       LE16(1) + LE16(4) + LE32(0) + LE32(8) + LE32(0) + LE32(0) + LE32(16) + LE32(0);
    // Sixteen entries of 4 bytes are the 64 counted in the header's sizes. The largest, 15 *
    // 0x100F07, is 0xF0E169, so the fourth byte stays 0.
    for (uint32_t i = 0; i < 16; ++i) bmp4 += LE32(i * 0x100F07u);
    // Four pixels of 4 bits take 2 bytes, and BMP rows are padded to 4, so two rows make the 8
    // bytes declared. The explicit length is needed because the literal holds zero bytes.
    bmp4 += std::string("\x01\x23\0\0\x45\x67\0\0", 8);
    Seed("PageImageFuzz", "bmp-4bit", '\0' + bmp4);
    std::string bmp24 = "BM" + LE32(14 + 40 + 16) + LE32(0) + LE32(14 + 40) + LE32(40) + LE32(2) + LE32(2) + LE16(1) +
                        LE16(24) + LE32(0) + LE32(16) + LE32(0) + LE32(0) + LE32(0) + LE32(0);
    // Two pixels of 3 bytes are 6, padded to 8; two rows give the 16 bytes named in the header.
    bmp24 += std::string("\x10\x20\x30\x40\x50\x60\0\0\x70\x80\x90\xA0\xB0\xC0\0\0", 16);
    Seed("PageImageFuzz", "bmp-24bit", '\0' + bmp24);
    // Run-length BMPs, 8-bit and 4-bit, 4 x 2: runs, a row end, a move, a
    // literal stretch and the image's end.
    const std::pair<int, std::string> runLengths[] = {
        {8, std::string("\x04\x01\0\0\0\x02\x01\x00\x03\x02\0\x01", 12)},
        {4, std::string("\x04\x12\0\0\0\x02\x01\0\x02\x30\0\x01", 12)}};
    // In the 8-bit data, 04 01 sets four pixels to index 1, 00 00 ends the row, 00 02 01 00 moves
    // one pixel right, 03 02 sets three pixels to index 2 and 00 01 ends the image. One skipped
    // and three set fill the second row's 4. In the 4-bit data a run alternates between the two
    // halves of its byte.
    for (const auto& [bits, runs] : runLengths) {
        // The pixel data starts after the 14-byte header, the 40-byte header and four colours of 4
        // bytes. Compression is 1 for 8-bit runs and 2 for 4-bit ones, and must match the bit
        // count beside it.
        std::string rle = "BM" + LE32(14 + 40 + 16 + uint32_t(runs.size())) + LE32(0) + LE32(14 + 40 + 16) +
                          LE32(40) + LE32(4) + LE32(2) + LE16(1) + LE16(uint32_t(bits)) + LE32(bits == 8 ? 1 : 2) +
                          LE32(uint32_t(runs.size())) + LE32(0) + LE32(0) + LE32(4) + LE32(0);
        // Four entries, as the header's colour count says. A changed table size also has to go
        // into the offset and the file size above.
        for (uint32_t i = 0; i < 4; ++i) rle += LE32(i * 0x3F2A15u);
        Seed("PageImageFuzz", "bmp-rle" + std::to_string(bits), '\0' + rle + runs);
    }
    // The writer's run-length BMP of a page whose rows end blank: row ends
    // cover its empty rows, past 128 pixels a byte of its data.
    packwriter::Image blankRows{1024, 24, std::vector<uint32_t>(1024 * 24, 0xFF000000u)};
    // Colours the first 40 pixels of row 0 and leaves the other 24536 pixels at the colour passed
    // to the encoder as its second argument.
    for (int x = 0; x < 40; ++x) blankRows.pixels[size_t(x)] = 0xFF10A0F0u;
    Seed("PageImageFuzz", "bmp-rle-blank-rows", '\0' + packwriter::EncodeRunLengthBMP(blankRows, 0xFF000000u));
    // One run and the image's end for 4096 x 4096: refused after its codes
    // are counted. A run and a stretch past their row's end, and the image
    // upside down, which no run-length BMP can be.
    std::string wholeTexture = packwriter::EncodeRunLengthBMP(packwriter::Image{1, 1, {0xFF00FF00u}});
    // In a BMP the width is at offset 18 and the height at 22, after the 14-byte file header and
    // the 4-byte header size. Only the claimed size changes; the pixel data remains that of a 1 x
    // 1 image.
    for (size_t at : {18u, 22u}) wholeTexture.replace(at, 4, LE32(4096));
    Seed("PageImageFuzz", "bmp-rle-whole-texture", '\0' + wholeTexture);
    const packwriter::Image blue{3, 2, std::vector<uint32_t>(6, 0xFF0000FFu)};
    std::string overrun = packwriter::EncodeRunLengthBMP(blue);
    // Read as 8-bit codes the new tail is a run of 9 in a row of 3, a row end, a literal stretch
    // of 5 with its padding byte, and the image's end: 2 + 2 + 8 + 2 = 14 bytes. The tail grows by
    // 6 while the sizes in the header stay as they were.
    overrun.replace(overrun.size() - 8, 8, std::string("\x09\0\0\0\0\x05\0\0\0\0\0\0\0\x01", 14));
    Seed("PageImageFuzz", "bmp-rle-past-row-end", '\0' + overrun);
    std::string topDown = packwriter::EncodeRunLengthBMP(blue);
    // A negative BMP height means rows run from the top down. The cast turns -2 into FE FF FF FF.
    topDown.replace(22, 4, LE32(uint32_t(-2)));
    Seed("PageImageFuzz", "bmp-rle-top-down", '\0' + topDown);
    Seed("PageImageFuzz", "tga", '\0' + packwriter::EncodeTGA(page, false));
    Seed("PageImageFuzz", "tga-rle", '\0' + packwriter::EncodeTGA(page, true));
    // A colour-mapped TGA, rows from the top: 2 x 2 of four 24-bit entries.
    std::string tgaMapped = std::string("\0\1\1", 3) + LE16(0) + LE16(4) + '\x18' + LE16(0) + LE16(0) + LE16(2) +
                            LE16(2) + '\x08' + '\x20';
    // The map entries are in blue, green, red order, so they read as red, green, blue and white,
    // and the four index bytes then use each once. Both literals start with zero bytes and need
    // their lengths.
    tgaMapped += std::string("\0\0\xFF\0\xFF\0\xFF\0\0\xFF\xFF\xFF", 12) + std::string("\0\1\2\3", 4);
    Seed("PageImageFuzz", "tga-mapped", '\0' + tgaMapped);
    // Four pixels of three samples make the 12 bytes after the header, and the line starting with
    // # puts a comment between the header's fields.
    Seed("PageImageFuzz", "ppm", '\0' + std::string("P6\n# seed\n2 2\n255\n") + std::string(12, '\x7F'));
    // With a maximum above 255 each sample takes two bytes, high byte first, so the 4 bytes are
    // the samples 0x1234 and 0x5678.
    Seed("PageImageFuzz", "pgm-16bit", '\0' + std::string("P5 2 1 65535\n") + std::string("\x12\x34\x56\x78", 4));
    std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 3\n";
    // Six pixels of four bytes for 3 x 2. The last byte is the exponent shared by the three
    // colours and runs from 128 to 130. A width below 8 cannot use the run-length form, so these
    // are stored plainly.
    for (int i = 0; i < 6; ++i) hdr += std::string{char(100 + i), char(50), char(20 * i), char(128 + i % 3)};
    Seed("PageImageFuzz", "hdr", '\0' + hdr);
    // A run-length HDR scanline (width 8 and more): each channel in runs.
    std::string hdrRle = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n" + std::string("\x02\x02\x00\x08", 4);
    // A count byte above 128 marks a run: 0x88 repeats the next byte 8 times, filling the whole
    // width. The four channels follow one after another with the values 64, 94, 124 and 154.
    for (int c = 0; c < 4; ++c) hdrRle += std::string{char(0x80 + 8), char(64 + c * 30)};
    Seed("PageImageFuzz", "hdr-rle", '\0' + hdrRle);
    Seed("Bitmap32StreamFuzz", "compressed", BitmapStream(4, 3, true));
    Seed("Bitmap32StreamFuzz", "raw", BitmapStream(2, 2, false));
}

// A room saved in the step that changed two instances' activation, before
// the commit moved them: one still in the active list, one still in the
// deactivated list. Its caption's odd first byte has the target file ids.
void RoomSeeds() {
    // The globals and the object table are set up, and one object added, before the room creates
    // its instances.
    Globals_Construct();
    Object_InitTable();
    Object_Add();
    Buffer_Standard bytes(1024, eBuffer_Grow, 1);
    {
        // The inner block destroys the room before Globals_Destroy runs, so its instances are torn
        // down while the globals still exist.
        CRoom room;
        // The letter a is 0x61, an odd value, as the note above asks; b, being 0x62, would be
        // even. Keep this in mind when changing the caption.
        room.SetCaption("a");
        CInstance* leaving = room.CreateInstance(1, 2, 0);
        CInstance* waking = room.CreateInstance(3, 4, 0);
        room.CreateInstance(5, 6, 0)->i_deactivated = true;
        waking->i_deactivated = true;
        // Acts on the flags as they stand now, with waking and the unnamed third instance
        // deactivated. The two flags flipped after it get no second update, so leaving and waking
        // are saved with a flag that disagrees with their list. Another update before the save
        // would undo the case.
        room.UpdateActivation();
        waking->i_deactivated = false;
        leaving->i_deactivated = true;
        room.SaveToBuffer(&bytes);
    }
    // The write position after saving is the length of the record; the buffer itself may be
    // larger.
    Seed("RoomRecordFuzz", "activation-waiting", Bytes(bytes.m_pData, size_t(bytes.m_Tell)));
    Globals_Destroy();
}

void PackageSeeds(const std::vector<packwriter::Output>& packages) {
    for (size_t i = 0; i < packages.size(); ++i) {
        const std::string n = std::to_string(i);
        // The same package goes to two targets, each with its own folder.
        Seed("PackageFuzz", "package" + n, packages[i].package);
        Seed("StartupFuzz", "package" + n, packages[i].package);
        // The debug file may be empty, and then no seed is written for it.
        if (!packages[i].debugFile.empty()) Seed("DebugFileFuzz", "debug" + n, packages[i].debugFile);
        Seed("RoomRecordFuzz", "empty" + n, std::string(8, '\0'));
    }
    {
        // Two extension packages, one of them the maker's own.
        packwriter::Project p;
        packwriter::ExtensionFunction f;
        f.name = "twice";
        f.externalName = "r_r";
        f.id = 3;
        f.argKinds = {2, 1};
        packwriter::ExtensionFile file;
        file.fileName = "lib.dll";
        file.initFunction = "init";
        // The same function twice, so the file holds two entries with equal names and ids.
        file.functions = {f, f};
        packwriter::ExtensionPackage package;
        package.name = "Lib";
        package.folder = "lib";
        package.files = {file};
        // Two copies of one package. They are separate values, so changing the second one's folder
        // below leaves the first alone.
        p.extensions = {package, package};
        p.extensions[1].folder = "UloxGames";
        p.rooms.emplace_back().name = "rm";
        packwriter::Output o;
        std::string error;
        if (!packwriter::WriteCompiled(p, &o, &error)) {
            std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
            std::exit(1);
        }
        Seed("ExtensionChunkFuzz", "two-packages", o.package);
    }
    // The explicit lengths here and in the next two seeds keep their zero bytes; without them this
    // string would end after its first byte.
    Seed("StartupFuzz", "patch", std::string("\x10\x00\x00\x01\x40\x00\x00\xFF", 8));
    Seed("PackageFuzz", "patch", std::string("\x00\x10\x00\x00\x01", 5));
    Seed("SavedGameFuzz", "patch", std::string("\x04\x00\x07", 3));
    Seed("ShaderSourceFuzz", "vertex",
         "\x01#define MUL(m, v) mul(m, v)\nuniform float4x4 gm_Matrices[5];\n"
         "struct VS { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
         "VS main(float4 p : POSITION, float2 uv : TEXCOORD0) { VS o; o.pos = MUL(gm_Matrices[4], p);\n"
         " o.uv = uv; return o; }\n");
    // Here the first byte is zero, so it has to be a separate string: a literal starting with \0
    // would convert to nothing. The vertex seed above starts with 1 and can be one literal.
    Seed("ShaderSourceFuzz", "pixel",
         std::string(1, '\0') +
             "sampler2D s0 : register(s0);\nuniform float4 tint;\n#define TWICE(a) a a\n"
             "float4 main(float2 uv : TEXCOORD0) : COLOR0 { float4 c = tex2D(s0, uv);\n"
             " for (int i = 0; i < 3; ++i) { if (c.r > 0.5) c.r *= 0.5; else c.g += 0.1; }\n"
             " TWICE(c.b = c.b * 0.5;) return c * tint; }\n");
    // The bounds check alone: directives among arguments, pasting, macros
    // that name themselves or each other, conditions, continued lines.
    const char* bounds[][2] = {
        {"undef-in-arguments", "#define A(x) x x\nfloat4 main(float4 c : COLOR0) : COLOR0 { return A(c.col\n#undef A\n); }\n"},
        {"define-in-arguments", "#define A(x) x x\nA(c\n#define A(y) y y y\n) A(d)\n"},
        {"self-naming", "#define A A B\n#define B A\n#define F(x) F(x) x\nA F(F(1)) B\n"},
        {"pasting", "#define CAT(a, b) a ## b\n#define XY(n) n ## n ## n\nCAT(C, AT)(X, Y) XY(CAT(1, 2)) CAT(, x) CAT(y,)\n"},
        {"stringify-and-variadic", "#define S(x) #x\n#define V(...) f(__VA_ARGS__)\nS(a b) V(1, 2, (3, 4)) V()\n"},
        {"conditions", "#if defined(A) && A > 1\n#define B(x) x\n#elif B\n#undef B\n#else\n#define B 2\n#endif\n"
                       "#ifdef B\nB(B(1))\n#endif\n"},
        {"nested-calls", "#define I(x) x\n#define J(x) I(I(x)) J\nJ(J(J(1)))(2) I(\nI(3)\n#undef I\n)\n"},
        {"continued-lines", "#define LONG(a, b) \\\n a + \\\n b\nLONG(1,\n 2) /* LONG( */ // LONG(\n"},
        {"declarations", "uniform float4 tint;\nstruct S { float4 tint; };\nfloat4 f(float4 a);\nfloat4 f(float4 a) { return a; }\n"
                         "uniform float3 tint : register(c1);\n"},
    };
    // Each pair is a seed name and its text, passed as C strings, so a text here must not hold a
    // zero byte. Unlike the shader source seeds, no selecting byte goes in front.
    for (const auto& b : bounds) Seed("ShaderBoundsFuzz", b[0], b[1]);
}

void SoundSeeds() {
    const std::string wav = packwriter::MakeToneWav(440, 0.05, 8000, 1);
    const std::string stereo = packwriter::MakeToneWav(220, 0.05, 11025, 2);
    Seed("SoundFuzz", "wav", std::string(1, '\0') + wav);
    Seed("SoundFuzz", "wav-stereo", std::string(1, '\0') + stereo);
    // The same WAV bytes as the first seed under the other leading byte, so the data does not
    // match the kind the name gives.
    Seed("SoundFuzz", "ogg-kind", std::string(1, '\1') + wav);
    packwriter::Sound s;
    s.name = "s";
    s.file = "s.wav";
    s.audio = wav;
    packwriter::SoundChunkPlace place;
    Seed("AudioChunkFuzz", "package", std::string(4, '\0') + packwriter::WriteSoundPackage({s}, &place));
    // Two copies of one sound, equal in name, file and audio. The place filled in by the writer is
    // not needed for these seeds.
    Seed("SoundChunkFuzz", "package", std::string(4, '\0') + packwriter::WriteSoundPackage({s, s}, &place));
    std::vector<short> tone(4410);
    // A sawtooth climbing from 0 to 29700 in steps of 300 and starting again every 100 samples,
    // which stays inside a short. At 44100 samples a second the 4410 samples last a tenth of a
    // second.
    for (size_t i = 0; i < tone.size(); i++) tone[i] = short((i % 100) * 300);
    Seed("MusicFileFuzz", "constant", std::string(1, '\0') + packwriter::MakeMp3(tone, 44100));
    Seed("MusicFileFuzz", "variable-header", std::string(1, '\1') + packwriter::MakeMp3(tone, 44100, {true, true}));
    Seed("MusicFileFuzz", "ends-plays-again", std::string(1, '\2') + packwriter::MakeMp3(tone, 44100, {false, true}));
    // Cut inside the first frame, and after two whole frames: what a file
    // must hold to be taken as music.
    const std::string mp3 = packwriter::MakeMp3(tone, 44100);
    // The two cuts fit their names while a frame is longer than 400 bytes and no longer than 525.
    // If MakeMp3 changes its bit rate, check both numbers again.
    Seed("MusicFileFuzz", "cut-first-frame", std::string(1, '\0') + mp3.substr(0, 400));
    Seed("MusicFileFuzz", "cut-after-two-frames", std::string(1, '\0') + mp3.substr(0, 1050));
    // An ID3v2.4 tag with a footer before the song, and the encoder's
    // header frame alone (a whole frame with no samples).
    const std::string footed = std::string("ID3\x04\0\x10\0\0\0\x04", 10) + "abcd" +
                               std::string("3DI\x04\0\x10\0\0\0\x04", 10) + mp3;
    // The tag's flag byte 0x10 announces the footer, and its size of 4 covers only the abcd
    // between header and footer. The song therefore starts at 10 + 4 + 10 = 24; a reader that adds
    // only the header and the size would land on the footer.
    Seed("MusicFileFuzz", "tag-with-footer", std::string(1, '\0') + footed);
    const std::string headed = packwriter::MakeMp3(tone, 44100, {false, true});
    // The frame's own header gives its length, so the cut falls exactly at the end of the first
    // frame whatever the bit rate.
    Seed("MusicFileFuzz", "header-frame-alone",
         std::string(1, '\0') + headed.substr(0, size_t(Mci_FrameLength(reinterpret_cast<const unsigned char*>(headed.data())))));
}

// Framed packets as a peer sends them: tag, header size, body size, body.
void NetworkSeeds() {
    // The header size of 12 counts the three words themselves, and the body size leaves them out.
    // The body hello thus makes a packet of 17 bytes.
    auto packet = [](const std::string& body) {
        return LE32(0xDEADC0DEu) + LE32(12) + LE32(uint32_t(body.size())) + body;
    };
    // Packets of 17 and 52 bytes back to back, 69 in all, so the boundary between them has to be
    // found from the sizes.
    const std::string two = packet("hello") + packet(std::string(40, 'x'));
    Seed("NetworkFramingFuzz", "stream-pieces", std::string(1, '\x07') + two);
    Seed("NetworkFramingFuzz", "datagram", std::string(1, '\xFE') + packet("one"));
}

void VMSeeds() {
    // Each pair is an entry program and the one script it may call, or null for none. The first
    // entry returns 2 + 3 = 5. The last script ends in a branch to itself, which VMFuzz rewrites
    // to go one word on, so that run still ends.
    const char* programs[][2] = {
        {"push.e 2\npush.e 3\nadd.i.i\nconv.i.v\nret.v", nullptr},
        {"push.d 1.5\nconv.d.v\ncall.i 100000 1\npopz.v\npush.s \"ab\"\npush.e 3\nmul.s.i\nconv.s.v",
         "push.e 5\nconv.i.v\nret.v"},
        {"push.e 0\nbf skip\npush.e 1\npopz.i\nskip:\npush.l 9\nconv.l.s\nconv.s.v", nullptr},
        // Texts of the string table and the debugger's, moved by an exchange and left where a call stops.
        {"push.s #1\npush.s #0\nconv.s.v\npush.s #2\npop.e.b 1 0\nword 0xC0070000\nword 3\nconv.s.v\n"
         "call.i 100000 1\nadd.s.s",
         "push.s #2\ndup.s 3\npop.e.b 2 1\ntop:\nb top"},
    };
    int n = 0;
    for (const auto& p : programs) {
        auto entry = vmasm::Assemble(p[0]);
        // Builds the input VMFuzz reads. The low two bits of the first byte are the script count,
        // 1 or 0 here.
        std::string bytes(1, char(p[1] != nullptr ? 1 : 0));
        std::string code = Bytes(entry->m_pBuffer, size_t(entry->m_size));
        if (p[1] != nullptr) {
            auto script = vmasm::Assemble(p[1]);
            // Only the entry gets a length in front, because the last code takes whatever remains.
            // Without a script the entry is itself the last code, so the other branch writes no
            // length. The entry has to stay below 65536 bytes to fit the two-byte field.
            bytes += LE16(uint32_t(code.size())) + code + Bytes(script->m_pBuffer, size_t(script->m_size));
        } else {
            bytes += code;
        }
        Seed("VMFuzz", "program" + std::to_string(n), bytes);
        // The same run word by word and as a debugger watch.
        bytes[0] = char(bytes[0] | 12);
        // 12 sets both mode bits, 4 and 8, and leaves the script count alone: 1 becomes 13 and 0
        // becomes 12. The number moves on here, after both seeds of a program have used it.
        Seed("VMFuzz", "program" + std::to_string(n++) + "-watch", bytes);
    }
}

// A vector sprite with every fill kind, a line, a clip entry, two frames and masks.
std::string VectorSeed() {
    using namespace packwriter;
    VectorSprite v;
    v.bounds[1] = v.bounds[3] = 16;
    Image checker;
    checker.width = checker.height = 2;
    checker.pixels = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    VectorFillStyle solid;
    solid.colour = 0xFFFF0000u;
    // The shape starts with the solid fill; the gradient and the bitmap fill are appended after
    // it, and paths pick a fill by its position in that list.
    VectorItemData shape = VectorShapeItem(1, solid, VectorRectanglePath(0, 0, 16, 16));
    shape.groups[0].fills.push_back(VectorGradient(1, 0, 0, 16, 16, {{0, 0xFF00FF00u}, {255, 0xFF0000FFu}}));
    // The 7 names the bitmap item added to v.items below. The two numbers have to stay equal for
    // the fill to find its picture.
    shape.groups[0].fills.push_back(VectorBitmapFill(7, 0, 0));
    shape.groups[0].lineColours.push_back(0xFF00FF00u);
    VectorPathData lined = VectorRectanglePath(0, 0, 4, 4);
    lined.fill = 2;
    lined.line = 0;
    // The outline reuses the points and triangles of the filled area, so its indexes are valid for
    // its points.
    lined.linePoints = lined.points;
    lined.lineTriangles = lined.triangles;
    shape.groups[0].paths.push_back(lined);
    v.items = {VectorBitmapItem(7, checker), shape};
    // Both frames show item 1 twice, the second time at depth 2. The clip depth equals the frame
    // number, so the first frame has none and the second has entries with a clip depth of 1.
    for (int f = 0; f < 2; ++f) {
        VectorFrameData frame;
        std::copy(v.bounds, v.bounds + 4, frame.bounds);
        VectorEntryData e;
        e.item = 1;
        e.clipDepth = f;
        frame.entries = {e, e};
        frame.entries[1].depth = 2;
        v.frames.push_back(frame);
    }
    v.maskWidth = v.maskHeight = 16;
    // One byte a pixel, so 16 * 16 = 256. The first mask stays empty and the second has just
    // position 17 set, which is x 1, y 1.
    v.masks.assign(2, std::vector<uint8_t>(256, 0));
    v.masks[1][17] = 1;
    return VectorBytes(v);
}

// scratch has to exist already. The score table and the zip are written there as real files,
// because their writers take a path, and then read back whole.
void FileSeeds(const std::string& scratch) {
    // The highscore table as the runtime writes it.
    Score_Init();
    Score_Set(1, "ann", 300);
    Score_Set(2, "", 20);
    Score_Set(3, "a longer name of a player", 7);
    const std::string scores = scratch + "/hiscore.dat";
    Score_Save(scores.c_str());
    std::ifstream in(scores, std::ios::binary);
    // The stream buffer iterator copies bytes as they are; formatted reading would drop blanks and
    // line ends.
    Seed("HighscoreFuzz", "table", std::string(std::istreambuf_iterator<char>(in), {}));

    // A zip archive of two files, one in a folder.
    const std::string archive = scratch + "/seed.zip";
    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // libzip does not copy a buffer source and reads it only in zip_close, so the texts have to
    // live until then; static storage ensures it. The final 0 of zip_source_buffer tells the
    // library not to free them, and sizeof less one leaves out the terminating zero.
    static const char kA[] = "first file", kB[] = "second, in a folder";
    zip_file_add(z, "a.txt", zip_source_buffer(z, kA, sizeof kA - 1, 0), 0);
    zip_dir_add(z, "sub", 0);
    zip_file_add(z, "sub/b.txt", zip_source_buffer(z, kB, sizeof kB - 1, 0), 0);
    // The archive is written to disk here, so the file must not be opened for reading any earlier.
    zip_close(z);
    std::ifstream zin(archive, std::ios::binary);
    Seed("ZipFuzz", "two-files", std::string(std::istreambuf_iterator<char>(zin), {}));

    // Buffers: typed values written by a buffer, and base64 text.
    Buffer_Standard b(16, eBuffer_Grow, 1);
    VMValue v{};
    v.kind = VALUE_REAL;
    // One real value goes through each type number in turn, growing from 3.25 to 29.25. Fractions
    // and values past a single digit thus meet each type's own conversion.
    for (int type : {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        v.real = type * 3.25;
        b.Write(type, &v);
    }
    b.WriteString("text");
    const std::string values = Bytes(b.m_pData, size_t(b.m_UsedSize));
    // The five leading bytes contain zeros and so carry their length. The values seed of
    // ValueBufferFuzz takes the same buffer without them.
    Seed("BufferBulkFuzz", "values", std::string("\x01\x00\x10\x00\x05", 5) + values);
    Seed("BufferBulkFuzz", "base64", std::string("\x00\x02\x08\x00\x0B", 5) + "aGVsbG8gd29ybGQ=");
    Seed("ValueBufferFuzz", "values", values);

    // A sprite in its stream form: two frames, separate masks.
    CStream sprite(0);
    sprite.WriteInteger(800);
    sprite.WriteInteger(1);
    sprite.WriteInteger(2);
    sprite.WriteInteger(2);
    for (int f = 0; f < 2; ++f) {
        // Shifting by 8 bits a frame gives 0x00FF0000 and then 0x0000FF00, so the two frames
        // differ in colour.
        std::unique_ptr<CBitmap32> bm(CBitmap32::CBitmap32_Fill(3, 2, 0x00FF0000u >> (8 * f)));
        bm->Save(&sprite);
    }
    sprite.WriteBoolean(true);
    // Each mask states a size of 3 x 2, then four integers, then one boolean a pixel, six in all;
    // the count has to follow the size. The second mask is the inverse of the first, because m
    // shifts the even and odd positions.
    for (int m = 0; m < 2; ++m) {
        sprite.WriteInteger(800);
        sprite.WriteInteger(3);
        sprite.WriteInteger(2);
        for (int k = 0; k < 4; ++k) sprite.WriteInteger(k);
        for (int p = 0; p < 6; ++p) sprite.WriteBoolean((p + m) % 2 == 0);
    }
    Seed("SpriteStreamFuzz", "two-frames", Bytes(sprite.GetData(), size_t(sprite.GetPosition())));

    Seed("VectorDataFuzz", "fills-and-masks", VectorSeed());

    CIniFile ini;
    ini.WriteString("section", "key", "value");
    ini.WriteString("other", "n", "12");
    // Flush hands over a text that is released with MemoryManager::Free. Two seeds read it first,
    // so the release comes after the command line one.
    char* text = ini.Flush();
    Seed("IniParseFuzz", "two-sections", text);
    // Section, key and value to write and read back: quoted, bare, refused.
    Seed("IniParseFuzz", "write-comment-marks", "s\x01k\x01has ; semicolon #FF8800");
    // The byte 1 separates section, key and value. A hexadecimal escape swallows each hexadecimal
    // digit behind it, so a part starting with 0 to 9 or a to f would need the literal split after
    // \x01.
    Seed("IniParseFuzz", "write-quotes-and-blanks", "s\x01k\x01 \"x\" ");
    Seed("IniParseFuzz", "quoted-blanks", "[s]\nk=\" a \"  ; c\nu=' b \n");
    Seed("IniParseFuzz", "write-both-quotes", "s\x01k\x01\"'a;b");
    // Nothing follows the second separator, so the value is empty while section and key are still
    // present.
    Seed("IniParseFuzz", "write-empty", "s\x01k\x01");
    Seed("IniParseFuzz", "write-header-key", "s\x01[k\x01v\n");
    Seed("IniParseFuzz", "write-bracket-section", "a]b\x01k;\x01v");
    Seed("CommandLineFuzz", "options", std::string("-game data.win -debug -noerrors\n") + text);
    MemoryManager::Free(text);

    // The 4 on the second line agrees with the four rows below, each a number and ten values. Add
    // or remove a row and that count has to change with it.
    Seed("ModelFileFuzz", "block-and-strip",
         "100\r\n4\r\n"
         "10     0.0000     0.0000     0.0000    10.0000    10.0000    10.0000     1.0000     1.0000     0.0000     0.0000\r\n"
         "0     5.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000\r\n"
         "3     1.0000     2.0000     3.0000   255.0000     0.5000     0.0000     0.0000     0.0000     0.0000     0.0000\r\n"
         "11     0.0000     0.0000     0.0000     1.0000     1.0000     1.0000     1.0000     1.0000     1.0000    24.0000\r\n");
}

void TextSeeds() {
    // A first byte of 0 goes with the whole program here and 1 with the single expression after
    // it.
    Seed("CompilerFuzz", "program", std::string(1, '\0') +
                                        "var i, s; s = \"\"; for (i = 0; i < 3; i += 1) { s += string(i); }\n"
                                        "switch (s) { case \"012\": x = 1 * \"ab\"; break; default: x = -1; }\n"
                                        "with (other) { y = x div 2 mod 3; } repeat (2) z[i, 1] = $FF << 2;");
    Seed("CompilerFuzz", "expression", std::string(1, '\1') + "(1 + 2) * 3 - 4 / 5 >= 6 && !7 || 8 ^^ 9");
    // TextFuzz uses the first two bytes as settings and also as text: 0x20 gives an output size of
    // 32, and the low bit of 0x01 sets the decoder's last argument. Neither is zero, so the C
    // string runs to the end.
    Seed("TextFuzz", "utf8", "\x20\x01h\xC3\xA9llo w\xE2\x82\xAC" "rld aGVsbG8=");
    // Four-byte characters in both halves (the comparisons split the input in
    // two, comparing as many characters as its length modulo 7): code points
    // that differ, one cut short by the end of its half against the whole one,
    // and a whole one found inside the second half.
    Seed("TextFuzz", "utf8-four-differ", "\xF0\x9F\x98\x80" "a" "\xF0\x9F\x98\x81" "b");
    // Nine bytes split at 4, so the first half is x and three bytes of the character, the second x
    // and all four. 9 modulo 7 asks for two characters, which reaches the cut one.
    Seed("TextFuzz", "utf8-four-cut", "x\xF0\x9F\x98" "x\xF0\x9F\x98\x80");
    // Nine bytes again: the first half is exactly the four-byte character and the second is z
    // followed by the same one.
    Seed("TextFuzz", "utf8-four-found", "\xF0\x9F\x98\x80" "z\xF0\x9F\x98\x80");
    Seed("DSTextFuzz", "list", std::string(1, '\x01') + "0000000000000000");
    Seed("StreamBlockFuzz", "block", BitmapStream(2, 2, true));
    Seed("BmpReaderFuzz", "header", std::string(52, '\0'));
    Seed("RawImageFuzz", "header", std::string(16, '\0'));
    Seed("InputPlaybackFuzz", "empty", std::string(8, '\0'));
    // Two pages divided by a blank line, each with a region in a different notation: separate xy,
    // size, orig and offset lines, then the combined bounds and offsets. The 8 x 8 region sits at
    // 1, 1 in its 10 x 10 original, one pixel from each side.
    Seed("SkeletonAtlasFuzz", "page", "p.png\nsize: 16,16\nfilter: Linear,Linear\nbody\n  rotate: true\n  xy: 0, 0\n"
                                     "  size: 8, 8\n  orig: 10, 10\n  offset: 1, 1\n  index: -1\n\nq.png\nsize: 4,4\n"
                                     "hand\n  bounds: 0, 0, 4, 4\n  offsets: 0, 0, 4, 4\n");
    // The 20 x 10 region at offset 2, 1 stays within its 24 x 12 original, reaching 22 and 11.
    // Keep the sum below the original size when changing these.
    Seed("SkeletonAtlasFuzz", "nine-patch", "a.png\nsize: 64,32\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: xy\n"
                                           "panel\n  rotate: 90\n  xy: 2, 2\n  size: 20, 10\n  split: 4, 4, 3, 3\n"
                                           "  pad: 1, 1, 1, 1\n  orig: 24, 12\n  offset: 2, 1\n  index: 3\n");
    // The names have to agree across sections: the animation switches slot body to hand, which the
    // default skin defines, and fires e, which events declares. Box w is weighted: its nine
    // numbers are a bone count of 2, then bone, x, y and weight for each.
    Seed("SkeletonJsonFuzz", "skeleton",
         R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10, "rotation": 90}],)"
         R"("slots": [{"name": "body", "bone": "root", "attachment": "body", "color": "ff00ffff"},)"
         R"({"name": "hit", "bone": "arm", "attachment": "hit"}],)"
         R"("skins": {"default": {"body": {"body": {"width": 8, "height": 8}, "hand": {"width": 4, "height": 4}},)"
         R"("hit": {"hit": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 4, 0, 0, 4]},)"
         R"("w": {"type": "boundingbox", "vertexCount": 1, "vertices": [2, 0, 1, 1, 0.5, 1, 2, 2, 0.5]}}}},)"
         R"("events": {"e": {"int": 1}},)"
         R"("animations": {"a": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 10}, {"time": 1, "angle": 90}],)"
         R"("scale": [{"time": 0.5, "x": 2, "y": 1, "curve": "stepped"}]}},)"
         R"("slots": {"body": {"attachment": [{"time": 0.5, "name": "hand"}], "color": [{"time": 0, "color": "ff0000ff"}]}},)"
         R"("events": [{"time": 0.25, "name": "e"}]}}})");
    // The constraints' order values, 1, 0 and 2, differ from the order they are listed in. The
    // mesh has three vertices by its six uvs: one on two bones takes 9 numbers and two on one bone
    // take 5 each, 19 in all. The linked mesh finds its parent by name in the default skin.
    Seed("SkeletonJsonFuzz", "constraints",
         R"({"skeleton": {"spine": "3.5.51"}, "bones": [{"name": "root"},)"
         R"({"name": "a", "parent": "root", "length": 10, "shearX": 5, "transform": "noScale"},)"
         R"({"name": "b", "parent": "a", "x": 10, "length": 10, "transform": "noRotationOrReflection"},)"
         R"({"name": "t", "parent": "root", "x": 5, "y": 5, "scaleX": -1, "transform": "onlyTranslation"}],)"
         R"("slots": [{"name": "s", "bone": "root", "attachment": "p"}, {"name": "m", "bone": "a", "attachment": "mesh"}],)"
         R"("ik": [{"name": "k", "order": 1, "bones": ["a", "b"], "target": "t", "bendPositive": false, "mix": 0.5}],)"
         R"("transform": [{"name": "x", "order": 0, "bones": ["t"], "target": "b", "rotation": 10, "shearY": 3}],)"
         R"("path": [{"name": "q", "order": 2, "bones": ["a", "b"], "target": "s", "rotateMode": "chainScale",)"
         R"("spacingMode": "percent", "positionMode": "fixed", "spacing": 0.1}],)"
         R"("skins": {"default": {"s": {"p": {"type": "path", "closed": true, "constantSpeed": false,)"
         R"("vertexCount": 6, "lengths": [10, 20], "vertices": [-5, 0, 0, 0, 5, 0, 10, 0, 15, 0, 20, 0]}},)"
         R"("m": {"mesh": {"type": "mesh", "path": "body", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2],)"
         R"("vertices": [2, 0, 0, 0, 0.5, 1, 1, 1, 0.5, 1, 1, 4, 0, 1, 1, 0, 8, 1, 1], "hull": 3},)"
         R"("pt": {"type": "point", "x": 1, "rotation": 9}, "c": {"type": "clipping", "end": "s", "vertices": [0, 0, 1, 0, 0, 1]}}},)"
         R"("other": {"m": {"mesh": {"type": "linkedmesh", "path": "hand", "parent": "mesh", "skin": "default"}}}},)"
         R"("animations": {"a": {"bones": {"a": {"shear": [{"time": 0, "x": 4, "curve": [0.2, 0, 0.8, 1]}, {"time": 1}],)"
         R"("rotate": [{"time": 0, "angle": 10, "curve": 0.3, "c2": 0.1, "c3": 0.7, "c4": 0.9}, {"time": 1, "angle": 350}]}},)"
         R"("ik": {"k": [{"time": 0, "mix": 1, "bendPositive": true}, {"time": 0.5, "mix": 0}]},)"
         R"("transform": {"x": [{"time": 0.2, "rotateMix": 0.5, "translateMix": 0, "curve": "stepped"}]},)"
         R"("paths": {"q": {"position": [{"time": 0, "position": 3}], "spacing": [{"time": 1, "spacing": 0.2}],)"
         R"("mix": [{"time": 0, "rotateMix": 0.5}]}},)"
         R"("deform": {"default": {"m": {"mesh": [{"time": 0}, {"time": 1, "offset": 2, "vertices": [1, 1, 2, 2]}]}}},)"
         R"("drawOrder": [{"time": 0.5, "offsets": [{"slot": "s", "offset": 1}]}, {"time": 0.9}]}}})");
}


// Debugger command packets: a header, then for payload commands the fields
// of the command, the offset-12 word holding the whole length.
std::string DebugPacket(uint32_t command, uint32_t param, const std::string& payload) {
    // Two layouts share the first three words. With no payload the fourth word is param and zeros
    // fill the packet to 44 bytes; with one, the fourth word is the total length and param is not
    // used.
    std::string p;
    // Appends the four bytes as they lie in memory, so the order is the machine's own, unlike
    // LE32, which fixes it.
    auto word = [&p](uint32_t v) { p.append(reinterpret_cast<const char*>(&v), 4); };
    word(0xBE11C0DE);
    word(44);
    word(command);
    if (payload.empty()) {
        word(param);
        p.resize(44, '\0');
        return p;
    }
    // Sixteen is the four header words, this one included. Four payload words therefore give a
    // length of 32.
    word(uint32_t(16 + payload.size()));
    return p + payload;
}

// Appends by length, so zero words stay in the string. Byte order is the machine's, the same as in
// DebugPacket.
std::string Words(std::initializer_list<uint32_t> words) {
    std::string s;
    for (uint32_t w : words) s.append(reinterpret_cast<const char*>(&w), 4);
    return s;
}

void DebugPacketSeeds() {
    Seed("DebugPacketFuzz", "status", DebugPacket(1, 7, ""));
    // The first word is the count of the two ids behind it.
    Seed("DebugPacketFuzz", "instances", DebugPacket(7, 0, Words({2, 100000, 100001})));
    Seed("DebugPacketFuzz", "breakpoints", DebugPacket(8, 0, Words({1, 8, 1, 1})));
    // One watch: id, text "x", 12 bytes of code, a variable reference at 0,
    // no functions, one string and a string reference at 4.
    Seed("DebugPacketFuzz", "watch",
         DebugPacket(9, 0,
                     Words({1, 5, 2}) + std::string("x\0", 2) +
                         Words({12, 0xC0050000, 0, 0x00000000, 1, 2}) + std::string("x\0", 2) +
                         Words({1, 0, 0, 1, 2}) + std::string("s\0", 2) + Words({1, 4})));
    // The shortest watches (no code, texts of 0 to 2 characters): one alone,
    // a count one past what its bytes hold, and four beside a good one, which
    // a count checked against more than the smallest watch refused.
    auto shortWatch = [](uint32_t id, const std::string& text) {
        // The stated text length includes the terminating zero, and five zero words follow the
        // text. A watch therefore takes 29 bytes plus its characters, 29 for the empty text.
        return Words({id, uint32_t(text.size() + 1)}) + text + std::string(1, '\0') + Words({0, 0, 0, 0, 0});
    };
    Seed("DebugPacketFuzz", "watch-short", DebugPacket(9, 0, Words({1}) + shortWatch(1, "")));
    // Says two watches but carries the bytes of one, so the second would start exactly at the
    // packet's end.
    Seed("DebugPacketFuzz", "watch-count-past", DebugPacket(9, 0, Words({2}) + shortWatch(1, "")));
    // The count of 5 is the four short watches and the one with id 2, written out by hand because
    // it has 8 bytes of code. Its text length of 2 is the letter g and its zero.
    Seed("DebugPacketFuzz", "watch-batch",
         DebugPacket(9, 0,
                     Words({5}) + shortWatch(1, "") + Words({2, 2}) + std::string("g\0", 2) +
                         Words({8, 0, 0, 0, 0, 0, 0}) + shortWatch(3, "ab") + shortWatch(4, "a") + shortWatch(5, "")));
    Seed("DebugPacketFuzz", "arrays", DebugPacket(11, 0, Words({1, 1, 0, 0xFFFFFFFF})));
    Seed("DebugPacketFuzz", "structures", DebugPacket(12, 0, Words({2, 0, 0, 0, 5, 1, 0})));
    Seed("DebugPacketFuzz", "buffers", DebugPacket(15, 0, Words({1, 0, 1000})));
    // The last word, 3, is the length of the text behind it, the terminating zero included.
    Seed("DebugPacketFuzz", "set-text", DebugPacket(16, 0, Words({0, 0, 1, 0, 1, 3}) + std::string("ab\0", 3)));
    // Two packets without payload, 44 bytes each, in one input of 88.
    Seed("DebugPacketFuzz", "two", DebugPacket(3, 0, "") + DebugPacket(4, 0, ""));
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument is accepted. Returning before anything is created means a wrong call
    // leaves no folders behind.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <out folder>\n");
        return 2;
    }
    g_out = argv[1];
    // The scratch folder lies inside the output folder, so it needs no other writable place. It is
    // made before FileSeeds, which writes into it without creating it.
    const std::string scratch = g_out + "/.scratch";
    std::filesystem::create_directories(scratch);
    ImageSeeds();
    PageEntrySeeds();
    PackageSeeds(Packages());
    RoomSeeds();
    SoundSeeds();
    NetworkSeeds();
    VMSeeds();
    FileSeeds(scratch);
    TextSeeds();
    DebugPacketSeeds();
    // Removed last, so that the output folder holds just the target folders and the helper files
    // are not taken for seeds.
    std::filesystem::remove_all(scratch);
    std::printf("fuzz_seeds: %d seeds in %s\n", g_count, g_out.c_str());
    return 0;
}
