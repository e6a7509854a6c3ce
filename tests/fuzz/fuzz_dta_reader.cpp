// The runner's .dta reader on arbitrary bytes.
//
// On every input: no crash, hang or sanitizer report, and either a dataset or
// an input error with a message. A dataset has, in every variable, exactly
// one value per observation (in the vector of its kind, the other empty); no
// more observations than the file has bytes; and finite numbers only (the
// host's missing values are finite doubles from 2^1023 up): never NaN or an
// infinity, which the host cannot hold. The same file read again in small
// chunks (1 to 5 observations, by the input's size) gives the same values,
// chunk after chunk in order. What was read is written again with the .dta
// writer (whose ReadStat crashed on a damaged file's variable without a
// name): it refuses with a .dta writing error, or writes a file that reads
// back with as many variables and observations.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "formats/dataset.h"
#include "formats/dta/dta.h"
#include "common/error.h"
#include "fuzz_support.h"

namespace {

namespace runner = tarvik::runner;
using tarvik::fuzz::require;

const std::string file_name = "fuzz.dta";

void check_dataset(const runner::dataset& d, std::size_t size) {
    require(d.rows <= size, "no more observations than bytes");
    for (const runner::column& c : d.columns) {
        const std::size_t values = c.is_string() ? c.strings.size() : c.numbers.size();
        const std::size_t others = c.is_string() ? c.numbers.size() : c.strings.size();
        require(values == d.rows && others == 0, "one value per observation in every variable");
        for (const double v : c.numbers)
            require(std::isfinite(v), "numbers are finite (a missing value is a finite double)");
    }
    for (const runner::label_set& s : d.label_sets)
        for (const runner::value_label& l : s.labels)
            require(std::isfinite(l.value), "value labels are on finite values");
}

// The chunk reader with windows of a few observations: contiguous chunks, no
// larger than asked, that hold the dataset's values bit for bit.
void check_chunks(std::string_view bytes, const runner::dataset& d) {
    runner::memory_source in(bytes);
    auto opened = runner::dta::reader::open(in, file_name);
    require(std::holds_alternative<std::unique_ptr<runner::dta::reader>>(opened), "the file opens again");
    auto& r = *std::get<std::unique_ptr<runner::dta::reader>>(opened);
    const std::size_t ask = 1 + bytes.size() % 5;
    runner::dta::chunk c;
    std::optional<runner::error> failure;
    std::size_t next = 0;
    while (r.next(ask, c, failure)) {
        require(c.first == next && c.rows >= 1 && c.rows <= ask, "chunks follow each other, as large as asked");
        for (std::size_t j = 0; j < d.columns.size(); ++j) {
            const runner::column& col = d.columns[j];
            for (std::size_t i = 0; i < c.rows; ++i) {
                if (col.is_string()) {
                    require(c.strings[j][i] == col.strings[next + i], "the same string in a chunk");
                } else {
                    const double a = c.numbers[j][i], b = col.numbers[next + i];
                    require(std::memcmp(&a, &b, sizeof a) == 0, "the same number in a chunk");
                }
            }
        }
        next += c.rows;
    }
    require(!failure && next == d.rows, "the chunks hold every observation");
}

void check_written(const runner::dataset& d) {
    runner::output_buffer out;
    if (const auto e = runner::dta::write(d, out, "again.dta")) {
        require(e->code == runner::errc::cannot_write_dta, "a dataset read is written, or refused as .dta");
        return;
    }
    const auto again = runner::dta::read_buffer(out.contents(), "again.dta");
    const auto* back = std::get_if<runner::dataset>(&again);
    require(back != nullptr, "what is written reads back");
    require(back->rows == d.rows && back->columns.size() == d.columns.size(),
            "as many variables and observations read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto result = runner::dta::read_buffer(bytes, file_name);
    if (const auto* d = std::get_if<runner::dataset>(&result)) {
        check_dataset(*d, size);
        check_chunks(bytes, *d);
        check_written(*d);
    } else {
        const auto& e = std::get<runner::error>(result);
        require(runner::exit_code(e.code) == runner::exit_input, "a reading failure is an input error");
        require(e.file == file_name && !runner::message(e).empty(), "the error names the file and says why");
    }
    return 0;
}
