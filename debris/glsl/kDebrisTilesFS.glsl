#version 410 core
// Which pieces can show in each square block (tileSize pixels) of the render pass's viewport: those
// whose reach touches the block, and in the floor band every piece low enough to cast a floor shadow.
// One bit per piece, 24 pieces to a channel, as whole numbers, which a float holds exactly below 2^24.
// The render pass then tests only these pieces, so a pixel far from every piece costs one read.
// kDebrisPlace follows the #version line: the piece states, aspect, Piece and place().
out vec4 fragColor;
uniform sampler2D s1Tex;
uniform vec2 viewSize;  // the render pass's viewport, pixels
uniform float tileSize;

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
        Piece p = place(i, s1, loP);
        // A margin, should the render pass's compiled sums round differently.
        vec2 d = p.cp - clamp(p.cp, loP, hiP);
        bool reaches = dot(d, d) <= p.ext * p.ext * 1.0001 + 1e-8;
        bool shadows = p.s0.y - 0.03 < 0.2001 && lo.y < 0.0801;
        if (reaches || shadows) marks[i / 24] += float(1 << (i % 24));
    }
    fragColor = marks;
}
