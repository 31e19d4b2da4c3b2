# The release archive for this build's system, made by CPack (scripts/package.sh): the plug-in file, a
# page for VJs and the notices of what is compiled in, named after the project's version, with a
# .sha256 beside it in dist/.
if(WIN32)
  set(QZ_RELEASE_SYSTEM windows)
  set(CPACK_SYSTEM_NAME windows-x64)
  set(CPACK_GENERATOR ZIP)
  set(QZ_RELEASE_NEWLINES CRLF)
elseif(APPLE)
  set(QZ_RELEASE_SYSTEM macos)
  set(CPACK_SYSTEM_NAME macos-universal)
  set(CPACK_GENERATOR ZIP)
  set(QZ_RELEASE_NEWLINES UNIX)
else()
  set(QZ_RELEASE_SYSTEM linux)
  set(CPACK_SYSTEM_NAME linux-x86_64)
  set(CPACK_GENERATOR TGZ)
  set(QZ_RELEASE_NEWLINES UNIX)
endif()

file(READ ${CMAKE_SOURCE_DIR}/packaging/parameters.txt QZ_PARAMETERS)
configure_file(${CMAKE_SOURCE_DIR}/packaging/INSTALL-${QZ_RELEASE_SYSTEM}.txt ${CMAKE_BINARY_DIR}/release/INSTALL.txt
  @ONLY NEWLINE_STYLE ${QZ_RELEASE_NEWLINES})

if(APPLE)
  # The bundle of both slices, which scripts/build-macos.sh puts together (cmake/MacBundle.cmake).
  include(${CMAKE_CURRENT_LIST_DIR}/MacBundle.cmake)
  install(DIRECTORY ${QZ_BUNDLE_DIR} DESTINATION . USE_SOURCE_PERMISSIONS)
  set(QZ_RELEASE_PLUGIN Qor_Zentrelle.bundle)
else()
  install(TARGETS Qor_Zentrelle LIBRARY DESTINATION .)
  set(QZ_RELEASE_PLUGIN Qor_Zentrelle${CMAKE_SHARED_MODULE_SUFFIX})
endif()
install(FILES ${CMAKE_BINARY_DIR}/release/INSTALL.txt DESTINATION .)
# The notices are put together when the archive is made, from the licence files of the packages that
# were compiled in; then every file gets the commit's time, so the same commit gives the same bytes.
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/packaging/third-party-notices.sh ${QZ_RELEASE_SYSTEM}
      ${QZ_GLEW_SOURCE_DIR}/LICENSE.txt \${root}/THIRD_PARTY_NOTICES.txt
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"THIRD_PARTY_NOTICES.txt could not be written\")
  endif()
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find \${root}/${QZ_RELEASE_PLUGIN} \${root}/INSTALL.txt \${root}/THIRD_PARTY_NOTICES.txt
      -exec touch -h -d @\$ENV{SOURCE_DATE_EPOCH} {} + COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# CPack installs what is built; scripts/package.sh builds only the plug-in, not every test program.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME Qor_Zentrelle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Qor_Zentrelle-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_SOURCE_DIR}/dist)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
include(CPack)
