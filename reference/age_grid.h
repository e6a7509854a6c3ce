// The age grid and the thirteen age-offset columns, and the two operations
// the equations use on them: locate an age on the grid, and read a column at
// that location by linear interpolation.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "age_offsets_table.h"

namespace tarvik {

// 369 rows: row k holds age 3.0 + 0.25 k, from 3.0 (row 0) to 95.0 (row 368).
inline constexpr int age_grid_rows = tables::age_offset_rows;
inline constexpr int age_grid_last_row = age_grid_rows - 1;
inline constexpr double age_grid_first = 3.0;
inline constexpr double age_grid_step = 0.25;
inline constexpr double age_grid_top = age_grid_first + age_grid_step * age_grid_last_row;

struct age_grid_table {
    double age[age_grid_rows];
};

constexpr age_grid_table make_age_grid() noexcept {
    age_grid_table grid{};
    for (int k = 0; k < age_grid_rows; ++k) {
        grid.age[k] = age_grid_first + age_grid_step * k;  // exact: multiples of 2^-2
    }
    return grid;
}

inline constexpr age_grid_table age_grid = make_age_grid();

static_assert(age_grid.age[0] == 3.0 && age_grid.age[148] == 40.0);
static_assert(age_grid.age[367] == 94.75 && age_grid.age[368] == 95.0);
static_assert(age_grid_top == 95.0);

// The thirteen offset columns, in the order the table holds them.
enum class spline_column : std::uint8_t {
    male_fev1_m,
    male_fev1_s,
    female_fev1_m,
    female_fev1_s,
    male_ratio_l,
    male_ratio_m,
    male_ratio_s,
    female_ratio_m,
    female_ratio_s,
    male_fvc_m,
    male_fvc_s,
    female_fvc_m,
    female_fvc_s,
};
inline constexpr int spline_column_count = 13;

constexpr const double* column_values(spline_column column) noexcept {
    return tables::age_offsets[static_cast<int>(column)];
}

// Where an age lies on the grid.
//  - row:   age_grid[row] <= age < age_grid[row + 1], row in 0..367; also
//           row 0 for an age that is not a number (every read is then NaN);
//  - top:   age >= 95.0, held at the 95-year values;
//  - below: age < 3.0, outside the tables; a read there gives NaN.
enum class bracket_kind : std::uint8_t { row, top, below };

struct age_bracket {
    bracket_kind kind;
    int row;  // meaningful for bracket_kind::row only
    friend constexpr bool operator==(const age_bracket&, const age_bracket&) = default;
};

// Locates an age on the grid in constant time. The result is the one a linear
// scan from row 0 gives (the first row whose age is strictly greater, minus
// one): the estimate from (age - 3) x 4 is corrected by comparing against the
// exact grid ages, so rounding in the estimate cannot move a bracket.
constexpr age_bracket find_age_bracket(double age) noexcept {
    if (age >= age_grid_top) return {bracket_kind::top, 0};
    if (age < age_grid_first) return {bracket_kind::below, 0};
    if (!(age >= age_grid_first)) return {bracket_kind::row, 0};  // NaN
    // Here 3.0 <= age < 95.0, so the estimate lies in 0..368.
    int k = static_cast<int>((age - age_grid_first) * 4.0);
    if (k > age_grid_last_row - 1) k = age_grid_last_row - 1;
    if (age_grid.age[k] > age) {
        --k;
    } else if (age_grid.age[k + 1] <= age) {
        ++k;
    }
    return {bracket_kind::row, k};
}

// Every interval of the grid is exactly one step wide: g1 - g0 is the same
// double, 0.25, for every row, so dividing by the step is dividing by g1 - g0.
constexpr bool every_grid_interval_is_one_step() noexcept {
    for (int k = 0; k < age_grid_last_row; ++k) {
        if (age_grid.age[k + 1] - age_grid.age[k] != age_grid_step) return false;
    }
    return true;
}
static_assert(every_grid_interval_is_one_step());

// The value of a column at an age, given the bracket find_age_bracket gave for
// that age: the row-368 value at and above 95 years (never extrapolated),
// otherwise ((c1 - c0) x (age - g0)) / (g1 - g0) + c0 in exactly that order.
// The divisor g1 - g0 is written as the constant step it always equals (see
// above), which lets the compiler divide by a power of two as the exact
// multiplication by four.
constexpr double column_offset(spline_column column, age_bracket bracket, double age) noexcept {
    const double* c = column_values(column);
    switch (bracket.kind) {
        case bracket_kind::top:
            return c[age_grid_last_row];
        case bracket_kind::below:
            return std::numeric_limits<double>::quiet_NaN();
        case bracket_kind::row:
            break;
    }
    const int k = bracket.row;
    const double g0 = age_grid.age[k];
    return ((c[k + 1] - c[k]) * (age - g0)) / age_grid_step + c[k];
}

}  // namespace tarvik
