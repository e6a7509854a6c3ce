// What a .dta file may hold as variable names and text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvik::runner {

inline constexpr std::size_t max_name_length = 32;

// A valid variable name (as the host's editions from 14 on take them, in
// UTF-8): letters (ASCII, or of any other script), digits and '_', not
// starting with a digit, 1 to 32 characters (not bytes), not a reserved word.
bool is_valid_name(std::string_view name);

// Valid and unique names for the given ones, in order: a valid name is kept
// (its first occurrence), any other made valid: each character that may not be
// in a name becomes '_', a '_' goes before a leading digit, a reserved word
// gets a '_' after it, and the name is cut to 32 characters and made unique
// with a suffix _2, _3, ... No name is made equal to one of `taken`.
std::vector<std::string> valid_names(const std::vector<std::string>& names, const std::vector<std::string>& taken);

// Whether the bytes are well-formed UTF-8; where the first bad byte is, if not.
bool is_utf8(std::string_view text, std::size_t* bad_at = nullptr);

}  // namespace tarvik::runner
