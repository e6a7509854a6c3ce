/*
 * Builds the run's summary in two stages: counting while chunks are worked on, then wording at the
 * end. A tally is made for one binding, counts interpretation codes from a chunk's result columns,
 * and is merged into the tally of the chunks before it. Once the last merge is done, finish joins
 * those counts with the module's report, rendering each reason and note that has rows, into a
 * summary value. summary_lines then turns that value alone into text, so wording needs neither the
 * binding nor the frame.
 */
#include "report/summary.h"

#include <algorithm>
#include <limits>

#include "prepare/binding.h"
#include "common/messages.h"
#include "common/error.h"
#include "common/numbers.h"
#include "tarvik_reference.h"

namespace tarvik::runner {
namespace {

constexpr std::size_t listed_without = 10;  // positions of the summary line
constexpr std::size_t listed_each = 5;      // positions of a reason or note


// A missing value shows as a dot followed by its tag letter when it has one, otherwise as the dot
// alone. format_number gives the length it wrote, which is what bounds the string taken from buf.
std::string shown(double v) {
    if (is_missing(v)) {
        const char tag = missing_tag(v);
        // The braces matter: with parentheses the two characters would be taken as a repeat count
        // and a fill character.
        return tag ? std::string{'.', tag} : std::string(".");
    }
    char buf[32];
    return std::string(buf, format_number(buf, v));
}

}  // namespace

std::string grouped(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n), text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: for 1204 that is
        // at i = 1, with three left, giving 1,204. The test on i keeps 123456 from starting with a
        // comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return (n < 0 ? "-" : "") + text;
}

std::string observations(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " observation" : " observations");
}

std::string positions(const std::vector<std::int64_t>& first, std::int64_t count, bool by_line) {
    std::string text = by_line ? "line" : "observation";
    if (count > 1) text += 's';
    for (std::size_t i = 0; i < first.size(); ++i) text += (i ? ", " : " ") + std::to_string(first[i]);
    // The dots appear when more rows were counted than listed, so 12 rows with 10 positions kept
    // end in ", ...".
    if (count > static_cast<std::int64_t>(first.size())) text += ", ...";
    return text;
}

// Picks out the results that are codes of a pattern, lung pattern or response. s_.codes and coded_
// grow together, so entry i of one describes entry i of the other; count relies on that pairing.
tally::tally(const options&, const binding& b, bool by_line, std::size_t first) : b_(b), first_(first) {
    s_.set_name = b.layout.set->name;
    s_.by_line = by_line;
    const layout::call_layout& l = b.layout;
    for (int k = 0; k < l.output_count(); ++k) {
        const layout::coding codes = l.coding_of(k);
        if (codes != layout::coding::pattern && codes != layout::coding::response && codes != layout::coding::lung_pattern)
            continue;
        code_tally t;
        // True for the lung pattern as well, since both kinds of pattern share the same wording
        // for a missing code.
        const bool pattern = codes != layout::coding::response;
        t.what = codes == layout::coding::pattern ? "pattern" : pattern ? "lung pattern" : "bronchodilator response";
        t.none_why = pattern ? "a z-score missing" : "a value missing";
        const layout::code_words w = layout::words_of(codes);
        for (int i = 0; i < w.count; ++i) t.words.emplace_back(w.words[i]);
        t.counts.assign(t.words.size(), 0);
        s_.codes.push_back(std::move(t));
        coded_.push_back(static_cast<std::size_t>(k));
    }
}

// Only the numbers are reset; the words and the column choice from the constructor stay, so the
// tally can take another chunk of the same binding.
void tally::clear() {
    for (code_tally& t : s_.codes) {
        std::fill(t.counts.begin(), t.counts.end(), 0);
        t.none = 0;
    }
}

// Entries are matched by index alone, so both tallies must have been built from the same binding.
void tally::merge(const tally& later) {
    for (std::size_t i = 0; i < s_.codes.size(); ++i) {
        code_tally& t = s_.codes[i];
        const code_tally& u = later.s_.codes[i];
        for (std::size_t c = 0; c < t.counts.size(); ++c) t.counts[c] += u.counts[c];
        t.none += u.none;
    }
}

void tally::count(const frame& f, const std::vector<std::uint8_t>& stored, const chunk&) {
    const layout::call_layout& l = b_.layout;
    const auto per = static_cast<std::size_t>(l.results_per_measure());
    for (std::size_t r = 0; r < f.rows; ++r) {
        // A row counts as having results when the first result of at least one measure is present;
        // one missing measure does not exclude it.
        bool any = false;
        for (int m = 0; m < l.measure_count(); ++m)
            any = any || !is_missing(f.results[first_ + static_cast<std::size_t>(m) * per][r]);
        if (!stored[r] || !any) continue;
        for (std::size_t i = 0; i < coded_.size(); ++i) {
            code_tally& t = s_.codes[i];
            const double v = f.results[first_ + coded_[i]][r];
            const int first = layout::words_of(l.coding_of(static_cast<int>(coded_[i]))).first;
            // Codes need not start at 0: with a first code of 1, a value of 3 is counted at index
            // 2.
            const double at = v - first;
            // The range is tested while the value is still a double, because converting a negative
            // or too large one to an index would be undefined. Whatever fails the test goes to
            // none, so the counts and none together add up to the rows that passed the check
            // above.
            if (!is_missing(v) && at >= 0 && at < static_cast<double>(t.counts.size()))
                ++t.counts[static_cast<std::size_t>(at)];
            else
                ++t.none;
        }
    }
}

