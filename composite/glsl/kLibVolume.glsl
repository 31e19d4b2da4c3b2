
// ---- Studio 3D: the keyed silhouette read as an inflated height field ----

// Gradients of the dome, shared by vol3D and make3DPM: gB the dome height (0.65 large blur +
// 0.35 small blur), gL the luma relief inside the person, gM the crisp silhouette edge. They are
// plain differences over +-2 field texels; the lighting weights are tuned to them undivided.
void fxDome(vec2 uv, out vec4 F, out vec2 gB, out vec2 gL, out vec2 gM) {
    vec2 e = 2.0 * fieldTexel;
    F = field(uv);
    vec4 Fx1 = field(uv + vec2(e.x, 0.0));
    vec4 Fx0 = field(uv - vec2(e.x, 0.0));
    vec4 Fy1 = field(uv + vec2(0.0, e.y));
    vec4 Fy0 = field(uv - vec2(0.0, e.y));
    gB = vec2(0.65 * Fx1.b + 0.35 * Fx1.g - 0.65 * Fx0.b - 0.35 * Fx0.g,
              0.65 * Fy1.b + 0.35 * Fy1.g - 0.65 * Fy0.b - 0.35 * Fy0.g);
    gL = vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) * step(0.2, F.r);
    gM = vec2(Fx1.r - Fx0.r, Fy1.r - Fy0.r);
}

// Gentle volume shading of a straight colour. Diffuse and specular are measured against a flat
// normal, so a flat, fully keyed picture keeps exactly its look.
vec3 vol3D(vec3 col, vec2 uv, float amt) {
#ifdef FX_VOLUME_AT_REST
    // The main program's variant for Volume_3D at rest, which every call of the effect passes: the
    // shading below would return col unchanged.
    return col;
#else
    if (amt <= 0.001) return col;
    vec4 F;
    vec2 gB, gL, gM;
    fxDome(uv, F, gB, gL, gM);
    vec3 N = normalize(vec3(-(7.0 * gB + 1.2 * gM + 1.8 * gL), 1.0));
    vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
    vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
    float flatD = 0.3 + Ld.z;
    float flatS = pow(H.z, 40.0);
    float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
    float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
    float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
    float ao = F.b > 0.98 ? 1.0 : 0.55 + 0.45 * smoothstep(0.0, 0.6, F.b);
    vec3 lit = col * dif * ao + (0.6 * col + 0.4) * rim * 0.7 + spc * 0.55;
    // Outside the person (mask and small blur near 0) the colour stays as it was.
    return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + 0.5 * F.g));
#endif
}

vec4 vol3DPM(vec4 pm, vec2 uv, float amt) {
    vec3 c = pm.a > 1e-4 ? pm.rgb / pm.a : vec3(0.0);
    return vec4(vol3D(c, uv, amt) * pm.a, pm.a);
}
