// The variables of a call, by index from 1, as the module's arguments lay
// them out; the single definition of that grammar and of the variables'
// names and labels, used by the module, the runner and the checks of the
// Stata package files.
//
// Arguments: none, or SET [MEASURE ...] [OPTION ...]. SET names an equation
// set of the registry ("2012", "2017", "2021", "2022"); each MEASURE an index
// of that set, at most once ("fef2575"); without measures, the set's default
// ones (its usual report: "2017" is tlco kcosi va). The options follow the
// measures, in any order, each at most once: pctpred adds percent
// predicted; interpret a grade per measure and, under a set with fev1, fvc
// and fev1fvc (which it then needs among the measures), the spirometric
// pattern; bdr (which needs fev1 and fvc) the bronchodilator response;
// flags (with interpret) a flag per measure for a z above the upper limit
// and the set's findings (lung volumes: restriction, hyperinflation, air
// trapping; transfer factor: KCO low for a low TLCO); tlcz (with interpret,
// under a set with the spirometric pattern) an input of TLC's z-score and
// the pattern of spirometry with TLC; hb (with a transfer-factor measure) an
// input of haemoglobin, g/dL, that corrects TLCO, DLCO and KCO. No arguments is "2012".
// Any other list is refused: the module returns 198 and stores nothing.
//
// Variables: 1 age, 2 sex, 3 height, 4 ethnic group (read, and not used
// where the set has none); then one measured variable per measure, in the
// order named; with bdr, the post-bronchodilator FEV1 and FVC; then, per
// measure in that order, predicted, z-score, lower and upper limit of
// normal, with pctpred percent predicted, with interpret the grade and with
// flags the high flag; then, with interpret under a set with FEV1, FVC and
// FEV1/FVC, the pattern; with tlcz the lung pattern; with flags the set's
// findings; with bdr, the FEV1 change, the FVC change (both in percent of
// predicted) and the response code; last, with hb, each corrected measure's
// Hb-corrected value. The inputs after the measured values: with bdr the
// post-bronchodilator FEV1 and FVC, with tlcz TLC's z-score, with hb the
// haemoglobin.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "tarvik_reference.h"

