// Where the game looks for its shader compiler helper: beside its own
// executable, then where installing puts it. Never the build folder: a copy
// of the executable placed elsewhere must not run a helper from there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "Shim/D3DX/D3DXShader.h"
#include "support/GameExecutable.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;

constexpr char kVertex[] = "float4 main(float4 p : POSITION) : POSITION { return p; }";
constexpr char kPixel[] = "float4 main(float4 c : COLOR0) : COLOR0 { return c; }";

std::string Refusal(const std::string& looked) {
    return "shader refused: the shader compiler larkspire-shaderc is not in " + looked + "\n";
}

bool HelperInstalled() { return access(LARKSPIRE_SHADERC_INSTALLED, X_OK) == 0; }

// A game that reports whether its one shader compiled, run by a copy of the
// executable in a folder of its own, with or without the helper beside it.
TEST(ShaderHelperPlaces, ACopyOfTheGameLooksBesideItselfAndWhereInstallingPutsIt) {
    if (HelperInstalled()) GTEST_SKIP() << "a helper is installed at " << LARKSPIRE_SHADERC_INSTALLED;
    packwriter::Project p = testsupport::SmallGame(
        "Places", 32,
        {testsupport::GameObject("obj_report", {testsupport::OnEvent(
                                                   0, 0,
                                                   "show_debug_message(\"= compiled \" + string(shader_is_compiled(0)));"
                                                   "game_end();")})},
        {testsupport::BlackRoom("rm", 32, {{"obj_report"}})});
    packwriter::Shader shader;
    shader.name = "sh_plain";
    shader.vertex = kVertex;
    shader.pixel = kPixel;
    p.shaders = {shader};
    packwriter::Output out;
    std::string error;
    ASSERT_TRUE(packwriter::WriteCompiled(p, &out, &error)) << error;

    for (const bool besideIt : {false, true}) {
        SCOPED_TRACE(besideIt ? "helper beside the copy" : "the copy alone");
        TempDir dir;
        ASSERT_TRUE(packwriter::WriteFiles(out, dir.file("game.win"), &error)) << error;
        std::filesystem::copy_file(LARKSPIRE_EXE, dir.file("larkspire"));
        if (besideIt) std::filesystem::copy_file(LARKSPIRE_SHADERC_BUILT, dir.file("larkspire-shaderc"));
        const testsupport::RunResult r = testsupport::Run(
            {dir.file("larkspire"), "-game", "game.win", "-output", "output.log", "-debugoutput", "debug.log"},
            dir.path(),
            {"XDG_DATA_HOME=" + dir.file("data"), "HOME=" + dir.file("home"), "SDL_VIDEODRIVER=offscreen",
             "MESA_SHADER_CACHE_DISABLE=true"});
        const std::string debug = testsupport::ReadFile(dir.file("debug.log"));
        EXPECT_EQ(r.exitCode, 0) << debug << r.err;
        EXPECT_EQ(testsupport::MarkedLines(testsupport::ReadFile(dir.file("output.log"))),
                  std::vector<std::string>{besideIt ? "compiled 1" : "compiled 0"})
            << debug;
        const std::string refusal = Refusal(dir.file("larkspire-shaderc") + ", " + LARKSPIRE_SHADERC_INSTALLED);
        EXPECT_EQ(debug.find(refusal) != std::string::npos, !besideIt) << debug;
    }
}

// In process, without the build's helper that every test program is given,
// the usual places are beside the test program and the installed path.
TEST(ShaderHelperPlaces, TheRefusalNamesExactlyThePlacesLooked) {
    if (HelperInstalled()) GTEST_SKIP() << "a helper is installed at " << LARKSPIRE_SHADERC_INSTALLED;
    struct UsualPlaces {
        UsualPlaces() { Shim_D3DXUseBuiltCompilerHelper(nullptr); }
        ~UsualPlaces() { Shim_D3DXUseBuiltCompilerHelper(LARKSPIRE_SHADERC_BUILT); }
    } usual;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    std::string messages;
    EXPECT_EQ(Shim_D3DXCompileShader(kPixel, sizeof kPixel - 1, "main", "ps_3_0", nullptr, &messages, nullptr),
              E_FAIL);
    EXPECT_EQ(messages, Refusal(self + "/larkspire-shaderc, " + LARKSPIRE_SHADERC_INSTALLED));
}

}  // namespace
