# The project's warning set. With TARVIK_WERROR=ON (./dev and CI) every
# warning is an error; a packager or a project that adds this one with
# add_subdirectory gets the warnings without being stopped by a newer
# compiler's new ones.
set(_tarvik_warning_flags -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
# Clang asks for braces around every aggregate inside an aggregate; the
# tables of cases initialise std::array members with the single braces C++
# allows (brace elision), as GCC builds them without a word.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND _tarvik_warning_flags -Wno-missing-braces)
endif()
if(TARVIK_WERROR)
  list(APPEND _tarvik_warning_flags -Werror)
endif()

# tarvik_warnings(<target>): the warning set on a target of ours.
function(tarvik_warnings target)
  target_compile_options(${target} PRIVATE ${_tarvik_warning_flags})
endfunction()

# The same set for C++ sources only, for targets that also compile C code we
# do not own (the host vendor's stplugin.c).
function(tarvik_warnings_cxx_only target)
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${_tarvik_warning_flags}>")
endfunction()
