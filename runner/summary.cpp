/*
 * Turns the outcome of a run into counts by reason and then into the text lines shown to the user.
 * A tally builds its wording once from the binding, count() classifies the rows of a chunk by
 * looking at the results and then the inputs, and merge() joins tallies in input order. finish()
 * gathers the entries that have a count into a summary, which summary_lines() renders. Counts are
 * exact while the listed positions are capped, so merging out of order would leave the totals
 * right but list the wrong rows and first values.
 */
#include "summary.h"

#include <algorithm>
#include <limits>

#include "binding.h"
#include "error.h"
#include "numbers.h"
#include "tarvik_reference.h"

namespace tarvik::runner {
namespace {

// These caps bound the stored positions, not the counts; positions() compares the two and ends in
// "..." when rows were left off.
constexpr std::size_t listed_without = 10;  // positions of the summary line
constexpr std::size_t listed_each = 5;      // positions of a reason or note

// Codes decoded as the module decodes them.
using tarvik::has_code;

constexpr double inf = std::numeric_limits<double>::infinity();

// A missing value prints as "." or, when it carries a tag, as "." and the tag, so it never appears
// as a huge number.
std::string shown(double v) {
    if (is_missing(v)) {
        const char tag = missing_tag(v);
        return tag ? std::string{'.', tag} : std::string(".");
    }
    char buf[32];
    return std::string(buf, format_number(buf, v));
}

// "not 1" for the groups {1}, "not 1, 2 or 3" for {1, 2, 3}.
std::string group_text(std::uint8_t groups) {
    // Bit g - 1 of the mask stands for group g: a mask of 7 has bits 0, 1 and 2 set, giving codes
    // 1, 2, 3. The separator before the last code is " or ", before the others ", ".
    std::vector<int> codes;
    for (int g = 1; g <= 5; ++g)
        if ((static_cast<unsigned>(groups) >> static_cast<unsigned>(g - 1)) & 1u) codes.push_back(g);
    std::string text = "not";
    for (std::size_t i = 0; i < codes.size(); ++i)
        text += (i == 0 ? " " : i + 1 == codes.size() ? " or " : ", ") + std::to_string(codes[i]);
    return text;
}

}  // namespace

std::string observations(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " observation" : " observations");
}

// The plural and the "..." follow count, not the length of the list: 12 rows with 10 positions
// stored read "lines", the ten numbers, then "...".
std::string positions(const std::vector<std::int64_t>& first, std::int64_t count, bool by_line) {
    std::string text = by_line ? "line" : "observation";
    if (count > 1) text += 's';
    for (std::size_t i = 0; i < first.size(); ++i) text += (i ? ", " : " ") + std::to_string(first[i]);
    if (count > static_cast<std::int64_t>(first.size())) text += ", ...";
    return text;
}

// The binding is kept by reference, so it must outlive the tally. All wording is fixed here; the
// rest of the class changes counts, positions and values but no text.
tally::tally(const options&, const binding& b, bool by_line) : b_(b), own_(static_cast<std::size_t>(b.layout.measure_count())) {
    s_.by_line = by_line;
    const layout::call_layout& l = b.layout;
    reasons_[age_missing].what = "age missing";
    reasons_[age_nan].what = "age not a number";
    reasons_[height_missing].what = "height missing";
    reasons_[sex_code].what = "sex not 1 or 2";
    reasons_[sex_text].what = "sex not recognised";
    reasons_[sex_neither].what = "sex neither male nor female";
    reasons_[height_not_positive].what = "height not positive";
    reasons_[other].what = "another reason";
    notes_[ethnic_group_1].what = "ethnic group missing or not 1 to 5, computed as group 1";
    // The shared reasons need one limit for all measures: the lowest minimum, the highest maximum
    // and the union of the groups. With minimum ages 3 and 5, a row of age 2 is below both and
    // "age below 3" is true of it, while age 4 is below one measure only and is not a shared
    // reason.
    double lowest = inf, highest = -inf;
    std::uint8_t groups = 0;
    for (int m = 0; m < l.measure_count(); ++m) {
        const measure_definition& d = l.measure(m);
        auto& mine = own_[static_cast<std::size_t>(m)];
        mine[below].what = std::string(d.name) + ": age below " + shown(d.age_min);
        mine[above].what = std::string(d.name) + ": age above " + shown(d.age_max);
        mine[group].what = std::string(d.name) + ": ethnic group " + group_text(d.groups);
        lowest = std::min(lowest, d.age_min);
        highest = std::max(highest, d.age_max);
        groups |= d.groups;
        // The largest table top among measures without an upper age; count() compares ages with it
        // and the note's text quotes it.
        if (d.age_max == inf && d.grid.rows > 0) held_above_ = std::max(held_above_, d.grid.top());
    }
    // "FEV1, FVC in mL; FEV1/FVC in percent", by unit in the measures' order.
    std::vector<std::pair<std::string, std::string>> units;  // unit, its measures
    for (int m = 0; m < l.measure_count(); ++m) {
        const std::string& unit = b.result_units[static_cast<std::size_t>(m)];
        // A measure whose results stay in its own unit needs no note, so with no conversion the
        // text remains empty.
        if (unit == l.measure(m).unit) continue;
        auto at = std::find_if(units.begin(), units.end(), [&](const auto& u) { return u.first == unit; });
        if (at == units.end()) at = units.insert(units.end(), {unit, ""});
        at->second += (at->second.empty() ? "" : ", ") + std::string(l.measure(m).label);
    }
    for (const auto& [unit, measures] : units)
        s_.result_units += (s_.result_units.empty() ? "" : "; ") + measures + " in " + unit;
    shared_[below].what = "age below " + shown(lowest);
    shared_[above].what = "age above " + shown(highest);
    shared_[group].what = "ethnic group " + group_text(groups);
    notes_[held_above_table].what =
        "age above " + shown(held_above_) + ", computed with the " + shown(held_above_) + "-year table";
}

