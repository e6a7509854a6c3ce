// The reference computation: the age grid and offset tables, the six LMS
// equations and the evaluation of one subject. It knows nothing of any host;
// every function is noexcept, allocates nothing and keeps no state.
//
//   find_age_bracket(age)                    -> age_bracket
//   column_offset(column, bracket, age)      -> double
//   compute_lms(equation, age, height, groups, bracket) -> lms_params
//     (compute_lms_sums: the same before the two exponentials)
//   derive_result(params, observed)          -> measure_result
//     (z_score, limit_spread, limit_of_normal: its formulas one by one)
//   decode_sex(value), decode_groups(value)  -> sex or none, group_flags
//   evaluate_subject(inputs)                 -> evaluation {status, results}
//
// evaluate_subject works through the three measures interleaved, for speed;
// its results are bit for bit those of derive_result(compute_lms(...)) taken
// one measure after the other.
#pragma once

#include "age_grid.h"        // IWYU pragma: export
#include "lms_equations.h"   // IWYU pragma: export
#include "subject.h"         // IWYU pragma: export
