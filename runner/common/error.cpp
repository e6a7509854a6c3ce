/*
 * Turns an error value into the lines shown to the user and into the exit status of the process.
 * message() joins the file, the place, the fixed text of the code, the detail and the value, in
 * that order, and lines_of() calls it for the error, its further errors and its remarks. All of
 * this text passes through append_printable on the way, so that a control byte can't break a line.
 * A new errc needs a case in both what() and exit_code(), or it reads as plain "error" and exits
 * with exit_other.
 */
#include "common/error.h"

#include <cstdio>

namespace tarvik::runner {
namespace {

// The message's main text for each kind of error.
std::string what(const error& e) {
    // An empty text means that the detail carries the whole message, and message() then leaves out
    // the separator. With no default label, a compiler that warns about unhandled enumerators can
    // point at a code without a case.
    switch (e.code) {
        case errc::usage: return "";
        case errc::unknown_extension:
            return "unknown file type (name a .csv, .txt, .tsv or .dta file, or '-' for CSV on standard input or "
                   "output)";
        case errc::same_file: return "OUTPUT is the same file as INPUT; name another file";
        case errc::no_dta_support: return "this build has no .dta support; use CSV";
        case errc::cannot_open_input: return "cannot open";
        case errc::cannot_read_input: return "cannot read";
        case errc::empty_input: return e.detail.empty() ? "no header line: the file is empty" : "no header line";
        case errc::no_data: return "no data";
        case errc::binary_input: return "not a text file";
        case errc::unterminated_quote: return "a quoted field that never ends (its opening quote is here)";
        case errc::bad_quote: return "malformed quoted field";
        case errc::record_too_long: return "record too long";
        case errc::wrong_field_count: return "wrong number of fields";
        case errc::missing_column: return "no column \"" + e.column_name + "\"";
        case errc::duplicate_column: return "this column name appears more than once";
        case errc::result_column_exists: return "the input already has this result column (an earlier run's?): give --replace to compute it again, or rename or drop it";
        case errc::not_a_number: return "not a number";
        case errc::too_many_bad_cells: return "";
        case errc::number_out_of_range:
            return "number out of range: magnitudes from 8.98e307 up are the host's missing values";
        case errc::implausible_units: return "";
        case errc::not_a_date: return "not a date (YYYY-MM-DD, such as 2026-03-01)";
        case errc::not_a_date_variable:
            return "not a daily date: a .dta date is a Stata daily date (display format %td; from a %tc "
                   "date-time, dofc() makes one); the display format here is";
        case errc::no_results: return "no observation has results";
        case errc::test_before_birth: return "the test date is before the birth date";
        case errc::not_utf8: return "text that is not UTF-8";
        case errc::nul_byte: return "a NUL byte, which a .dta string cannot hold";
        case errc::ambiguous_column: return "";
        case errc::string_variable: return "a string variable, where a number is required";
        case errc::bad_dta: return "not a readable .dta file";
        case errc::too_many_rows: return "too many observations";
        case errc::cannot_load_plugin: return "cannot load the plugin";
        case errc::missing_entry_point: return "not a plugin for this host";
        case errc::plugin_version: return "wrong plugin interface version";
        case errc::module_release: return "a module of another release";
        case errc::plugin_status: return "the plugin failed";
        case errc::cannot_write_output: return "cannot write";
        case errc::cannot_write_dta: return "cannot write the .dta file";
        case errc::out_of_memory: return "out of memory";
        case errc::internal: return "internal error";
    }
    return "error";
}

// Appends c, or \xNN for a control byte, so that a message stays one line.
void append_printable(std::string& out, char c) {
    // Plain char may be signed, which would make the bytes of UTF-8 letters negative and so below
    // 0x20; as unsigned they pass through unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
        out += c;
        return;
    }
    // An escape such as \x0a is four characters and the terminating NUL, so 8 bytes are enough.
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", u);
    out += buf;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) append_printable(out, c);
    return out;
}

