#version 410 core
// Which pieces can show in each square block (tileSize pixels) of the render pass's viewport: those
// whose reach touches the block, and in the floor band every piece low enough to cast a floor shadow.
// One bit per piece, 24 pieces to a channel, as whole numbers, which a float holds exactly below 2^24.
// The render pass then tests only these pieces, so a pixel far from every piece costs one read.
out vec4 fragColor;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float aspect;
uniform float lastDt;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;
uniform vec2 viewSize;  // the render pass's viewport, pixels
uniform float tileSize;

const float DCAM = 2.0;

void main() {
    // The block's edges in uv: every pixel centre of the block lies inside.
    vec2 lo = floor(gl_FragCoord.xy) * tileSize / viewSize;
    vec2 hi = lo + tileSize / viewSize;
    vec2 loP = vec2(lo.x * aspect, lo.y);
    vec2 hiP = vec2(hi.x * aspect, hi.y);
    vec4 marks = vec4(0.0);
    for (int i = 0; i < 96; ++i) {
        vec4 s1 = texelFetch(s1Tex, ivec2(i, 0), 0);
        if (s1.x <= 0.0) continue;
        vec4 s0 = texelFetch(s0Tex, ivec2(i, 0), 0);
        vec4 s2 = texelFetch(s2Tex, ivec2(i, 0), 0);
        vec4 s3 = texelFetch(s3Tex, ivec2(i, 0), 0);
        // The render pass's own placement of the piece.
        vec2 C = vec2(aspect * 0.5, 0.5);
        float persp = DCAM / max(DCAM + s3.x, 0.35);
        vec2 cp = C + (vec2(s0.x * aspect, s0.y) - C) * persp;
        float spd = length(vec2(s0.z * aspect, s0.w) * persp);
        float ext = s2.x * persp * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + spd * lastDt * 1.5;
        // A margin for the rounding of the same sums in the render pass.
        vec2 d = cp - clamp(cp, loP, hiP);
        bool reaches = dot(d, d) <= ext * ext * 1.0001 + 1e-8;
        bool shadows = s0.y - 0.03 < 0.2001 && lo.y < 0.0801;
        if (reaches || shadows) marks[i / 24] += float(1 << (i % 24));
    }
    fragColor = marks;
}
