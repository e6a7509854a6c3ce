// The registry's look-ups and evaluate_subject. Included by
// tarvik_reference.h, after the registry.
#pragma once

#include <cmath>

#include "registry.h"

namespace tarvik {

constexpr const equation_set* find_equation_set(std::string_view name) noexcept {
    for (const equation_set* set : equation_sets)
        if (name == set->name) return set;
    return nullptr;
}

constexpr int find_measure(const equation_set& set, std::string_view name) noexcept {
    for (int i = 0; i < set.measure_count; ++i)
        if (name == set.measures[i].name) return i;
    return -1;
}

constexpr bool covers(const measure_definition& d, ethnic_group g) noexcept {
    return ((static_cast<unsigned>(d.groups) >> static_cast<unsigned>(g)) & 1u) != 0;
}

constexpr measure_selection default_selection(const equation_set& set) noexcept { return set.defaults; }

namespace detail {

// Why an index has no results for the subject, in the order of the checks;
// ok when it has. The sex and a NaN age are decided for every index at once.
constexpr evaluation_status coverage_of(const measure_definition& d, double age, double height,
                                        ethnic_group group) noexcept {
    if (age < d.age_min) return evaluation_status::age_below_range;
    if (age > d.age_max) return evaluation_status::age_above_range;
    if (!(height > 0.0)) return evaluation_status::height_not_positive;
    if (!covers(d, group)) return evaluation_status::group_not_covered;
    return evaluation_status::ok;
}

// Predicted value, z-score, limits of normal and percent predicted of n
// indices from their L, M and S in the power form: ln(1 -/+ spread), ln(M),
// the power, exp of the sums; step by step across the indices, as above.
inline void derive_power(std::size_t n, const lms_params* p, const double* observed,
                         measure_result* const* out) noexcept {
    double low[max_measures], high[max_measures], ln_m[max_measures];
    for (std::size_t k = 0; k < n; ++k) {
        const double spread = limit_z * p[k].l * p[k].s;
        low[k] = std::log(1.0 - spread);
        high[k] = std::log(1.0 + spread);
    }
    for (std::size_t k = 0; k < n; ++k) ln_m[k] = std::log(p[k].m);
    for (std::size_t k = 0; k < n; ++k) {
        measure_result& r = *out[k];
        r.predicted = p[k].m;
        r.z_score = (std::pow(observed[k] / p[k].m, p[k].l) - 1.0) / (p[k].l * p[k].s);
        r.percent_predicted = 100.0 * (observed[k] / p[k].m);
    }
    for (std::size_t k = 0; k < n; ++k) {
        measure_result& r = *out[k];
        r.lln = std::exp(ln_m[k] + low[k] / p[k].l);
        r.uln = std::exp(ln_m[k] + high[k] / p[k].l);
    }
}

// The same in the exact form: log1p(-/+ spread), ln(observed / M), expm1,
// M x exp of the quotients, and the L = 0 limits.
inline void derive_exact(std::size_t n, const lms_params* p, const double* observed,
                         measure_result* const* out) noexcept {
    double low[max_measures], high[max_measures], ln_ratio[max_measures];
    for (std::size_t k = 0; k < n; ++k) {
        const double spread = limit_z * p[k].l * p[k].s;
        low[k] = std::log1p(-spread);
        high[k] = std::log1p(spread);
    }
    for (std::size_t k = 0; k < n; ++k) ln_ratio[k] = std::log(observed[k] / p[k].m);
    for (std::size_t k = 0; k < n; ++k) {
        measure_result& r = *out[k];
        const double l = p[k].l;
        r.predicted = p[k].m;
        r.z_score = l == 0.0 ? ln_ratio[k] / p[k].s : std::expm1(l * ln_ratio[k]) / (l * p[k].s);
        r.percent_predicted = 100.0 * (observed[k] / p[k].m);
    }
    for (std::size_t k = 0; k < n; ++k) {
        measure_result& r = *out[k];
        const double l = p[k].l;
        if (l == 0.0) {
            r.lln = p[k].m * std::exp(-limit_z * p[k].s);
            r.uln = p[k].m * std::exp(limit_z * p[k].s);
        } else {
            r.lln = p[k].m * std::exp(low[k] / l);
            r.uln = p[k].m * std::exp(high[k] / l);
        }
    }
}

}  // namespace detail

// The indices with results are computed step by step across the indices:
// every math-library call is then followed by calls that do not wait for
// its result, and the processor overlaps them.
inline evaluation evaluate_subject(const subject_inputs& in, const equation_set& set,
                                   const measure_selection& selection) noexcept {
    // Only the statuses are set for every index; results only where it is ok.
    evaluation e;
    e.count = selection.count;
    const std::optional<sex> s = decode_sex(in.sex_value);
    const bool age_is_nan = in.age != in.age;
    const ethnic_group group = decode_group(in.ethnic_value);
    // The indices with results, those of the power form first.
    const measure_definition* defs[max_measures];
    std::size_t which[max_measures];  // their positions in the selection
    std::size_t n = 0, n_power = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(selection.count); ++i) {
        const measure_definition& d = set.measures[selection.measures[i]];
        e.status[i] = !s          ? evaluation_status::invalid_sex
                      : age_is_nan ? evaluation_status::age_not_a_number
                                   : detail::coverage_of(d, in.age, in.height, group);
        if (e.status[i] != evaluation_status::ok) continue;
        if (d.form == lms_form::power) {
            for (std::size_t k = n; k > n_power; --k) {
                defs[k] = defs[k - 1];
                which[k] = which[k - 1];
            }
            defs[n_power] = &d;
            which[n_power++] = i;
        } else {
            defs[n] = &d;
            which[n] = i;
        }
        ++n;
    }
    if (n == 0) return e;

    const detail::covariates x{1.0, std::log(in.height), in.height, std::log(in.age), in.age};
    const auto g = static_cast<std::size_t>(group);
    const auto sx = static_cast<std::size_t>(*s);
    double m_sum[max_measures], s_sum[max_measures], observed[max_measures];
    detail::lms_params p[max_measures];
    measure_result* out[max_measures];
    // Indices on the same table share its bracket.
    detail::offset_grid grid{0.0, -1};
    detail::age_bracket bracket{detail::bracket_kind::below, 0};
    for (std::size_t k = 0; k < n; ++k) {
        const measure_definition& d = *defs[k];
        const detail::lms_equation& eq = d.equations[sx];
        if (d.grid.rows != grid.rows || d.grid.first_age != grid.first_age) {
            grid = d.grid;
            bracket = detail::find_age_bracket(in.age, grid);
        }
        m_sum[k] = detail::sum_of(eq.m, x, g, d.grid, bracket, in.age);
        s_sum[k] = detail::sum_of(eq.s, x, g, d.grid, bracket, in.age);
        p[k].l = detail::sum_of(eq.l, x, g, d.grid, bracket, in.age);
        observed[k] = in.measured[which[k]];
        out[k] = &e.results[which[k]];
    }
    for (std::size_t k = 0; k < n; ++k) p[k].s = std::exp(s_sum[k]);
    for (std::size_t k = 0; k < n; ++k) p[k].m = std::exp(m_sum[k]);

    detail::derive_power(n_power, p, observed, out);
    detail::derive_exact(n - n_power, p + n_power, observed + n_power, out + n_power);
    return e;
}

inline evaluation evaluate_subject(const subject_inputs& in, const equation_set& set) noexcept {
    return evaluate_subject(in, set, default_selection(set));
}

inline evaluation evaluate_subject(const subject_inputs& in) noexcept {
    return evaluate_subject(in, default_equation_set);
}

}  // namespace tarvik
