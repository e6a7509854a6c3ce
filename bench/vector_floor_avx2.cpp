// vector_floor.h for AVX2 with FMA, compiled as the AVX2 kernel is.
#include "vector_floor.h"

#include <xsimd/xsimd.hpp>

#include "detail/batch_math.h"
#include "tarvik_batch.h"

namespace tarvik::bench {

namespace {

using vec = xsimd::batch<double, xsimd::fma3<xsimd::avx2>>;

// Takes whole vectors only and skips a shorter remainder; the padding to a multiple of 8 leaves
// none at four doubles a vector: 16 arguments are four loads, at 0, 4, 8 and 12.
template <class F>
vec over(const std::vector<double>& args, F f) noexcept {
    vec sum(0.0);
    // Unaligned because std::vector<double> does not promise the 32-byte alignment an aligned load
    // needs.
    for (std::size_t i = 0; i + vec::size <= args.size(); i += vec::size) sum += f(vec::load_unaligned(args.data() + i));
    return sum;
}

}  // namespace

bool vector_floor_avx2(const vector_floor_args& a, vector_math math, double& sink) noexcept {
    // Must come before the first vec operation: an AVX2 instruction faults on a processor without
    // it.
    if (!tarvik::batch_path_available(tarvik::batch_path::avx2)) return false;
    vec s(0.0);
    if (math == vector_math::library) {
        s = over(a.exp, [](vec x) { return xsimd::exp(x); }) + over(a.log, [](vec x) { return xsimd::log(x); }) +
            over(a.expm1, [](vec x) { return xsimd::expm1(x); }) +
            over(a.log1p, [](vec x) { return xsimd::log1p(x); });
    } else {
        using own = tarvik::detail::batch_math<xsimd::fma3<xsimd::avx2>>;
        s = over(a.exp, [](vec x) { return own::exp(x); }) + over(a.log, [](vec x) { return own::log(x); }) +
            over(a.expm1, [](vec x) { return own::expm1(x); }) + over(a.log1p, [](vec x) { return own::log1p(x); });
    }
    // Adds the four lanes to what sink already holds, so the caller must initialise it.
    sink += xsimd::hadd(s);
    return true;
}

}  // namespace tarvik::bench
