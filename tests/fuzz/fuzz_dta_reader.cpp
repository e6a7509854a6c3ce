// The runner's .dta reader on arbitrary bytes.
//
// On every input: no crash, hang or sanitizer report, and either a dataset or
// an input error with a message. A dataset has, in every variable, exactly
// one value per observation (in the vector of its kind, the other empty); no
// more observations than the file has bytes; and finite numbers only (the
// host's missing values are finite doubles from 2^1023 up): never NaN or an
// infinity, which the host cannot hold.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "dataset.h"
#include "dta/dta.h"
#include "error.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto result = runner::dta::read_buffer(bytes, file_name);
    if (const auto* d = std::get_if<runner::dataset>(&result)) {
        check_dataset(*d, size);
    } else {
        const auto& e = std::get<runner::error>(result);
        require(runner::exit_code(e.code) == runner::exit_input, "a reading failure is an input error");
        require(e.file == file_name && !runner::message(e).empty(), "the error names the file and says why");
    }
    return 0;
}
