/*
 * Turns text and doubles into CSV cells appended to an output_buffer; delimiters and line ends are
 * left to the caller. Numbers are formatted straight into space reserved in the buffer, and a
 * missing value adds either nothing or a dot and its tag.
 */
#include "csv/csv_writer.h"

#include <algorithm>
#include <cmath>

#include "numbers.h"

namespace tarvik::runner::csv {

bool needs_quotes(std::string_view text, char delimiter) {
    for (const char c : text)
        if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
    return false;
}

void put_field(output_buffer& out, std::string_view text, char delimiter) {
    if (!needs_quotes(text, delimiter)) {
        out.put(text);
        return;
    }
    out.put('"');
    // Each pass copies up to and including the next quote, then adds a second one: a"b goes out as
    // a"" and then b.
    for (std::size_t q; (q = text.find('"')) != std::string_view::npos; text.remove_prefix(q + 1)) {
        out.put(text.substr(0, q + 1));
        out.put('"');
    }
    out.put(text);
    out.put('"');
}

namespace {

void put_value(output_buffer& out, double v, const style& s, int digits) {
    char* const start = out.reserve(32);
    char* const end = digits > 0 ? format_number(start, v, digits) : format_number(start, v);
    if (s.decimal_comma) std::replace(start, end, '.', ',');
    out.commit(end);
}

}  // namespace

void put_number(output_buffer& out, double v, const style& s) {
    if (is_missing(v)) {
        // A zero tag means there is no letter to write, so the cell stays empty.
        if (const char tag = missing_tag(v)) {
            out.put('.');
            out.put(tag);
        }
        return;
    }
    put_value(out, v, s, 0);
}

// A result the module stored as NaN or an infinity, which the host cannot
// hold, is missing like one it did not store.
void put_result(output_buffer& out, double v, const style& s) {
    if (!is_missing(v) && std::isfinite(v)) put_value(out, v, s, s.digits);
}

}  // namespace tarvik::runner::csv
