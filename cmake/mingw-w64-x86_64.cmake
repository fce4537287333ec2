# Cross-compiles frustum-sync for 64-bit Windows with Debian's mingw-w64 (the
# -posix thread model, which has std::thread), on Linux.
#
#   cmake -S . -B build-windows \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DFRUSTUM_SYNC_WINDOWS_PREFIX=/path/to/prefix
#
# FRUSTUM_SYNC_WINDOWS_PREFIX is the folder where libexpat and GoogleTest,
# built for Windows, are installed (script/test-windows builds both). The
# programs are linked statically, so a test or the tool runs from its .exe
# alone; tests run under Wine unless CMAKE_CROSSCOMPILING_EMULATOR says
# otherwise.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FRUSTUM_SYNC_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FRUSTUM_SYNC_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FRUSTUM_SYNC_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${FRUSTUM_SYNC_MINGW_TRIPLET}-windres)

# Libraries, headers and CMake packages come only from the Windows prefix and the
# compiler's own sysroot; build tools come from the host.
set(FRUSTUM_SYNC_WINDOWS_PREFIX "" CACHE PATH "Install prefix of libexpat and GoogleTest built for Windows")
# try_compile projects read this toolchain file again; hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FRUSTUM_SYNC_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${FRUSTUM_SYNC_MINGW_TRIPLET})
if(FRUSTUM_SYNC_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${FRUSTUM_SYNC_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in: no DLLs to carry next to the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()

# List each test program's cases when ctest runs, not while building, so that the
# build itself needs no emulator.
if(NOT DEFINED CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE)
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
