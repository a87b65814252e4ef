// 32-bit bitmaps: construction from streams, parts, fills, gradients and
// device-independent bitmaps, and the few pixel operations resources need.
#include "Files/Graphics/Graphics_Bitmap32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Platform/TBitmap.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

#include <zlib.h>

namespace {

// Game colour 0x00BBGGRR to an opaque 0xAARRGGBB word.
uint32_t OpaqueFromGame(uint32_t colour) {
    // Swaps the red and blue bytes and leaves green in place: 0x00112233 becomes 0xFF332211. The
    // top byte of the game colour is dropped.
    return 0xFF000000u | (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
}

uint32_t Alpha(uint32_t pixel) { return pixel >> 24; }
// Replaces the alpha byte and keeps the colour. The callers pass levels from 0 to 255.
uint32_t WithAlpha(uint32_t pixel, uint32_t alpha) { return (pixel & 0x00FFFFFFu) | alpha << 24; }

}  // namespace

// Mixes the three low bytes separately, so it works for either red-blue order as long as both
// colours share it; the result's top byte is 0. With bytes 0 and 200 and t = 0.25 the result is
// 50. The clamp keeps a t outside 0 to 1 from spilling into the neighbouring byte.
uint32_t Bitmap32_Blend(uint32_t colour1, uint32_t colour2, double t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        double a = (colour1 >> shift) & 0xFF, b = (colour2 >> shift) & 0xFF;
        double v = std::nearbyint(a * (1.0 - t) + b * t);
        out |= static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << shift;
    }
    return out;
}

CBitmap32::CBitmap32(const CBitmap32& other) { Assign(&other); }

CBitmap32::~CBitmap32() { Clear(); }

// Sets every field back to the empty, invalid state, so a second call or a later Allocate starts
// from known values.
void CBitmap32::Clear() {
    MemoryManager::Free(m_pixels);
    m_pixels = nullptr;
    m_valid = false;
    m_width = m_height = m_size = 0;
}

// Drops the old pixels first, so a refused size leaves the bitmap empty and invalid. The new
// pixels are not filled here; each caller writes them.
bool CBitmap32::Allocate(int w, int h) {
    Clear();
    // The product is taken in 64 bits because w * h * 4 could overflow an int; past this test the
    // byte count fits m_size.
    if (w < 0 || h < 0 || w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE ||
        static_cast<int64_t>(w) * h * 4 > 0x7fffffffLL)
        return false;
    m_width = w;
    m_height = h;
    m_size = w * h * 4;
    // A size with a zero side is valid but has no block, so m_pixels can be null while m_valid is
    // true. Code that touches the pixels has to allow for that.
    if (m_size > 0) m_pixels = static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(m_size)));
    m_valid = true;
    return true;
}

void CBitmap32::Assign(const CBitmap32* other) {
    // Without this test, Clear would free the very pixels that are about to be copied.
    if (other == this) return;
    Clear();
    if (other == nullptr) return;
    if (other->m_valid && Allocate(other->m_width, other->m_height)) {
        if (m_size > 0) std::memcpy(m_pixels, other->m_pixels, static_cast<size_t>(m_size));
    } else {
        m_valid = false;
    }
}

