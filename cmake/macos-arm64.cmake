# Cross build of the module for macOS on Apple silicon (arm64, macOS 11 and
# later), on Linux:
#   cmake -S . -B build-macos-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/macos-arm64.cmake
#   cmake --build build-macos-arm64      # -> build-macos-arm64/Tarvik_Stata.plugin
# Needs npm (to fetch the Zig toolchain once) and ld64.lld-14 (package lld-14).
include(${CMAKE_CURRENT_LIST_DIR}/TarvikMacos.cmake)
tarvik_macos_toolchain(aarch64 arm64 11.0)
