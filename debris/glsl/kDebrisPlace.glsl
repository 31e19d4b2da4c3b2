// Where a piece sits on the screen and how far it can reach, shared by the vertex stage that sizes each
// piece's quad and the fragment stage that draws it, so both place every piece alike. Put by the debris
// stage right after each one's #version line. Distances are in picture heights.
uniform sampler2D s0Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float aspect;
uniform float lastDt;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;

const float DCAM = 2.0;  // camera distance from the performer's plane

// False for infinities and NaN: all exponent bits set. Read from the bits, since a compiler that
// assumes finite floats may fold isnan, isinf and comparisons with them away.
bool finite(vec4 v) { return all(notEqual(floatBitsToUint(v) & 0x7F800000u, uvec4(0x7F800000u))); }

struct Piece {
    int index;
    vec4 s0, s1, s2, s3;
    float persp;  // nearer pieces are bigger and further from the centre
    vec2 cp;      // projected centre
    vec2 vP;      // projected velocity
    float spd;
    float sz0;
    float ext;  // nothing of the piece lies further than this from cp
    vec2 dp0;   // from cp to the pixel
};

Piece place(int i, vec4 s1, vec2 P) {
    Piece p;
    p.index = i;
    p.s0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    p.s1 = s1;
    p.s2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    p.s3 = texelFetch(s3Tex, ivec2(i, 0), 0);
    vec2 C = vec2(aspect * 0.5, 0.5);
    p.persp = DCAM / max(DCAM + p.s3.x, 0.35);
    p.cp = C + (vec2(p.s0.x * aspect, p.s0.y) - C) * p.persp;
    p.vP = vec2(p.s0.z * aspect, p.s0.w) * p.persp;
    p.spd = length(p.vP);
    p.sz0 = p.s2.x * p.persp;
    p.ext = p.sz0 * (1.0 + mStretch * p.spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + p.spd * lastDt * 1.5;
    p.dp0 = P - p.cp;
    return p;
}

