// A writer-made game run headless by the executable draws its sprite and a
// vertex buffer it built through its package shaders, sets a uniform, reads
// the pixels back, and goes on past a shader that did not compile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "ShaderSources.h"
#include "support/GameExecutable.h"
#include "support/TestSupport.h"

namespace {

using testsupport::OnEvent;

using testsupport::ScopedEnv;

// The driver's shader cache writes from a thread of its own that the leak
// check of the sanitised child trips over at exit; the child runs without it.
class NoShaderCache : public ScopedEnv {
public:
    NoShaderCache() : ScopedEnv("MESA_SHADER_CACHE_DISABLE", "true") {}
};

packwriter::Shader MakeShader(const char* name, const char* vertex, const char* pixel) {
    packwriter::Shader s;
    s.name = name;
    s.vertex = vertex;
    s.pixel = pixel;
    return s;
}

TEST(ShaderGame, SpriteDrawnThroughPackageShadersReadsBackItsPixels) {
    packwriter::Sprite grey;
    grey.name = "spr_grey";
    // 0xAARRGGBB: red 0x40, green 0x60, blue 0x80.
    grey.frames = {packwriter::Image{8, 8, std::vector<uint32_t>(64, 0xFF406080u)}};
    grey.masks = packwriter::Masks::None;
    const std::vector<packwriter::Event> events = {
        OnEvent(0, 0,
                "step = 0;"
                "vertex_format_begin(); vertex_format_add_position(); vertex_format_add_colour();"
                "vertex_format_add_textcoord(); fmt = vertex_format_end();"
                "uv = sprite_get_uvs(spr_grey, 0); u = (uv[0] + uv[2]) / 2; v = (uv[1] + uv[3]) / 2;"
                "vb = vertex_create_buffer(); vertex_begin(vb, fmt);"
                "var i; for (i = 0; i < 6; i += 1) {"
                "  var px, py; px = 40 + 16 * (i == 1 || i == 2 || i == 4); py = 30 + 16 * (i == 2 || i == 4 || i == 5);"
                "  vertex_position(vb, px, py); vertex_colour(vb, c_white, 1); vertex_texcoord(vb, u, v); }"
                "vertex_end(vb);"),
        OnEvent(3, 0, "step += 1; if (step == 2) game_end();"),
        OnEvent(8, 0,
           "if (step != 1) exit;"
           "show_debug_message(\"= supported \" + string(shaders_are_supported()));"
           "show_debug_message(\"= compiled \" + string(shader_is_compiled(0)) + \" \" + string(shader_is_compiled(2)));"
           "shader_set(0); draw_sprite(spr_grey, 0, 10, 10); shader_reset();"
           "draw_sprite(spr_grey, 0, 30, 10);"
           "show_debug_message(\"= drawn \" + string(draw_getpixel(13, 13) & $FFFFFF) + \" \" +"
           "  string(draw_getpixel(33, 13) & $FFFFFF));"
           "u = shader_get_uniform(1, \"u_tint\");"
           "shader_set(1); shader_set_uniform_f(u, 0, 1, 0.5, 1); draw_sprite(spr_grey, 0, 10, 30); shader_reset();"
           "show_debug_message(\"= tint \" + string(u) + \" \" + string(draw_getpixel(13, 33) & $FFFFFF));"
           "show_debug_message(\"= lookups \" + string(shader_get_uniform(2, \"u_tint\")) + \" \" +"
           "  string(shader_get_sampler_index(0, \"zq_BaseTexture\")) + \" \" + string(shader_get_uniform(0, \"nope\")));"
           "show_debug_message(\"= texel \" + string(texture_get_texel_width(sprite_get_texture(spr_grey, 0)) > 0));"
           "shader_set(0); vertex_submit(vb, pr_trianglelist, sprite_get_texture(spr_grey, 0)); shader_reset();"
           "show_debug_message(\"= buffer \" + string(draw_getpixel(48, 38) & $FFFFFF));"
           "texture_set_stage(9, -1); texture_set_stage(8, -1);"
           "show_debug_message(\"= went on\");"),
    };
    packwriter::Project p = testsupport::SmallGame("Shaders", 64, {testsupport::GameObject("obj_painter", events)},
                                                   {testsupport::BlackRoom("rm_shaders", 64, {{"obj_painter"}})});
    p.sprites = {grey};
    p.shaders = {MakeShader("sh_invert", kVertex, kInvert), MakeShader("sh_tint", kVertex, kTint),
                 MakeShader("sh_broken", "float4 main() : POSITION { return nothing; }", kInvert)};

    NoShaderCache noCache;
    // Colours read back as 0xBBGGRR: grey is 0x806040, inverted 0x7F9FBF;
    // the tint (0, 1, 0.5) keeps green and half the blue. The tint is the
    // second uniform: the vertex program's matrices come first.
    const std::vector<std::string> expected = {
        "supported 1",
        "compiled 1 0",
        "drawn " + std::to_string(0x7F9FBF) + " " + std::to_string(0x806040),
        "tint 1 " + std::to_string(0x406000),
        "lookups -1 0 -1",
        "texel 1",
        "buffer " + std::to_string(0x7F9FBF),
        "went on",
    };
    testsupport::RunExpectingLines(p, 0, expected);
}

// A fragment program that does not compile reaches the terminal in the one
// report that says so, not a second time beside it.
TEST(ShaderGame, ABrokenFragmentShaderReachesTheTerminalOnce) {
    const std::vector<packwriter::Event> events = {
        OnEvent(0, 0, "show_debug_message(\"= compiled \" + string(shader_is_compiled(0))); game_end();")};
    packwriter::Project p = testsupport::SmallGame("Shaders", 64, {testsupport::GameObject("obj_test", events)},
                                                   {testsupport::BlackRoom("rm_shaders", 64, {{"obj_test"}})});
    p.shaders = {MakeShader("sh_badpixel", kVertex, "float4 main() : COLOR0 { return undeclaredTint; }")};
    NoShaderCache noCache;
    // Off-screen even under an X server: there the fatal report would wait in
    // its dialog for a person.
    ScopedEnv offscreen("SDL_VIDEODRIVER", "offscreen");
    const testsupport::GameRun run = testsupport::RunGame(p);
    ASSERT_NE(run.debug.find("Error in fragment shader \"sh_badpixel\""), std::string::npos) << run.debug;
    size_t copies = 0;
    for (size_t at = run.err.find("undeclaredTint"); at != std::string::npos; at = run.err.find("undeclaredTint", at + 1))
        ++copies;
    EXPECT_GE(copies, 1u) << run.err;
    EXPECT_EQ(run.err.find("Error in fragment shader"), std::string::npos) << run.err;
}

}  // namespace
