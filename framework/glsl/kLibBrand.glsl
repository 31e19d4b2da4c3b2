
// ---- HUD overlay and brand kit ----

// Lays a premultiplied overlay over a straight colour and its alpha, in place.
void hudOver(inout vec3 col, inout float alpha, vec4 hud) {
    float na = hud.a + alpha * (1.0 - hud.a);
    if (na > 1e-4) col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
    alpha = na;
}

// Bound only for effects with the brand switch on; otherwise every uniform reads 0 and the kit
// draws nothing.
uniform sampler2D brandTex;
uniform vec4 brandRow[16];
uniform int brandLines;
uniform sampler2D brandLogo;
uniform vec4 brandLogoInfo;
uniform vec4 brandLogoPos;

// Rows past the array are treated as missing even if brandLines claims more.
bool brandRowValid(int k) { return k >= 0 && k < min(brandLines, 16); }

float brandW(int k) { return brandRowValid(k) ? brandRow[k].w : 0.0; }

// Coverage of text line k at q, in line heights from the line's bottom-left corner.
float brandInk(int k, vec2 q) {
    if (!brandRowValid(k)) return 0.0;
    vec4 row = brandRow[k];
    if (q.y < 0.0 || q.y > 1.0 || q.x < 0.0 || q.x > row.w) return 0.0;
    return texture(brandTex, vec2(q.x / max(row.w, 1e-4) * row.x, mix(row.z, row.y, q.y))).r;
}

float brandText(int k, vec2 P, vec2 org, float h) { return brandInk(k, (P - org) / h); }
float brandL(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org, h); }
float brandR(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org - vec2(brandW(k) * h, 0.0), h); }
float brandC(int k, vec2 P, vec2 org, float h) {
    return brandText(k, P, org - vec2(0.5 * brandW(k) * h, 0.0), h);
}

// Bold by a second copy shifted sideways by b x 0.075 line heights.
float brandLB(int k, vec2 P, vec2 org, float h, float b) {
    float v = brandL(k, P, org, h);
    if (b > 0.0) v = max(v, brandL(k, P, org - vec2(b * 0.075 * h, 0.0), h));
    return v;
}
float brandRB(int k, vec2 P, vec2 org, float h, float b) {
    float v = brandR(k, P, org, h);
    if (b > 0.0) v = max(v, brandR(k, P, org + vec2(b * 0.075 * h, 0.0), h));
    return v;
}

bool brandHasLogo() { return brandLogoInfo.x > 0.5; }
bool brandWithText() { return brandHasLogo() && int(brandLogoInfo.z + 0.5) == 1; }
float brandLogoAsp() { return max(brandLogoInfo.y, 0.05); }

// The logo over the unit square q, premultiplied and faded by its opacity.
vec4 brandLogoPML(vec2 q, float lod) {
    if (!brandHasLogo() || q.x < 0.0 || q.x > 1.0 || q.y < 0.0 || q.y > 1.0) return vec4(0.0);
    return textureLod(brandLogo, vec2(q.x, 1.0 - q.y), lod) * brandLogoInfo.w;
}
vec4 brandLogoPM(vec2 q) { return brandLogoPML(q, 0.0); }

// Mip level that matches the logo's drawn height h (P units) on the target.
float brandLogoLod(float h) {
    return max(0.0, log2(max(brandLogoPos.w, 1.0) / max(h * resolution.y, 1.0)));
}
vec4 brandLogoAt(vec2 P, vec2 org, float h) {
    return brandLogoPML((P - org) / vec2(h * brandLogoAsp(), h), brandLogoLod(h));
}

float brandLogoGap(float h) { return h * 1.25 * brandLogoPos.z * brandLogoAsp() + h * 0.35; }

// Logo of height 1.25 x size line heights, vertically centred on a text line of height h.
vec4 brandLogoBeside(vec2 P, vec2 textOrg, float h) {
    if (!brandWithText()) return vec4(0.0);
    float lh = h * 1.25 * brandLogoPos.z;
    vec2 org = vec2(textOrg.x - brandLogoGap(h), textOrg.y + (h - lh) * 0.5) + brandLogoPos.xy * h * 3.0;
    return brandLogoAt(P, org, lh);
}
vec4 brandLogoAfter(vec2 P, vec2 textOrg, float h, float textW) {
    if (!brandWithText()) return vec4(0.0);
    float lh = h * 1.25 * brandLogoPos.z;
    vec2 org = vec2(textOrg.x + textW + h * 0.35, textOrg.y + (h - lh) * 0.5) + brandLogoPos.xy * h * 3.0;
    return brandLogoAt(P, org, lh);
}

// Screen-anchored logo over a premultiplied colour; placements 2..5 are the corners, any other
// value from 2 up centres it.
vec4 brandScreen(vec4 c, vec2 uv) {
    int pl = int(brandLogoInfo.z + 0.5);
    if (!brandHasLogo() || pl < 2) return c;
    float A = ASPECT();
    float h = 0.16 * brandLogoPos.z;
    float w = h * brandLogoAsp();
    if (w > 0.92 * A) {
        h *= 0.92 * A / w;
        w = 0.92 * A;
    }
    float m = 0.045;
    vec2 org;
    if (pl == 2) org = vec2(m, 1.0 - m - h);
    else if (pl == 3) org = vec2(A - m - w, 1.0 - m - h);
    else if (pl == 4) org = vec2(m, m);
    else if (pl == 5) org = vec2(A - m - w, m);
    else org = vec2((A - w) * 0.5, (1.0 - h) * 0.5);
    org += brandLogoPos.xy * vec2(A, 1.0);
    vec4 l = brandLogoAt(toP(uv), org, h);
    return l + c * (1.0 - l.a);
}
