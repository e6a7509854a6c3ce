// The whole run: a source (CSV stream or .dta file) gives the header and
// then chunks of cells; the columns are bound once, from the header; each
// chunk is decoded into a frame of the module's variables (as the options
// lay them out), run through the module, counted, and handed to a sink (CSV
// or .dta) with its results. The chunks go through an ordered pipeline
// (run/ordered_pipeline.h): with options::threads above 1 they are decoded,
// computed and formatted on worker threads (the module called on several at
// once where it says it may be), and merged and written one at a time in
// input order; the outcome is the same for any number of threads.
#pragma once

#include <string>
#include <variant>

#include "common/error.h"
#include "prepare/options.h"
#include "report/pages.h"
#include "report/summary.h"

namespace tarvik::runner {

std::variant<summary, error> run(const options& opts);

// One subject, given as a one-row CSV text, computed as a file with its
// options is: its page, or the error.
std::variant<subject_page, error> run_subject(const std::string& csv, const options& opts);

// What --version says of the module the options choose: "module 0.3.0
// (path)", or why it cannot be used.
std::string module_version_line(const options& opts);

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
