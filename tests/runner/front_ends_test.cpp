// Both front ends find the same things in the same data: the runner on a
// CSV file, and the module called as the Stata command calls it (its
// variables by index, "stata" words) on the same values. Each finding's
// statement (how many observations, which, the first value, the bound or
// the other side) is the same; only the words around it are each front
// end's own (a column and lines, a variable and observations; the runner's
// options, the command's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run/host.h"
#include "run/plugin_loader.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;

// CSV line k holds the module's observation k - 1.
const std::vector<std::string> header = {"age", "sex", "height", "ethnic", "fev1", "fvc", "fev1_fvc"};
const std::vector<std::vector<double>> rows = {
    {40, 1, 175, 1, 4000, 5000, 0.8},   // FEV1 and FVC in mL
    {40, 2, 163, 2, 3000, 3600, 0.83},  // the same
    {40, 1, 175, 1, 4.0, 5.0, 0.8},
    {40, 1, 175, 7, 4.0, 5.0, 0.8},     // an ethnic code the equations do not know
    {40, 1, 175, 1, 5.2, 5.0, 1.04},    // FEV1 above FVC
    {30, 2, 90, 1, 3.0, 3.5, 0.85},     // an adult below 100 cm
};

// The statement of a finding: its text up to the words of the way out,
// places written as observations.
std::string statement(std::string text) {
    for (const char* end : {", computed as they are", ": "}) {
        const auto at = text.find(end, text.find(')'));
        if (at != std::string::npos) {
            text = text.substr(0, at);
            break;
        }
    }
    return text;
}

TEST(FrontEnds, FindTheSameInTheSameData) {
    // The runner, on the file.
    scratch s;
    std::string csv;
    for (std::size_t j = 0; j < header.size(); ++j) csv.append(j ? "," : "").append(header[j]);
    csv += "\n";
    for (const auto& r : rows) {
        for (std::size_t j = 0; j < r.size(); ++j) {
            char cell[32];
            std::snprintf(cell, sizeof cell, "%.10g", r[j]);
            csv.append(j ? "," : "").append(cell);
        }
        csv += "\n";
    }
    write_file(s.file("in.csv"), csv);
    const tool_result r = run_tarvik(s, {"in.csv", "out.csv", "--no-checks"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each warning's column, and its places as the module numbers them:
    // "lines 2, 3" are observations 1 and 2.
    std::vector<std::string> from_runner;
    const std::string lead = "tarvik: warning: in.csv: column \"";
    std::istringstream err(r.err);
    for (std::string l; std::getline(err, l);) {
        if (l.rfind(lead, 0) != 0) continue;
        const std::size_t name_end = l.find('"', lead.size());
        const std::string column = l.substr(lead.size(), name_end - lead.size());
        std::string text = l.substr(l.find("): ", name_end) + 3);
        const std::size_t open = text.find('(');
        const std::size_t digits = text.find_first_of("0123456789", open);
        const bool lines = text.compare(open + 1, 5, "lines") == 0;
        if (open != std::string::npos && (lines || text.compare(open + 1, 4, "line") == 0)) {
            std::size_t end = digits;
            std::string numbers;
            while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ',' ||
                                         text[end] == ' ' || text[end] == '.')) {
                std::size_t stop = end;
                while (stop < text.size() && std::isdigit(static_cast<unsigned char>(text[stop]))) ++stop;
                if (stop > end) {
                    numbers.append(numbers.empty() ? "" : ", ").append(std::to_string(std::stoi(text.substr(end, stop - end)) - 1));
                    end = stop;
                } else if (text.compare(end, 3, "...") == 0) {
                    numbers.append(", ...");
                    end += 3;
                } else {
                    ++end;
                }
            }
            std::string observed = text.substr(0, open + 1);
            observed.append(lines ? "observations " : "observation ").append(numbers);
            // What follows the numbers: "; the first value..." or ")".
            std::size_t rest = end;
            while (rest > digits && (text[rest - 1] == ' ' || text[rest - 1] == ',')) --rest;
            observed.append(text.substr(rest));
            text = observed;
        }
        const auto input = std::find(header.begin(), header.end(), column) - header.begin();
        std::string named = "{";
        named.append(std::to_string(input + 1)).append("}: ").append(statement(text));
        from_runner.push_back(named);
    }

    // The module, called as the command calls it.
    auto loaded = runner::load_plugin(TARVIK_PLUGIN_FILE, TARVIK_PLUGIN_FILE);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<runner::plugin>>(loaded));
    runner::host h(*std::get<std::unique_ptr<runner::plugin>>(loaded), TARVIK_PLUGIN_FILE);
    ASSERT_FALSE(h.start());
    std::vector<std::vector<double>> inputs(header.size(), std::vector<double>(rows.size()));
    std::vector<std::vector<double>> outputs(12, std::vector<double>(rows.size(), runner::system_missing));
    std::vector<std::uint8_t> stored(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < header.size(); ++j) inputs[j][i] = rows[i][j];
    runner::host_frame f;
    for (std::size_t j = 0; j < inputs.size(); ++j) f.inputs[j] = inputs[j].data();
    for (std::size_t k = 0; k < outputs.size(); ++k) f.outputs[k] = outputs[k].data();
    f.input_count = 7;
    f.output_count = 12;
    f.stored = stored.data();
    f.nobs = static_cast<int>(rows.size());
    std::vector<std::string> args = {"2012", "fev1", "fvc", "fev1fvc", "warn", "stata"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    ASSERT_FALSE(h.call(f, static_cast<int>(argv.size()), argv.data()));
    std::vector<std::string> from_module;
    for (const auto& [name, text] : f.other_locals)
        if (name.rfind("_tarvik_message", 0) == 0 && text.rfind("warning ", 0) == 0)
            from_module.push_back(statement(text.substr(8)));

    ASSERT_GE(from_runner.size(), 5u) << r.err;
    EXPECT_EQ(from_runner, from_module) << r.err;
}

}  // namespace
