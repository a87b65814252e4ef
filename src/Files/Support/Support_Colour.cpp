/*
 * Converts between packed colours, RGB bytes and HSV bytes, blends two colours and reorders pixel
 * bytes. The HSV conversions work on fractions 0..1 and return through FractionToByte, which
 * clamps, while Colour_Merge goes through ChannelByte, which wraps. Packed colours hold red in the
 * low byte, then green, then blue. There is no shared state.
 */
#include "Files/Support/Support_Colour.h"

#include <cmath>
#include <utility>

namespace {

// A fraction 0..1 to a byte: truncation of x * 255 + 0.5, clamped.
uint8_t FractionToByte(float x) {
    float scaled = x * 255.0f + 0.5f;
    // The negated test catches NaN as well, because any comparison with NaN is false.
    if (!(scaled > 0.0f)) return 0;  // also NaN
    if (scaled >= 255.0f) return 255;
    return static_cast<uint8_t>(scaled);
}

// Rounds halves to even and keeps the low byte; non-finite channels give 0.
uint32_t ChannelByte(double x) {
    if (!std::isfinite(x)) return 0;
    double r = std::nearbyint(x);
    // Keeps the value inside the int64_t range, since converting a larger double is undefined.
    // Small negatives do wrap: -1 becomes 255.
    if (r >= 9.2e18 || r <= -9.2e18) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(r) & 0xFF);
}

}  // namespace

void RGBTriple_Set(RGBTriple* triple, int r, int g, int b) {
    // The cast keeps the low 8 bits instead of clamping, so 256 is stored as 0 and -1 as 255.
    triple->red = static_cast<uint8_t>(r);
    triple->green = static_cast<uint8_t>(g);
    triple->blue = static_cast<uint8_t>(b);
}

void HSVTriple_Set(HSVTriple* triple, int h, int s, int v) {
    triple->hue = static_cast<uint8_t>(h);
    triple->saturation = static_cast<uint8_t>(s);
    triple->value = static_cast<uint8_t>(v);
}

uint32_t RGBTriple_ToColour(const RGBTriple* triple) {
    return uint32_t(triple->red) | uint32_t(triple->green) << 8 | uint32_t(triple->blue) << 16;
}

HSVTriple Colour_GetHSV(uint32_t colour) {
    return Colour_ToHSVTriple(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

HSVTriple Colour_ToHSVTriple(int r8, int g8, int b8) {
    float r = static_cast<uint8_t>(r8) / 255.0f;
    float g = static_cast<uint8_t>(g8) / 255.0f;
    float b = static_cast<uint8_t>(b8) / 255.0f;
    float max = std::max(r, std::max(g, b));
    float min = std::min(r, std::min(g, b));
    float hue = 0.0f, saturation = 0.0f;
    // Black skips the division by max, and greys skip the division by d below; hue then stays 0.
    if (max != 0.0f) {
        float d = max - min;
        saturation = d / max;
        if (saturation != 0.0f) {
            if (max == r) {
                hue = 60.0f * (g - b) / d;
            } else if (max == g) {
                hue = 60.0f * (b - r) / d + 120.0f;
            } else {
                hue = 60.0f * (r - g) / d + 240.0f;
            }
            // With red largest and blue above green the hue comes out negative: -60 becomes 300.
            // Pure blue gives 240 degrees, stored as byte 170.
            if (hue < 0.0f) hue += 360.0f;
        }
    }
    HSVTriple out;
    out.hue = FractionToByte(hue / 360.0f);
    out.saturation = FractionToByte(saturation);
    out.value = FractionToByte(max);
    return out;
}

RGBTriple HSVTriple_ToRGBTriple(const HSVTriple* hsv) {
    float s = hsv->saturation / 255.0f;
    float v = hsv->value / 255.0f;
    float r = v, g = v, b = v;
    if (s != 0.0f) {
        float degrees = hsv->hue * 360.0f / 255.0f;
        // Byte 255 is exactly 360 degrees. Without the wrap it would be sector 6, land in the
        // default case and turn red into magenta.
        if (degrees >= 360.0f) degrees = 0.0f;
        float h = degrees / 60.0f;
        int sector = static_cast<int>(h);
        // f is the position inside the 60-degree sector: p is the lowest channel, q falls and t
        // rises as f grows.
        float f = h - static_cast<float>(sector);
        float p = v * (1.0f - s);
        float q = v * (1.0f - f * s);
        float t = v * (1.0f - (1.0f - f) * s);
        switch (sector) {
            case 0: r = v, g = t, b = p; break;
            case 1: r = q, g = v, b = p; break;
            case 2: r = p, g = v, b = t; break;
            case 3: r = p, g = q, b = v; break;
            case 4: r = t, g = p, b = v; break;
            default: r = v, g = p, b = q; break;
        }
    }
    RGBTriple out;
    out.red = FractionToByte(r);
    out.green = FractionToByte(g);
    out.blue = FractionToByte(b);
    return out;
}

uint32_t HSVTriple_ToColour(const HSVTriple* hsv) {
    RGBTriple rgb = HSVTriple_ToRGBTriple(hsv);
    return RGBTriple_ToColour(&rgb);
}

uint32_t Colour_Merge(uint32_t a, uint32_t b, double t) {
    // The weight of a is rounded to single precision while t stays a double, so the two need not
    // add up to exactly 1. Blending 10 and 20 at t = 0.25 gives 12.5, stored as 12.
    double keep = static_cast<float>(1.0f - static_cast<float>(t));
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= ChannelByte(ca * keep + cb * t) << shift;
    }
    return out;
}

void SwapRedBlue(void* pixels, int width, int height) {
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    auto* p = static_cast<uint8_t*>(pixels);
    // Widened before multiplying, so a large image does not overflow int. Bytes 1 and 3 of each
    // pixel stay as they are.
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i, p += 4) std::swap(p[0], p[2]);
}
