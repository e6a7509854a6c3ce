// The reference computation: the age grid and offset tables, the six LMS
// equations and the evaluation of one subject. It knows nothing of any host;
// every function is noexcept, allocates nothing and keeps no state.
//
//   find_age_bracket(age)                    -> age_bracket
//   column_offset(column, bracket, age)      -> double
//   compute_lms(equation, age, height, groups, bracket) -> lms_params
//   derive_result(params, observed)          -> measure_result
//   evaluate_subject(inputs)                 -> evaluation {status, results}
#pragma once

#include "age_grid.h"        // IWYU pragma: export
#include "lms_equations.h"   // IWYU pragma: export
#include "subject.h"         // IWYU pragma: export
