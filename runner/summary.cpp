#include "summary.h"

#include "binding.h"
#include "error.h"
#include "numbers.h"
#include "tarvik_reference.h"

namespace tarvik::runner {
namespace {

constexpr std::size_t listed_without = 10;  // positions of the summary line
constexpr std::size_t listed_each = 5;      // positions of a reason or note

// Codes decoded as the module decodes them.
using tarvik::has_code;

std::string shown(double v) {
    if (is_missing(v)) {
        const char tag = missing_tag(v);
        return tag ? std::string{'.', tag} : std::string(".");
    }
    char buf[32];
    return std::string(buf, format_number(buf, v));
}

}  // namespace

std::string observations(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " observation" : " observations");
}

std::string positions(const std::vector<std::int64_t>& first, std::int64_t count, bool by_line) {
    std::string text = by_line ? "line" : "observation";
    if (count > 1) text += 's';
    for (std::size_t i = 0; i < first.size(); ++i) text += (i ? ", " : " ") + std::to_string(first[i]);
    if (count > static_cast<std::int64_t>(first.size())) text += ", ...";
    return text;
}

tally::tally(const options& opts, bool by_line) : year_2012_(opts.equations != "2022") {
    s_.by_line = by_line;
    reasons_[age_missing].what = "age missing";
    reasons_[height_missing].what = "height missing";
    reasons_[sex_code].what = "sex not 1 or 2";
    reasons_[sex_text].what = "sex not recognised";
    reasons_[age_below_3].what = "age below 3";
    reasons_[height_not_positive].what = "height not positive";
    reasons_[other].what = "another reason";
    notes_[ethnic_group_1].what = "ethnic group missing or not 1 to 5, computed as group 1";
    notes_[above_95].what = "age above 95, computed with the 95-year table";
}

void tally::add(row_count& c, std::int64_t where) {
    ++c.count;
    if (c.first.size() < listed_each) c.first.push_back(where);
}

void tally::clear() {
    s_.read = s_.with_results = s_.without_count = 0;
    s_.without.clear();
    for (row_count& c : reasons_) c.count = 0, c.first.clear(), c.value.clear();
    for (row_count& c : notes_) c.count = 0, c.first.clear(), c.value.clear();
}

void tally::merge(row_count& c, const row_count& later) {
    if (c.count == 0) c.value = later.value;
    c.count += later.count;
    for (const std::int64_t w : later.first)
        if (c.first.size() < listed_each) c.first.push_back(w);
}

void tally::merge(const tally& later, const std::string& first_sex_text) {
    s_.read += later.s_.read;
    s_.with_results += later.s_.with_results;
    s_.without_count += later.s_.without_count;
    for (const std::int64_t w : later.s_.without)
        if (s_.without.size() < listed_without) s_.without.push_back(w);
    // The first unrecognised sex is named by the first such text of the
    // file, which may lie in a row without results for another reason.
    const bool first_sex_text_here = reasons_[sex_text].count == 0 && later.reasons_[sex_text].count > 0;
    for (std::size_t i = 0; i < reasons_.size(); ++i) merge(reasons_[i], later.reasons_[i]);
    for (std::size_t i = 0; i < notes_.size(); ++i) merge(notes_[i], later.notes_[i]);
    if (first_sex_text_here) reasons_[sex_text].value = quoted_value(first_sex_text);
}

void tally::count(const frame& f, const chunk& c) {
    const double* age = f.inputs[age_var].data();
    const double* sex = f.inputs[sex_var].data();
    const double* height = f.inputs[height_var].data();
    const double* ethnic = f.inputs[ethnic_var].data();
    for (std::size_t r = 0; r < f.rows; ++r) {
        const std::int64_t where = c.where(r);
        ++s_.read;
        if (f.stored[r]) {
            ++s_.with_results;
            bool group_known = false;
            for (int g = 1; g <= 5; ++g) group_known = group_known || has_code(ethnic[r], g);
            if (year_2012_ && !group_known) add(notes_[ethnic_group_1], where);
            if (age[r] > 95) add(notes_[above_95], where);
            continue;
        }
        ++s_.without_count;
        if (s_.without.size() < listed_without) s_.without.push_back(where);
        // The first rule the row breaks, in the order the module applies them.
        reason why = other;
        if (is_missing(age[r]))
            why = age_missing;
        else if (is_missing(height[r]))
            why = height_missing;
        else if (f.sex_unrecognised[r])
            why = sex_text;
        else if (!has_code(sex[r], 1) && !has_code(sex[r], 2))
            why = sex_code;
        else if (age[r] < 3)
            why = age_below_3;
        else if (!(height[r] > 0))
            why = height_not_positive;
        row_count& n = reasons_[why];
        if (n.count == 0 && why == sex_code) n.value = shown(sex[r]);
        add(n, where);
    }
}

summary tally::finish(std::vector<std::string> warnings) {
    for (const row_count& c : reasons_)
        if (c.count > 0) s_.reasons.push_back(c);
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
    for (const row_count& c : s.notes) add("note, ", c);
    return lines;
}

}  // namespace tarvik::runner
