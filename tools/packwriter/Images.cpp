// Images for sprites and backgrounds: read from PNG files or made from a
// shape, and written into the package as PNG texture pages.
#include <png.h>

#include <fstream>
#include <iterator>

#include "Files/Graphics_API/PNG_Main.h"
#include "PackageWriter.h"

namespace packwriter {

bool LoadImageFile(const std::string& path, Image* image, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
            const double dx = x + 0.5 - r, dy = y + 0.5 - r;
            if (dx * dx + dy * dy <= r * r) image.pixels[size_t(y) * size_t(diameter) + size_t(x)] = argb;
        }
    return image;
}

namespace {
void Append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void Flush(png_structp) {}
}  // namespace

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
    if (!LoadImageFile(png, &page, error)) return false;
    out->pageWidth = page.width;
    out->pageHeight = page.height;
    return true;
}

}  // namespace packwriter
