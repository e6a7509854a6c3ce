// The names and labels of the change-over-time results (--change), bound
// with the module's results: what a run with --change writes, as the
// binding and the outputs need it before any test is compared.
//
// A run of several sets (--equations 2012,2022) compares each set's
// z-scores on their own: each set has its part of the change columns, its
// <measure>_dz and, with FEV1, fev1_ccs and fev1_ccs_change, named with the
// set's suffix as its other results are (fev1_dz_2022). What does not depend
// on the set is there once: change_interval first, in the first set's part,
// and fev1q, fev1_ml_per_year and fev1q_per_year (from the measured FEV1,
// the sex and the age) in the part of the first set with FEV1. So the first
// set's part is what a run of that set alone writes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "prepare/binding.h"
#include "prepare/options.h"
#include "prepare/run_plan.h"
#include "variable_layout.h"

namespace tarvik::runner::change {

// The change columns of one set as its binding checks the input for them:
// the interval, each measure's z-score change, and with FEV1 among the
// measures the conditional change score and its change, FEV1Q, and the
// changes per year. suffix: the set's results' suffix in a run of several,
// carried by its z-score changes and its score.
std::vector<host_result> result_columns(const layout::call_layout& l, const std::string& prefix,
                                        const std::string& suffix = {});

// One set's part of a run's change columns.
struct set_part {
    layout::call_layout layout;
    std::string suffix;            // of its results ("_2022"), or empty
    std::size_t first_result = 0;  // its first result among the run's result columns
    std::size_t first_input = 0;   // its first input among every set's inputs, set after set
    std::size_t first_column = 0;  // its first change column
    bool interval = false;         // change_interval is in its part (the first set's)
    bool adult = false;            // fev1q and the changes per year are in its part
    // Its change columns, in order.
    std::vector<host_result> columns;
};

// The parts of the run its plan has, in the order of its sets.
std::vector<set_part> run_parts(const std::vector<set_plan>& plan);

// The run's change columns: every set's part, in turn.
std::vector<host_result> run_columns(const std::vector<set_plan>& plan);

}  // namespace tarvik::runner::change
