// Stata .dta files, read and written with ReadStat. A build without ReadStat
// (TARVIK_WITH_DTA=OFF) keeps these entry points, which then answer
// errc::no_dta_support.
#pragma once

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
// throws; never reads outside bytes.
std::variant<dataset, error> read_buffer(std::string_view bytes, const std::string& file_name);

// Writes data as a .dta file to out. Numeric missing values are written as the
// same system or extended missing values.
std::optional<error> write(const dataset& data, output_buffer& out, const std::string& file_name);

}  // namespace tarvik::runner::dta
