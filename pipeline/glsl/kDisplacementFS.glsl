#version 410 core
// The spring displacement alone, on the field grid: the main pass low-passes it at every pixel of a
// small output, nine reads each, which cost less from two channels than from physField's four.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D physTex;

void main() {
    fragColor = vec4(texelFetch(physTex, ivec2(gl_FragCoord.xy), 0).ba, 0.0, 1.0);
}
