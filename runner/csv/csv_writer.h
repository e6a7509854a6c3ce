// Writing CSV cells: text quoted when it must be (the delimiter, a quote or a
// line break in it), numbers in their shortest exact form, or with a decimal
// comma or a given number of significant digits where asked.
#pragma once

#include <string_view>

#include "byte_io.h"

namespace tarvik::runner::csv {

// How numbers and fields are written.
struct style {
    char delimiter = ',';
    bool decimal_comma = false;  // "175,5" (never with a comma delimiter)
    int digits = 0;              // significant digits of results; 0 for the shortest exact form
};

bool needs_quotes(std::string_view text, char delimiter = ',');

// The text as one field: as it is, or in quotes with each quote doubled.
void put_field(output_buffer& out, std::string_view text, char delimiter = ',');

// A number; the system missing value as an empty cell and an extended missing
// value as ".a" to ".z", which the reader reads back as the same.
void put_number(output_buffer& out, double v, const style& s = {});

// A result: an empty cell for any missing value.
void put_result(output_buffer& out, double v, const style& s = {});

}  // namespace tarvik::runner::csv
