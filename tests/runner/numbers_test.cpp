// Cells as numbers, numbers as text, and the host's missing values.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if __has_include(<fast_float/fast_float.h>)
#include <fast_float/fast_float.h>
#define TARVIK_TEST_FAST_FLOAT 1
#endif

#include "common/numbers.h"

namespace {

using namespace tarvik::runner;

// A row of the two parse_cell tables below. For not_a_number and out_of_range the tests do not
// look at value, so its 0 there is a filler and says nothing about what parse_cell leaves in its
// output argument.
struct cell_case {
    const char* text;
    cell_kind kind;
    double value;  // for numbers and missing values
};

// Tagged missing values count the letter in steps of 0x0.001 above 1 in the significand: .a is 1
// step, 0x1.001p1023, and .z is 26 steps, 0x1a in hexadecimal, so 0x1.01ap1023.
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
    // Excel's #N/A as its other languages write it.
    {"#NV", cell_kind::missing, system_missing},
    {"#N/D", cell_kind::missing, system_missing},
    {"#N/B", cell_kind::missing, system_missing},
    {"#N/D!", cell_kind::missing, system_missing},
    {"#I/T", cell_kind::missing, system_missing},
    {"#SAKNAS!", cell_kind::missing, system_missing},
    {"#PUUTTUU!", cell_kind::missing, system_missing},
    {"#YOK", cell_kind::missing, system_missing},
    {"#HIÁNYZIK", cell_kind::missing, system_missing},
    {"#Н/Д", cell_kind::missing, system_missing},
    {"#NV!", cell_kind::not_a_number, 0},
    {"NV", cell_kind::not_a_number, 0},
    // A leading plus before a digit or the point; nowhere else.
    {"+3.1", cell_kind::number, 3.1},
    {" +.5", cell_kind::number, 0.5},
    {"+", cell_kind::not_a_number, 0},
    {"++3", cell_kind::not_a_number, 0},
    {"+-3", cell_kind::not_a_number, 0},
    {"+.a", cell_kind::not_a_number, 0},
    {"3+", cell_kind::not_a_number, 0},
    {".a", cell_kind::missing, 0x1.001p1023},
    {".z", cell_kind::missing, 0x1.01ap1023},
    {"1,70", cell_kind::not_a_number, 0},
    {"1.70m", cell_kind::not_a_number, 0},
    {"n.a.", cell_kind::not_a_number, 0},
    {"NAN1", cell_kind::not_a_number, 0},
    {".A", cell_kind::not_a_number, 0},
    {"inf", cell_kind::not_a_number, 0},
    {"-Infinity", cell_kind::not_a_number, 0},
    // At or above 2^1023 (8.98846567431158e307) the host would read a number
    // as missing: out of range, whether the double is finite or not.
    {"1e400", cell_kind::out_of_range, 0},
    {"1e308", cell_kind::out_of_range, 0},
    {"-9e307", cell_kind::out_of_range, 0},
    {"8.98846567431158e307", cell_kind::out_of_range, 0},
    {"8.9884656743115e307", cell_kind::number, 8.9884656743115e307},
    // Too small for a double, or below its normal range: a number, the
    // nearest double (0, a subnormal), whichever parser the build has.
    {"1e-400", cell_kind::number, 0.0},
    {"-1e-400", cell_kind::number, -0.0},
    {"1e-310", cell_kind::number, 1e-310},
    {"4.9e-324", cell_kind::number, 4.9e-324},
    {"0x10", cell_kind::not_a_number, 0},
    {"1 2", cell_kind::not_a_number, 0},
};

