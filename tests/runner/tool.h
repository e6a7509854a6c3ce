// Running the built tarvik in a scratch folder, and what the end-to-end
// tests compare its output with.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/csv/csv_reader.h"
#include "layout_expect.h"
#include "common/numbers.h"
#include "tarvik_reference.h"
#include "variable_layout.h"

namespace tarvik::testing {

namespace fs = std::filesystem;
namespace layout = tarvik::layout;

inline std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& p, const std::string& content) {
    std::ofstream f(p, std::ios::binary);
    f << content;
}

inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (const char c : s) {
        if (c == '\'')
            out.append("'\\''");
        else
            out += c;
    }
    out += '\'';
    return out;
}

struct tool_result {
    int status = -1;
    std::string out, err;
};

// A fresh folder for one test: `work` holds its files and is where the tool
// runs; the tool's standard streams are kept apart from it.
class scratch {
public:
    scratch() {
        std::string templ = (fs::temp_directory_path() / "tarvik-test-XXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        root_ = templ;
        fs::create_directory(root_ / "work");
        fs::create_directory(root_ / "io");
    }
    ~scratch() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;

    fs::path work() const { return root_ / "work"; }
    fs::path file(const std::string& name) const { return work() / name; }

    // Runs exe with args in work(), standard input from stdin_file.
    tool_result run(const std::string& exe, const std::vector<std::string>& args,
                    const std::string& stdin_file = "/dev/null") const {
        std::string command = "cd ";
        command.append(shell_quote(work().string())).append(" && ").append(shell_quote(exe));
        for (const std::string& a : args) command.append(" ").append(shell_quote(a));
        command.append(" <").append(shell_quote(stdin_file));
        command.append(" >").append(shell_quote((root_ / "io/out").string()));
        command.append(" 2>").append(shell_quote((root_ / "io/err").string()));
        const int raw = std::system(command.c_str());
        tool_result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = read_file(root_ / "io/out");
        r.err = read_file(root_ / "io/err");
        return r;
    }

    // The names in work().
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(work()))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    fs::path root_;
};

inline tool_result run_tarvik(const scratch& s, const std::vector<std::string>& args,
                              const std::string& stdin_file = "/dev/null") {
    return s.run(TARVIK_EXE, args, stdin_file);
}

// What the module computes for one observation's seven inputs (as the host's
// values: missing values are the host's) under the default layout, by the
// binding's rules over evaluate_subject (layout_expect.h): no results for a
// missing age or height or when evaluate_subject gives none; a missing
// measured value is NaN to it; a result that is not finite is missing.
inline std::optional<std::array<double, 12>> expected_results(const std::array<double, 7>& in) {
    const auto want = tarvik::testing::expected_results(layout::default_layout(), {in.begin(), in.end()});
    if (!want[0]) return std::nullopt;
    std::array<double, 12> values{};
    for (std::size_t k = 0; k < 12; ++k) values[k] = want[k] ? *want[k] : runner::system_missing;
    return values;
}

// The layout of the named measures of a set.
inline layout::call_layout layout_of(const char* set, const std::vector<const char*>& measures, bool pctpred = false) {
    const tarvik::equation_set& s = *tarvik::find_equation_set(set);
    layout::call_layout l{&s, {static_cast<int>(measures.size()), {}}, pctpred};
    for (std::size_t i = 0; i < measures.size(); ++i)
        l.selection.measures[i] = static_cast<std::uint8_t>(tarvik::find_measure(s, measures[i]));
    return l;
}

// The results of one observation under a layout, missing where nothing is
// stored; nothing when the observation has no results at all.
inline std::optional<std::vector<double>> expected_results_of(const layout::call_layout& l, const std::vector<double>& in) {
    const auto want = tarvik::testing::expected_results(l, in);
    bool any = false;
    std::vector<double> values;
    for (const auto& w : want) {
        any = any || w.has_value();
        values.push_back(w ? *w : runner::system_missing);
    }
    if (!any) return std::nullopt;
    return values;
}

