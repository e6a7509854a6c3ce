/*
 * Turns the options of the command line into one plan, or into the first error met. plan_run
 * settles the two file kinds first, because the checks on options that fit only one kind read them
 * from the plan, and builds the equation sets once those checks have passed. plan_sets splits the
 * options by set and pairs each part with its layout. Kinds are judged by name alone; the file
 * system is asked only whether both names are one file and whether INPUT can be read twice.
 */
#include "prepare/run_plan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "formats/dta/dta.h"
#include "prepare/binding.h"

namespace tarvik::runner {
namespace {

namespace fs = std::filesystem;

// The lambda takes an unsigned char because std::tolower is undefined for the negative values a
// plain char can hold.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool is_null_device(const std::string& name) {
#ifdef _WIN32
    // Device names ignore case on Windows, so NUL and Nul match too; elsewhere the path is
    // compared as it is.
    return lower(name) == "nul";
#else
    return name == "/dev/null";
#endif
}

std::variant<file_format, error> format_of(const std::string& name) {
    // Tested before the extension, as these names have none and would end as unknown_extension.
    if (name == "-" || is_null_device(name)) return file_format::csv;
    const std::string ext = lower(fs::path(name).extension().string());
    if (ext == ".csv" || ext == ".txt" || ext == ".tsv") return file_format::csv;
    if (ext == ".dta") {
        if (!dta::available()) return file_error(errc::no_dta_support, name);
        return file_format::dta;
    }
    return file_error(errc::unknown_extension, name);
}

std::variant<std::vector<set_plan>, error> plan_sets(const options& opts) {
    auto per_set = set_options(opts);
    if (error* e = std::get_if<error>(&per_set)) return std::move(*e);
    std::vector<set_plan> sets;
    for (options& o : std::get<std::vector<options>>(per_set)) {
        auto l = layout_for(o);
        if (error* e = std::get_if<error>(&l)) return std::move(*e);
        // o is moved away only here, after layout_for has read it.
        sets.push_back({std::move(o), std::get<layout::call_layout>(std::move(l))});
    }
    return sets;
}

std::variant<run_plan, error> plan_run(const options& opts) {
    run_plan plan;
    const auto in_format = format_of(opts.input);
    if (const error* e = std::get_if<error>(&in_format)) return *e;
    const auto out_format = format_of(opts.output);
    if (const error* e = std::get_if<error>(&out_format)) return *e;
    plan.input = std::get<file_format>(in_format);
    plan.output = std::get<file_format>(out_format);
    if (opts.input != "-" && opts.output != "-") {
        std::error_code ec;
        // With an error_code, equivalent returns false instead of throwing when a name cannot be
        // resolved, as for an OUTPUT not created yet. Two names that reach one existing file
        // through a link are refused.
        if (fs::equivalent(opts.input, opts.output, ec)) return file_error(errc::same_file, opts.output);
    }
    if (opts.digits != 0 && !plan.csv_out())
        return file_error(errc::usage, opts.output, "--digits applies to CSV output; a .dta file keeps every digit");
    if (opts.decimal_separator != options::decimal::by_delimiter && !plan.csv_out())
        return file_error(errc::usage, opts.output,
                          "--decimal-comma and --decimal-point apply to CSV output; a .dta file holds numbers");
    if (!plan.csv_in() && (opts.skip_lines || opts.skip_after_header || opts.text_encoding != text_encoding::utf8))
        return file_error(errc::usage, opts.input,
                          "--skip, --skip-after-header and --encoding apply to a CSV input; a .dta file has none of "
                          "those");
    if (opts.keep_extended_missing && (plan.csv_in() || !plan.csv_out()))
        return file_error(errc::usage, opts.output,
                          "--keep-extended-missing applies to a .dta INPUT written as CSV (CSV to CSV copies the "
                          "cells as they are; a .dta OUTPUT keeps them)");
    if (opts.codes && (plan.csv_in() || !plan.csv_out()))
        return file_error(errc::usage, opts.output,
                          "--codes applies to a .dta INPUT written as CSV (a .dta OUTPUT keeps the codes and their "
                          "labels)");
    auto sets = plan_sets(opts);
    if (error* e = std::get_if<error>(&sets)) return std::move(*e);
    plan.sets = std::get<std::vector<set_plan>>(std::move(sets));
    // --change reads INPUT twice: the tests of every id first, then the run.
    if (!opts.change_id.empty()) {
        std::error_code ec;
        // A missing INPUT passes this test: only something that exists and is not a regular file,
        // such as a named pipe or a folder, is refused along with standard input.
        if (opts.input == "-" || (fs::exists(opts.input, ec) && !fs::is_regular_file(opts.input, ec)))
            return file_error(errc::usage, opts.input == "-" ? "standard input" : opts.input,
                              "--change reads INPUT twice (the tests of each id first, then the run), which a pipe "
                              "or standard input cannot be: save it to a file and name the file as INPUT");
    }
    return plan;
}

}  // namespace tarvik::runner
