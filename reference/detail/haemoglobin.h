// The haemoglobin correction of the transfer factor, as the 2017 technical
// standard for the single-breath uptake of carbon monoxide gives it: the
// measured TLCO (DLCO) and KCO are brought to a standard haemoglobin before
// they are compared with the predicted values,
//
//   men, and boys from 15 years    measured x (10.22 + Hb) / (1.7 x Hb)
//   women, and children under 15   measured x (9.38 + Hb) / (1.7 x Hb)
//
// with Hb in g/dL. The factor is 1 at Hb 14.6 g/dL (men) and 13.4 g/dL
// (women and children), above 1 below those. Included by tarvik_reference.h.
#pragma once

#include <limits>

namespace tarvik {

// Haemoglobin a real subject can have, g/dL: outside it, a value is taken
// for one in another unit (g/L, mmol/L) or a code.
inline constexpr double hb_lowest = 3.0;
inline constexpr double hb_highest = 25.0;
// From the age of adult men's factor, years.
inline constexpr double hb_adult_male_age = 15.0;

// The factor the measured value is multiplied by, for the sex code (1 male,
// 2 female, rounded down as elsewhere), age in years and Hb in g/dL; NaN
// where any of them is unknown or Hb is not above 0.
constexpr double hb_correction_factor(double sex_value, double age, double hb) noexcept {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!(hb > 0) || hb - hb != 0.0 || age != age) return nan;
    const bool male = has_code(sex_value, 1), female = has_code(sex_value, 2);
    if (!male && !female) return nan;
    const double offset = male && age >= hb_adult_male_age ? 10.22 : 9.38;
    return (offset + hb) / (1.7 * hb);
}

}  // namespace tarvik
