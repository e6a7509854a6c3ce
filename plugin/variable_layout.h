// The variables of a call, by index from 1, as the module's arguments lay
// them out; the single definition of that grammar and of the variables'
// names and labels, used by the module, the runner and the checks of the
// Stata package files.
//
// Arguments: none, or SET [MEASURE ...] [pctpred]. SET names an equation set
// of the registry ("2012", "2017", "2021", "2022"); each MEASURE an index of
// that set, at most once ("fef2575"); without measures, the set's default
// ones (its usual report: "2017" is tlco kcosi va); pctpred, last, adds
// percent predicted. No arguments is "2012".
// Any other list is refused: the module returns 198 and stores nothing.
//
// Variables: 1 age, 2 sex, 3 height, 4 ethnic group (read, and not used
// where the set has none); then one measured variable per measure, in the
// order named; then, per measure in that order, predicted, z-score, lower
// and upper limit of normal and, with pctpred, percent predicted.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "tarvik_reference.h"

namespace tarvik::layout {

inline constexpr int subject_count = 4;  // age, sex, height, ethnic group
inline constexpr int max_results_per_measure = 5;
inline constexpr int max_inputs = subject_count + max_measures;
inline constexpr int max_outputs = max_measures * max_results_per_measure;
inline constexpr int first_input = 1;  // age

// The status the module returns for an argument list it does not take.
inline constexpr int invalid_arguments = 198;

// The word that asks for percent predicted.
inline constexpr std::string_view percent_predicted_word = "pctpred";

// Default names of the four subject inputs, in variable order.
inline constexpr std::array<std::string_view, subject_count> subject_names = {"age", "sex", "height", "ethnic"};

// The results of one measure, in variable order: the suffix of each one's
// name, what it is, and whether it carries the measure's unit.
struct result_kind {
    std::string_view suffix;
    std::string_view what;
    bool has_unit;
};
inline constexpr std::array<result_kind, max_results_per_measure> result_kinds = {{
    {"_pred", "predicted", true},
    {"_z", "z-score", false},
    {"_lln", "lower limit of normal", true},
    {"_uln", "upper limit of normal", true},
    {"_pctpred", "percent predicted", false},
}};

struct call_layout {
    const equation_set* set;
    measure_selection selection;
    bool percent_predicted;

    constexpr int measure_count() const noexcept { return selection.count; }
    constexpr const measure_definition& measure(int i) const noexcept {
        return set->measures[selection.measures[static_cast<std::size_t>(i)]];
    }
    constexpr int input_count() const noexcept { return subject_count + selection.count; }
    constexpr int results_per_measure() const noexcept { return percent_predicted ? 5 : 4; }
    constexpr int output_count() const noexcept { return selection.count * results_per_measure(); }
    constexpr int first_output() const noexcept { return first_input + input_count(); }
    constexpr int variable_count() const noexcept { return input_count() + output_count(); }
};

// The layout of a call without arguments: the default set's default measures.
constexpr call_layout default_layout() noexcept {
    return {&default_equation_set, default_selection(default_equation_set), false};
}

// The layout the arguments ask for, or nothing when they do not fit the
// grammar: no set first, a word that is no measure of the set, a measure
// twice, pctpred other than last or twice.
constexpr std::optional<call_layout> parse_arguments(int argc, const char* const* argv) noexcept {
    if (argc <= 0) return default_layout();
    if (argv == nullptr) return std::nullopt;
    for (int i = 0; i < argc; ++i)
        if (argv[i] == nullptr) return std::nullopt;
    const equation_set* set = find_equation_set(argv[0]);
    if (set == nullptr) return std::nullopt;
    call_layout l{set, {0, {}}, false};
    int end = argc;
    if (argc > 1 && std::string_view(argv[argc - 1]) == percent_predicted_word) {
        l.percent_predicted = true;
        --end;
    }
    for (int i = 1; i < end; ++i) {
        const int m = find_measure(*set, argv[i]);
        if (m < 0) return std::nullopt;
        for (int j = 0; j < l.selection.count; ++j)
            if (l.selection.measures[static_cast<std::size_t>(j)] == m) return std::nullopt;
        l.selection.measures[static_cast<std::size_t>(l.selection.count++)] = static_cast<std::uint8_t>(m);
    }
    if (l.selection.count == 0) l.selection = default_selection(*set);
    return l;
}

// The default name of input j (0-based): the subject's four, then each
// measure's measured column ("fev1_fvc").
inline std::string input_name(const call_layout& l, int j) {
    if (j < subject_count) return std::string(subject_names[static_cast<std::size_t>(j)]);
    return l.measure(j - subject_count).input;
}

// The name of result k (0-based): "<measure><suffix>", e.g. "fef75_pctpred".
inline std::string result_name(const call_layout& l, int k) {
    const int per = l.results_per_measure();
    return std::string(l.measure(k / per).name) + std::string(result_kinds[static_cast<std::size_t>(k % per)].suffix);
}

// A result's label: "<label> <what>[, <unit>], <set> equations", e.g.
// "FEF25-75 predicted, L/s, 2012 equations", "FEV1 z-score, 2022 equations";
// unit, when given, in place of the measure's own ("mL").
inline std::string result_label(const call_layout& l, int k, std::string_view unit = {}) {
    const int per = l.results_per_measure();
    const measure_definition& m = l.measure(k / per);
    const result_kind& r = result_kinds[static_cast<std::size_t>(k % per)];
    std::string label = std::string(m.label) + " " + std::string(r.what);
    if (r.has_unit) label += ", " + (unit.empty() ? std::string(m.unit) : std::string(unit));
    return label + ", " + l.set->name + " equations";
}

}  // namespace tarvik::layout
