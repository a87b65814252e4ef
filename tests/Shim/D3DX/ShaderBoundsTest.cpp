// Shader sources that would take the compiler libraries past the stack or
// the memory are refused before they reach them, with a line saying why;
// ordinary sources near the bounds still compile.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Shim/D3DX/D3DXShader.h"
#include "Shim/D3DX/ShaderCompilerWire.h"
#include "Shim/D3DX/ShaderSourceBounds.h"

namespace {

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::string PixelShader(const std::string& body) {
    return "float4 main(float4 c : COLOR0) : COLOR0 {\n float x = c.r;\n" + body + "\n return float4(x, x, x, 1);\n}\n";
}

HRESULT Compile(const std::string& text, std::string* messages) {
    ShimShaderCode* code = nullptr;
    const HRESULT hr = Shim_D3DXCompileShader(text.data(), text.size(), "main", "ps_3_0", &code, messages, nullptr);
    if (code) code->Release();
    return hr;
}

struct Hostile {
    const char* name;
    std::string text;
    const char* why;  // part of the refusal line
};

TEST(ShaderBounds, HostileSourcesAreRefusedWithAReason) {
    // Ten levels of ten: 10^8 statements once expanded.
    std::string bomb = "#define M0 x = x + 1;\n";
    for (int i = 1; i < 9; ++i)
        bomb += "#define M" + std::to_string(i) + " " + Repeat("M" + std::to_string(i - 1) + " ", 10) + "\n";
    const Hostile cases[] = {
        {"parentheses", PixelShader("x = " + Repeat("(", 6000) + "x" + Repeat(")", 6000) + ";"), "nests"},
        {"if blocks", PixelShader(Repeat("if (x > 0.5) { x = x * 0.5;\n", 2000) + Repeat("}\n", 2000)), "nests"},
        {"braceless ifs", PixelShader(Repeat("if (x > 0.5) ", 3000) + "x = 0;"), "nests"},
        {"else-if chain", PixelShader("if (x < 0) x = 1;" + Repeat(" else if (x < 1) x = 2;", 3000)), "nests"},
        {"expanding macro", bomb + PixelShader("M8"), "tokens"},
        {"doubling argument",
         "#define D(a) a a\n" + PixelShader(Repeat("D(", 30) + "x = x + 1;" + Repeat(")", 30)), "tokens"},
        {"nested arguments", "#define I(a) a\n" + PixelShader(Repeat("I(", 100) + "x = 1;" + Repeat(")", 100)), "deep"},
        {"pasted name", "#define AB " + Repeat("x = x + 1; ", 100) + "\n#define B2 AB AB AB AB AB AB AB AB AB AB\n"
                        "#define B3 B2 B2 B2 B2 B2 B2 B2 B2 B2 B2\n#define B4 B3 B3 B3 B3 B3 B3 B3 B3 B3 B3\n"
                        "#define CAT(a, b) a##b\n" + PixelShader("CAT(B, 4)"), "tokens"},
        {"long statement", PixelShader("x = x" + Repeat(" + x", 20000) + ";"), "statement"},
        // Definitions with no body still cost memory each.
        {"empty definitions", Repeat("#define A\n", 600000) + PixelShader("x = 1;"), "tokens"},
        {"pasted bytes", "#define P(a) " + Repeat("a##a ; ", 100) + "\n" +
                             PixelShader(Repeat("P(" + std::string(500, 'L') + ") ", 300)), "pasting makes more"},
        // One macro of many parameters and a long body: measured in time
        // proportional to its size, not their product.
        {"many parameters", "#define F(p0" + [] {
             std::string params;
             for (int i = 1; i < 100000; ++i) params += ", p" + std::to_string(i);
             return params;
         }() + ") " + Repeat("p99999 ", 100000) + "\n" + PixelShader("F(x)"), "statement"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(ShaderSource_WithinBounds(c.text.data(), c.text.size(), &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        std::string messages;
        EXPECT_EQ(Compile(c.text, &messages), E_FAIL);
        EXPECT_NE(messages.find("shader refused: " + why), std::string::npos) << messages;
    }
}

TEST(ShaderBounds, OrdinarySourcesNearTheBoundsCompile) {
    const std::string cases[] = {
        PixelShader("x = " + Repeat("(", 60) + "x" + Repeat(")", 60) + ";"),
        PixelShader(Repeat("if (x > 0.5) { x = x * 0.5;\n", 40) + Repeat("}\n", 40)),
        PixelShader("if (x < 0) x = 1;" + Repeat(" else if (x < 0.5) x = 2;", 60)),
        PixelShader(Repeat("if (x > 0.5) { x = x * 0.5; }\n", 500)),
        // A deep tree: the compile's own stack holds it.
        PixelShader("x = x" + Repeat(" + x", 5000) + ";"),
        "#define SQ(a) ((a) * (a))\n#define TWICE(a) a a\n" + PixelShader("TWICE(x = SQ(SQ(x));)"),
    };
    for (const std::string& text : cases) {
        std::string messages;
        EXPECT_EQ(Compile(text, &messages), D3D_OK) << messages << text.substr(0, 200);
    }
}

// Directives standing among a macro's own arguments: the check measures
// them without touching a definition they took away, and the compile ends
// in a result or a refusal with a message.
TEST(ShaderBounds, DirectivesInsideMacroArgumentsAreMeasuredSafely) {
    const std::string cases[] = {
        "#define A(x) x x\nfloat4 main(float4 col : COLOR0) : COLOR0 { float4 i = col; return A(i.col\n#undef A\n); }\n",
        "#define A(x) x x\nfloat4 main(float4 c : COLOR0) : COLOR0 { return A(c\n#define A(y) y\n); }\n",
        "#define A(x) x ## x A(x)\n#define B A(\nB c\n#undef A\n#undef B\n) A(d)\n",
        "#define F(x) G(x\n#define G(y) y\nF(1\n#undef G\n#undef F\n))\n",
        "#define A(x) A(x) A\nA(A(\n#undef A\n#define A(z) z z z\n)) A(1)\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        std::string why;
        EXPECT_TRUE(ShaderSource_WithinBounds(text.data(), text.size(), &why)) << why;
        std::string messages;
        if (Compile(text, &messages) != D3D_OK) {
            EXPECT_FALSE(messages.empty());
        }
    }
}

// The compiler library crashes on a global declared twice: such a source is
// refused by name; the same declaration in two branches of a condition is one.
TEST(ShaderBounds, AGlobalDeclaredTwiceIsRefused) {
    std::string messages;
    EXPECT_EQ(Compile("uniform float4 tint;\nuniform float3 tint;\n" + PixelShader("x = x * tint.r;"), &messages),
              E_FAIL);
    EXPECT_NE(messages.find("shader refused: it declares \"tint\" twice at global scope"), std::string::npos)
        << messages;
    const std::string branches = "#ifdef WIDE\nuniform float4 tint;\n#else\nuniform float4 tint : register(c1);\n#endif\n"
                                 "float4 helper(float4 a);\nfloat4 helper(float4 a) { return a; }\n"
                                 "float4 helper(float a) { return a; }\nstruct S { float4 tint; };\n";
    EXPECT_EQ(Compile(branches + PixelShader("x = helper(x).r * tint.r;"), &messages), D3D_OK) << messages;
}

}  // namespace

namespace {

// Sources the bounds let through on which the compiler library itself
// crashes: the compile runs in a child process, so the crash refuses only
// that shader and the game goes on, on a fresh helper.
TEST(ShaderCompilerProcess, ASourceThatCrashesTheCompilerIsRefused) {
    std::string messages;
    ASSERT_EQ(Compile(PixelShader("x = x * 3;"), &messages), D3D_OK) << messages;
    const int starts = Shim_D3DXCompilerHelperStarts();
    const std::string text = "struct VS { float4 pos : POSITION; };\n"
                             "VS main(float: p : POSITION) { VS o; o.pos = p; return o; }\n";
    ShimShaderCode* code = nullptr;
    EXPECT_EQ(Shim_D3DXCompileShader(text.data(), text.size(), "main", "vs_3_0", &code, &messages, nullptr), E_FAIL);
    EXPECT_EQ(code, nullptr);
    EXPECT_NE(messages.find("shader refused: the compiler stopped on signal"), std::string::npos) << messages;
    // A crash is the source's: it is not tried again on another helper.
    EXPECT_EQ(Shim_D3DXCompilerHelperStarts(), starts);
    EXPECT_EQ(Shim_D3DXCompilerHelperId(), 0);
    // The next shaders compile as before, on one fresh helper.
    EXPECT_EQ(Compile(PixelShader("x = x * 2;"), &messages), D3D_OK) << messages;
    const int helper = Shim_D3DXCompilerHelperId();
    EXPECT_EQ(Compile(PixelShader("x = x * 4;"), &messages), D3D_OK) << messages;
    EXPECT_EQ(Shim_D3DXCompilerHelperStarts(), starts + 1);
    EXPECT_EQ(Shim_D3DXCompilerHelperId(), helper);
}

int OpenDescriptors() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n, (void)entry;
    return n;
}

// Descriptors a child the game starts holds open.
int ChildDescriptors() {
    FILE* pipe = popen("ls /proc/self/fd | wc -l", "r");
    int n = -1;
    if (pipe && std::fscanf(pipe, "%d", &n) != 1) n = -1;
    if (pipe) pclose(pipe);
    return n;
}

// Points the compiler at another helper for one test.
struct HelperOverride {
    HelperOverride(const char* path, int timeout) { Shim_D3DXSetCompilerHelper(path, timeout); }
    ~HelperOverride() { Shim_D3DXSetCompilerHelper(nullptr, 0); }
};

TEST(ShaderCompilerProcess, AMissingHelperRefusesNamingWhereItLooked) {
    HelperOverride helper("/nonexistent/larkspire-shaderc", 0);
    std::string messages;
    EXPECT_EQ(Compile(PixelShader("x = x * 2;"), &messages), E_FAIL);
    EXPECT_EQ(messages, "shader refused: the shader compiler larkspire-shaderc is not in /nonexistent/larkspire-shaderc\n");
}

// One helper serves compile after compile, and other children the game
// starts do not inherit its socket; stopping it closes its input, and it
// ends and is reaped with nothing left open.
TEST(ShaderCompilerProcess, ManyCompilesShareOneHelper) {
    Shim_D3DXStopCompilerHelper();
    const int descriptors = OpenDescriptors();
    const int childDescriptors = ChildDescriptors();
    const int starts = Shim_D3DXCompilerHelperStarts();
    std::string messages;
    ASSERT_EQ(Compile(PixelShader("x = x * 2;"), &messages), D3D_OK) << messages;
    const int helper = Shim_D3DXCompilerHelperId();
    EXPECT_GT(helper, 0);
    EXPECT_EQ(ChildDescriptors(), childDescriptors);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Compile(PixelShader("x = x * " + std::to_string(i) + ";"), &messages), D3D_OK) << messages;
        EXPECT_EQ(Shim_D3DXCompilerHelperId(), helper);
    }
    EXPECT_EQ(Shim_D3DXCompilerHelperStarts(), starts + 1);
    Shim_D3DXStopCompilerHelper();
    EXPECT_EQ(Shim_D3DXCompilerHelperId(), 0);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// A helper ended from outside between two compiles is noticed on the next,
// before the request or while it is on its way; a fresh helper serves it and
// the shader is not refused for it.
TEST(ShaderCompilerProcess, AHelperEndedBetweenCompilesIsReplaced) {
    struct Ending {
        int signal;
        bool duringRequest;  // stopped until the request is sent, then killed
    };
    for (const Ending& e : {Ending{SIGKILL, false}, Ending{SIGTERM, false}, Ending{SIGKILL, true}}) {
        SCOPED_TRACE(testing::Message() << e.signal << (e.duringRequest ? " during the request" : ""));
        std::string messages;
        ASSERT_EQ(Compile(PixelShader("x = x * 2;"), &messages), D3D_OK) << messages;
        const int helper = Shim_D3DXCompilerHelperId();
        const int starts = Shim_D3DXCompilerHelperStarts();
        ASSERT_GT(helper, 0);
        std::thread ender;
        if (e.duringRequest) {
            ASSERT_EQ(kill(helper, SIGSTOP), 0);
            ender = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                kill(helper, e.signal);
            });
        } else {
            ASSERT_EQ(kill(helper, e.signal), 0);
        }
        EXPECT_EQ(Compile(PixelShader("x = x * 3;"), &messages), D3D_OK) << messages;
        if (ender.joinable()) ender.join();
        EXPECT_EQ(messages, "");
        EXPECT_EQ(Shim_D3DXCompilerHelperStarts(), starts + 1);
        EXPECT_NE(Shim_D3DXCompilerHelperId(), helper);
    }
}

