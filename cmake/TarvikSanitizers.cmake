# With TARVIK_SANITIZE=ON every target is built and linked with
# AddressSanitizer and UndefinedBehaviorSanitizer, and any report stops the
# program (no recovery), so a report fails the test that caused it.
if(TARVIK_SANITIZE)
  set(_tarvik_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_tarvik_san})
  add_link_options(${_tarvik_san})
endif()

# With TARVIK_SANITIZE_THREAD=ON every target is built and linked with
# ThreadSanitizer instead (the two cannot be combined).
if(TARVIK_SANITIZE_THREAD)
  if(TARVIK_SANITIZE)
    message(FATAL_ERROR "TARVIK_SANITIZE and TARVIK_SANITIZE_THREAD cannot be combined")
  endif()
  set(_tarvik_tsan -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${_tarvik_tsan})
  add_link_options(${_tarvik_tsan})
endif()
