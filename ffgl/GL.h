// The one place the plug-in includes OpenGL from.
#pragma once
#include <GL/glew.h>

namespace ffglex {

// Resolves the GL entry points once per process; every later call repeats the first answer.
bool EnsureGlEntryPoints();

}  // namespace ffglex
