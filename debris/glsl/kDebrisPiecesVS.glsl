#version 410 core
// Instance i < 96 covers piece i's reach, instance 96 + i piece i's floor shadow in the floor band,
// each with a pixel to spare (and a tile more for the reach mask), so every pixel the full test would
// draw lies inside. A quad with nothing to draw collapses to a point and costs nothing.
// kDebrisPlace follows the #version line: the piece states, aspect, Piece and place().
layout(location = 1) in vec2 corner;  // the screen quad's uv: 0 or 1 on each axis
flat out int pieceSlot;
uniform sampler2D s1Tex;
uniform vec2 viewSize;  // the layers' size, pixels
uniform float tileSize;  // 0 for the pieces; marking the reach mask (kDebrisReachFS), a tile's side in pixels

void main() {
    pieceSlot = gl_InstanceID;
    int i = gl_InstanceID % 96;
    vec4 s1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    Piece p = place(i, s1, vec2(0.0));
    vec2 lo, hi;
    bool draws;
    if (gl_InstanceID < 96) {
        draws = s1.x > 0.0;
        lo = p.cp - p.ext;
        hi = p.cp + p.ext;
    } else {
        // The shadow is a Gaussian around (cp.x, 0.03), five times narrower upwards than across; 4 widths
        // out it is below 2e-4.
        draws = s1.x >= 0.001 && p.s0.y - 0.03 < 0.2;
        float reach = sqrt(8.0 * max(p.sz0 * p.sz0 * 2.0, 1e-6));
        lo = vec2(p.cp.x - reach, max(0.03 - reach * 0.2, 0.0));
        hi = vec2(p.cp.x + reach, min(0.03 + reach * 0.2, 0.08));
    }
    vec2 spare = (1.0 + tileSize) / viewSize;
    vec2 at = mix(vec2(lo.x / aspect, lo.y) - spare, vec2(hi.x / aspect, hi.y) + spare, corner);
    // Onto the reach mask, whose texels each cover a whole tile: its grid reaches past the layers' edge.
    if (tileSize > 0.0) at *= viewSize / (ceil(viewSize / tileSize) * tileSize);
    // Far-off pieces stay far off without overflowing the rasteriser's range.
    at = clamp(at, -1.0, 2.0);
    // A piece whose state holds anything but finite numbers has no place to draw at.
    draws = draws && finite(p.s0) && finite(s1) && finite(p.s2) && finite(p.s3);
    gl_Position = draws ? vec4(at * 2.0 - 1.0, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
