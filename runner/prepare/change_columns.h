// The names and labels of the change-over-time results (--change), bound
// with the module's results: what a run with --change writes, as the
// binding and the outputs need it before any test is compared.
#pragma once

#include <string>
#include <vector>

#include "prepare/binding.h"
#include "variable_layout.h"

namespace tarvik::runner::change {

// The change columns of a layout, after the module's results: the interval,
// each measure's z-score change, and with FEV1 among the measures the
// conditional change score and its change, FEV1Q, and the changes per year.
std::vector<host_result> result_columns(const layout::call_layout& l, const std::string& prefix);

}  // namespace tarvik::runner::change
