// What a call of the module stores for one observation, from the call's
// layout and evaluate_subject: the tests' account of the binding, to hold the
// module to.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "stplugin.h"
#include "tarvik_reference.h"
#include "variable_layout.h"

namespace tarvik::testing {

// One subject and a measured value for each measure, by the measure's name.
struct layout_subject {
    double age, sex, height, ethnic;
    std::vector<std::pair<const char*, double>> measured;

    double measured_value(const char* name) const {
        for (const auto& [n, v] : measured)
            if (std::string_view(n) == name) return v;
        return 1.0;
    }
    // The values of the layout's inputs, in variable order.
    std::vector<double> inputs(const layout::call_layout& l) const {
        std::vector<double> v{age, sex, height, ethnic};
        for (int i = 0; i < l.measure_count(); ++i) v.push_back(measured_value(l.measure(i).name));
        return v;
    }
};

// The value stored in each result variable, in order; nothing where the
// module is to store nothing. The host's missing values become NaN for the
// computation, and a result that is not finite is stored as missing.
inline std::vector<std::optional<double>> expected_results(const layout::call_layout& l,
                                                           const std::vector<double>& in) {
    const auto nan_for_missing = [](double v) {
        return v >= SV_missval ? std::numeric_limits<double>::quiet_NaN() : v;
    };
    subject_inputs s{nan_for_missing(in[0]), in[1], nan_for_missing(in[2]), in[3], {}};
    for (int i = 0; i < l.measure_count(); ++i)
        s.measured[static_cast<std::size_t>(i)] = nan_for_missing(in[static_cast<std::size_t>(4 + i)]);
    const evaluation e = evaluate_subject(s, *l.set, l.selection);
    std::vector<std::optional<double>> out;
    for (int i = 0; i < l.measure_count(); ++i) {
        const auto& r = e.results[static_cast<std::size_t>(i)];
        const double values[] = {r.predicted, r.z_score, r.lln, r.uln, r.percent_predicted};
        for (int k = 0; k < l.results_per_measure(); ++k) {
            if (e.status[static_cast<std::size_t>(i)] != evaluation_status::ok)
                out.emplace_back();
            else
                out.emplace_back(std::isfinite(values[k]) ? values[k] : SV_missval);
        }
    }
    return out;
}

}  // namespace tarvik::testing
