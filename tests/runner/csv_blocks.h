// CSV text whose records put every byte that matters (a delimiter, a quote,
// each byte of a line ending) at every place around the sixteen-byte blocks
// the readers scan plain records in, with the cells and line of each record
// known from how it was made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik::testing {

struct block_table {
    std::string text;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;  // each cell's text
    std::vector<std::int64_t> lines;             // the line each row starts on
};

// The header "a,b,c,d", then `rows` records, each ended by `ending` (LF,
// CR LF or a CR alone). Record i: a first cell of i % 41 bytes (a stray
// quote in it, an ordinary character, in every seventh), the number i,
// an empty cell, and a last cell of i % 19 bytes (quoted, holding a comma
// and a doubled quote, in every fifth). A blank line before every eleventh.
inline block_table block_records(int rows, const std::string& ending) {
    block_table t;
    t.header = {"a", "b", "c", "d"};
    t.text = "a,b,c,d" + ending;
    std::int64_t line = 2;
    for (int i = 0; i < rows; ++i) {
        if (i % 11 == 10) {
            t.text += ending;
            ++line;
        }
        std::string first(static_cast<std::size_t>(i % 41), 'x');
        if (i % 7 == 3 && first.size() >= 2) first[first.size() / 2] = '"';
        std::string last(static_cast<std::size_t>(i % 19), 'z');
        std::string last_written = last;
        if (i % 5 == 4) {
            last = "q,\"" + last;
            last_written = "\"q,\"\"" + last_written + "\"";
        }
        t.text += first + "," + std::to_string(i) + ",," + last_written + ending;
        t.rows.push_back({first, std::to_string(i), "", last});
        t.lines.push_back(line++);
    }
    return t;
}

}  // namespace tarvik::testing
