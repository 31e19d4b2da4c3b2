// The GLSL toolbox that every effect program gets ahead of its own text: the uniforms through
// which the framework hands over its fields and memories, and the functions built on them.
#pragma once
#include <string>

namespace qz {

// The whole library as one text, built on first use. It is not a complete shader: it expects the
// kit's header, the parameter uniforms (Scope, Mask_Source, Luma_Key, Inertia) and the guarded
// math block in front of it.
const std::string& CommonLibraryText();

}  // namespace qz
