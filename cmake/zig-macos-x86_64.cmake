# The x86_64 slice of the macOS bundle.
set(QZ_MACOS_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
