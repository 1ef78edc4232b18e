# CMake toolchain for cross-building 64-bit Windows programs on Debian with
# mingw-w64. The posix-threads variant of the compiler is used throughout:
# GoogleTest needs std::mutex, which the win32-threads variant lacks, and one
# variant for the library, the program and the tests keeps their runtimes
# alike.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# Headers and libraries come from the mingw-w64 sysroot and from the prefix
# the cross-built Allegro and GoogleTest are installed to (CAR_WINDOWS_PREFIX).
set(CAR_WINDOWS_PREFIX "" CACHE PATH "where the cross-built libraries are installed")
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} ${CAR_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The unit tests run through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh)
