// The summary of a run: how many observations were read and got results,
// the rows without results by reason, and notes on how some were computed.
//
// Whether a row has results is what the module did (it stored them or not);
// only for a row without results is the reason told from its inputs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "options.h"
#include "source.h"

namespace tarvik::runner {

// How many of the rows some statement is about, and the first of them.
struct row_count {
    std::string what;  // e.g. "age below 3"
    std::int64_t count = 0;
    std::vector<std::int64_t> first;
    std::string value;  // the first value seen, where the statement names one
};

struct summary {
    std::int64_t read = 0;
    std::int64_t with_results = 0;
    std::int64_t without_count = 0;
    std::vector<std::int64_t> without;  // the first few lines or observations without results
    bool by_line = true;                // CSV lines, else .dta observation numbers
    std::vector<row_count> reasons;     // rows without results, by reason (those with a count)
    std::vector<row_count> notes;       // rows with results computed in some special way
    std::vector<std::string> warnings;  // each a whole line
};

// The summary's lines, e.g.
//   tarvik: 24 observations read, 21 with results, 3 without (lines 21, 22, 23)
//   tarvik:   without results, age below 3: 1 observation (line 21)
std::vector<std::string> summary_lines(const summary& s);

// "1 observation", "2 observations".
std::string observations(std::int64_t n);

// "line 4", "lines 4, 9, ...": the first of count lines or observations.
std::string positions(const std::vector<std::int64_t>& first, std::int64_t count, bool by_line);

class tally {
public:
    tally(const options& opts, bool by_line);
    // Counts a chunk the module has run (a tally of its own per chunk, so
    // that chunks are counted on several threads at once).
    void count(const frame& f, const chunk& c);
    // Back to no rows counted, keeping its memory.
    void clear();
    // Adds the tally of the chunk after those counted here, in input order;
    // first_sex_text is the first text not a sex in the sex column up to
    // and including that chunk.
    void merge(const tally& later, const std::string& first_sex_text);
    summary finish(std::vector<std::string> warnings);

private:
    enum reason { age_missing, height_missing, sex_code, sex_text, age_below_3, height_not_positive, other, reasons };
    enum note { ethnic_group_1, above_95, notes };
    static void add(row_count& c, std::int64_t where);
    static void merge(row_count& c, const row_count& later);

    bool year_2012_;
    summary s_;
    std::array<row_count, reasons> reasons_;
    std::array<row_count, notes> notes_;
};

}  // namespace tarvik::runner
