#version 410 core
// One instance per tile of the layers, tileSize pixels square (clipped at the far edges); a tile the
// reach mask did not mark collapses to a point and costs nothing.
layout(location = 1) in vec2 corner;  // the screen quad's uv: 0 or 1 on each axis
uniform sampler2D reachTex;           // one texel per tile
uniform vec2 viewSize;                // the layers' size, pixels
uniform float tileSize;

void main() {
    ivec2 grid = textureSize(reachTex, 0);
    ivec2 tile = ivec2(gl_InstanceID % grid.x, gl_InstanceID / grid.x);
    vec2 at = min((vec2(tile) + corner) * tileSize, viewSize) / viewSize;
    bool reached = texelFetch(reachTex, tile, 0).r > 0.5;
    gl_Position = reached ? vec4(at * 2.0 - 1.0, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
