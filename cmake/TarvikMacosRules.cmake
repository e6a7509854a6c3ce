# Link rules of the macOS cross toolchains (TarvikMacos.cmake), read after
# CMake's own Darwin rules: a module or shared library is linked by ld64.lld
# straight from the objects, against libSystem and nothing else (no C++
# library, no compiler runtime: the module needs neither).
foreach(_lang C CXX)
  set(CMAKE_${_lang}_CREATE_SHARED_MODULE
    "${TARVIK_MACOS_LINK} <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES> ${TARVIK_MACOS_LIBSYSTEM}")
  set(CMAKE_${_lang}_CREATE_SHARED_LIBRARY "${CMAKE_${_lang}_CREATE_SHARED_MODULE}")
endforeach()
