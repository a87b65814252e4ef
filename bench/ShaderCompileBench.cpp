// Shader compiles through the helper process: on the helper the game keeps,
// and on a fresh helper each time (what each compile cost when every shader
// started its own).
#include <benchmark/benchmark.h>

#include <string>

#include "Shim/D3DX/D3DXShader.h"

namespace {

// Both benchmarks push the same ps_3_0 pixel shader through CompileOnce and differ in when they
// stop the helper: once after the timed loop, or inside every iteration.
const char kPixelShader[] = R"(
sampler2D gm_BaseTexture : register(s0); sampler2D noise : register(s1);
uniform float4 tint; uniform float2 texel; uniform float blur; uniform float time;
float lum(float3 c) { return dot(c, float3(0.299, 0.587, 0.114)); }
float4 blur9(float2 uv) {
    float4 s = 0;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y) s += tex2D(gm_BaseTexture, uv + float2(x, y) * texel * blur);
    return s / 9;
}
float4 main(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
    float4 c = blur9(uv) * col;
    float n = tex2D(noise, uv * 4 + time).r;
    float l = lum(c.rgb);
    c.rgb = lerp(c.rgb, l.xxx, 0.3) * tint.rgb;
    if (l > 0.8) c.rgb += n * 0.1;
    return float4(pow(abs(c.rgb), 1.0 / 2.2), c.a * tint.a);
}
)";

void CompileOnce(benchmark::State& state) {
    ShimShaderCode* code = nullptr;
    std::string messages;
    // The minus one drops the literal's terminating null, so the length covers the source text
    // alone.
    if (FAILED(Shim_D3DXCompileShader(kPixelShader, sizeof kPixelShader - 1, "main", "ps_3_0", &code, &messages,
                                      nullptr)))
        state.SkipWithError(messages.c_str());
    // The pointer starts null, so a failed compile that sets no code releases nothing.
    if (code) code->Release();
}

void BM_ShaderCompileKeptHelper(benchmark::State& state) {
    // Run before the timed loop, so the helper's start stays out of the result; if it fails, the
    // error it sets keeps the loop from running.
    CompileOnce(state);  // starts the helper
    for (auto _ : state) CompileOnce(state);
    Shim_D3DXStopCompilerHelper();
}
BENCHMARK(BM_ShaderCompileKeptHelper)->Unit(benchmark::kMillisecond);

void BM_ShaderCompileFreshHelper(benchmark::State& state) {
    for (auto _ : state) {
        CompileOnce(state);
        // Stopping inside the loop makes the next compile start a helper again, and the stop
        // itself is timed too.
        Shim_D3DXStopCompilerHelper();
    }
}
BENCHMARK(BM_ShaderCompileFreshHelper)->Unit(benchmark::kMillisecond);

}  // namespace
