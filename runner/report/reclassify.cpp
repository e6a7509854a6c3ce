/*
 * Cross-tabulates how two equation sets of one run classify the same observations, and writes the
 * result as CSV and as summary lines. plan_of picks the sets and notes where each compared result
 * lies among the frame's results. tally::count turns both values of a row into word indexes and
 * adds one to a cell of a square table. Tallies filled separately are summed by merge, and csv_of
 * and summary_lines read the cells through at(). The same plan has to be used from counting to
 * printing, since a tally keeps numbers and no names.
 */
#include "report/reclassify.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/numbers.h"
#include "prepare/binding.h"
#include "report/summary.h"
#include "tarvik_reference.h"
#include "variable_layout.h"

namespace tarvik::runner::reclassify {
namespace {

namespace fs = std::filesystem;

// A set qualifies only when it has all the measures the pattern is made from; one that lacks any
// of them is passed over.
bool is_spirometry(const equation_set& set) {
    return std::all_of(layout::pattern_measures.begin(), layout::pattern_measures.end(),
                       [&](std::string_view m) { return find_measure(set, m) >= 0; });
}

// The output of a layout of that name ("fev1_z"), or -1.
int output_named(const layout::call_layout& l, const std::string& name) {
    for (int k = 0; k < l.output_count(); ++k)
        if (layout::result_name(l, k) == name) return k;
    return -1;
}

// Found by its coding rather than its name; -1 tells plan_of that the layout has no pattern.
int pattern_output(const layout::call_layout& l) {
    for (int k = 0; k < l.output_count(); ++k)
        if (l.coding_of(k) == layout::coding::pattern) return k;
    return -1;
}

// Whether two names are one file: the same name, the same file (through
// links), or the same place for a file not there yet.
bool same_file(const std::string& a, const std::string& b) {
    // Equal names settle it even when neither file exists, a case in which equivalent reports an
    // error.
    if (a == b) return true;
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) return true;
    std::error_code ea, eb;
    // weakly_canonical resolves the part of a path that exists and tidies the rest, so t.csv and
    // ./t.csv match before either is written.
    const fs::path pa = fs::weakly_canonical(fs::absolute(a, ea), ea), pb = fs::weakly_canonical(fs::absolute(b, eb), eb);
    return !ea && !eb && pa == pb;
}

// Returns nothing when the table may be written. Standard output is settled first, since "-" is
// not a path the later tests could judge.
std::optional<error> file_refused(const options& opts) {
    const std::string& file = opts.reclassify;
    const auto refused = [&](std::string why) {
        return file_error(errc::usage, file == "-" ? "standard output" : file, "--reclassify: " + std::move(why));
    };
    if (file == "-") {
        if (opts.output == "-") return refused("OUTPUT is standard output already; name a file for the table");
        return std::nullopt;
    }
    // Only .dta is turned away; a name with another extension, or with none, is accepted and
    // receives CSV.
    if (std::string ext = fs::path(file).extension().string(); !ext.empty()) {
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == ".dta") return refused("the table is written as CSV; name a .csv file");
    }
    if (opts.input != "-" && same_file(file, opts.input))
        return refused("the table would overwrite INPUT; name another file");
    if (opts.output != "-" && same_file(file, opts.output))
        return refused("the table would overwrite OUTPUT; name another file");
    if (!opts.report_dir.empty() && same_file(file, opts.report_dir))
        return refused("the table would take the report's folder's name; name another file");
    std::error_code ec;
    if (fs::is_directory(file, ec)) return refused("names a folder; name a file for the table in it");
    const fs::path folder = fs::path(file).parent_path();
    // A bare name such as table.csv has an empty parent, meaning the current folder, and needs no
    // test. A folder that is not there counts as a failure to write, not as a usage error.
    if (!folder.empty() && !fs::is_directory(folder, ec))
        return file_error(errc::cannot_write_output, file,
                          "--reclassify: the folder " + quoted_value(folder.string()) + " does not exist");
    return std::nullopt;
}

// Quotes a text only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: say "x" becomes "say ""x""".
std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A text wider than the column is returned whole. That early return also keeps the unsigned
// subtraction below it from wrapping round.
std::string padded(const std::string& text, std::size_t width, bool right) {
    if (text.size() >= width) return text;
    const std::string pad(width - text.size(), ' ');
    return right ? pad + text : text + pad;
}

}  // namespace

