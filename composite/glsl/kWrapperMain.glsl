
#if FX_GENERIC_INERTIA
// The spring displacement, low-passed round on screen. inertiaField holds it already low-passed on the
// field grid for outputs above 4 MP; otherwise it holds the displacement alone, low-passed here at
// every pixel. FX_INERTIA_PATH: 0 either, by fxInertiaPre; 1 low-pass here; 2 read the grid's.
vec2 fxInertiaDisplacement(vec2 uv0) {
#if FX_INERTIA_PATH == 0
    if (fxInertiaPre > 0.5) return texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
#endif
#if FX_INERTIA_PATH == 2
    return texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
#else
    // Same golden-angle low-pass as the field-grid pass, for outputs too small to pay for it.
    vec2 sum = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg * 2.0;
    for (int k = 1; k < 9; k++) {
        float angle = 2.39996 * float(k);
        float rr = 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(angle) * rr * resolution.y / resolution.x, sin(angle) * rr);
        sum += texture(inertiaField, clamp(uv0 + o, 0.0, 1.0)).rg;
    }
    return sum / 10.0;
#endif
}
#endif

// Runs around the effect's own main (compiled as fxMainQor): chooses where the effect samples,
// then lays the optional stages over its premultiplied result.
void main() {
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;
#if FX_GENERIC_INERTIA
    if (Inertia > 0.0) {
        vec2 Dm = fxInertiaDisplacement(uv0);
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        // Dead zone: a body at rest must not jitter the picture.
        Dm *= smoothstep(0.0015, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif
    fxMainQor();
#if FX_MAKE_3D
    if (Studio_3D > 0.001) {
        fragColor = make3DPM(fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7);
    }
#endif
#if FX_MOTION_REVEAL
    // Without a reveal field this frame (its program or targets could not be made) the stage is skipped.
    if (Motion_Mode > 0.5 && Motion > 0.001 && fxRevealReady > 0.5) {
        float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
        fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion));
    }
#endif
#if FX_BRAND
    fragColor = brandScreen(fragColor, uv0);
#endif
}
