// The age grid, the compiled offset table, the bracket search and the
// interpolation of a column.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "age_grid.h"
#include "float_format.h"
#include "offsets_csv.h"

namespace {

using tarvik::age_bracket;
using tarvik::age_grid;
using tarvik::bracket_kind;
using tarvik::column_offset;
using tarvik::find_age_bracket;
using tarvik::spline_column;
using tarvik::testing::show;

// Holds the quarter-year table to a CSV file, then tests lookup in its two stages:
// find_age_bracket turns an age into a bracket, and column_offset turns that bracket and the same
// age into a value. The search is judged against a plain linear scan, the values against tabulated
// numbers and hand-written interpolations. Position c in this array doubles as the spline_column
// value c and as CSV column c + 1, so the three orders must change together.
constexpr const char* column_names[tarvik::spline_column_count] = {
    "male_fev1_m",    "male_fev1_s",    "female_fev1_m", "female_fev1_s", "male_ratio_l",
    "male_ratio_m",   "male_ratio_s",   "female_ratio_m", "female_ratio_s", "male_fvc_m",
    "male_fvc_s",     "female_fvc_m",   "female_fvc_s",
};

TEST(AgeGrid, IsThreePlusAQuarterYearPerRow) {
    for (int k = 0; k < tarvik::age_grid_rows; ++k) {
        // Quarters are exact in binary, so equality needs no tolerance; the last row, k = 368, is
        // 3 + 92 = 95.
        EXPECT_EQ(age_grid.age[k], 3.0 + 0.25 * k) << "row " << k;
    }
    EXPECT_EQ(tarvik::age_grid_rows, 369);
}

// Every compiled value against the project's CSV copy of the published table:
// same header order, same row count, every value bit-identical to the parsed
// decimal text.
TEST(AgeOffsetTable, EveryCompiledValueEqualsTheCsv) {
    // TARVIK_DATA_DIR has to expand to a string literal, because it is joined to the file name by
    // literal concatenation.
    const auto csv = tarvik::testing::read_offsets_csv(TARVIK_DATA_DIR "/age_offsets.csv");
    // The fatal checks on error, header size and row count come first because the code after them
    // indexes without bounds checks.
    ASSERT_TRUE(csv.error.empty()) << csv.error;
    ASSERT_EQ(csv.header.size(), 14u);
    EXPECT_EQ(csv.header[0], "age");
    for (int c = 0; c < tarvik::spline_column_count; ++c) {
        EXPECT_EQ(csv.header[static_cast<std::size_t>(c) + 1], column_names[c]) << "column " << c;
    }
    ASSERT_EQ(csv.rows.size(), 369u);
    int compared = 0;
    for (int k = 0; k < 369; ++k) {
        const auto& row = csv.rows[static_cast<std::size_t>(k)];
        ASSERT_EQ(row.size(), 14u) << "row " << k;
        EXPECT_EQ(row[0], age_grid.age[k]) << "row " << k;
        for (int c = 0; c < tarvik::spline_column_count; ++c) {
            const double compiled = tarvik::column_values(static_cast<spline_column>(c))[k];
            const double expected = row[static_cast<std::size_t>(c) + 1];
            EXPECT_EQ(compiled, expected)
                << column_names[c] << " row " << k << ": " << show(compiled) << " vs " << show(expected);
            ++compared;
        }
    }
    // 13 columns times 369 rows; a loop that covered less of the table would show up here.
    EXPECT_EQ(compared, 4797);
}

// The linear scan that defines the bracket: the first row whose age is
// strictly greater, minus one; "top" at 95 and above; "below" under 3 (the
// scan stops at row 0); row 0 when no row compares greater (NaN).
age_bracket scan_bracket(double age) {
    // Has to precede the scan: the last row is 95.0, so from there up no row compares greater and
    // the fall-through would answer row 0, as it does for NaN.
    if (age >= 95.0) return {bracket_kind::top, 0};
    for (int p = 0; p < tarvik::age_grid_rows; ++p) {
        // Strictly greater makes a grid age open its own bracket: for 3.25 the first greater row
        // is 2 (3.5), giving row 1, and for 40.1 it is 149 (40.25), giving row 148.
        if (age_grid.age[p] > age) {
            if (p == 0) return {bracket_kind::below, 0};
            // p is at most 368, so the row returned is at most 367 and row + 1 is still inside the
            // grid for interpolation.
            return {bracket_kind::row, p - 1};
        }
    }
    return {bracket_kind::row, 0};
}

std::string describe(age_bracket b) {
    switch (b.kind) {
        case bracket_kind::top: return "top";
        case bracket_kind::below: return "below";
        case bracket_kind::row: return "row " + std::to_string(b.row);
    }
    return "?";
}

// The check is non-fatal, so a loop over many ages goes on and reports each mismatch.
void expect_same_bracket(double age) {
    const age_bracket fast = find_age_bracket(age);
    const age_bracket scan = scan_bracket(age);
    EXPECT_EQ(fast, scan) << "age " << show(age) << ": " << describe(fast) << " vs scan " << describe(scan);
}

// One double below a grid age belongs to the previous row: 40.0 and the double above it give row
// 148, the double below it row 147.
TEST(FindAgeBracket, EqualsTheLinearScanAtAndAroundEveryGridAge) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (int k = 0; k < tarvik::age_grid_rows; ++k) {
        const double g = age_grid.age[k];
        expect_same_bracket(g);
        expect_same_bracket(std::nextafter(g, -inf));
        expect_same_bracket(std::nextafter(g, inf));
    }
}

