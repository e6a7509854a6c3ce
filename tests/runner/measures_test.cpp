// tarvik's measures: --measures and --percent-predicted lay out the result
// columns; every index's input column, unit options and checks; the summary
// by measure; the refusals of measures a set lacks.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/dta/dta.h"
#include "dta_files.h"
#include "case_name.h"
#include "csv_exports.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;

// Both directories come in as macros that the build must define; without them the file does not
// compile.
const std::string examples = TARVIK_EXAMPLES_DIR;

const std::string fixtures = TARVIK_FIXTURES_DIR;
// Passed to the tool by its full path, so a test that uses it leaves its own scratch directory
// without an input file.
const std::string measures_csv = fixtures + "/measures.csv";

// Column names, not measure names: the ratios are fev1_fvc and fev075_fvc here, but fev1fvc and
// fev075fvc in --measures and in the result columns. The four subject columns come first, then the
// measured ones in the order the first test names its measures.
const std::vector<std::string> all_inputs = {"age",     "sex",   "height", "ethnic", "fev1",       "fvc",
                                             "fev1_fvc", "fef2575", "fef75", "fev075", "fev075_fvc"};

// Takes the text before the first newline. Output with no newline gives npos, so the whole text
// comes back and a comparison shows it in full.
std::string header_line(const std::string& out) { return out.substr(0, out.find('\n')); }