std::string quoted_value(std::string_view v) {
    constexpr std::size_t limit = 60;
    std::string out = "\"";
    for (std::size_t i = 0; i < v.size() && i < limit; ++i) {
        // Escaping the backslash keeps a cell that spells out \x0a apart from one that holds a
        // newline: the first is shown as \\x0a, the second as \x0a.
        if (v[i] == '"' || v[i] == '\\') out += '\\';
        append_printable(out, v[i]);
    }
    // The limit counts bytes of the value, not of the escaped text: 60 control bytes take 240
    // characters and get no dots.
    if (v.size() > limit) out += "...";
    out += '"';
    return out;
}

std::string message(const error& e) {
    std::string out;
    if (!e.file.empty()) out.append(e.file).append(": ");
    if (e.line > 0) out.append("line ").append(std::to_string(e.line));
    // The name is shown here only beside a column number, so an error that has just the name needs
    // it in its text, as missing_column does.
    if (e.column > 0) {
        if (e.line > 0) out.append(", ");
        out.append("column ");
        if (!e.column_name.empty()) out.append("\"").append(e.column_name).append("\" ");
        out.append("(").append(std::to_string(e.column)).append(")");
    }
    if (e.line > 0 || e.column > 0) out += ": ";
    const std::string main = what(e);
    out += main;
    if (!e.detail.empty()) {
        if (!main.empty()) out += ": ";
        out += e.detail;
    }
    // One line whatever the parts hold (a library's message may quote the
    // bytes it choked on).
    std::string line = printable(out);
    // For these two codes an empty value is still shown, as "", since the emptiness may be what is
    // wrong; other codes leave it out. quoted_value() does its own escaping, so it can be added
    // after printable().
    if (!e.value.empty() || e.code == errc::not_a_number || e.code == errc::not_a_date) line += ": " + quoted_value(e.value);
    return line;
}

std::string message(const remark& r) {
    std::string out;
    if (!r.file.empty()) out.append(r.file).append(": ");
    out += r.text;
    return printable(out);
}

std::vector<std::string> lines_of(const error& e) {
    std::vector<std::string> lines{message(e)};
    // This goes one level deep: the further errors and remarks held by one of these aren't
    // printed.
    for (const error& more : e.more) lines.push_back(message(more));
    for (const remark& r : e.remarks) lines.push_back(message(r));
    return lines;
}

int exit_code(errc code) {
    switch (code) {
        case errc::usage:
        case errc::unknown_extension:
        case errc::same_file:
        case errc::no_dta_support: return exit_usage;
        case errc::cannot_open_input:
        case errc::cannot_read_input:
        case errc::empty_input:
        case errc::no_data:
        case errc::binary_input:
        case errc::unterminated_quote:
        case errc::bad_quote:
        case errc::record_too_long:
        case errc::wrong_field_count:
        case errc::missing_column:
        case errc::duplicate_column:
        case errc::result_column_exists:
        case errc::not_a_number:
        case errc::too_many_bad_cells:
        case errc::number_out_of_range:
        case errc::implausible_units:
        case errc::not_a_date:
        case errc::not_a_date_variable:
        case errc::test_before_birth:
        case errc::no_results:
        case errc::not_utf8:
        case errc::nul_byte:
        case errc::ambiguous_column:
        case errc::string_variable:
        case errc::bad_dta:
        case errc::too_many_rows: return exit_input;
        case errc::cannot_load_plugin:
        case errc::missing_entry_point:
        case errc::plugin_version:
        case errc::module_release:
        case errc::plugin_status: return exit_plugin;
        case errc::cannot_write_output:
        case errc::cannot_write_dta: return exit_output;
        case errc::out_of_memory:
        case errc::internal: return exit_other;
    }
    // Reached only by a value that is no enumerator, as each one has its case above.
    return exit_other;
}

}  // namespace tarvik::runner
