// The registry's look-ups and evaluate_subject. Included by
// tarvik_reference.h, after the registry.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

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
// Each quotient is formed well before the call or store that reads it, so
// that no division waits at the head of the processor's window for the
// call just before it (the power's z-score division is left to the end).
inline void derive_power(std::size_t n, const lms_params* p, const double* ln_m, const double* observed,
                         measure_result* const* out) noexcept {
    double low[max_measures], high[max_measures], ratio[max_measures], power[max_measures];
    for (std::size_t k = 0; k < n; ++k) ratio[k] = observed[k] / p[k].m;
    for (std::size_t k = 0; k < n; ++k) {
        const double spread = limit_z * p[k].l * p[k].s;
        low[k] = std::log(1.0 - spread);
        high[k] = std::log(1.0 + spread);
    }
    for (std::size_t k = 0; k < n; ++k) power[k] = std::pow(ratio[k], p[k].l);
    for (std::size_t k = 0; k < n; ++k) {
        low[k] = ln_m[k] + low[k] / p[k].l;
        high[k] = ln_m[k] + high[k] / p[k].l;
    }
    for (std::size_t k = 0; k < n; ++k) {
        measure_result& r = *out[k];
        r.lln = std::exp(low[k]);
        r.uln = std::exp(high[k]);
    }
    for (std::size_t k = 0; k < n; ++k) {
        measure_result& r = *out[k];
        r.predicted = p[k].m;
        r.z_score = (power[k] - 1.0) / (p[k].l * p[k].s);
        r.percent_predicted = 100.0 * ratio[k];
    }
}

// The same in the exact form: log1p(-/+ spread), ln(observed / M), expm1,
// M x exp of the quotients, and the L = 0 limits.
inline void derive_exact(std::size_t n, const lms_params* p, const double* observed,
                         measure_result* const* out) noexcept {
    double low[max_measures], high[max_measures], ratio[max_measures], ln_ratio[max_measures];
    for (std::size_t k = 0; k < n; ++k) ratio[k] = observed[k] / p[k].m;
    for (std::size_t k = 0; k < n; ++k) {
        const double spread = limit_z * p[k].l * p[k].s;
        low[k] = std::log1p(-spread);
        high[k] = std::log1p(spread);
    }
    for (std::size_t k = 0; k < n; ++k) ln_ratio[k] = std::log(ratio[k]);
    for (std::size_t k = 0; k < n; ++k) {
        const double l = p[k].l;
        if (l == 0.0) {
            low[k] = -limit_z * p[k].s;
            high[k] = limit_z * p[k].s;
        } else {
            low[k] = low[k] / l;
            high[k] = high[k] / l;
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        measure_result& r = *out[k];
        const double l = p[k].l;
        r.z_score = l == 0.0 ? ln_ratio[k] / p[k].s : std::expm1(l * ln_ratio[k]) / (l * p[k].s);
    }
    for (std::size_t k = 0; k < n; ++k) {
        measure_result& r = *out[k];
        r.predicted = p[k].m;
        r.percent_predicted = 100.0 * ratio[k];
        r.lln = p[k].m * std::exp(low[k]);
        r.uln = p[k].m * std::exp(high[k]);
    }
}

}  // namespace detail

struct evaluation_plan {
    static constexpr int no_grid = max_measures;  // an index without offsets
    // Ages and groups an index covers; indices covering alike share one, and
    // a subject's status for them is decided once.
    struct coverage {
        double age_min, age_max;
        std::uint8_t groups;
        constexpr bool operator==(const coverage&) const noexcept = default;
    };
    struct slot {
        const measure_definition* measure;
        std::uint8_t position;  // in the selection: where its value comes from and its results go
        std::uint8_t grid;      // of grids, or no_grid
        std::uint8_t coverage;  // of coverages
        // Whether any of its sums, for either sex, has a height or age
        // coefficient other than +0.0 (else those terms are left out where
        // the subject's height and age are finite).
        bool height_age_terms;
    };
    const equation_set* set;
    int count;        // the selection's
    int power_count;  // the first power_count slots are of the power form, the rest exact
    int grid_count;
    int coverage_count;
    std::array<detail::offset_grid, max_measures> grids;  // the distinct tables of the indices
    std::array<coverage, max_measures> coverages;          // the distinct coverages of the indices
    std::array<slot, max_measures> slots;                  // in the order of computation
};

namespace detail {

// +0.0 itself: every bit clear.
constexpr bool plus_zero(double v) noexcept { return std::bit_cast<std::uint64_t>(v) == 0; }

constexpr bool has_height_age_terms(const measure_definition& d) noexcept {
    for (const lms_equation& eq : d.equations)
        for (const sum_equation* e : {&eq.m, &eq.s, &eq.l})
            if (!plus_zero(e->coefficients[static_cast<std::size_t>(covariate::height)]) ||
                !plus_zero(e->coefficients[static_cast<std::size_t>(covariate::age)]))
                return true;
    return false;
}

// Where a subject's age lies on one of the plan's tables, as every offset
// column of that table is read: ((c[next] - c[row]) x from_row) / step +
// c[row]. At and above the last grid age row = next = the last row and
// from_row = 0, which reads the last row's value (plus +0.0). Below the
// table no index has results (its coverage starts on the table), so that
// case is never read.
struct table_point {
    int row, next;
    double from_row;
};

constexpr table_point point_on(double age, const offset_grid& g) noexcept {
    const age_bracket b = find_age_bracket(age, g);
    if (b.kind == bracket_kind::row) return {b.row, b.row + 1, age - g.age(b.row)};
    return {g.last_row(), g.last_row(), 0.0};
}

constexpr double offset_at(offset_column c, const table_point& p) noexcept {
    return ((c[p.next] - c[p.row]) * p.from_row) / age_grid_step + c[p.row];
}

// sum_of at a table point. Where Full is false the height and age terms are
// left out: the caller knows both coefficients are +0.0 and height and age
// finite, so each would add +0.0, which changes no sum but the sign of a
// zero one (and exp(+-0) = 1; an L of +-0 has NaN z-scores and limits in
// the power form and the L = 0 branch in the exact form either way).
template <bool Full>
constexpr double sum_at(const sum_equation& e, const covariates& x, std::size_t group, const table_point& p) noexcept {
    const auto c = [&](covariate k) { return e.coefficients[static_cast<std::size_t>(k)]; };
    const auto v = [&](covariate k) { return x[static_cast<std::size_t>(k)]; };
    double sum = v(covariate::ln_height) * c(covariate::ln_height) + c(covariate::one);
    sum += v(covariate::ln_age) * c(covariate::ln_age);
    if constexpr (Full) {
        sum += v(covariate::height) * c(covariate::height);
        sum += v(covariate::age) * c(covariate::age);
    }
    sum += e.groups[group];
    return sum + (e.offset == nullptr ? 0.0 : offset_at(e.offset, p));
}

}  // namespace detail

