#include "formats/csv/csv_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/numbers.h"

namespace tarvik::runner::csv {

bool needs_quotes(std::string_view text, char delimiter) {
    for (const char c : text)
        if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
    return false;
}

void put_field(output_buffer& out, std::string_view text, char delimiter) {
    if (!needs_quotes(text, delimiter)) {
        out.put(text);
        return;
    }
    out.put('"');
    for (std::size_t q; (q = text.find('"')) != std::string_view::npos; text.remove_prefix(q + 1)) {
        out.put(text.substr(0, q + 1));
        out.put('"');
    }
    out.put(text);
    out.put('"');
}

namespace {

void put_value(output_buffer& out, double v, const style& s, int digits) {
    char* const start = out.reserve(32);
    char* const end = digits > 0 ? format_number(start, v, digits) : format_number(start, v);
    if (s.decimal_comma) std::replace(start, end, '.', ',');
    out.commit(end);
}

}  // namespace

number_form form_of(std::string_view f) {
    if (f.empty() || f[0] != '%') return number_form::plain;
    f.remove_prefix(1);
    if (!f.empty() && f[0] == '-') f.remove_prefix(1);
    if (f.substr(0, 2) == "td" || (!f.empty() && f[0] == 'd')) return number_form::date;
    if (f.substr(0, 2) == "tc" || f.substr(0, 2) == "tC") return number_form::date_time;
    return number_form::plain;
}

namespace {

// The civil date of a day counted from 1970-01-01 (the proleptic Gregorian
// calendar, by eras of 400 years).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

constexpr std::int64_t days_1960_to_1970 = 3653;

// The days from 1960-01-01 of 0000-01-01 and of 9999-12-31, the first and
// last day an ISO date of four digits writes.
constexpr double first_iso_day = -715875, last_iso_day = 2936549;

// v as an ISO date or date-time; false when it lies beyond the years 0 to
// 9999, or is a daily date with a fraction (a date would hide the part of a
// day that an age from it uses).
bool put_date(output_buffer& out, double v, number_form form) {
    if (form == number_form::date && v != std::floor(v)) return false;
    const double days = form == number_form::date ? v : std::floor(v / 86400000.0);
    if (!(days >= first_iso_day && days <= last_iso_day)) return false;
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(static_cast<std::int64_t>(days) - days_1960_to_1970, y, m, d);
    if (y < 0 || y > 9999) return false;
    char buf[40];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(y), m, d);
    if (form == number_form::date_time) {
        const auto ms = static_cast<std::int64_t>(std::floor(v - days * 86400000.0));
        n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "T%02d:%02d:%02d",
                           static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                           static_cast<int>(ms / 1000 % 60));
        if (ms % 1000 != 0)
            n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ".%03d", static_cast<int>(ms % 1000));
    }
    out.put(std::string_view(buf, static_cast<std::size_t>(n)));
    return true;
}

}  // namespace

void put_number(output_buffer& out, double v, const style& s, number_form form) {
    if (is_missing(v)) {
        if (const char tag = missing_tag(v); tag && s.extended_missing) {
            out.put('.');
            out.put(tag);
        }
        return;
    }
    if (form != number_form::plain && put_date(out, v, form)) return;
    put_value(out, v, s, 0);
}

// A result the module stored as NaN or an infinity, which the host cannot
// hold, is missing like one it did not store.
void put_result(output_buffer& out, double v, const style& s) {
    if (!is_missing(v) && std::isfinite(v)) put_value(out, v, s, s.digits);
}

}  // namespace tarvik::runner::csv
