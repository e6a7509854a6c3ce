// --reclassify: first the unit in process (which results it compares, how
// it counts hand-made frames: the boundary of "low" at z = -1.644853627,
// the missing values of every kind; that tallies of chunks merged in order
// are the tally of the whole; the CSV and the summary's table; the runs it
// refuses), then through the built tarvik on a small fixture. The expected
// counts are worked by hand from the frames and z-scores written below.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "common/numbers.h"
#include "formats/dta/dta.h"
#include "prepare/binding.h"
#include "prepare/run_plan.h"
#include "report/reclassify.h"
#include "tool.h"
#include "variable_layout.h"

namespace {

using namespace tarvik::runner;
namespace layout = tarvik::layout;
using tarvik::testing::read_file;
using tarvik::testing::run_tarvik;
using tarvik::testing::scratch;
using tarvik::testing::tool_result;
using tarvik::testing::write_file;

constexpr double zc = 1.644853627;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

options run_of(const std::string& equations, bool interpret = true, std::vector<std::string> measures = {}) {
    options o;
    o.input = "in.csv";
    o.output = "out.csv";
    o.reclassify = "reclassified.csv";
    o.equations = equations;
    o.interpret = interpret;
    o.measures = std::move(measures);
    return o;
}

std::vector<set_plan> sets_of(const options& o) { return std::get<std::vector<set_plan>>(plan_sets(o)); }

// The run's result names, set after set, as the binding names them (the
// later set's with its suffix): what a frame's result columns are.
std::vector<std::string> result_names(const options& o) {
    std::vector<std::string> names;
    for (const set_plan& s : sets_of(o)) {
        const layout::call_layout& l = s.layout;
        for (int k = 0; k < l.output_count(); ++k) names.push_back(layout::result_name(l, k) + s.opts.result_suffix);
    }
    return names;
}

reclassify::plan plan_for(const options& o) {
    auto p = reclassify::plan_of(o, sets_of(o));
    if (const error* e = std::get_if<error>(&p)) ADD_FAILURE() << message(*e);
    return std::get<reclassify::plan>(p);
}

TEST(Reclassify, ComparesTheMeasuresBothSetsComputeThenThePattern) {
    const struct {
        const char* name;
        options run;
        std::string from, to;
        std::vector<std::string> what;
    } cases[] = {
        {"2012 to 2022", run_of("2012,2022"), "2012", "2022",
         {"fev1_low", "fvc_low", "fev1fvc_low", "spiro_pattern"}},
        {"2022 to 2012, named the other way", run_of("2022,2012"), "2022", "2012",
         {"fev1_low", "fvc_low", "fev1fvc_low", "spiro_pattern"}},
        // FEF25-75 is the 2012 set's alone: nothing to compare it with.
        {"a measure of one set", run_of("2012,2022", true, {"fev1", "fef2575", "fvc", "fev1fvc"}), "2012", "2022",
         {"fev1_low", "fvc_low", "fev1fvc_low", "spiro_pattern"}},
        // Lung volumes between them: the spirometry sets are still found,
        // their columns after the volumes'.
        {"another set between", run_of("2012,2021,2022"), "2012", "2022",
         {"fev1_low", "fvc_low", "fev1fvc_low", "spiro_pattern"}},
    };
    for (const auto& c : cases) {
        const reclassify::plan p = plan_for(c.run);
        EXPECT_EQ(p.from_set, c.from) << c.name;
        EXPECT_EQ(p.to_set, c.to) << c.name;
        const std::vector<std::string> names = result_names(c.run);
        std::vector<std::string> what;
        for (const reclassify::compared& r : p.rows) {
            what.push_back(r.what);
            // Each compared result is the measure's z-score (or the pattern)
            // of the first set, and the same of the second, which carries
            // its suffix as the later of two sets that share measures.
            const std::string base = r.pattern ? "spiro_pattern" : r.what.substr(0, r.what.size() - 4) + "_z";
            ASSERT_LT(r.from, names.size()) << c.name;
            ASSERT_LT(r.to, names.size()) << c.name;
            EXPECT_EQ(names[r.from], base) << c.name;
            EXPECT_EQ(names[r.to], base + "_" + c.to) << c.name;
        }
        EXPECT_EQ(what, c.what) << c.name;
    }
}

// Five rows of a 2012,2022 run, by result name; every other result missing.
//   row  2012: fev1 z, fvc z, ratio z, pattern     2022: fev1 z, fvc z, ratio z, pattern
//   0         -1.0   -0.5   -0.2    1 normal          -1.7   -1.0   -0.2    4 PRISm
//   1         -zc    -2.0   -3.0    2 obstruction     -zc-  -1.0   -3.0    2 obstruction
//   2         (no results: every cell missing)         0      0      0      1 normal
//   3         NaN    NaN    NaN     7 (no code)        inf   -inf   NaN     (missing)
//   4         as row 0
// (-zc- is the double just below -zc: low; -zc itself is not.)
// By hand, from (no, yes, missing) to (no, yes, missing):
//   fev1_low     no>yes rows 0, 1, 4 = 3; missing>no row 2 = 1; missing>missing row 3 = 1
//   fvc_low      no>no rows 0, 4 = 2; yes>no row 1 = 1; missing>no 1; missing>missing 1
//   fev1fvc_low  no>no rows 0, 4 = 2; yes>yes row 1 = 1; missing>no 1; missing>missing 1
//   pattern      normal>PRISm rows 0, 4 = 2; obstruction>obstruction 1; missing>normal 1;
//                missing>missing 1; 3 rows of another pattern (0, 2, 4)
frame hand_frame(const options& o) {
    const std::vector<std::string> names = result_names(o);
    frame f(5, 0, names.size());
    f.rows = 5;
    f.clear_results();
    const auto set = [&](const std::string& name, std::vector<double> values) {
        const auto at = std::find(names.begin(), names.end(), name);
        ASSERT_NE(at, names.end()) << name;
        f.results[static_cast<std::size_t>(at - names.begin())] = values;
    };
    const double below = std::nextafter(-zc, -inf);
    const double m = system_missing;
    set("fev1_z", {-1.0, -zc, m, nan, -1.0});
    set("fvc_z", {-0.5, -2.0, m, nan, -0.5});
    set("fev1fvc_z", {-0.2, -3.0, m, nan, -0.2});
    set("spiro_pattern", {1, 2, m, 7, 1});
    set("fev1_z_2022", {-1.7, below, 0, inf, -1.7});
    set("fvc_z_2022", {-1.0, -1.0, 0, -inf, -1.0});
    set("fev1fvc_z_2022", {-0.2, -3.0, 0, nan, -0.2});
    set("spiro_pattern_2022", {4, 2, 1, m, 4});
    return f;
}

const char* const hand_csv =
    "what,from,to,count\n"
    "fev1_low,no,yes,3\n"
    "fev1_low,,no,1\n"
    "fev1_low,,,1\n"
    "fvc_low,no,no,2\n"
    "fvc_low,yes,no,1\n"
    "fvc_low,,no,1\n"
    "fvc_low,,,1\n"
    "fev1fvc_low,no,no,2\n"
    "fev1fvc_low,yes,yes,1\n"
    "fev1fvc_low,,no,1\n"
    "fev1fvc_low,,,1\n"
    "spiro_pattern,normal,PRISm,2\n"
    "spiro_pattern,obstruction,obstruction,1\n"
    "spiro_pattern,,normal,1\n"
    "spiro_pattern,,,1\n";

TEST(Reclassify, CountsAHandMadeFrame) {
    const options o = run_of("2012,2022");
    const reclassify::plan p = plan_for(o);
    reclassify::tally t;
    t.count(p, hand_frame(o));
    EXPECT_EQ(t.rows(), 5);
    EXPECT_EQ(reclassify::csv_of(p, t), hand_csv);
}

TEST(Reclassify, ChunksMergedInOrderAreTheWhole) {
    const options o = run_of("2012,2022");
    const reclassify::plan p = plan_for(o);
    const frame whole = hand_frame(o);
    // Rows 0-1, 2, 3-4 as three chunks, each counted into a tally of its
    // own (one reused after clear(), as a task's is), merged into one that
    // has counted nothing yet.
    const auto part = [&](std::size_t from, std::size_t to) {
        frame f(to - from, 0, whole.results.size());
        f.rows = to - from;
        for (std::size_t k = 0; k < whole.results.size(); ++k)
            for (std::size_t r = from; r < to; ++r) f.results[k][r - from] = whole.results[k][r];
        return f;
    };
    reclassify::tally total, chunk;
    for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, 2}, {2, 3}, {3, 5}}) {
        chunk.clear();
        chunk.count(p, part(from, to));
        total.merge(chunk);
    }
    EXPECT_EQ(total.rows(), 5);
    EXPECT_EQ(reclassify::csv_of(p, total), hand_csv);
}

