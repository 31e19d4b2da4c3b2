#version 410 core
// The atlas of piece pictures: 12 x 8 tiles, piece i in column i mod 12, row i div 12. A newborn
// piece's tile takes the square of the effect picture around its birth point; every other tile
// keeps what it held, so a piece shows the picture of the frame it was born in for its whole life.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;
uniform sampler2D s2Tex;
uniform float aspect;

void main() {
    const vec2 tiles = vec2(12.0, 8.0);
    ivec2 t = ivec2(floor(uv * tiles));
    int i = t.y * 12 + t.x;
    vec4 s2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (s2.z < 0.5) {
        fragColor = texelFetch(prevAtlas, ivec2(gl_FragCoord.xy), 0);
        return;
    }
    vec2 loc = fract(uv * tiles) * 2.0 - 1.0;
    vec2 c = texelFetch(s0Tex, ivec2(i, 0), 0).xy;
    fragColor = texture(fxTex, c + loc * s2.x * vec2(1.0 / aspect, 1.0));
}
