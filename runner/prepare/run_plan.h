// What a run is asked to do, validated once before any file is opened: the
// kinds of INPUT and OUTPUT, and for each equation set its options and the
// module's layout. Every later step (binding the columns, the outputs, the
// pipeline) reads the plan rather than working it out again.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "common/error.h"
#include "prepare/options.h"
#include "variable_layout.h"

namespace tarvik::runner {

// What a file holds, by its name: delimited text, or a Stata dataset.
enum class file_format { csv, dta };

// One equation set of a run: its options (as set_options makes them for a
// run of several) and the module's layout they ask for.
struct set_plan {
    options opts;
    layout::call_layout layout;
};

struct run_plan {
    file_format input = file_format::csv;
    file_format output = file_format::csv;
    std::vector<set_plan> sets;  // at least one, in the order named
    bool csv_in() const { return input == file_format::csv; }
    bool csv_out() const { return output == file_format::csv; }
};

// OUTPUT that throws the output away (/dev/null, NUL): the run checks the
// input, computes and summarises, and writes nothing.
bool is_null_device(const std::string& name);

// A file's kind by its name: .csv, .txt, .tsv (what spreadsheets and lab
// software write), "-" and the null device are CSV; .dta a Stata dataset
// (where this build reads them); anything else a usage error.
std::variant<file_format, error> format_of(const std::string& name);

// The sets of the options, each with its layout: a usage error names what
// does not fit (a set that is none, a measure it lacks, options that go in
// pairs given alone).
std::variant<std::vector<set_plan>, error> plan_sets(const options& opts);

// The whole plan of a run between two files: their kinds, the options that
// apply to one kind only checked against them, the sets, and what --change
// needs (an INPUT that can be read twice).
std::variant<run_plan, error> plan_run(const options& opts);

}  // namespace tarvik::runner
