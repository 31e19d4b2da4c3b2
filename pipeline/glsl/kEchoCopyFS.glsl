#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;

// The slot holds exactly the visible picture: reads stop at the centre of its last texel, so linear
// filtering never mixes in the padding of a texture larger than the picture.
void main() {
    fragColor = texture(inputTexture, min(uv * maxUV, maxUV - 0.5 / vec2(textureSize(inputTexture, 0))));
}
