// The runner's one error model: what went wrong, and where.
//
// Every failure the runner reports is an `error` value of a closed set of
// codes, passed back up to the command line, which prints its lines
// (lines_of) and exits with exit_code(e.code). What goes with a failure but
// is none (the way out, the reasons behind it) is a remark of its own kind,
// with no code and no bearing on the exit status. Nothing in the readers,
// writers or the pipeline throws past its own entry point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::runner {

enum class errc {
    // usage: the command line itself cannot be run
    usage,              // a bad option or argument
    unknown_extension,  // INPUT or OUTPUT is neither .csv nor .dta
    same_file,          // OUTPUT names INPUT
    no_dta_support,     // a .dta file in a build without ReadStat
    // input: the dataset cannot be read or used
    cannot_open_input,
    cannot_read_input,
    empty_input,  // no header line
    no_data,      // a header and no data lines
    binary_input,  // a workbook, an archive or another file that is not text
    unterminated_quote,
    bad_quote,  // a quote inside an unquoted field, or text after a closing quote
    record_too_long,
    wrong_field_count,
    missing_column,        // a required column is not in the input
    duplicate_column,      // a required column appears twice
    ambiguous_column,      // two columns match a required name but for case and spaces
    result_column_exists,  // the input already has one of the result columns
    not_a_number,
    too_many_bad_cells,  // the run stopped at the last bad cell it reports (the cells themselves are errors of their own)
    number_out_of_range,  // a number the host would take for a missing value
    implausible_units,  // a finding of the checks: values no subject can have, unknown codes, measures that disagree
    not_a_date,         // a date cell that is no ISO 8601 date, or a test date before the birth date
    not_a_date_variable,  // a .dta date column that is not a daily date
    test_before_birth,  // a test date before the birth date of its row
    no_results,         // no observation of the run has results
    not_utf8,           // text bound for a .dta file that is not UTF-8
    nul_byte,           // text bound for a .dta file that holds a NUL byte
    string_variable,  // a .dta string variable where a number is required
    bad_dta,          // ReadStat cannot parse the file
    too_many_rows,
    // plugin: the module cannot be loaded or fails
    cannot_load_plugin,
    missing_entry_point,
    plugin_version,
    module_release,  // a module of another release, or one that cannot say which
    plugin_status,
    // output: the result cannot be written
    cannot_write_output,
    cannot_write_dta,
    // anything else
    out_of_memory,
    internal,  // an exception no part of the run expected
};

// A line that goes with an error without being one.
struct remark {
    enum class kind {
        hint,    // the way out: what to give or change
        reason,  // why: e.g. the rows without results, by reason
    };
    kind what = kind::hint;
    std::string file;  // the file it concerns, as named on the command line; empty for none
    std::string text;
};

struct error {
    errc code = errc::usage;
    std::string file;         // the file it concerns, as named on the command line
    std::int64_t line = 0;    // line (CSV) or observation (.dta) number, 0 if none
    int column = 0;           // column number from 1, 0 if none
    std::string column_name;  // the column's name, if known
    std::string value;        // the offending value, if any
    std::string detail;       // the rest of the message
    std::vector<error> more;  // further errors of the same run, each reported on its own line
    std::vector<remark> remarks;  // after the errors, each on its own line
};

// A remark about a file.
inline remark hint_for(std::string file, std::string text) {
    return {remark::kind::hint, std::move(file), std::move(text)};
}
inline remark reason_for(std::string file, std::string text) {
    return {remark::kind::reason, std::move(file), std::move(text)};
}

// An error about a whole file.
inline error file_error(errc code, std::string file, std::string detail = {}) {
    error e;
    e.code = code;
    e.file = std::move(file);
    e.detail = std::move(detail);
    return e;
}

// One line, e.g.
//   subjects.csv: line 7, column "height" (3): not a number: "1,70"
std::string message(const error& e);
// "subjects.csv: give --skip-after-header 1", as one line.
std::string message(const remark& r);
// Every line of an error as the command line prints them: the error, the
// further errors, then the remarks.
std::vector<std::string> lines_of(const error& e);

// Text from a file as it is shown on one line of standard error: each control
// byte as \xNN, so that none drives the terminal or starts a line.
std::string printable(std::string_view text);
// A value from a file as shown: quoted, escaped as printable() does (and its
// quotes and backslashes too), cut short when long.
std::string quoted_value(std::string_view v);

// The process exit status for an error:
//   2 usage, 3 input, 4 plugin, 5 output, 1 anything else.
int exit_code(errc code);

// Exit statuses, for the help text and the README.
inline constexpr int exit_usage = 2;
inline constexpr int exit_input = 3;
inline constexpr int exit_plugin = 4;
inline constexpr int exit_output = 5;
inline constexpr int exit_other = 1;

}  // namespace tarvik::runner
