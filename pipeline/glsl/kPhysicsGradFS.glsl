#version 410 core
// What the physics step reads around each texel, once per texel: the mask signal's spatial gradient
// and its change since the previous frame (gradOut), and the small-blur mask and previous velocity
// that weigh the neighbours (nbrOut). The grid is padded by `gradPad` texels each side and read with
// clamped indices, so the padding holds what the field textures' clamped edges give there (a gradient
// across the edge is 0), and the step can filter both wherever it reaches.
layout(location = 0) out vec4 gradOut;
layout(location = 1) out vec4 nbrOut;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform int gradPad;

ivec2 size;

ivec2 inside(ivec2 p) { return clamp(p, ivec2(0), size - 1); }

float sig(vec4 f) { return 0.75 * f.g + 0.25 * f.a; }

float sig(ivec2 p) { return sig(texelFetch(fieldTex, inside(p), 0)); }

void main() {
    size = textureSize(fieldTex, 0);
    ivec2 p = ivec2(gl_FragCoord.xy) - gradPad;
    vec4 F = texelFetch(fieldTex, inside(p), 0);
    vec2 g = vec2(sig(p + ivec2(1, 0)) - sig(p - ivec2(1, 0)), sig(p + ivec2(0, 1)) - sig(p - ivec2(0, 1))) /
             (2.0 * fieldTexel);
    vec4 v = texelFetch(physVTex, inside(p), 0);
    float t = (sig(F) - (0.75 * v.b + 0.25 * v.a)) / dt;
    gradOut = vec4(g, t, 0.0);
    nbrOut = vec4(F.g, texelFetch(physTex, inside(p), 0).rg, 0.0);
}
