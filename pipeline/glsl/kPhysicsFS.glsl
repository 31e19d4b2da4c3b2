#version 410 core
// One step of the body physics on the field grid. Optical flow of the mask signal gives the body
// velocity; the velocity's change drives a damped spring (about 1.6 Hz, damping ratio 0.35).
// One step from the previous frame writes the outputs: the spring velocity and this frame's signal
// (auxiliary pair), the body velocity and the displacement (physField), and, where the step's
// framebuffer has the inertia target, the displacement alone, which the main pass low-passes itself
// from two channels at every pixel of a small output. The window reads the
// signal's gradient and change from gradTex (kPhysicsGradFS, on a padded grid): filtering is linear,
// so filtering the gradient gives the gradient of the filtered signal.
in vec2 uv;
layout(location = 0) out vec4 auxOut;
layout(location = 1) out vec4 physOut;
layout(location = 2) out vec4 inertiaOut;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform sampler2D gradTex;
uniform vec2 gradTexel;
uniform vec2 fieldTexel;
uniform int gradPad;
uniform float dt;
uniform float warm;
uniform float inertia;

void main() {
    vec4 F = texture(fieldTex, uv);
    vec4 P = texture(physTex, uv);
    vec4 V = texture(physVTex, uv);

    // Lucas-Kanade over a 5 x 5 window.
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    vec2 centre = gl_FragCoord.xy + float(gradPad);
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec3 G = texture(gradTex, (centre + vec2(float(i), float(j)) * 1.5) * gradTexel).rgb;
            vec2 g = G.xy;
            float t = G.z;
            float w = exp(-float(i * i + j * j) * 0.25);
            sxx += g.x * g.x * w;
            sxy += g.x * g.y * w;
            syy += g.y * g.y * w;
            sxt += g.x * t * w;
            syt += g.y * t * w;
        }
    }
    float tr = sxx + syy;
    float lambda = 0.02 * tr + 0.001;
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt, (sxx + lambda) * syt - sxy * sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    // Keying and sensor noise below 0.03 uv/s is no motion.
    vn *= smoothstep(0.03, 0.09, length(vn));
    // Flow is trusted only where the window has structure.
    float wt = smoothstep(20.0, 200.0, tr) * warm;

    // Velocities from inside the body count more, so limbs move as a whole.
    vec2 nsum = vec2(0.0);
    float msum = 0.0;
    for (int k = 0; k < 8; ++k) {
        float a = 6.28318530718 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(a), sin(a)) * fieldTexel * 2.5;
        float m = 0.3 + texture(fieldTex, q).g;
        nsum += m * texture(physTex, q).rg;
        msum += m;
    }
    vec2 nbr = nsum / msum;

    // The body keeps its velocity longer than empty space.
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, P.rg, 0.35) * keep, vn, wt * 0.6) * warm;
    vec2 acc = clamp((vel - P.rg) / dt, -6.0, 6.0);

    // Semi-implicit Euler.
    const float stiffness = 101.0;
    float c = 2.0 * 0.35 * sqrt(stiffness);
    vec2 sv = V.rg + (-stiffness * P.ba - c * V.rg - 3.0 * acc * inertia) * dt;
    vec2 D = clamp(P.ba + sv * dt, -0.08, 0.08);

    auxOut = vec4(sv * warm, F.g, F.a);
    physOut = vec4(vel, D * warm);
    inertiaOut = vec4(physOut.ba, 0.0, 1.0);
}
