// The summary of a run: how many observations were read and got results,
// the rows without results by reason, and notes on how some were computed.
//
// All of it but the tallies of the interpretation's codes is the module's
// report (intake.h), merged over the run's chunks; the runner only words it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "prepare/frame.h"
#include "intake.h"
#include "prepare/options.h"
#include "formats/source.h"

namespace tarvik::runner {

// How many of the rows some statement is about, and the first of them.
struct row_count {
    std::string what;  // e.g. "age below 3"
    std::int64_t count = 0;
    std::vector<std::int64_t> first;
    std::string value;  // the first value seen, where the statement names one
};

// The rows with results by the code of one interpretation result: "pattern:
// 1,204 normal, 310 obstruction, ...".
struct code_tally {
    std::string what;                   // "pattern", "bronchodilator response"
    std::vector<std::string> words;     // by code, from the first
    std::vector<std::int64_t> counts;   // by code, from the first
    std::int64_t none = 0;              // rows with results but without this one
    std::string none_why;               // e.g. "a z-score missing"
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
    std::vector<code_tally> codes;      // with --interpret the patterns, with --bdr the responses
    // The units of the results where a unit option converted the input:
    // "FEV1, FVC in mL, FEV1/FVC in percent"; empty where none did.
    std::string result_units;
    std::vector<std::string> warnings;  // each a whole line
    std::string set_name;               // the equation set
    // A run of several sets: the summaries of the sets after the first.
    std::vector<summary> more_sets;
    std::vector<std::string> change_lines;  // with --change: the comparisons, each a whole line
    std::vector<std::string> reclassify_lines;  // with --reclassify: the table, each a whole line
};

// The summary's lines, e.g.
//   tarvik: 24 observations read, 21 with results, 3 without (lines 21, 22, 23)
//   tarvik:   without results, age below 3: 1 observation (line 21)
//   tarvik:   without results, fef2575: age above 90: 2 observations (lines 7, 9)
//   tarvik:   pattern: 18 normal, 2 obstruction, 0 obstruction with low FVC, 1 PRISm, 0 low FVC
std::vector<std::string> summary_lines(const summary& s);

// "1,204": the count with a comma between groups of three digits.
std::string grouped(std::int64_t n);

// "1 observation", "2 observations".
std::string observations(std::int64_t n);

// "line 4", "lines 4, 9, ...": the first of count lines or observations.
std::string positions(const std::vector<std::int64_t>& first, std::int64_t count, bool by_line);

struct binding;

// The interpretation's codes counted over the rows with results.
class tally {
public:
    // first: the column of the binding's first result among the frame's
    // results (a run of several sets holds them all in one frame).
    tally(const options& opts, const binding& b, bool by_line, std::size_t first = 0);
    // Counts a chunk the module has run (a tally of its own per chunk, so
    // that chunks are counted on several threads at once): the results in
    // f, from the first column; the stored flags those of the call.
    void count(const frame& f, const chunk& c) { count(f, f.stored, c); }
    void count(const frame& f, const std::vector<std::uint8_t>& stored, const chunk& c);
    // Back to no rows counted, keeping its memory.
    void clear();
    // Adds the tally of the chunk after those counted here, in input order.
    void merge(const tally& later);
    // The summary of the module's report over the same chunks; found is what
    // decoding found in them (the first sex texts that are no sex, or
    // neither).
    summary finish(const intake::plan& p, const intake::report& r, const chunk_findings& found,
                   std::vector<std::string> warnings);

private:
    const binding& b_;
    std::size_t first_;
    summary s_;
    std::vector<std::size_t> coded_;  // the result of each of s_.codes
};

}  // namespace tarvik::runner