TEST(Reclassify, SummaryShowsThePatternTable) {
    const options o = run_of("2012,2022");
    const reclassify::plan p = plan_for(o);
    reclassify::tally t;
    t.count(p, hand_frame(o));
    const std::vector<std::string> lines = reclassify::summary_lines(p, t, "reclassified.csv");
    ASSERT_EQ(lines.size(), 1u + 1u + 6u + 1u);  // the count, the head, five patterns and none, the lows
    EXPECT_EQ(lines[0], "tarvik:   reclassified, 2012 to 2022 equations: 5 observations, 3 with another pattern "
                        "(reclassified.csv)");
    // Columns right-aligned under their words, the first set's patterns down.
    EXPECT_EQ(lines[1], "tarvik:     2012 \\ 2022               normal  obstruction  obstruction with low FVC  PRISm  "
                        "low FVC  no pattern");
    EXPECT_EQ(lines[2], "tarvik:     normal                         0            0                         0      2  "
                        "      0           0");
    EXPECT_EQ(lines[3], "tarvik:     obstruction                    0            1                         0      0  "
                        "      0           0");
    EXPECT_EQ(lines[7], "tarvik:     no pattern                     1            0                         0      0  "
                        "      0           1");
    EXPECT_EQ(lines[8], "tarvik:     low z-score, 2012 to 2022: fev1 3 no to yes, 0 yes to no; fvc 0 no to yes, 1 yes "
                        "to no; fev1fvc 0 no to yes, 0 yes to no");

    // Without rows missing a pattern, no row or column for them.
    frame f = hand_frame(o);
    f.rows = 2;
    reclassify::tally two;
    two.count(p, f);
    const std::vector<std::string> fewer = reclassify::summary_lines(p, two, "x.csv");
    ASSERT_EQ(fewer.size(), 1u + 1u + 5u + 1u);
    EXPECT_EQ(fewer[1].find("no pattern"), std::string::npos) << fewer[1];
}

