# With TARVIK_SANITIZE=ON every target is built and linked with
# AddressSanitizer and UndefinedBehaviorSanitizer, and any report stops the
# program (no recovery), so a report fails the test that caused it.
if(TARVIK_SANITIZE)
  set(_tarvik_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_tarvik_san})
  add_link_options(${_tarvik_san})
endif()
