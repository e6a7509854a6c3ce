// evaluate_subject. Included by tarvik_reference.h.
#pragma once

#include <cmath>

#include "equation_sets.h"

namespace tarvik {

inline evaluation evaluate_subject(const subject_inputs& in, const equation_set& equations) noexcept {
    const std::optional<sex> s = decode_sex(in.sex_value);
    if (!s) return {evaluation_status::invalid_sex, {}};
    const detail::age_bracket bracket = detail::find_age_bracket(in.age);
    if (bracket.kind == detail::bracket_kind::below) return {evaluation_status::age_below_3, {}};
    if (!(in.height > 0.0)) return {evaluation_status::height_not_positive, {}};
    const detail::log_terms x{in.age, std::log(in.age), std::log(in.height)};
    const ethnic_group group = decode_group(in.ethnic_value);
    // One call per sex, so that where the set is a constant the compiler
    // reads the equations of that sex as constants too.
    const auto lms = *s == sex::male ? detail::compute_lms(equations, sex::male, x, group, bracket)
                                     : detail::compute_lms(equations, sex::female, x, group, bracket);
    return {evaluation_status::ok, detail::derive_result(lms, {in.fev1, in.fvc, in.fev1_fvc})};
}

inline evaluation evaluate_subject(const subject_inputs& in) noexcept { return evaluate_subject(in, equations_2012); }

}  // namespace tarvik