TEST(Reclassify, RefusedRuns) {
    const auto refused = [](options o) {
        const auto p = reclassify::plan_of(o, sets_of(o));
        const error* e = std::get_if<error>(&p);
        return e ? std::pair{e->code, message(*e)} : std::pair{errc::internal, std::string("(not refused)")};
    };
    const auto file = [](const char* name, const char* input = "in.csv", const char* output = "out.csv") {
        options o = run_of("2012,2022");
        o.reclassify = name;
        o.input = input;
        o.output = output;
        return o;
    };
    const struct {
        const char* name;
        options run;
        errc code;
        std::vector<std::string> said;
    } cases[] = {
        {"one spirometry set", run_of("2022,2021"), errc::usage, {"one spirometry set (2022)", "--equations"}},
        {"no --interpret", run_of("2012,2022", false), errc::usage, {"--interpret is not given"}},
        {"neither", run_of("2021,2017", false), errc::usage, {"no spirometry set", "--interpret is not given"}},
        {"FILE is INPUT", file("in.csv"), errc::usage, {"overwrite INPUT"}},
        {"FILE is OUTPUT by another name", file("./out.csv"), errc::usage, {"overwrite OUTPUT"}},
        {"both on standard output", file("-", "in.csv", "-"), errc::usage, {"standard output"}},
        {"a .dta name", file("table.DTA"), errc::usage, {"written as CSV"}},
        {"the report's folder", [&] {
             options o = file("report");
             o.report_dir = "./report";
             return o;
         }(), errc::usage, {"report's folder"}},
        {"a folder that is not there", file("no/such/folder/table.csv"), errc::cannot_write_output,
         {"\"no/such/folder\" does not exist"}},
    };
    for (const auto& c : cases) {
        const auto [code, text] = refused(c.run);
        EXPECT_EQ(code, c.code) << c.name << ": " << text;
        for (const std::string& words : c.said) EXPECT_NE(text.find(words), std::string::npos) << c.name << ": " << text;
    }
    // Standard output for the table is fine while OUTPUT is a file.
    const options stdout_table = file("-");
    EXPECT_TRUE(std::holds_alternative<reclassify::plan>(reclassify::plan_of(stdout_table, sets_of(stdout_table))));
}

