# What a user gets: the install rules and the packages made from them with
# CPack, a Debian package on Linux and a ZIP on Windows. Included from the
# top CMakeLists.txt once the vaswalk target exists; the version is the
# project's.

include(GNUInstallDirs)

set(VASWALK_PACKAGE_CONTACT "vaswalk maintainers <maintainers@users.noreply.c-seed-fdacb8e3.example>"
    CACHE STRING "Maintainer named in the packages")

if(WIN32)
  # The exe describes itself: a version resource and its manifest, which
  # the resource compiler finds beside the configured .rc. Its copyright
  # is the licence's own line.
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE VASWALK_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
  string(APPEND VASWALK_COPYRIGHT ". MIT License.")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  set(resources ${PROJECT_BINARY_DIR}/resources)
  configure_file(${PROJECT_SOURCE_DIR}/src/windows/vaswalk.rc.in ${resources}/vaswalk.rc @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/src/windows/vaswalk.manifest ${resources}/vaswalk.manifest COPYONLY)
  target_sources(vaswalk PRIVATE ${resources}/vaswalk.rc)
  set_source_files_properties(${resources}/vaswalk.rc PROPERTIES
    INCLUDE_DIRECTORIES ${resources}
    OBJECT_DEPENDS ${resources}/vaswalk.manifest)

  # A README that Notepad shows as it should: CR LF line ends.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/README.txt
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/README.md -DOUTPUT=${PROJECT_BINARY_DIR}/README.txt
            -P ${CMAKE_CURRENT_LIST_DIR}/crlf-text.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/crlf-text.cmake
    COMMENT "README.txt with CR LF line ends")
  add_custom_target(vaswalk_readme ALL DEPENDS ${PROJECT_BINARY_DIR}/README.txt)

  # Just the program, which stands alone, and its README, side by side.
  install(TARGETS vaswalk RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
else()
  install(TARGETS vaswalk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/doc/vaswalk.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME vaswalk)
set(CPACK_PACKAGE_VENDOR vaswalk)
set(CPACK_PACKAGE_CONTACT "${VASWALK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print the page map of a process")
set(CPACK_PACKAGE_DESCRIPTION "\
vaswalk prints every region of the user address space of one process, in
address order: its address range, state, type, protection, size and the
path of the file mapped there. It only looks, and leaves the process
running as it was.")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "vaswalk-${PROJECT_VERSION}-win64")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # dpkg-shlibdeps works out what the program needs (the C and C++ libraries).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Debian keeps manual pages compressed.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-manual-pages.cmake)
endif()

include(CPack)
