// A streaming RFC 4180 reader: fields separated by a delimiter (a comma, or
// the semicolon, tab or '|' of other exports; given, named by a spreadsheet's
// "sep=X" first line, or detected from the header line), records ended by
// LF, CRLF or CR alone, fields optionally in double quotes (then they may hold
// delimiters, line breaks and doubled quotes; a quote inside a field that
// does not begin with one is an ordinary character, as spreadsheets read
// it), an optional UTF-8 byte-order mark. Lines may be skipped before the
// header (a preamble) and after it (a row of units). Input that begins like
// a workbook, an archive or another binary file is refused, saying what it
// looks like.
//
// It reads its source in large blocks and hands out each record as views into
// the block, copying nothing per field; only the unfinished record at the end
// of a block is moved to the front before the next read. The first record is
// the header: every later record must have as many fields. Empty lines are
// skipped (they still count in the line numbers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formats/byte_io.h"
#include "common/error.h"

namespace tarvik::runner::csv {

struct field {
    std::string_view raw;  // the bytes as in the input, quotes included
    bool quoted = false;   // a quoted field
    bool escaped = false;  // a quoted field holding doubled quotes
};

// A field's text: an unquoted field as it is; a quoted one without its quotes,
// each doubled quote made one (built in scratch when needed).
std::string_view text(const field& f, std::string& scratch);

struct record {
    // The fields, or the first of them when the reader was asked for fewer
    // (limit_fields): field_count says how many the record has.
    std::vector<field> fields;
    std::size_t field_count = 0;
    std::string_view raw;   // the record's bytes without its line ending
    std::int64_t line = 0;  // the line it starts on, from 1
};

// The delimiters detect_delimiter chooses from, in the order that breaks a tie.
inline constexpr char detected_delimiters[] = {',', ';', '\t', '|'};

// The delimiter of a header line (its bytes up to the line ending): the one of
// detected_delimiters found most often outside quotes, a comma if none is.
char detect_delimiter(std::string_view header_line);

// What reader::next_plain reads and what it read.
struct plain_run {
    // The limits: at most max_records records, and none once `used`
    // reaches max_bytes, each record adding its size and per_record.
    std::size_t max_records = 0;
    std::size_t max_bytes = 0;
    std::size_t per_record = 0;
    std::size_t used = 0;
    // Where the caller puts the bytes read: the records' places count from
    // there.
    std::size_t base = 0;
    // The bytes read: from the first record's start to the line after the
    // last one, the line endings and blank lines between them included; and
    // the records in them.
    std::string_view bytes;
    std::size_t records = 0;
};

struct reader_options {
    std::size_t block_size = std::size_t{1} << 20;
    std::size_t max_record = std::size_t{64} << 20;  // longer records are an error
    char delimiter = ',';                            // 0: detected from the header line
    std::size_t skip_lines = 0;         // lines skipped before the header (after a "sep=" line)
    std::size_t skip_after_header = 0;  // lines skipped after the header
};

class reader {
public:
    reader(byte_source& src, std::string file_name, reader_options options = {});

    // The next record in out, whose views stay valid until the next call.
    // False at the end of the input, or on an error (then failure() is set).
    // With wait false, also false when the record is not whole in the bytes
    // read so far (then would_wait() is set): a read from a pipe would wait
    // for more to arrive.
    bool next(record& out, bool wait = true);
    bool would_wait() const { return would_wait_; }
    // After the header, the records that follow in the bytes read so far,
    // many at a time, while each is plain (no quote) and whole, and has the
    // header's number of fields: their places appended to places and their
    // lines to lines, up to run's limits. Reads nothing from the source and
    // locates no field; stops before any other record, which next() reads
    // (and reports, if it is wrong). The number of records read.
    std::size_t next_plain(plain_run& run, std::vector<std::pair<std::size_t, std::size_t>>& places,
                           std::vector<std::int64_t>& lines);
    // From the next record on, hand out only the first n fields of each
    // (the others are still scanned and counted, never located).
    void limit_fields(std::size_t n) { field_limit_ = n; }
    const std::optional<error>& failure() const { return error_; }
    // The delimiter in use (after the first record, when it was detected).
    char delimiter() const { return delimiter_; }
    // Whether the input began with a UTF-8 byte-order mark.
    bool byte_order_mark() const { return bom_; }
    // The spreadsheet's "sep=X" line that began the input (without its line
    // ending), or empty.
    const std::string& separator_line() const { return sep_line_; }
    // The lines skipped after the header (skip_after_header), each ended by
    // "\n", once the first record after them has been asked for.
    const std::string& lines_after_header() const { return after_header_; }

private:
    enum class scan { record, blank, need_more, end, failed };
    scan scan_record(record& out);
    scan scan_plain_record(record& out, bool& plain);
    scan count_plain_record(record& out, bool& plain);
    scan end_plain_record(record& out, std::size_t record_end, std::size_t next, std::size_t ended);
    bool fill();
    bool start();
    bool refuse_binary();
    bool read_separator_line();
    // Skips n lines, each appended to kept (without its line ending, then
    // "\n") where kept is given.
    bool skip_raw_lines(std::size_t n, std::string* kept = nullptr);
    void fail(errc code, std::int64_t line, int column, std::string detail);

    byte_source& src_;
    std::string file_;
    reader_options options_;
    std::vector<char> buf_;
    std::size_t begin_ = 0;  // the first byte not yet handed out
    std::size_t end_ = 0;    // the end of the bytes read
    bool eof_ = false;
    bool started_ = false;
    bool bom_ = false;
    bool would_wait_ = false;
    char delimiter_;
    std::int64_t line_ = 1;  // the line at begin_
    std::size_t expected_fields_ = 0;
    std::size_t field_limit_ = static_cast<std::size_t>(-1);
    std::size_t skip_pending_ = 0;  // lines still to skip after the header
    std::string sep_line_;
    std::string after_header_;
    std::optional<error> error_;
};

// The whole of a buffer as text cells, for tests and fuzzers: the header, then
// the rows and the line each starts on; or the error that stopped the reader.
// Never throws.
struct table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::int64_t> lines;
};
std::variant<table, error> read_buffer(std::string_view bytes, const std::string& file_name,
                                       reader_options options = {});

}  // namespace tarvik::runner::csv
