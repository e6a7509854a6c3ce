// Where the observations come from: a CSV stream or a .dta file, handed out
// as a header (the column names) and then chunks of rows of cells.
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

    // The next chunk of up to max_rows observations: false at the end of the
    // input, or with error set.
    virtual bool next(std::size_t max_rows, std::optional<error>& error) = 0;
    // The current chunk.
    virtual std::size_t rows() const = 0;
    virtual cell at(std::size_t row, std::size_t column, std::string& scratch) const = 0;
    // Where a row of the chunk is: its CSV line or .dta observation number.
    virtual std::int64_t where(std::size_t row) const = 0;
    bool by_line() const { return header_line() > 0; }

    // CSV only: the record's bytes as they were, the header's too.
    virtual std::string_view raw(std::size_t) const { return {}; }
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

// A .dta file from a byte stream, parsed whole.
std::unique_ptr<source> make_dta_source(byte_source& in, std::string file);

}  // namespace tarvik::runner