// The default layout's seven input names and twelve result names.
inline const std::vector<std::string> default_input_names = [] {
    std::vector<std::string> v;
    for (int j = 0; j < layout::default_layout().input_count(); ++j) v.push_back(layout::input_name(layout::default_layout(), j));
    return v;
}();
inline const std::vector<std::string> default_output_names = [] {
    std::vector<std::string> v;
    for (int k = 0; k < layout::default_layout().output_count(); ++k) v.push_back(layout::result_name(layout::default_layout(), k));
    return v;
}();

// The default measures under the named set.
inline layout::call_layout default_layout_of(const char* set) {
    const equation_set& s = *find_equation_set(set);
    return {&s, default_selection(s), false};
}

// The output as CSV; with detect, whatever its delimiter.
inline runner::csv::table parse_csv(const std::string& bytes, bool detect = false) {
    runner::csv::reader_options options;
    if (detect) options.delimiter = 0;
    auto result = runner::csv::read_buffer(bytes, "output", options);
    if (auto* e = std::get_if<runner::error>(&result)) {
        ADD_FAILURE() << "output is not CSV: " << runner::message(*e);
        return {};
    }
    return std::get<runner::csv::table>(std::move(result));
}

inline std::size_t index_of(const std::vector<std::string>& header, const std::string& name) {
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return i;
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// Checks every row of a CSV output: its result cells (named as the layout
// names them, after the prefix) are what the layout's computation gives for
// its input cells (read from the named columns, in the layout's input order),
// digit for digit. Returns how many rows had any result.
inline int check_csv_results(const runner::csv::table& t, const std::vector<std::string>& inputs,
                             const layout::call_layout& l, const std::string& prefix = "") {
    const auto n_in = static_cast<std::size_t>(l.input_count());
    const auto n_out = static_cast<std::size_t>(l.output_count());
    EXPECT_EQ(inputs.size(), n_in);
    std::vector<std::size_t> in_col, out_col;
    for (std::size_t j = 0; j < n_in; ++j) in_col.push_back(index_of(t.header, inputs[j]));
    for (std::size_t k = 0; k < n_out; ++k)
        out_col.push_back(index_of(t.header, prefix + layout::result_name(l, static_cast<int>(k))));
    int with_results = 0;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const auto& row = t.rows[r];
        std::vector<double> in(n_in);
        for (std::size_t j = 0; j < n_in; ++j)
            EXPECT_NE(runner::parse_cell(row[in_col[j]], in[j]), runner::cell_kind::not_a_number)
                << "row " << r;
        const auto want = tarvik::testing::expected_results(l, in);
        bool any = false;
        for (std::size_t k = 0; k < n_out; ++k) {
            const std::string& cell = row[out_col[k]];
            const std::string name = layout::result_name(l, static_cast<int>(k));
            if (!want[k] || runner::is_missing(*want[k])) {
                EXPECT_EQ(cell, "") << "row " << r << " " << name;
                continue;
            }
            any = true;
            if (const layout::coding c = l.coding_of(static_cast<int>(k)); c != layout::coding::none) {
                EXPECT_EQ(cell, layout::word_of(c, *want[k])) << "row " << r << " " << name;
                continue;
            }
            double got = 0;
            EXPECT_EQ(runner::parse_cell(cell, got), runner::cell_kind::number) << cell;
            EXPECT_EQ(got, *want[k]) << "row " << r << " " << name;
        }
        if (any) ++with_results;
    }
    return with_results;
}

// The same under the default layout.
inline int check_csv_results(const runner::csv::table& t,
                             const std::array<std::string, 7>& inputs = {"age", "sex", "height", "ethnic",
                                                                         "fev1", "fvc", "fev1_fvc"}) {
    return check_csv_results(t, {inputs.begin(), inputs.end()}, layout::default_layout());
}

}  // namespace tarvik::testing
