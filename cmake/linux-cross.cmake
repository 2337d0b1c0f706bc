# The Linux program for one Debian architecture, with Debian's cross
# compilers (g++-TRIPLET): -DVASWALK_DEB_ARCHITECTURE=amd64, arm64,
# ppc64el, s390x or mips64el.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VASWALK_DEB_ARCHITECTURE)

set(triplet_amd64 x86_64-linux-gnu)
set(triplet_arm64 aarch64-linux-gnu)
set(triplet_ppc64el powerpc64le-linux-gnu)
set(triplet_s390x s390x-linux-gnu)
set(triplet_mips64el mips64el-linux-gnuabi64)
set(processor_amd64 x86_64)
set(processor_arm64 aarch64)
set(processor_ppc64el ppc64le)
set(processor_s390x s390x)
set(processor_mips64el mips64)

if(NOT DEFINED triplet_${VASWALK_DEB_ARCHITECTURE})
  message(FATAL_ERROR "VASWALK_DEB_ARCHITECTURE is '${VASWALK_DEB_ARCHITECTURE}': amd64, arm64, ppc64el, s390x or mips64el")
endif()
set(triplet ${triplet_${VASWALK_DEB_ARCHITECTURE}})
set(CMAKE_SYSTEM_PROCESSOR ${processor_${VASWALK_DEB_ARCHITECTURE}})
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
