// Output shapes a media server maps onto LED strips and columns: every one renders on its own field grid
// (480 texels along the long side), and a tall strip still shows the effect where the picture has it.
#include <algorithm>
#include <string>
#include <utility>

#include "tests/support/HostFixture.h"

namespace {

// The largest half-float texture alive, as {width, height}: the field targets are the plug-in's only ones,
// and the full-grid fields are the largest of them.
std::pair<int, int> FieldGrid() {
    std::pair<int, int> grid{0, 0};
    for (const auto& [kind, name] : GlTest::LiveGlObjects()) {
        if (kind != 2 || !glIsTexture(name)) continue;  // 2: textures in LiveGlObjects
        GLint previous = 0, format = 0, width = 0, height = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        if (format == GL_RGBA16F && width * height > grid.first * grid.second) grid = {width, height};
    }
    return grid;
}

// Black on the left, white from column step on.
qzhost::Image VerticalStep(int width, int height, int step) {
    qzhost::Image picture = qzhost::Image::Filled(width, height, {0, 0, 0, 255});
    for (int y = 0; y < height; ++y) {
        for (int x = step; x < width; ++x) std::fill_n(picture.Pixel(x, y), 3, uint8_t{255});
    }
    return picture;
}

class OutputSizes : public HostFixture {};

TEST_F(OutputSizes, EveryShapeRendersOnItsExactFieldGrid) {
    // The long side gets 480 texels, the short side its share of them, never fewer than 16.
    const struct {
        int width, height;
        std::pair<int, int> grid;
    } sizes[] = {
        {320, 180, {480, 270}},  {180, 320, {270, 480}}, {16, 1080, {16, 480}},  // 7 raised to 16
        {8, 270, {16, 480}},     {1, 35, {16, 480}},     {4096, 16, {480, 16}},  // 14, 14 and 2 raised to 16
        {640, 480, {480, 360}},
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        void* instance = Instantiate(size.width, size.height);
        const auto input = qzhost::HostTexture::FromImage(VerticalStep(size.width, size.height, size.width / 2));
        for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
        EXPECT_EQ(FieldGrid(), size.grid);
        Deinstantiate(instance);
    }
}

TEST_F(OutputSizes, TallStripShowsTheLineAtItsStep) {
    void* instance = Instantiate(16, 1080);
    SetParam(instance, Param("Glow"), 0.0f);
    SetParam(instance, Param("Split"), 0.0f);
    const auto input = qzhost::HostTexture::FromImage(VerticalStep(16, 1080, 8));
    ASSERT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
    const qzhost::Image out = HostTarget()->Read();
    WriteOutputPng("tall-strip-16x1080", out);
    for (int y : {100, 540, 980}) {
        SCOPED_TRACE("row " + std::to_string(y));
        const auto line = out.At(8, y);
        EXPECT_GE(std::min({line[0], line[1], line[2]}), 160) << "the line beside the step";
        EXPECT_LE(std::max({out.At(2, y)[0], out.At(2, y)[1], out.At(2, y)[2]}), 40) << "dark far left";
    }
}

}  // namespace
