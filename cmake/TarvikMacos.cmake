# The shared part of the macOS cross toolchains (macos-arm64.cmake and
# macos-x86_64.cmake): builds the module alone, Tarvik_Stata.plugin, for one
# macOS architecture on Linux.
#
#  - Compiling: Zig 0.11.0's `zig cc` / `zig c++` for the macOS target, which
#    carry macOS's C headers and the C++ library's headers. cmake/install-zig.sh
#    installs the toolchain into a cache folder outside the source tree (its
#    integrity checked) on the first configure.
#  - Linking: Debian's ld64.lld-14 (package lld-14) against Zig's stub of
#    libSystem (lib/libc/darwin/libSystem.11.tbd). Linking through `zig c++`
#    instead would add and export Zig's own runtime, and bind exp and log to
#    it rather than to libSystem.
#
# tarvik_macos_toolchain(<zig-arch> <ld64-arch> <minimum-macos>)
macro(tarvik_macos_toolchain _zig_arch _ld_arch _min_macos)
  set(CMAKE_SYSTEM_NAME Darwin)
  set(CMAKE_SYSTEM_PROCESSOR ${_ld_arch})
  set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)
  set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
  set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)

  # Installed (or found installed) on the first configure, and again if the
  # cache folder has been emptied since.
  if(NOT TARVIK_ZIG_DIR OR NOT EXISTS "${TARVIK_ZIG_DIR}/zig")
    execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install-zig.sh
      OUTPUT_VARIABLE _zig_dir OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE _zig_rc)
    if(NOT _zig_rc EQUAL 0)
      message(FATAL_ERROR "cmake/install-zig.sh could not install the Zig toolchain (see above)")
    endif()
    set(TARVIK_ZIG_DIR ${_zig_dir} CACHE PATH "Folder of the Zig 0.11.0 toolchain (cmake/install-zig.sh)" FORCE)
  endif()
  find_program(TARVIK_LD64 NAMES ld64.lld-14 REQUIRED)
  set(TARVIK_MACOS_LIBSYSTEM ${TARVIK_ZIG_DIR}/lib/libc/darwin/libSystem.11.tbd)

  # `zig cc -target ...`: the driver's subcommand and target are part of the
  # compiler itself, on every compile line.
  set(_target ${_zig_arch}-macos.${_min_macos})
  set(CMAKE_C_COMPILER ${TARVIK_ZIG_DIR}/zig cc -target ${_target})
  set(CMAKE_CXX_COMPILER ${TARVIK_ZIG_DIR}/zig c++ -target ${_target})
  # The module uses neither exceptions nor run-time type information.
  set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-rtti")

  # The link rules (applied after CMake's own Darwin rules): ld64.lld links
  # the module as a dynamic library against libSystem alone. The module's
  # export list is given by plugin/CMakeLists.txt.
  set(TARVIK_MACOS_LINK
    "${TARVIK_LD64} -arch ${_ld_arch} -platform_version macos ${_min_macos} ${_min_macos} -dylib -S")
  set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/TarvikMacosRules.cmake)
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVIK_ZIG_DIR)

  # The module installs under lib/: GNUInstallDirs cannot find that default
  # itself here, the pointer size of the Zig compilers not being probed.
  set(CMAKE_INSTALL_LIBDIR lib CACHE PATH "Object code libraries (lib)")

  # Only the module is built for macOS: no runner, tests or benchmarks.
  set(TARVIK_BUILD_RUNNER OFF CACHE BOOL "" FORCE)
  set(TARVIK_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(TARVIK_BUILD_BENCH OFF CACHE BOOL "" FORCE)

  set(CMAKE_FIND_ROOT_PATH ${TARVIK_ZIG_DIR})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endmacro()
