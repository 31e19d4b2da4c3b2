#version 410 core
// One frame step of the 96 debris pieces, one texel each. The four runs of a frame compute the same
// step from the same inputs; stage only picks which of the four state vectors is written.
//   s0: position xy, velocity xy (effect-picture texture units, per second)
//   s1: life (1 at birth, 0 dead), gravity, angle, spin
//   s2: size (half-extent in picture heights), phase, spawned this frame, life-time scale
//   s3: depth z (negative towards the camera), depth speed, tilt, tilt speed
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D physTex;
uniform sampler2D fieldTex;
uniform sampler2D motionTex;
uniform sampler2D s3Tex;
uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
uniform float aspect;
uniform float mG;
uniform float mTau;
uniform float mInherit;
uniform float mPop;
uniform float mSpin;
uniform float mLife;
uniform float mSizeMin;
uniform float mSizeMax;
uniform float mSpawn;
uniform float mDrip;
uniform float mTurb;
uniform float mSizeBy;
uniform float mRest;
uniform float mFric;
uniform float mCollide;
uniform float mFloor;

float h21(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

float h(float a, float b) { return h21(vec2(a, b)); }

// False for infinities and NaN: all exponent bits set. Read from the bits, since a compiler that
// assumes finite floats may fold isnan, isinf and comparisons with them away.
bool finite(vec4 v) { return all(notEqual(floatBitsToUint(v) & 0x7F800000u, uvec4(0x7F800000u))); }

// The large blur of the mask: 0 outside the body, 1 inside.
float largeBlur(vec2 p) { return texture(fieldTex, p).b; }

vec2 blurGradient(vec2 p) {
    const float e = 0.004;
    return vec2(largeBlur(p + vec2(e, 0.0)) - largeBlur(p - vec2(e, 0.0)),
                largeBlur(p + vec2(0.0, e)) - largeBlur(p - vec2(0.0, e)));
}

void main() {
    int i = int(gl_FragCoord.x);
    float fi = float(i);
    vec4 s0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 s1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    vec4 s2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 s3 = texelFetch(s3Tex, ivec2(i, 0), 0);
    // A piece with anything but finite numbers in its state, whatever put them there, is dead from
    // nothing, as at the start, and may be born again.
    if (!(finite(s0) && finite(s1) && finite(s2) && finite(s3))) {
        s0 = s1 = s2 = s3 = vec4(0.0);
    }
    vec2 pos = s0.xy;
    vec2 vel = s0.zw;
    float life = s1.x, grav = s1.y, ang = s1.z, spin = s1.w;
    float size = s2.x, sd = s2.y, spawned = 0.0;
    float lifeS = s2.w > 0.1 ? s2.w : 1.0;
    float z = s3.x, vz = s3.y, tilt = s3.z, tspd = s3.w;

    if (life > 0.0) {
        // Exact linear drag towards the terminal velocity, so the path does not depend on the frame rate.
        float sizeMid = 0.5 * (mSizeMin + mSizeMax);
        float tau = mTau * clamp(size / max(sizeMid, 1e-4), 0.35, 2.8);
        float k = exp(-dt / tau);
        vec2 gv = vec2(0.0, -grav * tau);
        vec2 vOld = vel;
        vel = gv + (vOld - gv) * k;
        vel += vec2(h(fi, seed) - 0.5, h(seed, fi + 5.0) - 0.5) * mTurb * vec2(1.0 / aspect, 1.0) * sqrt(dt) * 4.0;
        pos += gv * dt + (vOld - gv) * tau * (1.0 - k);
        float age = (1.0 - life) * mLife;

        // Newborn pieces may leave the body; pieces well off the performer's plane pass by.
        if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
            vec4 Fc = texture(fieldTex, pos);
            if (Fc.r > 0.5) {
                vec2 gn = blurGradient(pos);
                vec2 gP = vec2(gn.x / aspect, gn.y);
                if (length(gP) > 1e-6) {
                    vec2 n = -gP / length(gP);
                    vec2 vP = vec2(vel.x * aspect, vel.y);
                    vec2 bP = texture(physTex, pos).rg * 1.6;
                    bP.x *= aspect;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide;
                        float fr = mFric * mCollide;
                        vr = -r * vn * n + vt * (1.0 - fr);
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;
                        tspd += abs(vn) * 6.0 * fr;
                        vel = vec2((bP + vr).x / aspect, (bP + vr).y);
                    }
                    float pen = max((Fc.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += vec2(n.x / aspect, n.y) * pen * mCollide;
                }
            }
        }

        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06) vel.y = 0.0;
                    vel.x *= 1.0 - mFric * 0.7;
                    spin *= 0.4;
                    tspd *= 0.3;
                }
                vel.x *= exp(-dt * 6.0 * mFric);
                tilt = mix(tilt, floor(tilt / 3.14159 + 0.5) * 3.14159, 0.25);
            }
        }

        if (mCollide > 0.0) {
            if (pos.x < 0.0 && vel.x < 0.0) {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            }
            if (pos.x > 1.0 && vel.x > 0.0) {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        vz *= k;
        z = clamp(z + vz * dt, -1.1, 3.0);
        ang += spin * dt;
        spin *= exp(-dt / 1.5);
        tilt += tspd * dt;
        tspd *= exp(-dt / 2.0);
        life -= dt / (mLife * lifeS);
        // No ceiling: pieces thrown upwards may fall back into view.
        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35) life = 0.0;
    } else {
        life = 0.0;
        if (h(fi, seed) < min(amount * 0.6 * mSpawn, 0.95)) {
            // The same answer for every candidate: in a given frame a piece may drip everywhere or nowhere.
            bool dripAllowed = h(fi + 3.0, seed * 2.3) <= 0.25;
            for (int k = 0; k < 24; ++k) {
                float fk = float(k);
                vec2 c = vec2(h(fi * 1.37 + fk, seed * 1.1), h(fk * 2.11 + fi, seed * 1.7 + 3.0));
                vec2 bv = texture(physTex, c).rg * 1.6;
                float spd = length(vec2(bv.x * aspect, bv.y));
                float edge = 1.0 - abs(largeBlur(c) - 0.5) * 2.0;
                float mot = useMotion > 0.5 ? texture(motionTex, c).r : 1.0;
                // Only where the effect itself shows something.
                if (edge < 0.35 || mot < 0.3 || texture(fxTex, c).a < 0.6) continue;
                vec2 gn = blurGradient(c);
                vec2 nout = length(gn) > 1e-5 ? -gn / length(gn) : vec2(0.0);
                // Slow lower surfaces shed drips.
                bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
                if (spd < 0.15 && !drip) continue;
                if (drip && !dripAllowed) continue;

                vec4 hh = vec4(h(fi, seed + 7.0), h(fi + 9.0, seed), h(seed, fi * 3.0), h(seed * 0.7, fi + 11.0));
                float strong = smoothstep(0.15, 1.2, spd);
                pos = c;
                z = 0.0;
                life = 1.0;
                ang = 0.0;
                tilt = 0.0;
                vec2 inh = bv * mInherit * inertia;
                if (drip) {
                    vel = vec2(0.0, -0.05);
                    vz = 0.0;
                } else {
                    vel = inh + nout * mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong) * vec2(1.0 / aspect, 1.0) * inertia +
                          (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
                    vz = (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
                }
                grav = mG >= 0.0 && mG < 0.5 ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
                spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
                tspd = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);
                // Many small bits, a few big chunks; violent moves shift the size by mSizeBy.
                float sMid = 0.5 * (mSizeMin + mSizeMax);
                float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
                size = mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
                size *= exp((hh.w - 0.5) * 1.9);
                size = clamp(size, mSizeMin * 0.4, mSizeMax * 2.0);
                if (!drip) {
                    // Light pieces are flung harder, heavy ones lag.
                    float massK = clamp(size / max(sMid, 1e-4), 0.4, 2.5);
                    vel = (vel - inh) / sqrt(massK) + inh * (0.7 + 0.6 * fract(hh.y * 5.3));
                }
                lifeS = 0.6 + 0.8 * fract(hh.x * 7.31 + hh.w);
                sd = hh.x * 97.0;
                spawned = 1.0;
                break;
            }
        }
    }

    if (stage < 0.5) {
        fragColor = vec4(pos, vel);
    } else if (stage < 1.5) {
        fragColor = vec4(max(life, 0.0), grav, ang, spin);
    } else if (stage < 2.5) {
        fragColor = vec4(size, sd, spawned, lifeS);
    } else {
        fragColor = vec4(z, vz, tilt, tspd);
    }
}
