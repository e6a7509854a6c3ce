#include "numbers.h"

#include <charconv>
#include <cmath>

#if __has_include(<fast_float/fast_float.h>)
#include <fast_float/fast_float.h>
#define TARVIK_HAVE_FAST_FLOAT 1
#endif

namespace tarvik::runner {

char missing_tag(double v) {
    const double k = std::floor((v / system_missing - 1.0) * 4096.0);
    if (!(k >= 1.0)) return 0;
    if (k >= 26.0) return 'z';
    return static_cast<char>('a' + static_cast<int>(k) - 1);
}

cell_kind parse_cell(std::string_view text, double& value) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty() || text == "." || text == "NA") {
        value = system_missing;
        return cell_kind::missing;
    }
    if (text.size() == 2 && text[0] == '.' && text[1] >= 'a' && text[1] <= 'z') {
        value = tagged_missing(text[1]);
        return cell_kind::missing;
    }
    const char* first = text.data();
    const char* last = first + text.size();
#ifdef TARVIK_HAVE_FAST_FLOAT
    const auto [end, ec] = fast_float::from_chars(first, last, value);
#else
    const auto [end, ec] = std::from_chars(first, last, value);
#endif
    if (ec != std::errc() || end != last || !std::isfinite(value) || std::fabs(value) >= system_missing)
        return cell_kind::not_a_number;
    return cell_kind::number;
}

char* format_number(char* p, double v) { return std::to_chars(p, p + 32, v).ptr; }

}  // namespace tarvik::runner
