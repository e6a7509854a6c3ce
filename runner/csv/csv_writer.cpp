#include "csv/csv_writer.h"

#include "numbers.h"

namespace tarvik::runner::csv {

bool needs_quotes(std::string_view text) { return text.find_first_of(",\"\r\n") != std::string_view::npos; }

void put_field(output_buffer& out, std::string_view text) {
    if (!needs_quotes(text)) {
        out.put(text);
        return;
    }
    out.put('"');
    for (std::size_t q; (q = text.find('"')) != std::string_view::npos; text.remove_prefix(q + 1)) {
        out.put(text.substr(0, q + 1));
        out.put('"');
    }
    out.put(text);
    out.put('"');
}

void put_number(output_buffer& out, double v) {
    if (is_missing(v)) {
        if (const char tag = missing_tag(v)) {
            out.put('.');
            out.put(tag);
        }
        return;
    }
    out.commit(format_number(out.reserve(32), v));
}

void put_result(output_buffer& out, double v) {
    if (!is_missing(v)) out.commit(format_number(out.reserve(32), v));
}

}  // namespace tarvik::runner::csv
