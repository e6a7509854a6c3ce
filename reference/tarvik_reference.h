// Lung-function reference values for one subject: for each index asked for,
// the predicted value, z-score, limits of normal and percent predicted, from
// one of the equation sets of the registry (generated/registry.h, generated from
// the set folders under data/):
//
//   equations_2012  the 2012 all-age, multi-ethnic equations (the default):
//                   fev1 fvc fev1fvc fef2575 fef75 fev075 fev075fvc; they
//                   take the ethnic group into account
//   equations_2017  the 2017 transfer-factor equations (as corrected in
//                   2020): tlco dlco kcosi kcotr va, ages 5 to 85
//   equations_2021  the 2021 lung-volume equations: frc tlc rv rvtlc erv ic
//                   vc, ages 5 to 80, each with its own covariates
//   equations_2022  the 2022 race-neutral equations: fev1 fvc fev1fvc
// The last three are one set for everyone; the ethnic value is not used.
//
// And the interpretation of the results (detail/interpretation.h): the grade
// of a z-score, the spirometric pattern, the bronchodilator response, the
// flags above the upper limit, the lung-volume findings and the pattern with
// TLC; and the haemoglobin correction of the transfer factor
// (detail/haemoglobin.h).
//
// Everything here is noexcept, allocates nothing and keeps no state; the
// coefficients and offset tables are constant data. The pieces behind
// evaluate_subject (the age grid, the equations) live in tarvik::detail.
//
// Input domain and what lies outside it, per index:
//  - age in years, inside the index's coverage (3 to 95 and above for FEV1,
//    FVC and FEV1/FVC; 3 to 90 for the FEF indices; 3 to 7 for FEV0.75 and
//    FEV0.75/FVC; 5 to 85 for the 2017 set, 5 to 80 for the 2021 set).
//    Offsets are interpolated between quarter-year rows; above
//    the last row of a table that the coverage does not end at (95 for the
//    main tables) the last row is held and the subject's own ln(age) used.
//    Below the coverage: age_below_range; above it: age_above_range; not a
//    number: age_not_a_number (no results for any index).
//  - sex_value: 1 male, 2 female, decided by rounding down (1.9 is male);
//    anything else, NaN and infinities included: no results (invalid_sex).
//  - height in centimetres. Not above 0 (0, negative, NaN): no results
//    (height_not_positive). An infinite height gives non-finite results.
//  - ethnic_value (sets with groups only), rounded down: 1 Caucasian, 2
//    African-American, 3 North-East Asian, 4 South-East Asian, 5 other or
//    mixed; every other value, NaN and infinities included, is group 1. An
//    index published for some groups only gives group_not_covered for the
//    others.
//  - the measured values, one per index asked for, in that order, in the
//    index's unit (litres, L/s, a fraction: 0.8, not 80; RV/TLC in percent;
//    the transfer indices in their own units). They enter only the
//    z-score and percent predicted: 0 gives a finite z-score, a negative value
//    or NaN a NaN z-score, an absurdly large value may give +inf.
// An index's status is decided in the order invalid_sex, age_not_a_number,
// age_below_range, age_above_range, height_not_positive, group_not_covered.
// With status ok all five results of the index are computed; for sex 1 or 2,
// ages inside the coverage up to 120, heights 50 to 250 cm the predicted
// values and limits are finite with lln < predicted < uln.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace tarvik {

enum class sex : std::uint8_t { male, female };

// The ethnic groups of the 2012 equations; caucasian is the reference group.
enum class ethnic_group : std::uint8_t { caucasian, african_american, ne_asian, se_asian, other_mixed };
inline constexpr int ethnic_group_count = 5;

// The most indices one set has, and so the most one evaluation computes.
inline constexpr int max_measures = 8;

// The inputs of one observation: the subject, then one measured value per
// index asked for, in the order asked.
struct subject_inputs {
    double age;           // years
    double sex_value;     // 1 male, 2 female
    double height;        // centimetres
    double ethnic_value;  // 1 to 5, see ethnic_group; not used by a set without groups
    std::array<double, max_measures> measured;
};

struct measure_result {
    double predicted;
    double z_score;
    double lln;                // lower limit of normal, 5th percentile
    double uln;                // upper limit of normal, 95th percentile
    double percent_predicted;  // 100 x measured / predicted
};

enum class evaluation_status : std::uint8_t {
    ok,                   // the index's results computed
    invalid_sex,          // sex code neither 1 nor 2
    age_not_a_number,     // the age is NaN
    age_below_range,      // below the first age the index covers
    age_above_range,      // above the last age the index covers
    height_not_positive,  // height 0, negative or not a number
    group_not_covered,    // the index was not published for the subject's group
};

