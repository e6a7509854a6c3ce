// Stata .dta files, read and written with ReadStat, chunk by chunk. A build
// without ReadStat (TARVIK_WITH_DTA=OFF) keeps these entry points, which then
// answer errc::no_dta_support.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formats/byte_io.h"
#include "formats/dataset.h"
#include "common/error.h"

namespace tarvik::runner::dta {

// Whether this build reads and writes .dta files.
bool available();

// The longest text of a characteristic (char var[key] text), in bytes.
inline constexpr std::size_t max_characteristic = 67784;

// The widest fixed-width string variable; longer strings are long strings.
inline constexpr std::size_t max_fixed_string = 2045;

// The most variables a .dta file holds (format 119, as the host's largest
// edition opens it).
inline constexpr std::size_t max_variables = 120000;

// Consecutive observations of a .dta file: for each variable, its values for
// the chunk's rows (numbers for a numeric variable, strings for a string
// variable, the other vector empty).
struct chunk {
    std::size_t first = 0;  // the first row's observation index, from 0
    std::size_t rows = 0;
    std::vector<std::vector<double>> numbers;  // missing values as the host's
    std::vector<std::vector<std::string>> strings;
};

// Reads a .dta file chunk by chunk, in memory bounded by the chunk, not by
// the file: open() parses the metadata alone (variables, labels, formats,
// value labels, the observation count, and, from format 117 on, the
// variables' characteristics, which ReadStat's parser passes over), and each next() parses one window
// of observations. The byte source must be able to seek, and must outlive
// the reader. Never throws.
class reader {
public:
    // The budget for one chunk's values, in bytes: a chunk holds fewer rows
    // than asked when its variables are wide.
    static constexpr std::size_t chunk_bytes = std::size_t{4} << 20;

    static std::variant<std::unique_ptr<reader>, error> open(byte_source& in, const std::string& file_name);
    virtual ~reader() = default;

    // The variables and value labels, the observation count in rows; the
    // columns hold no values.
    virtual const dataset& metadata() const = 0;
    // The next chunk of up to max_rows observations (fewer when the chunk
    // budget asks for it) into out: false at the end, or with failure set.
    virtual bool next(std::size_t max_rows, chunk& out, std::optional<error>& failure) = 0;
};

// For each variable, all its values when it is written as long strings
// (strL); empty for the others.
using long_strings = std::vector<std::vector<std::string>>;

// Writes a .dta file as its observations come: begin() with the variables
// (their types, string widths, labels, formats and value-label names; no
// values), the value-label sets, the dataset's label and the observation
// count in rows; then each observation, variable by variable; then finish().
// Each variable's characteristics are written with it (ReadStat's writer
// has none of its own: they are put into the bytes it writes, before the
// first of them reaches the output buffer).
// Bytes go to the output buffer as they are written. A string variable of
// storage::long_string, or wider than a fixed-width string can be, is
// written as long strings (strL), which the file's header must measure: all
// its values are given to begin() in longs (text() then takes the row's, and
// ignores its value). Numeric missing values are written as the same system
// or extended missing values. After a failure every call answers false, and
// failure() says what went wrong.
class writer {
public:
    static std::variant<std::unique_ptr<writer>, error> begin(const dataset& layout, output_buffer& out,
                                                              const std::string& file_name,
                                                              const long_strings& longs = {});
    virtual ~writer() = default;

    virtual bool begin_row() = 0;
    virtual bool number(std::size_t column, double value) = 0;
    virtual bool text(std::size_t column, std::string_view value) = 0;
    virtual bool end_row() = 0;
    // After the last observation: writes what follows them.
    virtual std::optional<error> finish() = 0;
    virtual error failure() const = 0;
};

// The whole .dta file held in bytes, gathered from the chunk reader: its
// variables (types, labels, formats, value labels) and observations, or the
// error that stopped ReadStat. Never throws; never reads outside bytes. When
// given, on_variables is called once every variable is known and before any
// value is read (with the dataset's variables, holding no values yet); its
// error stops the reading there and is returned.
using variables_check = std::function<std::optional<error>(const dataset&)>;
std::variant<dataset, error> read_buffer(std::string_view bytes, const std::string& file_name,
                                         const variables_check& on_variables = {});

// Writes a whole dataset as a .dta file to out through the writer; a string
// variable is as wide as its longest value (at least string_width).
std::optional<error> write(const dataset& data, output_buffer& out, const std::string& file_name);

}  // namespace tarvik::runner::dta
