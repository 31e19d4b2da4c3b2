#version 410 core
// One piece's pixels, drawn by an instanced quad over its reach (kDebrisPiecesVS), into four layers the
// composite pass (kDebrisCompositeFS) puts together: what lies in front of the performer, what lies
// behind it, and the glow of each. The layers blend in draw order, which is index order, so
// higher-numbered pieces lie over lower-numbered ones. The instances after the pieces' own draw each
// piece's floor shadow, which reaches beyond the piece. Distances are in picture heights (aspect
// space: x times aspect).
// The debris stage puts the shape drawn (FX_PIECE_SHAPE) and kDebrisPlace after the #version line:
// the piece states, aspect, lastDt, the reach's material values, Piece and place().
flat in int pieceSlot;  // piece i, or piece i's floor shadow at 96 + i
layout(location = 0) out vec4 frontOut;  // premultiplied, blended over
layout(location = 1) out vec4 backOut;
layout(location = 2) out vec4 glowFOut;  // rgb added; a: the floor shadow, the largest kept
layout(location = 3) out vec4 glowBOut;  // rgb added
uniform sampler2D fxTex;
uniform sampler2D atlasTex;
uniform sampler2D s1Tex;
uniform vec2 viewSize;  // the layers' size, pixels
uniform float ptime;
uniform float mLife;
uniform float mTwinkle;
uniform float mAdditive;
uniform float mQuant;
uniform float mFlutW;
const int mShape = FX_PIECE_SHAPE;  // the stage builds one program per shape

vec2 uv;  // of the pixel across the layers

const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);

float h21(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

vec3 unpm(vec4 c, vec3 fallback) { return c.a > 1e-3 ? c.rgb / c.a : fallback; }

// atan that is defined everywhere on every GPU.
float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

vec4 atlasAt(vec2 tile, vec2 a) { return texture(atlasTex, (tile + a) / vec2(12.0, 8.0)); }

// Light bounced from the effect picture around the pixel, read only by the shapes that are lit.
vec3 bounceLight() {
    vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0)) +
                texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
    return unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
}

float specular(vec3 n, float power) { return pow(max(dot(reflect(-Lk, n), vec3(0.0, 0.0, 1.0)), 0.0), power); }

