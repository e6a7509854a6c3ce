// stata_call allocates nothing: every operator new and every malloc, calloc
// and realloc made while a pass over 10,000 observations runs is counted.
// (Built only without sanitizers, which supply their own allocators.)
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "stplugin.h"

extern "C" ST_retcode stata_call(int argc, char* argv[]);

namespace {
bool counting = false;
int allocations = 0;
void note() {
    if (counting) ++allocations;
}
}  // namespace

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) {
    note();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t m) {
    note();
    return __libc_calloc(n, m);
}
void* realloc(void* p, std::size_t n) {
    note();
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}

void* operator new(std::size_t n) {
    note();
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }

namespace {

// A dataset in a fixed array, served without any allocation of its own.
constexpr int n_obs = 10000;
std::vector<std::array<double, 19>> cells;

ST_int nobs() { return n_obs; }
ST_retcode vdata(ST_int var, ST_int obs, ST_double* z) {
    *z = cells[static_cast<std::size_t>(obs - 1)][static_cast<std::size_t>(var - 1)];
    return 0;
}
ST_retcode vstore(ST_int var, ST_int obs, ST_double z) {
    cells[static_cast<std::size_t>(obs - 1)][static_cast<std::size_t>(var - 1)] = z;
    return 0;
}
ST_int ifobs(ST_int) { return 1; }
ST_int in1() { return 1; }
ST_int in2() { return n_obs; }
// The macros are only counted: keeping them would allocate in the test.
int macros = 0;
ST_retcode macro_save(char*, char*) {
    ++macros;
    return 0;
}
tarvik_host_services services = {nobs, vdata, vstore, ifobs, in1, in2, macro_save, nullptr};

TEST(StataCall, AllocatesNothingDuringAPass) {
    cells.assign(n_obs, {});
    for (int i = 0; i < n_obs; ++i) {
        auto& row = cells[static_cast<std::size_t>(i)];
        // Ages over the whole range and beyond, both sexes, all groups, some
        // without results and some with missing measured values.
        row[0] = 2.0 + (i % 1000) * 0.1;
        row[1] = 1 + i % 3;
        row[2] = 100 + i % 90;
        row[3] = 1 + i % 6;
        row[4] = i % 50 == 0 ? SV_missval : 2.5;
        row[5] = 3.1;
        row[6] = 0.78;
    }
    pginit(&services);
    counting = true;
    const ST_retcode rc = stata_call(0, nullptr);
    counting = false;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(allocations, 0);
    EXPECT_NE(cells[10][7], 0.0);  // the pass did store results (age 3.0, female)

    // The same with the checks and the messages of a host that names
    // itself: the intake, its report and its messages allocate nothing.
    char set[] = "2012", checks[] = "warn", runner[] = "runner", interpret[] = "interpret";
    char* args[] = {set, interpret, checks, runner};
    counting = true;
    const ST_retcode checked = stata_call(4, args);
    counting = false;
    EXPECT_EQ(checked, 0);
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(macros, 4);  // the counts, the report and at least one message
}

}  // namespace