namespace tarvik::layout {

inline constexpr int subject_count = 4;  // age, sex, height, ethnic group
inline constexpr int max_results_per_measure = 6;
inline constexpr int post_count = 2;  // post-bronchodilator FEV1 and FVC
inline constexpr int tail_count = 4;  // pattern, the two changes, the response
inline constexpr int more_tail_count = 5;  // lung pattern, the volumes' three findings, kco_low
inline constexpr int extra_inputs = 2;     // TLC's z-score, haemoglobin
inline constexpr int max_values_per_measure = max_results_per_measure + 1;  // and the high flag
inline constexpr int max_tail = tail_count + more_tail_count + max_measures;  // and each Hb-corrected value
inline constexpr int max_inputs = subject_count + max_measures + post_count + extra_inputs;
inline constexpr int max_outputs = max_measures * max_values_per_measure + max_tail;
inline constexpr int first_input = 1;  // age

// The status the module returns for an argument list it does not take.
inline constexpr int invalid_arguments = 198;

// The option words.
inline constexpr std::string_view percent_predicted_word = "pctpred";
inline constexpr std::string_view interpret_word = "interpret";
inline constexpr std::string_view bdr_word = "bdr";
inline constexpr std::string_view flags_word = "flags";
inline constexpr std::string_view tlcz_word = "tlcz";
inline constexpr std::string_view hb_word = "hb";

// The words of the intake (intake.h): the units of the inputs, the checks,
// the wording of the messages; and the version request.
inline constexpr std::string_view volume_ml_word = "volumeml";
inline constexpr std::string_view ratio_percent_word = "ratiopercent";
inline constexpr std::string_view age_months_word = "agemonths";
inline constexpr std::string_view height_metres_word = "heightmetres";
inline constexpr std::string_view height_inches_word = "heightinches";
// The host read the unit of the age or the height (in whatever unit the
// options say) in the column's header or the variable's label: advice
// then names no option that would contradict it.
inline constexpr std::string_view age_stated_word = "agestated";
inline constexpr std::string_view height_stated_word = "heightstated";
inline constexpr std::string_view ethnic_other_word = "ethnicother";
inline constexpr std::string_view checks_word = "checks";
inline constexpr std::string_view warn_word = "warn";
inline constexpr std::string_view dates_age_word = "datesage";
inline constexpr std::string_view stata_word = "stata";
inline constexpr std::string_view runner_word = "runner";
inline constexpr std::string_view version_word = "version";
// The report call (report_pages.h): "report DIR [all] [id|idtext] HOST set
// SET ... [set SET ...]", each set's words those of its computing call.
inline constexpr std::string_view report_word = "report";
inline constexpr std::string_view report_all_word = "all";
inline constexpr std::string_view report_id_word = "id";
inline constexpr std::string_view report_id_text_word = "idtext";
inline constexpr std::string_view report_set_word = "set";
// The change call: "change [idtext] [dates] HOST set SET ...", over
// observations the host has sorted by id and time.
inline constexpr std::string_view change_word = "change";
inline constexpr std::string_view change_dates_word = "dates";
// The reclassification call: "reclassify HOST set SET ... set SET ...".
inline constexpr std::string_view reclassify_word = "reclassify";
// A measure's own unit or origin, after its name: "fev1fvc:percent".
inline constexpr std::string_view ml_suffix = ":ml";
inline constexpr std::string_view percent_suffix = ":percent";
inline constexpr std::string_view computed_suffix = ":computed";
// After the unit (or alone): the header states the unit the value is read in.
inline constexpr std::string_view stated_suffix = ":stated";

// The measures interpret and bdr need, by name, as data/roles.csv names
// them: the pattern's FEV1, FVC and FEV1/FVC (in that order), the response's
// FEV1 and FVC (in the order of the post-bronchodilator inputs).
inline constexpr std::array<std::string_view, 3> pattern_measures = roles::pattern;
inline constexpr std::array<std::string_view, post_count> bdr_measures = roles::bdr;

// Default names of the post-bronchodilator inputs, after the measured ones.
inline constexpr std::array<std::string_view, post_count> post_names = {"post_fev1", "post_fvc"};
// Default names of the inputs of TLC's z-score (tlcz) and of haemoglobin (hb).
inline constexpr std::string_view tlc_z_name = "tlc_z";
inline constexpr std::string_view hb_name = "hb";

// The measures the findings are made of: TLC (restriction, hyperinflation),
// RV/TLC (air trapping), the transfer factor and KCO, each in either unit
// (the first of a pair that is selected is used).
inline constexpr std::string_view tlc_measure = roles::tlc;
inline constexpr std::string_view rvtlc_measure = roles::rvtlc;

// Each role's measures are measures of some set: the generator refuses any
// other, and the compiler holds it for the data compiled in.
constexpr bool some_set_has(std::string_view name) noexcept {
    for (const equation_set* set : equation_sets)
        if (find_measure(*set, name) >= 0) return true;
    return false;
}
template <std::size_t n>
constexpr bool sets_have_all(const std::array<std::string_view, n>& names) noexcept {
    for (const std::string_view name : names)
        if (!some_set_has(name)) return false;
    return true;
}
static_assert(sets_have_all(pattern_measures) && sets_have_all(bdr_measures) && some_set_has(tlc_measure) &&
              some_set_has(rvtlc_measure));
inline constexpr std::array<std::string_view, 2> tlco_measures = {"tlco", "dlco"};
inline constexpr std::array<std::string_view, 2> kco_measures = {"kcosi", "kcotr"};
// The measures haemoglobin corrects.
inline constexpr std::array<std::string_view, 4> hb_measures = {"tlco", "dlco", "kcosi", "kcotr"};
constexpr bool is_hb_measure(std::string_view name) noexcept {
    for (const std::string_view m : hb_measures)
        if (m == name) return true;
    return false;
}
// Default names of the four subject inputs, in variable order.
inline constexpr std::array<std::string_view, subject_count> subject_names = {"age", "sex", "height", "ethnic"};

// Which results hold codes with words (grade_words, pattern_words,
// response_words, yes/no, lung_pattern_words), and the value-label set of
// each in a .dta file.
enum class coding : std::uint8_t { none, grade, pattern, response, flag, lung_pattern };
inline constexpr std::array<std::string_view, 6> label_set_names = {"",           "tarvik_grade", "tarvik_pattern",
                                                                    "tarvik_bdr", "tarvik_yesno", "tarvik_lungpattern"};

// The words of a coding, by code from its first (0 for grades and
// responses, 1 for patterns).
struct code_words {
    int first;
    const std::string_view* words;
    int count;
};
constexpr code_words words_of(coding c) noexcept {
    switch (c) {
        case coding::grade: return {0, grade_words.data(), static_cast<int>(grade_words.size())};
        case coding::pattern: return {1, pattern_words.data(), static_cast<int>(pattern_words.size())};
        case coding::response: return {0, response_words.data(), static_cast<int>(response_words.size())};
        case coding::flag: return {0, response_words.data(), static_cast<int>(response_words.size())};
        case coding::lung_pattern: return {1, lung_pattern_words.data(), static_cast<int>(lung_pattern_words.size())};
        case coding::none: break;
    }
    return {0, nullptr, 0};
}

// The word of a coded value, or empty when the value is no code of it
// (missing included).
constexpr std::string_view word_of(coding c, double value) noexcept {
    const code_words w = words_of(c);
    for (int i = 0; i < w.count; ++i)
        if (value == static_cast<double>(w.first + i)) return w.words[i];
    return {};
}

// The results of one measure, in variable order: the suffix of each one's
// name, what it is, whether it carries the measure's unit, and its coding.
struct result_kind {
    std::string_view suffix;
    std::string_view what;
    bool has_unit;
    coding codes;
};
inline constexpr std::array<result_kind, max_results_per_measure> result_kinds = {{
    {"_pred", "predicted", true, coding::none},
    {"_z", "z-score", false, coding::none},
    {"_lln", "lower limit of normal", true, coding::none},
    {"_uln", "upper limit of normal", true, coding::none},
    {"_pctpred", "percent predicted", false, coding::none},
    {"_grade", "grade", false, coding::grade},
}};
inline constexpr std::size_t pctpred_kind = 4, grade_kind = 5;

// The results of a measure that the later options add: with flags the high
// flag (after the grade), with hb the Hb-corrected measured value (after
// every other result, in the tail).
inline constexpr std::array<result_kind, 2> more_kinds = {{
    {"_high", "above the upper limit of normal", false, coding::flag},
    {"_hbcorr", "measured, Hb-corrected", true, coding::none},
}};
inline constexpr std::size_t high_kind = 0, hbcorr_kind = 1;

// The results after the measures', in variable order: the name, the label
// before ", <set> equations", the coding.
struct tail_result {
    std::string_view name;
    std::string_view label;
    coding codes;
};
inline constexpr std::array<tail_result, tail_count> tail_results = {{
    {"spiro_pattern", "Spirometric pattern", coding::pattern},
    {"fev1_bdr", "FEV1 change after bronchodilator, % predicted", coding::none},
    {"fvc_bdr", "FVC change after bronchodilator, % predicted", coding::none},
    {"bdr_response", "Bronchodilator response", coding::response},
}};
inline constexpr std::size_t first_bdr_tail = 1;  // the first of the bdr results

// The results after the measures' that the later options add, between the
// pattern and the bronchodilator results.
inline constexpr std::array<tail_result, more_tail_count> more_tail_results = {{
    {"lung_pattern", "Pattern of spirometry and TLC", coding::lung_pattern},
    {"restriction", "Restriction (TLC below the LLN)", coding::flag},
    {"hyperinflation", "Hyperinflation (TLC above the ULN)", coding::flag},
    {"air_trapping", "Air trapping (RV/TLC above the ULN)", coding::flag},
    {"kco_low", "KCO below the LLN, for a TLCO below it", coding::flag},
}};
inline constexpr std::size_t lung_pattern_tail = 0, restriction_tail = 1, hyperinflation_tail = 2,
                             air_trapping_tail = 3, kco_low_tail = 4;

// Result k of a layout: a measure's (measure >= 0, kind indexes
// result_kinds, or more_kinds where more is set) or one of the tail
// (measure -1, kind indexes tail_results, or more_tail_results where more is
// set). An Hb-corrected value is in the tail, and is its measure's
// (measure >= 0, more, hbcorr_kind).
struct result_ref {
    int measure;
    std::size_t kind;
    bool more = false;
};

// How the values come and what the intake does with them (intake.h).
enum class checking : std::uint8_t {
    off,     // no checks: every observation computed as it is
    refuse,  // an observation with a finding of its own gets no results
    warn,    // findings reported as warnings, results stored as without checks
};
// The host a call names: none (a host of an earlier release, which offers
// the first three services only: every observation, no messages), or whose
// words the messages use.
enum class wording : std::uint8_t { none, stata, runner };
enum class measure_unit : std::uint8_t { as_is, ml, percent, computed };

struct intake_options {
    checking checks = checking::off;
    wording words = wording::none;
    bool volume_ml = false;      // volumes in mL, flows in mL/s (the post values too)
    bool ratio_percent = false;  // the fractions in percent
    bool age_months = false;
    bool height_metres = false;
    bool height_inches = false;  // height in inches (x 2.54), as a header or label says
    bool age_stated = false;     // the header states the age's unit
    bool height_stated = false;  // the header states the height's unit
    bool ethnic_other = false;  // codes other than 1 to 5 computed as group 1, no finding
    bool dates_age = false;     // the host made the age from two dates
    // Per measure, in the selection's order: a unit the host found for it
    // (a column named "FEV1/FVC (%)"), or computed by the module from the
    // measures it is the quotient of.
    std::array<measure_unit, max_measures> units{};
    // Per measure: the header states the unit it is read in.
    std::array<bool, max_measures> stated{};
};

struct call_layout {
    const equation_set* set;
    measure_selection selection;
    bool percent_predicted;
    bool interpret = false;
    bool bdr = false;
    intake_options intake{};
    bool flags = false;  // the high flags and the set's findings (with interpret)
    bool tlcz = false;   // TLC's z-score an input; the lung pattern a result
    bool hb = false;     // haemoglobin an input; TLCO, DLCO and KCO corrected

