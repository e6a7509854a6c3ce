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
    {"na", cell_kind::missing, system_missing},
    {"NaN", cell_kind::missing, system_missing},
    {"nan", cell_kind::missing, system_missing},
    {"N/A", cell_kind::missing, system_missing},
    {" n/a ", cell_kind::missing, system_missing},
    {"#N/A", cell_kind::missing, system_missing},
    {"#n/a", cell_kind::missing, system_missing},
    {".a", cell_kind::missing, 0x1.001p1023},
    {".z", cell_kind::missing, 0x1.01ap1023},
    {"1,70", cell_kind::not_a_number, 0},
    {"1.70m", cell_kind::not_a_number, 0},
    {"n.a.", cell_kind::not_a_number, 0},
    {"NAN1", cell_kind::not_a_number, 0},
    {".A", cell_kind::not_a_number, 0},
    {"inf", cell_kind::not_a_number, 0},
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

// With a decimal comma allowed (a file whose delimiter is not a comma), one
// comma in place of the point; never a thousands separator.
const cell_case comma_cases[] = {
    {"175,5", cell_kind::number, 175.5},
    {" 0,78 ", cell_kind::number, 0.78},
    {"-0,25", cell_kind::number, -0.25},
    {"175.5", cell_kind::number, 175.5},
    {"175", cell_kind::number, 175.0},
    {",5", cell_kind::number, 0.5},
    {"1.234,5", cell_kind::not_a_number, 0},
    {"1,234,5", cell_kind::not_a_number, 0},
    {"1,2e3", cell_kind::number, 1200.0},
    {"NA", cell_kind::missing, system_missing},
};

TEST(ParseCell, DecimalCommaOnlyWhenAllowed) {
    for (const cell_case& c : comma_cases) {
        double v = -1;
        EXPECT_EQ(parse_cell(c.text, v, true), c.kind) << '"' << c.text << '"';
        if (c.kind != cell_kind::not_a_number) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
    }
    double v = 0;
    EXPECT_EQ(parse_cell("175,5", v), cell_kind::not_a_number);
}

TEST(FormatNumber, IntegersInPlainDigitsUpTo2To53) {
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {2000000.0, "2000000"},
        {-2000000.0, "-2000000"},
        {1e15, "1000000000000000"},
        {9007199254740992.0, "9007199254740992"},  // 2^53
        {-9007199254740992.0, "-9007199254740992"},
        {1e20, "1e+20"},  // above 2^53: the shortest form
        {0.0, "0"},
        {-0.0, "-0"},
        {2.5, "2.5"},
    };
    for (const auto& c : cases) {
        char buf[32];
        EXPECT_EQ(std::string(buf, format_number(buf, c.v)), c.text);
    }
}

TEST(FormatNumber, SignificantDigits) {
    char buf[32];
    EXPECT_EQ(std::string(buf, format_number(buf, 4.419446965071471, 4)), "4.419");
    EXPECT_EQ(std::string(buf, format_number(buf, -0.0123456, 3)), "-0.0123");
    EXPECT_EQ(std::string(buf, format_number(buf, 2.0, 5)), "2");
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
