/*
 * Turns the run's options and the input's column names into what the module call needs. A run over
 * several equation sets is first split into one set of options each; then the options alone settle
 * which measures, responses and corrections are computed, and only after that are the header names
 * matched to inputs. The binding that comes out holds the column of each input, the unit each is
 * read in, the names and labels of the results and the notes for the user. Its layout is parsed
 * back from the words sent to the module, so runner and module follow one plan. A refusal is
 * returned as an error value, and work stops at the first one, except that missing required
 * columns are gathered into one report.
 */
#include "prepare/binding.h"

#include "intake.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "prepare/change_columns.h"
#include "prepare/codes.h"
#include "prepare/column_names.h"
#include "common/numbers.h"
#include "formats/dta/stata_names.h"

namespace tarvik::runner {

// Messages build the option from the input's name, so post_fvc is shown as --post-fvc and no
// second table of option names has to be kept in step.
std::string option_for(const std::string& input_name) {
    std::string o = "--" + input_name;
    std::replace(o.begin(), o.end(), '_', '-');
    return o;
}

// A measure's input that several sets share is listed once, at the place where it is first met;
// the subject's own inputs come first, the post-bronchodilator values and haemoglobin last.
std::vector<std::string> nameable_inputs() {
    std::vector<std::string> names(layout::subject_names.begin(), layout::subject_names.end());
    for (const equation_set* set : equation_sets)
        for (int i = 0; i < set->measure_count; ++i)
            if (std::find(names.begin(), names.end(), set->measures[i].input) == names.end())
                names.emplace_back(set->measures[i].input);
    names.insert(names.end(), layout::post_names.begin(), layout::post_names.end());
    names.emplace_back(layout::hb_name);
    return names;
}

namespace {

// Builds the list from equation_sets itself, so a set added there appears in the usage messages
// without further work. Three names a, b, c come out as "a, b or c".
std::string set_names() {
    std::string text;
    for (std::size_t i = 0; i < std::size(equation_sets); ++i)
        text += (i == 0 ? "" : i + 1 == std::size(equation_sets) ? " or " : ", ") + std::string(equation_sets[i]->name);
    return text;
}

// Names what the set can compute, for telling the user what may be asked; selected_names tells
// what was asked.
std::string measure_names(const equation_set& set) {
    std::string text;
    for (int i = 0; i < set.measure_count; ++i) text += (i ? ", " : "") + std::string(set.measures[i].name);
    return text;
}

// In the order of the selection, which is the order of --measures when that was given.
std::string selected_names(const layout::call_layout& l) {
    std::string text;
    for (int i = 0; i < l.measure_count(); ++i) text += (i ? ", " : "") + std::string(l.measure(i).name);
    return text;
}

// Whether the set has every measure of the list.
template <std::size_t n>
bool set_has_all(const equation_set& set, const std::array<std::string_view, n>& names) {
    // find_measure gives an index, and 0 is a real measure: absence is a negative result, here and
    // wherever it is called below.
    for (const std::string_view m : names)
        if (find_measure(set, m) < 0) return false;
    return true;
}

// The measures of the list that the layout lacks, as "fvc and fev1fvc";
// empty when it has them all.
template <std::size_t n>
std::string lacking(const layout::call_layout& l, const std::array<std::string_view, n>& needed) {
    // The missing names are collected before any text is made, because the joining word depends on
    // which one is last: three give "a, b and c", two "a and b", one stands alone.
    std::vector<std::string> names;
    for (const std::string_view m : needed)
        if (l.position_of(m) < 0) names.emplace_back(m);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

}  // namespace

// Splits --equations at its commas and keeps the order given. The order matters: in set_options a
// set's results can take a suffix because of the sets before it, and the first set takes over what
// no set uses.
std::variant<std::vector<const equation_set*>, error> equation_sets_of(const options& opts) {
    std::vector<const equation_set*> sets;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = opts.equations.find(',', at);
        // Each piece is trimmed, so "2022, 2021" names the same two sets as "2022,2021". Without a
        // further comma the piece runs to the end of the text.
        const std::string name(trimmed(opts.equations.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
        const equation_set* set = find_equation_set(name);
        // The message quotes the option whole, not just the piece that failed, and mentions that a
        // list is possible only to a user who did not write one.
        if (set == nullptr)
            return file_error(errc::usage, {},
                              "--equations is " + set_names() +
                                  (opts.equations.find(',') == std::string::npos ? "" : ", or a list of them (2022,2021,2017)") +
                                  ", not \"" + opts.equations + "\"");
        // A repeated set would be computed twice, with its results under names that clash or
        // differ only by a suffix.
        if (std::find(sets.begin(), sets.end(), set) != sets.end())
            return file_error(errc::usage, {}, "--equations names " + name + " twice");
        sets.push_back(set);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return sets;
}

// Gives each set an options value that layout_for and bind_columns can take as if the set were run
// alone. Inputs, measures and switches that a set has no use for are taken out of its copy, since
// layout_for refuses them.
std::variant<std::vector<options>, error> set_options(const options& opts) {
    auto listed = equation_sets_of(opts);
    if (error* e = std::get_if<error>(&listed)) return std::move(*e);
    const auto& sets = std::get<std::vector<const equation_set*>>(listed);
    // A single set goes back unchanged; its measures and columns are left for layout_for to judge,
    // with messages that speak of that one set.
    if (sets.size() == 1) return std::vector<options>{opts};
    std::string list;
    for (std::size_t i = 0; i < sets.size(); ++i)
        list += (i == 0 ? "" : i + 1 == sets.size() ? " or " : ", ") + std::string(sets[i]->name);
    // A measure must belong to at least one of the sets. It need not belong to each: selection_of
    // quietly drops a name for the sets that lack it, so this is the place where an unknown name
    // is caught.
    for (const std::string& name : opts.measures) {
        bool found = false;
        for (const equation_set* set : sets) found = found || find_measure(*set, name) >= 0;
        if (!found) return file_error(errc::usage, {}, "--measures: " + name + " is not a measure of the " + list + " equations");
    }
    // Each set's selection: its own of --measures, else its defaults.
    const auto selection_of = [&](const equation_set& set) {
        // The user's order is kept among the names that the set has.
        std::vector<std::string> own;
        for (const std::string& name : opts.measures)
            if (find_measure(set, name) >= 0) own.push_back(name);
        // A set for which nothing was asked still runs, with its defaults. They are written out by
        // name, though layout_for would supply them for an empty list, because the tests for TLC,
        // haemoglobin and the input columns below read the names.
        if (own.empty()) {
            const measure_selection d = default_selection(set);
            for (int k = 0; k < d.count; ++k) own.emplace_back(set.measures[d.measures[static_cast<std::size_t>(k)]].name);
        }
        return own;
    };
    // Settled over all the sets before any options are built, since the set that computes TLC may
    // be listed after the one that takes its z-score.
    bool tlc = false;
    for (const equation_set* set : sets) {
        const auto own = selection_of(*set);
        tlc = tlc || std::find(own.begin(), own.end(), std::string(layout::tlc_measure)) != own.end();
    }
    std::vector<options> out;
    // One flag for each given column, by its place in the iteration over opts.columns. That
    // container is not changed here, so the same count finds the same column in the last loop.
    std::vector<bool> column_used(opts.columns.size(), false);
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const equation_set& set = *sets[i];
        options o = opts;
        o.equations = set.name;
        o.measures = selection_of(set);
        // Only a set with both bronchodilator measures takes --bdr; layout_for would refuse it for
        // the others and end a run that the remaining sets could serve.
        o.bdr = opts.bdr && set_has_all(set, layout::bdr_measures);
        bool corrects = false;
        for (const std::string& m : o.measures) corrects = corrects || layout::is_hb_measure(m);
        // Four things must hold: interpretation was asked for, some set in the run computes TLC,
        // this set has the pattern's measures, and its selection includes every one of them.
        o.tlc_z_input = opts.interpret && tlc && set_has_all(set, layout::pattern_measures) &&
                        std::all_of(layout::pattern_measures.begin(), layout::pattern_measures.end(), [&](std::string_view m) {
                            return std::find(o.measures.begin(), o.measures.end(), std::string(m)) != o.measures.end();
                        });
        // The columns of the inputs this set reads.
        std::vector<std::string> inputs(layout::subject_names.begin(), layout::subject_names.end());
        // The index cannot be negative here: o.measures came from selection_of for this same set.
        for (const std::string& m : o.measures) inputs.emplace_back(set.measures[find_measure(set, m)].input);
        if (o.bdr) inputs.insert(inputs.end(), layout::post_names.begin(), layout::post_names.end());
        // Haemoglobin is kept only where a selected measure is corrected by it; layout_for treats
        // the column as an error elsewhere.
        if (corrects) inputs.emplace_back(layout::hb_name);
        // Rebuilt from nothing, so that a column meant for another set does not reach layout_for,
        // which refuses a column that its layout does not read.
        o.columns.clear();
        std::size_t c = 0;
        for (const auto& [input, given] : opts.columns) {
            if (std::find(inputs.begin(), inputs.end(), input) != inputs.end()) {
                o.columns[input] = given;
                // One set reading the column is enough; several sets may share it, as they do the
                // subject's age or height.
                column_used[c] = true;
            }
            ++c;
        }
        // A set that shares a measure with one named before it: its results
        // named with the suffix of its set.
        for (std::size_t k = 0; k < i; ++k)
            for (int m = 0; m < set.measure_count; ++m)
                if (find_measure(*sets[k], set.measures[m].name) >= 0) {
                    // (Formatted, not concatenated: GCC 12 sees a false
                    // overlap in the inlined string append here.)
                    char suffix[32];
                    // The comparison above goes over the sets' full measure lists, not the
                    // selections, so whether a set's results carry the suffix does not depend on
                    // --measures. With the list 2022,2021 and a measure in both, the first set
                    // keeps plain names and the second gets "_2021".
                    std::snprintf(suffix, sizeof suffix, "_%s", set.name);
                    o.result_suffix = suffix;
                }
        out.push_back(std::move(o));
    }
    // A column no set reads, and --bdr that no set takes, are the first
    // set's to refuse, as a run of it alone would.
    std::size_t c = 0;
    // The walk has the same order as the one that set the flags, and c moves on for used columns
    // too. Handing the leftover to one set makes layout_for report it once instead of it being
    // dropped without a word.
    for (const auto& [input, given] : opts.columns)
        if (!column_used[c++]) out.front().columns[input] = given;
    bool any_bdr = false;
    for (const options& o : out) any_bdr = any_bdr || o.bdr;
    if (opts.bdr && !any_bdr) out.front().bdr = true;
    return out;
}

// Judges the options without looking at the input, so it needs no open source. The order of the
// checks decides which message a user with several mistakes sees. The layout's intake part, the
// units and checks, is left at its defaults here; bind_columns fills it in once the headers are
// known.
std::variant<layout::call_layout, error> layout_for(const options& opts) {
    const equation_set* set = find_equation_set(opts.equations);
    if (set == nullptr)
        return file_error(errc::usage, {}, "--equations is " + set_names() + ", not \"" + opts.equations + "\"");
    layout::call_layout l{set, default_selection(*set), opts.percent_predicted};
    if (!opts.measures.empty()) {
        // --measures replaces the defaults instead of adding to them: the count goes back to zero
        // and the slots are filled again in the order named.
        l.selection.count = 0;
        for (const std::string& name : opts.measures) {
            const int m = find_measure(*set, name);
            if (m < 0)
                return file_error(errc::usage, {},
                                  "--measures: " + name + " is not a measure of the " + set->name +
                                      " equations; they have " + measure_names(*set));
            // Refusing a repeat avoids two results of one name, and also keeps the count within
            // the number of measures that the set has.
            for (int j = 0; j < l.selection.count; ++j)
                if (l.selection.measures[static_cast<std::size_t>(j)] == m)
                    return file_error(errc::usage, {}, "--measures: " + name + " is named twice");
            l.selection.measures[static_cast<std::size_t>(l.selection.count++)] = static_cast<std::uint8_t>(m);
        }
    }
    // True when exactly one of the two is given; both or neither pass.
    if (opts.birth_date.empty() != opts.test_date.empty())
        return file_error(errc::usage, {}, "--birth-date and --test-date go together: the age is the time between them");
    // Two sources for the age could disagree, and nothing here could tell which one the user
    // meant.
    if (!opts.birth_date.empty() && opts.columns.count("age"))
        return file_error(errc::usage, {}, "give either --age or --birth-date and --test-date, not both");
    if (!opts.birth_date.empty() && opts.age_months)
        return file_error(errc::usage, {}, "--age-months is for an age column; the age from dates is in years");
    if (opts.male.empty() != opts.female.empty())
        return file_error(errc::usage, {}, "--male and --female go together: give the code of each sex");
    // One code for both, also as a number (1 and 1.0) or but for case (M
    // and m): every subject would be male.
    if (opts.has_sex_codes()) {
        // "1" and "1.0" are both numbers and equal, so they are refused; "1" and "2" are numbers
        // but differ, and as texts differ too, so they pass. "M" and "m" are no numbers and are
        // caught by the comparison that ignores case.
        double male = 0, female = 0;
        const bool numbers = parse_cell(opts.male, male, false) == cell_kind::number &&
                             parse_cell(opts.female, female, false) == cell_kind::number && male == female;
        if (numbers || equal_ignoring_case(trimmed(opts.male), trimmed(opts.female)))
            return file_error(errc::usage, {},
                              "--male \"" + opts.male + "\" and --female \"" + opts.female +
                                  "\" are one code (cells are matched as numbers and in any case): give two codes");
    }
    // interpret (under a set with the pattern's measures) and bdr need their
    // measures among the ones asked for.
    l.interpret = opts.interpret;
    // Interpretation and the flags are switched by the one option here, though the layout and the
    // module's words keep them apart.
    l.flags = opts.interpret;
    // Asked of the layout once its selection is final; a z-score of TLC is of use only where the
    // pattern is worked out.
    l.tlcz = opts.tlc_z_input && l.has_pattern();
    l.bdr = opts.bdr;
    // A haemoglobin column corrects the transfer factor and KCO.
    if (opts.columns.count(std::string(layout::hb_name))) {
        // One corrected measure is enough to accept the column. With none the haemoglobin would be
        // read and change nothing, so the user is told instead.
        bool corrects = false;
        for (int i = 0; i < l.measure_count(); ++i) corrects = corrects || layout::is_hb_measure(l.measure(i).name);
        if (!corrects)
            return file_error(errc::usage, {},
                              "--hb corrects tlco, dlco, kcosi and kcotr of the 2017 equations, and none is among "
                              "the measures (they are: " + selected_names(l) + ")");
        l.hb = true;
    }
    // Options that rest on certain measures, each with the names that the selection lacks.
    // --interpret makes this demand only of a set that has the pattern's measures at all; under
    // another set it passes.
    const struct {
        bool on;
        const char* option;
        std::string missing;
    } needs[] = {{l.interpret && set_has_all(*set, layout::pattern_measures), "--interpret",
                  lacking(l, layout::pattern_measures)},
                 {l.bdr, "--bdr", lacking(l, layout::bdr_measures)}};
    // Tested before the table is gone through: where the set itself lacks the measures, advice to
    // add them to --measures could not be followed, so the message names the sets that have them.
    if (l.bdr && !set_has_all(*set, layout::bdr_measures)) {
        std::string sets;
        for (const equation_set* other : equation_sets)
            if (set_has_all(*other, layout::bdr_measures))
                sets += (sets.empty() ? "" : " or ") + std::string(other->name);
        return file_error(errc::usage, {},
                          "--bdr needs fev1 and fvc, which the " + std::string(set->name) +
                              " equations do not have (their measures: " + measure_names(*set) +
                              "): give --equations " + sets + " for the bronchodilator response");
    }
    for (const auto& n : needs)
        if (n.on && !n.missing.empty())
            return file_error(errc::usage, {},
                              std::string(n.option) + " needs " + n.missing + " among --measures (they are: " +
                                  selected_names(l) + ")");
    // A column that the user took the trouble to name must be read by something. Passing over it
    // in silence would hide a forgotten measure or a missing --bdr.
    for (const auto& [input, given] : opts.columns) {
        bool used = false;
        for (int j = 0; j < l.input_count(); ++j) used = used || layout::input_name(l, j) == input;
        if (used) continue;
        // Post-bronchodilator values depend on --bdr and not on --measures, so they need their own
        // explanation.
        const bool post = std::find(layout::post_names.begin(), layout::post_names.end(), input) !=
                          layout::post_names.end();
        if (post)
            return file_error(errc::usage, {},
                              option_for(input) + " names the column \"" + given +
                                  "\" of a post-bronchodilator value, which only --bdr reads");
        return file_error(errc::usage, {},
                          option_for(input) + " names the column \"" + given + "\" of a measure that " +
                              "--measures does not ask for (the measures: " + selected_names(l) + ")");
    }
    return l;
}

// The layout written as the words of the call: the set first, then one word for each measure in
// selection order, then a word for each switch that is on. bind_columns runs the result through
// layout::parse_arguments, so a new layout field that affects the plan needs a word here as well
// as in that parser, or it is lost on the way.
std::vector<std::string> module_arguments(const layout::call_layout& l) {
    std::vector<std::string> args{l.set->name};
    for (int i = 0; i < l.measure_count(); ++i) {
        std::string word = l.measure(i).name;
        // At most one unit suffix is added and the stated suffix follows it, so a measure whose
        // header says mL becomes its name, then ml_suffix, then stated_suffix. A measure read as
        // it is, with no unit in its header, is the bare name.
        switch (l.intake.units[static_cast<std::size_t>(i)]) {
            case layout::measure_unit::as_is: break;
            case layout::measure_unit::ml: word += layout::ml_suffix; break;
            case layout::measure_unit::percent: word += layout::percent_suffix; break;
            case layout::measure_unit::computed: word += layout::computed_suffix; break;
        }
        if (l.intake.stated[static_cast<std::size_t>(i)]) word += layout::stated_suffix;
        args.push_back(std::move(word));
    }
    // The checks and the wording are each a single value compared with two possibilities, so at
    // most one word of either pair is sent.
    const layout::intake_options& in = l.intake;
    for (const auto& [on, word] : {std::pair{l.percent_predicted, layout::percent_predicted_word},
                                   {l.interpret, layout::interpret_word},
                                   {l.bdr, layout::bdr_word},
                                   {l.flags, layout::flags_word},
                                   {l.tlcz, layout::tlcz_word},
                                   {l.hb, layout::hb_word},
                                   {in.volume_ml, layout::volume_ml_word},
                                   {in.ratio_percent, layout::ratio_percent_word},
                                   {in.age_months, layout::age_months_word},
                                   {in.height_metres, layout::height_metres_word},
                                   {in.height_inches, layout::height_inches_word},
                                   {in.age_stated, layout::age_stated_word},
                                   {in.height_stated, layout::height_stated_word},
                                   {in.ethnic_other, layout::ethnic_other_word},
                                   {in.dates_age, layout::dates_age_word},
                                   {in.checks == layout::checking::refuse, layout::checks_word},
                                   {in.checks == layout::checking::warn, layout::warn_word},
                                   {in.words == layout::wording::runner, layout::runner_word},
                                   {in.words == layout::wording::stata, layout::stata_word}})
        if (on) args.emplace_back(word);
    return args;
}

namespace {

// Takes an index into src.names() and reports the column's position in the file. The two can
// differ, as names() may leave out result columns that are to be computed again, so messages must
// go through src.position().
error at_column(const source& src, errc code, std::size_t index) {
    const auto& names = src.names();
    return error{code, src.file(), src.header_line(), static_cast<int>(src.position(index)), names[index], {}, {}, {}, {}};
}

// Where an input's column was found, and whether by a spelling.
struct found_column {
    // Absent is not an error at this stage. The caller decides whether the input is required, may
    // be computed from others, or is not used by the set.
    std::size_t index = binding::absent;
    std::optional<spelling> spelt;
};

// A column named by position ("#6"): there, or a usage error.
std::variant<found_column, error> column_at(const source& src, std::size_t position, const std::string& input) {
    // The count covers the columns of the file, also those left out of src.names(), so it is the
    // right bound for a position that the user counted in the file.
    const std::size_t count = src.file_columns();
    for (std::size_t i = 0; i < src.names().size(); ++i)
        if (src.position(i) == position) return found_column{i, std::nullopt};
    // The position is in the file but was not among the names: the column exists and has been set
    // aside for replacement. A position outside 1 to count falls through to the message that gives
    // the range.
    if (position >= 1 && position <= count)
        return file_error(errc::usage, src.file(),
                          option_for(input) + " '#" + std::to_string(position) +
                              "': that column is a result column that --replace computes again; name the " + input +
                              " column by its own position");
    return file_error(errc::usage, src.file(),
                      option_for(input) + " '#" + std::to_string(position) + "': the file has " +
                          std::to_string(count) + (count == 1 ? " column (#1)" : " columns (#1 to #" + std::to_string(count) + ")"));
}

// The name to spell an input by: a .dta variable's label where the name was
// made valid from it (a CSV column "FEV1/FVC (%)" written as .dta is the
// variable FEV1_FVC____ with that label), else the name itself.
std::string_view spelt_name(const std::string& name, const dataset* metadata, std::size_t i) {
    // The view returned points into the name or into the metadata's label, never into a temporary,
    // so it lasts as long as the source's own strings. Without metadata, or for an index beyond
    // it, the name is used.
    if (metadata == nullptr || i >= metadata->columns.size()) return name;
    const std::string& label = metadata->columns[i].label;
    // A label that is itself a valid name cannot have been altered to make the variable's name, so
    // it is only a description and is not searched for spellings.
    if (label.empty() || label == name || is_valid_name(label)) return name;
    return valid_names({label}, {}).front() == name ? std::string_view{label} : std::string_view{name};
}

// The one column whose name spells the input (a unit, an alias), absent
// when none does; two are an error naming both.
std::variant<found_column, error> find_spelling(const source& src, const std::string& input,
                                                const measure_definition* m, const equation_set* set) {
    // The scan goes on after a match, because a second match must be reported; taking the first
    // would make the result depend on the order of the columns.
    const auto& names = src.names();
    const dataset* metadata = src.head().metadata;
    found_column found;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto s = spelling_of(spelt_name(names[i], metadata, i), input, m, set);
        if (!s) continue;
        if (found.index != binding::absent) {
            // An age in months beside age_years: the age an earlier run on
            // the months computed and wrote, a result column of its own.
            const auto months = [](const found_column& f) { return f.spelt && f.spelt->unit.unit == header_unit::months; };
            // The two columns can stand in either order, so both are tested. In each case the
            // error points at the earlier run's age and not at the months, which are the real
            // input.
            if (months(found) && names[i] == age_used_name) return at_column(src, errc::result_column_exists, i);
            if (months({i, s}) && names[found.index] == age_used_name)
                return at_column(src, errc::result_column_exists, found.index);
            // No single column is at fault, so the error carries the header's line but no column,
            // and names both candidates with their positions.
            error e = file_error(errc::ambiguous_column, src.file());
            e.line = src.header_line();
            e.detail = "columns \"" + printable(names[found.index]) + "\" (" + std::to_string(src.position(found.index)) +
                       ") and \"" + printable(names[i]) + "\" (" + std::to_string(src.position(i)) + ") could both be the " +
                       input + " column; name it with " + option_for(input);
            return e;
        }
        found = {i, s};
    }
    return found;
}

// Finds `wanted` among the names: a position ("#6") when named so, the one
// exact match, or else the one that matches but for case and surrounding
// spaces, or else (for a default name) the one that spells the input.
// absent when none does.
std::variant<found_column, error> find_column(const source& src, const std::string& wanted, const std::string& input,
                                              bool named, const measure_definition* m, const equation_set* set = nullptr) {
    // Text that reads as a position is taken as one before any name is compared. Only names the
    // user gave are tried this way, never an input's default name.
    if (const auto position = named ? position_of(wanted) : std::nullopt) return column_at(src, *position, input);
    const auto& names = src.names();
    // Exact and loose matches are kept apart so that an exact one wins: with columns "fev1" and
    // "FEV1", asking for "fev1" finds the first without any ambiguity.
    std::vector<std::size_t> exact, loose;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == wanted)
            exact.push_back(i);
        else if (equal_ignoring_case(trimmed(names[i]), trimmed(wanted)))
            loose.push_back(i);
    }
    // Columns of the same name cannot be told apart by naming them, so the message advises a
    // position. The error points at the second and mentions the first.
    if (exact.size() > 1) {
        error e = at_column(src, errc::duplicate_column, exact[1]);
        e.detail = "also column " + std::to_string(src.position(exact[0])) + "; name the " + input +
                   " column by its position, e.g. " + option_for(input) + " '#" + std::to_string(src.position(exact[0])) + "'";
        return e;
    }
    if (exact.size() == 1) return found_column{exact[0], std::nullopt};
    // Here the names differ in case or spaces, so giving one exactly is enough to settle it.
    if (loose.size() > 1) {
        error e = file_error(errc::ambiguous_column, src.file());
        e.line = src.header_line();
        e.detail = "columns \"" + names[loose[0]] + "\" (" + std::to_string(src.position(loose[0])) + ") and \"" +
                   names[loose[1]] + "\" (" + std::to_string(src.position(loose[1])) + ") both match \"" + wanted +
                   "\" but for case and spaces; name the " + input + " column exactly with " + option_for(input);
        return e;
    }
    if (loose.size() == 1) return found_column{loose[0], std::nullopt};
    // Spellings are tried only for a default name. A column that the user named and that is not
    // there stays absent, so a typing mistake is reported and not answered with some other column
    // that looks right.
    if (!named) return find_spelling(src, input, m, set);
    return found_column{};
}

// What a note says of a column in a unit converted: ", in mL (divided by
// 1000, as --volume-ml does)"; empty for the equations' own unit.
std::string conversion_words(header_unit u) {
    switch (u) {
        case header_unit::ml: return ", in mL (divided by 1000, as --volume-ml does)";
        case header_unit::percent: return ", in percent (divided by 100, as --ratio-percent does)";
        case header_unit::months: return ", in months (divided by 12, as --age-months does)";
        case header_unit::inches: return ", in inches (multiplied by 2.54 for centimetres)";
        case header_unit::metres: return ", in metres (multiplied by 100, as --height-metres does)";
        // No conversion takes place for these: the first two are read as they stand, and the last
        // two are refused by unit_rules, which runs after this text has been made.
        case header_unit::none:
        case header_unit::own:
        case header_unit::other_measure:
        case header_unit::foreign: break;
    }
    return {};
}

// The units the headers state, against the options: each column is read
// in the unit its header names (converted where it is another unit of the
// same quantity, and the module told that the unit was stated); an option
// that reads it in another unit, a column named for one measure whose unit
// is another's, and a unit that is no unit of the input are refused, naming
// both.
std::optional<error> unit_rules(const source& src, binding& b, const options& opts) {
    // Expects the options to be in b.layout.intake already and only adds to them. l and in refer
    // to the same layout, so what is set through one is seen through the other.
    const auto& names = src.names();
    layout::intake_options& in = b.layout.intake;
    const layout::call_layout& l = b.layout;
    for (std::size_t j = 0; j < b.inputs.size(); ++j) {
        const std::size_t col = b.inputs[j].column;
        // Inputs without a column have no header to state a unit: a ratio to be computed, or the
        // age when it comes from dates.
        if (col == binding::absent) continue;
        const stated_unit& said = b.inputs[j].stated;
        // With no unit in the header the options alone decide how the column is read.
        if (said.unit == header_unit::none) continue;
        const std::string& input = b.inputs[j].name;
        const std::string column = "column \"" + printable(names[col]) + "\" (" + std::to_string(src.position(col)) + ")";
        const auto refuse = [&](const std::string& why) {
            error e = file_error(errc::usage, src.file(), why);
            return std::optional<error>(std::move(e));
        };
        const bool post = b.is_post(j);
        const bool measured = b.is_measured(j);
        // The units and stated flags are indexed by measure, not by variable. The 0 for other
        // inputs is only a filler, which is why each use below is guarded by measured.
        const std::size_t m = measured ? j - first_measured_var : 0;
        const std::string what = j == age_var ? "age" : j == height_var ? "height" : j == sex_var ? "sex" : j == ethnic_var ? "ethnic group" : b.label_of(j);
        switch (said.unit) {
            case header_unit::none: break;
            case header_unit::other_measure: {
                // The set in use may not have the other measure; the message then falls back on
                // the measure's plain name in place of its label.
                const int k = find_measure(*l.set, said.measure);
                const std::string label = k >= 0 ? std::string(l.set->measures[k].label) : said.measure;
                return refuse(option_for(input) + " names " + column + ", whose unit, " + said.text + ", is that of " + label +
                              ", not of " + what + ": compute it as " + said.measure + " (--measures with " + said.measure +
                              " in place of " + input + ", and " + option_for(said.measure) + " " +
                              quoted_value(names[col]) + ")");
            }
            case header_unit::foreign:
                return refuse(option_for(input) + " names " + column + ", whose unit, " + said.text + ", is not one the " +
                              what + " is given in: name the column of the " + what + " itself (" +
                              (measured || post ? "its measured value" : "in its own unit") + ")");
            case header_unit::own:
                // The header already gives the equations' unit, so obeying the option would
                // convert a value that needs no conversion: a volume of 3.2 L would be read as
                // 0.0032, an age of 30 years as 2.5, a height of 170 cm as 17000.
                if ((measured || post) && (b.measure_of(j).kind == unit_kind::volume || b.measure_of(j).kind == unit_kind::flow) &&
                    opts.volume_ml)
                    return refuse("--volume-ml reads the volumes and flows in mL, and " + column + " says " + said.text +
                                  ": leave out --volume-ml (a column whose name says mL is read in mL without it)");
                if (j == age_var && opts.age_months)
                    return refuse("--age-months reads the age in months, and " + column + " says " + said.text +
                                  ": leave out --age-months");
                if (j == height_var && opts.height_metres)
                    return refuse("--height-metres reads the height in metres, and " + column + " says " + said.text +
                                  ": leave out --height-metres");
                break;
            case header_unit::ml:
                // The per-measure units are set for measured inputs alone, so a
                // post-bronchodilator column has no way to be converted by itself; only the option
                // that covers every volume reaches it.
                if (post && !opts.volume_ml)
                    return refuse(column + " says " + said.text + ", and the post-bronchodilator values are read in litres: "
                                  "give --volume-ml (with every volume in mL) or convert the column");
                if (measured) in.units[m] = layout::measure_unit::ml;
                break;
            case header_unit::percent:
                // Under --ratio-percent the percentage is already accounted for, so the measure's
                // own unit is left as it was.
                if (measured && !opts.ratio_percent) in.units[m] = layout::measure_unit::percent;
                break;
            // Sets the same switch as --age-months, so a header in months and the option lead to
            // one path, including the age column that bind_columns then adds.
            case header_unit::months: in.age_months = true; break;
            case header_unit::inches:
                // Inches and metres contradict each other. Reading 67 inches as metres would give
                // 6700 cm, where the conversion gives about 170.
                if (opts.height_metres)
                    return refuse("--height-metres reads the height in metres, and " + column + " says " + said.text +
                                  ": leave out --height-metres");
                in.height_inches = true;
                break;
            case header_unit::metres: in.height_metres = true; break;
        }
        // Reached only when the unit was accepted, be it the input's own or a converted one. The
        // flags become words for the module through module_arguments.
        if (j == age_var) in.age_stated = true;
        if (j == height_var) in.height_stated = true;
        if (measured) in.stated[m] = true;
    }
    return std::nullopt;
}

// "the columns are: a, b, c", cut after a few hundred characters with the
// count of those left out, so that a file of many columns (or one that is
// not CSV at all) gives a message of one readable line.
std::string column_list(const std::vector<std::string>& names) {
    // Counts the names and the separators between them, not the opening words.
    constexpr std::size_t limit = 300;
    std::string out = "the columns are: ";
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name = printable(names[i]);
        // Tested before the name is added, so a name is shown whole or not at all. Of 50 names
        // with room for 40, the text ends in ", ... and 10 more (50 columns)"; a first name over
        // the limit is itself left out and only counted.
        if (out.size() - start + name.size() > limit) {
            out += (i ? ", ... and " : "") + std::to_string(names.size() - i) + " more (" +
                   std::to_string(names.size()) + " columns)";
            return out;
        }
        out += (i ? ", " : "") + name;
    }
    return out;
}

