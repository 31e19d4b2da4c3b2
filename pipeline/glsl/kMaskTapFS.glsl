#version 410 core
// One field texel of the subject mask (r) and alpha-weighted luma (a), from four input taps.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;

// Reads stop at the centre of the picture's last texel, so linear filtering never mixes in the padding
// of a texture larger than its picture.
vec2 inputCoord(vec2 p) { return min(clamp(p, 0.0, 1.0) * maxUV, maxUV - 0.5 / vec2(textureSize(inputTexture, 0))); }

void addTap(vec2 p, int mode, inout float m, inout float l) {
    vec4 c = texture(inputTexture, inputCoord(p));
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

void main() {
    vec2 o = fieldTexel * 0.25;
    int mode = int(maskMode + 0.5);
    float m = 0.0;
    float l = 0.0;
    addTap(uv + vec2(-o.x, -o.y), mode, m, l);
    addTap(uv + vec2(o.x, -o.y), mode, m, l);
    addTap(uv + vec2(-o.x, o.y), mode, m, l);
    addTap(uv + vec2(o.x, o.y), mode, m, l);
    fragColor = vec4(m * 0.25, 0.0, 0.0, l * 0.25);
}
