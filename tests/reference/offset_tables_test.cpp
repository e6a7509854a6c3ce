// The age grids, the compiled offset tables, the bracket search and the
// interpolation of a column.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>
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
using tarvik::detail::offset_grid;
using tarvik::testing::show;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

constexpr offset_grid main_grid{3.0, 369};   // 3 to 95
constexpr offset_grid flows_grid{3.0, 349};  // 3 to 90

struct table_case {
    const char* file;  // under data/
    const double* first_column;
    std::size_t columns;
    offset_grid grid;
};

const table_case tables[] = {
    {"2012/age_offsets.csv", tarvik::tables::t2012_age_offsets[0], 13, main_grid},
    {"2012/offsets_2012_flows.csv", tarvik::tables::t2012_offsets_2012_flows[0], 9, flows_grid},
    {"2022/offsets_2022.csv", tarvik::tables::t2022_offsets_2022[0], 12, main_grid},
};

const double* column_of(const table_case& t, std::size_t c) {
    return t.first_column + c * static_cast<std::size_t>(t.grid.rows);
}

// Every compiled value against the project's CSV copy of the published
// table: every row's age on the grid, every value bit-identical to the
// parsed decimal text.
TEST(OffsetTables, EveryCompiledValueEqualsItsCsv) {
    for (const auto& t : tables) {
        const auto csv = tarvik::testing::read_offsets_csv(std::string(TARVIK_DATA_DIR "/") + t.file);
        ASSERT_TRUE(csv.error.empty()) << csv.error;
        ASSERT_EQ(csv.header.size(), t.columns + 1) << t.file;
        ASSERT_EQ(csv.rows.size(), static_cast<std::size_t>(t.grid.rows)) << t.file;
        for (int k = 0; k < t.grid.rows; ++k) {
            const auto& row = csv.rows[static_cast<std::size_t>(k)];
            ASSERT_EQ(row.size(), csv.header.size()) << t.file << " row " << k;
            EXPECT_EQ(row[0], t.grid.age(k)) << t.file << " row " << k;
            for (std::size_t c = 0; c < t.columns; ++c) {
                const double compiled = column_of(t, c)[k];
                EXPECT_EQ(compiled, row[c + 1])
                    << t.file << " " << csv.header[c + 1] << " row " << k << ": " << show(compiled);
            }
        }
    }
}

// The equations read the columns their names say: each index's M, S and L
// offset is the column <sex>_<stem>_<m|s|l> of its table where the table has
// one, and none where it has not; the grid is the table's.
TEST(OffsetTables, EachEquationReadsTheColumnsOfItsSexAndIndex) {
    struct index_table {
        const tarvik::equation_set& set;
        const char* measure;
        const char* stem;
        int table;  // in tables[], or -1: none
    };
    const index_table cases[] = {
        {tarvik::equations_2012, "fev1", "fev1", 0},       {tarvik::equations_2012, "fvc", "fvc", 0},
        {tarvik::equations_2012, "fev1fvc", "ratio", 0},   {tarvik::equations_2012, "fef2575", "fef2575", 1},
        {tarvik::equations_2012, "fef75", "fef75", 1},     {tarvik::equations_2012, "fev075", "", -1},
        {tarvik::equations_2012, "fev075fvc", "", -1},     {tarvik::equations_2022, "fev1", "fev1", 2},
        {tarvik::equations_2022, "fvc", "fvc", 2},         {tarvik::equations_2022, "fev1fvc", "ratio", 2},
    };
    const char* sexes[] = {"male", "female"};
    for (const auto& c : cases) {
        const int i = tarvik::find_measure(c.set, c.measure);
        ASSERT_GE(i, 0) << c.measure;
        const auto& d = c.set.measures[i];
        std::vector<std::string> header;
        if (c.table >= 0) {
            const auto& t = tables[c.table];
            EXPECT_EQ(d.grid.first_age, t.grid.first_age) << c.measure;
            EXPECT_EQ(d.grid.rows, t.grid.rows) << c.measure;
            header = tarvik::testing::read_offsets_csv(std::string(TARVIK_DATA_DIR "/") + t.file).header;
        }
        for (int s = 0; s < 2; ++s) {
            const auto& eq = d.equations[s];
            const std::pair<const tarvik::detail::sum_equation*, const char*> parts[] = {
                {&eq.m, "m"}, {&eq.s, "s"}, {&eq.l, "l"}};
            for (const auto& [part, letter] : parts) {
                const std::string name = std::string(sexes[s]) + "_" + c.stem + "_" + letter;
                const auto at = std::find(header.begin(), header.end(), name);
                const double* expected =
                    at == header.end() ? nullptr : column_of(tables[c.table], static_cast<std::size_t>(at - header.begin() - 1));
                EXPECT_EQ(part->offset, expected) << c.set.name << " " << name;
            }
        }
    }
}