void tally::add(row_count& c, std::int64_t where) {
    ++c.count;
    if (c.first.size() < listed_each) c.first.push_back(where);
}

// The wording, by_line and the result units are kept, so a cleared tally can count another chunk
// of the same run without being built again.
void tally::clear() {
    s_.read = s_.with_results = s_.without_count = 0;
    s_.without.clear();
    for (row_count& c : reasons_) c.count = 0, c.first.clear(), c.value.clear();
    for (row_count& c : notes_) c.count = 0, c.first.clear(), c.value.clear();
    for (row_count& c : shared_) c.count = 0, c.first.clear(), c.value.clear();
    for (auto& mine : own_)
        for (row_count& c : mine) c.count = 0, c.first.clear(), c.value.clear();
}

// The first value is taken over only while nothing is counted here, so this test must come before
// the count is raised. Positions fill up to the cap: four listed here and three later ones give
// five, the last two being dropped.
void tally::merge(row_count& c, const row_count& later) {
    if (c.count == 0) c.value = later.value;
    c.count += later.count;
    for (const std::int64_t w : later.first)
        if (c.first.size() < listed_each) c.first.push_back(w);
}

void tally::merge(const tally& later, const chunk_findings& found) {
    s_.read += later.s_.read;
    s_.with_results += later.s_.with_results;
    s_.without_count += later.s_.without_count;
    for (const std::int64_t w : later.s_.without)
        if (s_.without.size() < listed_without) s_.without.push_back(w);
    // The first unrecognised sex is named by the first such text of the
    // file, which may lie in a row without results for another reason.
    const bool first_sex_text_here = reasons_[sex_text].count == 0 && later.reasons_[sex_text].count > 0;
    // Both flags are read before the loops below, which raise the very counts they test.
    const bool first_neither_here = reasons_[sex_neither].count == 0 && later.reasons_[sex_neither].count > 0;
    for (std::size_t i = 0; i < reasons_.size(); ++i) merge(reasons_[i], later.reasons_[i]);
    for (std::size_t i = 0; i < notes_.size(); ++i) merge(notes_[i], later.notes_[i]);
    for (std::size_t i = 0; i < shared_.size(); ++i) merge(shared_[i], later.shared_[i]);
    // Entries are paired by index, so both tallies must be built from bindings with the same
    // measures.
    for (std::size_t m = 0; m < own_.size(); ++m)
        for (std::size_t i = 0; i < own_[m].size(); ++i) merge(own_[m][i], later.own_[m][i]);
    // count() leaves the value of these two reasons empty, as the text itself comes from decoding;
    // it is set after the merge, which would otherwise overwrite it with that empty value.
    if (first_sex_text_here) reasons_[sex_text].value = quoted_value(found.first_sex_text);
    if (first_neither_here) reasons_[sex_neither].value = quoted_value(found.first_neither);
}

// Age is tested before group, and both limits belong to the covered range. A NaN age fails both
// comparisons and falls through to the group test, so count() checks for it separately.
tally::own tally::own_reason(int m, double age, double ethnic) const {
    const measure_definition& d = b_.layout.measure(m);
    if (age < d.age_min) return below;
    if (age > d.age_max) return above;
    if (b_.layout.set->ethnic_groups && !covers(d, decode_group(ethnic))) return group;
    return owns;
}

