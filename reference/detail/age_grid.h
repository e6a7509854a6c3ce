// The age grid shared by both offset tables, and the two operations the
// equations use on it: locate an age on the grid once per subject, and read
// any offset column at that location by linear interpolation.
#pragma once

#include <limits>

#include "offset_tables.h"

namespace tarvik::detail {

// 369 rows: row k holds age 3.0 + 0.25 k, from 3.0 (row 0) to 95.0 (row 368).
inline constexpr int age_grid_rows = tables::offset_rows;
inline constexpr int age_grid_last_row = age_grid_rows - 1;
inline constexpr double age_grid_first = 3.0;
inline constexpr double age_grid_step = 0.25;
inline constexpr double age_grid_top = age_grid_first + age_grid_step * age_grid_last_row;

// The grid age of row k (exact: every grid age is a multiple of 2^-2).
constexpr double grid_age(int k) noexcept { return age_grid_first + age_grid_step * k; }

static_assert(age_grid_rows == 369);
static_assert(grid_age(148) == 40.0 && grid_age(367) == 94.75 && age_grid_top == 95.0);

// One offset column: 369 values, row k belonging to grid_age(k).
using offset_column = const double*;

// Where an age lies on the grid.
//  - row:   grid_age(row) <= age < grid_age(row + 1), row in 0..367; also
//           row 0 for an age that is not a number (every read is then NaN);
//  - top:   age >= 95.0, held at the 95-year values;
//  - below: age < 3.0, outside the tables.
enum class bracket_kind : unsigned char { row, top, below };

struct age_bracket {
    bracket_kind kind;
    int row;  // meaningful for bracket_kind::row only
    friend constexpr bool operator==(const age_bracket&, const age_bracket&) = default;
};

// The bracket a linear scan from row 0 gives (the first row whose age is
// strictly greater, minus one), in constant time: the estimate (age - 3) x 4
// is corrected against the exact grid ages, so rounding in the estimate can
// never move a bracket. An age equal to a grid age gets that row.
constexpr age_bracket find_age_bracket(double age) noexcept {
    if (age >= age_grid_top) return {bracket_kind::top, 0};
    if (age < age_grid_first) return {bracket_kind::below, 0};
    if (!(age >= age_grid_first)) return {bracket_kind::row, 0};  // NaN
    // Here 3.0 <= age < 95.0, so the estimate lies in 0..368.
    int k = static_cast<int>((age - age_grid_first) * 4.0);
    if (k > age_grid_last_row - 1) k = age_grid_last_row - 1;
    if (grid_age(k) > age) {
        --k;
    } else if (grid_age(k + 1) <= age) {
        ++k;
    }
    return {bracket_kind::row, k};
}

// The column's value at an age, given the bracket of that age: row 368 at and
// above 95 years (held, never extrapolated), otherwise
// ((c1 - c0) x (age - g0)) / (g1 - g0) + c0 in exactly that order. Every
// interval g1 - g0 is the same double, the step 0.25, so the division is
// written with the constant step.
constexpr double column_offset(offset_column c, age_bracket bracket, double age) noexcept {
    switch (bracket.kind) {
        case bracket_kind::top:
            return c[age_grid_last_row];
        case bracket_kind::below:
            return std::numeric_limits<double>::quiet_NaN();
        case bracket_kind::row:
            break;
    }
    const int k = bracket.row;
    return ((c[k + 1] - c[k]) * (age - grid_age(k))) / age_grid_step + c[k];
}

constexpr bool every_grid_interval_is_one_step() noexcept {
    for (int k = 0; k < age_grid_last_row; ++k) {
        if (grid_age(k + 1) - grid_age(k) != age_grid_step) return false;
    }
    return true;
}
static_assert(every_grid_interval_is_one_step());

}  // namespace tarvik::detail