// The fixture's z-scores under each set (the module's, as the output holds
// them; tests/runner/fixtures/reclassify/spirometry.csv), "low" below
// -1.644853627, and the pattern each gives:
//   line id   2012: fev1    fvc     ratio   pattern       2022: fev1    fvc     ratio   pattern
//   2    n1        -0.227  -0.208  -0.103  normal              0.109   0.235  -0.201  normal
//   3    o1        -2.323  -1.020  -2.524  obstruction        -2.123  -0.654  -2.526  obstruction
//   4    b1        -1.209  -0.919  -0.765  normal             -1.755  -1.483  -0.717  PRISm
//   5    b3        -1.325  -1.297  -0.190  normal             -1.816  -1.789  -0.152  PRISm
//   6    l1        -0.909  -1.470   1.151  normal             -1.543  -1.996   1.199  low FVC
//   7    q3        -1.918  -1.315  -1.6452 obstruction        -2.417  -1.862  -1.580  PRISm
//   8    q4        -2.108  -1.486  -1.794  obstruction        -2.597  -2.024  -1.717  obstruction with low FVC
//   9    a1        -0.637  -0.639  -0.040  normal             -0.906  -0.984   0.187  normal
//   10   m1        -2.697  (no FVC)         (none)             -2.172                  (none)
//   11   y1        (age 2: no results)
// By hand: fev1 no>no n1 l1 a1, no>yes b1 b3, yes>yes o1 q3 q4 m1, missing y1;
// fvc no>no n1 o1 b1 a1, no>yes b3 l1 q3 q4, missing m1 y1; ratio no>no n1
// b1 b3 l1 a1, yes>no q3 (-1.6452 is low, -1.580 is not), yes>yes o1 q4,
// missing m1 y1; patterns as listed, 5 of the 10 rows another.
const char* const fixture_table =
    "what,from,to,count\n"
    "fev1_low,no,no,3\n"
    "fev1_low,no,yes,2\n"
    "fev1_low,yes,yes,4\n"
    "fev1_low,,,1\n"
    "fvc_low,no,no,4\n"
    "fvc_low,no,yes,4\n"
    "fvc_low,,,2\n"
    "fev1fvc_low,no,no,5\n"
    "fev1fvc_low,yes,no,1\n"
    "fev1fvc_low,yes,yes,2\n"
    "fev1fvc_low,,,2\n"
    "spiro_pattern,normal,normal,2\n"
    "spiro_pattern,normal,PRISm,2\n"
    "spiro_pattern,normal,low FVC,1\n"
    "spiro_pattern,obstruction,obstruction,1\n"
    "spiro_pattern,obstruction,obstruction with low FVC,1\n"
    "spiro_pattern,obstruction,PRISm,1\n"
    "spiro_pattern,,,2\n";

const std::string fixture = std::string(TARVIK_FIXTURES_DIR) + "/reclassify/spirometry.csv";

