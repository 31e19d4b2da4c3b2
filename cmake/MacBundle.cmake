# The macOS bundle hosts load: Contents/Info.plist, written here, and Contents/MacOS/Qor_Zentrelle, the
# universal file scripts/build-macos.sh joins from this build's arm64 slice and the x86_64 one.
set(QZ_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Qor_Zentrelle.bundle)
set(QZ_BUNDLE_IDENTIFIER com.qorfx.QorZentrelle)
set(QZ_MACOS_MINIMUM 11.0)
configure_file(${CMAKE_SOURCE_DIR}/packaging/Info.plist.in ${QZ_BUNDLE_DIR}/Contents/Info.plist @ONLY NEWLINE_STYLE UNIX)
