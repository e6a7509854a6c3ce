// The C++ runtime the macOS module needs, on libSystem alone.
//
// The macOS module links against libSystem and nothing else (no libc++
// dylib, which a host may not have in the version the module was built
// for), so what the standard library would take from libc++ is here: the
// global allocation functions on malloc and free. The module is built
// without exceptions; an allocation that fails ends the process, as an
// exception leaving the module would. The members of std::string that
// libc++ declares instantiated in its library (extern templates) are
// instantiated here, as that library does. None of this is exported: the
// module exports its two entry points alone.
#include <cstdlib>
#include <new>
#include <string>

template class std::basic_string<char>;
template std::string std::operator+ <char, std::char_traits<char>, std::allocator<char>>(const char*, const std::string&);

namespace {

void* allocated(std::size_t n) noexcept {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) std::abort();
    return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocated(n); }
void* operator new[](std::size_t n) { return allocated(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
