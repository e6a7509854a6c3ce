#include "binding.h"

#include <algorithm>
#include <optional>
#include <string>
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

// "the columns are: a, b, c", cut after a few hundred characters with the
// count of those left out, so that a file of many columns (or one that is
// not CSV at all) gives a message of one readable line.
std::string column_list(const std::vector<std::string>& names) {
    constexpr std::size_t limit = 300;
    std::string out = "the columns are: ";
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name = printable(names[i]);
        // The length is measured from after the heading. With 290 characters listed, a name of 12
        // would make 302, over 300, so it and all after it are only counted. If the very first
        // name is too long, none is shown, only the count.
        if (out.size() - start + name.size() > limit) {
            out += (i ? ", ... and " : "") + std::to_string(names.size() - i) + " more (" +
                   std::to_string(names.size()) + " columns)";
            return out;
        }
        out += (i ? ", " : "") + name;
    }
    return out;
}

// Two inputs bound to one column (--fvc fev1) would serve the module the
// same values twice: refused, naming both.
std::optional<error> bound_twice(const source& src, const binding& b) {
    for (std::size_t j = 0; j < b.column.size(); ++j)
        for (std::size_t k = j + 1; k < b.column.size(); ++k)
            if (b.column[j] != binding::absent && b.column[j] == b.column[k]) {
                error e = at_column(src, errc::usage, b.column[j]);
                e.detail = "given for both the " + std::string(layout::input_names[j]) + " (" + option_for(j) +
                           ") and the " + std::string(layout::input_names[k]) + " (" + option_for(k) +
                           ") column; name another column for one of them";
                return e;
            }
    return std::nullopt;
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
            // Text is read for sex; under 2022 the ethnic group is not used,
            // and text there is served as missing.
            const bool text_allowed = j == sex_var || (j == ethnic_var && year_2022);
            if (!text_allowed && src.is_string_variable(b.column[j]))
                return at_column(src, errc::string_variable, b.column[j]);
            continue;
        }
        const bool may_be_absent = !opts.named[j] && (j == ratio_var || (j == ethnic_var && year_2022));
        if (may_be_absent) continue;
        error e = file_error(errc::missing_column, src.file(),
                             "name the " + std::string(layout::input_names[j]) + " column with " + option_for(j) +
                                 "; " + column_list(names));
        e.column_name = opts.columns[j];
        return e;
    }
    if (auto e = bound_twice(src, b)) return *e;
    // FEV1/FVC is computed only from the two volumes, which are required.
    if (b.ratio_computed() && opts.tell)
        opts.tell("tarvik: " + src.file() + ": no column \"" + opts.columns[ratio_var] +
                  "\": FEV1/FVC computed as " + names[b.column[fev1_var]] + " / " + names[b.column[fvc_var]]);
    return b;
}

}  // namespace tarvik::runner
