// Comparing 8-bit pictures read back from a host target.
#pragma once
#include <algorithm>
#include <cstdlib>

#include "host/Image.h"

namespace qztest {

// The largest difference of any channel of any pixel; pictures of different sizes differ by more than
// any channel can, 256.
inline int WorstDifference(const qzhost::Image& a, const qzhost::Image& b) {
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    return worst;
}

}  // namespace qztest
