// The vector kernel for AVX2 with fused multiply-add (four subjects per
// vector), compiled with -mavx2 -mfma and taken by evaluate_batch only where
// the processor has both and the operating system saves the AVX registers.
// xsimd's exp and log then use fused multiply-adds inside, as the C
// library's do on such processors; our own sums and products stay unfused
// (-ffp-contract=off). The object holds nothing but the kernel's
// instantiation for this instruction set (see detail/batch_kernel.h).
#include "detail/batch_kernel.h"

#if !defined(__AVX2__) || !defined(__FMA__)
#error "evaluate_batch_avx2.cpp is compiled with -mavx2 -mfma"
#endif

namespace tarvik::detail {

void evaluate_chunk_avx2(batch_chunk& c, const batch_tables& t) noexcept {
    batch_kernel<xsimd::fma3<xsimd::avx2>>::evaluate(c, t);
}

}  // namespace tarvik::detail
