// Interpretation of the results as the 2022 technical standard on
// interpreting lung-function tests frames it: the grade of a z-score, the
// spirometric pattern of FEV1, FVC and FEV1/FVC, and the bronchodilator
// response. Written once, here, so that the module, the runner and the Stata
// command cannot disagree. The standard prints its grades as -1.65 to -2.5,
// -2.51 to -4.0 and below -4.1, which leaves gaps; these boundaries are
// exact, each value belonging to one grade:
//
//   grade      normal    z >= -limit_z  (limit_z = 1.644853627, the lower
//                                        limit of normal is z = -limit_z)
//              mild      -2.5 <= z < -limit_z
//              moderate  -4   <= z < -2.5
//              severe            z < -4
//   pattern    "low" is z < -limit_z; from the z-scores of FEV1, FVC, FEV1/FVC:
//              normal                     none low
//              obstruction                FEV1/FVC low, FVC not low
//              obstruction with low FVC   FEV1/FVC low, FVC low
//              PRISm                      FEV1/FVC not low, FEV1 low
//              low FVC                    FEV1/FVC, FEV1 not low, FVC low
//   response   change = 100 x (post - pre) / predicted, for FEV1 and FVC;
//              yes when either change is above 10, no when both are known
//              and neither is, missing otherwise.
//   high       z > limit_z, the upper limit of normal: for TLC, FRC, RV,
//              RV/TLC (hyperinflation, air trapping) and the transfer
//              factor the high side is the abnormal one.
//   volumes    restriction: TLC low; hyperinflation: TLC high; air
//              trapping: RV/TLC high; each yes or no, missing when the
//              z-score is.
//   kco_low    for a low TLCO only: yes when KCO is low too, no when KCO is
//              known and not low; missing otherwise (TLCO not low, or a
//              z-score missing). A low TLCO with a normal KCO points to a
//              small lung volume, with a low KCO to the gas exchange itself.
//   lung pattern, from spirometry and TLC ("low" as above; missing when a
//              z-score of FEV1/FVC, FEV1, FVC or TLC is missing):
//              mixed          FEV1/FVC low and TLC low
//              obstruction    FEV1/FVC low, TLC not low
//              restriction    TLC low, FEV1/FVC not low
//              non-specific   FEV1/FVC and TLC not low, FEV1 or FVC low
//              normal         none low
//
// A z-score that is not a finite number (NaN, or an infinity, which the
// module stores as missing) has no grade and gives no pattern. The
// spirometric patterns 3 to 5 say that FVC (or FEV1) is low, not why:
// spirometry alone cannot show restriction, only lung volumes can.
// Included by tarvik_reference.h.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvik {

// The grade of a z-score; the value is its code.
enum class grade : std::uint8_t { normal = 0, mild = 1, moderate = 2, severe = 3 };
inline constexpr std::array<std::string_view, 4> grade_words = {"normal", "mild", "moderate", "severe"};

// The spirometric pattern; the value is its code.
enum class pattern : std::uint8_t {
    normal = 1,
    obstruction = 2,
    obstruction_low_fvc = 3,
    prism = 4,  // preserved-ratio impaired spirometry
    low_fvc = 5,
};
// By code: grade_words[c], pattern_words[c - 1].
inline constexpr std::array<std::string_view, 5> pattern_words = {"normal", "obstruction", "obstruction with low FVC",
                                                                   "PRISm", "low FVC"};

// The bronchodilator response, by code: 0 no, 1 yes.
inline constexpr std::array<std::string_view, 2> response_words = {"no", "yes"};

// The pattern of spirometry with TLC; the value is its code.
enum class lung_pattern : std::uint8_t {
    normal = 1,
    obstruction = 2,
    restriction = 3,
    mixed = 4,
    non_specific = 5,
};
// By code: lung_pattern_words[c - 1].
inline constexpr std::array<std::string_view, 5> lung_pattern_words = {"normal", "obstruction", "restriction",
                                                                        "mixed", "non-specific"};

// Above this change, in percent of the predicted value, FEV1 or FVC shows a
// response.
inline constexpr double response_threshold = 10.0;

