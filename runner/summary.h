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
    // Rows without the results of one measure, by measure and reason, where
    // the reason is the measure's own (its ages, its groups): "fef2575: age
    // above 90". A reason that every measure of a row shares is told among
    // the rows' reasons instead.
    std::vector<row_count> measure_reasons;
    std::vector<row_count> notes;       // rows with results computed in some special way
    // The units of the results where a unit option converted the input:
    // "FEV1, FVC in mL, FEV1/FVC in percent"; empty where none did.
    std::string result_units;
    std::vector<std::string> warnings;  // each a whole line
};

// The summary's lines, e.g.
//   tarvik: 24 observations read, 21 with results, 3 without (lines 21, 22, 23)
//   tarvik:   without results, age below 3: 1 observation (line 21)
//   tarvik:   without results, fef2575: age above 90: 2 observations (lines 7, 9)
std::vector<std::string> summary_lines(const summary& s);

// "1 observation", "2 observations".
std::string observations(std::int64_t n);

// "line 4", "lines 4, 9, ...": the first of count lines or observations.
std::string positions(const std::vector<std::int64_t>& first, std::int64_t count, bool by_line);

struct binding;

class tally {
public:
    tally(const options& opts, const binding& b, bool by_line);
    // Counts a chunk the module has run (a tally of its own per chunk, so
    // that chunks are counted on several threads at once).
    void count(const frame& f, const chunk& c);
    // Back to no rows counted, keeping its memory.
    void clear();
    // Adds the tally of the chunk after those counted here, in input order;
    // found is what decoding found up to and including that chunk (the
    // first sex texts that are no sex, or neither).
    void merge(const tally& later, const chunk_findings& found);
    summary finish(std::vector<std::string> warnings);

private:
    enum reason { age_missing, age_nan, height_missing, sex_code, sex_text, sex_neither, height_not_positive, other,
                  reasons };
    enum note { ethnic_group_1, held_above_table, notes };
    // A measure's own reasons: below or above its ages, a group it lacks.
    enum own { below, above, group, owns };
    static void add(row_count& c, std::int64_t where);
    static void merge(row_count& c, const row_count& later);
    // The measure's own reason for having no results at this row, or owns
    // when it has none of them.
    own own_reason(int m, double age, double ethnic) const;

    const binding& b_;
    summary s_;
    std::array<row_count, reasons> reasons_;
    std::array<row_count, notes> notes_;
    std::vector<std::array<row_count, owns>> own_;  // by measure
    std::array<row_count, owns> shared_;  // own reasons every measure of a row shares, by kind
    double held_above_ = 0;  // the age above which a measure without upper age holds its table's last row
};

}  // namespace tarvik::runner
