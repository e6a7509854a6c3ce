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
// same error at the same place.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "formats/csv/csv_reader.h"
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
    return 0;
}