namespace detail {

// Finite and below the lower limit of normal. Written as comparisons, not
// std::isfinite, so that it stays a constant expression.
constexpr bool is_finite(double v) noexcept { return v - v == 0.0; }
constexpr bool is_low(double z) noexcept { return z < -limit_z; }
constexpr bool is_high(double z) noexcept { return z > limit_z; }

}  // namespace detail

constexpr std::optional<grade> grade_of(double z) noexcept {
    if (!detail::is_finite(z)) return std::nullopt;
    if (z >= -detail::limit_z) return grade::normal;
    if (z >= -2.5) return grade::mild;
    if (z >= -4.0) return grade::moderate;
    return grade::severe;
}

constexpr std::optional<pattern> pattern_of(double z_fev1, double z_fvc, double z_fev1_fvc) noexcept {
    if (!detail::is_finite(z_fev1) || !detail::is_finite(z_fvc) || !detail::is_finite(z_fev1_fvc))
        return std::nullopt;
    if (detail::is_low(z_fev1_fvc)) return detail::is_low(z_fvc) ? pattern::obstruction_low_fvc : pattern::obstruction;
    if (detail::is_low(z_fev1)) return pattern::prism;
    if (detail::is_low(z_fvc)) return pattern::low_fvc;
    return pattern::normal;
}

// Whether a z-score is above the upper limit of normal (z > limit_z), or
// below the lower (z < -limit_z); nothing when it is not a finite number.
constexpr std::optional<bool> high_of(double z) noexcept {
    if (!detail::is_finite(z)) return std::nullopt;
    return detail::is_high(z);
}
constexpr std::optional<bool> low_of(double z) noexcept {
    if (!detail::is_finite(z)) return std::nullopt;
    return detail::is_low(z);
}

// The lung-volume findings, from the z-scores of TLC and RV/TLC.
constexpr std::optional<bool> restriction_of(double z_tlc) noexcept { return low_of(z_tlc); }
constexpr std::optional<bool> hyperinflation_of(double z_tlc) noexcept { return high_of(z_tlc); }
constexpr std::optional<bool> air_trapping_of(double z_rv_tlc) noexcept { return high_of(z_rv_tlc); }

// For a low TLCO, whether KCO is low too; nothing for a TLCO that is not
// low, or where either z-score is missing.
constexpr std::optional<bool> kco_low_of(double z_tlco, double z_kco) noexcept {
    if (!detail::is_finite(z_tlco) || !detail::is_low(z_tlco)) return std::nullopt;
    return low_of(z_kco);
}

constexpr std::optional<lung_pattern> lung_pattern_of(double z_fev1, double z_fvc, double z_fev1_fvc,
                                                      double z_tlc) noexcept {
    if (!detail::is_finite(z_fev1) || !detail::is_finite(z_fvc) || !detail::is_finite(z_fev1_fvc) ||
        !detail::is_finite(z_tlc))
        return std::nullopt;
    const bool ratio_low = detail::is_low(z_fev1_fvc), tlc_low = detail::is_low(z_tlc);
    if (ratio_low) return tlc_low ? lung_pattern::mixed : lung_pattern::obstruction;
    if (tlc_low) return lung_pattern::restriction;
    if (detail::is_low(z_fev1) || detail::is_low(z_fvc)) return lung_pattern::non_specific;
    return lung_pattern::normal;
}

// The change from pre to post in percent of the predicted value; NaN when
// any of the three is NaN.
constexpr double change_percent_predicted(double pre, double post, double predicted) noexcept {
    return 100.0 * (post - pre) / predicted;
}

// The response from the FEV1 and FVC changes (NaN where unknown): yes, no,
// or nothing. A change that is not a finite number is unknown.
constexpr std::optional<bool> bronchodilator_response(double fev1_change, double fvc_change) noexcept {
    const bool fev1_known = detail::is_finite(fev1_change), fvc_known = detail::is_finite(fvc_change);
    if ((fev1_known && fev1_change > response_threshold) || (fvc_known && fvc_change > response_threshold))
        return true;
    if (fev1_known && fvc_known) return false;
    return std::nullopt;
}

}  // namespace tarvik
