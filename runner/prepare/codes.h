// The codes people write for sex and the ethnic group, and dates: the words
// for male and female and for the groups in the languages of our users, a .dta value label's words, and ISO 8601
// dates as the host's daily dates.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::runner {

// The words of each meaning are a table of their own (data/words/sex.csv),
// generated for both front ends (generated/messages.h: words::sex_male,
// sex_female, sex_neither; the Stata command's _tarvik_words.ado).

// What a word in a sex column says.
enum class sex_meaning {
    unknown,  // no word we know: the run must not guess
    male,
    female,
    neither,  // a word for "not known" or for neither sex: no results
};

// The meaning of a word (a cell's text or a value label), in any case, the
// spaces around it ignored: "M", "male", "Mann", "kvinde", "féminin" ...;
// "unknown", "X", "other" ... are neither.
sex_meaning sex_word(std::string_view text);

// The ethnic group (1 to 5) a word names (a cell's text or a value label),
// in any case, the spaces around it ignored: "White", "Black", "South-East
// Asian", "gemischt" ... (the table data/words/ethnic.csv, generated as
// words::ethnic_words); 0 for a word of no group ("Asian", "Hispanic").
int ethnic_word(std::string_view text);

// Group g (1 to 5) as messages name it: "Caucasian", ..., "other or mixed".
std::string_view ethnic_group_name(int g);


// An ISO 8601 calendar date, "2026-03-01", as the host's daily date: days
// since 1 January 1960. Nothing for other text or a date that does not exist
// (2026-02-30).
std::optional<double> iso_date(std::string_view text);

// How text dates are written: ISO 8601 only (the default), or as
// --date-format says: day first (01/03/2026, 1.3.2026, 01-03-2026), month
// first (03/01/2026), year first (2026/03/01, 2026-03-01, 2026.03.01), or
// Excel's serial day numbers (46082 for 2026-03-01).
enum class date_form { iso, dmy, mdy, ymd, excel };

// The form --date-format names ("dmy", "mdy", "ymd", "excel"; empty for
// ISO 8601), or nothing for another name.
std::optional<date_form> date_form_of(std::string_view name);

// A text date in that form as the host's daily date; nothing for other text,
// or a date that does not exist. Under excel, a number, the serial day.
std::optional<double> date_of(std::string_view text, date_form form);

// An Excel serial day number (of the 1900 date system) as the host's daily
// date: 1 is 1900-01-01, and 60 is 29 February 1900, a day that never was
// (Excel kept it from an older spreadsheet), so 61 is 1900-03-01; a time of
// day (the fraction) is left out. Nothing below 1, for 60, or beyond 9999.
std::optional<double> excel_date(double serial);

// Whether a text is a day and a month with a year, in some order, as
// 01/03/2026 or 1.3.2026: a date that only --date-format can read. Sets
// day_first (month_first) when its first (second) number cannot be a month.
bool day_month_year(std::string_view text, bool& day_first, bool& month_first);

// Whether a .dta display format is a date-time's ("%tc", "%tC", "%-tc...").
bool is_date_time_format(std::string_view format);

// The days in a year of the age from dates.
inline constexpr double days_per_year = 365.25;

// Whether a .dta display format is a daily date's ("%td", "%tdDD/NN/CCYY",
// "%-td", the old "%d").
bool is_daily_date_format(std::string_view format);

}  // namespace tarvik::runner
