// The floor of evaluate_batch's vector math: exp, log, expm1 and log1p on
// the arguments of every math-library call of the subjects (as
// BM_libm_floor takes them), a vector at a time, all independent of each
// other, results summed into a sink; either the vector library's functions
// or evaluate_batch's own (reference/detail/batch_math.h). A power is the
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

enum class vector_math { library, own };

// One pass over the arguments with the functions for AVX2 (and FMA); false,
// computing nothing, where the processor does not run AVX2 and FMA.
bool vector_floor_avx2(const vector_floor_args& a, vector_math math, double& sink) noexcept;

}  // namespace tarvik::bench
