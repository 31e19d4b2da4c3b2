#version 410 core
// Temporal smoothing of a keyed input's alpha. Small flicker is low-passed, steps of 0.45 or more
// pass at once; colour follows the current frame wherever it is visible. The copy holds just the
// visible picture of the host's texture.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;
uniform vec2 maxUV;

// Reads stop at the centre of the picture's last texel, so linear filtering never mixes in the padding
// of a texture larger than its picture.
vec2 inputCoord(vec2 p) { return min(clamp(p, 0.0, 1.0) * maxUV, maxUV - 0.5 / vec2(textureSize(inputTexture, 0))); }

void main() {
    vec4 c = texture(inputTexture, inputCoord(uv));
    vec4 p = texture(prevTex, uv);
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float as = warm > 0.5 ? mix(p.a, c.a, k) : c.a;
    // Where the current frame is almost transparent, the last stable colour stays under the fading alpha.
    vec3 rgb = vec3(0.0);
    if (c.a > 0.02) {
        rgb = c.rgb / c.a;
    } else if (p.a > 1e-3) {
        rgb = p.rgb / p.a;
    }
    fragColor = vec4(rgb * as, as);
}
