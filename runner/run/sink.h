// Where the observations go: every input column as it was, then the
// results, as CSV or as a .dta file, written chunk by chunk.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "prepare/binding.h"
#include "formats/byte_io.h"
#include "common/error.h"
#include "prepare/frame.h"
#include "prepare/options.h"
#include "formats/source.h"

namespace tarvik::runner {

class sink {
public:
    virtual ~sink() = default;
    // The header: called once the columns are bound, before any observation
    // is read, so that a name the output cannot take stops the run there.
    // What the user is to be told of it (a renamed column) goes to notes.
    // It may survey the source (a pass of its own over the input).
    virtual std::optional<error> begin(source& src, const binding& b, std::vector<std::string>& notes) = 0;
    // Whether write() reads every cell of the input (at()), rather than only
    // the records' bytes as they were.
    virtual bool reads_every_cell(const source& src) const = 0;
    // One chunk's output made ready in text (a buffer in memory): called on
    // any thread, for several chunks at once, so it reads only the chunk,
    // the frame and what begin() set. Nothing by default.
    virtual void format(const source&, const chunk&, const frame&, output_buffer&) const {}
    // One chunk taken, its rows and the module's results, with the text
    // format() made: called for each chunk the module ran, in input order,
    // one at a time.
    virtual std::optional<error> write(const source& src, const chunk& c, const frame& f, output_buffer& text) = 0;
    // After the last chunk.
    virtual std::optional<error> finish(const source& src) = 0;
};

// CSV: a CSV input's records copied through as they were (its delimiter and
// byte-order mark kept), the results appended; the buffer flushed after
// every chunk. The results' decimal separator is chosen once, before the
// first row: --decimal-comma or --decimal-point, else a comma where the
// output's delimiter is not a comma, a point otherwise.
std::unique_ptr<sink> make_csv_sink(output_buffer& out, std::string out_name, const options& opts);

// .dta: written with ReadStat as the chunks come (the row count and, for CSV
// input, each column's type and width from a first pass over the file); CSV
// from standard input is gathered whole, then written.
std::unique_ptr<sink> make_dta_sink(output_buffer& out, std::string out_name, const options& opts);

}  // namespace tarvik::runner
