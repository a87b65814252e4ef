// Package shaders compiled from HLSL draw on the OpenGL device: a pass-through
// pair matches the fixed pipeline, others invert, tint from a uniform or mix
// a second sampler; a broken one stays in the table as not compiled.
#include <string>
#include <vector>

#include "Files/Graphics/Graphics_Shader.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/ShaderM.h"
#include "Files/Run/Run_Load.h"
#include "PackageWriter.h"
#include "ShaderSources.h"
#include "PixelFixture.h"
#include "support/NoWindow.h"

namespace {

// Each test loads a package built in memory, holding one 8 by 8 grey sprite and six shaders, and
// compares pixels read back from the window. Shaders are chosen by their position in the table in
// SetUp, so reordering its rows changes what every Use call selects. Use makes a shader current,
// uniforms and extra textures are set after it, and DrawSprite then clears, draws, flushes and
// reads one pixel. Comparisons go through Near, since shader arithmetic need not hit a byte
// exactly.
const char kPassThrough[] = R"(
struct PIn { float4 col : COLOR0; float2 uv : TEXCOORD0; };
sampler2D zq_BaseTexture;
float4 main(PIn i) : COLOR0 { return tex2D(zq_BaseTexture, i.uv) * i.col; }
)";

// The drawn texture moves to stage 1; stage 0 holds a second texture.
const char kTwoSamplers[] = R"(
struct PIn { float4 col : COLOR0; float2 uv : TEXCOORD0; };
sampler2D u_other : register(s0);
sampler2D zq_BaseTexture : register(s1);
float4 main(PIn i) : COLOR0 { return tex2D(zq_BaseTexture, i.uv) + tex2D(u_other, float2(0.5, 0.5)); }
)";

// The undefined name makes the vertex stage fail. Its table row pairs it with a working pixel
// program, so the failure can only come from stage 0.
const char kBroken[] = "float4 main(float4 p : POSITION) : POSITION { return undefined_name; }";

// In 0xAARRGGBB order: red 0x40, green 0x60, blue 0x80. Three different values reveal swapped
// channels.
constexpr uint32_t kGrey = 0xFF406080u;

class ShaderPixelTest : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        // A skip leaves SetUp here, but GoogleTest still calls TearDown, so the cleanup there also
        // runs with no package loaded.
        if (!Shader_Supported()) GTEST_SKIP() << "no shader compiler";
        packwriter::Project p;
        packwriter::Sprite sprite;
        sprite.name = "spr_grey";
        sprite.frames = {packwriter::Image{8, 8, std::vector<uint32_t>(64, kGrey)}};
        sprite.masks = packwriter::Masks::None;
        p.sprites = {sprite};
        const char* table[][3] = {{"sh_pass", kVertex, kPassThrough}, {"sh_invert", kVertex, kInvert},
                                  {"sh_tint", kVertex, kTint},        {"sh_two", kVertex, kTwoSamplers},
                                  {"sh_broken", kBroken, kPassThrough}, {"sh_empty", "", ""}};
        for (const auto& row : table) {
            packwriter::Shader s;
            s.name = row[0];
            s.vertex = row[1];
            s.pixel = row[2];
            p.shaders.push_back(s);
        }
        packwriter::Output out;
        std::string error;
        ASSERT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
        // The package is copied into a block from MEM_ALLOC, which the fixture never frees
        // directly; teardown goes through Package_Free.
        auto* block = static_cast<unsigned char*>(MEM_ALLOC(out.package.size()));
        std::memcpy(block, out.package.data(), out.package.size());
        Package_HeaderPass(block, int(out.package.size()));
        ASSERT_TRUE(Package_MainPass(Package_Start(), Package_Size()));
        m_sprite = reinterpret_cast<TPageEntry*>(Package_TexturePageEntry(0));
        // The view starts at (0, 0) and is as large as the target, so sprite positions are pixel
        // positions.
        GR_D3D_Set_View_Projection(0, 0, W, H, 0);
    }

    void TearDown() override {
        if (m_window) {
            Shader_FreeAll();
            Package_Free();
            GR_Texture_Free_All();
        }
        PixelTest::TearDown();
    }

    // A negative index selects no shader, which returns drawing to the fixed pipeline. Setting the
    // pending shader is not enough; Shader_Apply puts it into effect.
    static void Use(int index) {
        Shader_SetPending(index < 0 ? nullptr : Shader_Get(index));
        Shader_Apply();
    }

    // The grey sprite at (10, 10), read back at its middle.
    uint32_t DrawSprite() {
        D3D_Clear(0x000000, 1.0f, 0, 7);
        GR_TPage_Draw(m_sprite, 10, 10);
        // Draws are batched, so the batch has to be flushed before the pixel is read.
        Batch_Flush();
        return Pixel(13, 13);
    }

    TPageEntry* m_sprite = nullptr;
};

