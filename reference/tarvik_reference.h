// Spirometry reference values for one subject: the predicted value, z-score
// and limits of normal of FEV1, FVC and FEV1/FVC, from either of two sets of
// LMS reference equations:
//
//   equations_2012  the 2012 all-age, multi-ethnic equations (the default);
//                   they take the ethnic group into account
//   equations_2022  the 2022 race-neutral equations: one set for everyone;
//                   the ethnic value is not used
//
// Everything here is noexcept, allocates nothing and keeps no state; the
// coefficients and offset tables are constant data. The pieces behind
// evaluate_subject (the age grid, the equations) live in tarvik::detail.
//
// Input domain and what lies outside it:
//  - age in years. 3.0 up to 95.0 reads the offset tables, interpolated
//    between quarter-year rows. 95.0 and above uses the 95-year offsets with
//    the subject's own ln(age) (never extrapolated). Below 3.0: no results
//    (age_below_3). An age that is not a number gives NaN results.
//  - sex_value: 1 male, 2 female, decided by rounding down (1.9 is male);
//    anything else, NaN and infinities included: no results (invalid_sex).
//  - height in centimetres. Not above 0 (0, negative, NaN): no results
//    (height_not_positive). An infinite height gives non-finite results.
//  - ethnic_value (2012 set only), rounded down: 1 Caucasian, 2
//    African-American, 3 North-East Asian, 4 South-East Asian, 5 other or
//    mixed; every other value, NaN and infinities included, is group 1.
//  - fev1, fvc in litres, fev1_fvc as a fraction (0.8, not 80). They enter
//    only the z-scores: 0 gives a finite z-score, a negative value or NaN a
//    NaN z-score, an absurdly large value may give +inf.
// The status is decided in the order invalid_sex, age_below_3,
// height_not_positive. With status ok all twelve results are computed; for
// sex 1 or 2, ages 3 to 120, heights 50 to 250 cm the predicted values and
// limits are finite with lln < predicted < uln.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarvik {

enum class sex : std::uint8_t { male, female };
enum class measure : std::uint8_t { fev1, fvc, fev1_fvc };
inline constexpr int measure_count = 3;

// The ethnic groups of the 2012 equations; caucasian is the reference group.
enum class ethnic_group : std::uint8_t { caucasian, african_american, ne_asian, se_asian, other_mixed };
inline constexpr int ethnic_group_count = 5;

// The seven inputs of one observation, in variable order.
struct subject_inputs {
    double age;           // years
    double sex_value;     // 1 male, 2 female
    double height;        // centimetres
    double ethnic_value;  // 1 to 5, see ethnic_group; not used by the 2022 set
    double fev1;          // litres
    double fvc;           // litres
    double fev1_fvc;      // fraction
};

struct measure_result {
    double predicted;
    double z_score;
    double lln;  // lower limit of normal, 5th percentile
    double uln;  // upper limit of normal, 95th percentile
};

// The twelve results: for FEV1, FVC and FEV1/FVC in turn, predicted, z-score,
// lower and upper limit of normal.
struct subject_results {
    std::array<measure_result, measure_count> by_measure;

    constexpr const measure_result& operator[](measure m) const noexcept {
        return by_measure[static_cast<std::size_t>(m)];
    }
    constexpr std::array<double, 12> values() const noexcept {
        std::array<double, 12> v{};
        std::size_t i = 0;
        for (const measure_result& r : by_measure) {
            v[i++] = r.predicted;
            v[i++] = r.z_score;
            v[i++] = r.lln;
            v[i++] = r.uln;
        }
        return v;
    }
};

enum class evaluation_status : std::uint8_t {
    ok,                   // twelve results computed
    invalid_sex,          // sex code neither 1 nor 2
    age_below_3,          // below the first age of the tables
    height_not_positive,  // height 0, negative or not a number
};

struct evaluation {
    evaluation_status status;
    subject_results results;  // meaningful only when status is ok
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

constexpr ethnic_group decode_group(double ethnic_value) noexcept {
    if (has_code(ethnic_value, 2)) return ethnic_group::african_american;
    if (has_code(ethnic_value, 3)) return ethnic_group::ne_asian;
    if (has_code(ethnic_value, 4)) return ethnic_group::se_asian;
    if (has_code(ethnic_value, 5)) return ethnic_group::other_mixed;
    return ethnic_group::caucasian;
}

// An equation set: its offset table and six LMS equations (lms_equations.h).
struct equation_set;

// The twelve results of one subject under the given equation set, or the
// reason there are none.
inline evaluation evaluate_subject(const subject_inputs& in, const equation_set& equations) noexcept;

// The same under the 2012 equations.
inline evaluation evaluate_subject(const subject_inputs& in) noexcept;

}  // namespace tarvik

// The definitions, in the order they build on each other.
#include "detail/age_grid.h"          // IWYU pragma: export
#include "detail/lms_equations.h"     // IWYU pragma: export
#include "detail/equation_sets.h"     // IWYU pragma: export
#include "detail/evaluate_subject.h"  // IWYU pragma: export
