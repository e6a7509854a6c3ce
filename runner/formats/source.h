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
#include <variant>
#include <vector>

#include "formats/byte_io.h"
#include "formats/dataset.h"
#include "formats/encoding.h"
#include "common/error.h"

namespace tarvik::runner {

// One cell: text (a CSV field, a .dta string) or a .dta number.
struct cell {
    std::string_view text;
    double number = 0;
    bool is_text = true;
};

// One chunk of observations: read-only once handed out and located, so
// that any thread may read it.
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
    // The texts of column `column` of rows [first, first + n) into
    // out[0..n), without a call per cell, where the chunk holds its cells as
    // text (a CSV chunk, once located: an unquoted cell as its bytes, a
    // quoted one without its quotes). False, with out unspecified, where it
    // does not, or where one of them needs memory of its own (a cell with
    // doubled quotes): at() gives those cell by cell.
    virtual bool texts(std::size_t /*column*/, std::size_t /*first*/, std::size_t /*n*/, std::string_view* /*out*/) const {
        return false;
    }
    // Makes the cells ready for at(): called once, by the thread that works
    // on the chunk, before any at() (a CSV chunk finds its fields here, off
    // the thread that reads).
    virtual void locate() {}
};

// What a source says of its input once open: the column names and, by the
// input's kind, what a sink needs to write it again.
struct header {
    std::vector<std::string> names;
    // Each column's position in the file (from 1), where some of the file's
    // columns are left out (--replace); empty when every column is there.
    std::vector<std::size_t> positions;
    std::size_t file_columns = 0;  // the file's columns, with positions
    // The header's line in the file (CSV), or 0 (.dta, which has none).
    std::int64_t line = 0;
    // For each column, whether it is a .dta string variable (CSV cells are
    // all text, and typed later).
    std::vector<bool> string_variable;
    // CSV only: the header's bytes as they were, the field delimiter, and
    // whether a byte-order mark began the input.
    struct text_form {
        std::string raw;
        char delimiter = ',';
        bool byte_order_mark = false;
        std::string separator_line;  // a spreadsheet's "sep=X" first line, or empty
    };
    std::optional<text_form> text;
    // .dta only: the dataset with its variables' metadata and value labels,
    // owned by the source.
    const dataset* metadata = nullptr;
};

class source {
public:
    virtual ~source() = default;

    // Reads the header (a .dta file's variables, no values): the header, or
    // the error that stops the run there. Called once, before next().
    std::variant<const header*, error> open() {
        if (auto e = read_header()) return std::move(*e);
        return &header_;
    }

    const std::string& file() const { return file_; }
    const header& head() const { return header_; }
    const std::vector<std::string>& names() const { return header_.names; }
    // The column's position in the file, from 1, as messages and '#N' name it.
    std::size_t position(std::size_t column) const {
        return header_.positions.empty() ? column + 1 : header_.positions[column];
    }
    // The file's number of columns, those left out included.
    std::size_t file_columns() const { return header_.positions.empty() ? header_.names.size() : header_.file_columns; }
    std::int64_t header_line() const { return header_.line; }
    bool is_string_variable(std::size_t column) const { return header_.string_variable[column]; }
    bool by_line() const { return header_.line > 0; }
    char delimiter() const { return header_.text ? header_.text->delimiter : ','; }

    // The columns whose cells chunks are to give (at()); the others are
    // passed through, as the chunk's raw records where the input has them.
    // All by default. Called after open(), before next().
    virtual void keep_cells(const std::vector<bool>& columns) { (void)columns; }

    // CSV: the lines skipped after the header (a row of units), each ended by
    // "\n", once the first chunk has been read; empty otherwise.
    virtual std::string_view lines_after_header() const { return {}; }

    // The next chunk, in input order: up to max_rows observations, and no
    // more bytes than about max_bytes (at least one row); null at the end of
    // the input. On a read error, error is set and the chunk holds the rows
    // read before it (or is null): no chunk follows. `recycled`, when given,
    // is a chunk this source handed out earlier and that is no longer used:
    // its memory may be reused. Called from one thread at a time.
    virtual std::unique_ptr<chunk> next(std::size_t max_rows, std::size_t max_bytes, std::optional<error>& error,
                                        std::unique_ptr<chunk> recycled) = 0;

    // A pass of its own over every observation of the input, from its first,
    // before the chunks of next() are read: each chunk handed to each (with
    // every column's cells). False when the input cannot be read twice (a
    // pipe); error set when that pass fails, or finds another header.
    virtual bool survey(const std::function<void(const chunk&)>& each, std::optional<error>& error) = 0;

protected:
    explicit source(std::string file) : file_(std::move(file)) {}
    // Fills header_.
    virtual std::optional<error> read_header() = 0;
    std::string file_;
    header header_;
};

// How a CSV input is laid out, as the command line says: its delimiter (0
// to detect it), and the lines to skip before and after the header.
struct csv_layout {
    char delimiter = 0;
    std::size_t skip_lines = 0;
    std::size_t skip_after_header = 0;
    // The file's single-byte encoding (--encoding), in which names that are
    // not UTF-8 are read.
    text_encoding encoding = text_encoding::utf8;
};

// CSV from a byte stream, read chunk by chunk.
std::unique_ptr<source> make_csv_source(byte_source& in, std::string file, const csv_layout& given);

// A .dta file from a byte stream, read chunk by chunk (a stream that cannot
// seek is read into memory first).
std::unique_ptr<source> make_dta_source(byte_source& in, std::string file);

}  // namespace tarvik::runner
