// The floor of evaluate_batch's vector math: the vector library's exp, log,
// expm1 and log1p on the arguments of every math-library call of the
// subjects (as BM_libm_floor takes them), a vector at a time, all
// independent of each other, results summed into a sink. A power is the
// logarithm and the exponential evaluate_batch takes for it.
#pragma once

#include <cstddef>
#include <vector>

namespace tarvik::bench {

// The arguments by function, each list padded with 1.0 to a multiple of 8.
struct vector_floor_args {
    std::vector<double> exp, log, expm1, log1p;
    std::size_t subjects;
};

// One pass over the arguments with the AVX2 (and FMA) kernel's functions;
// false, computing nothing, where the processor does not run AVX2 and FMA.
bool vector_floor_avx2(const vector_floor_args& a, double& sink) noexcept;

}  // namespace tarvik::bench