// Only the first two spirometry sets are compared, in the order of the run; a third is left out.
// The options are checked before the file, and the layouts for a pattern after both.
std::variant<plan, error> plan_of(const options& opts, const std::vector<set_plan>& sets) {
    struct placed {
        layout::call_layout l;
        std::size_t first;  // its first result among the frame's
    };
    std::vector<placed> spirometry;
    std::size_t first = 0;
    for (const set_plan& s : sets) {
        const layout::call_layout& l = s.layout;
        if (is_spirometry(*l.set)) spirometry.push_back({l, first});
        // Moves on for every set, spirometry or not, because the results of all sets lie one after
        // another in the frame. With 6, 4 and 6 outputs, where the middle set is not spirometry,
        // the two compared sets start at 0 and 10.
        first += static_cast<std::size_t>(l.output_count());
    }
    std::vector<std::string> lacking;
    // Both shortages are gathered before returning, so that one error names everything still to be
    // added.
    if (spirometry.size() < 2) {
        std::string had = spirometry.empty() ? std::string("no spirometry set")
                                              : "one spirometry set (" + std::string(spirometry[0].l.set->name) + ")";
        lacking.push_back("the run has " + had + ": name two with --equations, the first compared with the second");
    }
    if (!opts.interpret) lacking.emplace_back("--interpret is not given");
    if (!lacking.empty()) {
        std::string detail = "--reclassify compares the interpretation under two spirometry sets in one run "
                             "(e.g. --equations 2012,2022 --interpret): ";
        for (std::size_t i = 0; i < lacking.size(); ++i) detail += (i ? "; " : "") + lacking[i];
        return file_error(errc::usage, {}, detail);
    }
    if (auto e = file_refused(opts)) return *e;
    const placed& from = spirometry[0];
    const placed& to = spirometry[1];
    const int from_pattern = pattern_output(from.l), to_pattern = pattern_output(to.l);
    // Reached with --interpret given when --measures leaves out one of the measures the pattern
    // needs.
    if (from_pattern < 0 || to_pattern < 0)
        return file_error(errc::usage, {}, "--reclassify needs the spirometric pattern: fev1, fvc and fev1fvc among --measures");
    plan p;
    p.from_set = from.l.set->name;
    p.to_set = to.l.set->name;
    const std::vector<std::string_view> yes_no(response_words.begin(), response_words.end());
    for (int i = 0; i < from.l.measure_count(); ++i) {
        const std::string name(from.l.measure(i).name);
        // Matched by name, since the same measure may stand at another position in the second
        // layout.
        const int a = output_named(from.l, name + "_z"), b = output_named(to.l, name + "_z");
        if (a < 0 || b < 0) continue;  // a measure the second set does not compute
        // The row is called _low but points at the z-scores; index_of derives low or not low from
        // them.
        p.rows.push_back({name + "_low", from.first + static_cast<std::size_t>(a), to.first + static_cast<std::size_t>(b),
                          false, yes_no});
    }
    // Has to be added after the measures: summary_lines takes the last row as the pattern and the
    // ones before it as measures.
    p.rows.push_back({"spiro_pattern", from.first + static_cast<std::size_t>(from_pattern),
                      to.first + static_cast<std::size_t>(to_pattern), true,
                      std::vector<std::string_view>(pattern_words.begin(), pattern_words.end())});
    return p;
}

// Gives the index of the value's word, or words.size() when it has none, so that every observation
// lands in some cell and the counts of a table add up to the number of rows.
std::size_t index_of(const compared& c, double value) {
    const std::size_t none = c.words.size();
    if (is_missing(value) || !std::isfinite(value)) return none;
    // Low is 1 and not low is 0, the order on which the "no to yes" counts of summary_lines rest.
    if (!c.pattern) return *low_of(value) ? 1 : 0;
    // Counts from the coding's first code: if that is 1, a value of 3 gives index 2, while 3.5
    // gives 2.5 and ends as none. The range is tested before the cast, because converting a double
    // that does not fit std::size_t is undefined.
    const double at = value - layout::words_of(layout::coding::pattern).first;
    if (at >= 0 && at < static_cast<double>(none) && at == std::floor(at)) return static_cast<std::size_t>(at);
    return none;
}

// Does its work on the first call only, so count can call it for each frame. A table has one slot
// more per side than there are words, for values without one: two words make a side of 3 and 9
// cells.
void tally::size_for(const plan& p) {
    if (!sides_.empty()) return;
    for (const compared& c : p.rows) {
        sides_.push_back(c.words.size() + 1);
        counts_.emplace_back(sides_.back() * sides_.back(), 0);
    }
}

// The frame must already hold the results of all sets, laid out in the order plan_of assumed.
void tally::count(const plan& p, const frame& f) {
    size_for(p);
    for (std::size_t k = 0; k < p.rows.size(); ++k) {
        const compared& c = p.rows[k];
        const std::vector<double>& from = f.results[c.from];
        const std::vector<double>& to = f.results[c.to];
        std::vector<std::int64_t>& counts = counts_[k];
        const std::size_t side = sides_[k];
        // The first set's index picks the row of the flattened table, the second's the column:
        // with a side of 3, from 1 to 0 is cell 1 * 3 + 0 = 3.
        for (std::size_t r = 0; r < f.rows; ++r) ++counts[index_of(c, from[r]) * side + index_of(c, to[r])];
    }
    rows_ += static_cast<std::int64_t>(f.rows);
}

// Sets the counts to zero but keeps the tables and their sides, so that the tally can be filled
// again without being sized anew.
void tally::clear() {
    for (auto& c : counts_) std::fill(c.begin(), c.end(), 0);
    rows_ = 0;
}