constexpr evaluation_plan plan_of(const equation_set& set, const measure_selection& selection) noexcept {
    evaluation_plan plan{&set, selection.count, 0, 0, 0, {}, {}, {}};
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
            const evaluation_plan::coverage cov{d.age_min, d.age_max, d.groups};
            int k = 0;
            while (k < plan.coverage_count && !(plan.coverages[static_cast<std::size_t>(k)] == cov)) ++k;
            if (k == plan.coverage_count) plan.coverages[static_cast<std::size_t>(plan.coverage_count++)] = cov;
            plan.slots[static_cast<std::size_t>(n++)] = {&d, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(grid),
                                                         static_cast<std::uint8_t>(k), detail::has_height_age_terms(d)};
        }
        if (pass == 0) plan.power_count = n;
    }
    return plan;
}

// The indices with results are computed step by step across the indices:
// every math-library call is then followed by calls that do not wait for
// its result, and the processor overlaps them. What the plan fixes (the
// order, the tables, the coverages, which sums have height and age terms)
// is not looked at again per subject.
inline evaluation evaluate_subject(const subject_inputs& in, const evaluation_plan& plan) noexcept {
    // Only the statuses are set for every index; results only where it is ok.
    evaluation e;
    e.count = plan.count;
    // decode_sex without a branch on which of the two codes it is: the
    // sexes of a pass come in no order a branch could predict.
    const bool female = has_code(in.sex_value, 2);
    const bool valid = female | has_code(in.sex_value, 1);
    if (!valid || in.age != in.age) {
        const evaluation_status none = !valid ? evaluation_status::invalid_sex : evaluation_status::age_not_a_number;
        for (std::size_t i = 0; i < static_cast<std::size_t>(plan.count); ++i) e.status[i] = none;
        return e;
    }
    const ethnic_group group = decode_group(in.ethnic_value);
    const auto g = static_cast<std::size_t>(group);
    const std::size_t sx = female ? 1 : 0;  // by sex: male, female
    const detail::covariates x{1.0, std::log(in.height), in.height, std::log(in.age), in.age};
    // The status of each coverage, once.
    evaluation_status by_coverage[max_measures];
    for (std::size_t k = 0; k < static_cast<std::size_t>(plan.coverage_count); ++k) {
        const evaluation_plan::coverage& c = plan.coverages[k];
        evaluation_status status = evaluation_status::ok;
        if (in.age < c.age_min)
            status = evaluation_status::age_below_range;
        else if (in.age > c.age_max)
            status = evaluation_status::age_above_range;
        else if (!(in.height > 0.0))
            status = evaluation_status::height_not_positive;
        else if (((static_cast<unsigned>(c.groups) >> static_cast<unsigned>(group)) & 1u) == 0)
            status = evaluation_status::group_not_covered;
        by_coverage[k] = status;
    }
    // The age's point on each table, once.
    detail::table_point points[max_measures + 1];
    for (std::size_t t = 0; t < static_cast<std::size_t>(plan.grid_count); ++t)
        points[t] = detail::point_on(in.age, plan.grids[t]);
    points[evaluation_plan::no_grid] = {0, 0, 0.0};
    const bool finite = in.height < std::numeric_limits<double>::infinity() &&
                        in.age < std::numeric_limits<double>::infinity();

    // The sums of the indices with results, those of the power form first.
    double m_sum[max_measures], s_sum[max_measures], observed[max_measures];
    detail::lms_params p[max_measures];
    measure_result* out[max_measures];
    std::size_t n = 0, n_power = 0;
    for (std::size_t j = 0; j < static_cast<std::size_t>(plan.count); ++j) {
        const evaluation_plan::slot& slot = plan.slots[j];
        const evaluation_status status = by_coverage[slot.coverage];
        e.status[slot.position] = status;
        if (status != evaluation_status::ok) continue;
        const detail::lms_equation& eq = slot.measure->equations[sx];
        const detail::table_point& at = points[slot.grid];
        if (!finite || slot.height_age_terms) {
            m_sum[n] = detail::sum_at<true>(eq.m, x, g, at);
            s_sum[n] = detail::sum_at<true>(eq.s, x, g, at);
            p[n].l = detail::sum_at<true>(eq.l, x, g, at);
        } else {
            m_sum[n] = detail::sum_at<false>(eq.m, x, g, at);
            s_sum[n] = detail::sum_at<false>(eq.s, x, g, at);
            p[n].l = detail::sum_at<false>(eq.l, x, g, at);
        }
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
