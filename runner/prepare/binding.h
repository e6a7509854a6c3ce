// The columns bound once, from the header: the layout of the module's
// variables the options ask for, where each of its inputs comes from, and
// the names of its results.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "prepare/column_names.h"
#include "common/error.h"
#include "prepare/codes.h"
#include "prepare/options.h"
#include "formats/source.h"
#include "variable_layout.h"

namespace tarvik::runner {

inline constexpr std::size_t age_var = 0;  // indices into the inputs
inline constexpr std::size_t sex_var = 1;
inline constexpr std::size_t height_var = 2;
inline constexpr std::size_t ethnic_var = 3;
inline constexpr std::size_t first_measured_var = 4;  // then one per measure, in order

// A result the runner computes beside the module's (--change): its name
// (with the prefix), its .dta label and, for a coded result, its words by
// code from `first` and the name of its .dta value-label set.
struct host_result {
    std::string name;
    std::string label;
    std::vector<std::string_view> words;
    int first = 0;
    std::string label_set;
    bool coded() const { return !words.empty(); }
    // The word of a code; empty for a missing value or another code.
    std::string_view word_of(double v) const {
        for (std::size_t i = 0; i < words.size(); ++i)
            if (v == first + static_cast<double>(i)) return words[i];
        return {};
    }
};

// One input of the module, as the header binds it.
struct bound_input {
    std::string name;  // its default name, "fev1_fvc"
    // Its column in the source, or binding::absent: a ratio computed from its
    // two volumes, or (under a set without groups) no ethnic column.
    std::size_t column;
    // The unit its column's name states ("FEV1/FVC (%)" percent, "Height
    // (in)" inches), which decides how it is read.
    stated_unit stated;
};

struct binding {
    static constexpr std::size_t absent = static_cast<std::size_t>(-1);
    layout::call_layout layout = layout::default_layout();
    // The module's inputs in the layout's order (age_var, sex_var, ...,
    // then one per measure), each bound to its column.
    std::vector<bound_input> inputs;
    std::vector<std::string> result_names;  // the prefix, then the name
    // Per result: its label (with the unit its input came in) and its coding.
    std::vector<std::string> result_labels;
    std::vector<layout::coding> result_codings;
    std::vector<std::string> notes;  // what the user is to be told of the binding
    // Each computed ratio: its input, and the inputs it is the quotient of.
    struct quotient {
        std::size_t ratio, numerator, denominator;
    };
    std::vector<quotient> computed;
    // The age from two dates instead of an age column: their columns.
    std::size_t birth_column = absent, test_column = absent;
    bool dates() const { return birth_column != absent; }
    // How the date columns hold their dates: text in date_text's form (CSV,
    // a .dta string variable), and for numbers each column's: daily dates
    // (%td), date-times in milliseconds (%tc, read as their dates) or Excel
    // serial days (--date-format excel).
    enum class date_numbers { days, milliseconds, excel };
    date_form date_text = date_form::iso;
    date_numbers birth_numbers = date_numbers::days, test_numbers = date_numbers::days;
    // Per measure, the unit of its predicted value and limits: the input's
    // ("mL", "percent") where a unit option converts it.
    std::vector<std::string> result_units;
    // --change: the column of the subject's id, and the results computed
    // from each test and the same id's previous one, after the module's.
    std::size_t id_column = absent;
    std::vector<host_result> extra;
    // --male and --female as given (empty without them), for messages.
    std::string male_code, female_code;
    // The column of the age the module was served, in years, when the run
    // computed it (from dates, or from months): its name, else empty.
    std::string age_name;

    std::size_t input_count() const { return inputs.size(); }
    // Whether input j is a measure's measured value, rather than the
    // subject's or a post-bronchodilator value.
    bool is_measured(std::size_t j) const {
        return j >= first_measured_var && j < static_cast<std::size_t>(layout.first_post_input());
    }
    // Whether input j is a post-bronchodilator value (with bdr), rather than
    // a measured value or an input after them (TLC's z-score, haemoglobin).
    bool is_post(std::size_t j) const {
        const auto post = static_cast<std::size_t>(layout.first_post_input());
        return layout.bdr && j >= post && j < post + static_cast<std::size_t>(layout::post_count);
    }
    // The measure of a measured input j, or for a post-bronchodilator value
    // the measure it is the post value of (is_measured or is_post).
    const measure_definition& measure_of(std::size_t j) const {
        const auto post = static_cast<std::size_t>(layout.first_post_input());
        if (j >= post) return layout.measure(layout.position_of(layout::bdr_measures[j - post]));
        return layout.measure(static_cast<int>(j - first_measured_var));
    }
    // What input j (j >= first_measured_var) holds in messages: "FEV1",
    // "post-bronchodilator FEV1".
    std::string label_of(std::size_t j) const {
        return (is_measured(j) ? "" : "post-bronchodilator ") + std::string(measure_of(j).label);
    }
};

// The equation sets the options name, in order: "2022,2021,2017" is three;
// a usage error names a set that is not one, or one named twice.
std::variant<std::vector<const equation_set*>, error> equation_sets_of(const options& opts);

// The options of each set of a run of several (--equations 2022,2021,2017),
// in the order named: each set's own measures of --measures (its defaults
// where none is its own), the columns its inputs use, --bdr where it has FEV1
// and FVC, --hb where it has a measure haemoglobin corrects, TLC's z-score as
// an input of a spirometry set under --interpret when TLC is computed too,
// and the suffix "_<set>" on the results of a set that shares a measure with
// one named before it. A run of one set gets its options as they are.
std::variant<std::vector<options>, error> set_options(const options& opts);

// The option that names the input of that default name, e.g. "--fev1-fvc".
std::string option_for(const std::string& input_name);

// The default input names that options may name a column for: the subject's
// four, then every measured input of every set, each once, in the order of
// the sets and their measures.
std::vector<std::string> nameable_inputs();

// The module's layout the options ask for: the set, its measures (each a
// measure of the set, at most once), percent predicted. A usage error names
// what does not fit, as does a column named for a measure not asked for, or
// options that go in pairs given alone.
std::variant<layout::call_layout, error> layout_for(const options& opts);

// The arguments of stata_call for the layout: the set, each measure, and
// pctpred when asked for.
std::vector<std::string> module_arguments(const layout::call_layout& l);

// Matches the layout's inputs among the source's names (exactly first, then
// but for case and the spaces around them, then, for a name not given, as a
// spelling with a unit or an alias: "Height (cm)", "gender"; a name given
// may be a position, "#6"), reports every required column missing at once,
// each with the closest names, and checks that no result column
// is there already and that no input is a string variable (but sex).
// The layout is the one layout_for made of the same options (the run's plan).
std::variant<binding, error> bind_columns(const source& src, const options& opts, const layout::call_layout& l);

// Every name a run writes a result under, with the prefix, whatever its
// other options (each set's every measure with percent predicted,
// interpretation, the bronchodilator response, haemoglobin and the lung
// pattern; a set's suffix of a run of several; the change columns), with
// the prefix of opts, and the age used where opts compute it (dates,
// --age-months, or one of the input's names an age in months; elsewhere a
// column age_years is the age itself): --replace
// drops those an earlier run wrote and this run does not, so that no stale
// result stays beside the new ones.
std::vector<std::string> every_result_name(const options& opts, const std::vector<std::string>& names = {});

// The name of the column of the age used, without the prefix.
inline constexpr std::string_view age_used_name = "age_years";

}  // namespace tarvik::runner
