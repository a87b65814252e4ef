// Images for sprites and backgrounds: read from PNG files or made from a
// shape, and written into the package as texture pages (PNG, or BMP or TGA
// for the loader's other formats).
#include <png.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "Files/Graphics_API/PNG_Main.h"
#include "PackageWriter.h"

namespace packwriter {

// *image is written only after decoding succeeds, so a failed load leaves the caller's image as it
// was.
bool LoadImageFile(const std::string& path, Image* image, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The buffer iterators do not touch the stream's state, so what shows here is an open that
    // failed; an empty file goes on to the decoder.
    if (!in.good() && !in.eof()) {
        *error = "cannot read " + path;
        return false;
    }
    int w = 0, h = 0;
    uint32_t* pixels =
        DecodePNG(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), &w, &h, false);
    if (pixels == nullptr) {
        FreeDecodedPNG();
        *error = path + " is not a PNG image";
        return false;
    }
    image->width = w;
    image->height = h;
    // The pixels belong to the decoder, so they are copied out before FreeDecodedPNG ends their
    // life.
    image->pixels.assign(pixels, pixels + size_t(w) * size_t(h));
    FreeDecodedPNG();
    return true;
}

Image FilledImage(int width, int height, uint32_t argb) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * size_t(height), argb);
    return image;
}

Image DiscImage(int diameter, uint32_t argb) {
    Image image = FilledImage(diameter, diameter, 0);
    const double r = diameter / 2.0;
    for (int y = 0; y < diameter; ++y)
        for (int x = 0; x < diameter; ++x) {
            // Measured from the pixel's centre, which keeps even and odd diameters symmetric. With
            // diameter 4, r is 2: a corner centre lies 1.5 off both ways, 4.5 against 4, and stays
            // transparent; its neighbour gives 2.5 and is filled.
            const double dx = x + 0.5 - r, dy = y + 0.5 - r;
            if (dx * dx + dy * dy <= r * r) image.pixels[size_t(y) * size_t(diameter) + size_t(x)] = argb;
        }
    return image;
}

namespace {
void Append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Present though empty: given a null flush callback, libpng would use its own, which treats the io
// pointer as a FILE.
void Flush(png_structp) {}
}  // namespace

// Encodes into memory; an empty string means libpng could not be set up or reported an error.
std::string EncodePNG(const Image& image) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, Append, Flush);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(image.width) * 4);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // libpng wants the bytes as R, G, B, A whatever the machine's byte order, so they are
            // shifted out one by one: 0x80FF2010 becomes FF 20 10 80.
            const uint32_t p = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            row[size_t(x) * 4 + 0] = png_byte(p >> 16);
            row[size_t(x) * 4 + 1] = png_byte(p >> 8);
            row[size_t(x) * 4 + 2] = png_byte(p);
            row[size_t(x) * 4 + 3] = png_byte(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {
// Low byte first, as BMP and TGA both require, and bits above the sixteenth are dropped: 0x0102 is
// written 02 01.
void Put16(std::string* out, uint32_t v) {
    out->push_back(char(v & 0xFF));
    out->push_back(char(v >> 8 & 0xFF));
}
void Put32(std::string* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// B, G, R, A: the byte order of both formats' 32-bit pixels.
void PutPixel(std::string* out, uint32_t argb) { Put32(out, argb); }
// There is no bounds check; callers keep x and y inside the image.
uint32_t At(const Image& image, int x, int y) { return image.pixels[size_t(y) * size_t(image.width) + size_t(x)]; }
}  // namespace

std::string EncodeBMP(const Image& image) {
    constexpr uint32_t kFileHeader = 14, kInfoHeader = 108;
    // Four-byte pixels need no row padding, so the size is a plain product: a 2 by 2 image has 16
    // pixel bytes and makes a file of 138.
    const uint32_t pixelBytes = uint32_t(image.width) * uint32_t(image.height) * 4;
    std::string out = "BM";
    Put32(&out, kFileHeader + kInfoHeader + pixelBytes);
    Put32(&out, 0);
    Put32(&out, kFileHeader + kInfoHeader);
    Put32(&out, kInfoHeader);
    Put32(&out, uint32_t(image.width));
    Put32(&out, uint32_t(image.height));  // positive: the bottom row first
    Put16(&out, 1);                       // planes
    Put16(&out, 32);                      // bits per pixel
    Put32(&out, 3);                       // colours by the masks below
    Put32(&out, pixelBytes);
    Put32(&out, 2835);  // 72 dots per inch, both ways
    Put32(&out, 2835);
    Put32(&out, 0);
    Put32(&out, 0);
    // Red, green, blue, alpha, matching what PutPixel writes. These 16 bytes, the 40 before them
    // and the 52 after add up to kInfoHeader; a field added or removed must change that constant
    // too.
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) Put32(&out, mask);
    Put32(&out, 0x73524742);  // "sRGB"
    out.append(48, '\0');     // end points and gamma, unused for sRGB
    for (int y = image.height - 1; y >= 0; --y)
        for (int x = 0; x < image.width; ++x) PutPixel(&out, At(image, x, y));
    return out;
}

// Makes an 8-bit palette image and drops alpha. The result is empty when the image, counting
// blank, needs more than 256 colours. With blank given, trailing pixels of that colour are left
// out of each row, which relies on the reader starting from palette entry 0.
std::string EncodeRunLengthBMP(const Image& image, std::optional<uint32_t> blank) {
    std::vector<uint32_t> colours;
    // Added first so that its index is 0, which the trimming of row ends below tests for.
    if (blank) colours.push_back(*blank & 0xFFFFFFu);
    std::vector<uint8_t> index(image.pixels.size());
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint32_t colour = image.pixels[i] & 0xFFFFFFu;
        auto found = std::find(colours.begin(), colours.end(), colour);
        if (found == colours.end()) {
            // Tested before adding, so the palette holds at most 256 entries and every index fits
            // a byte.
            if (colours.size() == 256) return {};
            found = colours.insert(colours.end(), colour);
        }
        index[i] = uint8_t(found - colours.begin());
    }
    std::string runs;
    for (int y = image.height - 1; y >= 0; --y) {
        const uint8_t* row = index.data() + size_t(y) * size_t(image.width);
        int end = image.width;
        // With blank given, a row of indices 2 2 0 0 is cut to its first two pixels and written 02
        // 02, then the row end 00 00; a wholly blank row is just its end mark.
        if (blank)
            while (end > 0 && row[end - 1] == 0) --end;
        for (int x = 0; x < end;) {
            // A count is one byte and zero is the format's escape, so runs are 1 to 255 long: 300
            // equal pixels become runs of 255 and 45.
            int run = 1;
            while (x + run < end && run < 255 && row[x + run] == row[x]) ++run;
            runs.push_back(char(run));
            runs.push_back(char(row[x]));
            x += run;
        }
        runs.push_back(0);
        runs.push_back(char(y == 0 ? 1 : 0));  // the image's end after the last row, else the row's
    }
    constexpr uint32_t kHeaders = 14 + 40;
    // The pixel data follows the palette, so its offset depends on the colour count: three colours
    // put it at byte 66.
    const uint32_t start = kHeaders + 4 * uint32_t(colours.size());
    std::string out = "BM";
    Put32(&out, start + uint32_t(runs.size()));
    Put32(&out, 0);
    Put32(&out, start);
    Put32(&out, 40);
    Put32(&out, uint32_t(image.width));
    Put32(&out, uint32_t(image.height));
    Put16(&out, 1);  // planes
    Put16(&out, 8);  // bits per pixel
    Put32(&out, 1);  // 8-bit run lengths
    Put32(&out, uint32_t(runs.size()));
    Put32(&out, 2835);
    Put32(&out, 2835);
    Put32(&out, uint32_t(colours.size()));
    Put32(&out, 0);
    // The mask taken earlier left the top byte zero, as the reserved fourth byte of a palette
    // entry should be.
    for (uint32_t colour : colours) Put32(&out, colour);
    return out + runs;
}

