#version 410 core
// Motion on the field grid: r the fading, spreading history, g this frame's raw motion, b this
// frame's luminance (the reference for the next frame).
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;

// Reads stop at the centre of the picture's last texel, so linear filtering never mixes in the padding
// of a texture larger than its picture.
vec2 inputCoord(vec2 p) { return min(clamp(p, 0.0, 1.0) * maxUV, maxUV - 0.5 / vec2(textureSize(inputTexture, 0))); }

float lumaAt(vec2 p) {
    // Premultiplied as sampled: a fading subject counts as a change of luminance.
    return dot(texture(inputTexture, inputCoord(p)).rgb, vec3(0.299, 0.587, 0.114));
}

void main() {
    vec2 o = fieldTexel * 0.25;
    float lc = 0.25 * (lumaAt(uv + vec2(-o.x, -o.y)) + lumaAt(uv + vec2(o.x, -o.y)) +
                       lumaAt(uv + vec2(-o.x, o.y)) + lumaAt(uv + vec2(o.x, o.y)));
    vec4 p = texture(prevTex, uv);
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(lc - p.b)) * warm;
    vec2 dx = vec2(fieldTexel.x, 0.0);
    vec2 dy = vec2(0.0, fieldTexel.y);
    float nb = 0.25 * (texture(prevTex, uv + dx).r + texture(prevTex, uv - dx).r +
                       texture(prevTex, uv + dy).r + texture(prevTex, uv - dy).r);
    // The history diffuses into its neighbours and fades; it never sticks.
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    fragColor = vec4(hist, raw, lc, 1.0);
}