    constexpr int measure_count() const noexcept { return selection.count; }
    constexpr const measure_definition& measure(int i) const noexcept {
        return set->measures[selection.measures[static_cast<std::size_t>(i)]];
    }
    // The position of the measure of that name among the selected, or -1.
    constexpr int position_of(std::string_view name) const noexcept {
        for (int i = 0; i < selection.count; ++i)
            if (name == measure(i).name) return i;
        return -1;
    }
    // Whether every measure of that list is among the selected.
    template <std::size_t n>
    constexpr bool has_all(const std::array<std::string_view, n>& names) const noexcept {
        for (const std::string_view name : names)
            if (position_of(name) < 0) return false;
        return true;
    }
    // The position of the first of the names that is selected, or -1.
    template <std::size_t n>
    constexpr int first_of(const std::array<std::string_view, n>& names) const noexcept {
        for (const std::string_view name : names)
            if (const int at = position_of(name); at >= 0) return at;
        return -1;
    }
    // The input indices (0-based): the first post-bronchodilator value, TLC's
    // z-score, haemoglobin (each meaningful where the option is given).
    constexpr int first_post_input() const noexcept { return subject_count + selection.count; }
    constexpr int tlc_z_input() const noexcept { return first_post_input() + (bdr ? post_count : 0); }
    constexpr int hb_input() const noexcept { return tlc_z_input() + (tlcz ? 1 : 0); }
    constexpr int input_count() const noexcept { return hb_input() + (hb ? 1 : 0); }
    constexpr int results_per_measure() const noexcept {
        return 4 + (percent_predicted ? 1 : 0) + (interpret ? 1 : 0) + (flags ? 1 : 0);
    }
    // Whether the pattern is among the results: interpret, with FEV1, FVC
    // and FEV1/FVC among the measures (which a set that has them must give).
    constexpr bool has_pattern() const noexcept { return interpret && has_all(pattern_measures); }
    // Whether the layout has the tail result more_tail_results[t].
    constexpr bool has_more_tail(std::size_t t) const noexcept {
        switch (t) {
            case lung_pattern_tail: return tlcz && has_pattern();
            case restriction_tail:
            case hyperinflation_tail: return flags && position_of(tlc_measure) >= 0;
            case air_trapping_tail: return flags && position_of(rvtlc_measure) >= 0;
            case kco_low_tail: return flags && first_of(tlco_measures) >= 0 && first_of(kco_measures) >= 0;
            default: return false;
        }
    }
    // The tail in order: the pattern, the more_tail_results, the
    // bronchodilator results, the Hb-corrected values.
    struct tail_list {
        int count = 0;
        std::array<result_ref, max_tail> at{};
    };
    constexpr tail_list tail() const noexcept {
        tail_list t;
        const auto add = [&](result_ref r) { t.at[static_cast<std::size_t>(t.count++)] = r; };
        if (has_pattern()) add({-1, 0});
        for (std::size_t k = 0; k < more_tail_count; ++k)
            if (has_more_tail(k)) add({-1, k, true});
        if (bdr)
            for (std::size_t k = first_bdr_tail; k < tail_count; ++k) add({-1, k});
        if (hb)
            for (int i = 0; i < selection.count; ++i)
                if (is_hb_measure(measure(i).name)) add({i, hbcorr_kind, true});
        return t;
    }
    constexpr int output_count() const noexcept { return selection.count * results_per_measure() + tail().count; }
    constexpr int first_output() const noexcept { return first_input + input_count(); }
    constexpr int variable_count() const noexcept { return input_count() + output_count(); }

