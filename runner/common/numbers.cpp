#include "common/numbers.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#include <emmintrin.h>
#endif

#if __has_include(<fast_float/fast_float.h>)
#include <fast_float/fast_float.h>
#define TARVIK_HAVE_FAST_FLOAT 1
#endif

#ifdef TARVIK_HAVE_FMT
// The whole table of powers of ten (about 10 KB) rather than one in 27 and
// the rest computed: some 40 instructions less a number. This is the only
// file that includes fmt.
#ifndef FMT_USE_FULL_CACHE_DRAGONBOX
#define FMT_USE_FULL_CACHE_DRAGONBOX 1
#endif
#include <fmt/format.h>
#endif

namespace tarvik::runner {

char missing_tag(double v) {
    const double k = std::floor((v / system_missing - 1.0) * 4096.0);
    if (!(k >= 1.0)) return 0;
    if (k >= 26.0) return 'z';
    return static_cast<char>('a' + static_cast<int>(k) - 1);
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

namespace detail {

cell_kind parse_other_cell(std::string_view text, double& value, bool decimal_comma) {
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

}  // namespace detail

namespace {

#ifdef TARVIK_HAVE_FMT
// What the formatter takes from fmt, all of it here: the shortest decimal
// digits of a double from fmt's Dragonbox, its table of digit pairs and its
// digit count. fmt publishes these only among its internals (fmt::detail),
// which may change from one fmt to the next; the rest of this file uses
// them through this wrapper alone. The tests FormatShortest.WritesWhatToCharsWrites
// and FormatFields.WritesWhatToCharsWrites (every result against
// std::to_chars) fail should they change what they give. (Our own digit-pair table and count cost 3 to 5% of a one-thread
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

void store8(char* p, std::uint64_t w) { std::memcpy(p, &w, 8); }

constexpr std::uint64_t powers_of_10[] = {1u,
                                          10u,
                                          100u,
                                          1000u,
                                          10000u,
                                          100000u,
                                          1000000u,
                                          10000000u,
                                          100000000u,
                                          1000000000u,
                                          10000000000u,
                                          100000000000u,
                                          1000000000000u,
                                          10000000000000u,
                                          100000000000000u,
                                          1000000000000000u,
                                          10000000000000000u,
                                          100000000000000000u};

// The shortest digits of v (finite, not zero) from fmt's Dragonbox (the
// same digits std::to_chars finds, faster), without trailing zeros:
// significand * 10^exponent reads back as v.
inline fmt_internals::decimal_digits trimmed_digits(double v) {
    fmt_internals::decimal_digits dec = shortest_digits(v);
    while (dec.significand % 10 == 0) [[unlikely]] {  // Dragonbox removes them already but for rare cases
        dec.significand /= 10;
        ++dec.exponent;
    }
    return dec;
}

// How 17 digits (16 in two words or a vector, the last in a third word)
// become fixed notation with k digits before the point, byte by byte of
// the 24 written: a digit kept in its place (before the point), the point,
// or the digit before it (after the point, every digit one place on). Row
// k + 3 for k from -3 to 16; below 1 (k <= 0), every digit is kept where it
// is, stored after "0." and -k zeros (at). Bytes 0 to 15 in keep, point and
// moved, bytes 16 to 23 in the tail's words; the text is n + length bytes.
struct alignas(64) point_row {
    std::uint64_t keep[2], point[2], moved[2];
    std::uint64_t tail_keep, tail_point, tail_moved;
    std::int32_t at, length;
};

constexpr auto point_rows = [] {
    struct {
        point_row row[20];
    } t{};
    for (int k = -3; k <= 16; ++k) {
        point_row& r = t.row[k + 3];
        for (int j = 0; j < 24; ++j) {
            const int shift = 8 * (j % 8);
            std::uint64_t& keep = j < 16 ? r.keep[j / 8] : r.tail_keep;
            std::uint64_t& point = j < 16 ? r.point[j / 8] : r.tail_point;
            std::uint64_t& moved = j < 16 ? r.moved[j / 8] : r.tail_moved;
            if (k <= 0 || j < k)
                keep |= std::uint64_t{0xFF} << shift;
            else if (j == k)
                point |= std::uint64_t{'.'} << shift;
            else
                moved |= std::uint64_t{0xFF} << shift;
        }
        r.at = k > 0 ? 0 : 2 - k;
        r.length = k > 0 ? 1 : 2 - k;
    }
    return t;
}();

// d.ddde-xx: n digits, the 17 of write_digits in three words (digit i byte
// i of d0, i - 8 of d1, d2 the last), x the exponent.
[[gnu::noinline]] char* write_scientific(char* q, std::uint64_t d0, std::uint64_t d1, std::uint64_t d2, int n, int x) {
    q[0] = static_cast<char>(d0);
    if (n > 1) {
        q[1] = '.';
        store8(q + 2, (d0 >> 8) | (d1 << 56));
        store8(q + 10, (d1 >> 8) | (d2 << 56));
        q += n + 1;
    } else {
        q += 1;
    }
    *q++ = 'e';
    *q++ = x < 0 ? '-' : '+';
    const int a = x < 0 ? -x : x;
    if (a >= 100) *q++ = static_cast<char>('0' + a / 100);
    write_2_digits(q, static_cast<std::uint32_t>(a % 100));
    return q + 2;
}

// The 16 decimal digits of high and low, each below 10^8, leading zeros
// included, as ASCII bytes, digit i in byte i (of a vector, or of two words, digit i in
// byte i - 8 of the second). Each step splits every lane at once (by 10^4,
// 10^2, then 10), with multiplications by reciprocals exact for the lanes'
// ranges.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
__m128i sixteen_digits(std::uint32_t high, std::uint32_t low) {
    // The two halves in the vector's two 64-bit lanes.
    const __m128i eights = _mm_set_epi64x(low, high);
    // x / 10^4 is x * 0xd1b71759 >> 45 for any 32-bit x.
    const __m128i high4 = _mm_srli_epi64(_mm_mul_epu32(eights, _mm_set1_epi32(static_cast<int>(0xd1b71759u))), 45);
    const __m128i low4 = _mm_sub_epi32(eights, _mm_mul_epu32(high4, _mm_set1_epi32(10000)));
    const __m128i fours = _mm_or_si128(high4, _mm_slli_epi64(low4, 32));  // 16-bit lanes: abcd, 0, efgh, 0
    // The multipliers 100 and 10 hidden from the compiler, which would
    // otherwise make each multiplication by them four or five shifts and
    // additions.
    __m128i hundred = _mm_set1_epi16(100), ten = _mm_set1_epi16(10);
    asm("" : "+x"(hundred), "+x"(ten));
    // Below 10^4: x / 100 is (x * 5243 >> 16) >> 3.
    const __m128i high2 = _mm_srli_epi16(_mm_mulhi_epu16(fours, _mm_set1_epi16(5243)), 3);
    const __m128i low2 = _mm_sub_epi16(fours, _mm_mullo_epi16(high2, hundred));
    const __m128i twos = _mm_or_si128(high2, _mm_slli_epi32(low2, 16));  // 16-bit lanes: ab, cd, ef, gh
    // Below 100: x / 10 is x * 6554 >> 16.
    const __m128i tens = _mm_mulhi_epu16(twos, _mm_set1_epi16(6554));
    const __m128i ones = _mm_sub_epi16(twos, _mm_mullo_epi16(tens, ten));
    return _mm_add_epi8(_mm_or_si128(tens, _mm_slli_epi16(ones, 8)), _mm_set1_epi8('0'));
}
#else
struct digit_pair {
    std::uint64_t w0, w1;
};

// Eight digits of v below 10^8 in one word, as above, in the lanes of a
// 64-bit integer (below 10^4: x * 10486 >> 20 is x / 100; below 100:
// x * 103 >> 10 is x / 10).
std::uint64_t eight_digits(std::uint32_t v) {
    const std::uint64_t x = (v / 10000) | (std::uint64_t{v % 10000} << 32);
    const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Fu;
    const std::uint64_t y = hundreds | ((x - hundreds * 100) << 16);
    const std::uint64_t tens = ((y * 103) >> 10) & 0x000F000F000F000Fu;
    return tens | ((y - tens * 10) << 8) | 0x3030303030303030u;
}

digit_pair sixteen_digits(std::uint32_t high, std::uint32_t low) { return {eight_digits(high), eight_digits(low)}; }
#endif

// The shortest form of v, s * 10^e with e < 0 its digits (trimmed_digits),
// exactly as std::to_chars(p, p + 32, v) writes it: fixed notation unless
// scientific is shorter, a tie going to fixed, and the exponent written
// with a sign and at least two digits.
//
// The digits are made in registers (16 of them at once in the lanes of a
// vector where there is SSE2), the point put among them by masks (the row
// of point_rows for its place) rather than by branches, which would be
// mispredicted for numbers on both sides of 1 (z-scores), and stored
// straight to p, never copied from a buffer. It writes up to 30 bytes at p,
// past the end it returns. Little-endian only.
inline char* write_digits(char* p, double v, std::uint64_t s, int e) {
    const int n = count_digits(s);  // at most 17
    const int k = n + e;            // digits before the point; from 0 down, zeros after it
    // The sign written always, and kept for a negative number.
    *p = '-';
    char* const q = p + (std::signbit(v) ? 1 : 0);
    // The digits as 17, the significand's first, then zeros: 16, and the
    // last in a word of its own.
    const std::uint64_t t = s * powers_of_10[17 - n];
    const auto first8 = static_cast<std::uint32_t>(t / 1000000000u);
    const auto next9 = static_cast<std::uint32_t>(t - std::uint64_t{first8} * 1000000000u);
    const std::uint32_t next8 = next9 / 10;
    const std::uint64_t d2 = '0' + (next9 - next8 * 10);
    const auto d = sixteen_digits(first8, next8);
    // Fixed notation is as short as scientific with at least one digit
    // before the point, else with up to three zeros after it (two for a
    // single digit, which scientific writes without a point).
#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
    if (k + 2 + (n > 1 ? 1 : 0) < 0) [[unlikely]]
        return write_scientific(q, static_cast<std::uint64_t>(_mm_cvtsi128_si64(d)),
                                static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(d, d))), d2, n, k - 1);
#else
    if (k + 2 + (n > 1 ? 1 : 0) < 0) [[unlikely]]
        return write_scientific(q, d.w0, d.w1, d2, n, k - 1);
#endif
    // Below 1: "0.000000" first, and the digits over it after the point and
    // -k zeros.
    store8(q, 0x3030303030302E30u);
    const point_row& r = point_rows.row[k + 3];
    char* const at = q + r.at;
#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
    const auto row = [](const std::uint64_t* w) { return _mm_load_si128(reinterpret_cast<const __m128i*>(w)); };
    const __m128i body = _mm_or_si128(_mm_or_si128(_mm_and_si128(d, row(r.keep)), row(r.point)),
                                      _mm_and_si128(_mm_slli_si128(d, 1), row(r.moved)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), body);
    const auto d15 = static_cast<std::uint64_t>(_mm_extract_epi16(d, 7)) >> 8;
#else
    const std::uint64_t m0 = d.w0 << 8, m1 = (d.w1 << 8) | (d.w0 >> 56);
    store8(at, (d.w0 & r.keep[0]) | r.point[0] | (m0 & r.moved[0]));
    store8(at + 8, (d.w1 & r.keep[1]) | r.point[1] | (m1 & r.moved[1]));
    const std::uint64_t d15 = d.w1 >> 56;
#endif
    store8(at + 16, (d2 & r.tail_keep) | r.tail_point | (((d2 << 8) | d15) & r.tail_moved));
    return q + r.length + n;
}

// The shortest form of v exactly as std::to_chars(p, p + 32, v) writes it.
// Whole numbers, zeros, infinities and NaN are left to to_chars, which
// writes a whole number in fixed notation with all its digits.
inline char* shortest(char* p, double v) {
    if constexpr (std::endian::native != std::endian::little) return std::to_chars(p, p + 32, v).ptr;
    if (v == 0 || !std::isfinite(v)) return std::to_chars(p, p + 32, v).ptr;
    const fmt_internals::decimal_digits dec = trimmed_digits(v);
    if (dec.exponent >= 0) return std::to_chars(p, p + 32, v).ptr;
    return write_digits(p, v, dec.significand, dec.exponent);
}
#else
char* shortest(char* p, double v) { return std::to_chars(p, p + 32, v).ptr; }
#endif

}  // namespace

char* format_shortest(char* p, double v) { return shortest(p, v); }

namespace {

inline char* number_text(char* p, double v) {
    constexpr double exact_integers = 0x1p53;
    if (std::fabs(v) <= exact_integers && v == static_cast<double>(static_cast<std::int64_t>(v)) &&
        !(v == 0 && std::signbit(v)))
        return std::to_chars(p, p + 32, static_cast<std::int64_t>(v)).ptr;
    return shortest(p, v);
}

}  // namespace

char* format_number(char* p, double v) { return number_text(p, v); }

// Flattened: fmt's search for the shortest digits is compiled into the
// loop, without a call and the registers it saves for each number.
[[gnu::flatten]] char* format_fields(char* p, const double* const* columns, std::size_t row, std::size_t n,
                                     char delimiter) {
#ifdef TARVIK_HAVE_FMT
    if constexpr (std::endian::native == std::endian::little) {
        // The same text as number_text's, value by value, with the whole
        // numbers (rare among results) told by their digits: a finite
        // number other than zero whose shortest digits have no decimals.
        for (std::size_t i = 0; i < n; ++i) {
            *p++ = delimiter;
            const double x = columns[i][row];
            if (!(x < system_missing && x > -HUGE_VAL)) continue;  // missing, an infinity or NaN: empty
            if (x == 0) [[unlikely]] {
                p = number_text(p, x);
                continue;
            }
            const fmt_internals::decimal_digits dec = trimmed_digits(x);
            if (dec.exponent >= 0) [[unlikely]]
                p = number_text(p, x);
            else
                p = write_digits(p, x, dec.significand, dec.exponent);
        }
        return p;
    }
#endif
    for (std::size_t i = 0; i < n; ++i) {
        *p++ = delimiter;
        const double v = columns[i][row];
        if (!is_missing(v) && std::isfinite(v)) p = number_text(p, v);
    }
    return p;
}

char* format_number(char* p, double v, int digits) {
    return std::to_chars(p, p + 32, v, std::chars_format::general, digits).ptr;
}

}  // namespace tarvik::runner
