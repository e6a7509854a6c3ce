// The registry's look-ups and evaluate_subject. Included by
// tarvik_reference.h, after the registry.
#pragma once

#include <cmath>

#include "generated/registry.h"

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
// indices from their L, M and S in the power form: ln(1 -/+ spread), the
// power, exp of the sums; step by step across the indices, as above. ln(M)
// is the M sum itself (M is its exponential): exact, where the logarithm
// of the exponential would round twice, and three calls fewer a subject.
inline void derive_power(std::size_t n, const lms_params* p, const double* ln_m, const double* observed,
                         measure_result* const* out) noexcept {
    double low[max_measures], high[max_measures];
    for (std::size_t k = 0; k < n; ++k) {
        const double spread = limit_z * p[k].l * p[k].s;
        low[k] = std::log(1.0 - spread);
        high[k] = std::log(1.0 + spread);
    }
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

struct evaluation_plan {
    static constexpr int no_grid = max_measures;  // an index without offsets
    struct slot {
        const measure_definition* measure;
        std::uint8_t position;  // in the selection: where its value comes from and its results go
        std::uint8_t grid;      // of grids, or no_grid
    };
    const equation_set* set;
    int count;        // the selection's
    int power_count;  // the first power_count slots are of the power form, the rest exact
    int grid_count;
    std::array<detail::offset_grid, max_measures> grids;  // the distinct tables of the indices
    std::array<slot, max_measures> slots;                 // in the order of computation
};

constexpr evaluation_plan plan_of(const equation_set& set, const measure_selection& selection) noexcept {
    evaluation_plan plan{&set, selection.count, 0, 0, {}, {}};
    // The power-form indices first, then the exact ones, each in the order
    // of the selection.
    int n = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const lms_form form = pass == 0 ? lms_form::power : lms_form::exact;
        for (int i = 0; i < selection.count; ++i) {
            const measure_definition& d = set.measures[selection.measures[static_cast<std::size_t>(i)]];
            if (d.form != form) continue;
            // The index's table: one of the plan's grids, shared by every
            // index on the same table; none for an index without offsets.
            int grid = evaluation_plan::no_grid;
            if (d.grid.rows > 0) {
                grid = 0;
                while (grid < plan.grid_count && plan.grids[static_cast<std::size_t>(grid)] != d.grid) ++grid;
                if (grid == plan.grid_count) plan.grids[static_cast<std::size_t>(plan.grid_count++)] = d.grid;
            }
            plan.slots[static_cast<std::size_t>(n++)] = {&d, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(grid)};
        }
        if (pass == 0) plan.power_count = n;
    }
    return plan;
}

// The indices with results are computed step by step across the indices:
// every math-library call is then followed by calls that do not wait for
// its result, and the processor overlaps them.
inline evaluation evaluate_subject(const subject_inputs& in, const evaluation_plan& plan) noexcept {
    // Only the statuses are set for every index; results only where it is ok.
    evaluation e;
    e.count = plan.count;
    const std::optional<sex> s = decode_sex(in.sex_value);
    if (!s || in.age != in.age) {
        const evaluation_status none = !s ? evaluation_status::invalid_sex : evaluation_status::age_not_a_number;
        for (std::size_t i = 0; i < static_cast<std::size_t>(plan.count); ++i) e.status[i] = none;
        return e;
    }
    const ethnic_group group = decode_group(in.ethnic_value);
    const auto g = static_cast<std::size_t>(group);
    const auto sx = static_cast<std::size_t>(*s);
    const detail::covariates x{1.0, std::log(in.height), in.height, std::log(in.age), in.age};
    // The age's bracket on each table, once.
    detail::age_bracket brackets[max_measures + 1];
    for (std::size_t t = 0; t < static_cast<std::size_t>(plan.grid_count); ++t)
        brackets[t] = detail::find_age_bracket(in.age, plan.grids[t]);
    brackets[evaluation_plan::no_grid] = {detail::bracket_kind::below, 0};

    // The sums of the indices with results, those of the power form first.
    double m_sum[max_measures], s_sum[max_measures], observed[max_measures];
    detail::lms_params p[max_measures];
    measure_result* out[max_measures];
    std::size_t n = 0, n_power = 0;
    for (std::size_t j = 0; j < static_cast<std::size_t>(plan.count); ++j) {
        const evaluation_plan::slot& slot = plan.slots[j];
        const measure_definition& d = *slot.measure;
        const evaluation_status status = detail::coverage_of(d, in.age, in.height, group);
        e.status[slot.position] = status;
        if (status != evaluation_status::ok) continue;
        const detail::lms_equation& eq = d.equations[sx];
        const detail::age_bracket bracket = brackets[slot.grid];
        m_sum[n] = detail::sum_of(eq.m, x, g, d.grid, bracket, in.age);
        s_sum[n] = detail::sum_of(eq.s, x, g, d.grid, bracket, in.age);
        p[n].l = detail::sum_of(eq.l, x, g, d.grid, bracket, in.age);
        observed[n] = in.measured[slot.position];
        out[n] = &e.results[slot.position];
        ++n;
        if (j < static_cast<std::size_t>(plan.power_count)) n_power = n;
    }
    if (n == 0) return e;
    for (std::size_t k = 0; k < n; ++k) p[k].s = std::exp(s_sum[k]);
    for (std::size_t k = 0; k < n; ++k) p[k].m = std::exp(m_sum[k]);

    detail::derive_power(n_power, p, m_sum, observed, out);
    detail::derive_exact(n - n_power, p + n_power, observed + n_power, out + n_power);
    return e;
}

inline evaluation evaluate_subject(const subject_inputs& in, const equation_set& set,
                                   const measure_selection& selection) noexcept {
    return evaluate_subject(in, plan_of(set, selection));
}

inline evaluation evaluate_subject(const subject_inputs& in, const equation_set& set) noexcept {
    return evaluate_subject(in, set, default_selection(set));
}

inline evaluation evaluate_subject(const subject_inputs& in) noexcept {
    return evaluate_subject(in, default_equation_set);
}

}  // namespace tarvik
