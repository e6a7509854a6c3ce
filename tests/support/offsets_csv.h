// Reads the project's copy of the published age-offset table (data/) into
// memory, parsing each number with std::from_chars, so the tests compare the
// compiled table against the file itself.
#pragma once

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik::testing {

struct offsets_csv {
    std::vector<std::string> header;
    std::vector<std::vector<double>> rows;  // age, then the thirteen columns
    std::string error;                      // empty on success
};

inline offsets_csv read_offsets_csv(const std::string& path) {
    offsets_csv out;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        out.error = path + ": cannot open";
        return out;
    }
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::stringstream ss(line);
        for (std::string f; std::getline(ss, f, ',');) fields.push_back(f);
        if (line_no == 1) {
            out.header = fields;
            continue;
        }
        std::vector<double> row;
        for (const std::string& f : fields) {
            double v = 0;
            const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
            if (ec != std::errc() || end != f.data() + f.size()) {
                out.error = path + ":" + std::to_string(line_no) + ": not a number: " + f;
                return out;
            }
            row.push_back(v);
        }
        out.rows.push_back(row);
    }
    return out;
}

}  // namespace tarvik::testing
