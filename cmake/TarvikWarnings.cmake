# tarvik_warnings(<target>): the project's warning set, every warning an error.
function(tarvik_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror)
endfunction()

# The same set for C++ sources only, for targets that also compile C code we
# do not own (the host vendor's stplugin.c).
function(tarvik_warnings_cxx_only target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror>)
endfunction()
