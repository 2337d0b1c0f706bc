# What a user gets: the install rules, and on Windows the ZIP that CPack
# makes from them. Included from the top CMakeLists.txt once the vaswalk
# target exists; the version is the project's. The Debian package is
# built from debian/ with dpkg-buildpackage, over the Linux install rules.

include(GNUInstallDirs)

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

  # The release exe carries no symbols (the static runtimes bring debug
  # sections of their own); strip keeps the resources.
  target_link_options(vaswalk PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)

  # The time in the PE header is the release's, not the link's: the
  # linker takes SOURCE_DATE_EPOCH from its environment. A new time (a new
  # commit checked out) links the exe again.
  set(epoch_file ${PROJECT_BINARY_DIR}/source-date-epoch)
  file(CONFIGURE OUTPUT ${epoch_file} CONTENT "${VASWALK_SOURCE_DATE_EPOCH}\n")
  set_target_properties(vaswalk PROPERTIES
    CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;SOURCE_DATE_EPOCH=${VASWALK_SOURCE_DATE_EPOCH}"
    LINK_DEPENDS ${epoch_file})

  # Texts that Notepad shows as it should: CR LF line ends. The README is
  # the one for someone who downloaded the exe.
  set(texts)
  foreach(pair IN ITEMS "doc/windows-readme.txt:README.txt" "LICENSE:LICENSE.txt")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 input)
    list(GET pair 1 output)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${input} -DOUTPUT=${PROJECT_BINARY_DIR}/${output}
              -P ${CMAKE_CURRENT_LIST_DIR}/crlf-text.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/${input} ${CMAKE_CURRENT_LIST_DIR}/crlf-text.cmake
      COMMENT "${output} with CR LF line ends")
    list(APPEND texts ${PROJECT_BINARY_DIR}/${output})
  endforeach()
  add_custom_target(vaswalk_texts ALL DEPENDS ${texts})

  # Just the program, which stands alone, and its two texts, side by side.
  install(TARGETS vaswalk RUNTIME DESTINATION .)
  install(FILES ${texts} DESTINATION .)

  set(CPACK_PACKAGE_NAME vaswalk)
  set(CPACK_PACKAGE_VENDOR vaswalk)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print the page map of a process")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "vaswalk-${PROJECT_VERSION}-win64")
  # The ZIP lands in the build tree, wherever cpack is run.
  set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
  # Every time in the ZIP is the release's too, whenever cpack runs.
  set(CPACK_VASWALK_SOURCE_DATE_EPOCH ${VASWALK_SOURCE_DATE_EPOCH})
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-times.cmake)
  # Entries owned by no one in particular (CPack before CMake 4.3 gives
  # them the uid and gid of whoever runs it).
  set(CPACK_ARCHIVE_UID 0)
  set(CPACK_ARCHIVE_GID 0)
  include(CPack)
else()
  install(TARGETS vaswalk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual page, with the release's version and date filled in.
  configure_file(${PROJECT_SOURCE_DIR}/doc/vaswalk.1.in ${PROJECT_BINARY_DIR}/vaswalk.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/vaswalk.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
