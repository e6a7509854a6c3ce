// Failure messages for floating-point checks: each value in hexfloat (the
// exact bits) and in decimal.
#pragma once

#include <cstdio>
#include <string>

namespace tarvik::testing {

inline std::string show(double v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%a (%.17g)", v, v);
    return buf;
}

// True when v, rounded to four decimals, is the printed four-decimal figure.
inline bool matches_four_decimals(double v, double printed) {
    const double rounded = static_cast<double>(static_cast<long long>(v * 1e4 + (v < 0 ? -0.5 : 0.5))) / 1e4;
    return rounded - printed < 1e-9 && printed - rounded < 1e-9;
}

}  // namespace tarvik::testing
