// The equation set and the prefix, end to end: the set is the module's
// first argument; under the 2022 equations the ethnic column is optional and
// not read; --prefix names a second set's result columns (in .dta, labels
// that name the set), and a rerun with the same prefix is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#include "csv_exports.h"
#include "dta_files.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;
namespace fs = std::filesystem;

const std::string examples = TARVIK_EXAMPLES_DIR;
// ---- the equation set and the prefix -----------------------------------------

TEST(Equations, TheArgumentOfStataCall) {
    // The stand-in module stores argc in fev1_pred and the first argument in
    // fev1_z. The runner names the set, each measure, the checks and itself:
    // 2012 fev1 fvc fev1fvc checks runner.
    scratch s;
    for (const auto& [args, argc, first] : std::vector<std::tuple<std::vector<std::string>, std::string, std::string>>{
             {{}, "6", "2012"}, {{"--equations", "2012"}, "6", "2012"}, {{"--equations", "2022"}, "6", "2022"},
             {{"--percent-predicted"}, "7", "2012"}, {{"--no-checks"}, "6", "2012"}}) {
        std::vector<std::string> all = {examples + "/subjects.csv", "-", std::string("--plugin=") + TARVIK_FAKE_ECHO_ARGUMENTS};
        all.insert(all.end(), args.begin(), args.end());
        const tool_result r = run_tarvik(s, all);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto t = parse_csv(r.out);
        for (const auto& row : t.rows) {
            EXPECT_EQ(row[index_of(t.header, "fev1_pred")], argc);
            EXPECT_EQ(row[index_of(t.header, "fev1_z")], first);
        }
    }
}

TEST(Equations, Under2022TheEthnicColumnIsOptional) {
    scratch s;
    export_style style;
    style.dropped = {"ethnic"};
    write_file(s.file("in.csv"), exported(example(), style));
    const tool_result r2022 = run_tarvik(s, {"in.csv", "-", "--equations", "2022"});
    ASSERT_EQ(r2022.status, 0) << r2022.err;
    EXPECT_EQ(first_line(r2022.err), "tarvik: 24 observations read, 21 with results, 3 without (lines 21, 22, 23)");
    EXPECT_EQ(r2022.err.find("ethnic group"), std::string::npos) << r2022.err;  // no note: the set has no groups
    const tool_result with_column = run_tarvik(s, {examples + "/subjects.csv", "-", "--equations", "2022"});
    ASSERT_EQ(with_column.status, 0) << with_column.err;
    EXPECT_EQ(result_cells(r2022.out), result_cells(with_column.out));

    // An ethnic column of words: refused under 2012, not read under 2022.
    export_style words;
    words.cells = {{"ethnic", [](std::string c) { return c.empty() ? c : "group " + c; }}};
    write_file(s.file("words.csv"), exported(example(), words));
    const tool_result words_2022 = run_tarvik(s, {"words.csv", "-", "--equations", "2022"});
    ASSERT_EQ(words_2022.status, 0) << words_2022.err;
    EXPECT_EQ(result_cells(words_2022.out), result_cells(with_column.out));
    const tool_result words_2012 = run_tarvik(s, {"words.csv", "-"});
    EXPECT_EQ(words_2012.status, 3);
    EXPECT_NE(words_2012.err.find("column \"ethnic\" (5): not a number: \"group 1\""), std::string::npos)
        << words_2012.err;

    const tool_result r2012 = run_tarvik(s, {"in.csv", "-"});
    EXPECT_EQ(r2012.status, 3);
    EXPECT_NE(r2012.err.find("no column \"ethnic\""), std::string::npos) << r2012.err;
    const tool_result named = run_tarvik(s, {"in.csv", "-", "--equations", "2022", "--ethnic", "ethnic"});
    EXPECT_EQ(named.status, 3);  // a column named on the command line must be there
}

