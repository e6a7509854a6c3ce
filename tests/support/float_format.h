// Failure messages for floating-point checks: each value in hexfloat (the
// exact bits) and in decimal.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace tarvik::testing {

inline std::string show(double v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%a (%.17g)", v, v);
    return buf;
}

// True when v, rounded to four decimals, is the printed four-decimal figure.
// std::round keeps every double a double: no conversion to an integer type,
// which would be undefined for values out of its range.
inline bool matches_four_decimals(double v, double printed) {
    const double rounded = std::round(v * 1e4) / 1e4;
    return std::fabs(rounded - printed) < 1e-9;
}

}  // namespace tarvik::testing
