#version 410 core
// One field texel of the subject mask (r) and alpha-weighted luma (a), from four input taps. With
// FX_TAP_MOTION 1 (defined after the version line) the same taps also step the motion field (MotionField).
#ifndef FX_TAP_MOTION
#define FX_TAP_MOTION 0
#endif
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;

// Reads stop at the centre of the picture's last texel, so linear filtering never mixes in the padding
// of a texture larger than its picture.
vec2 inputCoord(vec2 p) { return min(clamp(p, 0.0, 1.0) * maxUV, maxUV - 0.5 / vec2(textureSize(inputTexture, 0))); }

void addTap(vec4 c, int mode, inout float m, inout float l) {
    vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
    float y = dot(s, vec3(0.299, 0.587, 0.114));
    float mm = c.a;
    if (mode == 1) {
        mm = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * step(1e-4, c.a);
    } else if (mode == 2) {
        mm = 1.0;
    }
    m += mm;
    l += y * c.a;
}

#if FX_TAP_MOTION
// Motion: r the fading, spreading history, g this frame's raw motion, b this frame's luminance (the
// reference for the next frame).
layout(location = 1) out vec4 motionOut;
uniform sampler2D motionPrev;
uniform float motionSens;
uniform float motionDecay;
uniform float motionWarm;

// Premultiplied as sampled: a fading subject counts as a change of luminance.
float luma(vec4 c) { return dot(c.rgb, vec3(0.299, 0.587, 0.114)); }

vec4 motionStep(vec4 c0, vec4 c1, vec4 c2, vec4 c3) {
    float lc = 0.25 * (luma(c0) + luma(c1) + luma(c2) + luma(c3));
    vec4 p = texture(motionPrev, uv);
    float thr = mix(0.14, 0.012, motionSens);
    float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(lc - p.b)) * motionWarm;
    vec2 dx = vec2(fieldTexel.x, 0.0);
    vec2 dy = vec2(0.0, fieldTexel.y);
    float nb = 0.25 * (texture(motionPrev, uv + dx).r + texture(motionPrev, uv - dx).r +
                       texture(motionPrev, uv + dy).r + texture(motionPrev, uv - dy).r);
    // The history diffuses into its neighbours and fades; it never sticks.
    float hist = max(raw, mix(p.r, nb, 0.5) * motionDecay);
    return vec4(hist, raw, lc, 1.0);
}
#endif

void main() {
    vec2 o = fieldTexel * 0.25;
    vec4 c0 = texture(inputTexture, inputCoord(uv + vec2(-o.x, -o.y)));
    vec4 c1 = texture(inputTexture, inputCoord(uv + vec2(o.x, -o.y)));
    vec4 c2 = texture(inputTexture, inputCoord(uv + vec2(-o.x, o.y)));
    vec4 c3 = texture(inputTexture, inputCoord(uv + vec2(o.x, o.y)));
    int mode = int(maskMode + 0.5);
    float m = 0.0;
    float l = 0.0;
    addTap(c0, mode, m, l);
    addTap(c1, mode, m, l);
    addTap(c2, mode, m, l);
    addTap(c3, mode, m, l);
    fragColor = vec4(m * 0.25, 0.0, 0.0, l * 0.25);
#if FX_TAP_MOTION
    motionOut = motionStep(c0, c1, c2, c3);
#endif
}
