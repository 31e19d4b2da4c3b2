#version 410 core
// The mask signal's spatial gradient and its change since the previous frame at every field texel,
// for the physics window. The grid is padded by `gradPad` texels each side and read with clamped
// indices, so the padding holds what the field textures' clamped edges give there (a gradient across
// the edge is 0) and the window can filter it wherever it reaches.
layout(location = 0) out vec4 gradOut;
uniform sampler2D fieldTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform int gradPad;

ivec2 size;

float sig(ivec2 p) {
    vec4 f = texelFetch(fieldTex, clamp(p, ivec2(0), size - 1), 0);
    return 0.75 * f.g + 0.25 * f.a;
}

void main() {
    size = textureSize(fieldTex, 0);
    ivec2 p = ivec2(gl_FragCoord.xy) - gradPad;
    vec2 g = vec2(sig(p + ivec2(1, 0)) - sig(p - ivec2(1, 0)), sig(p + ivec2(0, 1)) - sig(p - ivec2(0, 1))) /
             (2.0 * fieldTexel);
    vec4 v = texelFetch(physVTex, clamp(p, ivec2(0), size - 1), 0);
    float t = (sig(p) - (0.75 * v.b + 0.25 * v.a)) / dt;
    gradOut = vec4(g, t, 0.0);
}
