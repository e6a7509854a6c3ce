// The six LMS reference equations (one per sex and measure) and the results
// derived from L, M and S: predicted value, z-score and limits of normal.
#pragma once

#include <cmath>
#include <cstdint>

#include "age_grid.h"

namespace tarvik {

enum class sex : std::uint8_t { male, female };
enum class measure : std::uint8_t { fev1, fvc, fev1_fvc };
inline constexpr int measure_count = 3;

// Ethnic-group indicators, each 0 or 1, at most one of them 1. None set is the
// reference group (Caucasian).
struct group_flags {
    int african_american;
    int ne_asian;
    int se_asian;
    int other_mixed;
};

// One coefficient per group flag, in the order of group_flags.
struct group_coefficients {
    double african_american;
    double ne_asian;
    double se_asian;
    double other_mixed;
};

struct lms_equation {
    struct {
        double constant;
        double ln_height;
        double ln_age;
        group_coefficients groups;
        spline_column offset;
    } m;
    struct {
        double constant;
        double ln_age;
        group_coefficients groups;
        spline_column offset;
    } s;
    struct {
        double constant;
        double ln_age;
        bool has_offset;
        spline_column offset;  // meaningful only when has_offset
    } l;
};

using sc = spline_column;

// Indexed [sex][measure].
inline constexpr lms_equation lms_equations[2][measure_count] = {
    {
        // male FEV1
        {{-10.342, 2.2196, 0.0574, {-0.1589, -0.0351, -0.0881, -0.0708}, sc::male_fev1_m},
         {-2.3268, 0.0798, {0.1096, -0.3973, 0.0327, 0.0114}, sc::male_fev1_s},
         {0.8866, 0.085, false, sc::male_fev1_m}},
        // male FVC
        {{-11.2281, 2.4135, 0.0865, {-0.1684, -0.0405, -0.1177, -0.0825}, sc::male_fvc_m},
         {-2.2963, 0.0718, {0.0794, -0.46, 0.0325, -0.0503}, sc::male_fvc_s},
         {0.9481, 0.0, false, sc::male_fvc_m}},
        // male FEV1/FVC
        {{0.7403, -0.1595, -0.0366, {0.0079, 0.0055, 0.0283, 0.0106}, sc::male_ratio_m},
         {-2.9595, 0.1156, {-0.0381, -0.2227, -0.1414, -0.086}, sc::male_ratio_s},
         {4.7101, -0.6774, true, sc::male_ratio_l}},
    },
    {
        // female FEV1
        {{-9.6987, 2.1211, -0.027, {-0.1484, -0.0149, -0.1208, -0.0708}, sc::female_fev1_m},
         {-2.3765, 0.0972, {0.1016, -0.0109, 0.0733, 0.0114}, sc::female_fev1_s},
         {1.154, 0.0, false, sc::female_fev1_m}},
        // female FVC
        {{-10.403, 2.2633, 0.0234, {-0.1555, -0.0262, -0.1516, -0.0833}, sc::female_fvc_m},
         {-2.3549, 0.1017, {0.081, -0.1809, 0.0459, -0.0503}, sc::female_fvc_s},
         {0.8236, 0.0, false, sc::female_fvc_m}},
        // female FEV1/FVC. The African-American S coefficient is +0.03072, as
        // in the published equations (a printed minus sign is a known erratum).
        {{0.55056, -0.10781, -0.05442, {0.00549, 0.00882, 0.02854, 0.0106}, sc::female_ratio_m},
         {-3.23948, 0.18503, {0.03072, -0.16403, -0.15209, -0.086}, sc::female_ratio_s},
         {7.032, -1.197, false, sc::female_ratio_m}},
    },
};

constexpr const lms_equation& equation_for(sex s, measure m) noexcept {
    return lms_equations[static_cast<int>(s)][static_cast<int>(m)];
}

struct lms_params {
    double l;
    double m;
    double s;
};

struct measure_result {
    double predicted;
    double z_score;
    double lln;  // lower limit of normal, 5th percentile
    double uln;  // upper limit of normal, 95th percentile
};

// The 95th percentile of the standard normal distribution, to nine decimals.
inline constexpr double limit_z = 1.644853627;

// An age with its natural logarithm and a height with its natural logarithm,
// taken once per subject and shared by its three equations.
struct log_terms {
    double age;
    double ln_age;
    double ln_height;
};

inline log_terms make_log_terms(double age, double height) noexcept {
    return {age, std::log(age), std::log(height)};
}

// The three terms of one equation before M and S are exponentiated: L itself,
// and the sums whose exponentials are M and S.
struct lms_sums {
    double l;
    double m_sum;
    double s_sum;
};

// The term an ethnic group adds to the M or S sum. The equations define it as
// the four products flag x coefficient added one after the other, but a
// product whose flag is 0 is a zero, and adding a zero leaves every sum
// unchanged except, at most, the sign of a sum that is itself zero; M and S
// are the exponentials of these sums, and exp(+0) = exp(-0) = 1. So adding
// only the coefficient of the group whose flag is set (nothing for the
// reference group) gives the same M and S to the last bit, for eight products
// and six additions fewer per equation.
//
// group_index: the set flag's position 1..4, 0 for none (group_flags has at
// most one flag set; flags breaking that rule still give an index inside the
// table, never past it).
constexpr unsigned group_index(const group_flags& g) noexcept {
    const auto k = static_cast<unsigned>(g.african_american + 2 * g.ne_asian + 3 * g.se_asian + 4 * g.other_mixed);
    return k <= 4 ? k : 0;
}

// The coefficient of group k of group_index, 0.0 for the reference group.
constexpr double group_term(const group_coefficients& c, unsigned k) noexcept {
    const double by_group[5] = {0.0, c.african_american, c.ne_asian, c.se_asian, c.other_mixed};
    return by_group[k];
}

// The sums of one equation, each formed left to right in the order written
// here, given the group terms of M and S; the offsets are read at the given
// bracket.
inline lms_sums compute_lms_sums(const lms_equation& eq, const log_terms& x, double m_group, double s_group,
                                 age_bracket bracket) noexcept {
    const double m_sum = x.ln_height * eq.m.ln_height + eq.m.constant + x.ln_age * eq.m.ln_age + m_group +
                         column_offset(eq.m.offset, bracket, x.age);
    const double s_sum =
        x.ln_age * eq.s.ln_age + eq.s.constant + s_group + column_offset(eq.s.offset, bracket, x.age);
    const double l_offset = eq.l.has_offset ? column_offset(eq.l.offset, bracket, x.age) : 0.0;
    const double l = x.ln_age * eq.l.ln_age + eq.l.constant + l_offset;
    return {l, m_sum, s_sum};
}

inline lms_sums compute_lms_sums(const lms_equation& eq, const log_terms& x, const group_flags& g,
                                 age_bracket bracket) noexcept {
    const unsigned k = group_index(g);
    return compute_lms_sums(eq, x, group_term(eq.m.groups, k), group_term(eq.s.groups, k), bracket);
}

// L, M and S of one equation: M = exp(M sum), S = exp(S sum).
inline lms_params compute_lms(const lms_equation& eq, const log_terms& x, const group_flags& g,
                              age_bracket bracket) noexcept {
    const lms_sums t = compute_lms_sums(eq, x, g, bracket);
    return {t.l, std::exp(t.m_sum), std::exp(t.s_sum)};
}

inline lms_params compute_lms(const lms_equation& eq, double age, double height, const group_flags& g,
                              age_bracket bracket) noexcept {
    return compute_lms(eq, make_log_terms(age, height), g, bracket);
}

// The pieces of derive_result, each one formula:
//  - z_score: (pow(observed / M, L) - 1) / (L x S);
//  - limit_spread: limit_z x L x S, formed as (limit_z x L) x S;
//  - limit_of_normal: exp(ln M + ln(1 -/+ spread) / L), given ln M and the
//    logarithm of 1 - spread (lower limit) or 1 + spread (upper limit).
inline double z_score(const lms_params& p, double observed) noexcept {
    return (std::pow(observed / p.m, p.l) - 1.0) / (p.l * p.s);
}

inline double limit_spread(const lms_params& p) noexcept { return limit_z * p.l * p.s; }

inline double limit_of_normal(double ln_m, double ln_one_and_spread, double l) noexcept {
    return std::exp(ln_m + ln_one_and_spread / l);
}

// Predicted value, z-score of the observed value and limits of normal.
inline measure_result derive_result(const lms_params& p, double observed) noexcept {
    const double z = z_score(p, observed);
    const double ln_m = std::log(p.m);
    const double spread = limit_spread(p);
    const double lln = limit_of_normal(ln_m, std::log(1.0 - spread), p.l);
    const double uln = limit_of_normal(ln_m, std::log(1.0 + spread), p.l);
    return {p.m, z, lln, uln};
}

}  // namespace tarvik
