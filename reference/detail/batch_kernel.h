// The vector kernel of evaluate_batch: one chunk of subjects, prepared by
// reference/batch/evaluate_batch.cpp (the statuses, the brackets, the
// subjects each index has results for), evaluated index by index over as
// many subjects at once as the vector holds.
//
// Included only by the files that instantiate it for one instruction set
// (evaluate_batch.cpp for the baseline, evaluate_batch_avx2.cpp for AVX2).
// Everything it runs is either this template or xsimd's, both instantiated
// on the instruction set, so no function compiled here for AVX2 can stand
// in at link time for one of the baseline's (the build checks the AVX2
// object's symbols).
//
// Index by index, the subjects with results are packed into arrays (with
// each sum's group term and offset, formed as evaluate_subject forms them),
// evaluated four vectors at a time (the rest one at a time), and their
// results stored in their records. Each value is formed from the subject's
// own values, vector lane by lane, by the same sums as evaluate_subject in
// the same order; the lanes past the last subject repeat it and are not
// stored. exp, log, log1p and expm1 are batch_math's rather than the C
// library's; pow(r, L) is formed as exp(L x ln |r|), with the C library's
// answers for a zero or negative r; the power form's limits take the M sum
// itself for ln(M), as evaluate_subject does; the quotients of an index
// share one division (1 / (L x S), or 1 / S and 1 / L in the exact form),
// so they agree with evaluate_subject's to a few units in the last place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <xsimd/xsimd.hpp>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "batch_chunk.h"
#include "batch_math.h"

namespace tarvik::detail {

template <class Arch>
struct batch_kernel {
    using vec = xsimd::batch<double, Arch>;
    using mask = xsimd::batch_bool<double, Arch>;
    static constexpr std::size_t width = vec::size;
    // Vectors evaluated together, and the subjects they hold.
    static constexpr std::size_t U = 4;
    static constexpr std::size_t step = U * width;
    using math = batch_math<Arch>;
    static_assert(batch_pad % width == 0 && batch_chunk_size % step == 0);

    static vec load(const double* p) noexcept { return vec::load_unaligned(p); }

    // Where the subjects' own values of a group of lanes are read from.
    struct subject_arrays {
        const double *ln_height, *height, *ln_age, *age, *female;
    };

    // The offsets of a subject's M, S and L sums at its row on the index's
    // table, ((c1 - c0) x (age - row age)) / step + c0 for each column c of
    // its sex (0.0 where the sex's equation has none), the three together.
    // The step is 0.25, so the division is the multiplication by 4, exactly.
    static_assert(age_grid_step == 0.25);
    static void offsets_of(const batch_offset_row* rows, std::size_t sex, int row, int next, double age_from_row,
                           double (&offset)[4]) noexcept {
        const double* c0 = rows[row].by_sex[sex];
        const double* c1 = rows[next].by_sex[sex];
        for (std::size_t k = 0; k < 4; k += width) {
            const vec a = vec::load_aligned(c0 + k), b = vec::load_aligned(c1 + k);
            (((b - a) * vec(age_from_row)) * vec(4.0) + a).store_aligned(offset + k);
        }
    }

    // One sum, as detail::sum_of forms it: ln(height) x its coefficient plus
    // the constant, plus ln(age), height and age times theirs, plus the group
    // term, plus the offset.
    // Where finite (every subject of the chunk with results has a finite height and age), the height and age
    // terms of a sum whose coefficients are +0.0 for both sexes are left
    // out: each would add +0.0, which changes no sum but the sign of a zero
    // one, and no result that the sign of such a sum could change differs
    // (exp(+-0) = 1; an L of +-0 gives NaN z-scores and limits either way).
    // An infinite height or age times 0 is NaN: then every term is added.
    static vec sum_of(const batch_sum& e, const mask& female, const vec& ln_height, const vec& height,
                      const vec& ln_age, const vec& age, const vec& group_term, const vec& offset,
                      bool finite) noexcept {
        const auto c = [&](covariate k) {
            const auto i = static_cast<std::size_t>(k);
            return xsimd::select(female, vec(e.coefficients[1][i]), vec(e.coefficients[0][i]));
        };
        vec sum = ln_height * c(covariate::ln_height) + c(covariate::one);
        sum += ln_age * c(covariate::ln_age);
        if (!finite || e.uses_height) sum += height * c(covariate::height);
        if (!finite || e.uses_age) sum += age * c(covariate::age);
        sum += group_term;
        return sum + offset;
    }

