// A source without some of its columns: the result columns of an earlier
// run, which --replace writes anew. Names, cells, the CSV records' bytes and
// a .dta file's variables are the inner source's, less those columns.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "formats/source.h"

namespace tarvik::runner {

// The .dta characteristic with which a run marks each result variable it
// writes (char var[tarvik_equations] set), as the Stata command marks its
// own: whatever its name, such a variable is an earlier run's result.
inline constexpr std::string_view result_characteristic = "tarvik_equations";
// And the release that wrote it (char var[tarvik_version] release).
inline constexpr std::string_view version_characteristic = "tarvik_version";

// For each column of the opened source, whether it is a .dta variable that
// an earlier run marked as its result; all false for CSV.
std::vector<bool> marked_results(const source& src);

// The opened source `inner` with the columns marked in `hidden` left out.
std::unique_ptr<source> without_columns(source& inner, const std::vector<bool>& hidden);

}  // namespace tarvik::runner
