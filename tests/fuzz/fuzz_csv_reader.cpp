// The runner's CSV reader on arbitrary bytes.
//
// Input: two bytes of reader settings, then the CSV bytes. The settings pick
// the longest record allowed (16 to 8176 bytes, so that limit is reached) and
// a block size from 4 bytes up to that limit, so records, quotes, CR LF pairs
// and the byte-order mark fall across block boundaries at every offset. The
// delimiter is detected from the header line, as the runner does, so the
// header decides among comma, semicolon, tab and '|'.
//
// On every input: no crash, hang or sanitizer report, and either a table or
// an input error with a message. A table has a header and rows of exactly as
// many cells, on increasing lines. And the outcome does not depend on the
// block size: the same bytes read in one block give the same table, or the
// same error at the same place. The runner's CSV source, on the same bytes
// in chunks of a few rows with some columns kept, hands out that table's
// cells (by at() and by texts()) and lines, or fails too: its records are
// taken many at a time and located sixteen bytes at a time, on paths of
// their own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formats/byte_io.h"
#include "formats/csv/csv_reader.h"
#include "formats/source.h"
#include "common/error.h"
#include "fuzz_support.h"

namespace {

namespace csv = tarvik::runner::csv;
namespace runner = tarvik::runner;
using tarvik::fuzz::require;

const std::string file_name = "fuzz.csv";

void check_table(const csv::table& t) {
    require(!t.header.empty(), "a table has a header");
    require(t.rows.size() == t.lines.size(), "every row has a line number");
    std::int64_t previous = 1;  // the header's line, at the earliest
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        require(t.rows[r].size() == t.header.size(), "every row has as many cells as the header");
        require(t.lines[r] > previous, "rows come on increasing lines after the header");
        previous = t.lines[r];
    }
}

void check_error(const runner::error& e) {
    require(runner::exit_code(e.code) == runner::exit_input, "a reading failure is an input error");
    require(e.file == file_name, "the error names the file");
    require(!runner::message(e).empty(), "the error has a message");
}

bool same_error(const runner::error& a, const runner::error& b) {
    return a.code == b.code && a.line == b.line && a.column == b.column && a.detail == b.detail;
}

// The source's chunks (at most max_rows rows each, each given back to be
// reused) against the table read_buffer gives with the source's settings,
// or its failure against read_buffer's error.
void check_source(std::string_view bytes, std::size_t max_rows, std::uint8_t keep_mask) {
    csv::reader_options defaults;
    defaults.delimiter = 0;
    const auto want = csv::read_buffer(bytes, file_name, defaults);
    runner::memory_source in(bytes);
    const std::unique_ptr<runner::source> src = runner::make_csv_source(in, file_name, {});
    auto opened = src->open();
    const auto* t = std::get_if<csv::table>(&want);
    if (std::holds_alternative<runner::error>(opened)) {
        require(t == nullptr, "the source opens what read_buffer reads");
        return;
    }
    const std::size_t columns = src->names().size();
    if (t != nullptr) require(columns == t->header.size(), "the source's header has the table's columns");
    std::vector<bool> keep(columns);
    for (std::size_t c = 0; c < columns; ++c) keep[c] = (keep_mask >> (c % 8)) & 1;
    src->keep_cells(keep);
    std::optional<runner::error> failure;
    std::unique_ptr<runner::chunk> ch;
    std::string scratch;
    std::vector<std::string_view> texts;
    std::size_t row = 0;
    while ((ch = src->next(max_rows, 1 << 20, failure, std::move(ch)))) {
        ch->locate();
        const std::size_t n = ch->rows();
        if (t != nullptr) require(row + n <= t->rows.size(), "the source's rows are the table's");
        for (std::size_t c = 0; c < columns && t != nullptr; ++c) {
            if (!keep[c]) continue;
            texts.assign(n, {});
            const bool batch = n > 0 && ch->texts(c, 0, n, texts.data());
            for (std::size_t r = 0; r < n; ++r) {
                const std::string& cell = t->rows[row + r][c];
                require(ch->at(r, c, scratch).text == cell, "a kept cell is the table's");
                if (batch) require(texts[r] == cell, "a column's texts are the table's cells");
            }
        }
        for (std::size_t r = 0; r < n && t != nullptr; ++r)
            require(ch->where(r) == t->lines[row + r], "a row's line is the table's");
        row += n;
        if (failure) break;
    }
    if (t != nullptr) {
        require(!failure, "the source reads what read_buffer reads");
        require(row == t->rows.size(), "the source hands out every row of the table");
    } else {
        require(failure.has_value(), "the source fails where read_buffer fails");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvik::fuzz::byte_reader in(data, size);
    csv::reader_options options;
    options.max_record = 16 + std::size_t{in.u8()} * 32;
    options.block_size = 4 + std::size_t{in.u8()} % (options.max_record - 3);
    options.delimiter = 0;
    const std::size_t skip = size < 2 ? size : 2;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + skip, size - skip);

    const auto blocked = csv::read_buffer(bytes, file_name, options);
    csv::reader_options whole = options;
    whole.block_size = options.max_record;
    const auto at_once = csv::read_buffer(bytes, file_name, whole);

    require(blocked.index() == at_once.index(), "the block size does not decide between table and error");
    if (const auto* t = std::get_if<csv::table>(&blocked)) {
        check_table(*t);
        const auto& u = std::get<csv::table>(at_once);
        require(t->header == u.header && t->rows == u.rows && t->lines == u.lines,
                "the same table whatever the block size");
    } else {
        const auto& e = std::get<runner::error>(blocked);
        check_error(e);
        require(same_error(e, std::get<runner::error>(at_once)), "the same error whatever the block size");
    }
    check_source(bytes, 1 + std::size_t{size > 0 ? data[0] : std::uint8_t{0}} % 7, size > 1 ? data[1] : 0xff);
    return 0;
}
