// Reading vector sprite data (from the package or an ".xjs" file) into the
// sprite's records, the gradient and bitmap textures it makes, and the
// collision masks it carries.
#include "Files/Sprite/Sprite_Vector.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Files/Base/Console.h"
#include "Files/Code/Value.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/GIF_Main.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Platform/MemoryManager.h"

namespace {

// Coordinates in the data are twentieths of a pixel.
constexpr float kTwip = 0.05f;
// Mask bytes a damaged header may ask for beyond what its runs could cover.
constexpr uint64_t kMaskBytesFloor = uint64_t(16) << 20;

// One cursor over the bytes: every read checks what remains, and the first
// failure names what was being read and where.
class Cursor {
public:
    // The cursor borrows both the bytes and the error string, so they have to outlive it, and so
    // do the bytes behind any pointer that Block hands out.
    Cursor(const uint8_t* data, size_t size, std::string* error) : m_data(data), m_size(size), m_error(error) {}

    bool Word(uint32_t* out, const char* what) {
        if (!Need(4, what)) return false;
        // memcpy reads the word at any alignment, in the machine's own byte order. The position
        // moves only after a read that succeeded.
        std::memcpy(out, m_data + m_at, 4);
        m_at += 4;
        return true;
    }
    bool Int(int32_t* out, const char* what) {
        uint32_t w;
        if (!Word(&w, what)) return false;
        *out = int32_t(w);
        return true;
    }
    bool Real(float* out, const char* what) {
        if (!Need(4, what)) return false;
        std::memcpy(out, m_data + m_at, 4);
        m_at += 4;
        return true;
    }
    // Red, green, blue, alpha bytes to ARGB.
    bool Colour(uint32_t* out, const char* what) {
        if (!Need(4, what)) return false;
        // Bytes 11 22 33 FF (hex) become 0xFF112233.
        const uint8_t* b = m_data + m_at;
        *out = uint32_t(b[3]) << 24 | uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
        m_at += 4;
        return true;
    }
    // A count whose items take at least `unit` bytes each: more than the
    // bytes left could hold is damage, caught before anything is allocated.
    bool Count(int32_t* out, uint64_t unit, const char* what) {
        if (!Int(out, what)) return false;
        // The product is taken in 64 bits, so a huge count cannot wrap into a small one. With 40
        // bytes left and a unit of 8, a count of 5 passes and 6 fails.
        if (*out < 0 || uint64_t(*out) * unit > Left()) return Fail(what);
        return true;
    }
    // `length` bytes, then padding up to a multiple of 4.
    bool Block(uint64_t length, const uint8_t** out, const char* what) {
        if (length > Left()) return Fail(what);
        *out = m_data + m_at;
        m_at += size_t(length);
        // Padding is measured from the start of the data, not of the block: 5 bytes read at
        // position 8 end at 13, and 3 more are skipped to reach 16. The last block may lack its
        // padding, hence the cap at m_size.
        const size_t pad = (4 - m_at % 4) % 4;
        m_at = std::min(m_size, m_at + pad);
        return true;
    }
    // A 2 x 3 transform stored as a, b, tx, c, d, ty and three unused reals.
    bool Matrix(Matrix4* out, const char* what) {
        float r[9];
        for (float& v : r)
            if (!Real(&v, what)) return false;
        // Six reals land in the matrix below, the two translations in m[12] and m[13]; the
        // identity supplies the other ten elements. Translations are kept as stored, without the
        // kTwip scaling that bounds get.
        Matrix4::Identity(out);
        out->m[0] = r[0];
        out->m[4] = r[1];
        out->m[12] = r[2];
        out->m[1] = r[3];
        out->m[5] = r[4];
        out->m[13] = r[5];
        return true;
    }
    // m_at never passes m_size, so this subtraction cannot wrap. Checks compare a length with what
    // is left rather than adding it to m_at, which could overflow.
    uint64_t Left() const { return m_size - m_at; }
    bool Fail(const char* what) {
        // The first message is kept, so callers may fail again on the way out without hiding the
        // cause. Returning false lets a failed check be written as a single return or as the right
        // side of an ||.
        if (m_error->empty()) *m_error = std::string(what) + " at byte " + std::to_string(m_at);
        return false;
    }

private:
    bool Need(size_t n, const char* what) { return n <= m_size - m_at ? true : Fail(what); }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    std::string* m_error;
};

// Point indices are stored one to a word; only the low 16 bits count, and
// each must name a point of its path.
bool ReadIndices(Cursor& c, int32_t triangles, size_t points, std::vector<uint16_t>* out, const char* what) {
    // The size is bounded by ReadPath, which has already held the triangle count against the bytes
    // left. A path with no points fails on its first index.
    out->resize(size_t(triangles) * 3);
    for (uint16_t& index : *out) {
        uint32_t w;
        if (!c.Word(&w, what)) return false;
        index = uint16_t(w & 0xFFFF);
        if (index >= points) return c.Fail("a triangle naming a point its path does not have");
    }
    return true;
}

bool ReadPoints(Cursor& c, int32_t count, std::vector<float>* out, const char* what) {
    // Two reals make a point. They are stored unscaled, whereas ReadFrames turns the bounds into
    // pixels.
    out->resize(size_t(count) * 2);
    for (float& v : *out)
        if (!c.Real(&v, what)) return false;
    return true;
}

bool ReadFill(Cursor& c, const std::vector<VectorItem>& items, VectorFill* fill) {
    if (!c.Int(&fill->kind, "fill kind")) return false;
    switch (fill->kind) {
        case VECTOR_FILL_SOLID: return c.Colour(&fill->colour, "fill colour");
        case VECTOR_FILL_GRADIENT: {
            int32_t stops;
            if (!c.Int(&fill->gradientType, "gradient type") || !c.Matrix(&fill->matrix, "gradient matrix") ||
                !c.Count(&stops, 8, "gradient stop count"))
                return false;
            fill->stops.resize(size_t(stops));
            for (VectorStop& s : fill->stops)
                if (!c.Int(&s.ratio, "gradient stop") || !c.Colour(&s.colour, "gradient stop")) return false;
            return true;
        }
        case VECTOR_FILL_BITMAP:
            if (!c.Int(&fill->repeat, "bitmap fill") || !c.Int(&fill->bitmapId, "bitmap fill") ||
                !c.Matrix(&fill->matrix, "bitmap fill matrix"))
                return false;
            // Vector_Parse appends an item once it has been read, so a bitmap is found here only
            // if it comes before the shape in the data. The first match wins, and with none
            // bitmapItem keeps its initial value. An index is stored because it stays valid when
            // the items move.
            for (size_t i = 0; i < items.size(); ++i)
                if (items[i].id == fill->bitmapId) {
                    fill->bitmapItem = int32_t(i);
                    break;
                }
            return true;
        default:
            // Nothing is read after an unknown kind, so the next word is taken as the start of
            // whatever follows.
            fill->kind = VECTOR_FILL_NONE;  // the path draws no fill
            return true;
    }
}

bool ReadPath(Cursor& c, VectorPath* path) {
    int32_t w[8];
    for (int32_t& v : w)
        if (!c.Int(&v, "path header")) return false;
    path->fill = w[1];
    path->line = w[2];
    const int32_t points = w[3], pairs = w[4], triangles = w[5], linePoints = w[6], lineTriangles = w[7];
    for (int32_t n : {points, pairs, triangles, linePoints, lineTriangles})
        if (n < 0) return c.Fail("a negative count in a path");
    // Points and pairs take two words each and triangles three: 4 points and 2 fill triangles need
    // 32 + 24 = 56 bytes. The sum is tested before the first resize, because counts that fit one
    // by one may not fit together.
    const uint64_t need = uint64_t(points) * 8 + uint64_t(pairs) * 8 + uint64_t(triangles) * 12 +
                          uint64_t(linePoints) * 8 + uint64_t(lineTriangles) * 12;
    if (need > c.Left()) return c.Fail("path counts larger than the data");
    if (!ReadPoints(c, points, &path->points, "path points")) return false;
    path->pairs.resize(size_t(pairs) * 2);
    for (uint16_t& p : path->pairs) {
        uint32_t v;
        if (!c.Word(&v, "path pairs")) return false;
        p = uint16_t(v & 0xFFFF);
    }
    // The && chain reads the three blocks in the order they are stored. Fill triangles index the
    // path's points, while line triangles index the separate line points.
    return ReadIndices(c, triangles, size_t(points), &path->triangles, "fill triangles") &&
           ReadPoints(c, linePoints, &path->linePoints, "line points") &&
           ReadIndices(c, lineTriangles, size_t(linePoints), &path->lineTriangles, "line triangles");
}

bool ReadShape(Cursor& c, const std::vector<VectorItem>& items, VectorItem* item) {
    for (float& v : item->unused)
        if (!c.Real(&v, "shape")) return false;
    int32_t groups;
    // The units here are the least each item can take: three counts for a group, a kind for a
    // fill, a colour for a line, eight header words for a path.
    if (!c.Count(&groups, 12, "style group count")) return false;
    item->groups.resize(size_t(groups));
    for (VectorStyleGroup& g : item->groups) {
        int32_t fills, lines, paths;
        if (!c.Count(&fills, 4, "fill count") || !c.Count(&lines, 4, "line count") ||
            !c.Count(&paths, 32, "path count"))
            return false;
        // Each count was checked as if it had the remaining bytes to itself. With 100 bytes left,
        // 20 fills (80) and 3 paths (96) pass alone, but together they need 176 and are refused
        // before any resize.
        if (uint64_t(fills) * 4 + uint64_t(lines) * 4 + uint64_t(paths) * 32 > c.Left())
            return c.Fail("style group counts larger than the data");
        g.fills.resize(size_t(fills));
        for (VectorFill& f : g.fills)
            if (!ReadFill(c, items, &f)) return false;
        g.lineColours.resize(size_t(lines));
        for (uint32_t& colour : g.lineColours)
            if (!c.Colour(&colour, "line colour")) return false;
        g.paths.resize(size_t(paths));
        for (VectorPath& p : g.paths)
            if (!ReadPath(c, &p)) return false;
    }
    return true;
}

bool ReadBitmap(Cursor& c, VectorItem* item) {
    int32_t w[6];
    for (int32_t& v : w)
        if (!c.Int(&v, "bitmap header")) return false;
    item->encoding = w[0];
    item->width = w[1];
    item->height = w[2];
    if (w[3] < 0 || w[4] < 0 || w[5] < 0) return c.Fail("a negative bitmap block length");
    // The three blocks lie back to back and padding follows only the last, so they are taken as
    // one. Lengths 5, 0 and 8 start at offsets 0, 5 and 5 of a 13-byte run.
    const uint64_t total = uint64_t(uint32_t(w[3])) + uint32_t(w[4]) + uint32_t(w[5]);
    const uint8_t* at = nullptr;
    if (!c.Block(total, &at, "bitmap data")) return false;
    for (int i = 0; i < 3; ++i) {
        // These point into the caller's buffer and are not copies, so they are good only as long
        // as that buffer.
        item->blocks[i] = at;
        item->lengths[i] = uint32_t(w[3 + i]);
        at += item->lengths[i];
    }
    return true;
}

bool ReadFrames(Cursor& c, VectorData* data, VectorSource* source, int32_t* maskCount) {
    int32_t unused, frames;
    // A frame takes at least 20 bytes: its entry count and four bounds.
    if (!c.Int(&unused, "frame table") || !c.Count(&frames, 20, "frame count")) return false;
    // The two x bounds come first, then the two y bounds. A stored 400 becomes 20 pixels.
    for (int i = 0; i < 4; ++i) {
        if (!c.Real(&data->bounds[i], "sprite bounds")) return false;
        data->bounds[i] *= kTwip;
    }
    if (!c.Count(maskCount, 4, "mask count") || !c.Int(&source->maskWidth, "mask width") ||
        !c.Int(&source->maskHeight, "mask height"))
        return false;
    data->frames.resize(size_t(frames));
    for (VectorFrame& f : data->frames) {
        int32_t entries;
        // An entry is 100 bytes: 16 of plain fields, 32 of colour transform, 36 of matrix and the
        // rest unused reals.
        if (!c.Count(&entries, 100, "display entry count")) return false;
        for (float& b : f.bounds) {
            if (!c.Real(&b, "frame bounds")) return false;
            b *= kTwip;
        }
        // The count was checked before the 16 bytes of bounds were consumed, so it is checked
        // again. One entry with 110 bytes left passes the first test, but only 94 remain after the
        // bounds.
        if (uint64_t(entries) * 100 > c.Left()) return c.Fail("display entry count");
        f.entries.resize(size_t(entries));
        for (VectorEntry& e : f.entries) {
            int32_t mul[4], add[4];
            if (!c.Int(&e.visible, "display entry") || !c.Int(&e.item, "display entry") ||
                !c.Int(&e.depth, "display entry") || !c.Int(&e.clipDepth, "display entry"))
                return false;
            for (int32_t& v : mul)
                if (!c.Int(&v, "colour transform")) return false;
            for (int32_t& v : add)
                if (!c.Int(&v, "colour transform")) return false;
            // Red, green, blue, alpha in the data; the bytes of ARGB run blue first.
            const int order[4] = {2, 1, 0, 3};
            for (int i = 0; i < 4; ++i) {
                e.colourMul[i] = mul[order[i]];
                e.colourAdd[i] = add[order[i]];
            }
            for (float& v : e.unused) {
                if (!c.Real(&v, "display entry")) return false;
                v *= kTwip;
            }
            if (!c.Matrix(&e.matrix, "display entry matrix")) return false;
        }
    }
    return true;
}

// Palette indices (rows padded to 4 bytes) through a palette of RGBA colours.
bool PalettePixels(const VectorItem& item, std::vector<uint32_t>* pixels) {
    // A width of 5 gives rows of 8 bytes. The block has to hold the padding of the last row too.
    // Width and height must already have passed Image_SizeFits, since a negative one would turn
    // huge in these unsigned products.
    const uint64_t row = (uint64_t(item.width) + 3) & ~uint64_t(3);
    if (row * uint64_t(item.height) > item.lengths[0]) return false;
    // A trailing partial colour is dropped: 10 bytes make 2 colours. Pixels whose index lies past
    // the palette stay 0, fully transparent.
    const uint32_t colours = item.lengths[2] / 4;
    pixels->resize(size_t(item.width) * size_t(item.height));
    for (int y = 0; y < item.height; ++y)
        for (int x = 0; x < item.width; ++x) {
            const uint8_t index = item.blocks[0][size_t(y) * row + size_t(x)];
            uint32_t argb = 0;
            if (index < colours) {
                const uint8_t* p = item.blocks[2] + size_t(index) * 4;
                argb = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
            (*pixels)[size_t(y) * size_t(item.width) + size_t(x)] = argb;
        }
    return true;
}

bool RawPixels(const VectorItem& item, std::vector<uint32_t>* pixels) {
    const uint64_t count = uint64_t(item.width) * uint64_t(item.height);
    // Rows carry no padding here, so the pixels are one straight run of 4 bytes each. A longer
    // block is accepted and its surplus ignored.
    if (count * 4 > item.lengths[0]) return false;
    pixels->resize(size_t(count));
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = item.blocks[0] + i * 4;
        (*pixels)[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return true;
}

bool TakeDecoded(uint32_t* decoded, int w, int h, std::vector<uint32_t>* pixels, int* width, int* height) {
    // The pixels are copied and the decoder's buffer is left for the caller to release, because
    // the decoders do not share one way of freeing. On failure none of the outputs is written.
    if (decoded == nullptr || !Image_SizeFits(w, h)) return false;
    pixels->assign(decoded, decoded + size_t(w) * size_t(h));
    *width = w;
    *height = h;
    return true;
}

// The shared tables and the first block as one stream; the tables' end
// marker and the block's start marker would otherwise end the stream early.
bool DecodeWithTables(const VectorItem& item, const VectorSource& source, std::vector<uint32_t>* pixels,
                      int* width, int* height) {
    std::vector<uint8_t> stream(source.jpegTables, source.jpegTables + source.jpegTablesLength);
    // FF D9 is the JPEG end marker and FF D8 the start marker. If the tables were nothing but an
    // end marker, the stream is now empty and the picture has to keep its own start marker, which
    // is why the next test asks for a non-empty stream.
    if (stream.size() >= 2 && stream[stream.size() - 2] == 0xFF && stream.back() == 0xD9) stream.resize(stream.size() - 2);
    const uint8_t* body = item.blocks[0];
    uint32_t length = item.lengths[0];
    if (!stream.empty() && length >= 2 && body[0] == 0xFF && body[1] == 0xD8) body += 2, length -= 2;
    stream.insert(stream.end(), body, body + length);
    // The decoder takes its length as an int.
    if (stream.size() > 0x7fffffff) return false;
    int w = 0, h = 0;
    uint32_t* decoded = DecodeJPEG(stream.data(), int(stream.size()), &w, &h);
    const bool ok = TakeDecoded(decoded, w, h, pixels, width, height);
    MemoryManager::Free(decoded);
    return ok;
}

// The second block: zlib data of one alpha byte per pixel, row by row.
bool ApplyAlpha(const VectorItem& item, std::vector<uint32_t>* pixels) {
    // The buffer size comes from the decoded picture, so the colours must be in place first. Data
    // that inflates to more or fewer bytes than there are pixels is refused, and the pixels are
    // then unchanged.
    std::vector<uint8_t> alpha(pixels->size());
    uLongf size = uLongf(alpha.size());
    if (uncompress(alpha.data(), &size, item.blocks[1], uLong(item.lengths[1])) != Z_OK || size != alpha.size())
        return false;
    // Colour is kept and alpha replaced: 0xFF102030 with an alpha byte of 0x80 becomes 0x80102030.
    for (size_t i = 0; i < pixels->size(); ++i) (*pixels)[i] = ((*pixels)[i] & 0x00FFFFFFu) | uint32_t(alpha[i]) << 24;
    return true;
}

}  // namespace

// Reads the tables, items, frames and masks in their stored order, with ok stopping each later
// stage after a failure. The caller owns the result, while source receives pointers into data and
// must not be used once data is gone.
VectorData* Vector_Parse(const uint8_t* data, size_t size, VectorSource* source, std::string* error) {
    Cursor c(data, size, error);
    auto* out = new VectorData;
    int32_t tables, items, masks = 0;
    bool ok = c.Int(&tables, "JPEG table length") && (tables >= 0 || c.Fail("JPEG table length"));
    if (ok && tables > 0) {
        ok = c.Block(uint32_t(tables), &source->jpegTables, "JPEG tables");
        source->jpegTablesLength = uint32_t(tables);
    }
    ok = ok && c.Count(&items, 8, "item count");
    // Count allowed at least 8 bytes per item, so this reservation is bounded by the size of the
    // data.
    if (ok) out->items.reserve(size_t(items));
    for (int32_t i = 0; ok && i < items; ++i) {
        VectorItem item;
        ok = c.Int(&item.kind, "item kind") && c.Int(&item.id, "item id");
        if (!ok) break;
        // An item of another kind is reset to an empty one, with nothing read past its id.
        if (item.kind == VECTOR_ITEM_SHAPE) ok = ReadShape(c, out->items, &item);
        else if (item.kind == VECTOR_ITEM_BITMAP) ok = ReadBitmap(c, &item);
        else item = VectorItem{};
        // Empty items are kept as well, so positions in the list match the order in the data.
        out->items.push_back(std::move(item));
    }
    ok = ok && ReadFrames(c, out, source, &masks);
    if (ok && masks > 0) {
        // With both sides at 32767 or less, one mask's byte count fits an int32 and the product
        // with the mask count below fits 64 bits. Without masks the stored size is not checked,
        // and LoadVectorData then does not use it.
        if (source->maskWidth < 0 || source->maskHeight < 0 || source->maskWidth > 32767 ||
            source->maskHeight > 32767)
            ok = c.Fail("mask size");
        uint64_t runBytes = 0;
        for (int32_t m = 0; ok && m < masks; ++m) {
            int32_t length;
            const uint8_t* runs = nullptr;
            ok = c.Int(&length, "mask length") && (length >= 0 || c.Fail("mask length")) &&
                 c.Block(uint32_t(length), &runs, "mask runs");
            if (!ok) break;
            source->maskRuns.push_back(runs);
            source->maskLengths.push_back(uint32_t(length));
            runBytes += uint32_t(length);
        }
        // Each run byte covers at most 128 mask bytes: masks far larger than
        // their runs could fill are a damaged header, not an allocation to make.
        const uint64_t maskBytes = uint64_t(source->maskWidth) * uint64_t(source->maskHeight) * uint64_t(masks);
        // The floor lets small sprites through even when their runs stop early, as the rest of a
        // mask is zero. Masks totalling 20 MiB are above the floor and need at least 163840 run
        // bytes.
        if (ok && maskBytes > std::max(kMaskBytesFloor, runBytes * 128)) ok = c.Fail("mask size");
    }
    if (!ok) {
        delete out;
        return nullptr;
    }
    return out;
}

uint32_t Vector_GradientColour(const std::vector<VectorStop>& stops, int r) {
    if (stops.empty()) return 0;
    r = std::clamp(r, 0, 255);
    // Positions before the first stop or after the last take that stop's colour. The search below
    // expects the ratios in ascending order.
    if (r < stops.front().ratio) return stops.front().colour;
    if (r > stops.back().ratio) return stops.back().colour;
    size_t i = 0;
    while (i < stops.size() && stops[i].ratio < r) ++i;
    if (i == 0) return stops[0].colour;
    if (i == stops.size()) return stops.back().colour;
    const VectorStop& a = stops[i - 1];
    const VectorStop& b = stops[i];
    const int64_t span = int64_t(b.ratio) - a.ratio;
    // t is the weight of the later stop in 256ths, so the blend needs only shifts. Between black
    // at 0 and white at 255, r = 128 gives t = 128 and a channel of 127; at r = 255, t is 256 and
    // the result is exactly white.
    const int64_t t = span == 0 ? 0 : (int64_t(r) - a.ratio) * 256 / span;
    uint32_t out = 0;
    // Alpha is blended along with the three colours, each channel on its own.
    for (int shift = 0; shift < 32; shift += 8) {
        const int64_t c0 = (a.colour >> shift) & 0xFF, c1 = (b.colour >> shift) & 0xFF;
        const int64_t v = ((c0 * (256 - t)) >> 8) + ((c1 * t) >> 8);
        out |= uint32_t(std::clamp<int64_t>(v, 0, 255)) << shift;
    }
    return out;
}

bool Vector_GradientPixels(const VectorFill& fill, std::vector<uint32_t>* pixels, int* width, int* height) {
    // A linear gradient varies along one axis only, so a strip with one pixel per ratio from 0 to
    // 255 holds it whole.
    if (fill.gradientType == VECTOR_GRADIENT_LINEAR) {
        *width = 256;
        *height = 1;
        pixels->resize(256);
        for (int i = 0; i < 256; ++i) (*pixels)[size_t(i)] = Vector_GradientColour(fill.stops, i);
        return true;
    }
    if (fill.gradientType == VECTOR_GRADIENT_RADIAL) {
        *width = *height = 64;
        pixels->resize(64 * 64);
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 64; ++j) {
                // The centre is pixel (31, 31), and a distance of 31 maps to ratio 255. The corner
                // at (63, 63) is about 45.25 away, which gives 372 and is clamped to 255 in
                // Vector_GradientColour, so the corners take the outermost colour.
                const float d = std::sqrt(float((j - 31) * (j - 31) + (i - 31) * (i - 31)));
                (*pixels)[size_t(i) * 64 + size_t(j)] = Vector_GradientColour(fill.stops, int(d / 31.0f * 255.0f));
            }
        return true;
    }
    return false;
}

bool Vector_DecodeBitmap(const VectorItem& item, const VectorSource& source, std::vector<uint32_t>* pixels,
                         int* width, int* height) {
    // The decoders take an int length; one beyond that range is passed as 0.
    const int first = item.lengths[0] > 0x7fffffff ? 0 : int(item.lengths[0]);
    int w = 0, h = 0;
    switch (item.encoding) {
        case 0:
            // Without shared tables, encoding 0 is decoded like a self-contained JPEG.
            if (source.jpegTablesLength > 0) return DecodeWithTables(item, source, pixels, width, height);
            [[fallthrough]];
        case 1:
        case 2: {
            uint32_t* decoded = DecodeJPEG(item.blocks[0], first, &w, &h);
            bool ok = TakeDecoded(decoded, w, h, pixels, width, height);
            MemoryManager::Free(decoded);
            // Encoding 2 carries its alpha in the second block. If that cannot be applied the
            // whole bitmap counts as failed, rather than being shown opaque.
            if (ok && item.encoding == 2) ok = ApplyAlpha(item, pixels);
            return ok;
        }
        case 3: {
            uint32_t* decoded = DecodePNG(item.blocks[0], first, &w, &h, false);
            const bool ok = TakeDecoded(decoded, w, h, pixels, width, height);
            // The PNG decoder's buffer has its own release call, which must wait until TakeDecoded
            // has copied the pixels.
            FreeDecodedPNG();
            return ok;
        }
        case 4: {
            uint32_t* decoded = DecodeGIF(item.blocks[0], first, &w, &h);
            const bool ok = TakeDecoded(decoded, w, h, pixels, width, height);
            MemoryManager::Free(decoded);
            return ok;
        }
        case 5:
        case 8:
        case 6:
        case 7:
        case 9: {
            // These encodings hold bare pixels, so the header's size is the only one there is and
            // is checked before it sizes a buffer. Encodings 5 and 8 go through a palette; 6, 7
            // and 9 store colours directly.
            if (!Image_SizeFits(item.width, item.height)) return false;
            const bool palette = item.encoding == 5 || item.encoding == 8;
            if (!(palette ? PalettePixels(item, pixels) : RawPixels(item, pixels))) return false;
            *width = item.width;
            *height = item.height;
            return true;
        }
        default: return false;
    }
}

void Vector_FreeTextures(VectorData* data) {
    if (data == nullptr) return;
    for (VectorItem& item : data->items) {
        if (item.texture >= 0) GR_Texture_Free(item.texture);
        // Resetting to -1 marks the texture as released, so a second call does not free the same
        // id again.
        item.texture = -1;
        for (VectorStyleGroup& g : item.groups)
            for (VectorFill& f : g.fills) {
                if (f.texture >= 0) GR_Texture_Free(f.texture);
                f.texture = -1;
            }
    }
}

// --- the sprite's side --------------------------------------------------------------

void CSprite::FreeVectorData() {
    // The texture ids live inside the data, so they have to be released before it is deleted.
    Vector_FreeTextures(m_vector);
    delete m_vector;
    m_vector = nullptr;
}

bool CSprite::LoadVectorData(const uint8_t* data, size_t size, int xOrigin, int yOrigin) {
    // The old data goes first, so after a failed load the sprite has no vector data at all.
    FreeVectorData();
    if (data == nullptr || size == 0) return false;
    VectorSource source;
    std::string error;
    VectorData* v = Vector_Parse(data, size, &source, &error);
    if (v == nullptr) {
        DebugConsole->Output("Vector sprite %s: damaged data (%s)\n", m_name != nullptr ? m_name : "", error.c_str());
        return false;
    }
    // Gradient and bitmap textures.
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    for (VectorItem& item : v->items) {
        if (item.kind == VECTOR_ITEM_BITMAP) {
            // A bitmap that does not decode is no reason to fail the load: its item simply gets no
            // texture here. On success the decoded size replaces the one from the header.
            if (Vector_DecodeBitmap(item, source, &pixels, &w, &h)) {
                item.texture = GR_Texture_Create_From_Pixels(w, h, pixels.data(), pixels.size() * 4);
                item.width = w;
                item.height = h;
            }
            // The data outlives this call only by the caller's choice, and LoadVectorFile frees it
            // at once, so the pointers into it are dropped.
            item.blocks[0] = item.blocks[1] = item.blocks[2] = nullptr;
        }
        for (VectorStyleGroup& g : item.groups)
            for (VectorFill& f : g.fills)
                if (f.kind == VECTOR_FILL_GRADIENT && Vector_GradientPixels(f, &pixels, &w, &h))
                    f.texture = GR_Texture_Create_From_Pixels(w, h, pixels.data(), pixels.size() * 4);
    }
    m_vector = v;
    m_numFrames = int32_t(v->frames.size());
    const bool fromFile = !m_packageVector;
    const int32_t masks = int32_t(source.maskRuns.size());
    // Masks set the sprite's size, because BuildMasksFromRuns takes its mask dimensions from
    // m_width and m_height. Without them the size is the right and bottom bounds cut toward zero,
    // so 63.7 gives 63.
    if (masks > 0) {
        m_width = source.maskWidth;
        m_height = source.maskHeight;
        if (fromFile) m_precise = true;
    } else {
        m_width = Real_TruncToInt32(v->bounds[1]);
        m_height = Real_TruncToInt32(v->bounds[3]);
        if (fromFile) m_precise = false;
    }
    // m_precise has to be settled above before this test. A package sprite that is not precise
    // keeps the box it already had.
    if (fromFile || m_precise) {
        m_bbox[0] = Real_TruncToInt32(v->bounds[0]);
        m_bbox[2] = Real_TruncToInt32(v->bounds[1]);
        m_bbox[1] = Real_TruncToInt32(v->bounds[2]);
        m_bbox[3] = Real_TruncToInt32(v->bounds[3]);
    }
    // Package sprites keep their own settings, and the origin arguments are ignored for them.
    if (fromFile) {
        m_bboxMode = SPRITE_BBOX_AUTOMATIC;
        m_preload = true;
        m_xOrigin = xOrigin;
        m_yOrigin = yOrigin;
    }
    m_transparent = true;
    // The radius is the distance from the origin to the farthest corner of the box, so the box and
    // the origin must both be final here. A box of 0, 0, 30, 40 with its origin at 0, 0 gives 50.
    float best = 0;
    for (int32_t x : {m_bbox[0], m_bbox[2]})
        for (int32_t y : {m_bbox[1], m_bbox[3]}) {
            const float dx = float(int64_t(x) - m_xOrigin), dy = float(int64_t(y) - m_yOrigin);
            best = std::max(best, std::sqrt(dx * dx + dy * dy));
        }
    // Converting a float outside the int32 range is undefined, so larger values become INT32_MAX.
    m_collisionRadius = best < 2147483647.0f ? int32_t(best) : INT32_MAX;
    if (masks > 0 && m_precise) BuildMasksFromRuns(source.maskRuns.data(), source.maskLengths.data(), masks);
    return true;
}

// Each run byte is (byte & 0x7F) + 1 mask bytes of the byte's top bit; runs
// past the mask's end are dropped.
void CSprite::BuildMasksFromRuns(const uint8_t* const* runs, const uint32_t* lengths, int count) {
    // Old masks are released even when the checks below then leave the sprite without any.
    FreeMasks();
    if (count <= 0 || m_width < 0 || m_height < 0) return;
    AllocMasks(count);
    const size_t size = size_t(m_width) * size_t(m_height);
    for (int m = 0; m < count; ++m) {
        SpriteMask& mask = m_masks[m];
        mask.size = int32_t(size);
        // An empty mask still gets one byte, so the request is never for zero bytes.
        mask.bytes = static_cast<uint8_t*>(MEM_ALLOC(size > 0 ? size : 1));
        // Runs may end before the mask does, and the bytes they do not reach stay 0.
        std::memset(mask.bytes, 0, size > 0 ? size : 1);
        size_t at = 0;
        for (uint32_t i = 0; i < lengths[m] && at < size; ++i) {
            const uint8_t run = runs[m][i];
            // A run byte of 0x83 writes four bytes of 1, and 0x05 writes six bytes of 0.
            const size_t n = std::min(size_t(run & 0x7F) + 1, size - at);
            std::memset(mask.bytes + at, run >> 7, n);
            at += n;
        }
    }
    m_hasMasks = true;
}

bool CSprite::LoadVectorFile(const char* name, int xOrigin, int yOrigin) {
    if (name == nullptr) return false;
    int size = 0;
    // A save file of this name takes precedence over one in the bundle.
    unsigned char* bytes = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size)
                                                         : LoadSave_ReadBundleFile(name, &size);
    if (bytes == nullptr) return false;
    // This has to be cleared before the load, because LoadVectorData reads it to decide whether to
    // apply the file's settings and the given origin.
    m_packageVector = false;
    // A negative size becomes 0, which LoadVectorData rejects.
    const bool ok = LoadVectorData(bytes, size_t(size > 0 ? size : 0), xOrigin, yOrigin);
    MemoryManager::Free(bytes);
    // The kind changes only after a successful load, although the earlier vector data is gone
    // either way by now.
    if (ok) m_kind = SPRITE_KIND_VECTOR;
    return ok;
}
