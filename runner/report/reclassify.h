// --reclassify FILE: what a change of spirometry equations does to the same
// rows. With two spirometry sets in one run (--equations 2012,2022
// --interpret), the cross-tabulation of each row's interpretation under the
// first set against the second: for each measure both compute, whether its
// z-score is low (below -1.644853627, the lower limit of normal), and the
// spirometric pattern.
//
// Counted as the run goes, at no cost of a second pass: each chunk the
// module has run is counted into a tally of its own (on whichever thread
// works on it), and the tallies are merged in input order, as the summary's
// are. Every row read is counted, a row without results as a missing
// interpretation, so that each table adds up to the observations read.
//
// The CSV written to FILE: the header what,from,to,count, then one line per
// pair with a count above 0. `what` is <measure>_low for each measure (yes,
// no) in the order of the result columns, then spiro_pattern (the pattern
// words); from and to are empty where the interpretation is missing; within
// one `what` the lines are ordered by from, then to, each in the order of the
// codes (no before yes; normal, obstruction, obstruction with low FVC, PRISm,
// low FVC), missing last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"
#include "prepare/frame.h"
#include "prepare/options.h"
#include "prepare/run_plan.h"

namespace tarvik::runner::reclassify {

// One interpretation compared: its name in the CSV, the frame's result
// column of it under the first set and under the second (a z-score, or the
// pattern's code), and the words of its values by index.
struct compared {
    std::string what;       // "fev1_low", "spiro_pattern"
    std::size_t from = 0, to = 0;
    bool pattern = false;   // the spirometric pattern's code, else a z-score judged low or not
    std::vector<std::string_view> words;  // by index; index words.size() is a missing value
};

struct plan {
    std::string from_set, to_set;  // "2012", "2022"
    std::vector<compared> rows;    // in the order of the CSV
};

// The plan of a run: opts as given, sets each set's options as set_options
// makes them. A usage error when the run lacks --interpret or two
// spirometry sets (it names what is missing), or when FILE is INPUT,
// OUTPUT or in no folder there is.
std::variant<plan, error> plan_of(const options& opts, const std::vector<set_plan>& sets);

// The value index of a result under what it compares: a pattern's code from
// 0, no 0 / yes 1 for a z-score; words.size() for a missing value (not a
// finite number, or a pattern code the words lack).
std::size_t index_of(const compared& c, double value);

// The counts of a run's rows, or of one chunk's, by (from, to) index for
// each compared interpretation.
class tally {
public:
    // Adds every row of a chunk the module has run (its results in f).
    void count(const plan& p, const frame& f);
    // Back to no rows counted, keeping its memory.
    void clear();
    // Adds the tally of the chunks after those counted here.
    void merge(const tally& later);
    // The rows of compared k from index `from` to index `to`.
    std::int64_t at(std::size_t k, std::size_t from, std::size_t to) const;
    std::int64_t rows() const { return rows_; }

private:
    void size_for(const plan& p);
    std::vector<std::vector<std::int64_t>> counts_;  // per compared, from x (words + 1) + to
    std::vector<std::size_t> sides_;                 // per compared, words + 1
    std::int64_t rows_ = 0;
};

// A run's: what it compares, and the tally of the chunks merged so far.
struct counted_run {
    plan p;
    tally total;
};

// The CSV of FILE.
std::string csv_of(const plan& p, const tally& t);

// The summary's lines: the pattern of the rows under the first set against
// the second as a table, and each measure's rows that become low or stop
// being so, e.g.
//   tarvik:   reclassified, 2012 to 2022 equations: 8 observations, 2 with another pattern (reclassified.csv)
//   tarvik:     2012 \ 2022               normal  obstruction  ...
//   tarvik:     normal                         4            0  ...
//   tarvik:     low z-score, 2012 to 2022: fev1 1 no to yes, 0 yes to no; ...
std::vector<std::string> summary_lines(const plan& p, const tally& t, const std::string& file);

}  // namespace tarvik::runner::reclassify