// Both tallies must come from the same plan, as cells are added index by index. One that has
// counted nothing yet first takes the shape of the other.
void tally::merge(const tally& later) {
    if (sides_.empty()) {
        sides_ = later.sides_;
        counts_.assign(later.counts_.size(), {});
        for (std::size_t k = 0; k < counts_.size(); ++k) counts_[k].assign(later.counts_[k].size(), 0);
    }
    for (std::size_t k = 0; k < later.counts_.size(); ++k)
        for (std::size_t i = 0; i < later.counts_[k].size(); ++i) counts_[k][i] += later.counts_[k][i];
    rows_ += later.rows_;
}

// An index out of range counts as 0. That covers a tally that never met a frame and so has no
// tables: the output can still be written.
std::int64_t tally::at(std::size_t k, std::size_t from, std::size_t to) const {
    if (k >= sides_.size() || from >= sides_[k] || to >= sides_[k]) return 0;
    return counts_[k][from * sides_[k] + to];
}

// Only cells above zero get a line, and pairs that did not change are among them. With no rows
// counted, the header alone remains.
std::string csv_of(const plan& p, const tally& t) {
    std::string out = "what,from,to,count\n";
    for (std::size_t k = 0; k < p.rows.size(); ++k) {
        const compared& c = p.rows[k];
        // The index after the last word stands for no value and becomes an empty field.
        const auto word = [&](std::size_t i) { return i < c.words.size() ? csv_field(c.words[i]) : std::string(); };
        for (std::size_t a = 0; a <= c.words.size(); ++a)
            for (std::size_t b = 0; b <= c.words.size(); ++b) {
                const std::int64_t n = t.at(k, a, b);
                if (n == 0) continue;
                out.append(c.what).append(",").append(word(a)).append(",").append(word(b)).append(",");
                out.append(std::to_string(n)).append("\n");
            }
    }
    return out;
}

std::vector<std::string> summary_lines(const plan& p, const tally& t, const std::string& file) {
    std::vector<std::string> lines;
    // Needs a plan with at least one row, or the subtraction would wrap round; plan_of always adds
    // the pattern.
    const std::size_t k = p.rows.size() - 1;  // the pattern, last
    const compared& c = p.rows[k];
    const std::size_t n = c.words.size();
    std::int64_t changed = 0;
    for (std::size_t a = 0; a <= n; ++a)
        for (std::size_t b = 0; b <= n; ++b)
            if (a != b) changed += t.at(k, a, b);
    lines.push_back("tarvik:   reclassified, " + p.from_set + " to " + p.to_set + " equations: " +
                    observations(t.rows()) + ", " + grouped(changed) + " with another pattern (" + file + ")");
    // The pattern table: the first set's patterns down, the second's across;
    // rows without a pattern (a z-score or the results missing) only when
    // there are some.
    bool any_missing = false;
    // Looks along the last column and the last row of the table; going up to n takes in their
    // corner, where both sets lack a pattern.
    for (std::size_t i = 0; i <= n; ++i) any_missing = any_missing || t.at(k, i, n) > 0 || t.at(k, n, i) > 0;
    const std::size_t shown = any_missing ? n + 1 : n;
    const auto label = [&](std::size_t i) { return i < n ? std::string(c.words[i]) : std::string("no pattern"); };
    const std::string corner = p.from_set + " \\ " + p.to_set;
    std::size_t first_width = corner.size();
    for (std::size_t i = 0; i < shown; ++i) first_width = std::max(first_width, label(i).size());
    std::vector<std::size_t> width(shown);
    for (std::size_t b = 0; b < shown; ++b) {
        width[b] = label(b).size();
        // Measures the counts as they will be printed, grouping included, so that the
        // right-aligned figures line up under their label.
        for (std::size_t a = 0; a < shown; ++a) width[b] = std::max(width[b], grouped(t.at(k, a, b)).size());
    }
    std::string head = "tarvik:     " + padded(corner, first_width, false);
    for (std::size_t b = 0; b < shown; ++b) head += "  " + padded(label(b), width[b], true);
    lines.push_back(head);
    for (std::size_t a = 0; a < shown; ++a) {
        std::string line = "tarvik:     " + padded(label(a), first_width, false);
        for (std::size_t b = 0; b < shown; ++b) line += "  " + padded(grouped(t.at(k, a, b)), width[b], true);
        lines.push_back(line);
    }
    // Each measure: the rows that become low, and those that stop being so.
    if (k > 0) {
        std::string line = "tarvik:     low z-score, " + p.from_set + " to " + p.to_set + ":";
        for (std::size_t m = 0; m < k; ++m) {
            // Takes off the suffix plan_of added: "fev1_low" gives "fev1".
            const std::string measure = p.rows[m].what.substr(0, p.rows[m].what.size() - std::string("_low").size());
            // Reads only the cells between no and yes, so an observation whose z-score is missing
            // under either set appears in neither figure.
            line += (m ? "; " : " ") + measure + " " + grouped(t.at(m, 0, 1)) + " no to yes, " +
                    grouped(t.at(m, 1, 0)) + " yes to no";
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace tarvik::runner::reclassify
