// LMS reference equations as data, and the one routine that evaluates them.
//
// An equation set is an offset table and, per sex and measure, one
// lms_equation: the intercepts and coefficients of M, S and L, the
// ethnic-group terms where the set has them, and the offset columns it reads.
// For a subject of age a and height h (natural logarithms throughout):
//
//   M = exp(ln(h) x m.ln_height + m.constant + ln(a) x m.ln_age + m.groups[g] + M offset)
//   S = exp(ln(a) x s.ln_age + s.constant + s.groups[g] + S offset)
//   L =     ln(a) x l.ln_age + l.constant + L offset (0.0 where there is none)
//
// each sum formed left to right in that order, the offsets read at the
// subject's age bracket. From L, M and S:
//
//   predicted = M
//   z-score   = (pow(observed / M, L) - 1) / (L x S)
//   lln, uln  = exp(ln(M) + ln(1 -/+ (limit_z x L) x S) / L)
//
// The group term: the 2012 equations add, for each of the four non-reference
// groups, its 0/1 indicator times its coefficient. A subject belongs to one
// group, so those products add up to the coefficient of the subject's own
// group, and to nothing for the reference group; the zero products change no
// sum (at most the sign of a sum that is itself zero, and exp(+0) = exp(-0)).
// groups[g] holds that coefficient, 0.0 for the reference group; a set
// without groups holds zeros.
// Included by tarvik_reference.h, after the records it uses.
#pragma once

#include <array>
#include <cmath>

#include "age_grid.h"

namespace tarvik {

namespace detail {

// Index of an offset column in the set's table; no_offset: the equation has
// none (only L may lack one).
inline constexpr int no_offset = -1;

// The term each ethnic group adds to an M or S sum, by ethnic_group.
using group_terms = std::array<double, ethnic_group_count>;

struct lms_equation {
    struct {
        double constant;
        double ln_height;
        double ln_age;
        group_terms groups;
        int offset;
    } m;
    struct {
        double constant;
        double ln_age;
        group_terms groups;
        int offset;
    } s;
    struct {
        double constant;
        double ln_age;
        int offset;  // or no_offset
    } l;
};

}  // namespace detail

struct equation_set {
    const char* name;                                 // "2012", "2022"
    const double (*offsets)[detail::age_grid_rows];  // the offset table, by column
    detail::lms_equation equations[2][measure_count];  // by sex, then measure
};

namespace detail {

// The 95th percentile of the standard normal distribution, to nine decimals.
inline constexpr double limit_z = 1.644853627;

struct lms_params {
    double l;
    double m;
    double s;
};

// The subject's age and the logarithms its equations share, taken once.
struct log_terms {
    double age;
    double ln_age;
    double ln_height;
};

// step(0), step(1), step(2): one step for each measure, written out rather
// than looped, so that the three measures' calls of a step sit side by side.
template <class Step>
constexpr void each_measure(Step step) noexcept {
    static_assert(measure_count == 3);
    step(std::size_t{0});
    step(std::size_t{1});
    step(std::size_t{2});
}

// L, M and S of the subject's three equations, in measure order. The three
// measures are independent, so each step is taken for all three before the
// next: every math-library call is then followed by calls that do not wait
// for its result, and the processor overlaps them.
inline std::array<lms_params, measure_count> compute_lms(const equation_set& set, sex s, const log_terms& x,
                                                         ethnic_group group, age_bracket bracket) noexcept {
    const auto& equations = set.equations[static_cast<int>(s)];
    const auto g = static_cast<std::size_t>(group);
    const auto offset = [&](int column) { return column_offset(set.offsets[column], bracket, x.age); };
    double m_sum[measure_count];
    double s_sum[measure_count];
    std::array<lms_params, measure_count> p{};
    each_measure([&](std::size_t i) {
        const lms_equation& eq = equations[i];
        m_sum[i] = x.ln_height * eq.m.ln_height + eq.m.constant + x.ln_age * eq.m.ln_age + eq.m.groups[g] +
                   offset(eq.m.offset);
        s_sum[i] = x.ln_age * eq.s.ln_age + eq.s.constant + eq.s.groups[g] + offset(eq.s.offset);
        p[i].l = x.ln_age * eq.l.ln_age + eq.l.constant + (eq.l.offset == no_offset ? 0.0 : offset(eq.l.offset));
    });
    each_measure([&](std::size_t i) { p[i].s = std::exp(s_sum[i]); });
    each_measure([&](std::size_t i) { p[i].m = std::exp(m_sum[i]); });
    return p;
}

// Predicted value, z-score of the observed value and limits of normal of each
// measure, from its L, M and S; step by step across the measures, as above.
inline subject_results derive_result(const std::array<lms_params, measure_count>& p,
                                     const std::array<double, measure_count>& observed) noexcept {
    double ln_low[measure_count];
    double ln_high[measure_count];
    double ln_m[measure_count];
    subject_results r{};
    each_measure([&](std::size_t i) {
        const double spread = limit_z * p[i].l * p[i].s;
        ln_low[i] = std::log(1.0 - spread);
        ln_high[i] = std::log(1.0 + spread);
    });
    each_measure([&](std::size_t i) { ln_m[i] = std::log(p[i].m); });
    each_measure([&](std::size_t i) {
        r.by_measure[i].predicted = p[i].m;
        r.by_measure[i].z_score = (std::pow(observed[i] / p[i].m, p[i].l) - 1.0) / (p[i].l * p[i].s);
    });
    each_measure([&](std::size_t i) {
        r.by_measure[i].lln = std::exp(ln_m[i] + ln_low[i] / p[i].l);
        r.by_measure[i].uln = std::exp(ln_m[i] + ln_high[i] / p[i].l);
    });
    return r;
}

}  // namespace detail

}  // namespace tarvik