    // What result k (0-based) is.
    constexpr result_ref result(int k) const noexcept {
        const int per = results_per_measure();
        if (k < selection.count * per) {
            std::size_t kind = static_cast<std::size_t>(k % per);
            if (kind >= pctpred_kind && !percent_predicted) ++kind;
            if (kind == grade_kind + 1) return {k / per, high_kind, true};
            return {k / per, kind};
        }
        return tail().at[static_cast<std::size_t>(k - selection.count * per)];
    }
    constexpr coding coding_of(int k) const noexcept {
        const result_ref r = result(k);
        if (r.measure >= 0) return r.more ? more_kinds[r.kind].codes : result_kinds[r.kind].codes;
        return r.more ? more_tail_results[r.kind].codes : tail_results[r.kind].codes;
    }
    constexpr bool has_unit(int k) const noexcept {
        const result_ref r = result(k);
        return r.measure >= 0 && (r.more ? more_kinds[r.kind].has_unit : result_kinds[r.kind].has_unit);
    }
};

// The layout of a call without arguments: the default set's default measures.
constexpr call_layout default_layout() noexcept {
    return {&default_equation_set, default_selection(default_equation_set), false};
}

// The layout the arguments ask for, or nothing when they do not fit the
// grammar: no set first, a word that is no measure of the set, a measure
// twice, a measure after an option, an option twice, interpret or bdr
// without the measures they need.
constexpr std::optional<call_layout> parse_arguments(int argc, const char* const* argv) noexcept {
    if (argc <= 0) return default_layout();
    if (argv == nullptr) return std::nullopt;
    for (int i = 0; i < argc; ++i)
        if (argv[i] == nullptr) return std::nullopt;
    const equation_set* set = find_equation_set(argv[0]);
    if (set == nullptr) return std::nullopt;
    call_layout l{set, {0, {}}, false};
    intake_options& in = l.intake;
    bool options = false;  // an option word seen: no measure may follow
    bool checks = false, warn = false, stata = false, runner = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        bool* option = word == percent_predicted_word ? &l.percent_predicted
                       : word == interpret_word       ? &l.interpret
                       : word == bdr_word             ? &l.bdr
                       : word == flags_word           ? &l.flags
                       : word == tlcz_word            ? &l.tlcz
                       : word == hb_word              ? &l.hb
                       : word == volume_ml_word       ? &in.volume_ml
                       : word == ratio_percent_word   ? &in.ratio_percent
                       : word == age_months_word      ? &in.age_months
                       : word == height_metres_word   ? &in.height_metres
                       : word == height_inches_word   ? &in.height_inches
                       : word == age_stated_word      ? &in.age_stated
                       : word == height_stated_word   ? &in.height_stated
                       : word == ethnic_other_word    ? &in.ethnic_other
                       : word == dates_age_word       ? &in.dates_age
                       : word == checks_word          ? &checks
                       : word == warn_word            ? &warn
                       : word == stata_word           ? &stata
                       : word == runner_word          ? &runner
                                                      : nullptr;
        if (option != nullptr) {
            if (*option) return std::nullopt;
            *option = options = true;
            continue;
        }
        measure_unit unit = measure_unit::as_is;
        bool stated = false;
        if (word.size() > stated_suffix.size() && word.substr(word.size() - stated_suffix.size()) == stated_suffix) {
            word.remove_suffix(stated_suffix.size());
            stated = true;
        }
        for (const auto& [suffix, u] : {std::pair{ml_suffix, measure_unit::ml}, std::pair{percent_suffix, measure_unit::percent},
                                        std::pair{computed_suffix, measure_unit::computed}})
            if (word.size() > suffix.size() && word.substr(word.size() - suffix.size()) == suffix) {
                word.remove_suffix(suffix.size());
                unit = u;
            }
        const int m = find_measure(*set, word);
        if (m < 0 || options || l.selection.count >= max_measures) return std::nullopt;
        for (int j = 0; j < l.selection.count; ++j)
            if (l.selection.measures[static_cast<std::size_t>(j)] == m) return std::nullopt;
        // A unit the measure is not in: millilitres for a volume or flow,
        // percent for a fraction.
        const unit_kind kind = set->measures[m].kind;
        if (unit == measure_unit::ml && kind != unit_kind::volume && kind != unit_kind::flow) return std::nullopt;
        if (unit == measure_unit::percent && kind != unit_kind::fraction) return std::nullopt;
        if (stated && unit == measure_unit::computed) return std::nullopt;
        in.units[static_cast<std::size_t>(l.selection.count)] = unit;
        in.stated[static_cast<std::size_t>(l.selection.count)] = stated;
        l.selection.measures[static_cast<std::size_t>(l.selection.count++)] = static_cast<std::uint8_t>(m);
    }
    if (l.selection.count == 0) l.selection = default_selection(*set);
    if (checks && warn) return std::nullopt;
    if (in.height_metres && in.height_inches) return std::nullopt;
    if (stata && runner) return std::nullopt;
    in.checks = checks ? checking::refuse : warn ? checking::warn : checking::off;
    in.words = runner ? wording::runner : stata ? wording::stata : wording::none;
    // Findings are told through the services of a host that names itself.
    if (in.checks != checking::off && in.words == wording::none) return std::nullopt;
    // Under a set with the pattern's measures, interpret needs all three.
    bool set_has_pattern = true;
    for (const std::string_view name : pattern_measures) set_has_pattern = set_has_pattern && find_measure(*set, name) >= 0;
    if (l.interpret && set_has_pattern && !l.has_all(pattern_measures)) return std::nullopt;
    if (l.bdr && !l.has_all(bdr_measures)) return std::nullopt;
    // flags and tlcz add to the interpretation; tlcz to the spirometric
    // pattern; hb corrects a transfer-factor measure.
    if ((l.flags || l.tlcz) && !l.interpret) return std::nullopt;
    if (l.tlcz && !l.has_pattern()) return std::nullopt;
    bool corrects = false;
    for (int i = 0; i < l.selection.count; ++i) corrects = corrects || is_hb_measure(l.measure(i).name);
    if (l.hb && !corrects) return std::nullopt;
    // A unit option that no measure of the call takes does nothing: refused,
    // so that it is not believed to have converted something.
    bool volumes = false, fractions = false;
    for (int i = 0; i < l.selection.count; ++i) {
        const unit_kind kind = l.measure(i).kind;
        volumes = volumes || kind == unit_kind::volume || kind == unit_kind::flow;
        fractions = fractions || kind == unit_kind::fraction;
    }
    if ((in.volume_ml && !volumes) || (in.ratio_percent && !fractions)) return std::nullopt;
    return l;
}

