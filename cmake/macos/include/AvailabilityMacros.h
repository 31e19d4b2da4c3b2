// GLEW asks for this header on macOS only to learn that the system is newer than 10.3.
#define MAC_OS_X_VERSION_10_3 1030
