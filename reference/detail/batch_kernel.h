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
// evaluated a vector at a time, and their results stored in their records.
// Each value is formed from the subject's own values, vector lane by lane,
// by the same sums as evaluate_subject in the same order; the lanes past
// the last subject repeat it and are not stored. Only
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

    static vec load(const double* p) noexcept { return vec::load_unaligned(p); }

    // Where the subjects' own values of a group of lanes are read from.
    struct subject_arrays {
        const double *ln_height, *height, *ln_age, *age, *female;
    };

    // The subject-dependent terms of one sum for a subject: the group term
    // of its sex and group, and the offset ((c1 - c0) x (age - row age)) /
    // step + c0 at its row on the index's table (0.0 where the sex's
    // equation has none: its column is of zeros).
    static void terms_of(const batch_sum& e, std::size_t sex, std::size_t group, int row, int next,
                         double age_from_row, double& group_term, double& offset) noexcept {
        group_term = e.groups[sex * static_cast<std::size_t>(ethnic_group_count) + group];
        const double* column = e.offset[sex];
        offset = ((column[next] - column[row]) * age_from_row) / age_grid_step + column[row];
    }

    // One sum, as detail::sum_of forms it: ln(height) x its coefficient plus
    // the constant, plus ln(age), height and age times theirs, plus the group
    // term, plus the offset.
    static vec sum_of(const batch_sum& e, const mask& female, const vec& ln_height, const vec& height,
                      const vec& ln_age, const vec& age, const vec& group_term, const vec& offset) noexcept {
        const auto c = [&](covariate k) {
            const auto i = static_cast<std::size_t>(k);
            return xsimd::select(female, vec(e.coefficients[1][i]), vec(e.coefficients[0][i]));
        };
        vec sum = ln_height * c(covariate::ln_height) + c(covariate::one);
        sum += ln_age * c(covariate::ln_age);
        sum += height * c(covariate::height);
        sum += age * c(covariate::age);
        sum += group_term;
        return sum + offset;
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
        batch_lanes x;
        for (std::size_t j = 0; j < t.count; ++j)
            if (c.ok_count[j] > 0) evaluate_index(c, t.slots[j], c.ok[j], c.ok_count[j], x);
    }

    // The results of one index for its n subjects of the chunk.
    static void evaluate_index(batch_chunk& c, const batch_slot& slot, const unsigned char* subjects, std::size_t n,
                               batch_lanes& x) noexcept {
        // Packed, the last subject repeated to a whole number of vectors.
        // Where every subject of the chunk has results, the chunk's own
        // arrays (filled to whole vectors) are the packed ones.
        const std::size_t padded = (n + width - 1) / width * width;
        const bool every = n == c.count;
        const batch_sum* sums[3] = {&slot.m, &slot.s, &slot.l};
        for (std::size_t q = 0; q < padded; ++q) {
            const std::size_t s = subjects[q < n ? q : n - 1];
            if (!every) {
                x.ln_height[q] = c.ln_height[s];
                x.height[q] = c.height[s];
                x.ln_age[q] = c.ln_age[s];
                x.age[q] = c.age[s];
                x.female[q] = c.female[s];
            }
            x.observed[q] = c.measured[s][slot.position];
            const bool table = slot.grid != batch_no_grid;
            const int row = table ? c.row[slot.grid][s] : 0;
            const int next = table ? c.next[slot.grid][s] : 0;
            const double from_row = table ? c.age_from_row[slot.grid][s] : 0.0;
            for (std::size_t k = 0; k < 3; ++k)
                terms_of(*sums[k], c.sex[s], c.group[s], row, next, from_row, x.group_term[k][q], x.offset[k][q]);
        }
        const subject_arrays a = every ? subject_arrays{c.ln_height, c.height, c.ln_age, c.age, c.female}
                                       : subject_arrays{x.ln_height, x.height, x.ln_age, x.age, x.female};
        for (std::size_t q = 0; q < padded; q += width) evaluate_lanes(slot, a, x, q);
        for (std::size_t q = 0; q < n; ++q)
            c.results[subjects[q]][slot.position] = {x.predicted[q], x.z_score[q], x.lln[q], x.uln[q],
                                                     x.percent_predicted[q]};
    }

    // The results of the subjects q to q + width of the packed lanes.
    static void evaluate_lanes(const batch_slot& slot, const subject_arrays& a, batch_lanes& x,
                               std::size_t q) noexcept {
        const mask female = load(a.female + q) != vec(0.0);
        const vec ln_height = load(a.ln_height + q), height = load(a.height + q);
        const vec ln_age = load(a.ln_age + q), age = load(a.age + q);
        const vec m_sum =
            sum_of(slot.m, female, ln_height, height, ln_age, age, load(x.group_term[0] + q), load(x.offset[0] + q));
        const vec s_sum =
            sum_of(slot.s, female, ln_height, height, ln_age, age, load(x.group_term[1] + q), load(x.offset[1] + q));
        const vec l =
            sum_of(slot.l, female, ln_height, height, ln_age, age, load(x.group_term[2] + q), load(x.offset[2] + q));
        const vec s = xsimd::exp(s_sum);
        const vec m = xsimd::exp(m_sum);
        const vec observed = load(x.observed + q);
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
        m.store_unaligned(x.predicted + q);
        z.store_unaligned(x.z_score + q);
        lln.store_unaligned(x.lln + q);
        uln.store_unaligned(x.uln + q);
        (vec(100.0) * ratio).store_unaligned(x.percent_predicted + q);
    }
};

}  // namespace tarvik::detail
