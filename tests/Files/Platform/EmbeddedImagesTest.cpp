// The built-in image table is drawn by the build; the program must carry
// exactly what the drawing gives, laid out as the reader expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Files/Graphics_API/DDS_Main.h"
#include "Files/Platform/EmbeddedImages.h"
#include "Files/Platform/EmbeddedImages_Make.h"
#include "Platform/MemoryManager.h"

namespace {

TEST(EmbeddedImages, CompiledTableIsTheDrawnOne) {
    const std::vector<unsigned char> drawn = EmbeddedImages_MakeTable();
    int size = 0;
    const unsigned char* table = EmbeddedImages_BuiltinTable(&size);
    ASSERT_EQ(size_t(size), drawn.size());
    EXPECT_EQ(std::memcmp(table, drawn.data(), drawn.size()), 0);
}

TEST(EmbeddedImages, EveryImageIsADxt5Texture) {
    int size = 0;
    const unsigned char* table = EmbeddedImages_BuiltinTable(&size);
    EmbeddedImages_Set(table, size);
    int count = 0;
    for (int i = 0;; ++i) {
        int bytes = 0;
        const unsigned char* image = EmbeddedImages_Get(i, &bytes);
        if (image == nullptr) break;
        ++count;
        ASSERT_GT(bytes, 128) << i;
        EXPECT_EQ(std::memcmp(image, "DDS ", 4), 0) << i;
        EXPECT_EQ(std::memcmp(image + 84, "DXT5", 4), 0) << i;
    }
    EXPECT_EQ(count, 17);  // a blank, fourteen particle shapes, the font, a blank
    EmbeddedImages_Set(nullptr, 0);
}

// A particle shape picture as the program decodes it: 64 x 64 alphas, 0..1.
class ShapePicture {
public:
    explicit ShapePicture(int shape) {
        int size = 0;
        const unsigned char* table = EmbeddedImages_BuiltinTable(&size);
        EmbeddedImages_Set(table, size);
        int bytes = 0, w = 0, h = 0;
        const unsigned char* image = EmbeddedImages_Get(shape + 1, &bytes);
        uint32_t* pixels = image != nullptr ? DecodeDDS(image, bytes, &w, &h) : nullptr;
        EmbeddedImages_Set(nullptr, 0);
        if (pixels == nullptr || w != 64 || h != 64) return;
        for (int i = 0; i < 64 * 64; ++i) {
            m_alpha[size_t(i)] = double(pixels[i] >> 24) / 255;
            m_white = m_white && (pixels[i] & 0xFFFFFF) == 0xFFFFFF;
        }
        MemoryManager::Free(pixels);
        m_read = true;
    }
    bool Read() const { return m_read; }
    bool White() const { return m_white; }
    double At(int x, int y) const { return m_alpha[size_t(y) * 64 + size_t(x)]; }
    // Texels at least half opaque in a row or a column.
    int SolidInRow(int y) const {
        int n = 0;
        for (int x = 0; x < 64; ++x) n += At(x, y) >= 0.5;
        return n;
    }
    int SolidInColumn(int x) const {
        int n = 0;
        for (int y = 0; y < 64; ++y) n += At(x, y) >= 0.5;
        return n;
    }
    double Max() const { return *std::max_element(m_alpha.begin(), m_alpha.end()); }
    double Sum() const {
        double sum = 0;
        for (double a : m_alpha) sum += a;
        return sum;
    }
    // The alpha at distance r texels from the centre, at an angle in degrees.
    double Polar(double r, double degrees) const {
        const double a = degrees * 3.14159265358979 / 180;
        const int x = int(std::floor(32 + r * std::cos(a))), y = int(std::floor(32 + r * std::sin(a)));
        return x >= 0 && x < 64 && y >= 0 && y < 64 ? At(x, y) : 0;
    }
    // The most opaque texel along a ray from r0 to r1 texels out.
    double Peak(double degrees, double r0, double r1) const {
        double peak = 0;
        for (double r = r0; r <= r1; r += 0.25) peak = std::max(peak, Polar(r, degrees));
        return peak;
    }
    // How many separate arcs at least half opaque a circle of radius r crosses.
    int ArcsAround(double r) const {
        int arcs = 0;
        bool last = Polar(r, 359.5) >= 0.5;
        for (double d = 0; d < 360; d += 0.5) {
            const bool now = Polar(r, d) >= 0.5;
            arcs += now && !last;
            last = now;
        }
        return arcs;
    }

private:
    std::vector<double> m_alpha = std::vector<double>(64 * 64, 0.0);
    bool m_read = false, m_white = true;
};

enum { kPixel, kDisk, kSquare, kLine, kStar, kCircle, kRing, kSphere, kFlare, kSpark, kExplosion, kCloud, kSmoke, kSnow };

TEST(EmbeddedImages, ParticleShapesAreThePicturesTheirNamesPromise) {
    std::vector<ShapePicture> shapes;
    for (int k = 0; k < 14; ++k) {
        shapes.emplace_back(k);
        ASSERT_TRUE(shapes.back().Read()) << k;
        EXPECT_TRUE(shapes.back().White()) << k;
    }
    // A dot of about 5 x 5 texels in the centre.
    const ShapePicture& pixel = shapes[kPixel];
    EXPECT_NEAR(pixel.Sum(), 25, 5);
    EXPECT_GE(pixel.At(31, 31), 0.99);
    EXPECT_GE(pixel.At(32, 32), 0.99);
    EXPECT_EQ(pixel.At(26, 32), 0);
    EXPECT_EQ(pixel.At(37, 32), 0);
    // A filled disc almost as large as the image.
    const ShapePicture& disk = shapes[kDisk];
    EXPECT_GE(disk.SolidInRow(32), 58);
    EXPECT_GE(disk.At(32, 32), 0.99);
    EXPECT_EQ(disk.At(2, 2), 0);
    // A filled square inset 3 texels from the edges.
    const ShapePicture& square = shapes[kSquare];
    for (int i : {3, 20, 32, 60}) {
        EXPECT_EQ(square.SolidInRow(i), 58) << i;
        EXPECT_EQ(square.SolidInColumn(i), 58) << i;
    }
    EXPECT_EQ(square.At(2, 32), 0);
    EXPECT_GE(square.At(3, 32), 0.99);
    EXPECT_EQ(square.At(61, 32), 0);
    EXPECT_GE(square.At(60, 32), 0.99);
    // A horizontal bar about 10 texels high across nearly the full width.
    const ShapePicture& line = shapes[kLine];
    EXPECT_EQ(line.SolidInColumn(32), 10);
    EXPECT_EQ(line.SolidInColumn(10), 10);
    EXPECT_GE(line.SolidInRow(32), 58);
    // A five-pointed star; a snowflake of six arms.
    EXPECT_EQ(shapes[kStar].ArcsAround(24), 5);
    EXPECT_GE(shapes[kStar].At(32, 32), 0.99);
    EXPECT_EQ(shapes[kSnow].ArcsAround(20), 6);
    // A thin circle outline: clear inside.
    const ShapePicture& circle = shapes[kCircle];
    EXPECT_EQ(circle.At(32, 32), 0);
    for (double a = 0; a < 360; a += 15) EXPECT_GE(circle.Peak(a, 25, 31), 0.7) << a;
    EXPECT_LE(circle.SolidInRow(32), 8);
    EXPECT_LT(circle.Polar(20, 45), 0.1);
    // A ring whose outer edge is solid and which fades towards the centre.
    const ShapePicture& ring = shapes[kRing];
    EXPECT_GE(ring.Peak(0, 24, 31), 0.95);
    EXPECT_GE(ring.Peak(135, 24, 31), 0.95);
    EXPECT_EQ(ring.Polar(31.9, 90), 0) << "nothing outside the edge";
    EXPECT_GT(ring.Polar(26, 0), ring.Polar(20, 0));
    EXPECT_GT(ring.Polar(20, 0), ring.Polar(12, 0));
    EXPECT_LT(ring.At(32, 32), 0.15);
    // A disc opaque in the centre and fading out to the rim.
    const ShapePicture& sphere = shapes[kSphere];
    EXPECT_GE(sphere.At(32, 32), 0.99);
    EXPECT_GT(sphere.Polar(26, 0), sphere.Polar(30.5, 0));
    EXPECT_LT(sphere.Polar(31, 0), 0.5);
    // A bright centre with a glow that reaches the edges.
    const ShapePicture& flare = shapes[kFlare];
    EXPECT_GE(flare.At(32, 32), 0.99);
    for (double a : {45.0, 135.0, 225.0, 315.0}) EXPECT_GT(flare.Polar(30.5, a), 0) << a;
    // A small bright burst with thin rays.
    const ShapePicture& spark = shapes[kSpark];
    EXPECT_GE(spark.At(32, 32), 0.99);
    EXPECT_GT(spark.Polar(16, 0), 0.3);
    EXPECT_LT(spark.Polar(16, 22.5), 0.1);
    // A ragged blob almost filling the image.
    const ShapePicture& explosion = shapes[kExplosion];
    EXPECT_GE(explosion.At(32, 32), 0.99);
    EXPECT_GT(explosion.Sum(), 64 * 64 * 0.4);
    // A faint, wispy cloud: at most about 45% opaque, yet there.
    const ShapePicture& cloud = shapes[kCloud];
    EXPECT_LE(cloud.Max(), 0.46);
    EXPECT_GE(cloud.Max(), 0.3);
    // A soft, dense puff.
    const ShapePicture& smoke = shapes[kSmoke];
    EXPECT_GE(smoke.Max(), 0.8);
    EXPECT_GT(smoke.Polar(8, 0), smoke.Polar(28, 0));
}

}  // namespace