// Two inputs bound to one column (--fvc fev1) would serve the module the
// same values twice: refused, naming both.
std::optional<error> bound_twice(const source& src, const binding& b) {
    // Each pair is looked at once. The absent marker has to be excluded, because several inputs
    // may be without a column and their equal markers would look like a shared one. Only the
    // module's inputs are compared, not the --change or date columns.
    for (std::size_t j = 0; j < b.inputs.size(); ++j)
        for (std::size_t k = j + 1; k < b.inputs.size(); ++k)
            if (b.inputs[j].column != binding::absent && b.inputs[j].column == b.inputs[k].column) {
                error e = at_column(src, errc::usage, b.inputs[j].column);
                e.detail = "given for both the " + b.inputs[j].name + " (" + option_for(b.inputs[j].name) +
                           ") and the " + b.inputs[k].name + " (" + option_for(b.inputs[k].name) +
                           ") column; name another column for one of them";
                return e;
            }
    return std::nullopt;
}

// One error for every required column missing, each with the names closest
// to it, then the list of the columns there are.
error missing_columns(const source& src, const binding& b, const std::vector<std::size_t>& missing,
                      const std::vector<std::string>& wanted, const options& opts) {
    // Expects at least one missing input. Columns already bound to an input are marked as taken,
    // so they are not suggested for another.
    const auto& names = src.names();
    std::vector<bool> taken(names.size(), false);
    for (const bound_input& in : b.inputs)
        if (in.column != binding::absent) taken[in.column] = true;
    std::vector<error> all;
    for (const std::size_t j : missing) {
        const std::string& input = b.inputs[j].name;
        // Null for inputs that are not measured, which also keeps them out of the search for
        // another measure's unit below.
        const measure_definition* m = b.is_measured(j) ? &b.measure_of(j) : nullptr;
        std::string detail;
        // A column of this measure's name in another measure's unit ("TLCO
        // (mL/min/mmHg)" is DLCO) is that measure: said so, and never
        // advised for this input.
        std::vector<bool> shunned = taken;
        bool other_measure = false;
        // Confined to transfer measures, where one name can stand over two units that belong to
        // different measures.
        for (std::size_t i = 0; m != nullptr && m->kind == unit_kind::transfer && i < names.size(); ++i) {
            const stated_unit said = unit_stated(names[i], input, m, b.layout.set);
            if (said.unit != header_unit::other_measure || taken[i]) continue;
            // The advice is given only if this set has the other measure and the column would be
            // recognised as it; otherwise following the advice would lead to the next error.
            const int k = find_measure(*b.layout.set, said.measure);
            if (k < 0 || !spelling_of(names[i], b.layout.set->measures[k].input, &b.layout.set->measures[k], b.layout.set))
                continue;
            shunned[i] = true;
            other_measure = true;
            detail += (detail.empty() ? "" : "; ") + std::string("column \"") + printable(names[i]) + "\" (" +
                      std::to_string(src.position(i)) + ") is in " + said.text + ", the unit of " +
                      b.layout.set->measures[k].label + ": compute it as " + said.measure + " (--measures with " +
                      said.measure + " in place of " + input + ")";
        }
        // Gets the shunned columns and not merely the taken ones, so the text cannot call a column
        // another measure's and then offer it as the closest name.
        const auto close = closest_names(names, shunned, wanted[j], input, m);
        for (std::size_t k = 0; k < close.size(); ++k)
            detail += (k ? ", \"" : (detail.empty() ? "the closest: \"" : "; the closest: \"")) + printable(names[close[k]]) +
                      "\" (" + std::to_string(src.position(close[k])) + ")";
        // Left out when the only thing found is another measure's column, since naming that column
        // with this option would be refused by unit_rules.
        if (!other_measure || !close.empty())
            detail += (detail.empty() ? "" : "; ") + std::string("name it with ") + option_for(input);
        error e = file_error(errc::missing_column, src.file(), detail);
        e.column_name = wanted[j];
        all.push_back(std::move(e));
    }
    std::string list = column_list(names);
    // A header that gives a single name, with no delimiter set by the user, often means that the
    // separator was not recognised, so the message points there.
    if (names.size() == 1 && opts.delimiter == 0)
        list += " (one column: none of , ; tab | separates the header line; give --delimiter)";
    all.push_back(file_error(errc::usage, src.file(), list));
    // The first missing column becomes the error returned and the others travel in its more list,
    // with the list of columns last. The vector is never empty here, because that list was just
    // added.
    error first = std::move(all.front());
    first.more.assign(std::make_move_iterator(all.begin() + 1), std::make_move_iterator(all.end()));
    return first;
}

}  // namespace

