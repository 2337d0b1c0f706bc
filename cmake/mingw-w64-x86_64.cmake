# Cross build for 64-bit Windows with Debian's MinGW-w64, with the win32
# thread model: no threading runtime is linked, so the program imports
# nothing that Windows 5.2 lacks. Programs built here run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

if(NOT DEFINED VASWALK_THREAD_MODEL)
  set(VASWALK_THREAD_MODEL win32)
endif()
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-${VASWALK_THREAD_MODEL})
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-${VASWALK_THREAD_MODEL})
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Each build keeps a Wine prefix of its own inside its binary dir, and runs
# Wine as scripts/wine-prefix does. Wine names files in the locale's
# encoding: in the C locale it cannot make a file whose name is not ASCII,
# which the tests' targets do.
set(VASWALK_WINE_ENVIRONMENT LC_ALL=C.UTF-8 WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${VASWALK_WINE_ENVIRONMENT} bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-prefix run)
