// The age grid, the two compiled offset tables, the bracket search and the
// interpolation of a column.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "float_format.h"
#include "offsets_csv.h"
#include "tarvik_reference.h"

namespace {

using tarvik::detail::age_bracket;
using tarvik::detail::bracket_kind;
using tarvik::detail::column_offset;
using tarvik::detail::find_age_bracket;
using tarvik::detail::grid_age;
using tarvik::testing::show;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct table_case {
    const char* file;
    const tarvik::equation_set& set;
    std::vector<std::string> columns;  // in the order the compiled table holds them
};

const table_case tables[] = {
    {"age_offsets.csv", tarvik::equations_2012,
     {"male_fev1_m", "male_fev1_s", "female_fev1_m", "female_fev1_s", "male_ratio_l", "male_ratio_m",
      "male_ratio_s", "female_ratio_m", "female_ratio_s", "male_fvc_m", "male_fvc_s", "female_fvc_m",
      "female_fvc_s"}},
    {"offsets_2022.csv", tarvik::equations_2022,
     {"male_fev1_m", "male_fev1_s", "female_fev1_m", "female_fev1_s", "male_fvc_m", "male_fvc_s",
      "female_fvc_m", "female_fvc_s", "male_ratio_m", "male_ratio_s", "female_ratio_m", "female_ratio_s"}},
};

// Every compiled value against the project's CSV copy of the published
// table: same header, every row's age on the grid, every value bit-identical
// to the parsed decimal text.
TEST(OffsetTables, EveryCompiledValueEqualsItsCsv) {
    for (const auto& t : tables) {
        const auto csv = tarvik::testing::read_offsets_csv(std::string(TARVIK_DATA_DIR "/") + t.file);
        ASSERT_TRUE(csv.error.empty()) << csv.error;
        std::vector<std::string> header{"age"};
        header.insert(header.end(), t.columns.begin(), t.columns.end());
        ASSERT_EQ(csv.header, header) << t.file;
        ASSERT_EQ(csv.rows.size(), 369u) << t.file;
        for (int k = 0; k < 369; ++k) {
            const auto& row = csv.rows[static_cast<std::size_t>(k)];
            ASSERT_EQ(row.size(), header.size()) << t.file << " row " << k;
            EXPECT_EQ(row[0], grid_age(k)) << t.file << " row " << k;
            for (std::size_t c = 0; c < t.columns.size(); ++c) {
                const double compiled = t.set.offsets[c][k];
                EXPECT_EQ(compiled, row[c + 1])
                    << t.file << " " << t.columns[c] << " row " << k << ": " << show(compiled);
            }
        }
    }
}

// The equations read the columns their names say: each equation's M and S
// column (and the one L column) is the column of that sex and measure.
TEST(OffsetTables, EachEquationReadsTheColumnsOfItsSexAndMeasure) {
    const char* sexes[] = {"male", "female"};
    const char* measures[] = {"fev1", "fvc", "ratio"};
    for (const auto& t : tables) {
        for (int s = 0; s < 2; ++s) {
            for (int m = 0; m < tarvik::measure_count; ++m) {
                const auto& eq = t.set.equations[s][m];
                const std::string stem = std::string(sexes[s]) + "_" + measures[m] + "_";
                EXPECT_EQ(t.columns[static_cast<std::size_t>(eq.m.offset)], stem + "m") << t.file;
                EXPECT_EQ(t.columns[static_cast<std::size_t>(eq.s.offset)], stem + "s") << t.file;
                const bool has_l = t.set.name == std::string("2012") && s == 0 && m == 2;
                if (has_l) {
                    EXPECT_EQ(t.columns[static_cast<std::size_t>(eq.l.offset)], stem + "l");
                } else {
                    EXPECT_EQ(eq.l.offset, tarvik::detail::no_offset) << t.file << " " << stem;
                }
            }
        }
    }
}

// The linear scan that defines the bracket: the first row whose age is
// strictly greater, minus one; "top" at 95 and above; "below" under 3 (the
// scan stops at row 0); row 0 when no row compares greater (NaN).
age_bracket scan_bracket(double age) {
    if (age >= 95.0) return {bracket_kind::top, 0};
    for (int p = 0; p < tarvik::detail::age_grid_rows; ++p) {
        if (grid_age(p) > age) {
            if (p == 0) return {bracket_kind::below, 0};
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

void expect_same_bracket(double age) {
    const age_bracket fast = find_age_bracket(age);
    const age_bracket scan = scan_bracket(age);
    EXPECT_EQ(fast, scan) << "age " << show(age) << ": " << describe(fast) << " vs scan " << describe(scan);
}

TEST(FindAgeBracket, EqualsTheLinearScanAtAndAroundEveryGridAge) {
    for (int k = 0; k < tarvik::detail::age_grid_rows; ++k) {
        const double g = grid_age(k);
        expect_same_bracket(g);
        expect_same_bracket(std::nextafter(g, -inf));
        expect_same_bracket(std::nextafter(g, inf));
    }
}

TEST(FindAgeBracket, EqualsTheLinearScanAtTheEdgesAndBeyond) {
    const double ages[] = {
        95.0, std::nextafter(95.0, 0.0), std::nextafter(95.0, inf), 95.1, 120.0, 1e6, 1e300,
        std::numeric_limits<double>::max(), inf, 3.0, std::nextafter(3.0, 0.0), 2.999, 0.0, -0.0,
        -1.0, -1e300, -inf, std::numeric_limits<double>::denorm_min(), nan, -nan,
    };
    for (double a : ages) expect_same_bracket(a);
}

TEST(FindAgeBracket, EqualsTheLinearScanOnRandomAges) {
    std::mt19937_64 rng(20121221);
    std::uniform_real_distribution<double> in_range(2.5, 96.0);
    std::uniform_real_distribution<double> wide(-10.0, 200.0);
    for (int i = 0; i < 200000; ++i) expect_same_bracket(in_range(rng));
    for (int i = 0; i < 50000; ++i) expect_same_bracket(wide(rng));
    // Random bit patterns: every exponent, both signs, NaNs included.
    for (int i = 0; i < 50000; ++i) {
        const std::uint64_t bits = rng();
        double a;
        static_assert(sizeof a == sizeof bits);
        std::memcpy(&a, &bits, sizeof a);
        expect_same_bracket(a);
    }
}

// Exact grid ages give the stored value unchanged, in every column of both
// tables; 95 and any larger age give row 368.
TEST(ColumnOffset, GridAgesAndAgesFromNinetyFiveReturnStoredRows) {
    for (const auto& t : tables) {
        for (std::size_t c = 0; c < t.columns.size(); ++c) {
            const double* column = t.set.offsets[c];
            for (int k = 0; k < tarvik::detail::age_grid_rows; ++k) {
                const double age = grid_age(k);
                EXPECT_EQ(column_offset(column, find_age_bracket(age), age), column[k])
                    << t.file << " " << t.columns[c] << " row " << k;
            }
            for (double age : {95.0, 120.0, 1e300, inf}) {
                EXPECT_EQ(column_offset(column, find_age_bracket(age), age), column[368])
                    << t.file << " " << t.columns[c] << " age " << age;
            }
        }
    }
}

// 40.1 lies four tenths of the way from row 148 to row 149, 94.9 six tenths
// of the way from row 367 to row 368 (the published rows of male FEV1 M).
TEST(ColumnOffset, InterpolatesLinearlyBetweenRows) {
    const double* m = tarvik::equations_2012.offsets[tarvik::detail::c12_male_fev1_m];
    ASSERT_EQ(m[148], 0.07209833);
    ASSERT_EQ(m[149], 0.07003016);
    EXPECT_NEAR(column_offset(m, find_age_bracket(40.1), 40.1), 0.07209833 + 0.4 * (0.07003016 - 0.07209833),
                1e-15);
    EXPECT_NEAR(column_offset(m, find_age_bracket(94.9), 94.9), -0.50552986 + 0.6 * (-0.50793237 + 0.50552986),
                1e-15);
}

TEST(ColumnOffset, BelowTheGridAndNaNAgesReadNaN) {
    const double* m = tarvik::equations_2012.offsets[0];
    EXPECT_EQ(find_age_bracket(nan), (age_bracket{bracket_kind::row, 0}));
    EXPECT_TRUE(std::isnan(column_offset(m, find_age_bracket(nan), nan)));
    EXPECT_EQ(find_age_bracket(2.99).kind, bracket_kind::below);
    EXPECT_TRUE(std::isnan(column_offset(m, find_age_bracket(2.99), 2.99)));
}

}  // namespace
