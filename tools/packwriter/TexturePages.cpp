/*
 * Packs images onto square texture pages, shelf by shelf, and encodes each page as a file.
 * PackImages first checks and measures the images, with Visible finding the part to keep, then
 * sorts their indexes by height. For each page it calls Shelve again and again, growing the page
 * or dropping the shortest images, until a layout fits. Only then are pixels copied and entries
 * written. Packing runs in height order, but entries are stored by image index, so callers see
 * them in input order.
 */
#include "TexturePages.h"

#include <algorithm>
#include <numeric>

#include "PackageWriter.h"

namespace packwriter {

namespace {

constexpr int kGap = 2;  // transparent pixels between images, so filtering never bleeds

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The smallest rectangle holding every pixel with some alpha; a wholly
// clear image keeps one pixel.
Rect Visible(const std::vector<uint32_t>& px, int w, int h) {
    // The bounds start inside out, so the first pixel with alpha sets all four; x1 stays -1 only
    // when there was none.
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (px[size_t(y) * w + x] >> 24) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {0, 0, 1, 1};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Shelves across a page of side `size`, tallest first; false when they do not all fit.
bool Shelve(const std::vector<Rect>& sizes, const std::vector<size_t>& order, int size, std::vector<Rect>* at) {
    // x and y are the next free corner and shelf is the tallest height on the current shelf so
    // far.
    int x = 0, y = 0, shelf = 0;
    for (size_t i : order) {
        const Rect& r = sizes[i];
        // On a 64 page, a 40 wide image leaves x at 42: one 22 wide still fits exactly, one 30
        // wide starts a new shelf. The gap is never charged against the page edge, so a 64 wide
        // image fits too.
        if (x + r.w > size) {
            x = 0;
            y += shelf + kGap;
            shelf = 0;
        }
        if (r.w > size || y + r.h > size) return false;
        (*at)[i] = {x, y, r.w, r.h};
        x += r.w + kGap;
        shelf = std::max(shelf, r.h);
    }
    return true;
}

}  // namespace

bool PackImages(const std::vector<const Image*>& images, const std::vector<bool>& trim, int maxPageSize,
                PageFormat format, PackedPages* out, std::string* error) {
    std::vector<Rect> visible(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const Image& im = *images[i];
        const std::string which = "image " + std::to_string(i) + " (" + std::to_string(im.width) + " x " +
                                  std::to_string(im.height) + ")";
        // The copy loops below index pixels by width and height without further checks, so the
        // count must match here.
        if (im.width <= 0 || im.height <= 0 || im.pixels.size() != size_t(im.width) * size_t(im.height)) {
            *error = which + " has no pixels";
            return false;
        }
        // The 32767 limit is there because PageEntry keeps sizes as int16_t.
        if (im.width > maxPageSize || im.height > maxPageSize || im.width > 32767 || im.height > 32767) {
            *error = which + " is larger than a texture page";
            return false;
        }
        // Images past the end of trim are cut as well.
        const bool cut = i < trim.size() ? bool(trim[i]) : true;
        visible[i] = cut ? Visible(im.pixels, im.width, im.height) : Rect{0, 0, im.width, im.height};
    }
    // Tallest first; what does not fit one page starts the next.
    std::vector<size_t> left(images.size());
    std::iota(left.begin(), left.end(), 0);
    // The stable sort keeps images of equal height in input order, so the same input gives the
    // same pages.
    std::stable_sort(left.begin(), left.end(), [&](size_t a, size_t b) { return visible[a].h > visible[b].h; });
    // Nothing in *out changes until each image has passed the checks above.
    out->entries.assign(images.size(), PageEntry{});
    out->files.clear();
    while (!left.empty()) {
        // Indexed by image, not by position in left, like visible and entries.
        std::vector<Rect> at(images.size());
        size_t fit = left.size();
        int size = 64;
        // Ends with fit at 1 or more: an image alone fits once size has reached maxPageSize,
        // because larger ones were refused above.
        while (!Shelve(visible, std::vector<size_t>(left.begin(), left.begin() + long(fit)), size, &at)) {
            if (size < maxPageSize) size *= 2;
            else --fit;  // the full page is too small: leave the last ones for another page
        }
        const int16_t page = int16_t(out->files.size());
        Image pageImage;
        pageImage.width = pageImage.height = size;
        pageImage.pixels.assign(size_t(size) * size, 0);
        std::vector<uint32_t>& pixels = pageImage.pixels;
        for (size_t k = 0; k < fit; ++k) {
            const size_t i = left[k];
            const Image& im = *images[i];
            const Rect& v = visible[i];
            const Rect& a = at[i];
            for (int y = 0; y < v.h; ++y)
                for (int x = 0; x < v.w; ++x)
                    pixels[size_t(a.y + y) * size + size_t(a.x + x)] = im.pixels[size_t(v.y + y) * im.width + size_t(v.x + x)];
            // The target rectangle says where the cut part sat in the whole image. A 100 x 80
            // image whose visible part is 30 x 20 at (10, 5) gets target 10, 5, 30, 20 and frame
            // 100 x 80.
            out->entries[i] = PageEntry{int16_t(a.x), int16_t(a.y), int16_t(v.w), int16_t(v.h),
                                        int16_t(v.x), int16_t(v.y), int16_t(v.w), int16_t(v.h),
                                        int16_t(im.width), int16_t(im.height), page};
        }
        std::string file = EncodePage(pageImage, format);
        if (file.empty()) {
            *error = "a texture page of " + std::to_string(size) + " x " + std::to_string(size) + " cannot be written" +
                     (format == PageFormat::BMPRunLength ? " as a run-length BMP: it has more than 256 colours" : "");
            return false;
        }
        out->files.push_back(std::move(file));
        // The rest is still sorted by height, so the next page can be shelved without sorting
        // again.
        left.erase(left.begin(), left.begin() + long(fit));
    }
    return true;
}

}  // namespace packwriter
