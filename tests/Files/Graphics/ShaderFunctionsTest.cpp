// The shader and texture-stage built-ins as game code calls them, on the
// recording device: the messages of bad arguments, the array counts, the
// stages that are ignored and the texel size of a texture id.
#include <gtest/gtest.h>

#include <string>

#include "../Graphics_API/Win32/RecordingFixture.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Shader.h"
#include "support/ScriptHarness.h"

namespace {

class ShaderFunctions : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        Start();
    }
    void TearDown() override {
        ErrorQuitting = 0;
        RecordingTest::TearDown();
    }
    // The message the program stopped with, "" when it ran through.
    std::string Error(const std::string& program) {
        h.error.clear();
        h.Run(program, true);
        ErrorQuitting = 0;
        return h.error;
    }
    double Eval(const std::string& expression) {
        auto v = h.Eval(expression, true);
        EXPECT_EQ(v.kind(), uint32_t(VALUE_REAL)) << expression << ": " << h.error << h.compileError;
        return v.real();
    }

    testsupport::ScriptHarness h{{InitShaderFunctions}};
};

TEST_F(ShaderFunctions, BadArgumentsAreReportedWithTheirMessages) {
    ASSERT_EQ(Shader_Count(), 0);
    const struct {
        const char* program;
        const char* message;
    } cases[] = {
        {"shader_set(0)", "Illegal shader handle"},
        {"shader_set(\"a\")", "Illegal argument type"},
        {"shader_is_compiled(3)", "Illegal shader handle"},
        {"shader_get_uniform(0, 5)", "Illegal argument type"},
        {"shader_get_sampler_index(0, \"s\")", "Illegal shader handle"},
        {"shader_set_uniform_f(0, \"x\")", "Illegal argument type"},
        {"a[2] = 0; shader_set_uniform_f_array(0, a)", "Illegal array count"},
        {"a[14] = 0; shader_set_uniform_matrix_array(0, a)", "Illegal array count"},
        {"shader_set_uniform_i_array(0, 4)", "Illegal argument type"},
        {"texture_set_stage(0, 5)",
         "texture_set_stage: illegal texture provided, This looks like a sprite or background ID."},
        {"texture_get_texel_width(5)",
         "texture_get_texel_width: illegal texture provided, This looks like a sprite or background ID."},
        {"texture_get_texel_height(2047)",
         "texture_get_texel_height: illegal texture provided, This looks like a sprite or background ID."},
        // A plain number of 2048 or more names no texture-page entry.
        {"texture_get_texel_width(5000)",
         "texture_get_texel_width: illegal texture provided, This looks like a sprite or background ID."},
    };
    for (const auto& c : cases) EXPECT_EQ(Error(c.program), c.message) << c.program;
}

TEST_F(ShaderFunctions, ValuesThatDoNothingReportNothing) {
    // With no shader current, resetting or setting none changes nothing.
    EXPECT_EQ(Error("shader_set(-1); shader_reset(); a[6] = 1; shader_set_uniform_f_array(-1, a);"
                    "m[19] = 0; shader_set_uniform_matrix_array(-1, m); shader_set_uniform_i(-1, 1, 2, 3)"),
              "");
    EXPECT_EQ(Shader_GetCurrent(), nullptr);
    EXPECT_EQ(g_BaseTextureStage, 0);
    // Stages outside 0..8 are ignored, even with a texture that names nothing.
    EXPECT_EQ(Error("texture_set_stage(9, 5); texture_set_stage(-1, 5); texture_set_stage(8, -1)"), "");
    EXPECT_EQ(Eval("texture_get_texel_width(-1)"), 1.0);
    EXPECT_EQ(Eval("texture_get_texel_height(-1)"), 1.0);
}

TEST_F(ShaderFunctions, TexelSizeIsOneOverTheTexturesSize) {
    const int id = GR_Texture_Create(64, 32, false);
    ASSERT_TRUE(GR_Texture_Exists(id));
    const Texture* t = GR_Texture_Get_Record(id);
    ASSERT_NE(t, nullptr);
    EXPECT_DOUBLE_EQ(Eval("texture_get_texel_width(" + std::to_string(id) + ")"), 1.0 / Texture_Width(t));
    EXPECT_DOUBLE_EQ(Eval("texture_get_texel_height(" + std::to_string(id) + ")"), 1.0 / Texture_Height(t));
    EXPECT_EQ(Texture_Width(t), 64);
    EXPECT_EQ(Error("texture_set_stage(1, " + std::to_string(id) + ")"), "");
}

}  // namespace