// Reads a bitmap in either of two layouts, chosen by the tag. It returns a new object the caller
// owns, never null: a null stream, an unknown tag or bad data gives an invalid bitmap.
CBitmap32* CBitmap32::CBitmap32_Stream(CStream* stream) {
    auto* bitmap = new CBitmap32();
    if (stream == nullptr) return bitmap;
    int tag = stream->ReadInteger();
    if (tag == BITMAP32_TAG_COMPRESSED) {
        // The flag that Save writes after the tag; an invalid bitmap has no size or pixels behind
        // it.
        if (stream->ReadInteger() != 1) return bitmap;
        int w = stream->ReadInteger();
        int h = stream->ReadInteger();
        int64_t packed = stream->ReadInteger();
        CStream view(0);
        // The packed bytes get a stream of their own, so the inflater works on this block alone
        // and not on whatever follows it in the source.
        if (packed > 0) view.CopyFrom(stream, packed, true);
        view.SetPosition(0);
        CStream pixels(0);
        // A block that does not inflate to exactly the pixels leaves the bitmap
        // invalid; the pixels' block is made only once they are all there.
        const int64_t area = w >= 0 && h >= 0 ? int64_t(w) * h : -1;
        // The cap at 2^40 pixels keeps area * 4 from overflowing 64 bits. Bad sizes become -1,
        // which no inflated length matches, so they fail the test below.
        const int64_t expected = area >= 0 && area <= (int64_t(1) << 40) ? area * 4 : -1;
        if (packed <= 0 || ZInflateStream(&view, &pixels) != Z_OK || pixels.GetPosition() != expected ||
            !bitmap->Allocate(w, h)) {
            bitmap->Clear();
            return bitmap;
        }
        if (bitmap->m_size > 0) std::memcpy(bitmap->m_pixels, pixels.GetData(), static_cast<size_t>(bitmap->m_size));
    } else if (tag == BITMAP32_TAG_RAW) {
        int w = stream->ReadInteger();
        int h = stream->ReadInteger();
        int64_t length = stream->ReadInteger();
        int64_t left = stream->GetSize() - stream->GetPosition();
        // The pixels must all be there before a block is made for them.
        const int64_t pixels = w >= 0 && h >= 0 ? int64_t(w) * h : -1;
        // Dividing what is left by 4 avoids multiplying an unchecked pixel count. The stored
        // length must agree exactly: a 2 by 3 bitmap needs 24 bytes, all still in the stream.
        const bool present = pixels >= 0 && pixels <= left / 4 && length == pixels * 4 && length <= left;
        if (!present || !bitmap->Allocate(w, h)) {
            bitmap->Clear();
            // Steps over the refused pixel block so the caller can go on with what follows it, but
            // not past the end of the stream.
            if (length > 0) stream->Seek(std::min(length, std::max<int64_t>(left, 0)), 1);
            return bitmap;
        }
        if (length > 0) stream->ReadBuffer(bitmap->m_pixels, length);
    }
    return bitmap;
}

// Copies a rectangle out of the source. One that reaches outside the source is refused with an
// invalid bitmap instead of being clipped; the sums are 64-bit so that a large x + w cannot wrap
// round.
CBitmap32* CBitmap32::CBitmap32_Part(const CBitmap32* source, int x, int y, int w, int h) {
    auto* bitmap = new CBitmap32();
    if (source == nullptr || !source->m_valid || x < 0 || y < 0 || w < 0 || h < 0 ||
        static_cast<int64_t>(x) + w > source->m_width || static_cast<int64_t>(y) + h > source->m_height)
        return bitmap;
    // An empty part (a strip cut into more frames than it is wide) has no pixels to copy.
    if (!bitmap->Allocate(w, h) || bitmap->m_pixels == nullptr) return bitmap;
    // Copies row by row because the source's rows are m_width pixels apart while the part's rows
    // are w apart.
    for (int row = 0; row < h; ++row)
        std::memcpy(bitmap->m_pixels + static_cast<size_t>(row) * w,
                    source->m_pixels + static_cast<size_t>(y + row) * source->m_width + x,
                    static_cast<size_t>(w) * 4);
    return bitmap;
}

// A width or height below 1 is raised to 1, so the result has at least one pixel.
CBitmap32* CBitmap32::CBitmap32_Fill(int w, int h, uint32_t colour) {
    auto* bitmap = new CBitmap32();
    if (!bitmap->Allocate(std::max(w, 1), std::max(h, 1))) return bitmap;
    std::fill_n(bitmap->m_pixels, static_cast<size_t>(bitmap->m_width) * bitmap->m_height, OpaqueFromGame(colour));
    return bitmap;
}

CBitmap32* CBitmap32::FromTBitmap(TBitmap* source, bool keepAlpha, bool removeBackground, bool smoothEdges) {
    auto* bitmap = new CBitmap32();
    if (source == nullptr) return bitmap;
    const int format = source->GetPixelFormat();
    // Keeping alpha needs a 32-bit source, since a 24-bit one has no fourth byte to read; without
    // it either format will do. Other formats give an invalid bitmap.
    if (format != BITMAP_PF32 && (keepAlpha || format != BITMAP_PF24)) return bitmap;
    const int w = source->GetWidth(), h = source->GetHeight();
    if (!bitmap->Allocate(w, h)) return bitmap;
    const int step = format == BITMAP_PF32 ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        unsigned char* row = nullptr;
        int pitch = 0;
        // The row is fetched anew for each y, and its pitch is checked against w * step before any
        // pixel of it is read.
        source->ScanLine(y, &row, &pitch);
        // A row the image block does not hold stays black.
        if (row == nullptr || pitch < static_cast<int64_t>(w) * step) continue;
        uint32_t* out = bitmap->m_pixels + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = row + static_cast<size_t>(x) * step;
            // p[3] exists only with the 4-byte step, which the format test guarantees when
            // keepAlpha is set.
            uint32_t alpha = keepAlpha ? p[3] : 0xFFu;
            out[x] = alpha << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    bitmap->ApplyOptions(removeBackground, smoothEdges);
    return bitmap;
}

