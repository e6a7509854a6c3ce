// The quarter-year age grid of an offset table, and the two operations the
// equations use on it: locate an age on the grid once per index, and read
// any offset column of the table at that location by linear interpolation.
#pragma once

#include <limits>

namespace tarvik::detail {

inline constexpr double age_grid_step = 0.25;

// A table's grid: rows ages first_age, first_age + 0.25, ...; first_age is a
// multiple of 0.25, so every grid age is exact.
struct offset_grid {
    double first_age;
    int rows;

    constexpr int last_row() const noexcept { return rows - 1; }
    // The grid age of row k.
    constexpr double age(int k) const noexcept { return first_age + age_grid_step * k; }
    constexpr double top() const noexcept { return age(last_row()); }
    constexpr bool operator==(const offset_grid&) const noexcept = default;
};

// One offset column: grid.rows values, row k belonging to grid.age(k).
using offset_column = const double*;

// Where an age lies on a grid.
//  - row:   age(row) <= a < age(row + 1), row in 0..rows-2; also row 0 for
//           an age that is not a number (every read is then NaN);
//  - top:   a >= the last grid age, held at the last row's values;
//  - below: a < the first grid age, outside the table.
enum class bracket_kind : unsigned char { row, top, below };

struct age_bracket {
    bracket_kind kind;
    int row;  // meaningful for bracket_kind::row only
    friend constexpr bool operator==(const age_bracket&, const age_bracket&) = default;
};

// The bracket a linear scan from row 0 gives (the first row whose age is
// strictly greater, minus one), in constant time: the estimate
// (a - first) x 4 is corrected against the exact grid ages, so rounding in
// the estimate can never move a bracket. An age equal to a grid age gets
// that row.
constexpr age_bracket find_age_bracket(double age, offset_grid g) noexcept {
    if (age >= g.top()) return {bracket_kind::top, 0};
    if (age < g.first_age) return {bracket_kind::below, 0};
    if (!(age >= g.first_age)) return {bracket_kind::row, 0};  // NaN
    // Here first <= age < top, so the estimate lies in 0..rows-1.
    int k = static_cast<int>((age - g.first_age) * 4.0);
    if (k > g.last_row() - 1) k = g.last_row() - 1;
    if (g.age(k) > age) {
        --k;
    } else if (g.age(k + 1) <= age) {
        ++k;
    }
    return {bracket_kind::row, k};
}

// The column's value at an age, given the bracket of that age on the
// column's grid: the last row at and above the last grid age (held, never
// extrapolated), otherwise ((c1 - c0) x (age - g0)) / (g1 - g0) + c0 in
// exactly that order. Every interval g1 - g0 is the same double, the step
// 0.25, so the division is written with the constant step.
constexpr double column_offset(offset_column c, offset_grid g, age_bracket bracket, double age) noexcept {
    switch (bracket.kind) {
        case bracket_kind::top:
            return c[g.last_row()];
        case bracket_kind::below:
            return std::numeric_limits<double>::quiet_NaN();
        case bracket_kind::row:
            break;
    }
    const int k = bracket.row;
    return ((c[k + 1] - c[k]) * (age - g.age(k))) / age_grid_step + c[k];
}

}  // namespace tarvik::detail