// Under 2022 a file without an ethnic column gets, row by row, what the core
// computes for the subject (the subjects of the 2022 worked examples, whose
// published figures the reference tests check): age, sex, height, FEV1, FVC,
// FEV1/FVC.
const double subjects_2022[][6] = {
    {3.0, 1, 96.0, 0.73, 0.79, 0.9241},   {10.0, 2, 138.0, 1.95, 2.25, 0.8667}, {17.3, 1, 176.0, 4.1, 4.9, 0.8367},
    {25.0, 2, 165.0, 3.3, 3.9, 0.8462},   {40.1, 1, 175.0, 3.6, 4.8, 0.75},     {65.0, 2, 160.0, 2.1, 2.8, 0.75},
    {94.9, 1, 170.0, 2.0, 2.9, 0.6897},   {101.0, 2, 155.0, 1.4, 2.0, 0.70},
};

TEST(Equations, Under2022RowsWithoutAnEthnicColumnGetTheCoreResults) {
    scratch s;
    std::string in = "age,sex,height,fev1,fvc,fev1_fvc\n";
    for (const auto& w : subjects_2022) {
        char line[128];
        std::snprintf(line, sizeof line, "%g,%g,%g,%g,%g,%g\n", w[0], w[1], w[2], w[3], w[4], w[5]);
        in += line;
    }
    write_file(s.file("in.csv"), in);
    const tool_result r = run_tarvik(s, {"in.csv", "-", "--equations", "2022"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "tarvik: 8 observations read, 8 with results, 0 without\n"
                     "tarvik:   note, age above 95, computed with the 95-year table: 1 observation (line 9)\n");
    const auto t = parse_csv(r.out);
    ASSERT_EQ(t.rows.size(), std::size(subjects_2022));
    for (std::size_t row = 0; row < t.rows.size(); ++row) {
        const auto& w = subjects_2022[row];
        const auto core = *expected_results_of(default_layout_of("2022"), {w[0], w[1], w[2], runner::system_missing, w[3], w[4], w[5]});
        for (std::size_t k = 0; k < 12; ++k) {
            double got = 0;
            ASSERT_EQ(runner::parse_cell(t.rows[row][6 + k], got), runner::cell_kind::number);
            EXPECT_EQ(got, core[k]) << "row " << row << " " << default_output_names[k];  // digit for digit
        }
    }
}

TEST(Prefix, NamesTheResultColumnsAndTheCheckForThemUsesIt) {
    scratch s;
    const tool_result plain = run_tarvik(s, {examples + "/subjects.csv", "plain.csv"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Our own output, run again with a prefix: both sets in one file.
    const tool_result r = run_tarvik(s, {"plain.csv", "-", "--prefix", "r22_", "--equations", "2022"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto t = parse_csv(r.out);
    ASSERT_EQ(t.header.size(), 9u + 24u);
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_EQ(t.header[9 + k], default_output_names[k]);
        EXPECT_EQ(t.header[21 + k], "r22_" + std::string(default_output_names[k]));
    }
    // The same prefix again is refused: those columns are there.
    write_file(s.file("both.csv"), r.out);
    const tool_result again = run_tarvik(s, {"both.csv", "-", "--prefix", "r22_"});
    EXPECT_EQ(again.status, 3);
    EXPECT_EQ(again.err,
              "tarvik: both.csv: line 1, column \"r22_fev1_pred\" (22): the input already has this result "
              "column (an earlier run's?): give --replace to compute it again, or rename or drop it\n");
}

#if TARVIK_WITH_DTA

TEST(Prefix, DtaLabelsNameTheEquationSet) {
    scratch s;
    const tool_result r =
        run_tarvik(s, {examples + "/subjects.csv", "out.dta", "--equations", "2022", "--prefix", "r22_"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto d = read_dta(s.file("out.dta"));
    for (int k = 0; k < 12; ++k) {
        const auto& c = column_named(d, "r22_" + std::string(default_output_names[static_cast<std::size_t>(k)]));
        EXPECT_EQ(c.label, layout::result_label(default_layout_of("2022"), k));
    }
    EXPECT_EQ(column_named(d, "r22_fev1_z").label, "FEV1 z-score, 2022 equations");
}

// CSV to .dta: a column is numeric only if no cell would lose text; names

#endif  // TARVIK_WITH_DTA

}  // namespace