// Why parse_arguments refuses the list, in a sentence, for a host to show;
// empty when it takes it.
constexpr std::string_view argument_error(int argc, const char* const* argv) noexcept {
    if (parse_arguments(argc, argv)) return {};
    if (argc > 0 && argv != nullptr && argv[0] != nullptr && find_equation_set(argv[0]) == nullptr)
        return "the first argument names no equation set (2012, 2017, 2021, 2022)";
    // Said for the options that do nothing under the call's measures; any
    // other refusal is a list the grammar does not take.
    bool volumes = false, fractions = false, volume_ml = false, ratio_percent = false, any_measure = false;
    const equation_set* set = argc > 0 && argv && argv[0] ? find_equation_set(argv[0]) : nullptr;
    for (int i = 1; set != nullptr && i < argc; ++i) {
        std::string_view word = argv[i] ? argv[i] : "";
        volume_ml = volume_ml || word == volume_ml_word;
        ratio_percent = ratio_percent || word == ratio_percent_word;
        const std::size_t colon = word.find(':');
        const int m = find_measure(*set, word.substr(0, colon));
        if (m < 0) continue;
        any_measure = true;
        const unit_kind kind = set->measures[m].kind;
        volumes = volumes || kind == unit_kind::volume || kind == unit_kind::flow;
        fractions = fractions || kind == unit_kind::fraction;
    }
    if (set != nullptr && !any_measure) {
        const measure_selection d = default_selection(*set);
        for (int i = 0; i < d.count; ++i) {
            const unit_kind kind = set->measures[d.measures[static_cast<std::size_t>(i)]].kind;
            volumes = volumes || kind == unit_kind::volume || kind == unit_kind::flow;
            fractions = fractions || kind == unit_kind::fraction;
        }
    }
    bool metres = false, inches = false;
    for (int i = 1; set != nullptr && i < argc; ++i) {
        metres = metres || (argv[i] && argv[i] == height_metres_word);
        inches = inches || (argv[i] && argv[i] == height_inches_word);
    }
    if (metres && inches) return "heightmetres and heightinches are two units of one height: give one of them";
    for (int i = 1; set != nullptr && i < argc; ++i) {
        const std::string_view word = argv[i] ? argv[i] : "";
        if (word == flags_word || word == tlcz_word) {
            bool interpret = false;
            for (int k = 1; k < argc; ++k) interpret = interpret || (argv[k] && argv[k] == interpret_word);
            if (!interpret) return "flags and tlcz add to interpret, which the arguments do not give";
            if (word == tlcz_word) return "tlcz needs interpret with fev1, fvc and fev1fvc among the measures";
        }
        if (word == hb_word) {
            bool corrects = false, named = false;
            for (int k = 1; k < argc; ++k) {
                const std::string_view w = argv[k] ? argv[k] : "";
                const int m = find_measure(*set, w.substr(0, w.find(':')));
                if (m < 0) continue;
                named = true;
                corrects = corrects || is_hb_measure(set->measures[m].name);
            }
            if (!named) {
                const measure_selection d = default_selection(*set);
                for (int k = 0; k < d.count; ++k)
                    corrects = corrects || is_hb_measure(set->measures[d.measures[static_cast<std::size_t>(k)]].name);
            }
            if (!corrects) return "hb corrects tlco, dlco, kcosi or kcotr, and no measure of the call is one";
        }
    }
    if (ratio_percent && !fractions) return "ratiopercent converts fractions given in percent, and no measure of the call is a fraction";
    if (volume_ml && !volumes) return "volumeml converts volumes and flows given in millilitres, and no measure of the call is one";
    return "the arguments are not SET [MEASURE ...] [OPTION ...] with each measure of the set and each option at most once";
}

