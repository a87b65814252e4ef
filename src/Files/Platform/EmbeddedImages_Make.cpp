// The built-in images drawn from their shapes: the build runs this once and
// compiles the table into the program, so a start does no drawing.
#include "Files/Platform/EmbeddedImages_Make.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include "Files/Platform/EmbeddedFont.h"

namespace {

void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Alpha of a shape at a point, x and y from -1 to 1 over the image.
using Shape = std::function<double(double x, double y)>;

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A repeatable value noise, so the images are the same on every build.
double Noise(double x, double y) {
    auto hash = [](int i, int j) {
        uint32_t h = static_cast<uint32_t>(i) * 374761393u + static_cast<uint32_t>(j) * 668265263u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
    };
    double fx = (x + 1) * 4, fy = (y + 1) * 4;
    int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    double tx = fx - ix, ty = fy - iy;
    double a = hash(ix, iy), b = hash(ix + 1, iy), c = hash(ix, iy + 1), d = hash(ix + 1, iy + 1);
    return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

std::vector<Shape> ParticleShapes() {
    auto r = [](double x, double y) { return std::sqrt(x * x + y * y); };
    return {
        // pixel: 4 x 4 texels solid and a half-opaque border, about 5 x 5 in all
        [](double x, double y) {
            const double m = std::max(std::fabs(x), std::fabs(y));
            return m < 0.07 ? 1.0 : m < 0.1 ? 0.5 : 0.0;
        },
        [r](double x, double y) { return Clamp01((0.95 - r(x, y)) * 20); },                         // disk
        [](double x, double y) { return std::max(std::fabs(x), std::fabs(y)) < 0.9 ? 1.0 : 0.0; },  // square, inset 3
        [](double x, double y) { return std::fabs(y) < 0.16 && std::fabs(x) < 0.95 ? 1.0 : 0.0; },  // line, 10 high
        [r](double x, double y) {                                                                     // star
            double edge = 0.45 + 0.5 * std::pow(std::fabs(std::cos(2.5 * std::atan2(y, x))), 3);
            return Clamp01((edge - r(x, y)) * 20);
        },
        [r](double x, double y) { return Clamp01(1 - std::fabs(r(x, y) - 0.88) * 14); },  // circle
        [r](double x, double y) {  // ring: solid at its outer edge, fading in to a clear centre
            const double d = r(x, y), outer = 0.94;
            return d <= outer ? std::pow(Clamp01((d - 0.25) / (outer - 0.25)), 1.5) : Clamp01(1 - (d - outer) * 25);
        },
        [r](double x, double y) { return Clamp01(std::sqrt(Clamp01(1 - r(x, y) * r(x, y))) * 1.5); },  // sphere
        [r](double x, double y) {                                                                       // flare
            double cross = std::exp(-std::fabs(x) * 30) + std::exp(-std::fabs(y) * 30);
            double glow = 0.35 * Clamp01(1 - r(x, y) / 1.45);  // still there at the edges
            return Clamp01(std::exp(-r(x, y) * 5) + cross * Clamp01(1 - r(x, y)) + glow);
        },
        [r](double x, double y) {  // spark
            double a = std::atan2(y, x);
            return Clamp01(std::pow(std::fabs(std::cos(4 * a)), 40) * (1 - r(x, y)) * 1.5 + std::exp(-r(x, y) * 12));
        },
        [r](double x, double y) { return Clamp01((0.75 + 0.25 * Noise(x * 2, y * 2) - r(x, y)) * 4); },  // explosion
        [r](double x, double y) { return 0.45 * Clamp01((1 - r(x, y)) * Noise(x, y) * 2); },  // cloud: at most 45%
        [r](double x, double y) {  // smoke: dense in the middle, soft at the rim
            return Clamp01((1 - r(x, y)) * 1.6 * (0.5 + 0.5 * Noise(x * 1.5, y * 1.5)));
        },
        [r](double x, double y) {  // snow
            double a = std::atan2(y, x), d = r(x, y);
            double arm = std::pow(std::fabs(std::cos(3 * a)), 60);
            return d < 0.95 ? Clamp01(arm * 1.2 + std::exp(-d * 10)) : 0.0;
        },
    };
}

// One 4 × 4 DXT5 block of white with the given alphas. The block's own
// lowest and highest alphas are its endpoints, so soft pictures keep eight
// levels between them rather than eight over the whole range.
void EncodeBlock(const double* alpha, unsigned char* out) {
    int value[16], high = 0, low = 255;
    for (int i = 0; i < 16; ++i) {
        value[i] = static_cast<int>(std::lround(Clamp01(alpha[i]) * 255));
        high = std::max(high, value[i]);
        low = std::min(low, value[i]);
    }
    out[0] = static_cast<unsigned char>(high);
    out[1] = static_cast<unsigned char>(low);
    uint64_t bits = 0;
    if (high > low) {
        // Code 0 is the high end, 1 the low end, 2..7 the six levels between.
        for (int i = 0; i < 16; ++i) {
            int best = 0, bestError = 1 << 30;
            for (int code = 0; code < 8; ++code) {
                int level = code == 0 ? high : code == 1 ? low : ((8 - code) * high + (code - 1) * low) / 7;
                int error = std::abs(level - value[i]);
                if (error < bestError) {
                    bestError = error;
                    best = code;
                }
            }
            bits |= static_cast<uint64_t>(best) << (3 * i);
        }
    }
    for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<unsigned char>(bits >> (8 * i));
    // Colour: both endpoints white, every index 0.
    out[8] = out[9] = out[10] = out[11] = 0xFF;
    std::memset(out + 12, 0, 4);
}

// Alpha of each pixel of the image, by pixel position.
using PixelAlpha = std::function<double(int px, int py)>;

std::vector<unsigned char> MakeDDS(int width, int height, const PixelAlpha& pixelAlpha) {
    std::vector<unsigned char> dds(128 + static_cast<size_t>(width / 4) * (height / 4) * 16);
    unsigned char* h = dds.data();
    std::memcpy(h, "DDS ", 4);
    Put32(h + 4, 124);
    Put32(h + 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
    Put32(h + 12, static_cast<uint32_t>(height));
    Put32(h + 16, static_cast<uint32_t>(width));
    Put32(h + 20, static_cast<uint32_t>(dds.size() - 128));
    Put32(h + 76, 32);  // pixel format size
    Put32(h + 80, 0x4);  // four-character code follows
    std::memcpy(h + 84, "DXT5", 4);
    Put32(h + 108, 0x1000);  // a texture
    unsigned char* out = h + 128;
    for (int by = 0; by < height / 4; ++by) {
        for (int bx = 0; bx < width / 4; ++bx) {
            double alpha[16];
            for (int i = 0; i < 16; ++i) alpha[i] = pixelAlpha(bx * 4 + i % 4, by * 4 + i / 4);
            EncodeBlock(alpha, out);
            out += 16;
        }
    }
    return dds;
}

// A shape sampled at pixel centres, x and y from -1 to 1 over the image.
std::vector<unsigned char> MakeShapeDDS(int width, int height, const Shape& shape) {
    return MakeDDS(width, height, [&](int px, int py) {
        const double x = (px + 0.5) / width * 2 - 1, y = (py + 0.5) / height * 2 - 1;
        return shape ? shape(x, y) : 0.0;
    });
}

}  // namespace

std::vector<unsigned char> EmbeddedImages_MakeTable() {
    std::vector<std::vector<unsigned char>> images;
    images.push_back(MakeShapeDDS(64, 64, nullptr));
    for (const Shape& s : ParticleShapes()) images.push_back(MakeShapeDDS(64, 64, s));
    // The overlay's picture is its bitmap font, which the default text font shares.
    const uint8_t* glyphs = EmbeddedFont_Coverage();
    images.push_back(MakeDDS(EMBEDDED_FONT_WIDTH, EMBEDDED_FONT_HEIGHT, [glyphs](int px, int py) {
        return glyphs[size_t(py) * EMBEDDED_FONT_WIDTH + size_t(px)] / 255.0;
    }));
    images.push_back(MakeShapeDDS(64, 64, nullptr));
    std::vector<unsigned char> table(256);
    Put32(table.data(), static_cast<uint32_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        Put32(table.data() + 4 + 8 * i, static_cast<uint32_t>(images[i].size()));
        Put32(table.data() + 8 + 8 * i, static_cast<uint32_t>(table.size()));
        table.insert(table.end(), images[i].begin(), images[i].end());
    }
    return table;
}

