// The frame handed to the module: one chunk of observations as the
// variables of its layout. The decoder fills the inputs from the source's cells:
// numbers (with a decimal comma where the delimiter is not a comma), missing
// values, sex as a word, the unit conversions asked for; it collects the
// cells that are not numbers and the values that look like another unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "binding.h"
#include "error.h"
#include "options.h"
#include "source.h"
#include "variable_layout.h"

namespace tarvik::runner {

struct frame {
    frame(std::size_t capacity, const layout::call_layout& l);
    std::size_t rows = 0;
    std::vector<std::vector<double>> inputs;   // one per input of the layout
    std::vector<std::vector<double>> results;  // one per result of the layout
    std::vector<std::uint8_t> stored;            // set when the module stored any result
    std::vector<std::uint8_t> sex_unrecognised;  // the sex cell was text that is not a sex
    // Results all missing and stored flags clear, ready for the module.
    void clear_results();
};

// Values of one column that look like another unit than expected.
struct unit_finding {
    std::size_t kind = 0;    // which check
    std::size_t column = 0;  // in the source
    std::int64_t count = 0;
    std::vector<std::int64_t> first;  // lines or observations
};

// How many bad cells are reported before the run stops.
inline constexpr std::size_t reported_bad_cells = 10;

// What decoding one chunk found. Merged in chunk order, the findings of the
// chunks are what decoding them all in turn would find.
struct chunk_findings {
    std::vector<error> bad_cells;             // cells that are not numbers, up to reported_bad_cells
    std::vector<unit_finding> units;          // one per unit check, in the decoder's order
    std::string first_sex_text;               // the first text in the sex column that is not a sex

    // Appends the findings of the chunk after these.
    void merge(const chunk_findings& later);
    // The findings of the unit check, those with a count only.
    std::vector<const unit_finding*> findings() const;
};

// Fills frames from chunks. It keeps no state of its own while filling, so
// that chunks may be decoded on several threads at once.
class decoder {
public:
    decoder(const options& opts, const binding& b, const source& src);

    // Fills the frame's inputs from the chunk's cells, and found with what it
    // found there: the cells that are not numbers (up to reported_bad_cells),
    // the values that look like another unit.
    void fill(const source& src, const chunk& c, frame& f, chunk_findings& found) const;

    // What each finding means, and the option that converts it.
    struct unit_check {
        std::size_t var;
        double low, high;      // a value v looks like another unit when low < v < high
        const char* bound;     // e.g. "above 1.5"
        std::string expected;  // e.g. "FEV1/FVC is a fraction"
        const char* option;    // e.g. "--ratio-percent"
        const char* other;     // e.g. "percentages"
    };
    const unit_check& kind_of(const unit_finding& f) const { return checks_[f.kind]; }

private:
    double decode(std::size_t j, const cell& c, const source& src, const chunk& ch, std::size_t row, frame& f,
                  chunk_findings& found) const;
    bool extra_missing(std::string_view text) const;

    const binding& b_;
    bool comma_numbers_;  // a decimal comma may stand for the point
    std::vector<unit_check> checks_;
    std::vector<double> divisor_, factor_;  // per input: the conversion asked for
    std::vector<std::string> missing_text_;
    std::vector<double> missing_numbers_;
};

}  // namespace tarvik::runner
