#include "common/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#if __has_include(<fast_float/fast_float.h>)
#include <fast_float/fast_float.h>
#define TARVIK_HAVE_FAST_FLOAT 1
#endif

#ifdef TARVIK_HAVE_FMT
#include <fmt/format.h>
#endif

namespace tarvik::runner {

char missing_tag(double v) {
    const double k = std::floor((v / system_missing - 1.0) * 4096.0);
    if (!(k >= 1.0)) return 0;
    if (k >= 26.0) return 'z';
    return static_cast<char>('a' + static_cast<int>(k) - 1);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    return true;
}

namespace {

// "Not available" as people and programs write it: NA, NaN, N/A, and the
// spellings of Excel's #N/A in its other languages (German #NV, Italian and
// Portuguese #N/D, Dutch #N/B, Polish #N/D!, Danish and Norwegian #I/T,
// Swedish #SAKNAS!, Finnish #PUUTTUU!, Turkish #YOK, Czech, Hungarian and
// Russian in their own letters).
bool is_missing_word(std::string_view t) {
    using namespace std::string_view_literals;
    if (t.size() < 2 || t.size() > 20) return false;
    for (const std::string_view word : {"na"sv, "nan"sv, "n/a"sv, "#n/a"sv, "#nv"sv, "#n/d"sv, "#n/b"sv, "#n/d!"sv,
                                        "#i/t"sv, "#saknas!"sv, "#puuttuu!"sv, "#yok"sv})
        if (equal_ignoring_case(t, word)) return true;
    for (const std::string_view word : {"#NENÍ_K_DISPOZICI"sv, "#HIÁNYZIK"sv, "#Н/Д"sv})
        if (t == word) return true;
    return false;
}

cell_kind parse_number(const char* first, const char* last, double& value) {
#ifdef TARVIK_HAVE_FAST_FLOAT
    const auto [end, ec] = fast_float::from_chars(first, last, value);
#else
    const auto [end, ec] = std::from_chars(first, last, value);
#endif
    if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) return cell_kind::not_a_number;
    if (ec == std::errc::result_out_of_range) {
        // Out of range is also said of a number too small for a double
        // (1e-400) or below the normal range (1e-310), by some parsers and
        // not others: read again with strtod, which gives such a number its
        // nearest double (0 or subnormal), as a too large one its infinity.
        const std::string text(first, last);
        const double v = std::strtod(text.c_str(), nullptr);
        if (std::fabs(v) < 1.0) {
            value = v;
            return cell_kind::number;
        }
    }
    if (ec == std::errc() && std::isfinite(value) && std::fabs(value) < system_missing) return cell_kind::number;
    // A number too large (or an infinity, or NaN, spelt out: not a number).
    const bool spelt = std::find_if(first, last, [](char c) { return c == 'i' || c == 'I' || c == 'n' || c == 'N'; }) != last;
    return spelt ? cell_kind::not_a_number : cell_kind::out_of_range;
}

}  // namespace

cell_kind parse_cell(std::string_view text, double& value, bool decimal_comma) {
    text = trimmed(text);
    if (text.empty() || text == "." || is_missing_word(text)) {
        value = system_missing;
        return cell_kind::missing;
    }
    if (text.size() == 2 && text[0] == '.' && text[1] >= 'a' && text[1] <= 'z') {
        value = tagged_missing(text[1]);
        return cell_kind::missing;
    }
    // A leading plus, as some exports write positive values.
    if (text.size() > 1 && text[0] == '+' && ((text[1] >= '0' && text[1] <= '9') || text[1] == '.' || text[1] == ','))
        text.remove_prefix(1);
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return parse_number(text.data(), text.data() + text.size(), value);
    // One comma, no point, and a number that fits the buffer: the comma is
    // the decimal separator.
    char buf[64];
    if (!decimal_comma || text.size() > sizeof buf || text.find(',', comma + 1) != std::string_view::npos ||
        text.find('.') != std::string_view::npos)
        return cell_kind::not_a_number;
    text.copy(buf, text.size());
    buf[comma] = '.';
    return parse_number(buf, buf + text.size(), value);
}

