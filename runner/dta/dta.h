// Stata .dta files, read and written with ReadStat. A build without ReadStat
// (TARVIK_WITH_DTA=OFF) keeps these entry points, which then answer
// errc::no_dta_support.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "byte_io.h"
#include "dataset.h"
#include "error.h"

namespace tarvik::runner::dta {

// Whether this build reads and writes .dta files.
bool available();

// The whole .dta file held in bytes: its variables (types, labels, formats,
// value labels) and observations, or the error that stopped ReadStat. Never
// throws; never reads outside bytes. When given, on_variables is called once
// every variable is known and before any value is read (with the dataset's
// variables, holding no values yet); its error stops the reading there and
// is returned.
using variables_check = std::function<std::optional<error>(const dataset&)>;
std::variant<dataset, error> read_buffer(std::string_view bytes, const std::string& file_name,
                                         const variables_check& on_variables = {});

// Writes data as a .dta file to out. Numeric missing values are written as the
// same system or extended missing values.
std::optional<error> write(const dataset& data, output_buffer& out, const std::string& file_name);

}  // namespace tarvik::runner::dta
