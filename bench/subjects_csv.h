// Generated subjects as CSV text, the runner's input format: a header of the
// seven input names, then one row per subject, with the precision such data
// usually carry (age to a thousandth of a year, height to a millimetre,
// volumes to ten millilitres, the ratio to three decimals).
#pragma once

#include <charconv>
#include <cstddef>
#include <iterator>
#include <string>
#include <system_error>

#include "tarvik_reference.h"
#include "variable_layout.h"

namespace tarvik::bench {

inline void append_csv_header(std::string& out) {
    const layout::call_layout l = layout::default_layout();
    for (int j = 0; j < l.input_count(); ++j) {
        if (j != 0) out += ',';
        out += layout::input_name(l, j);
    }
    out += '\n';
}

inline void append_fixed(std::string& out, double value, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    out.append(buf, r.ec == std::errc{} ? r.ptr : buf);
}

inline void append_csv_row(std::string& out, const subject_inputs& s) {
    struct cell {
        double value;
        int decimals;
    };
    const cell cells[] = {{s.age, 3}, {s.sex_value, 0}, {s.height, 1}, {s.ethnic_value, 0},
                          {s.measured[0], 2}, {s.measured[1], 2}, {s.measured[2], 3}};
    for (std::size_t j = 0; j < std::size(cells); ++j) {
        if (j != 0) out += ',';
        append_fixed(out, cells[j].value, cells[j].decimals);
    }
    out += '\n';
}

}  // namespace tarvik::bench
