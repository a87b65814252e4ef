// A package's 22 entry bytes held to the size of the resource that reads them
// and refused when unsound, the part of the frame (and of the source) its page holds, and the solid box
// read from it, over a page of the fuzzer's making; checked against every
// pixel of the frame walked one by one.
//   input: 22 entry bytes, page width and height bytes, the resource's width
//   and height (16-bit little-endian), page alpha bytes (repeated)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Files/Sprite/Sprite_Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kTPageEntrySize + 6) return 0;
    TPageEntry entry;
    const TPageEntry claimed = GR_TPage_Read(data);
    const int pw = data[22] % 128 + 1, ph = data[23] % 128 + 1;
    int16_t own[2];
    std::memcpy(own, data + 24, 4);
    const uint8_t* alpha = data + 28;
    const size_t alphas = size - 28;

    // Held: nothing larger than the resource, or than its frame; what fits
    // already is left alone, and holding twice changes nothing more.
    entry = claimed;
    TPageEntry_HoldToSize(&entry, own[0], own[1]);
    const int ow = own[0] < 0 ? 0 : own[0], oh = own[1] < 0 ? 0 : own[1];
    if (entry.frameWidth > ow || entry.frameHeight > oh || entry.sourceWidth > entry.frameWidth ||
        entry.sourceHeight > entry.frameHeight || entry.targetWidth > entry.frameWidth ||
        entry.targetHeight > entry.frameHeight || entry.sourceX != claimed.sourceX ||
        entry.sourceY != claimed.sourceY || entry.targetX != claimed.targetX || entry.targetY != claimed.targetY ||
        entry.texture != claimed.texture)
        std::abort();
    TPageEntry again = entry;
    TPageEntry_HoldToSize(&again, own[0], own[1]);
    if (std::memcmp(&again, &entry, sizeof entry) != 0) std::abort();
    const bool fits = claimed.frameWidth <= ow && claimed.frameHeight <= oh &&
                      claimed.sourceWidth <= claimed.frameWidth && claimed.sourceHeight <= claimed.frameHeight &&
                      claimed.targetWidth <= claimed.frameWidth && claimed.targetHeight <= claimed.frameHeight;
    if (fits && std::memcmp(&claimed, &entry, sizeof entry) != 0) std::abort();
    // Refused where it is read, with a reason: a size below 0, or a target
    // that leaves the frame; anything else stands.
    const bool sound = entry.frameWidth >= 0 && entry.frameHeight >= 0 && entry.sourceWidth >= 0 &&
                       entry.sourceHeight >= 0 && entry.targetWidth >= 0 && entry.targetHeight >= 0 &&
                       entry.targetX >= 0 && entry.targetY >= 0 &&
                       entry.targetX + entry.targetWidth <= entry.frameWidth &&
                       entry.targetY + entry.targetHeight <= entry.frameHeight;
    if (TPageEntry_Refusal(&entry).empty() != sound) std::abort();

    // The source's part on the page: on the page and in the source.
    TPageFramePart source;
    if (TPageEntry_SourcePart(&entry, pw, ph, &source)) {
        if (source.width <= 0 || source.height <= 0 || source.pageX < 0 || source.pageY < 0 ||
            source.pageX + source.width > pw || source.pageY + source.height > ph ||
            source.pageX - entry.sourceX != source.frameX || source.pageY - entry.sourceY != source.frameY ||
            source.frameX < 0 || source.frameY < 0 || source.frameX + source.width > entry.sourceWidth ||
            source.frameY + source.height > entry.sourceHeight)
            std::abort();
    } else if (entry.sourceWidth > 0 && entry.sourceHeight > 0 && entry.sourceX >= 0 && entry.sourceY >= 0 &&
               entry.sourceX < pw && entry.sourceY < ph) {
        std::abort();  // its top-left pixel is on the page
    }
    std::vector<uint8_t> page(size_t(pw) * size_t(ph) * 4, 0);
    for (size_t i = 0; alphas > 0 && i < size_t(pw) * size_t(ph); ++i) page[i * 4 + 3] = alpha[i % alphas];

    const int sx = entry.sourceX, sy = entry.sourceY, w = entry.sourceWidth, h = entry.sourceHeight;
    const int tx = entry.targetX, ty = entry.targetY, fw = entry.frameWidth, fh = entry.frameHeight;
    TPageFramePart part;
    int32_t box[4] = {0, 0, 0, 0};
    bool solid = false;
    if (TPageEntry_FramePart(&entry, pw, ph, &part)) {
        // The part lies on the page, in the frame and in the source rectangle.
        if (part.width <= 0 || part.height <= 0 || part.pageX < 0 || part.pageY < 0 || part.pageX + part.width > pw ||
            part.pageY + part.height > ph || part.frameX < 0 || part.frameY < 0 || part.frameX + part.width > fw ||
            part.frameY + part.height > fh || part.pageX - sx != part.frameX - tx ||
            part.pageY - sy != part.frameY - ty || part.pageX < sx || part.pageX + part.width > sx + w ||
            part.pageY < sy || part.pageY + part.height > sy + h)
            std::abort();
        std::vector<uint8_t> bytes(size_t(part.width) * size_t(part.height) * 4);
        for (int y = 0; y < part.height; ++y)
            std::memcpy(&bytes[size_t(y) * size_t(part.width) * 4],
                        &page[(size_t(part.pageY + y) * size_t(pw) + size_t(part.pageX)) * 4], size_t(part.width) * 4);
        solid = TPageFramePart_SolidBox(part, bytes.data(), box);
    }
    // Every frame pixel: the source pixel placed on it, when that lies on the page.
    if (fw <= 0 || fh <= 0 || int64_t(fw) * fh > 1 << 16) return 0;
    int32_t want[4] = {fw, fh, -1, -1};
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            const int u = x - tx, v = y - ty;
            if (u < 0 || v < 0 || u >= w || v >= h) continue;
            const int px = sx + u, py = sy + v;
            if (px < 0 || py < 0 || px >= pw || py >= ph || page[(size_t(py) * size_t(pw) + size_t(px)) * 4 + 3] == 0)
                continue;
            want[0] = want[0] < x ? want[0] : x, want[1] = want[1] < y ? want[1] : y;
            want[2] = want[2] > x ? want[2] : x, want[3] = want[3] > y ? want[3] : y;
        }
    if (solid != (want[2] >= 0)) std::abort();
    if (solid && std::memcmp(box, want, sizeof box) != 0) std::abort();
    return 0;
}
