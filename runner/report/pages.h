// The report of a run for people to read, made from a row of the run's
// output as the module computed it: printed as text (tarvik subject) or
// written as HTML pages with an inline SVG chart of the z-scores (--report
// DIR). The pages are rendered by the code the module's report call uses
// too (report_pages.h); here the runner's names for it, and its folder with
// the runner's errors.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/error.h"
#include "report_pages.h"

namespace tarvik::runner {

using report::chart_of;
using report::finding_line;
using report::html_of;
using report::measure_line;
using report::page_plan;
using report::page_set;
using report::text_of;

// A subject's page, under the name the runner's options declare.
struct subject_page : report::subject_page {};

// A row: its input cells as text ("" where empty), its results.
inline subject_page page_of(const page_plan& plan, const std::vector<std::string>& cells,
                            const std::vector<double>& results, std::int64_t row, std::int64_t where,
                            const std::vector<const double*>& set_inputs = {}) {
    return subject_page{report::subject_page_of(plan, cells, results, row, where, set_inputs)};
}

// The report folder: written into a fresh folder beside DIR as the pages
// come, renamed to DIR by finish(); removed if the run does not finish.
class report_folder {
public:
    // rows: "1-20,57" (empty for every row); all: more than max_pages pages
    // allowed.
    static std::variant<std::unique_ptr<report_folder>, error> open(const std::string& dir, const std::string& rows,
                                                                   bool all);
    // Writes the page of a subject if the selection has it.
    std::optional<error> add(const subject_page& page);
    // The index, then the folder renamed to its name.
    std::optional<error> finish();

    static constexpr std::int64_t max_pages = report::folder::max_pages;

private:
    explicit report_folder(std::unique_ptr<report::folder> f) : folder_(std::move(f)) {}
    std::unique_ptr<report::folder> folder_;
};

}  // namespace tarvik::runner