// Helpers that crash, stop, hang, flood or answer badly: each is a refusal
// with its reason; no child is left unreaped and no descriptor stays open.
TEST(ShaderCompilerProcess, AHelperThatFailsRefusesTheShader) {
    struct Fake {
        const char* script;
        int timeout;  // milliseconds; 0: the usual
        const char* why;
    };
    const Fake cases[] = {
        {"kill -SEGV $$", 0, "the compiler stopped on signal 11"},
        {"head -c 8 >/dev/null; exit 3", 0, "the compiler stopped with status 3"},
        {"echo garbage", 0, "the compiler's reply is malformed"},
        {"head -c 8 >/dev/null", 0, "the compiler's reply is malformed"},
        {"printf 'LKSA\\005\\000\\000\\000\\001\\377\\377\\377\\177'", 0, "the compiler's reply is malformed"},
        {"exec sleep 30", 300, "the compiler took longer than 300 ms"},
        {"exec >&-; exec sleep 30", 300, "the compiler took longer than 300 ms"},
        {"printf 'LKSA\\001\\000\\000\\001'; exec cat /dev/zero", 0, "the compiler's reply is too large"},
    };
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "fake-shaderc";
    std::filesystem::create_directories(dir);
    Shim_D3DXStopCompilerHelper();
    const int descriptors = OpenDescriptors();
    int index = 0;
    for (const Fake& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string path = (dir / ("helper" + std::to_string(index++))).string();
        std::ofstream(path) << "#!/bin/sh\n" << c.script << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        HelperOverride helper(path.c_str(), c.timeout);
        std::string messages;
        EXPECT_EQ(Compile(PixelShader("x = x * 2;"), &messages), E_FAIL);
        EXPECT_EQ(messages, "shader refused: " + std::string(c.why) + "\n");
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    std::filesystem::remove_all(dir);
}

// A reply is trusted only whole: every shorter one and one whose constant
// lies outside its register file are refused.
TEST(ShaderCompilerProcess, RepliesAreCheckedFieldByField) {
    HlslResult good;
    good.ok = true;
    good.glsl = "void main() {}";
    ShimConstant k;
    k.name = "tint";
    k.glName = "lk_pc0.tint";
    k.desc.RegisterSet = D3DXRS_FLOAT4;
    k.desc.RegisterIndex = 255;
    k.desc.RegisterCount = 1;
    good.constants = {k};
    const std::string bytes = ShaderWire_EncodeReply(good);
    HlslResult back;
    ASSERT_TRUE(ShaderWire_DecodeReply(bytes, &back));
    EXPECT_EQ(back.glsl, good.glsl);
    ASSERT_EQ(back.constants.size(), 1u);
    EXPECT_EQ(back.constants[0].glName, "lk_pc0.tint");
    for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(ShaderWire_DecodeReply(bytes.substr(0, n), &back)) << n;
    EXPECT_FALSE(ShaderWire_DecodeReply(bytes + '\0', &back));
    good.constants[0].desc.RegisterCount = 2;
    EXPECT_FALSE(ShaderWire_DecodeReply(ShaderWire_EncodeReply(good), &back));
}

}  // namespace