TEST(ParseCell, NumbersMissingValuesAndTheRest) {
    for (const cell_case& c : cell_cases) {
        // No row of the tables expects -1, so a parse_cell that reported a number or a missing
        // value without storing it would fail the comparison below.
        double v = -1;
        EXPECT_EQ(parse_cell(c.text, v), c.kind) << '"' << c.text << '"';
        // Missing values are compared with == like numbers, as they are large finite doubles and
        // not NaN. The == also takes -0.0 for 0.0, so the sign of "-1e-400" is not checked here;
        // ShortestTextThatReadsBackExactly checks signs with signbit.
        if (c.kind == cell_kind::number || c.kind == cell_kind::missing) {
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
    {"+0,25", cell_kind::number, 0.25},
    {"175.5", cell_kind::number, 175.5},
    {"175", cell_kind::number, 175.0},
    {",5", cell_kind::number, 0.5},
    {"1.234,5", cell_kind::not_a_number, 0},
    {"1,234,5", cell_kind::not_a_number, 0},
    {"1,2e3", cell_kind::number, 1200.0},
    {"1,5e308", cell_kind::out_of_range, 0},
    {"NA", cell_kind::missing, system_missing},
};

TEST(ParseCell, DecimalCommaOnlyWhenAllowed) {
    for (const cell_case& c : comma_cases) {
        double v = -1;
        // The third argument allows the decimal comma. A text with a point must still be read as
        // before, so "175.5" and "175,5" both give 175.5.
        EXPECT_EQ(parse_cell(c.text, v, true), c.kind) << '"' << c.text << '"';
        if (c.kind == cell_kind::number || c.kind == cell_kind::missing) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
    }
    // Left out, the third argument means no decimal comma: the text that was 175.5 above is now
    // not a number.
    double v = 0;
    EXPECT_EQ(parse_cell("175,5", v), cell_kind::not_a_number);
}

TEST(FormatNumber, IntegersInPlainDigitsUpTo2To53) {
    // For whole numbers up to 2^53 the shortest form is not wanted: std::to_chars would write
    // 2000000 as 2e+06, which is shorter. Beyond 2^53 not every whole number is a double, and 1e20
    // goes back to the shortest form. Zero keeps its sign.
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
        // What format_number returns marks where the text ends in buf, so the string is built from
        // the two and no terminating zero is needed.
        EXPECT_EQ(std::string(buf, format_number(buf, c.v)), c.text);
    }
}

TEST(FormatNumber, SignificantDigits) {
    char buf[32];
    // The third argument counts significant digits, not decimals: the zeros after the point in
    // -0.0123 do not count towards its 3. Zeros at the end are not written, so 2.0 with 5 digits
    // is "2".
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
        // An ASSERT, since back holds nothing worth comparing when the text does not parse as a
        // number.
        ASSERT_EQ(parse_cell(text, back), cell_kind::number) << text;
        EXPECT_EQ(back, v) << text;
        // EXPECT_EQ takes 0.0 and -0.0 as equal, so the sign needs its own check for the last
        // value of the list.
        EXPECT_EQ(std::signbit(back), std::signbit(v)) << text;
    }
    char buf[32];
    EXPECT_EQ(std::string(buf, format_number(buf, 0.1)), "0.1");
    EXPECT_EQ(std::string(buf, format_number(buf, 175.0)), "175");
}

// n random decimal digits, the first not 0.
std::string random_digits(std::mt19937_64& rng, int n) {
    std::string text(1, static_cast<char>('1' + rng() % 9));
    for (int d = 1; d < n; ++d) text += static_cast<char>('0' + rng() % 10);
    return text;
}

// The double nearest digits x 10^e, as std::from_chars reads it.
double decimal(const std::string& digits, int e) {
    std::string text = digits;
    text.append("e").append(std::to_string(e));
    double x = 0;
    std::from_chars(text.data(), text.data() + text.size(), x);
    return x;
}