// Shapes, lights and fades one piece at a pixel within its reach and writes it to its layer, in front
// of the performer or behind it, and its emissive light to the glow of that layer; false where it
// draws nothing.
bool drawPiece(Piece p, vec2 P) {
    int i = p.index;
    float life = p.s1.x;
    float persp = p.persp;
    vec2 cp = p.cp;
    vec2 vP = p.vP;
    float spd = p.spd;
    float age = (1.0 - life) * mLife;
    float ph = p.s2.y;
    float endB = 1.0 - smoothstep(0.0, 0.5, life);
    float sz = p.sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
    vec2 dp = p.dp0 - vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph), 0.0) * persp;
    // One frame of shutter lengthens the piece along its travel.
    float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
    if (mShape != 3 && mShape != 6 && spd > 1e-4) {
        vec2 e = vP / spd;
        dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
    }
    if (mQuant > 0.5) {
        float q = max(sz, 0.004);
        dp = P - (floor(cp / q) + 0.5) * q;
    }
    float ang = p.s1.z;
    float tilt = p.s3.z;
    if (mFlutW > 0.0) {
        ang += 0.7 * sin(mFlutW * age + ph * 1.3);
        tilt += 0.9 * sin(mFlutW * 0.7 * age + ph);
    }
    float ct = cos(tilt);
    float fore = max(abs(ct), mShape == 2 ? 0.38 : 0.2);
    float ca = cos(ang), sa = sin(ang);
    vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
    vec2 lf = vec2(l.x / fore, l.y);
    vec3 n = normalize(vec3(ca * sin(tilt), sa * sin(tilt), ct));
    float dif = abs(dot(n, Lk));
    float backside = ct < 0.0 ? 0.62 : 1.0;

    vec2 T = vec2(float(i % 12), float(i / 12));
    vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
    float m = 0.0;
    float emissive = 0.0;
    float thick = 0.0;
    vec4 c;
    if (mShape == 0) {
        // Chip: a wobbly round edge.
        float th = satan(lf.y, lf.x);
        float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
        float r = length(lf);
        m = 1.0 - smoothstep(rr - 0.06, rr, r);
        thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
        c = atlasAt(T, tuv);
    } else if (mShape == 1) {
        // Shard: a polygon of 3 to 5 sides whose cut edge catches light.
        float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
        float th = satan(lf.y, lf.x) + ph;
        float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
        float r = length(lf);
        m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
        thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
        c = atlasAt(T, tuv);
        c.rgb += 0.3 * thick * c.a;
    } else if (mShape == 2) {
        // Leaf: a pointed outline with a midrib.
        float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
        m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * (abs(lf.y) <= 1.0 ? 1.0 : 0.0);
        thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
        c = atlasAt(T, tuv);
        c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
        c.rgb += vec3(0.12, 0.14, 0.05) * exp(-lf.x * lf.x * 90.0) * c.a;
    } else if (mShape == 3) {
        // Drop: a clear body with a bright rim that reflects the surroundings.
        vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
        vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
        q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
        float r = length(q);
        m = 1.0 - smoothstep(0.85, 1.0, r);
        vec3 body = unpm(atlasAt(T, vec2(0.5)), vec3(0.6));
        vec3 nd = vec3(0.9 * q, sqrt(max(1.0 - dot(q, q) * 0.81, 0.0)));
        float fr = pow(1.0 - nd.z, 3.0);
        vec3 col = mix(body * 1.05 + 0.08, bounceLight() + body * 0.6 + 0.25, fr) + vec3(1.0) * specular(nd, 50.0) * 1.6;
        c = vec4(col, 0.85 + 0.15 * fr);
        n = nd;
        dif = 1.0;
        backside = 1.0;
    } else if (mShape == 4) {
        // Puff: three soft lobes rolling around each other.
        float rot = age * (0.6 + 0.4 * fract(ph));
        vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
        vec2 o2 = vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot)) * 0.4;
        float r = length(l);
        vec2 d1 = l - o1, d2 = l - o2;
        m = (exp(-r * r * 2.2) + 0.7 * exp(-dot(d1, d1) * 3.0) + 0.6 * exp(-dot(d2, d2) * 3.5)) * 0.32;
        c = vec4(unpm(atlasAt(T, clamp(l * 0.15 + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
        emissive = mAdditive;
    } else if (mShape == 5) {
        // Light point: a core with a four-ray star.
        float r = length(l);
        float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + ph * 5.0);
        m = (exp(-r * r * 14.0) +
             (exp(-abs(l.x) * 22.0) * exp(-l.y * l.y * 1.5) + exp(-abs(l.y) * 22.0) * exp(-l.x * l.x * 1.5)) * 0.5) *
            mix(1.0, tw, mTwinkle);
        c = vec4(mix(unpm(atlasAt(T, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
        emissive = 1.0;
    } else if (mShape == 6) {
        // Spark: a streak trailing behind its head, cooling from white through orange to red.
        vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
        vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
        float len = 1.0 + mStretch * spd * 14.0 + blurLen;
        float along = clamp(q.x / len, -1.0, 0.3);
        m = exp(-q.y * q.y * 6.0) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len));
        m *= mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + ph * 7.0), mTwinkle);
        float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
        vec3 hot = mix(unpm(atlasAt(T, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8;
        c = vec4(mix(hot, vec3(1.0, 0.35, 0.08), cool * 0.6), 1.0);
        emissive = 1.0;
    } else if (mShape == 7) {
        // Grain.
        m = 1.0 - smoothstep(0.7, 1.0, length(l));
        c = vec4(unpm(atlasAt(T, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(vec2(float(i), 3.0))), 1.0);
    } else {
        // Pixel: never turned, blinking out in about 18 % of the 1/15-second slots. The slots repeat
        // after 997 (66 s), so the hash keeps its fraction however late the debris clock runs.
        if (h21(vec2(float(i), mod(floor(ptime * 15.0), 997.0))) < 0.18) return false;
        vec2 lq = dp / sz;
        float box = max(abs(lq.x), abs(lq.y));
        m = box <= 0.7 ? 1.0 : 0.0;
        thick = box >= 0.55 ? 0.4 : 0.0;
        c = atlasAt(T, clamp(lq * 0.5 + 0.5, 0.02, 0.98));
    }

    if (emissive < 0.5 && mShape != 3) {
        vec3 alb = unpm(c, vec3(0.5));
        vec3 env = bounceLight();
        float nearFloor = exp(-max(p.s0.y - 0.03, 0.0) * 10.0);
        vec3 floorBounce = unpm(texture(fxTex, vec2(uv.x, 0.04)), env) * 0.25 * nearFloor;
        vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + floorBounce * alb;
        // The side face is in shade.
        col = mix(col, col * 0.55, thick);
        if (mShape == 1 || mShape == 3 || mShape == 8) col += vec3(1.0) * specular(n, 40.0) * 0.8;
        c = vec4(min(col, vec3(1.0)) * c.a, c.a);
    }
    c.rgb *= 0.72 + 0.56 * fract(ph * 3.17);

    if (mShape == 4) {
        // The same amount of gas over a growing area.
        float grow = 1.0 + mExpand * (1.0 - life);
        m /= grow * grow;
    } else if (mShape == 5) {
        m += 0.18 / (1.0 + dot(l, l) * 10.0);
    }
    // Edges melt into a blur while the piece fades.
    float blob = exp(-dot(lf, lf) * 1.6) * 0.85;
    m = mix(m, min(m, blob) + blob * 0.35, endB) * (1.0 - 0.85 * endB);
    float dz = p.s3.x;
    float dof = clamp(abs(dz) * 0.35, 0.0, 0.6);
    m *= 1.0 - dof * 0.35;
    if (dz > 0.0) c.rgb *= 1.0 - clamp(dz * 0.18, 0.0, 0.45);
    m *= smoothstep(0.0, 0.3, life) / (1.0 + blurLen * 0.3);
    if (m <= 0.001) return false;

    // Flying at the camera, a piece passes in front of the performer.
    bool inFront = dz < -0.05;
    vec3 glow = vec3(0.0);
    if (emissive > 0.0) {
        glow = c.rgb * m * emissive;
        c *= 1.0 - emissive;
    }
    c *= m;
    frontOut = inFront ? c : vec4(0.0);
    backOut = inFront ? vec4(0.0) : c;
    glowFOut = vec4(inFront ? glow : vec3(0.0), 0.0);
    glowBOut = vec4(inFront ? vec3(0.0) : glow, 0.0);
    return true;
}

void main() {
    uv = gl_FragCoord.xy / viewSize;
    vec2 P = vec2(uv.x * aspect, uv.y);
    int i = pieceSlot % 96;
    Piece p = place(i, texelFetch(s1Tex, ivec2(i, 0), 0), P);
    if (pieceSlot >= 96) {
        // The quad of a living piece low enough to cast a shadow, across the floor band.
        if (uv.y >= 0.08) discard;
        float hgt = p.s0.y - 0.03;
        vec2 sp = vec2(P.x - p.cp.x, (P.y - 0.03) * 5.0);
        float shadow = exp(-dot(sp, sp) / max(p.sz0 * p.sz0 * 2.0, 1e-6)) * exp(-max(hgt, 0.0) * 12.0) * 0.5;
        frontOut = backOut = glowBOut = vec4(0.0);
        glowFOut = vec4(0.0, 0.0, 0.0, shadow);
        return;
    }
    if (dot(p.dp0, p.dp0) > p.ext * p.ext || !drawPiece(p, P)) discard;
}