void tally::count(const frame& f, const chunk& c) {
    const layout::call_layout& l = b_.layout;
    const auto per = static_cast<std::size_t>(l.results_per_measure());
    const double* age = f.inputs[age_var].data();
    const double* sex = f.inputs[sex_var].data();
    const double* height = f.inputs[height_var].data();
    const double* ethnic = f.inputs[ethnic_var].data();
    own why_not[max_measures];
    for (std::size_t r = 0; r < f.rows; ++r) {
        const std::int64_t where = c.where(r);
        ++s_.read;
        bool any = false, held = false;
        for (int m = 0; m < l.measure_count(); ++m) {
            // The first result column of a measure stands for the whole measure: with 4 results
            // per measure, measure 2 is judged by column 8.
            const bool has = !is_missing(f.results[static_cast<std::size_t>(m) * per][r]);
            any = any || has;
            held = held || (has && l.measure(m).age_max == inf && age[r] > held_above_);
            why_not[m] = has ? owns : own_reason(m, age[r], ethnic[r]);
        }
        // A stored row whose measures are all missing still counts as without results. A row with
        // some results is counted as with results, and its lacking measures go under their own
        // reasons.
        if (f.stored[r] && any) {
            ++s_.with_results;
            bool group_known = false;
            for (int g = 1; g <= 5; ++g) group_known = group_known || has_code(ethnic[r], g);
            if (l.set->ethnic_groups && !group_known) add(notes_[ethnic_group_1], where);
            if (held) add(notes_[held_above_table], where);
            for (int m = 0; m < l.measure_count(); ++m)
                if (why_not[m] != owns) add(own_[static_cast<std::size_t>(m)][why_not[m]], where);
            continue;
        }
        ++s_.without_count;
        if (s_.without.size() < listed_without) s_.without.push_back(where);
        // The first rule the row breaks, in the order the module applies
        // them; a measure's own reason where the row's measures share it.
        bool shared = l.measure_count() > 0;
        // Reasons {below, below} are shared; {below, above} are not, and go to each measure
        // instead. All owns is shared too, but names no reason, so such a row can end as "another
        // reason".
        for (int m = 1; m < l.measure_count(); ++m) shared = shared && why_not[m] == why_not[0];
        const own common = shared ? why_not[0] : owns;
        // The chain below stops at its first match and sets either why or n, not both. The height
        // test is written as a negation so that a NaN height also fails it.
        row_count* n = &reasons_[other];
        reason why = other;
        if (is_missing(age[r]))
            why = age_missing;
        else if (age[r] != age[r])
            why = age_nan;
        else if (is_missing(height[r]))
            why = height_missing;
        else if (f.sex[r] == frame::sex_unrecognised)
            why = sex_text;
        else if (f.sex[r] == frame::sex_neither)
            why = sex_neither;
        else if (!has_code(sex[r], 1) && !has_code(sex[r], 2))
            why = sex_code;
        else if (common == below || common == above)
            n = &shared_[common];
        else if (!(height[r] > 0))
            why = height_not_positive;
        else if (common == group)
            n = &shared_[group];
        else if (!shared) {
            // Each measure without results for a reason of its own.
            for (int m = 0; m < l.measure_count(); ++m)
                if (why_not[m] != owns) add(own_[static_cast<std::size_t>(m)][why_not[m]], where);
            // The row is already in without_count but under none of the row reasons, so those need
            // not add up to that total.
            continue;
        }
        // n still pointing at the default means no shared reason was chosen, so why decides the
        // entry.
        if (n == &reasons_[other]) n = &reasons_[why];
        // Must precede add(), which raises the count that marks this as the first such row.
        if (n->count == 0 && why == sex_code) n->value = shown(sex[r]);
        add(*n, where);
    }
}

// Appends to lists that clear() does not empty, so it is meant to be called once, after the last
// merge. Reasons with no rows are left out.
summary tally::finish(std::vector<std::string> warnings) {
    // In the order the module decides them: the subject, the ages, height,
    // the group.
    const row_count* ordered[] = {&reasons_[age_missing], &reasons_[age_nan],  &reasons_[height_missing],
                                  &reasons_[sex_code],    &reasons_[sex_text], &reasons_[sex_neither],
                                  &shared_[below],
                                  &shared_[above],        &reasons_[height_not_positive],
                                  &shared_[group],        &reasons_[other]};
    for (const row_count* c : ordered)
        if (c->count > 0) s_.reasons.push_back(*c);
    for (const auto& mine : own_)
        for (const row_count& c : mine)
            if (c.count > 0) s_.measure_reasons.push_back(c);
    for (const row_count& c : notes_)
        if (c.count > 0) s_.notes.push_back(c);
    s_.warnings = std::move(warnings);
    return s_;
}

std::vector<std::string> summary_lines(const summary& s) {
    std::vector<std::string> lines;
    std::string first = "tarvik: " + observations(s.read) + " read, " + std::to_string(s.with_results) +
                        " with results, " + std::to_string(s.without_count) + " without";
    if (s.without_count > 0) first += " (" + positions(s.without, s.without_count, s.by_line) + ")";
    lines.push_back(first);
    const auto add = [&](const char* kind, const row_count& c) {
        std::string line = std::string("tarvik:   ") + kind + c.what + ": " + observations(c.count) + " (" +
                           positions(c.first, c.count, s.by_line);
        if (!c.value.empty()) line += "; the first value: " + c.value;
        lines.push_back(line + ")");
    };
    for (const row_count& c : s.reasons) add("without results, ", c);
    for (const row_count& c : s.measure_reasons) add("without results, ", c);
    for (const row_count& c : s.notes) add("note, ", c);
    if (!s.result_units.empty())
        lines.push_back("tarvik:   note, predicted values and limits in the input's units: " + s.result_units);
    return lines;
}

}  // namespace tarvik::runner
