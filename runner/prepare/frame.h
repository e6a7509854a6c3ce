// The frame handed to the module: one chunk of observations as the
// variables of its layout. The decoder fills the inputs from the source's cells:
// numbers (with a decimal comma where the delimiter is not a comma), missing
// values, sex as a word or a value label, the age from dates; it collects
// the cells that are not numbers or dates and the sex texts it does not know.
// The values are served as the file holds them: converting and checking
// them is the module's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "prepare/binding.h"
#include "intake.h"
#include "formats/dataset.h"
#include "common/error.h"
#include "prepare/options.h"
#include "formats/source.h"
#include "variable_layout.h"

namespace tarvik::runner {

struct frame {
    frame(std::size_t capacity, const layout::call_layout& l);
    frame(std::size_t capacity, std::size_t input_count, std::size_t output_count);
    std::size_t rows = 0;
    std::vector<std::vector<double>> inputs;   // one per input of the layout
    std::vector<std::vector<double>> results;  // one per result of the layout
    std::vector<std::uint8_t> stored;          // set when the module stored any result
    std::vector<std::vector<double>> extra;    // the runner's own results (binding::extra), NaN when missing
    std::vector<double> test_days;             // with dates: each row's test date (days), else empty
    std::vector<double> age_used;              // the age served, in years, where binding::age_name is set
    // Results all missing and stored flags clear, ready for the module.
    void clear_results();
};

// The value labels of a column (.dta), if it has any.
const std::vector<value_label>* labels_of(const source& src, std::size_t col);

// Sex texts that are no word the runner knows, in the order they first
// appear, each as shown ("\"H\"", "3 (\"unbekannt\")").
struct code_list {
    intake::rows at;
    std::vector<std::string> codes;  // distinct, up to intake::listed_codes

    void add(std::int64_t where, const std::string& shown);
    void merge(const code_list& later);
};

// The text of a number as a message shows it ("999", "-99", "0.78").
std::string shown_number(double v);

// How many bad cells are reported before the run stops.
inline constexpr std::size_t reported_bad_cells = 10;

// What decoding one chunk found. Merged in chunk order, the findings of the
// chunks are what decoding them all in turn would find.
struct chunk_findings {
    std::vector<error> bad_cells;  // cells that are not numbers or dates, up to reported_bad_cells
    code_list sex_codes;           // sex texts that are no word, value or label the runner knows
    code_list sex_not_given;       // sex values that are neither --male nor --female (nor a word for neither)
    // Ethnic groups named as none of the groups (a value label or a word
    // that is no group's, a code 1 to 5 without a label where the labels
    // name the groups), each shown with the group it would be computed as.
    code_list ethnic_named;
    std::string first_sex_text;    // the first text in the sex column that is not a sex
    std::string first_neither;     // the first sex that is neither male nor female

    // Appends the findings of the chunk after these.
    void merge(const chunk_findings& later);
    // Whether these findings of decoding refuse the run (the checks on).
    bool refuses() const {
        return sex_codes.at.count > 0 || sex_not_given.at.count > 0 || ethnic_named.at.count > 0;
    }
};

// Fills frames from chunks. It keeps no state of its own while filling, so
// that chunks may be decoded on several threads at once.
class decoder {
public:
    decoder(const options& opts, const binding& b, const source& src);

    // Fills the frame's inputs from the chunk's cells, and found with what it
    // found there: the cells that are not numbers or dates (up to
    // reported_bad_cells), what the checks find.
    void fill(const source& src, const chunk& c, frame& f, chunk_findings& found) const;


private:
    double decode(std::size_t j, const cell& c, const source& src, const chunk& ch, std::size_t row,
                  chunk_findings& found) const;
    double decode_sex(const cell& c, const chunk& ch, std::size_t row, chunk_findings& found) const;
    double decode_ethnic(const cell& c, const chunk& ch, std::size_t row, chunk_findings& found) const;
    void decode_dates(const source& src, const chunk& ch, frame& f, chunk_findings& found) const;
    // Whether a cell is one of the --missing codes: its text, or its value
    // where the code is a number. Without codes (most runs), decided
    // without a call.
    bool extra_missing(std::string_view text) const { return !missing_text_.empty() && listed_missing(text); }
    bool extra_missing(double v) const { return !missing_numbers_.empty() && listed_missing(v); }
    bool listed_missing(std::string_view text) const;
    bool listed_missing(double v) const;
    // Adds a bad cell of the row's column col, up to reported_bad_cells.
    void bad_cell(errc code, const source& src, const chunk& ch, std::size_t row, std::size_t col,
                  std::string_view text, chunk_findings& found) const;
    // The value label of value v in the column's label set, or null.
    static const std::string* label_of(const std::vector<value_label>* labels, double v);

    const options& opts_;
    const binding& b_;
    bool comma_numbers_;  // a decimal comma may stand for the point
    std::vector<std::string> missing_text_;
    std::vector<double> missing_numbers_;
    std::optional<double> male_number_, female_number_;  // --male and --female, if they are numbers
    // The value labels of the sex and ethnic columns (.dta), if any; whether
    // the sex labels name a sex (then every value present must have one).
    const std::vector<value_label>* sex_labels_ = nullptr;
    bool sex_labels_decide_ = false;
    // Likewise of the ethnic group: whether any label is a group's word
    // (then a code's label decides its group).
    const std::vector<value_label>* ethnic_labels_ = nullptr;
    bool ethnic_labels_decide_ = false;
    // Whether a sex (an ethnic group) cell that is one digit is its value:
    // where nothing but the number can decide the cell (no --missing codes,
    // no --male and --female, no value labels).
    bool sex_digits_ = false;
    bool ethnic_digits_ = false;
};

}  // namespace tarvik::runner
