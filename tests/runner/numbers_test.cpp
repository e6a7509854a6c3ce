// Cells as numbers, numbers as text, and the host's missing values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "numbers.h"

namespace {

using namespace tarvik::runner;

struct cell_case {
    const char* text;
    cell_kind kind;
    double value;  // for numbers and missing values
};

const cell_case cell_cases[] = {
    {"40.5", cell_kind::number, 40.5},
    {" 40.5\t", cell_kind::number, 40.5},
    {"-0.25", cell_kind::number, -0.25},
    {"1e2", cell_kind::number, 100.0},
    {".5", cell_kind::number, 0.5},
    {"175", cell_kind::number, 175.0},
    {"0.1", cell_kind::number, 0.1},
    {"", cell_kind::missing, system_missing},
    {"  ", cell_kind::missing, system_missing},
    {".", cell_kind::missing, system_missing},
    {"NA", cell_kind::missing, system_missing},
    {".a", cell_kind::missing, 0x1.001p1023},
    {".z", cell_kind::missing, 0x1.01ap1023},
    {"1,70", cell_kind::not_a_number, 0},
    {"1.70m", cell_kind::not_a_number, 0},
    {"na", cell_kind::not_a_number, 0},
    {".A", cell_kind::not_a_number, 0},
    {"inf", cell_kind::not_a_number, 0},
    {"nan", cell_kind::not_a_number, 0},
    {"1e400", cell_kind::not_a_number, 0},
    {"9e307", cell_kind::not_a_number, 0},  // at or above 2^1023: the host would read it as missing
    {"0x10", cell_kind::not_a_number, 0},
    {"1 2", cell_kind::not_a_number, 0},
};

TEST(ParseCell, NumbersMissingValuesAndTheRest) {
    for (const cell_case& c : cell_cases) {
        double v = -1;
        EXPECT_EQ(parse_cell(c.text, v), c.kind) << '"' << c.text << '"';
        if (c.kind != cell_kind::not_a_number) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(FormatNumber, ShortestTextThatReadsBackExactly) {
    const double values[] = {0.1, 1.0 / 3.0, 4.419446965071471, -2.4054826976755, 1e-300, 123456789.0, -0.0};
    for (const double v : values) {
        char buf[32];
        const std::string text(buf, format_number(buf, v));
        double back = 0;
        ASSERT_EQ(parse_cell(text, back), cell_kind::number) << text;
        EXPECT_EQ(back, v) << text;
        EXPECT_EQ(std::signbit(back), std::signbit(v)) << text;
    }
    char buf[32];
    EXPECT_EQ(std::string(buf, format_number(buf, 0.1)), "0.1");
    EXPECT_EQ(std::string(buf, format_number(buf, 175.0)), "175");
}

TEST(MissingValues, TagsRoundTrip) {
    EXPECT_EQ(missing_tag(system_missing), 0);
    for (char t = 'a'; t <= 'z'; ++t) {
        EXPECT_TRUE(is_missing(tagged_missing(t)));
        EXPECT_EQ(missing_tag(tagged_missing(t)), t);
    }
    EXPECT_FALSE(is_missing(8.9e307));
}

}  // namespace
