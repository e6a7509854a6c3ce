// Lung-function reference values for a block of subjects at once: the
// records evaluate_subject gives (tarvik_reference.h), each subject's formed
// by the math of the machine's vector unit over several subjects together.
//
//   tarvik::evaluate_batch(in, n, plan, out)
//
// evaluates in[0..n) under the plan (plan_of: the set and its selection,
// resolved once for the pass) into out[0..n). The two arrays must not
// overlap; n may be 0, then neither is read. For each subject the statuses
// are exactly those of evaluate_subject; where a status is ok the five
// results agree with evaluate_subject's to about one part in 10^15 (the
// vector unit's exp and log are not the C library's), and every result a
// subject gets depends on that subject's inputs alone: not on the block
// size, nor on where in the block the subject stands, nor on the
// subjects around it (a NaN result is always the same quiet NaN). Where a
// status is not ok the results are left as they were, and so are the
// statuses past the selection's count.
//
// Block size: any. Blocks of 64 subjects or more reach the full speed
// (smaller blocks cost a little more per subject); up to a few thousand,
// a block's inputs and results stay in the processor's caches. No
// alignment is needed beyond the types' own.
//
// Plain function: noexcept, no allocation, no state kept between calls
// beyond the processor's features, found once.
//
// The vector code is xsimd's (a header-only library) with exp, log, expm1
// and log1p of our own (detail/batch_math.h), compiled for the platform's
// baseline instructions (x86-64: SSE2; arm64: NEON) and, on x86-64, also
// for AVX2 with FMA. evaluate_batch takes AVX2 where the processor and the
// operating system run it, else SSE2 on x86-64, and evaluate_subject over
// the block on arm64 (NEON not yet measured); evaluate_batch_on runs any
// path. Built without xsimd, every path is evaluate_subject. The paths
// agree to about one part in 10^15, not to the bit (as the C library's
// functions differ by processor too).
#pragma once

#include <cstddef>

#include "tarvik_reference.h"

namespace tarvik {

void evaluate_batch(const subject_inputs* in, std::size_t n, const evaluation_plan& plan,
                    evaluation* out) noexcept;

// The ways evaluate_batch can compute; the one it takes is the best the
// build has and the processor runs.
enum class batch_path : unsigned char {
    scalar,  // evaluate_subject, subject by subject
    sse2,    // two subjects per vector (x86-64 baseline)
    avx2,    // four subjects per vector, AVX2 and FMA (x86-64, chosen at run time)
    neon,    // two subjects per vector (arm64 baseline)
};

// The path evaluate_batch takes on this machine (avx2, sse2 or scalar),
// and a path's name ("avx2").
batch_path active_batch_path() noexcept;
const char* batch_path_name(batch_path path) noexcept;

// Whether this build has the path and this machine can run it.
bool batch_path_available(batch_path path) noexcept;

// evaluate_batch on the given path: for tests and benchmarks, which compare
// the paths. Returns false, computing nothing, where the path is not
// available.
bool evaluate_batch_on(batch_path path, const subject_inputs* in, std::size_t n, const evaluation_plan& plan,
                       evaluation* out) noexcept;

}  // namespace tarvik
