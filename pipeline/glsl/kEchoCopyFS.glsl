#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
// The slot holds exactly the visible picture, whatever padding the host's texture has.
void main() {
    fragColor = texture(inputTexture, uv * maxUV);
}
