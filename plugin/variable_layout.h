// The nineteen variables of a call, by index from 1: seven inputs read, then
// twelve results written. The single list of their names and labels, used by
// the module, the runner and the checks of the Stata package files.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tarvik::layout {

inline constexpr int input_count = 7;
inline constexpr int output_count = 12;
inline constexpr int variable_count = input_count + output_count;
inline constexpr int first_input = 1;                       // age
inline constexpr int first_output = first_input + input_count;  // FEV1 predicted

// Default names of the input columns, in variable order.
inline constexpr std::array<std::string_view, input_count> input_names = {
    "age", "sex", "height", "ethnic", "fev1", "fvc", "fev1_fvc",
};

// Names of the twelve results, in variable order.
inline constexpr std::array<std::string_view, output_count> output_names = {
    "fev1_pred",    "fev1_z",    "fev1_lln",    "fev1_uln",
    "fvc_pred",     "fvc_z",     "fvc_lln",     "fvc_uln",
    "fev1fvc_pred", "fev1fvc_z", "fev1fvc_lln", "fev1fvc_uln",
};

// Variable labels of the twelve results, in variable order, with the unit of
// each value (a z-score has none).
inline constexpr std::array<std::string_view, output_count> output_labels = {
    "FEV1 predicted (litres)",
    "FEV1 z-score",
    "FEV1 lower limit of normal (litres)",
    "FEV1 upper limit of normal (litres)",
    "FVC predicted (litres)",
    "FVC z-score",
    "FVC lower limit of normal (litres)",
    "FVC upper limit of normal (litres)",
    "FEV1/FVC predicted (fraction)",
    "FEV1/FVC z-score",
    "FEV1/FVC lower limit of normal (fraction)",
    "FEV1/FVC upper limit of normal (fraction)",
};

// The equation sets the module evaluates, by the year that names them; the
// first is the default.
inline constexpr std::array<std::string_view, 2> equation_set_years = {"2012", "2022"};

// A result's label in a dataset that records its equation set:
// "<label>, <year> equations", e.g. "FEV1 z-score, 2022 equations".
inline std::string result_label(int k, std::string_view year) {
    std::string label(output_labels[static_cast<std::size_t>(k)]);
    label += ", ";
    label += year;
    label += " equations";
    return label;
}

}  // namespace tarvik::layout
