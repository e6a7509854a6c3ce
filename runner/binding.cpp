#include "binding.h"

#include <algorithm>
#include <vector>

#include "numbers.h"

namespace tarvik::runner {

std::string option_for(std::size_t j) {
    std::string o = "--" + std::string(layout::input_names[j]);
    std::replace(o.begin(), o.end(), '_', '-');
    return o;
}

namespace {

error at_column(const source& src, errc code, std::size_t index) {
    const auto& names = src.names();
    return error{code, src.file(), src.header_line(), static_cast<int>(index) + 1, names[index], {}, {}, {}};
}

// Finds `wanted` among the names: the one exact match, or else the one that
// matches but for case and surrounding spaces. absent when none does.
std::variant<std::size_t, error> find_column(const source& src, const std::string& wanted, std::size_t j) {
    const auto& names = src.names();
    std::vector<std::size_t> exact, loose;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == wanted)
            exact.push_back(i);
        else if (equal_ignoring_case(trimmed(names[i]), trimmed(wanted)))
            loose.push_back(i);
    }
    if (exact.size() > 1) {
        error e = at_column(src, errc::duplicate_column, exact[1]);
        e.detail = "also column " + std::to_string(exact[0] + 1);
        return e;
    }
    if (exact.size() == 1) return exact[0];
    if (loose.size() > 1) {
        error e = file_error(errc::ambiguous_column, src.file());
        e.line = src.header_line();
        e.detail = "columns \"" + names[loose[0]] + "\" (" + std::to_string(loose[0] + 1) + ") and \"" +
                   names[loose[1]] + "\" (" + std::to_string(loose[1] + 1) + ") both match \"" + wanted +
                   "\" but for case and spaces; name the " + std::string(layout::input_names[j]) +
                   " column exactly with " + option_for(j);
        return e;
    }
    if (loose.size() == 1) return loose[0];
    return binding::absent;
}

}  // namespace

std::variant<binding, error> bind_columns(const source& src, const options& opts) {
    const auto& names = src.names();
    binding b;
    for (std::size_t k = 0; k < b.result_names.size(); ++k)
        b.result_names[k] = opts.prefix + std::string(layout::output_names[k]);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (std::find(b.result_names.begin(), b.result_names.end(), names[i]) != b.result_names.end())
            return at_column(src, errc::result_column_exists, i);

    const bool year_2022 = opts.equations == "2022";
    for (std::size_t j = 0; j < b.column.size(); ++j) {
        auto found = find_column(src, opts.columns[j], j);
        if (error* e = std::get_if<error>(&found)) return std::move(*e);
        b.column[j] = std::get<std::size_t>(found);
        if (b.column[j] != binding::absent) {
            if (j != sex_var && src.is_string_variable(b.column[j]))
                return at_column(src, errc::string_variable, b.column[j]);
            continue;
        }
        const bool may_be_absent = !opts.named[j] && (j == ratio_var || (j == ethnic_var && year_2022));
        if (may_be_absent) continue;
        std::string found_names;
        for (std::size_t i = 0; i < names.size(); ++i) found_names += (i ? ", " : "") + names[i];
        error e = file_error(errc::missing_column, src.file(),
                             "name the " + std::string(layout::input_names[j]) + " column with " + option_for(j) +
                                 "; the columns are: " + found_names);
        e.column_name = opts.columns[j];
        return e;
    }
    // FEV1/FVC is computed only from the two volumes, which are required.
    if (b.ratio_computed())
        b.notes.push_back("tarvik: " + src.file() + ": no column \"" + opts.columns[ratio_var] +
                          "\": FEV1/FVC computed as " + names[b.column[fev1_var]] + " / " + names[b.column[fvc_var]]);
    return b;
}

}  // namespace tarvik::runner
