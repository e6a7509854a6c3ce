// Numbers in and out of text, and the host's missing values.
//
// The host has no NaN: its system missing value "." is 2^1023, and its
// extended missing values .a to .z are the doubles 2^1023 * (1 + k/4096) for
// k = 1..26. Every double at or above 2^1023 is missing.
#pragma once

#include <string_view>

namespace tarvik::runner {

inline constexpr double system_missing = 0x1p1023;

inline bool is_missing(double v) { return v >= system_missing; }

// The extended missing value .a to .z for tag 'a' to 'z'.
inline double tagged_missing(char tag) { return system_missing * (1.0 + (tag - 'a' + 1) / 4096.0); }

// 0 for the system missing value, 'a' to 'z' for an extended one (v must be
// missing).
char missing_tag(double v);

enum class cell_kind { number, missing, not_a_number };

// One cell of text as a number. Missing: an empty cell, ".", "NA" or ".a" to
// ".z" (the value is then the host's missing value). Spaces and tabs around
// the text are ignored. Numbers are read without the locale (a decimal point,
// never a comma); infinities, NaN and magnitudes at or above 2^1023 (which the
// host would take for missing) are not numbers.
cell_kind parse_cell(std::string_view text, double& value);

// The shortest text that reads back as v; room for 32 bytes at p. Returns the
// end of the text.
char* format_number(char* p, double v);

}  // namespace tarvik::runner