// Smoothing depends on the transparent pixels that background removal makes, so it runs second and
// is skipped when the background is kept.
void CBitmap32::ApplyOptions(bool removeBackground, bool smoothEdges) {
    if (!removeBackground) return;
    RemoveBackground();
    if (smoothEdges) SmoothEdges();
}

CBitmap32* CBitmap32::CBitmap32_TBitmapOpaque(TBitmap* b, bool removeBackground, bool smoothEdges) {
    return FromTBitmap(b, false, removeBackground, smoothEdges);
}
CBitmap32* CBitmap32::CBitmap32_TBitmap32(TBitmap* b, bool removeBackground, bool smoothEdges) {
    return FromTBitmap(b, true, removeBackground, smoothEdges);
}
CBitmap32* CBitmap32::CBitmap32_TBitmap(TBitmap* b, bool removeBackground, bool smoothEdges) {
    return FromTBitmap(b, false, removeBackground, smoothEdges);
}
CBitmap32* CBitmap32::CBitmap32_TBitmapAlpha(TBitmap* b, bool keepAlpha, bool removeBackground, bool smoothEdges) {
    return FromTBitmap(b, keepAlpha, removeBackground, smoothEdges);
}

CBitmap32* CBitmap32::CBitmap32_Gradient(int w, int h, uint32_t colour1, uint32_t colour2, int kind) {
    auto* bitmap = new CBitmap32();
    if (!bitmap->Allocate(std::max(w, 1), std::max(h, 1))) return bitmap;
    const size_t count = static_cast<size_t>(bitmap->m_width) * bitmap->m_height;
    // Starts from opaque black, which is what remains for an unknown gradient kind.
    std::fill_n(bitmap->m_pixels, count, 0xFF000000u);
    // Only a bitmap raised to one pixel on a side gets here with w or h below 1. The loops and put
    // index by w and h, so they must match the real size.
    if (w <= 0 || h <= 0) return bitmap;
    // Half the shorter side: the divisor for the rectangle gradient and the number of rings in the
    // ellipse.
    const double f = std::min(w, h) / 2.0;
    auto put = [&](int x, int y, double t) {
        bitmap->m_pixels[static_cast<size_t>(y) * w + x] = OpaqueFromGame(Bitmap32_Blend(colour1, colour2, t));
    };
    switch (kind) {
        // t is x / w, so it stops just short of colour2: with w = 4 the columns get 0, 0.25, 0.5
        // and 0.75.
        case BITMAP32_GRADIENT_HORIZONTAL:
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) put(x, y, static_cast<double>(x) / w);
            break;
        case BITMAP32_GRADIENT_VERTICAL:
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) put(x, y, static_cast<double>(y) / h);
            break;
        // t grows with the distance to the nearest edge. In a 4 by 4 bitmap the border gets 0 and
        // the inner four pixels 1 / 2 = 0.5.
        case BITMAP32_GRADIENT_RECTANGLE:
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) put(x, y, std::min({x, w - 1 - x, y, h - 1 - y}) / f);
            break;
        case BITMAP32_GRADIENT_ELLIPSE:
            // The corners outside the largest ellipse are not touched by the loop, so they get
            // colour1 here.
            std::fill_n(bitmap->m_pixels, count, OpaqueFromGame(colour1));
            // Paints ellipses from the outside in, each covering the middle of the last, so the
            // order matters. For 8 by 8, f is 4 and the radii are 4, 3, 2 and 1 with t at 0, 0.25,
            // 0.5 and 0.75. Because i stays below f, neither radius reaches zero.
            for (int i = 0; i < f; ++i) {
                const double rx = (w - 2.0 * i) / 2.0, ry = (h - 2.0 * i) / 2.0;
                const uint32_t c = OpaqueFromGame(Bitmap32_Blend(colour1, colour2, i / f));
                for (int y = i; y < h - i; ++y)
                    for (int x = i; x < w - i; ++x) {
                        const double dx = x - w / 2.0, dy = y - h / 2.0;
                        if (dx * dx / (rx * rx) + dy * dy / (ry * ry) <= 1.0)
                            bitmap->m_pixels[static_cast<size_t>(y) * w + x] = c;
                    }
            }
            break;
        case BITMAP32_GRADIENT_DOUBLE_HORIZONTAL:
            // Measures to the nearer side edge, so the colours run from colour1 at both edges
            // towards colour2 in the middle: with w = 4, t is 0, 0.5, 0.5, 0.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) put(x, y, std::min(x, w - 1 - x) / (w / 2.0));
            break;
        case BITMAP32_GRADIENT_DOUBLE_VERTICAL:
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) put(x, y, std::min(y, h - 1 - y) / (h / 2.0));
            break;
        default:
            break;
    }
    return bitmap;
}