// Works from a copy of the layout and replaces it near the end with the one parsed from the
// module's words. The steps depend on one another: columns are found before units are judged,
// units are judged before the words are made, and the words are parsed before the results get
// their units and labels.
std::variant<binding, error> bind_columns(const source& src, const options& opts, const layout::call_layout& laid_out) {
    const auto& names = src.names();
    binding b;
    b.layout = laid_out;
    b.male_code = opts.male;
    b.female_code = opts.female;
    const layout::call_layout& l = b.layout;
    // The names follow the output order of the layout; the labels and codings added at the end use
    // the same index.
    for (int k = 0; k < l.output_count(); ++k)
        b.result_names.push_back(opts.prefix + layout::result_name(l, k) + opts.result_suffix);
    // Refused before any input is looked for, since the output would otherwise have two columns of
    // one name. The comparison is exact, so a name that differs in case does not count as a clash.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (std::find(b.result_names.begin(), b.result_names.end(), names[i]) != b.result_names.end())
            return at_column(src, errc::result_column_exists, i);
    if (!opts.change_id.empty()) {
        // The change columns are worked out by the runner and not by the module, so they are held
        // apart in b.extra and need their own test against the input's names.
        b.extra = change::result_columns(l, opts.prefix, opts.result_suffix);
        for (std::size_t i = 0; i < names.size(); ++i)
            for (const host_result& r : b.extra)
                if (r.name == names[i]) return at_column(src, errc::result_column_exists, i);
        // Passing "change" as the input makes option_for produce --change in messages. The column
        // is treated as named by the user, so no spelling is guessed for it.
        auto found = find_column(src, opts.change_id, "change", true, nullptr);
        if (error* e = std::get_if<error>(&found)) return std::move(*e);
        b.id_column = std::get<found_column>(found).index;
        if (b.id_column == binding::absent) {
            error e = file_error(errc::missing_column, src.file(),
                                 "--change names no column of the input; " + column_list(names));
            e.column_name = opts.change_id;
            return e;
        }
    }

    // Laid out in the module's variable order, so an index into b.inputs is a variable number and
    // can be compared with age_var, sex_var and the others.
    for (int j = 0; j < l.input_count(); ++j) b.inputs.push_back({std::string(layout::input_name(l, j)), binding::absent, {}});
    // Gives the place among the inputs, not a column of the file, and absent when this layout has
    // no such input.
    const auto position = [&](const std::string& input) {
        const auto at = std::find_if(b.inputs.begin(), b.inputs.end(), [&](const bound_input& in) { return in.name == input; });
        return at == b.inputs.end() ? binding::absent : static_cast<std::size_t>(at - b.inputs.begin());
    };
    std::vector<std::size_t> missing;
    // Keeps the name that was looked for, the user's or the default, so that a missing column is
    // reported under that name.
    std::vector<std::string> wanted_names(b.inputs.size());
    b.result_units.assign(static_cast<std::size_t>(l.measure_count()), std::string());
    if (!opts.date_format.empty() && opts.birth_date.empty())
        return file_error(errc::usage, {}, "--date-format reads the dates of --birth-date and --test-date, and "
                                           "there are none");
    // When the text yields no form, date_text keeps its default.
    if (const auto form = date_form_of(opts.date_format)) b.date_text = *form;
    if (!opts.birth_date.empty()) {
        // Both dates go through the same steps; the pointer to the column being filled tells which
        // of the two is at hand.
        for (const auto& [wanted, at] : {std::pair{&opts.birth_date, &b.birth_column}, {&opts.test_date, &b.test_column}}) {
            // Skipping the two dashes gives the input name "birth-date", which option_for turns
            // back into the same option.
            const char* option = at == &b.birth_column ? "--birth-date" : "--test-date";
            auto found = find_column(src, *wanted, option + 2, true, nullptr);
            if (error* e = std::get_if<error>(&found)) return std::move(*e);
            *at = std::get<found_column>(found).index;
            if (*at == binding::absent) {
                error e = file_error(errc::missing_column, src.file(), std::string(option) + " names no column of the input");
                e.column_name = *wanted;
                return e;
            }
            const dataset* meta = src.head().metadata;
            binding::date_numbers& numbers = at == &b.birth_column ? b.birth_numbers : b.test_numbers;
            // Set first, so that a .dta variable's own date format overrides it below: the
            // variable's format is better evidence of its numbers than the option.
            if (opts.date_format == "excel") numbers = binding::date_numbers::excel;
            // Only numeric .dta variables are judged by their format. A plain number in such a
            // file could count anything, so it is refused unless --date-format excel says how to
            // read it.
            if (meta != nullptr && !src.is_string_variable(*at)) {
                const std::string& format = meta->columns[*at].format;
                if (is_daily_date_format(format)) {
                    numbers = binding::date_numbers::days;
                } else if (is_date_time_format(format)) {
                    // A date-time (pandas writes its dates so): the age from
                    // its date, as from a daily date.
                    numbers = binding::date_numbers::milliseconds;
                    b.notes.push_back("tarvik: " + src.file() + ": " + (option + 2) + ": column \"" +
                                      printable(names[*at]) + "\" is a date-time (" + format +
                                      "): read as its date, the time of day left out");
                } else if (numbers != binding::date_numbers::excel) {
                    error e = at_column(src, errc::usage, *at);
                    e.code = errc::not_a_date_variable;
                    e.value = format;
                    return e;
                }
            }
        }
    }
    for (std::size_t j = 0; j < b.inputs.size(); ++j) {
        const std::string& input = b.inputs[j].name;
        // The age is computed from the two dates, so its input stays without a column and is not
        // reported missing.
        if (j == age_var && b.dates()) continue;
        // TLC's z-score is the run's own TLC result, not a column.
        if (l.tlcz && j == static_cast<std::size_t>(l.tlc_z_input())) continue;
        // Whether the user named the column decides much below: a named one must exist, is not
        // searched for by spelling, and is not replaced by a computed ratio.
        const auto given = opts.columns.find(input);
        const bool named = given != opts.columns.end();
        const std::string& wanted = named ? given->second : input;
        wanted_names[j] = wanted;
        // A measure's own spellings ("FEV1 (L)") find its measured column
        // only: a post-bronchodilator value is found by its own name, never
        // by its measure's ("fvc" is not post_fvc).
        auto found = find_column(src, wanted, input, named, b.is_measured(j) ? &b.measure_of(j) : nullptr, l.set);
        if (error* e = std::get_if<error>(&found)) return std::move(*e);
        const found_column& at = std::get<found_column>(found);
        b.inputs[j].column = at.index;
        if (at.index != binding::absent) {
            // The unit the header states, whether the column was found by
            // a spelling or named: it decides (unit_rules, below).
            const measure_definition* um = b.is_measured(j) || b.is_post(j) ? &b.measure_of(j) : nullptr;
            // A match by spelling has already worked out the unit. A column found by its name may
            // state one too, so its header is read here, and unit_rules treats both alike.
            b.inputs[j].stated = at.spelt ? at.spelt->unit
                                   : unit_stated(spelt_name(names[at.index], src.head().metadata, at.index), input, um, l.set);
            const std::string converted = conversion_words(b.inputs[j].stated.unit);
            // The user is told when a column was recognised by a spelling or its values are
            // converted; a plain match in the equations' own unit passes without a note.
            if (at.spelt || !converted.empty())
                b.notes.push_back("tarvik: " + src.file() + ": " + input + ": column \"" + printable(names[at.index]) + "\"" +
                                  converted);
        }
        if (b.inputs[j].column != binding::absent) {
            // Text is read for sex; under a set without groups the ethnic
            // group is not used, and text there is served as missing.
            const bool text_allowed = j == sex_var || (j == ethnic_var && !l.set->ethnic_groups);
            // Sex may be given as text in any set. Other inputs need numbers, and a text variable
            // is refused here by name instead of failing row by row.
            if (!text_allowed && src.is_string_variable(b.inputs[j].column))
                return at_column(src, errc::string_variable, b.inputs[j].column);
            continue;
        }
        // A set without ethnic groups does not use the input, so its column is not required; one
        // that the user named and that is not there is still an error.
        if (!named && j == ethnic_var && !l.set->ethnic_groups) continue;
        // A ratio may be computed from the two volumes it is the quotient
        // of, when both are inputs too (and then required): the module
        // computes it.
        if (!named && b.is_measured(j) && b.measure_of(j).kind == unit_kind::fraction) {
            const words::relation* r = intake::relation_of(l, static_cast<int>(j - first_measured_var));
            // The volumes are looked up among the inputs of this layout. If only the ratio was
            // asked for, they are not there and the ratio's column counts as missing.
            const std::size_t num = r == nullptr ? binding::absent : position(std::string(r->numerator));
            const std::size_t den = r == nullptr ? binding::absent : position(std::string(r->denominator));
            if (num != binding::absent && den != binding::absent) {
                // Only the places are recorded, because the volumes may not have been searched for
                // yet. If one of them has no column, it goes on the missing list by itself.
                b.computed.push_back({j, num, den});
                continue;
            }
        }
        missing.push_back(j);
    }
    // Waits for the end of the loop so that one run shows the user each required column that is
    // missing.
    if (!missing.empty()) return missing_columns(src, b, missing, wanted_names, opts);
    if (auto e = bound_twice(src, b)) return *e;
    // What the module is to do with the values: their units (a ratio whose
    // column's name says percent is in percent, as under --ratio-percent),
    // the ratios it computes, the checks; the layout is the one the module
    // makes of these arguments, so that both read the same plan.
    layout::intake_options& in = b.layout.intake;
    // The options are written before unit_rules is called, which then adds what the headers say.
    // In the other order these assignments would wipe out a unit taken from a header, such as an
    // age in months.
    in.volume_ml = opts.volume_ml;
    in.ratio_percent = opts.ratio_percent;
    in.age_months = opts.age_months;
    in.height_metres = opts.height_metres;
    in.ethnic_other = opts.ethnic_other_as_1;
    in.dates_age = b.dates();
    in.checks = opts.no_checks ? layout::checking::warn : layout::checking::refuse;
    in.words = layout::wording::runner;
    if (auto e = unit_rules(src, b, opts)) return *e;
    // The age the module is served, in years, is written out where the run
    // computed it, so that the results can be checked.
    if (b.dates() || in.age_months) {
        // Tested here and not with the other result names, because an age in months may become
        // known only from the header, in unit_rules.
        b.age_name = opts.prefix + std::string(age_used_name);
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == b.age_name) return at_column(src, errc::result_column_exists, i);
    }
    // These ratios have no column, so unit_rules passed them over. The mark has to be set before
    // the words are made, as it reaches the module as a suffix on the measure's word.
    for (const binding::quotient& q : b.computed)
        if (b.inputs[q.ratio].column == binding::absent) in.units[q.ratio - first_measured_var] = layout::measure_unit::computed;
    const std::vector<std::string> args = module_arguments(b.layout);
    // The pointers lead into the strings of args, which must stay alive and unchanged until the
    // parsing and any error text are done.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    const auto parsed = layout::parse_arguments(static_cast<int>(argv.size()), argv.data());
    if (!parsed)
        return file_error(errc::usage, {},
                          std::string(layout::argument_error(static_cast<int>(argv.size()), argv.data())));
    // Assigned in place, so the references l and in show the parsed layout from here on.
    b.layout = *parsed;
    const intake::plan p = intake::plan_of(b.layout);
    for (int m = 0; m < b.layout.measure_count(); ++m) {
        // The divisor tells whether the input was converted. At 1 the results are in the
        // equations' unit; otherwise they are named in the unit of the input, so a volume divided
        // by 1000 is labelled mL, a flow mL/s and a ratio percent.
        const double d = p.divisor[static_cast<std::size_t>(intake::measured_input(m))];
        const measure_definition& def = b.layout.measure(m);
        b.result_units[static_cast<std::size_t>(m)] =
            d == 1 ? def.unit : def.kind == unit_kind::fraction ? "percent" : def.kind == unit_kind::flow ? "mL/s" : "mL";
    }
    for (int k = 0; k < b.layout.output_count(); ++k) {
        // The unit comes from the measure that the result belongs to; results that belong to no
        // measure get an empty one.
        const int of = b.layout.result(k).measure;  // -1 for the tail's own
        b.result_labels.push_back(
            layout::result_label(b.layout, k, of < 0 ? std::string() : b.result_units[static_cast<std::size_t>(of)]));
        b.result_codings.push_back(b.layout.coding_of(k));
    }
    // A ratio is computed only from its two volumes, which are required.
    for (const binding::quotient& q : b.computed) {
        if (b.inputs[q.numerator].column == binding::absent || b.inputs[q.denominator].column == binding::absent) continue;
        b.notes.push_back("tarvik: " + src.file() + ": no column \"" + b.inputs[q.ratio].name + "\": " +
                      b.measure_of(q.ratio).label + " computed as " + names[b.inputs[q.numerator].column] + " / " +
                      names[b.inputs[q.denominator].column]);
    }
    return b;
}

}  // namespace tarvik::runner