// format_shortest must write exactly what std::to_chars writes: the same
// shortest digits and the same choice between fixed and scientific notation.
// The doubles: random bit patterns, subnormals, powers of ten and their
// neighbours, whole numbers, values ending in a 5 (the halfway cases of
// rounding to fewer digits), and n-digit values across the exponents where
// the notation switches; each also negated.
std::vector<double> formatting_cases() {
    std::vector<double> v;
    std::mt19937_64 rng(20121222);
    for (int i = 0; i < 1000000; ++i) v.push_back(std::bit_cast<double>(rng()));
    for (int i = 0; i < 50000; ++i) v.push_back(std::bit_cast<double>(rng() & ((std::uint64_t{1} << 52) - 1)));
    v.push_back(std::numeric_limits<double>::denorm_min());
    v.push_back(std::numeric_limits<double>::min());
    v.push_back(std::nextafter(std::numeric_limits<double>::min(), 0.0));
    v.push_back(std::numeric_limits<double>::max());
    v.push_back(std::numeric_limits<double>::epsilon());
    for (int e = -325; e <= 308; ++e) {
        std::string text = "1e";
        text.append(std::to_string(e));
        double p = 0;
        std::from_chars(text.data(), text.data() + text.size(), p);
        for (const double q : {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)}) v.push_back(q);
    }
    for (int i = 0; i <= 100000; ++i) v.push_back(i);
    for (int i = -1000; i <= 1000; ++i) v.push_back(0x1p53 + 2.0 * i);
    for (int i = 0; i < 20000; ++i) v.push_back(static_cast<double>(rng() >> (rng() % 64)));
    for (int n = 1; n <= 1074; ++n) v.push_back(std::ldexp(1.0, -n));
    for (int i = 0; i < 20000; ++i)
        v.push_back(std::ldexp(static_cast<double>((rng() >> 11) | 1), -static_cast<int>(rng() % 120)));
    std::uniform_int_distribution<int> digit_count(1, 17);
    for (int e = -30; e <= 30; ++e)
        for (int i = 0; i < 400; ++i) {
            std::string digits = random_digits(rng, digit_count(rng));
            if (i % 2) digits.back() = '5';
            v.push_back(decimal(digits, e));
        }
    const std::size_t positive = v.size();
    for (std::size_t i = 0; i < positive; ++i) v.push_back(-v[i]);
    return v;
}

TEST(FormatShortest, WritesWhatToCharsWrites) {
#if !TARVIK_HAVE_FMT
    GTEST_SKIP() << "built without fmt: format_shortest is std::to_chars itself, there is nothing to compare";
#endif
    int mismatches = 0;
    for (const double x : formatting_cases()) {
        // 64 bytes are ample: the longest shortest form, such as -2.2250738585072014e-308, has 24
        // characters.
        char want[64], got[64];
        const std::string expected(want, std::to_chars(want, want + sizeof want, x).ptr);
        const std::string actual(got, format_shortest(got, x));
        // Each mismatch is counted but the first ten alone are printed, as there are about 2.4
        // million doubles.
        if (actual != expected && ++mismatches <= 10)
            ADD_FAILURE() << std::hexfloat << x << ": " << actual << " instead of " << expected;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(MissingValues, TagsRoundTrip) {
    // The plain missing value has tag 0, which tells it from the 26 lettered ones.
    EXPECT_EQ(missing_tag(system_missing), 0);
    for (char t = 'a'; t <= 'z'; ++t) {
        EXPECT_TRUE(is_missing(tagged_missing(t)));
        EXPECT_EQ(missing_tag(tagged_missing(t)), t);
    }
    // 8.9e307 lies just below 2^1023, about 8.988e307, where the missing values begin.
    EXPECT_FALSE(is_missing(8.9e307));
}

// Plain decimals (a minus or not, digits, a point among them or none) of
// every length from 1 to 19 digits and every place of the point, on both
// sides of the 15 digits up to which a cell is read without the general
// parser: the same double, bit for bit, as std::from_chars (the standard
// library's own correctly rounded reading), a negative zero kept.
TEST(ParseCell, PlainDecimalsReadAsFromCharsReadsThem) {
    std::mt19937_64 rng(15);
    std::vector<std::string> texts = {"0", "-0", "0.0", "-0.0", "007.50", "-000", "999999999999999", "9999999999999999",
                                      "0.000000000000001", "123456789012345", "1234567890123456", "0.1", "0.3"};
    for (int digits = 1; digits <= 19; ++digits)
        for (int point = 1; point <= digits; ++point)  // digits before the point; all of them: no point
            for (int i = 0; i < 100; ++i) {
                std::string t = i % 2 ? "-" : "";
                for (int d = 0; d < digits; ++d) {
                    if (d == point) t += '.';
                    t += static_cast<char>('0' + (i % 7 == 0 ? 9 : rng() % 10));
                }
                texts.push_back(t);
            }
    int mismatches = 0;
    for (const std::string& t : texts) {
        double expected = 0, got = -1;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), expected);
        ASSERT_EQ(r.ptr, t.data() + t.size()) << t;
        const cell_kind kind = parse_cell(t, got);
        if ((kind != cell_kind::number || std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(expected)) &&
            ++mismatches <= 10)
            ADD_FAILURE() << '"' << t << "\": " << std::hexfloat << got << " instead of " << expected;
    }
    EXPECT_EQ(mismatches, 0);
}