void CBitmap32::Resize(int w, int h) {
    if (!m_valid || (w == m_width && h == m_height)) return;
    // Allocate frees the current pixels, so the scaling reads from a copy. If the new size is
    // refused, this bitmap ends up invalid.
    CBitmap32 old;
    old.Assign(this);
    if (!Allocate(w, h)) return;
    if (w == 0 || h == 0 || old.m_width == 0 || old.m_height == 0) return;
    for (int y = 0; y < h; ++y) {
        // Picks the nearest source row by rounding down, without blending. Going from 4 rows to 2
        // takes rows 0 and 2; from 2 to 4 takes 0, 0, 1, 1. As y is below h, the result is always
        // below the old height.
        const int sy = static_cast<int>(static_cast<int64_t>(y) * old.m_height / h);
        for (int x = 0; x < w; ++x) {
            const int sx = static_cast<int>(static_cast<int64_t>(x) * old.m_width / w);
            m_pixels[static_cast<size_t>(y) * w + x] = old.Pixel(sx, sy);
        }
    }
}

// Uses the other bitmap's brightness as a mask over the area both share; pixels outside it keep
// their alpha.
void CBitmap32::SetAlphaFromBitmap(const CBitmap32* other) {
    if (!m_valid || other == nullptr || !other->m_valid) return;
    const int w = std::min(m_width, other->m_width), h = std::min(m_height, other->m_height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t o = other->Pixel(x, y);
            const uint32_t level = ((o >> 16 & 0xFF) + (o >> 8 & 0xFF) + (o & 0xFF)) / 3;
            uint32_t& p = m_pixels[static_cast<size_t>(y) * m_width + x];
            // Taking the smaller value means the mask can only lower alpha: a pixel at 100 stays
            // at 100 under a white mask and drops to 0 under a black one.
            p = WithAlpha(p, std::min(Alpha(p), level));
        }
}

void CBitmap32::SetAlpha(int alpha) {
    if (!m_valid) return;
    for (size_t i = 0, n = static_cast<size_t>(m_width) * m_height; i < n; ++i)
        m_pixels[i] = WithAlpha(m_pixels[i], static_cast<uint32_t>(alpha) & 0xFF);
}

// Returns left, top, right and bottom, both ends included, in a new array the caller must release
// with delete[]. An invalid or empty bitmap gives four zeros.
int* CBitmap32::GetBoundingBox() const {
    int* box = new int[4]{0, 0, 0, 0};
    if (!m_valid || m_width == 0 || m_height == 0) return box;
    // Starts the left and top at their largest values so the first visible pixel pulls them in. If
    // no pixel is visible they stay there, with right and bottom still 0.
    box[0] = m_width - 1;
    box[1] = m_height - 1;
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            if (Alpha(Pixel(x, y)) > 0) {
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x);
                box[3] = std::max(box[3], y);
            }
    return box;
}

// The caller owns the result, which is null for an invalid bitmap. Alpha is dropped, as three
// bytes are written per pixel.
TBitmap* CBitmap32::CreateTBitmap24() const {
    if (!m_valid) return nullptr;
    auto* out = new TBitmap();
    // Format and size are set before the first ScanLine, because the rows are written straight
    // into the new bitmap's own storage.
    out->SetPixelFormat(BITMAP_PF24);
    out->SetWidth(m_width);
    out->SetHeight(m_height);
    for (int y = 0; y < m_height; ++y) {
        unsigned char* row = nullptr;
        out->ScanLine(y, &row, nullptr);
        if (row == nullptr) continue;
        for (int x = 0; x < m_width; ++x) {
            const uint32_t p = Pixel(x, y);
            row[x * 3] = p & 0xFF;
            row[x * 3 + 1] = p >> 8 & 0xFF;
            row[x * 3 + 2] = p >> 16 & 0xFF;
        }
    }
    return out;
}

