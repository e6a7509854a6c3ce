// Evaluation of one subject: seven inputs in, twelve results (or none) out.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "age_grid.h"
#include "lms_equations.h"

namespace tarvik {

// The seven inputs of one observation, in variable order.
struct subject_inputs {
    double age;           // years
    double sex_value;     // 1 male, 2 female
    double height;        // centimetres
    double ethnic_value;  // 1 Caucasian, 2 African-American, 3 NE Asian, 4 SE Asian, 5 other/mixed
    double fev1;          // litres
    double fvc;           // litres
    double fev1_fvc;      // fraction
};

// The twelve results, in variable order: for FEV1, FVC and FEV1/FVC in turn,
// predicted, z-score, lower and upper limit of normal.
struct subject_results {
    std::array<measure_result, measure_count> by_measure;

    constexpr const measure_result& operator[](measure m) const noexcept {
        return by_measure[static_cast<std::size_t>(m)];
    }
    constexpr std::array<double, 12> values() const noexcept {
        std::array<double, 12> v{};
        for (int i = 0; i < measure_count; ++i) {
            const measure_result& r = by_measure[static_cast<std::size_t>(i)];
            v[static_cast<std::size_t>(4 * i + 0)] = r.predicted;
            v[static_cast<std::size_t>(4 * i + 1)] = r.z_score;
            v[static_cast<std::size_t>(4 * i + 2)] = r.lln;
            v[static_cast<std::size_t>(4 * i + 3)] = r.uln;
        }
        return v;
    }
};

// Why an evaluation has results or not.
enum class evaluation_status : std::uint8_t {
    ok,           // results computed
    invalid_sex,  // sex code neither 1 nor 2
    age_below_3,  // age below the first grid age: the equations do not cover it
};

struct evaluation {
    evaluation_status status;
    subject_results results;  // meaningful only when status is ok
};

// A raw code value stands for code when code <= value < code + 1, that is when
// it rounds down to code. A value that is not a number, or far outside the
// int32 range, matches no code. Deciding it by comparison needs no rounding
// and no conversion to int, which would be undefined out of range.
constexpr bool has_code(double value, std::int32_t code) noexcept {
    return value >= static_cast<double>(code) && value < static_cast<double>(code) + 1.0;
}

inline std::optional<sex> decode_sex(double sex_value) noexcept {
    if (has_code(sex_value, 1)) return sex::male;
    if (has_code(sex_value, 2)) return sex::female;
    return std::nullopt;
}

inline group_flags decode_groups(double ethnic_value) noexcept {
    group_flags g{0, 0, 0, 0};
    if (has_code(ethnic_value, 2)) g.african_american = 1;
    if (has_code(ethnic_value, 3)) g.ne_asian = 1;
    if (has_code(ethnic_value, 4)) g.se_asian = 1;
    if (has_code(ethnic_value, 5)) g.other_mixed = 1;
    return g;
}

namespace detail {

// f(0), f(1), f(2): one step for each measure, written out rather than
// looped so that no loop counter sits between the calls.
template <class Step>
inline void for_each_measure(Step step) noexcept {
    static_assert(measure_count == 3);
    step(0);
    step(1);
    step(2);
}

// The group terms of the three equations of a sex, by group_index: built
// once, at compile time, so that the evaluation reads each with one load.
struct equation_group_terms {
    double m[5];
    double s[5];
};

template <sex S>
constexpr std::array<equation_group_terms, measure_count> make_group_terms() noexcept {
    std::array<equation_group_terms, measure_count> t{};
    for (int i = 0; i < measure_count; ++i) {
        const lms_equation& eq = equation_for(S, static_cast<measure>(i));
        for (unsigned k = 0; k < 5; ++k) {
            t[static_cast<std::size_t>(i)].m[k] = group_term(eq.m.groups, k);
            t[static_cast<std::size_t>(i)].s[k] = group_term(eq.s.groups, k);
        }
    }
    return t;
}

template <sex S>
inline constexpr std::array<equation_group_terms, measure_count> group_terms = make_group_terms<S>();

// The twelve results of a subject of sex S inside the tables (age 3 and
// above). Each is the value derive_result(compute_lms(...), observed) gives
// for its measure, formula for formula; only the order in which the three
// independent measures are worked through differs. Their steps are
// interleaved, so that each math-library call is followed by calls of the
// other measures that do not wait for its result: the processor overlaps
// them instead of stalling on each measure's chain of dependent calls. The
// sex is a template argument so that the three equations, and the table
// columns they read, are constants of the code.
template <sex S>
inline subject_results evaluate_in_tables(const group_flags& groups, age_bracket bracket,
                                          const subject_inputs& in) noexcept {
    const log_terms x = make_log_terms(in.age, in.height);
    const double observed[measure_count] = {in.fev1, in.fvc, in.fev1_fvc};
    lms_sums sums[measure_count];
    lms_params p[measure_count];
    double ln_low[measure_count], ln_high[measure_count], ln_m[measure_count], z[measure_count];
    const unsigned k = group_index(groups);
    for_each_measure([&](int i) {
        const equation_group_terms& terms = group_terms<S>[static_cast<std::size_t>(i)];
        sums[i] = compute_lms_sums(equation_for(S, static_cast<measure>(i)), x, terms.m[k], terms.s[k], bracket);
    });
    // S first: its sum needs only ln(age), which is ready before ln(height).
    for_each_measure([&](int i) {
        p[i].l = sums[i].l;
        p[i].s = std::exp(sums[i].s_sum);
    });
    for_each_measure([&](int i) { p[i].m = std::exp(sums[i].m_sum); });
    for_each_measure([&](int i) {
        const double spread = limit_spread(p[i]);
        ln_low[i] = std::log(1.0 - spread);
        ln_high[i] = std::log(1.0 + spread);
    });
    for_each_measure([&](int i) { ln_m[i] = std::log(p[i].m); });
    for_each_measure([&](int i) { z[i] = z_score(p[i], observed[i]); });
    subject_results r;
    for_each_measure([&](int i) {
        r.by_measure[static_cast<std::size_t>(i)] = {p[i].m, z[i], limit_of_normal(ln_m[i], ln_low[i], p[i].l),
                                                     limit_of_normal(ln_m[i], ln_high[i], p[i].l)};
    });
    return r;
}

}  // namespace detail

// Twelve results for a subject whose sex code is 1 or 2 and whose age is not
// below 3.0, none otherwise. Age, height and the measured values are used as
// numbers whatever they hold: an age that is not a number gives NaN results.
inline evaluation evaluate_subject(const subject_inputs& in) noexcept {
    const std::optional<sex> s = decode_sex(in.sex_value);
    const group_flags groups = decode_groups(in.ethnic_value);
    const age_bracket bracket = find_age_bracket(in.age);
    if (!s) return {evaluation_status::invalid_sex, {}};
    if (bracket.kind == bracket_kind::below) return {evaluation_status::age_below_3, {}};
    if (*s == sex::male) return {evaluation_status::ok, detail::evaluate_in_tables<sex::male>(groups, bracket, in)};
    return {evaluation_status::ok, detail::evaluate_in_tables<sex::female>(groups, bracket, in)};
}

}  // namespace tarvik