    // pow(r, l) where r is a ratio of a measured value to a prediction, as
    // the C library gives it: for r zero 0 or +inf by the sign of l, for r
    // positive or infinite exp(l ln |r|), for r negative the same with the
    // sign of an odd integer power, and NaN for a finite negative r to a
    // power that is no integer.
    static vec power(const vec& r, const vec& l) noexcept {
        vec p = math::exp(l * math::log(xsimd::abs(r)));
        const mask negative = r < vec(0.0);
        if (xsimd::any(negative)) {
            const mask integer = xsimd::floor(l) == l;
            const vec half = l * vec(0.5);
            const mask odd = integer && (xsimd::floor(half) != half);
            // -inf to any power is +-0 or +-inf, never NaN.
            const mask defined = integer || r == vec(-std::numeric_limits<double>::infinity());
            p = xsimd::select(negative,
                              xsimd::select(defined, xsimd::select(odd, -p, p),
                                            vec(std::numeric_limits<double>::quiet_NaN())),
                              p);
        }
        return p;
    }

    static void evaluate(batch_chunk& c, const batch_tables& t) noexcept {
        const std::size_t padded = (c.count + width - 1) / width * width;
        for (std::size_t i = 0; i < padded; i += width) {
            math::log(load(c.age + i)).store_unaligned(c.ln_age + i);
            math::log(load(c.height + i)).store_unaligned(c.ln_height + i);
        }
        batch_lanes x;
        for (std::size_t j = 0; j < t.count; ++j) {
            const std::size_t list = t.slots[j].list;
            if (c.ok_count[list] > 0) evaluate_index(c, t.slots[j], c.ok[list], c.ok_count[list], x);
        }
    }

    // The packed lanes of one index: the subject's own values (unless Every:
    // then the chunk's arrays are read), its measured value, and each sum's
    // group term and offset (those of L only where LTerms: else L adds
    // +0.0 for each, which terms() gives).
    template <bool Every, bool LTerms>
    static void pack(const batch_chunk& c, const batch_slot& slot, const unsigned char* subjects, std::size_t n,
                     std::size_t padded, batch_lanes& x) noexcept {
        const bool table = slot.grid != batch_no_grid;
        const std::size_t grid = table ? slot.grid : 0;
        for (std::size_t q = 0; q < padded; ++q) {
            const std::size_t s = subjects[q < n ? q : n - 1];
            if constexpr (!Every) {
                x.ln_height[q] = c.ln_height[s];
                x.height[q] = c.height[s];
                x.ln_age[q] = c.ln_age[s];
                x.age[q] = c.age[s];
                x.female[q] = c.female[s];
            }
            x.observed[q] = c.measured[s][slot.position];
            const int row = table ? c.row[grid][s] : 0;
            const int next = table ? c.next[grid][s] : 0;
            const double from_row = table ? c.age_from_row[grid][s] : 0.0;
            alignas(32) double offset[4];
            offsets_of(slot.rows, c.sex[s], row, next, from_row, offset);
            const std::size_t sex_group = c.sex_group[s];
            x.group_term[0][q] = slot.m->groups[sex_group];
            x.offset[0][q] = offset[0];
            x.group_term[1][q] = slot.s->groups[sex_group];
            x.offset[1][q] = offset[1];
            if constexpr (LTerms) {
                x.group_term[2][q] = slot.l->groups[sex_group];
                x.offset[2][q] = offset[2];
            }
        }
    }

    // A sum's packed group terms or offsets at a group of lanes; +0.0 where
    // the sum has neither (pack would have formed +0.0 for every
    // subject).
    static vec terms(const batch_sum& e, const double* packed, std::size_t at) noexcept {
        return (e.has_groups | e.has_offset) ? load(packed + at) : vec(0.0);
    }