// Texts near the plain form that are not in it go the general way and keep
// its meaning (the expected values by hand).
TEST(ParseCell, NearlyPlainTextsReadAsBefore) {
    const struct {
        const char* text;
        cell_kind kind;
        double value;
    } cases[] = {
        {"1.", cell_kind::number, 1.0},        {".5", cell_kind::number, 0.5},
        {"-.5", cell_kind::number, -0.5},      {"+2.5", cell_kind::number, 2.5},
        {" 2.5", cell_kind::number, 2.5},      {"2.5 ", cell_kind::number, 2.5},
        {"-", cell_kind::not_a_number, 0},     {"1.2.3", cell_kind::not_a_number, 0},
        {"1-2", cell_kind::not_a_number, 0},   {"--1", cell_kind::not_a_number, 0},
        {"2.5e1", cell_kind::number, 25.0},    {"12345678901234567890", cell_kind::number, 12345678901234567890.0},
        {".", cell_kind::missing, system_missing},
    };
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_EQ(parse_cell(c.text, v), c.kind) << '"' << c.text << '"';
        if (c.kind != cell_kind::not_a_number) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
    }
}

// A row of results as format_fields writes it: each value after the
// delimiter exactly as format_number writes it alone (itself held to
// std::to_chars above), nothing for a missing value, NaN or an infinity;
// rows of every length from 0 to 40, across the groups of 16 it formats
// together, with every kind of value among the others.
TEST(FormatFields, EachValueAsFormatNumberWritesIt) {
    std::mt19937_64 rng(16);
    const double special[] = {0.0, -0.0, 1.0, -3.0, 0x1p53, -0x1p53, 0x1p53 + 2, 1e300, -1e-300, 5e-324, 1e22, 1e23,
                              0.1, 1e-5, 123456.789, system_missing, tagged_missing('b'),
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (int round = 0; round < 2000; ++round) {
        const std::size_t n = static_cast<std::size_t>(round % 41);
        std::vector<double> row(n);
        for (double& v : row)
            v = rng() % 3 == 0 ? special[rng() % std::size(special)]
                               : std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 80) - 60);
        std::string expected;
        for (const double v : row) {
            expected += ';';
            char buf[32];
            if (!is_missing(v) && std::isfinite(v)) expected.append(buf, format_number(buf, v));
        }
        // Each value the second of its column's three rows.
        std::vector<std::vector<double>> columns(n);
        std::vector<const double*> pointers(n);
        for (std::size_t i = 0; i < n; ++i) {
            columns[i] = {-1.5, row[i], 2.5};
            pointers[i] = columns[i].data();
        }
        std::vector<char> out(n * 33 + 1);
        char* end = format_fields(out.data(), pointers.data(), 1, n, ';');
        ASSERT_EQ(std::string(out.data(), static_cast<std::size_t>(end - out.data())), expected) << "row of " << n;
    }
}

// A row of results written as std::to_chars writes each number (the
// standard library's shortest form: fixed notation unless scientific is
// shorter), a whole number up to 2^53 as std::to_chars writes the integer,
// an empty field for a missing value, NaN or an infinity. The doubles: the
// ranges results fall in (magnitudes from 1e-3 to 1e3 and z-scores, both
// signs, a fixed seed), every place of the point for every count of digits
// from 1 to 17, the switch to scientific notation below 0.001, whole
// numbers, zeros, the extremes and subnormals.
std::vector<double> result_like_values() {
    std::vector<double> v = {0.001, 0.0001, 0.00012, 0.0005, 0.00099, 0.000999999999999, 0.00123456789012345, 1e-5,
                             0.5, 0.999999999999999, 9.999999999999999e15, 1234567890123456.7, 0.1, 0.7, 2.5, 1.0, 3.0,
                             100.0, 0x1p53, 0x1p53 + 2, 1e22, 1e23, 0.0, -0.0, 5e-324, 2.2250738585072014e-308,
                             1.7976931348623157e308, std::nextafter(0x1p1023, 0.0)};
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> magnitude(-3.0, 3.0), z(-8.0, 8.0);
    for (int i = 0; i < 100000; ++i) v.push_back(std::pow(10.0, magnitude(rng)));
    for (int i = 0; i < 100000; ++i) v.push_back(z(rng));
    // n digits with k before the point, k from -4 (0.0000ddd) to 17.
    for (int n = 1; n <= 17; ++n)
        for (int k = -4; k <= 17; ++k)
            for (int i = 0; i < 20; ++i) {
                std::string digits = random_digits(rng, n);
                if (n > 1 && digits.back() == '0') digits.back() = '7';  // n digits exactly
                v.push_back(decimal(digits, k - n));
            }
    const std::size_t positive = v.size();
    for (std::size_t i = 0; i < positive; ++i) v.push_back(-v[i]);
    return v;
}

