// The columns bound once, from the header: where each of the seven inputs
// comes from, and the names of the twelve results.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "error.h"
#include "options.h"
#include "source.h"
#include "variable_layout.h"

namespace tarvik::runner {

inline constexpr std::size_t age_var = 0;  // indices into the seven inputs
inline constexpr std::size_t sex_var = 1;
inline constexpr std::size_t height_var = 2;
inline constexpr std::size_t ethnic_var = 3;
inline constexpr std::size_t fev1_var = 4;
inline constexpr std::size_t fvc_var = 5;
inline constexpr std::size_t ratio_var = 6;

struct binding {
    static constexpr std::size_t absent = static_cast<std::size_t>(-1);
    // For each input, its column in the source, or absent: FEV1/FVC computed
    // from FEV1 and FVC, or (under 2022) no ethnic column.
    std::array<std::size_t, layout::input_count> column{};
    std::array<std::string, layout::output_count> result_names;  // the prefix, then the name
    std::vector<std::string> notes;  // what the user is to be told of the binding
    bool ratio_computed() const { return column[ratio_var] == absent; }
};

// The option that names input j, e.g. "--fev1-fvc".
std::string option_for(std::size_t j);

// Matches the seven inputs among the source's names (exactly first, then but
// for case and the spaces around them), and checks that no result column is
// there already and that no input is a string variable (but sex).
std::variant<binding, error> bind_columns(const source& src, const options& opts);

}  // namespace tarvik::runner
