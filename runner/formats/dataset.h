// A whole dataset in memory, as read from a .dta file (or gathered from a
// CSV file on its way to one): its variables in order, with what the .dta format keeps
// about each, and its value-label sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvik::runner {

// How a variable is stored in a .dta file.
enum class storage { int8, int16, int32, float32, float64, string, long_string };

struct column {
    std::string name;
    std::string label;
    std::string format;        // display format, e.g. "%9.0g"; empty for the writer's default
    std::string value_labels;  // the name of its value-label set, if any
    storage type = storage::float64;
    std::size_t string_width = 0;      // for storage::string, in bytes
    std::vector<double> numbers;       // numeric variables; missing values as the host's
    std::vector<std::string> strings;  // string variables
    // Its .dta characteristics (char name[key] value), key and value in the
    // file's order.
    std::vector<std::pair<std::string, std::string>> characteristics;

    bool is_string() const { return type == storage::string || type == storage::long_string; }
};

struct value_label {
    double value;  // an integer, or one of the host's extended missing values
    std::string label;
};

struct label_set {
    std::string name;
    std::vector<value_label> labels;
};

struct dataset {
    std::string file_label;
    std::vector<column> columns;
    std::vector<label_set> label_sets;
    std::size_t rows = 0;
    // When the .dta file was written (seconds since 1970, as ReadStat reads
    // the file's time stamp); -1 when unknown.
    std::int64_t time_stamp = -1;
};

}  // namespace tarvik::runner
