// The vector kernel for AVX2 (four subjects per vector), compiled with
// -mavx2 alone and taken by evaluate_batch only where the processor and the
// operating system run AVX2. No fused multiply-add: the results are the
// bits of the SSE2 kernel. The object holds nothing but the kernel's
// instantiation for AVX2 (see detail/batch_kernel.h).
#include "detail/batch_kernel.h"

#if !defined(__AVX2__)
#error "evaluate_batch_avx2.cpp is compiled with -mavx2"
#endif
#if defined(__FMA__)
#error "evaluate_batch_avx2.cpp is compiled without fused multiply-add, to keep the bits of the SSE2 kernel"
#endif

namespace tarvik::detail {

void evaluate_chunk_avx2(batch_chunk& c, const batch_tables& t) noexcept { batch_kernel<xsimd::avx2>::evaluate(c, t); }

}  // namespace tarvik::detail