TEST(FindAgeBracket, EqualsTheLinearScanAtTheEdgesAndBeyond) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double ages[] = {
        95.0, std::nextafter(95.0, 0.0), std::nextafter(95.0, inf), 95.1, 120.0, 1e6, 1e300,
        std::numeric_limits<double>::max(), inf, 3.0, std::nextafter(3.0, 0.0), 2.999, 0.0, -0.0,
        -1.0, -1e300, -inf, std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
    };
    for (double a : ages) expect_same_bracket(a);
}

TEST(FindAgeBracket, EqualsTheLinearScanOnRandomAges) {
    // The fixed seed makes the engine's sequence repeat from run to run, so a failing age can be
    // reproduced with the same standard library.
    std::mt19937_64 rng(20121221);
    // Reaches past both ends of the grid, so that all three bracket kinds can come up.
    std::uniform_real_distribution<double> in_range(2.5, 96.0);
    std::uniform_real_distribution<double> wide(-10.0, 200.0);
    for (int i = 0; i < 200000; ++i) expect_same_bracket(in_range(rng));
    for (int i = 0; i < 50000; ++i) expect_same_bracket(wide(rng));
    // Random bit patterns: every exponent, both signs, NaNs included.
    for (int i = 0; i < 50000; ++i) {
        const std::uint64_t bits = rng();
        double a;
        static_assert(sizeof a == sizeof bits);
        // Copying the bytes reinterprets the bits without breaking the aliasing rules.
        std::memcpy(&a, &bits, sizeof a);
        expect_same_bracket(a);
    }
}

struct offset_case {
    double age;
    spline_column column;
    double expected;
};

// Results are compared exactly, so the written-out interpolations must keep this order of
// operations: difference times distance, divided by 0.25, plus the lower row. Another order may
// round differently in the last bit. Ages from 95 up expect the last row's value, with no
// extrapolation.
TEST(ColumnOffset, ReadsAndInterpolatesAsTabulated) {
    using sc = spline_column;
    // Interpolations written out from the tabulated rows 148/149 and 367/368.
    const offset_case cases[] = {
        {3.0, sc::male_fev1_m, -0.11332306},
        {3.0, sc::female_fvc_s, 0.3693521},
        {3.25, sc::male_ratio_l, 1.2620857},
        {40.0, sc::male_fev1_s, -0.05965},
        {40.0, sc::female_ratio_m, 0.00487367},
        {94.75, sc::male_ratio_s, 0.42425794},
        {40.1, sc::male_fev1_m, ((0.07003016 - 0.07209833) * (40.1 - 40.0)) / 0.25 + 0.07209833},
        {94.9, sc::female_fev1_s, ((0.33315353 - 0.33146359) * (94.9 - 94.75)) / 0.25 + 0.33146359},
        {95.0, sc::male_fev1_m, -0.50793237},
        {120.0, sc::male_ratio_l, -0.36738558},
        {1e300, sc::female_fvc_s, 0.3586283},
    };
    for (const auto& c : cases) {
        const double got = column_offset(c.column, find_age_bracket(c.age), c.age);
        EXPECT_EQ(got, c.expected) << "age " << c.age << " column " << static_cast<int>(c.column) << ": "
                                   << show(got) << " vs " << show(c.expected);
    }
}

TEST(ColumnOffset, ExactGridAgesReturnTheStoredRowUnchanged) {
    for (int c = 0; c < tarvik::spline_column_count; ++c) {
        const auto column = static_cast<spline_column>(c);
        for (int k = 0; k < tarvik::age_grid_rows; ++k) {
            const double age = age_grid.age[k];
            // At a grid age the distance into the bracket is zero, so nothing is added to the
            // stored value; row 368 is reached through the top bracket instead.
            EXPECT_EQ(column_offset(column, find_age_bracket(age), age), tarvik::column_values(column)[k])
                << column_names[c] << " row " << k;
        }
    }
}

TEST(ColumnOffset, InterpolatesFourAndSixTenthsOfTheWay) {
    // 40.1 lies four tenths of the way from row 148 to row 149, 94.9 six
    // tenths of the way from row 367 to row 368.
    const double* m = tarvik::column_values(spline_column::male_fev1_m);
    const double at_40_1 = column_offset(spline_column::male_fev1_m, find_age_bracket(40.1), 40.1);
    // 0.1 / 0.25 = 0.4. This form rounds differently from the one in the table of cases, hence a
    // tolerance instead of equality.
    EXPECT_NEAR(at_40_1, m[148] + 0.4 * (m[149] - m[148]), 1e-15);
    const double at_94_9 = column_offset(spline_column::male_fev1_m, find_age_bracket(94.9), 94.9);
    EXPECT_NEAR(at_94_9, m[367] + 0.6 * (m[368] - m[367]), 1e-15);
}

TEST(ColumnOffset, OutsideTheGridBelowAndNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The bracket alone does not reveal a NaN age, since 3.1 also gives row 0; the NaN shows only
    // in the offset.
    EXPECT_EQ(find_age_bracket(nan), (age_bracket{bracket_kind::row, 0}));
    EXPECT_TRUE(std::isnan(column_offset(spline_column::male_fev1_m, find_age_bracket(nan), nan)));
    EXPECT_EQ(find_age_bracket(2.99).kind, bracket_kind::below);
    EXPECT_TRUE(std::isnan(column_offset(spline_column::male_fev1_m, find_age_bracket(2.99), 2.99)));
}

}  // namespace
