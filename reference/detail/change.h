// Change over time between two tests of one subject: the interval, the change
// of each z-score, the conditional change score of FEV1 for children, and
// for adults the change per year of FEV1 (mL) and of FEV1Q. Written once,
// here, so that every host computes the same; a host only pairs each test
// with the same subject's previous one (ordered by time).
//
//   interval    years between the tests: days / 365.25 between test dates,
//               or the difference of the ages
//   z change    z - z_previous, for each measure with a z-score
//   ccs         the conditional change score of FEV1 z-scores:
//                 r   = 0.642 - 0.04 x interval + 0.020 x age_previous
//                 ccs = (z - r x z_previous) / sqrt(1 - r^2)
//               defined only where the correlation was derived: age at the
//               previous test at least 6 and below 18, interval 0.25 to 5
//               years (both ends in), and r below 1. The change it shows:
//               decline below -1.96, improvement above 1.96, none otherwise
//   FEV1Q       FEV1 in litres / 0.5 (men) or / 0.4 (women), from age 18
//   per year    for adults (18 or more at both tests): 1000 x (FEV1 -
//               FEV1_previous) / interval in mL per year, and (FEV1Q -
//               FEV1Q_previous) / interval
//
// Missing values are NaN here, in and out (a host turns its own missing
// values into NaN first); a result that cannot be formed is NaN.
// Everything is noexcept, allocates nothing and keeps no state.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace tarvik::change {

inline constexpr double days_per_year = 365.25;
inline constexpr double adult_age = 18.0;  // years, at both tests for the change per year

// The correlation of the FEV1 z-scores of two tests of a child, and its range.
inline constexpr double ccs_intercept = 0.642;
inline constexpr double ccs_per_interval_year = -0.04;
inline constexpr double ccs_per_age_year = 0.020;
inline constexpr double ccs_youngest = 6.0;     // age at the previous test, at least
inline constexpr double ccs_oldest = 18.0;      // age at the previous test, below
inline constexpr double ccs_shortest = 0.25;    // interval in years, at least
inline constexpr double ccs_longest = 5.0;      // interval in years, at most
inline constexpr double ccs_limit = 1.96;       // beyond it, a change

// FEV1Q: FEV1 in litres over the first percentile of FEV1 among adults.
inline constexpr double fev1q_male = 0.5;
inline constexpr double fev1q_female = 0.4;

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Finite, as a comparison (NaN and the infinities are not), so that it stays
// a constant expression.
constexpr bool known(double v) noexcept { return v - v == 0.0; }

constexpr double interval_from_dates(double test_day, double previous_test_day) noexcept {
    if (!known(test_day) || !known(previous_test_day)) return nan;
    return (test_day - previous_test_day) / days_per_year;
}

constexpr double interval_from_ages(double age, double previous_age) noexcept {
    if (!known(age) || !known(previous_age)) return nan;
    return age - previous_age;
}

constexpr double z_change(double z, double previous_z) noexcept {
    if (!known(z) || !known(previous_z)) return nan;
    return z - previous_z;
}

// Why a conditional change score is missing; given when it is not. The
// first that applies, in this order.
enum class ccs_reason : std::uint8_t {
    given,
    age_missing,         // no age at the previous test
    age_below,           // age at the previous test below 6
    age_above,           // age at the previous test 18 or more
    interval_missing,
    interval_below,      // below 0.25 years
    interval_above,      // above 5 years
    correlation_at_1,    // r not below 1 (nor above -1)
    z_missing,           // a FEV1 z-score missing, of this test or the previous
};
inline constexpr int ccs_reason_count = 9;

struct ccs_outcome {
    double score = nan;
    ccs_reason reason = ccs_reason::z_missing;
};

constexpr double ccs_correlation(double interval, double previous_age) noexcept {
    return ccs_intercept + ccs_per_interval_year * interval + ccs_per_age_year * previous_age;
}

// The score from the correlation itself: missing when 1 - r^2 is not
// positive (r at 1 or beyond), or a z-score is missing.
inline ccs_outcome ccs_with_correlation(double z, double previous_z, double r) noexcept {
    if (!(r < 1.0 && r > -1.0)) return {nan, ccs_reason::correlation_at_1};
    if (!known(z) || !known(previous_z)) return {nan, ccs_reason::z_missing};
    return {(z - r * previous_z) / std::sqrt(1.0 - r * r), ccs_reason::given};
}

inline ccs_outcome conditional_change_score(double z, double previous_z, double interval,
                                            double previous_age) noexcept {
    if (!known(previous_age)) return {nan, ccs_reason::age_missing};
    if (previous_age < ccs_youngest) return {nan, ccs_reason::age_below};
    if (!(previous_age < ccs_oldest)) return {nan, ccs_reason::age_above};
    if (!known(interval)) return {nan, ccs_reason::interval_missing};
    if (interval < ccs_shortest) return {nan, ccs_reason::interval_below};
    if (interval > ccs_longest) return {nan, ccs_reason::interval_above};
    return ccs_with_correlation(z, previous_z, ccs_correlation(interval, previous_age));
}

// The change a score shows; the value is its code.
enum class ccs_change : std::int8_t { decline = -1, none = 0, improvement = 1 };
// By code: ccs_change_words[code + 1].
inline constexpr std::array<std::string_view, 3> ccs_change_words = {"decline", "none", "improvement"};

constexpr std::optional<ccs_change> ccs_change_of(double ccs) noexcept {
    if (!known(ccs)) return std::nullopt;
    if (ccs < -ccs_limit) return ccs_change::decline;
    if (ccs > ccs_limit) return ccs_change::improvement;
    return ccs_change::none;
}

constexpr bool is_adult(double age) noexcept { return known(age) && age >= adult_age; }

// FEV1Q of an adult; NaN for a child, an unknown age or sex (the sex code
// rounded down, 1 male, 2 female, as the equations read it), or a missing
// FEV1.
constexpr double fev1q(double fev1_litres, double sex_value, double age) noexcept {
    if (!is_adult(age) || !known(fev1_litres)) return nan;
    if (sex_value >= 1.0 && sex_value < 2.0) return fev1_litres / fev1q_male;
    if (sex_value >= 2.0 && sex_value < 3.0) return fev1_litres / fev1q_female;
    return nan;
}

// Whether the change per year is formed: both tests of adults, both values
// and a positive interval known.
constexpr bool per_year_formed(double value, double previous_value, double interval, double age,
                               double previous_age) noexcept {
    return is_adult(age) && is_adult(previous_age) && known(value) && known(previous_value) && known(interval) &&
           interval > 0.0;
}

constexpr double fev1_ml_per_year(double fev1_litres, double previous_fev1_litres, double interval, double age,
                                  double previous_age) noexcept {
    if (!per_year_formed(fev1_litres, previous_fev1_litres, interval, age, previous_age)) return nan;
    return 1000.0 * (fev1_litres - previous_fev1_litres) / interval;
}

constexpr double fev1q_per_year(double fev1q_now, double previous_fev1q, double interval, double age,
                                double previous_age) noexcept {
    if (!per_year_formed(fev1q_now, previous_fev1q, interval, age, previous_age)) return nan;
    return (fev1q_now - previous_fev1q) / interval;
}

}  // namespace tarvik::change
