#include "prepare/codes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "generated/messages.h"
#include "common/numbers.h"

namespace tarvik::runner {
namespace {

using namespace std::string_view_literals;

// Lower case of ASCII letters and of the Latin-1 capitals (U+00C0 to
// U+00DE but for the multiplication sign), which UTF-8 writes as C3 80 to
// C3 9E: enough for the words above in capitals ("MÄNNLICH").
std::string lowered(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c - 'A' + 'a');
        } else if (c == 0xc3 && i + 1 < out.size()) {
            const auto d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x80 && d <= 0x9e && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
    }
    return out;
}

template <std::size_t N>
bool among(const std::array<std::string_view, N>& words, std::string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

// Days from 1 January 1970 of a proleptic Gregorian date (the civil-days
// algorithm: eras of 400 years of 146,097 days).
long long days_from_civil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned mp = m > 2 ? m - 3 : m + 9;  // March is month 0
    const unsigned doy = (153 * mp + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool is_leap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

sex_meaning sex_word(std::string_view text) {
    const std::string w = lowered(trimmed(text));
    if (among(words::sex_male, w)) return sex_meaning::male;
    if (among(words::sex_female, w)) return sex_meaning::female;
    if (among(words::sex_neither, w)) return sex_meaning::neither;
    return sex_meaning::unknown;
}

// A group's word as it is compared: in lower case, a hyphen, slash, comma
// or underscore read as a blank, the blanks around and between words one
// ("North_East-Asian" is "north east asian").
std::string group_words(std::string_view text) {
    std::string out;
    for (const char c : lowered(trimmed(text))) {
        const bool blank = c == ' ' || c == '-' || c == '/' || c == ',' || c == '_' || c == '\t';
        if (!blank) out += c;
        else if (!out.empty() && out.back() != ' ') out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

int ethnic_word(std::string_view text) {
    // The table's words as compared, made once (on any thread: a static's
    // initialisation is safe).
    static const std::vector<std::pair<std::string, int>> table = [] {
        std::vector<std::pair<std::string, int>> t;
        for (const words::ethnic_word& e : words::ethnic_words) t.emplace_back(group_words(e.word), e.group);
        return t;
    }();
    const std::string w = group_words(text);
    if (w.empty()) return 0;
    for (const auto& [word, group] : table)
        if (word == w) return group;
    return 0;
}

std::string_view ethnic_group_name(int g) {
    static constexpr std::array<std::string_view, 5> names = {"Caucasian", "African American", "North-East Asian",
                                                              "South-East Asian", "other or mixed"};
    return g >= 1 && g <= 5 ? names[static_cast<std::size_t>(g - 1)] : std::string_view();
}

std::optional<double> iso_date(std::string_view text) {
    text = trimmed(text);
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int part[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8}, sizes[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p)
        for (std::size_t i = starts[p]; i < starts[p] + sizes[p]; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            part[p] = part[p] * 10 + (text[i] - '0');
        }
    const int y = part[0], m = part[1], d = part[2];
    static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return std::nullopt;
    if (d > month_days[m - 1] + (m == 2 && is_leap(y) ? 1 : 0)) return std::nullopt;
    return static_cast<double>(days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) -
                               days_from_civil(1960, 1, 1));
}

namespace {

// The host's daily date of year y, month m, day d; nothing for a day that
// does not exist.
std::optional<double> daily_date(int y, int m, int d) {
    static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 0 || y > 9999 || m < 1 || m > 12 || d < 1) return std::nullopt;
    if (d > month_days[m - 1] + (m == 2 && is_leap(y) ? 1 : 0)) return std::nullopt;
    return static_cast<double>(days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) -
                               days_from_civil(1960, 1, 1));
}

// Three numbers separated by one separator, '/', '.' or '-', the same both
// times: their values and digit counts.
bool three_numbers(std::string_view text, int (&part)[3], std::size_t (&digits)[3]) {
    text = trimmed(text);
    char sep = 0;
    int p = 0;
    part[0] = part[1] = part[2] = 0;
    digits[0] = digits[1] = digits[2] = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            if (digits[p] >= 4) return false;
            part[p] = part[p] * 10 + (c - '0');
            ++digits[p];
        } else if ((c == '/' || c == '.' || c == '-') && p < 2 && digits[p] > 0 && (sep == 0 || c == sep)) {
            sep = c;
            ++p;
        } else {
            return false;
        }
    }
    return p == 2 && digits[2] > 0;
}

}  // namespace

std::optional<date_form> date_form_of(std::string_view name) {
    if (name.empty()) return date_form::iso;
    if (name == "dmy") return date_form::dmy;
    if (name == "mdy") return date_form::mdy;
    if (name == "ymd") return date_form::ymd;
    if (name == "excel") return date_form::excel;
    return std::nullopt;
}

std::optional<double> excel_date(double serial) {
    if (!(serial >= 1 && serial < 2958466)) return std::nullopt;  // 2958465 is 9999-12-31
    const double day = std::floor(serial);
    if (day == 60) return std::nullopt;
    // 1899-12-31 is day -21915 of the host; from day 61 on, Excel counts
    // the day that never was.
    return day < 60 ? day - 21915 : day - 21916;
}

std::optional<double> date_of(std::string_view text, date_form form) {
    if (form == date_form::iso) return iso_date(text);
    if (form == date_form::excel) {
        double v = 0;
        if (parse_cell(text, v, false) != cell_kind::number) return std::nullopt;
        return excel_date(v);
    }
    int part[3];
    std::size_t digits[3];
    if (!three_numbers(text, part, digits)) return std::nullopt;
    if (form == date_form::ymd) {
        if (digits[0] != 4 || digits[1] > 2 || digits[2] > 2) return std::nullopt;
        return daily_date(part[0], part[1], part[2]);
    }
    if (digits[0] > 2 || digits[1] > 2 || digits[2] != 4) return std::nullopt;
    return form == date_form::dmy ? daily_date(part[2], part[1], part[0]) : daily_date(part[2], part[0], part[1]);
}

bool day_month_year(std::string_view text, bool& day_first, bool& month_first) {
    int part[3];
    std::size_t digits[3];
    if (!three_numbers(text, part, digits) || digits[0] > 2 || digits[1] > 2 || digits[2] != 4) return false;
    day_first = part[0] > 12;
    month_first = part[1] > 12;
    return true;
}

bool is_date_time_format(std::string_view format) {
    if (format.empty() || format[0] != '%') return false;
    format.remove_prefix(1);
    if (!format.empty() && format[0] == '-') format.remove_prefix(1);
    return format.substr(0, 2) == "tc" || format.substr(0, 2) == "tC";
}

bool is_daily_date_format(std::string_view format) {
    if (format.empty() || format[0] != '%') return false;
    format.remove_prefix(1);
    if (!format.empty() && format[0] == '-') format.remove_prefix(1);
    return format.substr(0, 2) == "td" || (!format.empty() && format[0] == 'd');
}

}  // namespace tarvik::runner