TBitmap* CBitmap32::CreateTBitmap32() const {
    if (!m_valid) return nullptr;
    auto* out = new TBitmap();
    out->SetPixelFormat(BITMAP_PF32);
    out->SetWidth(m_width);
    out->SetHeight(m_height);
    for (int y = 0; y < m_height; ++y) {
        unsigned char* row = nullptr;
        out->ScanLine(y, &row, nullptr);
        // A row the new bitmap does not supply is skipped; the others are still written.
        if (row == nullptr) continue;
        for (int x = 0; x < m_width; ++x) {
            const uint32_t p = Pixel(x, y);
            row[x * 4] = p >> 16 & 0xFF;
            row[x * 4 + 1] = p >> 8 & 0xFF;
            row[x * 4 + 2] = p & 0xFF;
            row[x * 4 + 3] = p >> 24;
        }
    }
    return out;
}

bool CBitmap32::Save(CStream* stream) const {
    stream->WriteInteger(BITMAP32_TAG_COMPRESSED);
    // The size and pixels follow only when this flag is true, and CBitmap32_Stream stops at it
    // otherwise.
    stream->WriteBoolean(m_valid);
    if (m_valid) {
        stream->WriteInteger(m_width);
        stream->WriteInteger(m_height);
        CStream pixels(0);
        if (m_size > 0) pixels.WriteBuffer(m_pixels, m_size);
        ZCompressStream(stream, &pixels);
    }
    return true;
}

bool CBitmap32::WritePNG(const char* path) const {
    // The second test catches a valid bitmap with a zero side, which has no pixel block to write.
    if (!m_valid || m_pixels == nullptr) return false;
    return PNG_WriteFile(path, reinterpret_cast<const unsigned char*>(m_pixels), m_width, m_height, true);
}

void CBitmap32::RemoveBackground() {
    if (!m_valid || m_width == 0 || m_height == 0) return;
    // The bottom-left pixel's colour is the background. Alpha is masked off here and in the
    // comparison, so pixels of that colour match whatever their alpha.
    const uint32_t key = Pixel(0, m_height - 1) & 0x00FFFFFFu;
    // Storing the key writes alpha 0 with it, making every matching pixel transparent wherever it
    // lies, not just those joined to the corner.
    for (size_t i = 0, n = static_cast<size_t>(m_width) * m_height; i < n; ++i)
        if ((m_pixels[i] & 0x00FFFFFFu) == key) m_pixels[i] = key;
    FillTransparentRGB();
}

// Gives fully transparent pixels the colour of a visible neighbour, so that filtering at an edge
// does not mix in the removed background colour. The first match in the order left, right, above,
// below wins.
void CBitmap32::FillTransparentRGB() {
    if (!m_valid) return;
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            uint32_t& p = m_pixels[static_cast<size_t>(y) * m_width + x];
            if (Alpha(p) != 0) continue;
            const int nx[4] = {x - 1, x + 1, x, x};
            const int ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || nx[k] >= m_width || ny[k] < 0 || ny[k] >= m_height) continue;
                const uint32_t q = Pixel(nx[k], ny[k]);
                if (Alpha(q) > 0) {
                    // Alpha stays 0, so a filled pixel never serves as a source for the next one,
                    // and the colour spreads just one pixel from the visible area.
                    p = q & 0x00FFFFFFu;
                    break;
                }
            }
        }
}

// Each fully transparent pixel takes 32 off the alpha of the visible pixels among its eight
// neighbours, so a pixel touching more transparent ones fades further.
void CBitmap32::SmoothEdges() {
    if (!m_valid) return;
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            if (Alpha(Pixel(x, y)) != 0) continue;
            for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, m_height - 1); ++yy)
                for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, m_width - 1); ++xx) {
                    uint32_t& q = m_pixels[static_cast<size_t>(yy) * m_width + xx];
                    // The test keeps the subtraction from wrapping below zero. A pixel at 255 with
                    // one transparent neighbour falls to 223; after seven it is at 31 and goes no
                    // lower.
                    if (Alpha(q) >= 32) q = WithAlpha(q, Alpha(q) - 32);
                }
        }
}