TEST(ReclassifyRun, TheFixturesTableBesideAnUnchangedOutput) {
    scratch s;
    write_file(s.file("in.csv"), read_file(fixture));
    const std::vector<std::string> run = {"in.csv", "out.csv", "--equations", "2012,2022", "--interpret"};
    auto with = run;
    with.insert(with.end(), {"--reclassify", "table.csv"});
    const tool_result r = run_tarvik(s, with);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(s.file("table.csv")), fixture_table);
    // The summary's table, after every set's lines.
    for (const char* line :
         {"tarvik:   reclassified, 2012 to 2022 equations: 10 observations, 5 with another pattern (table.csv)\n"
          "tarvik:     2012 \\ 2022               normal  obstruction  obstruction with low FVC  PRISm  low FVC  "
          "no pattern\n"
          "tarvik:     normal                         2            0                         0      2        1  "
          "         0\n"
          "tarvik:     obstruction                    0            1                         1      1        0  "
          "         0\n",
          "tarvik:     low z-score, 2012 to 2022: fev1 2 no to yes, 0 yes to no; fvc 4 no to yes, 0 yes to no; "
          "fev1fvc 0 no to yes, 1 yes to no\n"})
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_GT(r.err.find("reclassified"), r.err.find("2022 equations:")) << r.err;
    // The output is the run's without --reclassify, byte for byte.
    const std::string out = read_file(s.file("out.csv"));
    auto without = run;
    without[1] = "plain.csv";
    ASSERT_EQ(run_tarvik(s, without).status, 0);
    EXPECT_EQ(out, read_file(s.file("plain.csv")));
    // Chunks of 1 and 3 rows on 3 threads, and a .dta OUTPUT: the same table.
    for (const std::vector<std::string>& more : {std::vector<std::string>{"--threads", "3", "--chunk-rows", "1"},
                                                {"--threads", "3", "--chunk-rows", "3"}, {"--threads", "1"}}) {
        auto again = with;
        again[1] = "again.csv";
        again.back() = "again_table.csv";
        again.insert(again.end(), more.begin(), more.end());
        const tool_result a = run_tarvik(s, again);
        ASSERT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(read_file(s.file("again_table.csv")), fixture_table) << more[1] << " " << more.back();
    }
    if (dta::available()) {
        auto dta_out = with;
        dta_out[1] = "out.dta";
        dta_out.back() = "dta_table.csv";
        const tool_result d = run_tarvik(s, dta_out);
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(read_file(s.file("dta_table.csv")), fixture_table);
    }
}

TEST(ReclassifyRun, RefusedRunsWriteNothing) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string csv;  // the input, else the fixture
        int status;
        std::string said;
    } cases[] = {
        {"no --interpret", {"in.csv", "out.csv", "--equations", "2012,2022", "--reclassify", "t.csv"}, {}, 2,
         "--interpret is not given"},
        {"one spirometry set", {"in.csv", "out.csv", "--equations", "2022", "--interpret", "--reclassify", "t.csv"}, {},
         2, "the run has one spirometry set (2022)"},
        {"FILE is INPUT", {"in.csv", "out.csv", "--equations", "2012,2022", "--interpret", "--reclassify", "in.csv"},
         {}, 2, "would overwrite INPUT"},
        {"FILE is OUTPUT",
         {"in.csv", "out.csv", "--equations", "2012,2022", "--interpret", "--reclassify", "./out.csv"}, {}, 2,
         "would overwrite OUTPUT"},
        {"one subject",
         {"subject", "age=67", "sex=male", "height=172", "fev1=1.9", "fvc=3.4", "--equations", "2012,2022",
          "--reclassify", "t.csv"},
         {}, 2, "tabulates the rows of a file"},
        {"a run that fails on a cell",
         {"in.csv", "out.csv", "--equations", "2012,2022", "--interpret", "--reclassify", "t.csv"},
         "age,sex,height,ethnic,fev1,fvc\n45,2,165,1,2.9,3.6\n50,1,1.75m,1,3.0,3.9\n", 3, "not a number"},
    };
    for (const auto& c : cases) {
        scratch s;
        const std::string input = c.csv.empty() ? read_file(fixture) : c.csv;
        write_file(s.file("in.csv"), input);
        const tool_result r = run_tarvik(s, c.args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(s.listing(), (std::set<std::string>{"in.csv"})) << c.name << ": nothing written";
        EXPECT_EQ(read_file(s.file("in.csv")), input) << c.name;
    }
}

}  // namespace
