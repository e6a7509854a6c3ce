// The report for people to read, one page per subject: a line per measure
// (measured, predicted, LLN, ULN, z, percent predicted, grade) and the
// interpretation in words, made from an observation's inputs and the
// results the module computed for it; as text (the runner's tarvik
// subject) or as HTML pages with an inline SVG chart of the z-scores, in a
// folder that appears whole or not at all. Written once for both hosts: the
// runner renders its rows with it, and the module's report call (for the
// Stata command) its observations.
//
// The pages only round, name and draw what the module computed. They need
// no script and nothing from the network.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <limits>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "variable_layout.h"

namespace tarvik::report {

// One measure of a subject, its numbers as a report rounds them (3
// significant digits, z to 2 decimals; empty where missing).
struct measure_line {
    std::string set, name, label, unit;
    std::string measured, predicted, lln, uln, z, percent_predicted, grade;
    double z_value;  // NaN where missing
    bool high = false;  // above the upper limit of normal
    // The z-score of the post-bronchodilator value, where the set computed
    // a bronchodilator response and the value is given (NaN otherwise).
    double post_z_value = std::numeric_limits<double>::quiet_NaN();
    std::string post_z;
};

// A finding after the measures' lines: "Spirometric pattern: obstruction".
struct finding_line {
    std::string label, value;
};

struct subject_page {
    std::int64_t row = 0;    // the observation's number in the input, from 1
    std::int64_t where = 0;  // its line (CSV) or observation (.dta)
    std::string id;          // from --id, else the row number
    std::string age, sex, height;
    std::vector<std::string> sets;  // the equation sets computed, as "2022 (race-neutral)"
    std::vector<measure_line> lines;
    std::vector<finding_line> findings;
};

// Where a page's values are in a row of the run: per set, its layout and the
// first of its results among the run's; the input columns of the subject
// and of each measured value.
struct page_set {
    layout::call_layout layout;
    std::size_t first_result = 0;
    std::vector<std::size_t> measured_column;  // per measure; absent (-1) when computed
    std::vector<std::string> units;            // per measure, of its results
    // Per measure computed from two others (FEV1/FVC from FEV1 and FVC):
    // their columns and the quotient's factor, as the module computes it.
    struct quotient {
        std::size_t numerator = static_cast<std::size_t>(-1), denominator = static_cast<std::size_t>(-1);
        double scale = 1;
    };
    std::vector<quotient> computed;
    std::size_t source = static_cast<std::size_t>(-1);  // the host's own index of the set's call
};
struct page_plan {
    std::vector<page_set> sets;  // in the order the pages show them: spirometry, volumes, transfer
    std::size_t id_column = static_cast<std::size_t>(-1), age_column = static_cast<std::size_t>(-1),
                sex_column = static_cast<std::size_t>(-1), height_column = static_cast<std::size_t>(-1);
    std::vector<std::string> result_names;
};

// A row: its input cells as text ("" where empty), its results; and, per
// set of the plan (null where not known), the inputs its computing call
// read, as the host held them, from which the post-bronchodilator z-scores
// are computed.
subject_page subject_page_of(const page_plan& plan, const std::vector<std::string>& cells, const std::vector<double>& results,
                             std::int64_t row, std::int64_t where, const std::vector<const double*>& set_inputs = {});

// The z-scores of the post-bronchodilator FEV1 and FVC (in the layout's
// order of its bronchodilator measures) of a call with bdr, from the inputs
// it read (raw, as the host held them): the module's equations for the same
// subject at the post-bronchodilator values, in the units the call's words
// say. NaN where a value is missing or the measure has no result.
std::array<double, layout::post_count> post_z_scores(const layout::call_layout& l, const double* raw);

// The page as text for a terminal: a line per measure with a strip of its z
// from -5 to +3, the normal band marked; then the findings.
std::string text_of(const subject_page& page);

// The page as a whole HTML document, and its chart alone (an SVG element).
std::string html_of(const subject_page& page);
std::string chart_of(const subject_page& page);

// Why a report folder cannot be written: a usage error (the folder exists,
// too many pages, a bad selection) or a failure to write, with the path it
// concerns and the sentence that says what is wrong and the way out.
struct folder_error {
    bool usage = false;
    std::string path;
    std::string message;
};

// The words a host's user types for the options of a report: the runner's
// --report-all and --report-rows, the command's reportall and if or in.
struct folder_words {
    std::string all = "--report-all";
    std::string rows = "--report-rows";
};

// The report folder: written into a fresh folder beside DIR as the pages
// come, renamed to DIR by finish(); removed if the run does not finish.
class folder {
public:
    // rows: "1-20,57" (empty for every row); all: more than max_pages pages
    // allowed.
    static std::variant<std::unique_ptr<folder>, folder_error> open(const std::string& dir, const std::string& rows,
                                                                    bool all, folder_words words = {});
    ~folder();
    folder(const folder&) = delete;
    folder& operator=(const folder&) = delete;
    // Writes the page of a subject if the selection has it.
    std::optional<folder_error> add(const subject_page& page);
    // The index, then the folder renamed to its name.
    std::optional<folder_error> finish();

    static constexpr std::int64_t max_pages = 1000;

private:
    folder() = default;
    std::string dir_, temp_;
    folder_words words_;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges_;
    bool all_ = false, finished_ = false;
    std::int64_t pages_ = 0;
    std::vector<std::string> written_;  // the files in the temporary folder, to remove them if it is not finished
};

// Where a set's pages show it: spirometry, then lung volumes, then transfer
// factor.
int page_rank(const equation_set& set);

}  // namespace tarvik::report
