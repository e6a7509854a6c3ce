// Numbers in and out of text, and the host's missing values.
//
// The host has no NaN: its system missing value "." is 2^1023, and its
// extended missing values .a to .z are the doubles 2^1023 * (1 + k/4096) for
// k = 1..26. Every double at or above 2^1023 is missing.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarvik::runner {

inline constexpr double system_missing = 0x1p1023;

inline bool is_missing(double v) { return v >= system_missing; }

// The extended missing value .a to .z for tag 'a' to 'z'.
inline double tagged_missing(char tag) { return system_missing * (1.0 + (tag - 'a' + 1) / 4096.0); }

// 0 for the system missing value, 'a' to 'z' for an extended one (v must be
// missing).
char missing_tag(double v);

// out_of_range: a number, but of a magnitude at or above 2^1023 (about
// 8.99e307), where the host's missing values are.
enum class cell_kind { number, missing, not_a_number, out_of_range };

// The text without the spaces and tabs around it.
inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// An ASCII capital as its small letter; any other byte as it is.
inline char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a and b are the same text but for the case of ASCII letters.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// One cell of text as a number. Missing: an empty cell, ".", ".a" to ".z"
// (the value is then the host's extended missing value), and "NA", "NaN",
// "N/A" and "#N/A" in any case, with the other languages' spellings of
// Excel's #N/A ("#NV", "#N/D", ...). Spaces and tabs around the text are
// ignored, and so is a leading "+" before a digit or the decimal separator.
// Numbers are read without the locale, with a decimal point; with
// decimal_comma, a comma in its place is read too ("175,5"). Infinities
// ("inf") are not numbers; a number of a magnitude at or above 2^1023
// (which the host would take for missing, "1e308") is out of range.
inline cell_kind parse_cell(std::string_view text, double& value, bool decimal_comma = false);

namespace detail {

inline constexpr double exact_powers_of_10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The cell most cells are, read fast (in the caller, without a call): an
// optional minus, digits, and optionally a point and more digits, 15 digits
// at most in all, nothing else. The integer of its digits and the power of
// ten of its decimals are then both exact doubles, so their quotient is
// rounded once: it is the double nearest the text, the value from_chars
// gives it. False for any other text (nothing is written to value).
inline bool parse_plain_decimal(std::string_view text, double& value) {
    if (text.empty() || text.size() > 17) return false;  // 17: a minus, 15 digits and a point
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    const bool negative = *p == '-';
    p += negative ? 1 : 0;
    const auto* const first = p;
    long long digits = 0;  // below 10^17
    unsigned c = 0;
    for (; p != end; ++p) {
        c = *p - unsigned{'0'};
        if (c > 9) break;
        digits = digits * 10 + c;
    }
    const auto whole = p - first;
    std::ptrdiff_t decimals = 0;
    if (p != end) {
        if (c != unsigned{'.'} - unsigned{'0'}) return false;
        const auto* const point = ++p;
        for (; p != end; ++p) {
            c = *p - unsigned{'0'};
            if (c > 9) return false;
            digits = digits * 10 + c;
        }
        decimals = p - point;
        if (decimals == 0) return false;
    }
    if (whole == 0 || whole + decimals > 15) return false;
    const double x = static_cast<double>(digits) / exact_powers_of_10[decimals];
    value = negative ? -x : x;
    return true;
}

// Any other cell, as parse_cell reads it.
cell_kind parse_other_cell(std::string_view text, double& value, bool decimal_comma);

}  // namespace detail

inline cell_kind parse_cell(std::string_view text, double& value, bool decimal_comma) {
    if (detail::parse_plain_decimal(text, value)) return cell_kind::number;
    return detail::parse_other_cell(text, value, decimal_comma);
}

// The text of v: an integer of magnitude up to 2^53 in plain digits
// ("2000000"), any other number in the shortest form that reads back as the
// same double. Room for 32 bytes at p; returns the end of the text.
char* format_number(char* p, double v);

// Each of columns[0..n)[row] after the delimiter: as format_number writes
// it, or nothing for a missing value, NaN or an infinity (an empty field).
// Room for 33 bytes a value at p; returns the end of the text.
char* format_fields(char* p, const double* const* columns, std::size_t row, std::size_t n, char delimiter);

// v as std::to_chars(p, p + 32, v) writes it (the shortest form that reads
// back as v, in fixed notation unless scientific is shorter), faster where
// the build has fmt. Room for 32 bytes at p; returns the end of the text.
char* format_shortest(char* p, double v);

// v with `digits` significant digits (1 to 17), in the shorter of fixed and
// scientific notation. Room for 32 bytes at p; returns the end of the text.
char* format_number(char* p, double v, int digits);

}  // namespace tarvik::runner
