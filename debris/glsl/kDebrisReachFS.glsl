#version 410 core
// Marks a tile of the reach mask: drawn by the pieces' own quads (kDebrisPiecesVS), each grown by a
// tile, so every tile a piece or its shadow can touch has its centre inside one.
out vec4 mark;

void main() { mark = vec4(1.0); }
