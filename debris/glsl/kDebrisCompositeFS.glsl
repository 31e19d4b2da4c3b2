#version 410 core
// The frame's final picture: the pieces behind the performer with their glow and the floor shadows,
// the effect picture over them, and the pieces in front with their glow over all, from the layers the
// pieces were drawn into (kDebrisPiecesFS).
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D frontTex;
uniform sampler2D backTex;
uniform sampler2D glowFTex;  // a: the floor shadow
uniform sampler2D glowBTex;
uniform vec2 viewOrigin;  // the viewport's lower-left corner, window pixels
uniform float useLayers;  // 0: no layers could be made; the effect picture alone

vec4 over(vec4 a, vec4 b) { return a + b * (1.0 - a.a); }

void main() {
    vec4 f = texture(fxTex, uv);
    vec4 front = vec4(0.0);
    vec4 back = vec4(0.0);
    vec4 glowF = vec4(0.0);
    vec3 glowB = vec3(0.0);
    if (useLayers > 0.5) {
        ivec2 t = ivec2(gl_FragCoord.xy - viewOrigin);
        front = texelFetch(frontTex, t, 0);
        back = texelFetch(backTex, t, 0);
        glowF = texelFetch(glowFTex, t, 0);
        glowB = texelFetch(glowBTex, t, 0).rgb;
    }
    float floorShadow = glowF.a;
    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF.rgb, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = over(over(back, gB), vec4(0.0, 0.0, 0.0, floorShadow));
    // The effect picture covers what is behind the performer.
    vec4 o = over(over(front, gF), over(f, behind));
    o.a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
}
