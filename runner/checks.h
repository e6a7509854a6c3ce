// The checks that stand between the data people have and a wrong result:
// every value the module is served must be one a real subject can have
// (after the unit conversions asked for), sex and ethnic group must be codes
// the run knows, and FEV1, FVC and a given FEV1/FVC must agree. A finding
// refuses the run (exit 3, nothing written), naming the column, how many
// rows, the first of them and the way out; --no-checks computes anyway and
// turns each finding into a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "binding.h"
#include "error.h"
#include "options.h"
#include "source.h"

namespace tarvik::runner {

struct frame;

// The values a real subject can have, besides each measure's own range (its
// plausible_min and plausible_max); the Stata command holds the same.
namespace plausible {
inline constexpr double oldest = 120;              // years
inline constexpr double shortest = 40;             // cm, a height above 0
inline constexpr double tallest = 250;             // cm
inline constexpr double adult_age = 18;            // years, from which
inline constexpr double shortest_adult = 100;      // cm is the least height
inline constexpr double ratio_tolerance = 0.1;     // a given ratio against its volumes' quotient
}  // namespace plausible

// How many rows, and which values, a finding names.
inline constexpr std::size_t listed_rows = 5;
inline constexpr std::size_t listed_codes = 5;

// A row's line or observation kept, if it is among the first listed_rows.
inline void list_row(std::vector<std::int64_t>& first, std::int64_t where) {
    if (first.size() < listed_rows) first.push_back(where);
}

// The rows one check found, with what they hold.
struct finding {
    std::int64_t count = 0;
    std::vector<std::int64_t> first;  // lines or observations
    double first_value = 0;           // as in the file, before any conversion
    double first_other = 0;           // a relation's other side (the FEV1 / FVC a ratio differs from), in the file's unit
    double in_file_unit = 1;          // the file's unit over the module's, for a relation's limit
    bool one_value = true;            // every row holds first_value
    double low = std::numeric_limits<double>::infinity(), high = -std::numeric_limits<double>::infinity();

    void add(std::int64_t where, double raw, double other = 0);
    void merge(const finding& later);
};

// Codes that are refused, in the order they first appear, each as shown
// ("1001", "\"H\"", "3 (\"unbekannt\")").
struct code_list {
    std::int64_t count = 0;
    std::vector<std::int64_t> first;
    std::vector<std::string> codes;  // distinct, up to listed_codes

    void add(std::int64_t where, const std::string& shown);
    void merge(const code_list& later);
};

// What the checks found in some chunks. Merged in chunk order, the findings
// of the chunks are what checking them all in turn would find.
struct check_findings {
    std::vector<finding> values;        // one per plausibility check, in the checker's order
    std::vector<std::int64_t> checked;  // per check: the rows it looked at
    code_list sex_codes;                // sex codes that are no known word, value or label
    // Sex values read as numbers, to refuse a column of only 0 and 1.
    std::int64_t sex_zero = 0, sex_one = 0, sex_more = 0;
    std::vector<std::int64_t> sex_zero_first;
    code_list ethnic_codes;  // ethnic codes other than 1 to 5

    void merge(const check_findings& later);
    // Whether anything found refuses the run; before the whole input is seen
    // (whole false), leaving out what only the whole column can tell.
    bool refuses(bool whole) const;
    void clear(std::size_t checks);
};

// The plausibility checks of a run, from its layout and options.
class checker {
public:
    checker(const options& opts, const binding& b);

    // Checks the frame's inputs (after conversion) of the chunk's rows.
    // to_raw[j] turns input j back into the file's unit.
    void examine(const frame& f, const chunk& c, const std::vector<double>& to_raw, check_findings& found) const;
    std::size_t count() const { return checks_.size(); }

    // Each finding as an error with its way out, or (with --no-checks) as a
    // warning line.
    std::vector<error> errors(const source& src, const check_findings& found) const;
    std::vector<std::string> warnings(const source& src, const check_findings& found) const;

    enum class kind {
        above,         // v > high
        below,         // 0 < v < low
        not_positive,  // v <= 0, a measured value
        short_adult,   // a height of 40 to 100 cm from age 18
        exceeds,       // var above other (FEV1 above FVC)
        ratio_differs  // a given ratio more than 0.1 from var / other... see below
    };
    struct check {
        kind what;
        std::size_t var;           // the input the finding is about
        std::size_t other = none;  // exceeds: the input it must not exceed; ratio_differs: the numerator
        std::size_t third = none;  // ratio_differs: the denominator
        double limit = 0;
    };
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

private:
    // The finding as the text after the column: what, how many, where, and
    // the way out.
    std::string describe(const source& src, const check& k, const finding& f, std::int64_t checked, bool warning) const;
    bool plausible(std::size_t j, double v) const;

    const options& opts_;
    const binding& b_;
    std::vector<check> checks_;
    std::vector<double> low_, high_;  // per input: the plausible values
};

// The text of a number as a message shows it ("999", "-99", "0.78").
std::string shown_number(double v);

}  // namespace tarvik::runner
