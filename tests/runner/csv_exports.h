// Writing a table out as the CSV files people export (other delimiters,
// decimal commas, byte-order marks, encodings, preambles, units rows), and
// reading the results back out of an output, for the end-to-end tests that
// compare such a file with its plain twin.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tool.h"

namespace tarvik::testing {

// examples/subjects.csv as a table.
inline runner::csv::table example() { return parse_csv(read_file(std::string(TARVIK_EXAMPLES_DIR) + "/subjects.csv")); }


// How a table is written out as a CSV file.
struct export_style {
    char delimiter = ',';
    bool decimal_comma = false;  // numbers with a comma for the point
    bool bom = false;
    bool crlf = false;
    std::map<std::string, std::string> renamed;                          // header names
    std::map<std::string, std::function<std::string(std::string)>> cells;  // by column
    std::vector<std::string> dropped;                                    // columns left out
    // Part two of the shapes exports take.
    std::string line_end{};        // instead of LF or CRLF: "\r" alone, say
    std::string before{};          // lines before the header: "sep=;", a preamble
    std::string after_header{};    // lines after it: a row of units
    std::string empty_number{};    // what an empty number cell is written as: "#NV"
    bool stray_quotes = false;     // a quote in a field is written as it is, unquoted
    enum class text { utf8, utf16le, utf16be, cp1252 } encoding = text::utf8;
};

// UTF-8 text in another encoding (its characters all below U+10000; those
// of Windows-1252 below U+0100).
inline std::string encoded(const std::string& utf8, export_style::text e) {
    if (e == export_style::text::utf8) return utf8;
    std::vector<char32_t> cps;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
        char32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : b & 0x0F;
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        cps.push_back(cp);
        i += static_cast<std::size_t>(n);
    }
    std::string out;
    if (e == export_style::text::cp1252) {
        for (const char32_t cp : cps) out += cp == 0x20AC ? '\x80' : static_cast<char>(cp);  // the euro sign
        return out;
    }
    const bool le = e == export_style::text::utf16le;
    out = le ? "\xFF\xFE" : "\xFE\xFF";
    for (const char32_t cp : cps) {
        const char lo = static_cast<char>(cp & 0xFF), hi = static_cast<char>(cp >> 8);
        out += le ? lo : hi;
        out += le ? hi : lo;
    }
    return out;
}

inline bool is_number(const std::string& text) {
    double v = 0;
    return runner::parse_cell(text, v) == runner::cell_kind::number;
}

inline std::string quoted_if_needed(const std::string& text, char delimiter, bool stray_quotes = false) {
    if (text.find_first_of(std::string{delimiter, stray_quotes ? delimiter : '"', '\r', '\n'}) == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

inline std::string exported(const runner::csv::table& t, const export_style& style) {
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < t.header.size(); ++i)
        if (std::find(style.dropped.begin(), style.dropped.end(), t.header[i]) == style.dropped.end())
            kept.push_back(i);
    const std::string end = !style.line_end.empty() ? style.line_end : style.crlf ? "\r\n" : "\n";
    std::string out = style.bom ? "\xEF\xBB\xBF" : "";
    out += style.before;
    for (std::size_t n = 0; n < kept.size(); ++n) {
        const std::string& name = t.header[kept[n]];
        const auto r = style.renamed.find(name);
        if (n) out += style.delimiter;
        out += quoted_if_needed(r == style.renamed.end() ? name : r->second, style.delimiter);
    }
    out += end;
    out += style.after_header;
    for (const auto& row : t.rows) {
        for (std::size_t n = 0; n < kept.size(); ++n) {
            std::string cell = row[kept[n]];
            const auto f = style.cells.find(t.header[kept[n]]);
            if (f != style.cells.end()) cell = f->second(cell);
            if (style.decimal_comma && is_number(cell)) std::replace(cell.begin(), cell.end(), '.', ',');
            if (cell.empty() && t.header[kept[n]] != "clinic") cell = style.empty_number;
            if (n) out += style.delimiter;
            out += quoted_if_needed(cell, style.delimiter, style.stray_quotes);
        }
        out += end;
    }
    return encoded(out, style.encoding);
}

// The twelve result cells of each row, with a decimal comma read as a point.
inline std::vector<std::vector<std::string>> result_cells(const std::string& output) {
    const auto t = parse_csv(output, true);
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : t.rows) {
        std::vector<std::string> cells;
        for (const auto& name : default_output_names) {
            std::string c = row[index_of(t.header, std::string(name))];
            std::replace(c.begin(), c.end(), ',', '.');
            cells.push_back(c);
        }
        rows.push_back(cells);
    }
    return rows;
}

inline std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// A number cell times a factor, written back with twelve significant digits
// (so 0.799 becomes 79.9, not 79.89999999999999).
inline std::function<std::string(std::string)> times(double factor) {
    return [factor](std::string cell) {
        double v = 0;
        if (runner::parse_cell(cell, v) != runner::cell_kind::number) return cell;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.12g", v * factor);
        return std::string(buf);
    };
}

}  // namespace tarvik::testing