TEST(FormatFields, WritesWhatToCharsWrites) {
    std::vector<double> values = result_like_values();
    for (const double x : {system_missing, tagged_missing('z'), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        values.push_back(x);
    int mismatches = 0;
    for (std::size_t first = 0; first < values.size(); first += 12) {
        const std::size_t n = std::min<std::size_t>(12, values.size() - first);
        std::string expected;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = values[first + i];
            expected += ',';
            char buf[64];
            if (x >= 0x1p1023 || !std::isfinite(x)) continue;
            if (std::fabs(x) <= 0x1p53 && x == std::trunc(x) && !(x == 0 && std::signbit(x)))
                expected.append(buf, std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(x)).ptr);
            else
                expected.append(buf, std::to_chars(buf, buf + sizeof buf, x).ptr);
        }
        std::vector<const double*> columns(n);
        for (std::size_t i = 0; i < n; ++i) columns[i] = &values[first + i];
        std::vector<char> out(n * 33);
        const std::string actual(out.data(), format_fields(out.data(), columns.data(), 0, n, ','));
        if (actual != expected && ++mismatches <= 10) ADD_FAILURE() << actual << "\n instead of\n" << expected;
    }
    EXPECT_EQ(mismatches, 0);
}

// Short texts of digits, points and minus signs in any order, and plain
// decimals of up to 18 digits: a number, the same double bit for bit, where
// fast_float (or, without it, std::from_chars) reads the whole text as one,
// and no number where it does not.
TEST(ParseCell, DigitsPointsAndMinusesReadAsFastFloatReadsThem) {
    std::mt19937_64 rng(11);
    std::vector<std::string> texts;
    for (int i = 0; i < 100000; ++i) {
        std::string t;
        const int n = 1 + static_cast<int>(rng() % 9);
        for (int j = 0; j < n; ++j) t += "0123456789.-"[rng() % 12];
        texts.push_back(t);
    }
    for (int i = 0; i < 100000; ++i) {
        std::string t = rng() % 2 ? "-" : "";
        const int n = 1 + static_cast<int>(rng() % 18);
        const int point = static_cast<int>(rng() % static_cast<unsigned>(n + 1));  // n: none
        for (int j = 0; j < n; ++j) {
            if (j == point && j > 0) t += '.';
            t += static_cast<char>('0' + rng() % 10);
        }
        texts.push_back(t);
    }
    int mismatches = 0;
    for (const std::string& t : texts) {
        if (t == ".") continue;  // the host's missing value
        double expected = 0, got = -1;
#if TARVIK_TEST_FAST_FLOAT
        const auto r = fast_float::from_chars(t.data(), t.data() + t.size(), expected);
#else
        const auto r = std::from_chars(t.data(), t.data() + t.size(), expected);
#endif
        const bool number = r.ec == std::errc() && r.ptr == t.data() + t.size();
        const cell_kind kind = parse_cell(t, got);
        const bool same = number ? kind == cell_kind::number &&
                                       std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected)
                                 : kind != cell_kind::number;
        if (!same && ++mismatches <= 10)
            ADD_FAILURE() << '"' << t << "\": " << std::hexfloat << got << " (kind " << static_cast<int>(kind) << ") instead of "
                          << (number ? "" : "no number, ") << expected;
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
