/*
 * Copies debris pieces between the stage's state textures and plain structs for tests, one texture
 * at a time, through a temporarily bound framebuffer or texture.
 */
#include "tests/support/Pieces.h"

#include <algorithm>

#include "ffgl/Scoped.h"

namespace qztest {

std::vector<Piece> ReadPieces(const qz::DebrisStage& stage) {
    std::vector<Piece> pieces(qz::kDebrisPieces);
    std::vector<float> texels(qz::kDebrisPieces * 4);
    for (int s = 0; s < 4; ++s) {
        ffglex::ScopedFBOBinding bound(stage.CurrentState(s).fbo);
        glReadPixels(0, 0, qz::kDebrisPieces, 1, GL_RGBA, GL_FLOAT, texels.data());
        // Piece 2 takes floats 8 to 11 of the row.
        for (int i = 0; i < qz::kDebrisPieces; ++i) std::copy_n(texels.begin() + i * 4, 4, pieces[i].State(s).begin());
    }
    return pieces;
}

void WritePieces(const qz::DebrisStage& stage, const std::vector<std::pair<int, Piece>>& pieces) {
    for (int s = 0; s < 4; ++s) {
        // Zeros refilled for each texture clear the pieces not named; indices must stay below
        // kDebrisPieces, and a repeated index keeps its last piece.
        std::vector<float> texels(qz::kDebrisPieces * 4, 0.0f);
        for (const auto& [i, piece] : pieces) std::copy_n(piece.State(s).begin(), 4, texels.begin() + i * 4);
        ffglex::ScopedTextureThenZero bound(GL_TEXTURE_2D, stage.CurrentState(s).texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, qz::kDebrisPieces, 1, GL_RGBA, GL_FLOAT, texels.data());
    }
}

}  // namespace qztest