TEST(Measures, AllSevenWithPercentPredicted) {
    scratch s;
    const tool_result r = run_tarvik(s, {measures_csv, "-", "--measures", "fev1,fvc,fev1fvc,fef2575,fef75,fev075,fev075fvc",
                                         "--percent-predicted"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The input columns come first, unchanged, and then five result columns for each of the seven
    // measures: 11 + 7 x 5 = 46 names.
    std::string want = "age,sex,height,ethnic,fev1,fvc,fev1_fvc,fef2575,fef75,fev075,fev075_fvc";
    for (const char* m : {"fev1", "fvc", "fev1fvc", "fef2575", "fef75", "fev075", "fev075fvc"})
        for (const char* suffix : {"_pred", "_z", "_lln", "_uln", "_pctpred"}) want += std::string(",") + m + suffix;
    EXPECT_EQ(header_line(r.out), want);
    const auto l = layout_of("2012", {"fev1", "fvc", "fev1fvc", "fef2575", "fef75", "fev075", "fev075fvc"}, true);
    EXPECT_EQ(check_csv_results(parse_csv(r.out), all_inputs, l), 6);
    EXPECT_EQ(r.err,
              "tarvik: 7 observations read, 6 with results, 1 without (line 7)\n"
              "tarvik:   without results, age below 3: 1 observation (line 7)\n"
              "tarvik:   without results, fef2575: age above 90: 2 observations (lines 6, 8)\n"
              "tarvik:   without results, fef75: age above 90: 2 observations (lines 6, 8)\n"
              "tarvik:   without results, fev075: age above 7: 3 observations (lines 5, 6, 8)\n"
              "tarvik:   without results, fev075: ethnic group not 1: 1 observation (line 4)\n"
              "tarvik:   without results, fev075fvc: age above 7: 3 observations (lines 5, 6, 8)\n"
              "tarvik:   without results, fev075fvc: ethnic group not 1: 1 observation (line 4)\n"
              "tarvik:   note, age above 95, computed with the 95-year table: 1 observation (line 8)\n");
}

// The worked examples' percent predicted, to two decimals (computed from the
// published table and coefficients, independently of this code): the
// 4.5-year-old boy's FEF25-75 91.09 and FEV0.75 92.34, the 6.8-year-old
// girl's FEV0.75/FVC 105.32.
TEST(Measures, PercentPredictedOfTheWorkedExamples) {
    scratch s;
    const tool_result r =
        run_tarvik(s, {measures_csv, "-", "--measures", "fef2575,fev075,fev075fvc", "--percent-predicted", "--digits", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto t = parse_csv(r.out);
    // The checks below index the first two rows directly, so a shorter result has to end the test
    // here.
    ASSERT_GE(t.rows.size(), 2u);
    // The cells are compared as text at five significant digits: 92.342 and 105.32 fill all five,
    // while 91.09 shows that a final zero is not written.
    EXPECT_EQ(t.rows[0][index_of(t.header, "fef2575_pctpred")], "91.09");
    EXPECT_EQ(t.rows[0][index_of(t.header, "fev075_pctpred")], "92.342");
    EXPECT_EQ(t.rows[1][index_of(t.header, "fev075fvc_pctpred")], "105.32");
}

// A subset gives only its columns, in the order named, and needs only its
// own measured columns; a measure alone above its ages is told as the rows'
// reason.
TEST(Measures, ASubsetGivesOnlyItsColumnsInItsOrder) {
    scratch s;
    // The file has no fvc or ratio column, so the run works only if measures not asked for are not
    // required. At 95.5 years the second subject is too old for FEF75 but not for FEV1, which
    // separates a missing measure from a missing row.
    write_file(s.file("in.csv"), "age,sex,height,ethnic,fef75,fev1\n"
                                 "4.5,1,104,1,0.8,0.9\n"
                                 "95.5,1,170,1,0.5,2.5\n");
    const tool_result r = run_tarvik(s, {"in.csv", "-", "--measures", "fef75,fev1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(header_line(r.out), "age,sex,height,ethnic,fef75,fev1,fef75_pred,fef75_z,fef75_lln,fef75_uln,fev1_pred,"
                                  "fev1_z,fev1_lln,fev1_uln");
    // Both rows count: the second has empty FEF75 results but is kept by its FEV1.
    EXPECT_EQ(check_csv_results(parse_csv(r.out), {"age", "sex", "height", "ethnic", "fef75", "fev1"},
                                layout_of("2012", {"fef75", "fev1"}, false)),
              2);

    // The list as it is often typed, with spaces after the commas.
    const tool_result spaced = run_tarvik(s, {"in.csv", "-", "--measures", "fef75, fev1"});
    ASSERT_EQ(spaced.status, 0) << spaced.err;
    // The entire output is compared, so a space left on a name would show in the headers or fail
    // the run.
    EXPECT_EQ(spaced.out, r.out);

    const tool_result alone = run_tarvik(s, {"in.csv", "-", "--measures", "fef75"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.err, "tarvik: 2 observations read, 1 with results, 1 without (line 3)\n"
                         "tarvik:   without results, age above 90: 1 observation (line 3)\n");

    const tool_result pct_2022 = run_tarvik(s, {"in.csv", "-", "--equations", "2022", "--measures", "fev1", "--percent-predicted"});
    ASSERT_EQ(pct_2022.status, 0) << pct_2022.err;
    // The unused fef75 input column is still passed through; only the results are limited to the
    // measure asked for.
    EXPECT_EQ(header_line(pct_2022.out), "age,sex,height,ethnic,fef75,fev1,fev1_pred,fev1_z,fev1_lln,fev1_uln,fev1_pctpred");
    EXPECT_EQ(check_csv_results(parse_csv(pct_2022.out), {"age", "sex", "height", "ethnic", "fev1"},
                                layout_of("2022", {"fev1"}, true)),
              2);
}

// Usage errors, before anything is read or written: each names what is
// wrong and the way out.
struct refusal {
    // Added to each failed check, so that the output tells which entry of the table it came from.
    const char* what;
    // Only the options under test; the test puts the input and output paths in front of them.
    std::vector<std::string> args;
    // Usage errors end with status 2, whereas problems found in the data, such as an absent
    // column, end with 3 in the tests below.
    int status;
    std::string message;
};

// Messages are compared in full, including the list of measures, so adding a measure to a set or
// changing their order means changing these texts too.
const refusal refusals[] = {
    {"a measure the set lacks", {"--equations", "2022", "--measures", "fef2575"}, 2,
     "tarvik: --measures: fef2575 is not a measure of the 2022 equations; they have fev1, fvc, fev1fvc\n"},
    {"an unknown measure", {"--measures", "fev1,fef50"}, 2,
     "tarvik: --measures: fef50 is not a measure of the 2012 equations; they have fev1, fvc, fev1fvc, fef2575, "
     "fef75, fev075, fev075fvc\n"},
    {"a measure twice", {"--measures", "fvc,fev1,fvc"}, 2, "tarvik: --measures: fvc is named twice\n"},
    {"a column for a measure not asked for", {"--fef75", "flow75"}, 2,
     "tarvik: --fef75 names the column \"flow75\" of a measure that --measures does not ask for (the measures: "
     "fev1, fvc, fev1fvc)\n"},
};

TEST(Measures, RefusesWhatTheSetDoesNotHave) {
    for (const auto& c : refusals) {
        // A new scratch directory for each entry, so a file left by one refusal cannot affect the
        // listing of the next.
        scratch s;
        std::vector<std::string> args = {measures_csv, "out.csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const tool_result r = run_tarvik(s, args);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
        // The input lies outside the scratch directory, so an empty listing shows that neither
        // out.csv nor any other file was left there.
        EXPECT_EQ(s.listing(), std::set<std::string>{}) << c.what;
    }
}

// The measured column of each measure asked for is found as the others are
// (exactly, then but for case and spaces, or by its option), and must be
// there: FEV0.75/FVC, like FEV1/FVC, is computed from its volumes when its
// own column is absent and both are asked for.
TEST(Measures, EachMeasuredColumnIsFoundOrRequired) {
    scratch s;
    // The first measured header has spaces around it and the second is a name no measure has, so
    // the two need different ways of being found.
    write_file(s.file("in.csv"), "age,sex,height,ethnic, FEF25-75 ,V075,fvc\n4.5,1,104,1,1.3,0.85,1.0\n");
    const tool_result named = run_tarvik(s, {"in.csv", "-", "--measures", "fef2575", "--fef2575", "FEF25-75"});
    ASSERT_EQ(named.status, 0) << named.err;
    // The option was given without the spaces, yet the output keeps the header exactly as it stood
    // in the file, spaces included.
    EXPECT_EQ(check_csv_results(parse_csv(named.out), {"age", "sex", "height", "ethnic", " FEF25-75 "},
                                layout_of("2012", {"fef2575"}, false)),
              1);

    const tool_result missing = run_tarvik(s, {"in.csv", "out.csv", "--measures", "fev1,fef75"});
    // The file has fvc but neither fev1 nor fef75. Both absent columns must be told in one run, so
    // the user can put them right together.
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("no column \"fev1\""), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("no column \"fef75\""), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("name it with --fev1"), std::string::npos) << missing.err;

    // FEV0.75 is found through its option and FVC by its exact name; the ratio column is absent,
    // so its value must come from those two: 0.85 / 1.0 = 0.85.
    const tool_result computed =
        run_tarvik(s, {"in.csv", "-", "--measures", "fev075,fvc,fev075fvc", "--fev075", "V075"});
    ASSERT_EQ(computed.status, 0) << computed.err;
    EXPECT_NE(computed.err.find("no column \"fev075_fvc\": FEV0.75/FVC computed as V075 / fvc"), std::string::npos)
        << computed.err;
    const auto t = parse_csv(computed.out);
    ASSERT_EQ(t.rows.size(), 1u);
    // The module's FEV0.75/FVC z-score for 0.85 / 1.0.
    const auto want = expected_results_of(layout_of("2012", {"fev075", "fvc", "fev075fvc"}, false),
                                          {4.5, 1, 104, 1, 0.85, 1.0, 0.85 / 1.0});
    // Needed before the dereference below, since the module may give no results for its input.
    ASSERT_TRUE(want);
    // Each measure has four results here (pred, z, lln, uln), so the third measure starts at 8 and
    // its z-score is at 9. Adding percent predicted to the layout would move it. The equality is
    // exact: the written text must read back as the same double.
    EXPECT_EQ(std::stod(t.rows[0][index_of(t.header, "fev075fvc_z")]), (*want)[9]);
}

// The unit options convert every measure of their kind: --volume-ml divides
// FEV0.75 (mL) and the FEF flows (mL/s) by 1000, --ratio-percent FEV0.75/FVC
// by 100, and the predicted values and limits come back in those units;
// unconverted, such values stop the run, naming the option.
TEST(Measures, UnitOptionsAndChecksCoverEveryMeasure) {
    scratch s;
    write_file(s.file("litres.csv"), "age,sex,height,ethnic,fef2575,fef75,fev075,fev075_fvc\n4.5,1,104,1,1.3,0.8,0.85,0.88\n");
    // The same child as in litres.csv: volumes and flows times 1000, the ratio times 100.
    write_file(s.file("ml.csv"), "age,sex,height,ethnic,fef2575,fef75,fev075,fev075_fvc\n4.5,1,104,1,1300,800,850,88\n");
    const std::vector<std::string> four = {"--measures", "fef2575,fef75,fev075,fev075fvc"};
    // Takes its arguments by value, so the shared list of measures is added to a copy and each run
    // asks for the same four.
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), four.begin(), four.end());
        return run_tarvik(s, args);
    };
    const tool_result litres = with({"litres.csv", "-"});
    const tool_result ml = with({"ml.csv", "-", "--volume-ml", "--ratio-percent"});
    ASSERT_EQ(litres.status, 0) << litres.err;
    ASSERT_EQ(ml.status, 0) << ml.err;
    const auto a = parse_csv(litres.out), b = parse_csv(ml.out);
    // Starts at 8 to pass over the four subject columns and the four measured ones, leaving only
    // results.
    for (std::size_t k = 8; k < a.header.size(); ++k) {
        const std::string& name = a.header[k];
        // The z-score test must come first: fev075fvc_z has no unit, but would otherwise match the
        // ratio's prefix and be multiplied by 100. So fev075fvc_lln is scaled by 100, fev075_pred
        // and fef75_uln by 1000, and any _z by 1.
        const double factor = name.ends_with("_z") ? 1 : name.rfind("fev075fvc", 0) == 0 ? 100 : 1000;
        const double want = std::stod(a.rows[0][k]) * factor;
        // The tolerance is relative, because converting and converting back may change the last
        // bits of a value.
        EXPECT_NEAR(std::stod(b.rows[0][k]), want, 1e-12 * std::fabs(want)) << name;
    }

    // The same file without the two options: all four measured values are out of range, as 88 is
    // above 1.05 and 1300, 800 and 850 are above 25.
    const tool_result refused = with({"ml.csv", "out.csv"});
    EXPECT_EQ(refused.status, 3);
    // Each finding is looked for by itself, so their order is left open. The number in brackets is
    // the column's position counted from 1: fef2575 is the fifth.
    for (const char* finding :
         {"column \"fev075_fvc\" (8): 1 observation above 1.05 (line 2; the value: 88): FEV0.75/FVC is 0.15 to 1.05 "
          "as a fraction; if 88 is a code for \"not measured\", give --missing 88; if these are percentages, give "
          "--ratio-percent",
          "column \"fef2575\" (5): 1 observation above 25 (line 2; the value: 1300): FEF25-75 is 0.01 to 25 L/s; if "
          "1300 is a code for \"not measured\", give --missing 1300; if these are mL/s, give --volume-ml",
          "column \"fef75\" (6): 1 observation above 25 (line 2; the value: 800): FEF75 is 0.01 to 25 L/s",
          "column \"fev075\" (7): 1 observation above 25 (line 2; the value: 850): FEV0.75 is 0.1 to 25 litres; if "
          "850 is a code for \"not measured\", give --missing 850; if these are millilitres, give --volume-ml"})
        EXPECT_NE(refused.err.find(finding), std::string::npos) << finding << "\n" << refused.err;
    EXPECT_FALSE(std::filesystem::exists(s.file("out.csv")));
}

// The .dta labels carry each measure's unit and the set.
TEST(Measures, DtaLabelsCarryUnitAndSet) {
    if (!runner::dta::available()) GTEST_SKIP() << "no .dta support";
    scratch s;
    const tool_result r =
        run_tarvik(s, {measures_csv, "out.dta", "--measures", "fef2575,fev075fvc", "--percent-predicted"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto d = read_dta(s.file("out.dta"));
    // Only some of the ten result columns are listed, chosen to cover the kinds of label: a flow
    // in L/s, a ratio as a fraction, and z-scores and percent predicted, which carry no unit.
    expect_labels(d, {
        {"fef2575_pred", "FEF25-75 predicted, L/s, 2012 equations"},
        {"fef2575_z", "FEF25-75 z-score, 2012 equations"},
        {"fef2575_lln", "FEF25-75 lower limit of normal, L/s, 2012 equations"},
        {"fef2575_pctpred", "FEF25-75 percent predicted, 2012 equations"},
        {"fev075fvc_uln", "FEV0.75/FVC upper limit of normal, fraction, 2012 equations"},
                      });
}

// ---- no FEV1/FVC column ----------------------------------------------------

TEST(NoRatioColumn, ComputedFromFev1AndFvcAndSaidSo) {
    scratch s;
    export_style style;
    style.dropped = {"fev1_fvc"};
    write_file(s.file("in.csv"), exported(example(), style));
    const tool_result r = run_tarvik(s, {"in.csv", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tarvik: in.csv: no column \"fev1_fvc\": FEV1/FVC computed as fev1 / fvc\n"),
              std::string::npos)
        << r.err;
    const auto t = parse_csv(r.out);
    // Eight input columns are left after the drop, plus three measures with four results each. A
    // computed ratio written out as a column of its own would make this 21.
    EXPECT_EQ(t.header.size(), 8u + 12u);  // no column added but the results
    int with_results = 0;
    for (const auto& row : t.rows) {
        // The inputs in the module's order: the first six are read from the row, and the seventh,
        // the ratio, is worked out below as the tool should do it.
        std::array<double, 7> in{};
        for (std::size_t j = 0; j < 6; ++j)
            runner::parse_cell(row[index_of(t.header, std::string(default_input_names[j]))], in[j]);
        const bool both = !runner::is_missing(in[4]) && !runner::is_missing(in[5]);
        // A ratio with either volume missing must itself be missing; dividing a missing code would
        // give an ordinary-looking number.
        in[6] = both ? in[4] / in[5] : runner::system_missing;
        const auto want = expected_results(in);
        if (want) ++with_results;
        for (std::size_t k = 0; k < 12; ++k) {
            const std::string& cell = row[index_of(t.header, std::string(default_output_names[k]))];
            // Two cases lead to an empty cell: the subject has no results at all, or only this
            // measure is missing.
            if (!want || runner::is_missing((*want)[k])) {
                EXPECT_EQ(cell, "");
                continue;
            }
            double got = 0;
            runner::parse_cell(cell, got);
            EXPECT_EQ(got, (*want)[k]) << row[0] << " " << default_output_names[k];
        }
    }
    // Guards against an empty success: if the module gave nothing for any row, the loop above
    // would only compare empty cells.
    EXPECT_EQ(with_results, 21);
}

// ---- units -------------------------------------------------------------------

struct unit_case {
    const char* name;
    // Column name to the function that rewrites its cells, used to turn the example file into one
    // in the other unit.
    std::map<std::string, std::function<std::string(std::string)>> cells;
    std::string option;
    // In the order the tool prints them; the test joins them and compares the result with the
    // whole of standard error.
    std::vector<std::string> messages;  // one line each
    // The measures whose predicted values and limits the option gives in
    // the input's unit, and its factor.
    std::vector<std::string> in_input_unit;
    // Stays 1 for height, which is converted on the way in but appears in no result.
    double factor;
};

// GoogleTest finds this by its name and argument types; without it a failing case would be printed
// as raw bytes.
void PrintTo(const unit_case& c, std::ostream* os) { *os << c.name; }

// The first values show the conversion: 1.785 m is 178.5 cm and falls below 40, and 4420 mL is
// 4.42 litres and lies above 25. The counts differ between columns, 22 for FEV1 and 23 for FVC, so
// they must be kept with the example data.
const unit_case unit_cases[] = {
    {"ratio in percent",
     {{"fev1_fvc", times(100)}},
     "--ratio-percent",
     {"tarvik: in.csv: column \"fev1_fvc\" (8): 22 observations above 1.05 (lines 2, 3, 4, 5, 6, ...; the first "
      "value: 79.9): FEV1/FVC is 0.15 to 1.05 as a fraction; if these are percentages, give --ratio-percent (or "
      "--no-checks to compute them as they are)"},
     {"fev1fvc"},
     100},
    {"height in metres",
     {{"height", times(0.01)}},
     "--height-metres",
     {"tarvik: in.csv: column \"height\" (4): 23 observations below 40 (lines 2, 3, 4, 5, 6, ...; the first value: "
      "1.785): height is 40 to 250 cm; if these are metres, give --height-metres (or --no-checks to compute them as "
      "they are)"},
     {},
     1},
    {"volumes in millilitres",
     {{"fev1", times(1000)}, {"fvc", times(1000)}},
     "--volume-ml",
     {"tarvik: in.csv: column \"fev1\" (6): 22 observations above 25 (lines 2, 3, 4, 5, 6, ...; the first value: "
      "4420): FEV1 is 0.1 to 25 litres; if these are millilitres, give --volume-ml (or --no-checks to compute them as "
      "they are)",
      "tarvik: in.csv: column \"fvc\" (7): 23 observations above 25 (lines 2, 3, 4, 5, 6, ...; the first value: "
      "5530): FVC is 0.1 to 25 litres; if these are millilitres, give --volume-ml (or --no-checks to compute them as "
      "they are)"},
     {"fev1", "fvc"},
     1000},
};

class Units : public ::testing::TestWithParam<unit_case> {};

TEST_P(Units, RefusedWithoutTheirOptionAndEqualToTheConvertedFileWithIt) {
    const unit_case& c = GetParam();
    scratch s;
    // The example file in its expected units gives the reference results for every case.
    const tool_result want = run_tarvik(s, {examples + "/subjects.csv", "-"});
    ASSERT_EQ(want.status, 0) << want.err;
    export_style style;
    style.cells = c.cells;
    write_file(s.file("in.csv"), exported(example(), style));

    // Without the option: status 3, the option named, nothing written, an
    // earlier output unchanged; to standard output too.
    for (const bool earlier : {false, true}) {
        // The second pass starts with an output already there, so a tool that empties or replaces
        // the file before its checks would be caught.
        if (earlier) write_file(s.file("out.csv"), "earlier\n");
        const tool_result r = run_tarvik(s, {"in.csv", "out.csv"});
        EXPECT_EQ(r.status, 3);
        std::string lines;
        for (const std::string& m : c.messages) lines += m + "\n";
        EXPECT_EQ(r.err, lines);
        const std::set<std::string> files =
            earlier ? std::set<std::string>{"in.csv", "out.csv"} : std::set<std::string>{"in.csv"};
        // The exact listing also rules out a temporary file left behind by the refused run.
        EXPECT_EQ(s.listing(), files);
        if (earlier) {
            EXPECT_EQ(read_file(s.file("out.csv")), "earlier\n");
        }
    }
    const tool_result piped = run_tarvik(s, {"in.csv", "-"});
    EXPECT_EQ(piped.status, 3);
    // Nothing may reach a pipe before the checks are done, not even the header line.
    EXPECT_EQ(piped.out, "");

    // With it: the results of the file in the expected units, to 1e-12
    // (78 / 100 may differ from 0.78 in the last bit), predicted values and
    // limits in the input's unit (the z-scores as they are).
    const tool_result r = run_tarvik(s, {"in.csv", "-", c.option});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto got = result_cells(r.out);
    const auto expected = result_cells(want.out);
    // The loop below indexes both tables by the same row, so their sizes must agree first.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t row = 0; row < got.size(); ++row)
        for (std::size_t k = 0; k < 12; ++k) {
            // An empty cell has to stay empty after conversion, and std::stod would throw on it.
            if (expected[row][k].empty()) {
                EXPECT_EQ(got[row][k], "");
                continue;
            }
            const std::string& name = default_output_names[k];
            // The measure is the name up to its last underscore: fev1fvc_lln gives fev1fvc. With
            // --volume-ml a fev1_pred of 3.5 is therefore expected as 3500, while fev1_z and
            // fev1fvc_pred are not scaled.
            const bool scaled = name.substr(name.size() - 2) != "_z" &&
                                std::find(c.in_input_unit.begin(), c.in_input_unit.end(),
                                          name.substr(0, name.rfind('_'))) != c.in_input_unit.end();
            const double a = std::stod(got[row][k]), b = std::stod(expected[row][k]) * (scaled ? c.factor : 1);
            // Relative above 1 and absolute below it, since a z-score close to zero would make a
            // purely relative tolerance too small.
            EXPECT_NEAR(a, b, 1e-12 * std::max(1.0, std::fabs(b))) << "row " << row << " " << name;
        }
    // The input columns as they were.
    EXPECT_EQ(parse_csv(r.out).rows[0][index_of(example().header, c.cells.begin()->first)],
              c.cells.begin()->second(example().rows[0][index_of(example().header, c.cells.begin()->first)]));

    // --no-unit-check, the former name of --no-checks: computed as they
    // are, with the finding as a warning.
    const tool_result unchecked = run_tarvik(s, {"in.csv", "-", "--no-unit-check"});
    // The same values that were refused with status 3 now give status 0, and the warning still has
    // to name the option that would convert them.
    EXPECT_EQ(unchecked.status, 0) << unchecked.err;
    EXPECT_NE(unchecked.err.find("tarvik: warning: in.csv: column"), std::string::npos);
    EXPECT_NE(unchecked.err.find("computed as they are"), std::string::npos);
    EXPECT_NE(unchecked.err.find(c.option), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Runner, Units, ::testing::ValuesIn(unit_cases), case_name());

}  // namespace