namespace {

// Copies at most listed_each positions, and no more than the r.n that are filled in, while count
// keeps the full number.
row_count counted(std::string what, const intake::rows& r) {
    row_count c;
    c.what = std::move(what);
    c.count = r.count;
    for (int i = 0; i < std::min(r.n, static_cast<int>(listed_each)); ++i) c.first.push_back(r.first[static_cast<std::size_t>(i)]);
    return c;
}

}  // namespace

// Call this after the last merge: the code counts are already in s_, and the result is a copy of
// it.
summary tally::finish(const intake::plan& p, const intake::report& r, const chunk_findings& found,
                      std::vector<std::string> warnings) {
    s_.read = r.read;
    s_.with_results = r.with_results;
    s_.without_count = r.without.count;
    s_.without.assign(r.without.first.begin(), r.without.first.begin() + std::min<int>(r.without.n, listed_without));
    intake::text t;
    for (int k = 0; k < intake::reason_count; ++k) {
        const intake::reason_rows& x = r.reasons[static_cast<std::size_t>(k)];
        if (x.at.count == 0) continue;
        t.clear();
        intake::render_reason(t, p, static_cast<intake::reason>(k));
        // The rendered text is copied into the row_count here, because t is cleared and reused for
        // the next reason.
        row_count c = counted(std::string(t.view()), x.at);
        // These three reasons also show an offending value: the code comes from the module's
        // report, the two texts from what decoding found.
        if (k == intake::sex_code) c.value = shown(x.value);
        if (k == intake::sex_unrecognised_reason) c.value = quoted_value(found.first_sex_text);
        if (k == intake::sex_neither_reason) c.value = quoted_value(found.first_neither);
        s_.reasons.push_back(std::move(c));
    }
    for (int m = 0; m < p.layout.measure_count(); ++m)
        for (int k = 0; k < intake::own_count; ++k) {
            const intake::rows& x = r.owns[static_cast<std::size_t>(m)][static_cast<std::size_t>(k)];
            if (x.count == 0) continue;
            t.clear();
            intake::render_own(t, p, m, static_cast<intake::own>(k));
            s_.measure_reasons.push_back(counted(std::string(t.view()), x));
        }
    for (int k = 0; k < intake::note_count; ++k) {
        const intake::rows& x = r.notes[static_cast<std::size_t>(k)];
        if (x.count == 0) continue;
        t.clear();
        intake::render_note(t, p, static_cast<intake::note>(k));
        s_.notes.push_back(counted(std::string(t.view()), x));
    }
    t.clear();
    intake::render_result_units(t, p);
    s_.result_units = std::string(t.view());
    s_.warnings = std::move(warnings);
    return s_;
}

std::vector<std::string> summary_lines(const summary& s) {
    std::vector<std::string> lines;
    if (!s.more_sets.empty()) {
        // A run of several sets: each set's summary, its first line naming it.
        summary one = s;
        // Without this the call below would enter this same branch again and never end.
        one.more_sets.clear();
        one.change_lines.clear();  // the run's, after every set's lines
        one.reclassify_lines.clear();
        for (const summary* part = &one; part != nullptr;) {
            std::vector<std::string> own = summary_lines(*part);
            // The set's name goes in just after the "tarvik: " prefix, as in "tarvik: 2022
            // equations: 24 observations read".
            own.front().insert(std::string("tarvik: ").size(), part->set_name + " equations: ");
            lines.insert(lines.end(), own.begin(), own.end());
            // Steps from the copy to more_sets[0], then on by the part's own index, until the
            // index reaches the end and part becomes null.
            const std::size_t next = part == &one ? 0 : static_cast<std::size_t>(part - s.more_sets.data()) + 1;
            part = next < s.more_sets.size() ? &s.more_sets[next] : nullptr;
        }
        lines.insert(lines.end(), s.change_lines.begin(), s.change_lines.end());
        lines.insert(lines.end(), s.reclassify_lines.begin(), s.reclassify_lines.end());
        return lines;
    }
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
    for (const code_tally& t : s.codes) {
        std::string line = "tarvik:   " + t.what + ":";
        for (std::size_t i = 0; i < t.words.size(); ++i)
            line += (i ? ", " : " ") + grouped(t.counts[i]) + " " + t.words[i];
        // Rows without a code are mentioned only when there are some, whereas a word with a count
        // of 0 is still listed above.
        if (t.none > 0) line += "; " + grouped(t.none) + " without (" + t.none_why + ")";
        lines.push_back(line);
    }
    if (!s.result_units.empty())
        lines.push_back("tarvik:   note, " +
                        runner_message(words::msg::units_note, {{"units", s.result_units}}));
    lines.insert(lines.end(), s.change_lines.begin(), s.change_lines.end());
    lines.insert(lines.end(), s.reclassify_lines.begin(), s.reclassify_lines.end());
    return lines;
}

}  // namespace tarvik::runner
