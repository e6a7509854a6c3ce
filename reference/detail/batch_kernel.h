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
// Each value is formed from the subject's own values, vector lane by lane,
// by the same sums as evaluate_subject in the same order; the lanes a group
// of subjects does not fill repeat its last subject and are not stored. Only
// exp, log, log1p and expm1 are xsimd's rather than the C library's, and
// pow(r, L) is formed as exp(L x ln |r|), with the C library's answers for
// a zero or negative r. The power form's limits take the M sum itself for
// ln(M) (evaluate_subject takes the logarithm of exp of it).
#pragma once

#include <cstddef>
#include <limits>
#include <xsimd/xsimd.hpp>

#include "batch_chunk.h"

namespace tarvik::detail {

template <class Arch>
struct batch_kernel {
    using vec = xsimd::batch<double, Arch>;
    using mask = xsimd::batch_bool<double, Arch>;
    static constexpr std::size_t width = vec::size;

    // One group of subjects for one index: each lane's values, gathered
    // from the chunk's arrays.
    struct lanes {
        std::size_t subject[width];
        double ln_height[width], height[width], ln_age[width], age[width], observed[width];
        double female[width];
        int row[width], next[width];
        double age_from_row[width];
        unsigned char sex[width], group[width];
    };

    static vec load(const double* p) noexcept { return vec::load_unaligned(p); }

    // One sum, as detail::sum_of forms it: ln(height) x its coefficient plus
    // the constant, plus ln(age), height and age times theirs, plus the group
    // term, plus the offset ((c1 - c0) x (age - row age)) / step + c0 (0.0
    // where the subject's sex has none).
    static vec sum_of(const batch_sum& e, const lanes& x, const mask& female, const vec& ln_height,
                      const vec& height, const vec& ln_age, const vec& age, const vec& age_from_row) noexcept {
        const auto c = [&](covariate k) {
            const auto i = static_cast<std::size_t>(k);
            return xsimd::select(female, vec(e.coefficients[1][i]), vec(e.coefficients[0][i]));
        };
        double group_term[width], c0[width], c1[width];
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t sx = x.sex[i];
            group_term[i] = e.groups[sx * static_cast<std::size_t>(ethnic_group_count) + x.group[i]];
            const double* column = e.offset[sx];
            c0[i] = column[x.row[i]];
            c1[i] = column[x.next[i]];
        }
        vec sum = ln_height * c(covariate::ln_height) + c(covariate::one);
        sum += ln_age * c(covariate::ln_age);
        sum += height * c(covariate::height);
        sum += age * c(covariate::age);
        sum += load(group_term);
        const vec first = load(c0);
        return sum + (((load(c1) - first) * age_from_row) / vec(age_grid_step) + first);
    }

    // pow(r, l) where r is a ratio of a measured value to a prediction, as
    // the C library gives it: for r zero 0 or +inf by the sign of l, for r
    // positive or infinite exp(l ln |r|), for r negative the same with the
    // sign of an odd integer power, and NaN for a finite negative r to a
    // power that is no integer.
    static vec power(const vec& r, const vec& l) noexcept {
        vec p = xsimd::exp(l * xsimd::log(xsimd::abs(r)));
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
            xsimd::log(load(c.age + i)).store_unaligned(c.ln_age + i);
            xsimd::log(load(c.height + i)).store_unaligned(c.ln_height + i);
        }
        for (std::size_t j = 0; j < t.count; ++j) {
            const std::size_t n = c.ok_count[j];
            const batch_slot& slot = t.slots[j];
            for (std::size_t k = 0; k < n; k += width) evaluate_group(c, slot, c.ok[j] + k, n - k);
        }
    }

    // The results of one index for up to width subjects (the first left of
    // the index's subjects in the chunk).
    static void evaluate_group(batch_chunk& c, const batch_slot& slot, const unsigned char* subjects,
                               std::size_t left) noexcept {
        const std::size_t used = left < width ? left : width;
        lanes x;
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t s = subjects[i < used ? i : used - 1];
            x.subject[i] = s;
            x.ln_height[i] = c.ln_height[s];
            x.height[i] = c.height[s];
            x.ln_age[i] = c.ln_age[s];
            x.age[i] = c.age[s];
            x.observed[i] = c.measured[s][slot.position];
            x.sex[i] = c.sex[s];
            x.group[i] = c.group[s];
            x.female[i] = c.sex[s];
            if (slot.grid == batch_no_grid) {
                x.row[i] = 0;
                x.next[i] = 0;
                x.age_from_row[i] = 0.0;
            } else {
                x.row[i] = c.row[slot.grid][s];
                x.next[i] = c.next[slot.grid][s];
                x.age_from_row[i] = c.age_from_row[slot.grid][s];
            }
        }
        const mask female = load(x.female) != vec(0.0);
        const vec ln_height = load(x.ln_height), height = load(x.height);
        const vec ln_age = load(x.ln_age), age = load(x.age), age_from_row = load(x.age_from_row);
        const vec m_sum = sum_of(slot.m, x, female, ln_height, height, ln_age, age, age_from_row);
        const vec s_sum = sum_of(slot.s, x, female, ln_height, height, ln_age, age, age_from_row);
        const vec l = sum_of(slot.l, x, female, ln_height, height, ln_age, age, age_from_row);
        const vec s = xsimd::exp(s_sum);
        const vec m = xsimd::exp(m_sum);
        const vec observed = load(x.observed);
        const vec spread = vec(limit_z) * l * s;
        const vec ratio = observed / m;

        vec z, lln, uln;
        if (!slot.exact) {
            // The power form.
            const vec low = xsimd::log(vec(1.0) - spread);
            const vec high = xsimd::log(vec(1.0) + spread);
            z = (power(ratio, l) - vec(1.0)) / (l * s);
            lln = xsimd::exp(m_sum + low / l);
            uln = xsimd::exp(m_sum + high / l);
        } else {
            // The exact form, and its limits where L is 0.
            const vec low = xsimd::log1p(-spread);
            const vec high = xsimd::log1p(spread);
            const vec ln_ratio = xsimd::log(ratio);
            const mask l_zero = l == vec(0.0);
            z = xsimd::select(l_zero, ln_ratio / s, xsimd::expm1(l * ln_ratio) / (l * s));
            lln = m * xsimd::exp(xsimd::select(l_zero, vec(-limit_z) * s, low / l));
            uln = m * xsimd::exp(xsimd::select(l_zero, vec(limit_z) * s, high / l));
        }
        const vec percent = vec(100.0) * ratio;

        double r_m[width], r_z[width], r_lln[width], r_uln[width], r_pct[width];
        m.store_unaligned(r_m);
        z.store_unaligned(r_z);
        lln.store_unaligned(r_lln);
        uln.store_unaligned(r_uln);
        percent.store_unaligned(r_pct);
        for (std::size_t i = 0; i < used; ++i)
            c.results[x.subject[i]][slot.position] = {r_m[i], r_z[i], r_lln[i], r_uln[i], r_pct[i]};
    }
};

}  // namespace tarvik::detail
