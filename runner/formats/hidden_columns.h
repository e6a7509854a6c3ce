// A source without some of its columns: the result columns of an earlier
// run, which --replace writes anew. Names, cells, the CSV records' bytes and
// a .dta file's variables are the inner source's, less those columns.
#pragma once

#include <memory>
#include <vector>

#include "formats/source.h"

namespace tarvik::runner {

// The opened source `inner` with the columns marked in `hidden` left out.
std::unique_ptr<source> without_columns(source& inner, const std::vector<bool>& hidden);

}  // namespace tarvik::runner