namespace {

#ifdef TARVIK_HAVE_FMT
// What the formatter takes from fmt, all of it here: the shortest decimal
// digits of a double from fmt's Dragonbox, its table of digit pairs and its
// digit count. fmt publishes these only among its internals (fmt::detail),
// which may change from one fmt to the next; the rest of this file uses
// them through this wrapper alone. The test FormatShortest.WritesWhatToCharsWrites
// (every result against std::to_chars) fails should they change what they
// give. (Our own digit-pair table and count cost 3 to 5% of a one-thread
// run, so fmt's are kept.)
namespace fmt_internals {

struct decimal_digits {
    std::uint64_t significand;
    int exponent;
};

// The shortest digits of a finite, non-zero v: significand * 10^exponent
// reads back as v.
decimal_digits shortest_digits(double v) {
    const auto dec = fmt::detail::dragonbox::to_decimal(v);
    return {dec.significand, dec.exponent};
}

// The two digits of v below 100, at p.
void write_2_digits(char* p, std::uint32_t v) { std::memcpy(p, fmt::detail::digits2(v), 2); }

// The number of decimal digits of s (at least 1).
int count_digits(std::uint64_t s) { return fmt::detail::count_digits(s); }

}  // namespace fmt_internals

using fmt_internals::count_digits;
using fmt_internals::shortest_digits;
using fmt_internals::write_2_digits;

// v below 10^8 as eight digits, leading zeros included.
void write_8_digits(char* p, std::uint32_t v) {
    const std::uint32_t high = v / 10000, low = v % 10000;
    write_2_digits(p, high / 100);
    write_2_digits(p + 2, high % 100);
    write_2_digits(p + 4, low / 100);
    write_2_digits(p + 6, low % 100);
}


// The shortest form of v exactly as std::to_chars(p, p + 32, v) writes it,
// from the shortest digits fmt's Dragonbox finds (the same digits to_chars
// finds, faster): fixed notation unless scientific is shorter, a tie going
// to fixed, and the exponent written with a sign and at least two digits.
// Whole numbers, zeros, infinities and NaN are left to to_chars, which
// writes a whole number in fixed notation with all its digits.
char* shortest(char* p, double v) {
    if (v == 0 || !std::isfinite(v)) return std::to_chars(p, p + 32, v).ptr;
    const fmt_internals::decimal_digits dec = shortest_digits(v);
    std::uint64_t s = dec.significand;
    int e = dec.exponent;
    while (s % 10 == 0) {  // Dragonbox removes them already but for rare cases
        s /= 10;
        ++e;
    }
    if (e >= 0) return std::to_chars(p, p + 32, v).ptr;
    // The digits: at most 17, written as 17 with leading zeros in three
    // independent pieces (faster than a digit pair at a time). The text is
    // put together with copies of fixed sizes (no call for a copy of a
    // varying length), then copied out whole: it is at most 25 bytes.
    char digits[48] = {};
    const int n = count_digits(s);
    const std::uint64_t rest = s % 10000000000000000u;
    digits[0] = static_cast<char>('0' + s / 10000000000000000u);
    write_8_digits(digits + 1, static_cast<std::uint32_t>(rest / 100000000u));
    write_8_digits(digits + 9, static_cast<std::uint32_t>(rest % 100000000u));
    const char* const first = digits + 17 - n;
    const int k = n + e;  // digits before the point; from 0 down, zeros after it
    const int x = k - 1;  // the exponent in scientific notation
    const int fixed_length = k > 0 ? n + 1 : 2 - k + n;
    const int scientific_length = n + (n > 1 ? 1 : 0) + 2 + (x >= 100 || x <= -100 ? 3 : 2);
    char text[64];
    char* q = text;
    if (v < 0) *q++ = '-';
    if (fixed_length <= scientific_length) {
        if (k > 0) {  // ddd.ddd
            std::memcpy(q, first, 16);
            q[k] = '.';
            std::memcpy(q + k + 1, first + k, 16);
        } else {  // 0.000ddd, at most three zeros after the point (else scientific is shorter)
            std::memcpy(q, "0.000", 5);
            std::memcpy(q + 2 - k, first, 17);
        }
        q += fixed_length;
    } else {  // d.ddde-xx
        q[0] = first[0];
        q[1] = '.';
        std::memcpy(q + 2, first + 1, 16);
        q += n > 1 ? n + 1 : 1;
        *q++ = 'e';
        *q++ = x < 0 ? '-' : '+';
        const int a = x < 0 ? -x : x;
        if (a >= 100) *q++ = static_cast<char>('0' + a / 100);
        *q++ = static_cast<char>('0' + a / 10 % 10);
        *q++ = static_cast<char>('0' + a % 10);
    }
    std::memcpy(p, text, 32);
    return p + (q - text);
}
#else
char* shortest(char* p, double v) { return std::to_chars(p, p + 32, v).ptr; }
#endif

}  // namespace

char* format_shortest(char* p, double v) { return shortest(p, v); }

char* format_number(char* p, double v) {
    constexpr double exact_integers = 0x1p53;
    if (v == std::floor(v) && std::fabs(v) <= exact_integers && !(v == 0 && std::signbit(v)))
        return std::to_chars(p, p + 32, static_cast<std::int64_t>(v)).ptr;
    return shortest(p, v);
}

char* format_number(char* p, double v, int digits) {
    return std::to_chars(p, p + 32, v, std::chars_format::general, digits).ptr;
}

}  // namespace tarvik::runner
