// The .dta entry points in a build without ReadStat.
#include "formats/dta/dta.h"

namespace tarvik::runner::dta {
namespace {
// Shared by the four failing entry points below, so they all report the same code with the
// caller's file name.
error no_support(const std::string& file_name) { return file_error(errc::no_dta_support, file_name); }
}  // namespace

bool available() { return false; }

// Fails before touching the source, so its position does not move.
std::variant<std::unique_ptr<reader>, error> reader::open(byte_source&, const std::string& file_name) {
    return no_support(file_name);
}

// The output buffer stays untouched.
std::variant<std::unique_ptr<writer>, error> writer::begin(const dataset&, output_buffer&,
                                                           const std::string& file_name, const long_strings&) {
    return no_support(file_name);
}

// The variables check is never called.
std::variant<dataset, error> read_buffer(std::string_view, const std::string& file_name, const variables_check&) {
    return no_support(file_name);
}

// A filled optional means failure here, even for an empty dataset.
std::optional<error> write(const dataset&, output_buffer&, const std::string& file_name) {
    return no_support(file_name);
}

}  // namespace tarvik::runner::dta
