// The texture atlas text: pages (a file name, then "key: value" lines) each
// followed by its regions (a name, then indented "key: value" lines).
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "Shim/Skeleton/SkeletonRuntime.h"

namespace skel {

namespace {

// The two list limits are tested before a page or region is added, so they are the largest sizes
// the lists reach. The coordinate limit keeps integer sums such as x + width far inside int: at
// most 65536 + 65536.
constexpr size_t kMaxPages = 256;
constexpr size_t kMaxRegions = 1 << 16;
constexpr int kMaxCoordinate = 1 << 16;

// Strips carriage returns along with blanks, so files with CRLF line ends read like the others.
// The result is a view into the caller's text and lives no longer than that text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Up to four comma-separated integers; false when a field is not a number
// or lies outside the coordinate range.
bool Ints(std::string_view text, int* out, int count) {
    for (int i = 0; i < count; ++i) {
        const size_t comma = text.find(',');
        // strtol needs a terminated string and a view is not one, so each field is copied first.
        const std::string field(Trim(text.substr(0, comma)));
        // An empty field has to be caught here: strtol would return 0 for it with end at the
        // terminator, which looks like a valid number.
        if (field.empty()) return false;
        char* end = nullptr;
        const long v = std::strtol(field.c_str(), &end, 10);
        // A number too large for long comes back from strtol as its limit, which the range test
        // then refuses.
        if (*end != '\0' || v < -kMaxCoordinate || v > kMaxCoordinate) return false;
        out[i] = int(v);
        // The text ran out of commas. That is right only on the last wanted field: "3" with count
        // 2 stops at i = 0 and fails.
        if (comma == std::string_view::npos) return i == count - 1;
        text.remove_prefix(comma + 1);
    }
    // Reached when a comma follows the last wanted field; what comes after it is ignored, so
    // "1,2,3" with count 2 yields 1 and 2.
    return true;
}

// Counts commas plus one, so an empty text counts as one field. It lets a caller refuse the extra
// fields that Ints passes over.
int FieldCount(std::string_view text) {
    int n = 1;
    for (char c : text) n += c == ',';
    return n;
}

}  // namespace

// A linear search in which the first of two regions with one name wins. The pointer goes into the
// regions list, so reading the atlas again invalidates it.
const AtlasRegion* Atlas::FindRegion(const std::string& name) const {
    for (const AtlasRegion& r : regions)
        if (r.name == name) return &r;
    return nullptr;
}

// Gives -1 when the region's page index lies outside the page list.
int Atlas::PageTexture(const AtlasRegion& region) const {
    return region.page >= 0 && size_t(region.page) < pages.size() ? pages[size_t(region.page)].texture : -1;
}

// Walks the text line by line with two cursors, the open page and the open region. A blank line
// closes both, a line without a colon opens one of them, and a line with a colon sets a value on
// the innermost open one. On failure it returns false, fills *error and leaves both lists empty.
bool Atlas::Read(const char* text, size_t length, const std::string& folder, PageTextureLoader loader,
                 std::string* error) {
    pages.clear();
    regions.clear();
    auto fail = [&](const std::string& why, int line) {
        *error = "atlas line " + std::to_string(line) + ": " + why;
        pages.clear();
        regions.clear();
        return false;
    };
    // A null text is read as an empty one and ends in the "no page" error.
    std::string_view rest(text != nullptr ? text : "", text != nullptr ? length : 0);
    AtlasPage* page = nullptr;
    AtlasRegion* region = nullptr;
    bool pageHeader = false;  // reading the "key: value" lines under a page name
    int lineNumber = 0;
    // Texture coordinates wait until the region is complete, since its position, size and rotation
    // may come in any order. A rotated region swaps its sides on the page: on a 256 x 128 page, xy
    // 64,32 and size 32,16 with a quarter turn give u2 = (64 + 16) / 256 = 0.3125 and v2 = (32 +
    // 32) / 128 = 0.5.
    auto finishRegion = [&]() {
        if (region == nullptr) return;
        const AtlasPage& p = pages[size_t(region->page)];
        // A page without a positive size divides by 1 instead of by zero.
        const float w = float(p.width > 0 ? p.width : 1), h = float(p.height > 0 ? p.height : 1);
        region->u = float(region->x) / w;
        region->v = float(region->y) / h;
        region->u2 = float(region->x + (region->rotate ? region->height : region->width)) / w;
        region->v2 = float(region->y + (region->rotate ? region->width : region->height)) / h;
        // Zero stands for "not given": the original size then equals the packed one.
        if (region->originalWidth == 0) region->originalWidth = region->width;
        if (region->originalHeight == 0) region->originalHeight = region->height;
        region = nullptr;
    };
    // Hands the page to the loader once, after its header lines have been read. The flag makes
    // later calls for the same page do nothing.
    auto finishHeader = [&]() {
        if (page != nullptr && pageHeader && loader != nullptr) loader(page, folder + page->name);
        pageHeader = false;
    };
    while (!rest.empty() || lineNumber == 0) {
        const size_t eol = rest.find('\n');
        const std::string_view raw = rest.substr(0, eol);
        // npos + 1 would wrap to 0 and leave the rest unchanged, looping for ever on a last line
        // without a newline.
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
        ++lineNumber;
        const std::string_view line = Trim(raw);
        // strtol stops at a zero byte, so Ints would take the digits before one as the whole
        // field.
        if (raw.find('\0') != std::string_view::npos) return fail("a NUL byte", lineNumber);
        if (line.empty()) {
            finishRegion();
            finishHeader();
            page = nullptr;
            if (rest.empty()) break;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            // A name: the next page when none is open, else a region of it.
            finishRegion();
            if (page == nullptr) {
                if (pages.size() >= kMaxPages) return fail("too many pages", lineNumber);
                pages.emplace_back();
                page = &pages.back();
                page->name = std::string(line);
                pageHeader = true;
            } else {
                finishHeader();
                if (regions.size() >= kMaxRegions) return fail("too many regions", lineNumber);
                regions.emplace_back();
                region = &regions.back();
                region->name = std::string(line);
                // Kept as an index because the page list may move its elements as it grows.
                region->page = int(pages.size() - 1);
            }
            continue;
        }
        if (page == nullptr) return fail("a value outside a page", lineNumber);
        const std::string_view key = Trim(line.substr(0, colon));
        const std::string_view value = Trim(line.substr(colon + 1));
        int v[4] = {0, 0, 0, 0};
        if (region == nullptr) {
            if (key == "size") {
                if (!Ints(value, v, 2) || v[0] < 0 || v[1] < 0) return fail("a bad page size", lineNumber);
                page->width = v[0];
                page->height = v[1];
            }
            // format, filter, repeat and the rest change nothing here.
            continue;
        }
        if (key == "rotate") {
            // A quarter turn or none; any other turn would draw the region wrong.
            if (value == "true" || value == "90") region->rotate = true;
            else if (value == "false" || value == "0") region->rotate = false;
            else return fail("a rotate value other than true, false, 0 or 90", lineNumber);
        } else if (key == "xy" || key == "size" || key == "orig" || key == "offset") {
            // Negative numbers pass here, as a position or an offset may have them; the test after
            // the chain refuses negative sizes.
            if (!Ints(value, v, 2)) return fail("a bad \"" + std::string(key) + "\" value", lineNumber);
            if (key == "xy") region->x = v[0], region->y = v[1];
            else if (key == "size") region->width = v[0], region->height = v[1];
            else if (key == "orig") region->originalWidth = v[0], region->originalHeight = v[1];
            else region->offsetX = float(v[0]), region->offsetY = float(v[1]);
        } else if (key == "bounds") {
            if (!Ints(value, v, 4)) return fail("bad bounds", lineNumber);
            region->x = v[0], region->y = v[1], region->width = v[2], region->height = v[3];
        } else if (key == "offsets") {
            if (!Ints(value, v, 4)) return fail("bad offsets", lineNumber);
            region->offsetX = float(v[0]), region->offsetY = float(v[1]);
            region->originalWidth = v[2], region->originalHeight = v[3];
        } else if (key == "index") {
            // Ints with a count of 1 would accept "1, 2" and drop the 2, hence the separate field
            // count.
            if (FieldCount(value) != 1 || !Ints(value, v, 1)) return fail("a bad index", lineNumber);
            region->index = v[0];
        }
        if (region->width < 0 || region->height < 0 || region->originalWidth < 0 || region->originalHeight < 0)
            return fail("a negative size", lineNumber);
    }
    // The text may end without a blank line, so the last region and a page without regions are
    // finished here.
    finishRegion();
    finishHeader();
    if (pages.empty()) return fail("no page", lineNumber);
    return true;
}

}  // namespace skel