// The indices of a set to compute, by their position in the set, in the
// order their measured values come and their results go.
struct measure_selection {
    int count;
    std::array<std::uint8_t, max_measures> measures;
};

// The outcome for each index of the selection, in its order.
struct evaluation {
    int count;
    std::array<evaluation_status, max_measures> status;
    std::array<measure_result, max_measures> results;  // meaningful where the status is ok

    constexpr bool any_ok() const noexcept {
        for (int i = 0; i < count; ++i)
            if (status[static_cast<std::size_t>(i)] == evaluation_status::ok) return true;
        return false;
    }
};

// A raw code value stands for code when code <= value < code + 1, that is
// when it rounds down to code. NaN, infinities and values far outside the
// int32 range match no code; no conversion to an integer takes place.
constexpr bool has_code(double value, std::int32_t code) noexcept {
    return value >= static_cast<double>(code) && value < static_cast<double>(code) + 1.0;
}

constexpr std::optional<sex> decode_sex(double sex_value) noexcept {
    if (has_code(sex_value, 1)) return sex::male;
    if (has_code(sex_value, 2)) return sex::female;
    return std::nullopt;
}

// Codes 2 to 5 are the values in [2, 6), each rounded down; every other
// value (NaN included) is group 1. Formed without a branch on the code, so
// that subjects of every group in turn cost no mispredicted branches.
constexpr ethnic_group decode_group(double ethnic_value) noexcept {
    const bool coded = (ethnic_value >= 2.0) & (ethnic_value < 6.0);
    const int code = coded ? static_cast<int>(ethnic_value) : 1;
    return static_cast<ethnic_group>(code - 1);
}
static_assert(decode_group(1.0) == ethnic_group::caucasian && decode_group(1.999) == ethnic_group::caucasian &&
              decode_group(2.0) == ethnic_group::african_american && decode_group(2.999) == ethnic_group::african_american &&
              decode_group(3.5) == ethnic_group::ne_asian && decode_group(4.0) == ethnic_group::se_asian &&
              decode_group(5.999) == ethnic_group::other_mixed && decode_group(6.0) == ethnic_group::caucasian &&
              decode_group(-3.0) == ethnic_group::caucasian && decode_group(0.0) == ethnic_group::caucasian &&
              decode_group(1e300) == ethnic_group::caucasian &&
              decode_group(std::numeric_limits<double>::quiet_NaN()) == ethnic_group::caucasian &&
              decode_group(std::numeric_limits<double>::infinity()) == ethnic_group::caucasian &&
              decode_group(-std::numeric_limits<double>::infinity()) == ethnic_group::caucasian);

// An equation set and one of its indices (lms_equations.h).
struct equation_set;
struct measure_definition;

// The set of that name ("2012"), or null.
constexpr const equation_set* find_equation_set(std::string_view name) noexcept;

// The position of the index of that name ("fef75") in the set, or -1.
constexpr int find_measure(const equation_set& set, std::string_view name) noexcept;

// Whether the index was published for the ethnic group.
constexpr bool covers(const measure_definition& d, ethnic_group g) noexcept;

// The set's default indices (2012: fev1 fvc fev1fvc; 2017: tlco kcosi va).
constexpr measure_selection default_selection(const equation_set& set) noexcept;

// A selection resolved against its set once, for evaluating many subjects
// with the same selection: the order the indices are computed in and the
// tables they read (evaluate_subject.h). Plain constant data; it refers to
// the set.
struct evaluation_plan;

constexpr evaluation_plan plan_of(const equation_set& set, const measure_selection& selection) noexcept;

// The results of the selected indices of one subject under the given set,
// or for each the reason there are none.
inline evaluation evaluate_subject(const subject_inputs& in, const evaluation_plan& plan) noexcept;
inline evaluation evaluate_subject(const subject_inputs& in, const equation_set& set,
                                   const measure_selection& selection) noexcept;

// The same for the set's default indices.
inline evaluation evaluate_subject(const subject_inputs& in, const equation_set& set) noexcept;

// The same under the default set (2012).
inline evaluation evaluate_subject(const subject_inputs& in) noexcept;

}  // namespace tarvik

// The definitions, in the order they build on each other.
#include "detail/age_grid.h"          // IWYU pragma: export
#include "detail/lms_equations.h"     // IWYU pragma: export
#include "generated/registry.h"       // IWYU pragma: export
#include "detail/evaluate_subject.h"  // IWYU pragma: export
#include "detail/interpretation.h"    // IWYU pragma: export
#include "detail/haemoglobin.h"      // IWYU pragma: export