// The default name of input j (0-based): the subject's four, then each
// measure's measured column ("fev1_fvc"), then with bdr "post_fev1" and
// "post_fvc".
inline std::string input_name(const call_layout& l, int j) {
    if (j < subject_count) return std::string(subject_names[static_cast<std::size_t>(j)]);
    if (l.hb && j == l.hb_input()) return std::string(hb_name);
    if (l.tlcz && j == l.tlc_z_input()) return std::string(tlc_z_name);
    if (j >= l.first_post_input()) return std::string(post_names[static_cast<std::size_t>(j - l.first_post_input())]);
    return l.measure(j - subject_count).input;
}

// The name of result k (0-based): "<measure><suffix>", e.g. "fef75_pctpred",
// or a tail result's, e.g. "pattern".
inline std::string result_name(const call_layout& l, int k) {
    const result_ref r = l.result(k);
    if (r.measure < 0) return std::string(r.more ? more_tail_results[r.kind].name : tail_results[r.kind].name);
    return std::string(l.measure(r.measure).name) +
           std::string(r.more ? more_kinds[r.kind].suffix : result_kinds[r.kind].suffix);
}

// A result's label: "<label> <what>[, <unit>], <set> equations", e.g.
// "FEF25-75 predicted, L/s, 2012 equations", "FEV1 z-score, 2022 equations",
// or a tail result's, "Spirometric pattern, 2012 equations"; unit, when
// given, in place of the measure's own ("mL").
inline std::string result_label(const call_layout& l, int k, std::string_view unit = {}) {
    const result_ref ref = l.result(k);
    const std::string set = std::string(", ") + l.set->name + " equations";
    if (ref.measure < 0)
        return std::string(ref.more ? more_tail_results[ref.kind].label : tail_results[ref.kind].label) + set;
    const measure_definition& m = l.measure(ref.measure);
    const result_kind& r = ref.more ? more_kinds[ref.kind] : result_kinds[ref.kind];
    std::string label = std::string(m.label) + " " + std::string(r.what);
    // What the measured value enters, under hb, is the corrected value.
    const bool corrected = l.hb && is_hb_measure(m.name) && !ref.more &&
                           (ref.kind == 1 || ref.kind == pctpred_kind || ref.kind == grade_kind);
    if (corrected || (l.hb && is_hb_measure(m.name) && ref.more && ref.kind == high_kind)) label += " (Hb-corrected)";
    if (r.has_unit) label += ", " + (unit.empty() ? std::string(m.unit) : std::string(unit));
    return label + set;
}

}  // namespace tarvik::layout
