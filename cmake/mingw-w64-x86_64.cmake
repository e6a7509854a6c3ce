# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers
# (g++-mingw-w64-x86-64):
#   cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The posix thread model is used, so the C++ library's threads and mutexes
# are complete; its winpthread runtime is linked in statically with the other
# GCC runtimes (below, and in plugin/ for the module).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${_mingw}-gcc-posix ${_mingw}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_mingw}-g++-posix ${_mingw}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_mingw}-windres)
find_program(CMAKE_OBJDUMP NAMES ${_mingw}-objdump)

# Every program is linked whole: no MinGW runtime DLL (libstdc++, libgcc,
# libwinpthread) has to be copied beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Libraries and packages come from the MinGW tree only; programs (python3,
# wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})

# The build machine's header-only libraries (CLI11, fast_float, fmt) serve the
# target as well. Their folders, with their CMake package files, are linked
# into a small tree in the build folder that is searched like the MinGW tree,
# so that find_path and find_package see them while no other header of the
# build machine (its C library's, in /usr/include) reaches a target compile.
get_property(_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _in_try_compile)
  set(_header_only_root ${CMAKE_BINARY_DIR}/header-only-root)
  foreach(_dir usr/include/CLI usr/share/cmake/CLI11 usr/include/fast_float usr/lib/cmake/FastFloat usr/include/fmt)
    if(IS_DIRECTORY /${_dir} AND NOT EXISTS ${_header_only_root}/${_dir})
      get_filename_component(_parent ${_header_only_root}/${_dir} DIRECTORY)
      file(MAKE_DIRECTORY ${_parent})
      file(CREATE_LINK /${_dir} ${_header_only_root}/${_dir} SYMBOLIC)
    endif()
  endforeach()
  list(APPEND CMAKE_FIND_ROOT_PATH ${_header_only_root})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the test executables through Wine.
find_program(TARVIK_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(TARVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVIK_WINE})
endif()
