#version 410 core
// Separable Gaussian blurs of the mask: small (9 taps, sigma 2) into g, large (15 taps at stride 3,
// sigma 12) into b. The horizontal pass reads the mask itself, the vertical pass its own blurs.
// With FX_WHOLE_MASK 1 (defined after the version line) the mask is 1 at every texel (mode 2): so is
// every blur of it, in both passes, and only the texel itself is read.
#ifndef FX_WHOLE_MASK
#define FX_WHOLE_MASK 0
#endif
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;

void main() {
    vec4 c = texture(src, uv);
#if FX_WHOLE_MASK
    fragColor = vec4(c.r, 1.0, 1.0, c.a);
#else
    bool hor = passIndex < 0.5;
    float sum = 0.0;
    float weights = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 t = texture(src, uv + dir * float(i));
        sum += w * (hor ? t.r : t.g);
        weights += w;
    }
    float gs = sum / weights;
    sum = 0.0;
    weights = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 t = texture(src, uv + dir * float(i) * 3.0);
        sum += w * (hor ? t.r : t.b);
        weights += w;
    }
    float gl = sum / weights;
    fragColor = vec4(c.r, gs, gl, c.a);
#endif
}
