// Writing CSV cells: text quoted when it must be (the delimiter, a quote or a
// line break in it), numbers in their shortest exact form, or with a decimal
// comma or a given number of significant digits where asked.
#pragma once

#include <string_view>

#include "formats/byte_io.h"

namespace tarvik::runner::csv {

// How numbers and fields are written.
struct style {
    char delimiter = ',';
    bool decimal_comma = false;  // "175,5" (never with a comma delimiter)
    int digits = 0;              // significant digits of results; 0 for the shortest exact form
    bool extended_missing = false;  // .a to .z written as such, not as empty cells
};

// How a .dta variable's numbers are shown: as they are, or as the dates
// (%td, days since 1960) and date-times (%tc and %tC, milliseconds since
// 1960) its display format says.
enum class number_form { plain, date, date_time };

// The form of a display format ("%td", "%tdDD/NN/CCYY", "%-tc", "%d").
number_form form_of(std::string_view display_format);

bool needs_quotes(std::string_view text, char delimiter = ',');

// The text as one field: as it is, or in quotes with each quote doubled.
void put_field(output_buffer& out, std::string_view text, char delimiter = ',');

// A number; the system missing value as an empty cell, an extended missing
// value as an empty cell too, or as ".a" to ".z" with extended_missing
// (which the reader reads back as the same); a date as 2024-03-05 and a
// date-time as 2024-03-05T14:30:00 (with .250 for milliseconds), a value
// beyond the years 0 to 9999 as the number it is.
void put_number(output_buffer& out, double v, const style& s = {}, number_form form = number_form::plain);

// A result: an empty cell for any missing value.
void put_result(output_buffer& out, double v, const style& s = {});

}  // namespace tarvik::runner::csv
