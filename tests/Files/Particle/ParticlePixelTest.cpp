// Particles drawn headless on the real device with the built-in shape
// textures: placement, system offset, draw order and additive blending.
#include <cstring>

#include "../Graphics/PixelFixture.h"
#include "Files/Base/Common.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Platform/EmbeddedImages.h"
#include "support/NoWindow.h"

namespace {

constexpr int32_t kSquare = 2;

class ParticlePixelTest : public BuiltinImagesPixelTest {
protected:
    void SetUp() override {
        BuiltinImagesPixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        Particle_Clear();
        Particle_CreateTextures();
        GR_Primitives_Reset();
        D3D_Clear(0, 1.0f, 0, 1);
    }
    void TearDown() override {
        // TearDown runs even after SetUp gives up for want of a video driver; m_window is null
        // then, and there is nothing here to flush or shut down.
        if (m_window) {
            // Batched draws go out first, so nothing is still queued when the particle module
            // shuts down.
            Batch_Flush();
            Particle_Shutdown();
        }
        BuiltinImagesPixelTest::TearDown();
    }
    // A square particle of half size (32 x 32 pixels) in one colour.
    static int32_t SquareType(int32_t colour) {
        const int32_t t = ParticleType_Create();
        ParticleType_Shape(t, kSquare);
        ParticleType_Size(t, 0.5f, 0.5f, 0, 0);
        ParticleType_Colour1(t, colour);
        return t;
    }
    // Draws are queued, so the batch is flushed before the pixel is read. Colours go in as
    // 0xBBGGRR and pixels come back as 0xAARRGGBB: a particle of 0x0000FF reads as 0xFFFF0000.
    static uint32_t At(int x, int y) {
        Batch_Flush();
        return Pixel(x, y);
    }
};

TEST_F(ParticlePixelTest, BurstOfSquaresIsDrawnAtItsPlaceAndOffset) {
    const int32_t ps = ParticleSystem_Create();
    Particle_Create(ps, 20, 20, SquareType(0x0000FF), 1);  // red
    ParticleSystem_Position(ps, 10, 12);
    ParticleSystem_Draw(ps);
    // Centre (30, 32); the square covers about 15.5 .. 44.5 across.
    EXPECT_TRUE(Near(At(30, 32), 0xFFFF0000u)) << std::hex << At(30, 32);
    // Points 12 pixels off the centre on both axes lie inside the square; those 18 off on one axis
    // still show the black of the clear.
    EXPECT_TRUE(Near(At(18, 20), 0xFFFF0000u));
    EXPECT_TRUE(Near(At(42, 44), 0xFFFF0000u));
    EXPECT_TRUE(Near(At(12, 32), 0xFF000000u));
    EXPECT_TRUE(Near(At(48, 32), 0xFF000000u));
    EXPECT_TRUE(Near(At(30, 50), 0xFF000000u));
}

TEST_F(ParticlePixelTest, DrawOrderDecidesWhichParticleIsOnTop) {
    const int32_t ps = ParticleSystem_Create();
    Particle_Create(ps, 32, 32, SquareType(0x0000FF), 1);  // red, oldest
    Particle_Create(ps, 32, 32, SquareType(0x00FF00), 1);  // green, newest
    ParticleSystem_Draw(ps);
    EXPECT_TRUE(Near(At(32, 32), 0xFF00FF00u));
    // With the order turned round the oldest particle is drawn last. Nothing is cleared between
    // the two draws, so the red has to cover the green already there.
    ParticleSystem_DrawOrder(ps, false);
    ParticleSystem_Draw(ps);
    EXPECT_TRUE(Near(At(32, 32), 0xFFFF0000u));
}

TEST_F(ParticlePixelTest, AdditiveParticlesAddUpAndBlendingIsRestored) {
    const int32_t ps = ParticleSystem_Create();
    const int32_t t = SquareType(0x000060);
    ParticleType_Blend(t, true);
    // Two reds of 0x60 over black add up to 0xC0; ordinary blending would leave 0x60.
    Particle_Create(ps, 32, 32, t, 2);
    ParticleSystem_Draw(ps);
    const uint32_t p = At(32, 32);
    EXPECT_NEAR(Channel(p, 16), 0xC0, 2) << std::hex << p;
    EXPECT_EQ(g_RenderStateManager.GetRenderState(7), 6);  // destination back to inverse source alpha
}

TEST_F(ParticlePixelTest, HalfTransparentParticleMixesWithTheBackground) {
    const int32_t ps = ParticleSystem_Create();
    const int32_t t = SquareType(0xFFFFFF);
    ParticleType_Alpha1(t, 0.5f);
    Particle_Create(ps, 32, 32, t, 1);
    ParticleSystem_Draw(ps);
    // White at alpha 0.5 over black gives about 127.
    EXPECT_NEAR(Channel(At(32, 32), 8), 0x7F, 2);
}

}  // namespace
