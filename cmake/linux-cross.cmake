# The Linux program for one Debian architecture, with Debian's cross
# compilers (g++-TRIPLET): -DVASWALK_DEB_ARCHITECTURE=amd64, arm64,
# ppc64el, s390x or mips64el. The triplet and the processor are the ones
# dpkg-architecture gives for it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VASWALK_DEB_ARCHITECTURE)

foreach(variable IN ITEMS DEB_HOST_GNU_TYPE DEB_HOST_GNU_CPU)
  execute_process(COMMAND dpkg-architecture -a "${VASWALK_DEB_ARCHITECTURE}" -q ${variable}
                  OUTPUT_VARIABLE ${variable} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "dpkg-architecture knows no architecture '${VASWALK_DEB_ARCHITECTURE}' (Debian's names: amd64, arm64, ppc64el, s390x, mips64el)")
  endif()
endforeach()
set(triplet ${DEB_HOST_GNU_TYPE})
set(CMAKE_SYSTEM_PROCESSOR ${DEB_HOST_GNU_CPU})
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
