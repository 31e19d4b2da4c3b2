#version 410 core
// Puts the four layers back to nothing where the pieces could have drawn, so the next use of the
// shared layers finds them clear.
layout(location = 0) out vec4 frontOut;
layout(location = 1) out vec4 backOut;
layout(location = 2) out vec4 glowFOut;
layout(location = 3) out vec4 glowBOut;

void main() { frontOut = backOut = glowFOut = glowBOut = vec4(0.0); }
