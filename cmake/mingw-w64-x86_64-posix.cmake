# The same cross build with the posix thread model, which GoogleTest needs:
# for the tests, never for the program that ships.
set(VASWALK_THREAD_MODEL posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
