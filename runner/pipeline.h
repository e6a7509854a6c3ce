// The whole run: INPUT read, laid out for the module, the module called once
// per chunk of observations, OUTPUT written with the twelve results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "error.h"
#include "variable_layout.h"

namespace tarvik::runner {

struct options {
    std::string input;   // a file, or "-" for CSV on standard input
    std::string output;  // a file, or "-" for CSV on standard output
    std::string plugin;  // the module; empty for Tarvik_Stata.plugin beside the executable
    std::array<std::string, layout::input_count> columns;  // input column names, in variable order
    std::size_t chunk_rows = 65536;                        // observations per stata_call

    options() {
        for (std::size_t j = 0; j < columns.size(); ++j) columns[j] = std::string(layout::input_names[j]);
    }
};

struct summary {
    std::int64_t read = 0;
    std::int64_t with_results = 0;
    std::vector<std::int64_t> without;  // the first few lines or observations without results
    std::int64_t without_count = 0;
    bool by_line = true;                // CSV lines, else .dta observation numbers
    std::vector<std::string> warnings;  // each a whole line
};

// The summary line, e.g.
//   tarvik: 24 observations read, 21 with results, 3 without (lines 5, 9, 17)
std::string summary_line(const summary& s);

std::variant<summary, error> run(const options& opts);

class byte_source;
class output_buffer;
class host;

// CSV to CSV, streaming, between a source and an output buffer that are
// already open, through a started host: what run() does once both files are
// open when INPUT and OUTPUT are CSV (also how the benchmark runs it on text
// in memory). in_name and out_name name them in messages; the buffer is
// flushed after every chunk.
std::variant<summary, error> run_csv(byte_source& in, const std::string& in_name, output_buffer& out,
                                     const std::string& out_name, host& h, const options& opts);

}  // namespace tarvik::runner
