// LMS reference equations as data, and the routines that evaluate them.
//
// An index of an equation set is, per sex, one lms_equation: for each of M,
// S and L a coefficient per covariate (1, ln(height), height, ln(age), age),
// the term each ethnic group adds, and the offset column it reads, if any.
// For a subject of age a and height h (natural logarithms throughout):
//
//   M = exp(covariate terms + groups[g] + M offset)
//   S = exp(covariate terms + groups[g] + S offset)
//   L =     covariate terms + L offset (0.0 where there is none)
//
// each sum formed left to right in the order of sum_of, the offsets read at
// the subject's age bracket on the index's table. From L, M
// and S, in the form the index's data choose:
//
//   power:  z-score   = (pow(observed / M, L) - 1) / (L x S)
//           lln, uln  = exp(ln(M) + ln(1 -/+ (limit_z x L) x S) / L)
//   exact:  z-score   = expm1(L x ln(observed / M)) / (L x S),
//                       ln(observed / M) / S where L is 0
//           lln, uln  = M x exp(log1p(-/+ (limit_z x L) x S) / L),
//                       M x exp(-/+ limit_z x S) where L is 0
//   predicted = M, percent predicted = 100 x (observed / M)
//
// The exact forms keep their digits as L goes to 0, where the power forms
// divide a difference of two numbers near 1 by a number near 0 (FEF75 of
// women: L crosses 0 near 78.4 years).
//
// The group term: an equation with groups adds, for each of the four
// non-reference groups, its 0/1 indicator times its coefficient. A subject
// belongs to one group, so those products add up to the coefficient of the
// subject's own group, and to nothing for the reference group; the zero
// products change no sum (at most the sign of a sum that is itself zero, and
// exp(+0) = exp(-0)). groups[g] holds that coefficient, 0.0 for the
// reference group; an equation without groups holds zeros.
// Included by tarvik_reference.h, after the records it uses.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "age_grid.h"

namespace tarvik {

// What a term's coefficient multiplies.
enum class covariate : std::uint8_t { one, ln_height, height, ln_age, age };
inline constexpr int covariate_count = 5;

// How the z-score and limits are formed from L, M and S (see above).
enum class lms_form : std::uint8_t { power, exact };

// What a measured value is, for the conversions and checks of its unit.
//  volume:   litres ("L"), flow: L/s, fraction: a ratio of two volumes
//  percent:  a ratio in percent; transfer: a transfer factor or coefficient
//            (mmol/min/kPa, mL/min/mmHg and per litre), no other unit taken
enum class unit_kind : std::uint8_t { volume, flow, fraction, percent, transfer };

namespace detail {

inline constexpr double no_upper_age = std::numeric_limits<double>::infinity();

// The term each ethnic group adds to an M or S sum, by ethnic_group.
using group_terms = std::array<double, ethnic_group_count>;

// One of M, S, L: the coefficient of each covariate (0.0 where the equation
// has no such term), the group term, the offset column of the index's table
// (nullptr: none).
struct sum_equation {
    std::array<double, covariate_count> coefficients;  // by covariate
    group_terms groups;
    offset_column offset;
};

struct lms_equation {
    sum_equation m;
    sum_equation s;
    sum_equation l;
};

}  // namespace detail

struct measure_definition {
    const char* name;   // "fef2575": the name in argument lists and result names
    const char* label;  // "FEF25-75": the name in labels and messages
    const char* unit;   // "L", "L/s", "fraction", "percent", "mmol/min/kPa", ...
    unit_kind kind;
    // The values a real measurement can take, in unit, inclusive: outside
    // them a value is a typing or unit error, not a finding.
    double plausible_min;
    double plausible_max;
    const char* input;  // the measured column's default name, "fev1_fvc"
    double age_min;     // the ages covered, inclusive
    double age_max;     // detail::no_upper_age: the table's last row held above it
    std::uint8_t groups;  // bit g: ethnic_group g covered
    lms_form form;
    detail::offset_grid grid;  // of the index's offset table; no rows when it has none
    detail::lms_equation equations[2];  // by sex
};

struct equation_set {
    const char* name;   // "2012"
    const char* title;  // "multi-ethnic"
    bool ethnic_groups;  // the set reads the ethnic group
    int measure_count;
    const measure_definition* measures;
    measure_selection defaults;  // what a call naming no index gets
};

namespace detail {

// The 95th percentile of the standard normal distribution, to nine decimals.
inline constexpr double limit_z = 1.644853627;

struct lms_params {
    double l;
    double m;
    double s;
};

// The covariates, by covariate, taken once per subject.
using covariates = std::array<double, covariate_count>;

// One sum, formed left to right in this order: ln(height) x its coefficient,
// plus the constant, plus ln(age) x its, height x its, age x its, then the
// group term, then the offset (0.0 where there is none) read at the bracket
// on the index's grid. A covariate an equation lacks adds 0.0, which changes
// no sum; the equations with only ln(height), the constant and ln(age) are
// thus formed in exactly the order ((ln h x a1 + a0) + ln a x a2) + ..., and
// two-term sums in either order give the same double.
inline double sum_of(const sum_equation& e, const covariates& x, std::size_t group, offset_grid grid,
                     age_bracket bracket, double age) noexcept {
    const auto c = [&](covariate k) { return e.coefficients[static_cast<std::size_t>(k)]; };
    const auto v = [&](covariate k) { return x[static_cast<std::size_t>(k)]; };
    double sum = v(covariate::ln_height) * c(covariate::ln_height) + c(covariate::one);
    sum += v(covariate::ln_age) * c(covariate::ln_age);
    sum += v(covariate::height) * c(covariate::height);
    sum += v(covariate::age) * c(covariate::age);
    sum += e.groups[group];
    return sum + (e.offset == nullptr ? 0.0 : column_offset(e.offset, grid, bracket, age));
}

}  // namespace detail

}  // namespace tarvik
