// HLSL programs the shader tests compile: a vertex program that passes
// colour and texture coordinates through the runtime's matrices, a pixel
// program that inverts the texel and one that tints it from a uniform.
#pragma once

inline constexpr char kVertex[] = R"(
struct VIn { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct VOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
uniform float4x4 zq_Matrices[5];
VOut main(VIn i) {
    VOut o;
    o.pos = mul(zq_Matrices[4], i.pos);
    o.col = i.col;
    o.uv = i.uv;
    return o;
}
)";

inline constexpr char kInvert[] = R"(
struct PIn { float4 col : COLOR0; float2 uv : TEXCOORD0; };
sampler2D zq_BaseTexture;
float4 main(PIn i) : COLOR0 {
    float4 c = tex2D(zq_BaseTexture, i.uv) * i.col;
    return float4(1.0 - c.rgb, c.a);
}
)";

inline constexpr char kTint[] = R"(
struct PIn { float4 col : COLOR0; float2 uv : TEXCOORD0; };
sampler2D zq_BaseTexture;
uniform float4 u_tint;
float4 main(PIn i) : COLOR0 { return tex2D(zq_BaseTexture, i.uv) * u_tint; }
)";