TEST_F(ShaderPixelTest, TableHoldsEveryEntryWithItsCompileResult) {
    ASSERT_EQ(Shader_Count(), 6);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(Shader_Get(i)->error.has_value()) << Shader_Get(i)->name;
    const ShaderRecord* broken = Shader_Get(4);
    ASSERT_TRUE(broken->error.has_value());
    EXPECT_EQ(broken->failingStage, 0);
    EXPECT_EQ(*Shader_Get(5)->error, "Invalid shader");
    // The sampler index follows the register in the source: s0 in the pass-through program, s1 in
    // the one with two samplers.
    EXPECT_EQ(Shader_Get(0)->baseTextureSampler, 0);
    EXPECT_EQ(Shader_Get(3)->baseTextureSampler, 1);
    EXPECT_GE(Shader_Get(0)->matricesHandle, 0);
    EXPECT_EQ(Shader_Get(0)->lightsColourHandle, -1);
    EXPECT_EQ(Shader_FindUniform(broken, "zq_Matrices"), -1);
}

TEST_F(ShaderPixelTest, PassThroughMatchesTheFixedPipelineAndInvertInverts) {
    const uint32_t fixed = DrawSprite();
    EXPECT_TRUE(Near(fixed, kGrey)) << std::hex << fixed;
    Use(0);
    const uint32_t shaded = DrawSprite();
    EXPECT_TRUE(Near(shaded, fixed)) << std::hex << shaded;
    EXPECT_TRUE(Near(Pixel(30, 30), 0xFF000000u));  // nothing drawn outside the sprite
    Use(1);
    // Each channel becomes 0xFF minus itself: 0x40 to 0xBF, 0x60 to 0x9F, 0x80 to 0x7F. Alpha
    // stays 0xFF.
    EXPECT_TRUE(Near(DrawSprite(), 0xFFBF9F7Fu)) << std::hex << Pixel(13, 13);
    Use(-1);
    EXPECT_EQ(g_BaseTextureStage, 0);
    EXPECT_TRUE(Near(DrawSprite(), kGrey));
}

TEST_F(ShaderPixelTest, UniformColourReachesThePixels) {
    Use(2);
    const int tint = Shader_FindUniform(Shader_Get(2), "u_tint");
    ASSERT_GE(tint, 0);
    const double half[] = {0.0, 1.0, 0.5, 1.0};
    EXPECT_TRUE(Shader_SetUniformF(tint, 4, half));
    const uint32_t p = DrawSprite();
    // Red is 0x40 * 0 = 0, green 0x60 * 1 = 0x60 and blue 0x80 * 0.5 = 0x40.
    EXPECT_TRUE(Near(p, 0xFF006040u, 2)) << std::hex << p;
    EXPECT_FALSE(Shader_SetUniformF(-1, 1, half));
    EXPECT_FALSE(Shader_SetUniformF(99, 1, half));
}

TEST_F(ShaderPixelTest, SecondSamplerReadsItsOwnStage) {
    Use(3);
    EXPECT_EQ(g_BaseTextureStage, 1);
    const uint32_t blue[4] = {0xFF000020u, 0xFF000020u, 0xFF000020u, 0xFF000020u};
    const int other = GR_Texture_Create_From_Pixels(2, 2, blue, sizeof blue);
    ASSERT_GE(other, 0);
    // With this shader current the sprite's texture goes to stage 1, so drawing it leaves the
    // texture bound here in place.
    Texture_Bind(0, GR_Texture_Get_Record(other));
    const uint32_t p = DrawSprite();
    // The two textures are added: blue is 0x80 + 0x20 = 0xA0 with no carry into green, and alpha
    // saturates at 0xFF.
    EXPECT_TRUE(Near(p, kGrey + 0x20, 2)) << std::hex << p;
    Texture_Bind(0, nullptr);
}

TEST_F(ShaderPixelTest, MatricesFollowTheViewWhileAShaderIsCurrent) {
    Use(0);
    // The view moves 8 pixels right: the sprite moves 8 pixels left.
    GR_D3D_Set_View_Projection(8, 0, W, H, 0);
    D3D_Clear(0x000000, 1.0f, 0, 7);
    GR_TPage_Draw(m_sprite, 10, 10);
    Batch_Flush();
    EXPECT_TRUE(Near(Pixel(5, 13), kGrey)) << std::hex << Pixel(5, 13);
    // Column 17 is the sprite's last one in an unmoved view. It is black now because the sprite
    // covers 2 to 9, so the shader did not keep the old matrices.
    EXPECT_TRUE(Near(Pixel(13 + 4, 13), 0xFF000000u));
}

}  // namespace