    // The results of one index for its n subjects of the chunk.
    static void evaluate_index(batch_chunk& c, const batch_slot& slot, const unsigned char* subjects, std::size_t n,
                               batch_lanes& x) noexcept {
        // Packed, the last subject repeated to a whole number of steps.
        // Where every subject of the chunk has results, the chunk's own
        // arrays (filled to whole vectors) are the packed ones.
        const std::size_t padded = (n + width - 1) / width * width;
        const bool every = n == c.count;
        // The loops below for each case, the tests out of them.
        const bool l_terms = slot.l->has_groups | slot.l->has_offset;
        if (every) {
            if (l_terms)
                pack<true, true>(c, slot, subjects, n, padded, x);
            else
                pack<true, false>(c, slot, subjects, n, padded, x);
        } else {
            if (l_terms)
                pack<false, true>(c, slot, subjects, n, padded, x);
            else
                pack<false, false>(c, slot, subjects, n, padded, x);
        }
        const subject_arrays a = every ? subject_arrays{c.ln_height, c.height, c.ln_age, c.age, c.female}
                                       : subject_arrays{x.ln_height, x.height, x.ln_age, x.age, x.female};
        // U vectors at a time, the rest one by one (an index few subjects
        // of the chunk have is not padded to U vectors).
        const destination to{c.results, subjects, n, slot.position};
        std::size_t q = 0;
        for (; q + step <= padded; q += step) evaluate_lanes<U>(slot, a, x, q, c.finite, to);
        for (; q < padded; q += width) evaluate_lanes<1>(slot, a, x, q, c.finite, to);
    }

    // Where the results of an index's packed lanes go: lane q (q < n) to
    // the record of subject subjects[q], at the index's position.
    struct destination {
        measure_result* const* results;  // by subject of the chunk
        const unsigned char* subjects;
        std::size_t n;
        std::size_t position;
    };

    // The five results of the lanes at..at + width into their records,
    // straight from the vectors; the lanes past the last subject are not
    // stored. On AVX2 each lane's predicted value, z-score and limits go as
    // one 32-byte store (the four vectors transposed), its percent
    // predicted as one more; elsewhere the lanes are written out from a
    // small buffer. Moves only: every result keeps its bits.
    static void store(const destination& to, std::size_t at, const vec& m, const vec& z, const vec& lln,
                      const vec& uln, const vec& pp) noexcept {
        if (at >= to.n) return;
        const std::size_t lanes = to.n - at < width ? to.n - at : width;
        const auto record = [&](std::size_t i) { return &to.results[to.subjects[at + i]][to.position]; };
#if defined(__AVX2__)
        if constexpr (std::is_base_of_v<xsimd::avx2, Arch>) {
            const __m256d t0 = _mm256_unpacklo_pd(m, z), t1 = _mm256_unpackhi_pd(m, z);
            const __m256d t2 = _mm256_unpacklo_pd(lln, uln), t3 = _mm256_unpackhi_pd(lln, uln);
            const __m256d r[4] = {_mm256_permute2f128_pd(t0, t2, 0x20), _mm256_permute2f128_pd(t1, t3, 0x20),
                                  _mm256_permute2f128_pd(t0, t2, 0x31), _mm256_permute2f128_pd(t1, t3, 0x31)};
            const __m128d p[2] = {_mm256_castpd256_pd128(pp), _mm256_extractf128_pd(pp, 1)};
            static_assert(sizeof(measure_result) == 5 * sizeof(double));
            for (std::size_t i = 0; i < lanes; ++i) {
                double* d = &record(i)->predicted;
                _mm256_storeu_pd(d, r[i]);
                if (i % 2 == 0)
                    _mm_storel_pd(d + 4, p[i / 2]);
                else
                    _mm_storeh_pd(d + 4, p[i / 2]);
            }
            return;
        }
#endif
        double b[5][width];
        m.store_unaligned(b[0]);
        z.store_unaligned(b[1]);
        lln.store_unaligned(b[2]);
        uln.store_unaligned(b[3]);
        pp.store_unaligned(b[4]);
        for (std::size_t i = 0; i < lanes; ++i) *record(i) = {b[0][i], b[1][i], b[2][i], b[3][i], b[4][i]};
    }

