/*
 * Turns cell text into doubles and doubles back into text, without consulting the locale. Parsing
 * first trims the cell, then settles the missing forms, and only what remains reaches the number
 * parser, whose result must use up the whole text and stay below the missing range.
 */
#include "numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#if __has_include(<fast_float/fast_float.h>)
#include <fast_float/fast_float.h>
#define TARVIK_HAVE_FAST_FLOAT 1
#endif

namespace tarvik::runner {

char missing_tag(double v) {
    // Inverts tagged_missing: 2^1023 * (1 + 2/4096) divides to 1 + 2/4096, giving k = 2 and so
    // 'b'. Values between two tags round down to the lower one.
    const double k = std::floor((v / system_missing - 1.0) * 4096.0);
    if (!(k >= 1.0)) return 0;
    // Doubles above .z are missing too, with k up to 4095, so they share its tag.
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
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Folds ASCII letters only; other bytes must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

namespace {

bool is_missing_word(std::string_view t) {
    for (const std::string_view word : {"na", "nan", "n/a", "#n/a"})
        if (equal_ignoring_case(t, word)) return true;
    return false;
}

cell_kind parse_number(const char* first, const char* last, double& value) {
#ifdef TARVIK_HAVE_FAST_FLOAT
    const auto [end, ec] = fast_float::from_chars(first, last, value);
#else
    const auto [end, ec] = std::from_chars(first, last, value);
#endif
    // Requiring end == last refuses a numeric prefix such as "12kg". A refused cell may still have
    // changed value, so callers must go by the returned kind.
    if (ec != std::errc() || end != last || !std::isfinite(value) || std::fabs(value) >= system_missing)
        return cell_kind::not_a_number;
    return cell_kind::number;
}

}  // namespace

cell_kind parse_cell(std::string_view text, double& value, bool decimal_comma) {
    text = trimmed(text);
    if (text.empty() || text == "." || is_missing_word(text)) {
        value = system_missing;
        return cell_kind::missing;
    }
    // Tags are lower case only: ".A" goes on to the number parser and is refused.
    if (text.size() == 2 && text[0] == '.' && text[1] >= 'a' && text[1] <= 'z') {
        value = tagged_missing(text[1]);
        return cell_kind::missing;
    }
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return parse_number(text.data(), text.data() + text.size(), value);
    // One comma, no point, and a number that fits the buffer: the comma is
    // the decimal separator.
    char buf[64];
    // The length test must precede the copy into buf. With decimal_comma, "1,5" is parsed as
    // "1.5", while "1,234.5" is refused.
    if (!decimal_comma || text.size() > sizeof buf || text.find(',', comma + 1) != std::string_view::npos ||
        text.find('.') != std::string_view::npos)
        return cell_kind::not_a_number;
    text.copy(buf, text.size());
    buf[comma] = '.';
    return parse_number(buf, buf + text.size(), value);
}

char* format_number(char* p, double v) {
    constexpr double exact_integers = 0x1p53;
    // Whole numbers up to 2^53 print as integers, so 100000 gives "100000" and not the shorter
    // "1e+05". Negative zero is left out because the integer cast would lose its sign.
    if (v == std::floor(v) && std::fabs(v) <= exact_integers && !(v == 0 && std::signbit(v)))
        return std::to_chars(p, p + 32, static_cast<std::int64_t>(v)).ptr;
    return std::to_chars(p, p + 32, v).ptr;
}

char* format_number(char* p, double v, int digits) {
    // Here digits counts significant digits: 1234567 with 3 gives "1.23e+06".
    return std::to_chars(p, p + 32, v, std::chars_format::general, digits).ptr;
}

}  // namespace tarvik::runner
