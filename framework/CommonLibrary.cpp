#include "framework/CommonLibrary.h"

#include "kLibBase.h"
#include "kLibBrand.h"
#include "kLibStudio.h"
#include "kLibTools.h"
#include "kLibVolume.h"

namespace qz {

const std::string& CommonLibraryText() {
    // Each piece only uses the ones before it.
    static const std::string text =
        std::string(kLibBase) + kLibVolume + kLibTools + kLibStudio + kLibBrand;
    return text;
}

}  // namespace qz
