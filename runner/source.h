// Where the observations come from: a CSV stream or a .dta file, handed out
// as a header (the column names) and then chunks of rows of cells.
//
// A chunk is an object of its own, owned by whoever asked for it: several are
// alive at once, and other threads read them (decoding the cells, writing
// the output) while the source reads the next. A source therefore keeps
// nothing a chunk needs in state that next() changes: a chunk owns its rows
// or refers only to what stays fixed once open() has returned. A streaming
// source (rows read from the file as chunks are asked for) returns chunks
// that own their rows, as the CSV source does, and may reuse the memory of
// the chunk it is given back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_io.h"
#include "dataset.h"
#include "error.h"

namespace tarvik::runner {

// One cell: text (a CSV field, a .dta string) or a .dta number.
struct cell {
    std::string_view text;
    double number = 0;
    bool is_text = true;
};

// One chunk of observations: read-only once handed out, so that any thread
// may read it.
class chunk {
public:
    virtual ~chunk() = default;
    virtual std::size_t rows() const = 0;
    // Column `column` of row `row`; text may point into scratch.
    virtual cell at(std::size_t row, std::size_t column, std::string& scratch) const = 0;
    // Where a row is: its CSV line or .dta observation number.
    virtual std::int64_t where(std::size_t row) const = 0;
    // CSV only: the record's bytes as they were.
    virtual std::string_view raw(std::size_t) const { return {}; }
};

class source {
public:
    virtual ~source() = default;

    // Reads the header, then calls on_header (which binds the columns and
    // checks the names) before any observation is read; its error stops the
    // run there.
    virtual std::optional<error> open(const std::function<std::optional<error>()>& on_header) = 0;

    const std::string& file() const { return file_; }
    const std::vector<std::string>& names() const { return names_; }
    // The header's line in the file (CSV), or 0 (.dta, which has none).
    virtual std::int64_t header_line() const = 0;
    // Whether the column is a .dta string variable (CSV cells are all text,
    // and typed later).
    virtual bool is_string_variable(std::size_t column) const = 0;

    // The next chunk of up to max_rows observations, in input order; null at
    // the end of the input. On a read error, error is set and the chunk holds
    // the rows read before it (or is null): no chunk follows. `recycled`, when
    // given, is a chunk this source handed out earlier and that is no longer
    // used: its memory may be reused. Called from one thread at a time.
    virtual std::unique_ptr<chunk> next(std::size_t max_rows, std::optional<error>& error,
                                        std::unique_ptr<chunk> recycled) = 0;
    bool by_line() const { return header_line() > 0; }

    // CSV only: the header's bytes as they were.
    virtual std::string_view raw_header() const { return {}; }
    virtual bool has_raw() const { return false; }
    // CSV only: the field delimiter, and whether a byte-order mark began the input.
    virtual char delimiter() const { return ','; }
    virtual bool byte_order_mark() const { return false; }
    // .dta only: the dataset with its variables' metadata and value labels
    // (complete once open() has returned).
    virtual const dataset* metadata() const { return nullptr; }

protected:
    explicit source(std::string file) : file_(std::move(file)) {}
    std::string file_;
    std::vector<std::string> names_;
};

// CSV from a byte stream, read chunk by chunk; delimiter 0 detects it.
std::unique_ptr<source> make_csv_source(byte_source& in, std::string file, char delimiter);

// A .dta file from a byte stream, read chunk by chunk (a stream that cannot
// seek is read into memory first).
std::unique_ptr<source> make_dta_source(byte_source& in, std::string file);

}  // namespace tarvik::runner