    // The results of the subjects q to q + V x width of the packed lanes: V
    // vectors at once, each step taken for all of them in turn, so that the
    // processor has independent work beside each chain of calls.
    template <std::size_t V>
    static void evaluate_lanes(const batch_slot& slot, const subject_arrays& a, const batch_lanes& x, std::size_t q,
                               bool finite, const destination& to) noexcept {
        vec m_sum[V], s_sum[V], l[V], s[V], m[V], spread[V], ratio[V], z[V], lln[V], uln[V];
        for (std::size_t u = 0; u < V; ++u) {
            const std::size_t at = q + u * width;
            const mask female = load(a.female + at) != vec(0.0);
            const vec ln_height = load(a.ln_height + at), height = load(a.height + at);
            const vec ln_age = load(a.ln_age + at), age = load(a.age + at);
            m_sum[u] = sum_of(*slot.m, female, ln_height, height, ln_age, age, load(x.group_term[0] + at),
                              load(x.offset[0] + at), finite);
            s_sum[u] = sum_of(*slot.s, female, ln_height, height, ln_age, age, load(x.group_term[1] + at),
                              load(x.offset[1] + at), finite);
            l[u] = sum_of(*slot.l, female, ln_height, height, ln_age, age, terms(*slot.l, x.group_term[2], at),
                          terms(*slot.l, x.offset[2], at), finite);
        }
        for (std::size_t u = 0; u < V; ++u) s[u] = math::exp(s_sum[u]);
        for (std::size_t u = 0; u < V; ++u) m[u] = math::exp(m_sum[u]);
        for (std::size_t u = 0; u < V; ++u) {
            spread[u] = vec(limit_z) * l[u] * s[u];
            ratio[u] = load(x.observed + q + u * width) / m[u];
        }
        if (!slot.exact) {
            // The power form.
            vec low[V], high[V];
            for (std::size_t u = 0; u < V; ++u) low[u] = math::log(vec(1.0) - spread[u]);
            for (std::size_t u = 0; u < V; ++u) high[u] = math::log(vec(1.0) + spread[u]);
            // One division for the three quotients: 1 / (L x S), and 1 / L
            // from it.
            vec inv_ls[V], inv_l[V];
            for (std::size_t u = 0; u < V; ++u) {
                inv_ls[u] = vec(1.0) / (l[u] * s[u]);
                inv_l[u] = inv_ls[u] * s[u];
            }
            for (std::size_t u = 0; u < V; ++u) z[u] = (power(ratio[u], l[u]) - vec(1.0)) * inv_ls[u];
            for (std::size_t u = 0; u < V; ++u) lln[u] = math::exp(m_sum[u] + low[u] * inv_l[u]);
            for (std::size_t u = 0; u < V; ++u) uln[u] = math::exp(m_sum[u] + high[u] * inv_l[u]);
        } else {
            // The exact form, and its limits where L is 0.
            vec low[V], high[V], ln_ratio[V];
            for (std::size_t u = 0; u < V; ++u) low[u] = math::log1p(-spread[u]);
            for (std::size_t u = 0; u < V; ++u) high[u] = math::log1p(spread[u]);
            for (std::size_t u = 0; u < V; ++u) ln_ratio[u] = math::log(ratio[u]);
            // Two divisions for the four quotients: 1 / S and 1 / L.
            vec inv_s[V], inv_l[V];
            for (std::size_t u = 0; u < V; ++u) {
                inv_s[u] = vec(1.0) / s[u];
                inv_l[u] = vec(1.0) / l[u];
            }
            for (std::size_t u = 0; u < V; ++u) {
                const mask l_zero = l[u] == vec(0.0);
                z[u] = xsimd::select(l_zero, ln_ratio[u] * inv_s[u],
                                     math::expm1(l[u] * ln_ratio[u]) * inv_l[u] * inv_s[u]);
            }
            for (std::size_t u = 0; u < V; ++u)
                lln[u] = m[u] * math::exp(xsimd::select(l[u] == vec(0.0), vec(-limit_z) * s[u], low[u] * inv_l[u]));
            for (std::size_t u = 0; u < V; ++u)
                uln[u] = m[u] * math::exp(xsimd::select(l[u] == vec(0.0), vec(limit_z) * s[u], high[u] * inv_l[u]));
        }
        for (std::size_t u = 0; u < V; ++u)
            store(to, q + u * width, one_nan(m[u]), one_nan(z[u]), one_nan(lln[u]), one_nan(uln[u]),
                  one_nan(vec(100.0) * ratio[u]));
    }

    // Every NaN result as the one quiet NaN: the sign and payload of a NaN
    // depend on the order of an operation's operands, which the compiler
    // may choose differently for each of the U vectors, and a result must
    // not depend on where its subject stands in the block.
    // The test and the choice are made on the bits, as integers, where no
    // compiler may take one NaN for another.
    static vec one_nan(const vec& v) noexcept {
        using ints = xsimd::batch<std::int64_t, Arch>;
        const ints b = xsimd::bitwise_cast<ints>(v);
        const auto nan = (b & ints(0x7fffffffffffffffll)) > ints(0x7ff0000000000000ll);
        return xsimd::bitwise_cast<vec>(xsimd::select(nan, ints(0x7ff8000000000000ll), b));
    }
};

}  // namespace tarvik::detail
