
// ---- RAZO helpers ----

// Opens main: the picture coordinate, aspect space, one pixel, and the straight colour and luma here.
// One line: GLSL 4.10 has no line continuation.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = s4.a > 1e-4 ? s4.rgb / s4.a : vec3(0.0); float L = luma(s);

vec3 S(vec2 p) { return srcRGB(p); }
float LU(vec2 p) { return luma(srcRGB(p)); }

vec3 hsv2rgb(vec3 c) {
    vec3 k = abs(fract(c.x + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(k - 1.0, 0.0, 1.0), c.y);
}

// The turns the hue has drifted, in [0, 1): the effect advances it each frame by the frame's step
// times Hue Speed, so the knob sets how fast the colours turn, not where they are.
uniform float huePhase;

vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }

// Sobel on luma with taps r pixels away; the centre tap has weight 0 in both kernels.
float edgeMag(vec2 uv, float r) {
    vec2 o = r / resolution;
    float tl = LU(uv + vec2(-o.x, o.y));
    float tc = LU(uv + vec2(0.0, o.y));
    float tr = LU(uv + vec2(o.x, o.y));
    float ml = LU(uv + vec2(-o.x, 0.0));
    float mr = LU(uv + vec2(o.x, 0.0));
    float bl = LU(uv + vec2(-o.x, -o.y));
    float bc = LU(uv + vec2(0.0, -o.y));
    float br = LU(uv + vec2(o.x, -o.y));
    float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
    return length(vec2(gx, gy));
}

// Blends with the untouched input by Mix in straight colour, then premultiplies and guards.
vec4 finish(vec3 col, float alpha, vec2 uv) {
    vec4 o = srcPM(uv);
    vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3(0.0);
    vec3 c = mix(orig, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
    float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
    return safePM(vec4(c * aa, aa));
}

float tick(float r) { return floor(time * r); }

float grain(float amt) { return (hash21(gl_FragCoord.xy + fract(time * 13.7) * 97.0) - 0.5) * amt; }

vec3 rgb2hsv(vec3 c) {
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    float e = 1.0e-10;
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}

float contrastF(float v, float c) { return clamp((v - 0.5) * (1.0 + 2.0 * c) + 0.5, 0.0, 1.0); }

vec3 blurR(vec2 uv, float r) {
    vec3 acc = S(uv) * 2.0;
    for (int i = 0; i < 8; i++) {
        float ang = float(i) * 0.785398 + 0.39;
        vec2 d = vec2(cos(ang), sin(ang)) / resolution;
        acc += S(uv + d * r);
        acc += S(uv + d * (r * 0.5)) * 1.5;
    }
    return acc / 22.0;
}

// Cellular noise: distances to the nearest and the second-nearest feature point.
vec2 vor(vec2 q) {
    vec2 cell = floor(q);
    float d1 = 9.0;
    float d2 = 9.0;
    for (int j = -1; j <= 1; j++) {
        for (int i = -1; i <= 1; i++) {
            vec2 id = cell + vec2(float(i), float(j));
            float d = length(q - (id + hash22(id)));
            if (d < d1) {
                d2 = d1;
                d1 = d;
            } else if (d < d2) {
                d2 = d;
            }
        }
    }
    return vec2(d1, d2);
}

// ---- Zentrelle: neon outlines ----

void main() {
    SETUP
    float e = edgeMag(uv, Thickness);
    float ln = smoothstep(0.14, 0.4, e);
    float gl = smoothstep(0.08, 0.5, edgeMag(uv, Thickness * 3.0)) * Glow;
    float eR = smoothstep(0.14, 0.4, edgeMag(uv + vec2(Split * 0.005, 0.0), Thickness));
    float eB = smoothstep(0.14, 0.4, edgeMag(uv - vec2(Split * 0.005, 0.0), Thickness));
    vec3 nc = mix(vec3(1.0), hueRGB(uv.y * 0.6 + uv.x * 0.3 + huePhase, 0.75), 0.35);
    float tr = motionAt(uv).r * Trail;
    vec3 col = vec3(L * (1.0 - Dim) * 0.6)
             + nc * (ln + gl * 0.6)
             + vec3(1.0, 0.1, 0.25) * eR * 0.6 * Split
             + vec3(0.1, 0.35, 1.0) * eB * 0.6 * Split
             + hueRGB(huePhase + 0.5, 0.7) * tr * 0.5;
    float alpha = max(a, clamp(ln + gl + tr * 0.5 + (eR + eB) * Split * 0.5, 0.0, 1.0));
    fragColor = finish(col, alpha, uv);
}
