// Packs a project's images onto power-of-two texture pages: each image is
// cut to its visible pixels, placed on a page, and described by one
// texture-page entry; each page becomes an image file (PNG unless asked).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packwriter {

struct Image;
enum class PageFormat;

struct PageEntry {
    int16_t sourceX, sourceY, sourceWidth, sourceHeight;
    int16_t targetX, targetY, targetWidth, targetHeight;
    int16_t frameWidth, frameHeight;
    int16_t page;
};

struct PackedPages {
    std::vector<PageEntry> entries;  // one per image, in order
    std::vector<std::string> files;  // one image file per page
};

// Packs the images, those marked in trim cut to their visible pixels; false
// with *error naming the first image that cannot go on a page.
bool PackImages(const std::vector<const Image*>& images, const std::vector<bool>& trim, int maxPageSize,
                PageFormat format, PackedPages* out, std::string* error);

}  // namespace packwriter