namespace tarvik::runner {

// Works out the names that runs with this prefix could give their results, whatever measures, sets
// or switches they used: each set is laid out with everything turned on. What the present run
// computes plays no part, apart from the age column.
std::vector<std::string> every_result_name(const options& opts, const std::vector<std::string>& names_in) {
    const std::string& prefix = opts.prefix;
    std::vector<std::string> names;
    const auto add = [&](std::string name) {
        // The sets share result names, and a name is kept once, where it first came up.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    };
    for (const equation_set* set : equation_sets) {
        layout::call_layout l{set, default_selection(*set), true};
        l.selection.count = 0;
        // Takes the set's measures in order in place of its defaults; max_measures keeps the
        // writes within the selection.
        for (int m = 0; m < set->measure_count && m < max_measures; ++m)
            l.selection.measures[static_cast<std::size_t>(l.selection.count++)] = static_cast<std::uint8_t>(m);
        l.interpret = true;
        l.flags = true;
        // Asked after the selection is complete, as in layout_for.
        l.tlcz = l.has_pattern();
        l.bdr = set_has_all(*set, layout::bdr_measures);
        for (int i = 0; i < l.measure_count(); ++i) l.hb = l.hb || layout::is_hb_measure(l.measure(i).name);
        const std::string suffix = std::string("_") + set->name;
        // Each name is added with and without the set's suffix, since whether a run used the
        // suffix depends on which sets stood before this one in its list.
        for (int k = 0; k < l.output_count(); ++k) {
            const std::string name = layout::result_name(l, k);
            add(prefix + name);
            add(prefix + name + suffix);
        }
        for (const host_result& r : change::result_columns(l, prefix)) add(r.name);
    }
    // The months can come from the option or from a header that spells the age in months, the two
    // ways in which bind_columns comes to write the age it used.
    bool months = opts.age_months;
    for (const std::string& n : names_in) {
        const auto spelt = spelling_of(n, std::string(layout::subject_names[age_var]), nullptr);
        months = months || (spelt && spelt->unit.unit == header_unit::months);
    }
    if (!opts.birth_date.empty() || months) add(prefix + std::string(age_used_name));
    if (months) add(std::string(age_used_name));  // beside the months, whatever the prefix: an earlier run's
    return names;
}

}  // namespace tarvik::runner
