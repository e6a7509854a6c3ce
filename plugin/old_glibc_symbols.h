/* Force-included (-include) into every object of the Linux module: binds the
 * C library's functions that glibc 2.29 gave new symbol versions to their
 * oldest versions, so that the module loads on systems with glibc 2.17 or
 * newer (the oldest 64-bit glibc in wide use). The old versions are the same
 * computations; only their error reporting through errno differs, which the
 * module does not read. The module's newest glibc symbol version is checked
 * by tests/plugin/glibc_versions_test.cpp. */
#ifndef TARVIK_OLD_GLIBC_SYMBOLS_H
#define TARVIK_OLD_GLIBC_SYMBOLS_H

#if defined(__x86_64__)
#define TARVIK_GLIBC_OLDEST "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define TARVIK_GLIBC_OLDEST "GLIBC_2.17"
#else
#error "old_glibc_symbols.h knows the oldest glibc symbol versions of x86-64 and aarch64 only"
#endif

__asm__(".symver exp,exp@" TARVIK_GLIBC_OLDEST);
__asm__(".symver log,log@" TARVIK_GLIBC_OLDEST);
__asm__(".symver pow,pow@" TARVIK_GLIBC_OLDEST);

#undef TARVIK_GLIBC_OLDEST
#endif
