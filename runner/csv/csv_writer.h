// Writing CSV cells: text quoted when it must be (a comma, a quote or a line
// break in it), numbers in their shortest exact form.
#pragma once

#include <string_view>

#include "byte_io.h"

namespace tarvik::runner::csv {

bool needs_quotes(std::string_view text);

// The text as one field: as it is, or in quotes with each quote doubled.
void put_field(output_buffer& out, std::string_view text);

// A number; the system missing value as an empty cell and an extended missing
// value as ".a" to ".z", which the reader reads back as the same.
void put_number(output_buffer& out, double v);

// A result: an empty cell for any missing value.
void put_result(output_buffer& out, double v);

}  // namespace tarvik::runner::csv