// The linear scan that defines the bracket: the first row whose age is
// strictly greater, minus one; "top" at 95 and above; "below" under 3 (the
// scan stops at row 0); row 0 when no row compares greater (NaN).
age_bracket scan_bracket(double age, offset_grid g) {
    if (age >= g.top()) return {bracket_kind::top, 0};
    for (int p = 0; p < g.rows; ++p) {
        if (g.age(p) > age) {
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
    for (const offset_grid g : {main_grid, flows_grid, offset_grid{5.0, 341}}) {
        const age_bracket fast = find_age_bracket(age, g);
        const age_bracket scan = scan_bracket(age, g);
        EXPECT_EQ(fast, scan) << "age " << show(age) << " on the grid from " << g.first_age << " to " << g.top()
                              << ": " << describe(fast) << " vs scan " << describe(scan);
    }
}

TEST(FindAgeBracket, EqualsTheLinearScanAtAndAroundEveryGridAge) {
    for (int k = 0; k < main_grid.rows; ++k) {
        const double g = main_grid.age(k);
        expect_same_bracket(g);
        expect_same_bracket(std::nextafter(g, -inf));
        expect_same_bracket(std::nextafter(g, inf));
    }
}

TEST(FindAgeBracket, EqualsTheLinearScanAtTheEdgesAndBeyond) {
    const double ages[] = {
        95.0, std::nextafter(95.0, 0.0), std::nextafter(95.0, inf), 95.1, 120.0, 1e6, 1e300, 90.0,
        std::nextafter(90.0, 0.0), std::nextafter(90.0, inf), 5.0, std::nextafter(5.0, 0.0),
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

// Exact grid ages give the stored value unchanged, in every column of every
// table; the last grid age and any larger age give the last row.
TEST(ColumnOffset, GridAgesAndAgesFromTheLastRowReturnStoredRows) {
    for (const auto& t : tables) {
        for (std::size_t c = 0; c < t.columns; ++c) {
            const double* column = column_of(t, c);
            for (int k = 0; k < t.grid.rows; ++k) {
                const double age = t.grid.age(k);
                EXPECT_EQ(column_offset(column, t.grid, find_age_bracket(age, t.grid), age), column[k])
                    << t.file << " column " << c << " row " << k;
            }
            for (double age : {t.grid.top(), t.grid.top() + 0.1, 120.0, 1e300, inf}) {
                EXPECT_EQ(column_offset(column, t.grid, find_age_bracket(age, t.grid), age), column[t.grid.last_row()])
                    << t.file << " column " << c << " age " << age;
            }
        }
    }
}

// 40.1 lies four tenths of the way from row 148 to row 149, 94.9 six tenths
// of the way from row 367 to row 368 (the published rows of male FEV1 M);
// 89.9 six tenths from row 347 to 348 of the flows table (male FEF25-75 M).
TEST(ColumnOffset, InterpolatesLinearlyBetweenRows) {
    const double* m = tarvik::tables::t2012_age_offsets[0];
    ASSERT_EQ(m[148], 0.07209833);
    ASSERT_EQ(m[149], 0.07003016);
    EXPECT_NEAR(column_offset(m, main_grid, find_age_bracket(40.1, main_grid), 40.1),
                0.07209833 + 0.4 * (0.07003016 - 0.07209833), 1e-15);
    EXPECT_NEAR(column_offset(m, main_grid, find_age_bracket(94.9, main_grid), 94.9),
                -0.50552986 + 0.6 * (-0.50793237 + 0.50552986), 1e-15);
    const double* f = tarvik::tables::t2012_offsets_2012_flows[0];
    EXPECT_NEAR(column_offset(f, flows_grid, find_age_bracket(89.9, flows_grid), 89.9),
                f[347] + 0.6 * (f[348] - f[347]), 1e-15);
}

TEST(ColumnOffset, BelowTheGridAndNaNAgesReadNaN) {
    const double* m = tarvik::tables::t2012_age_offsets[0];
    EXPECT_EQ(find_age_bracket(nan, main_grid), (age_bracket{bracket_kind::row, 0}));
    EXPECT_TRUE(std::isnan(column_offset(m, main_grid, find_age_bracket(nan, main_grid), nan)));
    EXPECT_EQ(find_age_bracket(2.99, main_grid).kind, bracket_kind::below);
    EXPECT_TRUE(std::isnan(column_offset(m, main_grid, find_age_bracket(2.99, main_grid), 2.99)));
}

}  // namespace
