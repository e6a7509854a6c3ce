# tarvik_warnings(<target>): the project's warning set, every warning an error.
# Floating-point contraction is off everywhere: every sum and product of the
# reference computation is evaluated in the order the code writes it.
function(tarvik_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror
    -ffp-contract=off)
endfunction()

# The same set for C++ sources only, for targets that also compile C code we
# do not own (the host vendor's stplugin.c).
function(tarvik_warnings_cxx_only target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror>
    -ffp-contract=off)
endfunction()