// Both sides must fit the header's 16-bit fields. Packets are built row by row and never cross
// from one row into the next.
std::string EncodeTGA(const Image& image, bool runLength) {
    std::string out;
    out.push_back(0);                            // no image id
    out.push_back(0);                            // no colour map
    out.push_back(char(runLength ? 10 : 2));     // true colour, packed or not
    out.append(5, '\0');                         // colour map fields (none)
    Put16(&out, 0);                              // x origin
    Put16(&out, 0);                              // y origin
    Put16(&out, uint32_t(image.width));
    Put16(&out, uint32_t(image.height));
    out.push_back(32);
    out.push_back(8);  // eight alpha bits; origin at the bottom left
    for (int y = image.height - 1; y >= 0; --y) {
        int x = 0;
        while (x < image.width) {
            if (!runLength) {
                PutPixel(&out, At(image, x++, y));
                continue;
            }
            int run = 1;
            while (x + run < image.width && run < 128 && At(image, x + run, y) == At(image, x, y)) ++run;
            if (run > 1) {
                // The top bit marks a run and the low seven hold its length less one, hence the
                // limit of 128: three equal pixels give 0x82 and one pixel.
                out.push_back(char(0x80 | (run - 1)));
                PutPixel(&out, At(image, x, y));
                x += run;
                continue;
            }
            // Raw pixels up to the next run of two.
            int raw = 1;
            // Stops before a pixel that equals its successor, leaving the pair to the run branch.
            // For A B C C C this takes A and B under header 0x01, then the next turn writes 0x82
            // and C. A row's last pixel has no successor and joins the raw packet.
            while (x + raw < image.width && raw < 128 &&
                   !(x + raw + 1 < image.width && At(image, x + raw, y) == At(image, x + raw + 1, y)))
                ++raw;
            out.push_back(char(raw - 1));
            for (int i = 0; i < raw; ++i) PutPixel(&out, At(image, x + i, y));
            x += raw;
        }
    }
    return out;
}

// PNG, and a value outside the enumeration, reach the return after the switch. The PNG and
// run-length BMP encoders can return an empty string, which is passed on as it is.
std::string EncodePage(const Image& image, PageFormat format) {
    switch (format) {
        case PageFormat::BMP: return EncodeBMP(image);
        case PageFormat::TGA: return EncodeTGA(image, false);
        case PageFormat::TGARunLength: return EncodeTGA(image, true);
        case PageFormat::BMPRunLength: return EncodeRunLengthBMP(image);
        case PageFormat::PNG: break;
    }
    return EncodePNG(image);
}

bool LoadSkeletonFiles(const std::string& json, const std::string& atlas, const std::string& png, SkeletonFiles* out,
                       std::string* error) {
    auto slurp = [&](const std::string& path, std::string* into) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            *error = "cannot read \"" + path + "\"";
            return false;
        }
        into->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    };
    if (!slurp(json, &out->json) || !slurp(atlas, &out->atlas) || !slurp(png, &out->png)) return false;
    Image page;
    // The page's bytes are kept as read; decoding them here only proves the PNG valid and yields
    // its size. On failure *out may already hold some of the files.
    if (!LoadImageFile(png, &page, error)) return false;
    out->pageWidth = page.width;
    out->pageHeight = page.height;
    return true;
}

}  // namespace packwriter
