// tarvik --interpret and --bdr: the grades, pattern and response of
// generated subjects under both equation sets against the independent
// computation of tests/reference/oracle/make_oracle.py (decimal arithmetic
// at 40 digits, the definitions typed there from the 2022 technical standard
// on interpreting lung-function tests with this project's exact boundaries);
// words in CSV, codes with value labels in .dta; the summary's counts; the
// refusals and the post-bronchodilator columns' options and units.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "formats/dta/dta.h"
#include "dta_files.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;

const std::string oracle_dir = TARVIK_ORACLE_DIR;
const std::vector<std::string> inputs = {"age", "sex", "height", "ethnic", "fev1", "fvc", "fev1_fvc", "post_fev1",
                                         "post_fvc"};
const std::vector<std::string> words = {"fev1_grade", "fvc_grade", "fev1fvc_grade", "spiro_pattern", "bdr_response"};

// The oracle files name the pattern and the response as the runner did
// before they were named spiro_pattern and bdr_response.
std::string oracle_name(const std::string& column) {
    if (column == "spiro_pattern") return "pattern";
    if (column == "bdr_response") return "bdr";
    return column;
}
const std::vector<std::string> changes = {"fev1_bdr", "fvc_bdr"};

struct oracle {
    runner::csv::table t;
    std::string input;  // the input columns as CSV
};

oracle read_oracle(const std::string& set) {
    oracle o;
    o.t = parse_csv(read_file(oracle_dir + "/oracle_" + set + "_interpretation.csv"));
    for (std::size_t j = 0; j < inputs.size(); ++j) o.input += (j ? "," : "") + inputs[j];
    o.input += '\n';
    for (const auto& row : o.t.rows) {
        for (std::size_t j = 0; j < inputs.size(); ++j) o.input += (j ? "," : "") + row[index_of(o.t.header, inputs[j])];
        o.input += '\n';
    }
    return o;
}

// The pattern and response lines of the summary, from the oracle's words.
std::string expected_counts(const oracle& o) {
    const auto line = [&](const char* column, const char* what, const std::vector<const char*>& order, const char* why) {
        std::map<std::string, int> n;
        int with_results = 0, none = 0;
        for (const auto& row : o.t.rows) {
            if (row[index_of(o.t.header, "fev1_grade")].empty() && row[index_of(o.t.header, "fvc_grade")].empty())
                continue;  // no results at all
            ++with_results;
            const std::string& w = row[index_of(o.t.header, oracle_name(column))];
            if (w.empty())
                ++none;
            else
                ++n[w];
        }
        std::string text = std::string("tarvik:   ") + what + ":";
        for (std::size_t i = 0; i < order.size(); ++i) text += (i ? ", " : " ") + std::to_string(n[order[i]]) + " " + order[i];
        if (none > 0) text += "; " + std::to_string(none) + " without (" + why + ")";
        return text + "\n";
    };
    return line("spiro_pattern", "pattern", {"normal", "obstruction", "obstruction with low FVC", "PRISm", "low FVC"},
                "a z-score missing") +
           line("bdr_response", "bronchodilator response", {"no", "yes"}, "a value missing");
}

class UnderEachSet : public ::testing::TestWithParam<const char*> {};

TEST_P(UnderEachSet, InterpretAndBdrAgreeWithTheOracle) {
    const std::string set = GetParam();
    const oracle o = read_oracle(set);
    ASSERT_GT(o.t.rows.size(), 100u);
    scratch s;
    write_file(s.file("in.csv"), o.input);
    // The oracle's measured values are drawn one by one, to reach every
    // pattern, not as a subject's FEV1, FVC and their quotient: --no-checks
    // computes them although FEV1/FVC is not FEV1 / FVC.
    const tool_result r = run_tarvik(s, {"in.csv", "-", "--equations", set, "--interpret", "--bdr", "--no-checks"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto t = parse_csv(r.out);
    ASSERT_EQ(t.rows.size(), o.t.rows.size());
    std::string header;
    for (const char* m : {"fev1", "fvc", "fev1fvc"})
        for (const char* suffix : {"_pred", "_z", "_lln", "_uln", "_grade", "_high"}) header += std::string(",") + m + suffix;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "age,sex,height,ethnic,fev1,fvc,fev1_fvc,post_fev1,post_fvc" + header + ",spiro_pattern,fev1_bdr,fvc_bdr,bdr_response");
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        const auto& got = t.rows[i];
        const auto& want = o.t.rows[i];
        for (const std::string& w : words)
            EXPECT_EQ(got[index_of(t.header, w)], want[index_of(o.t.header, oracle_name(w))]) << "row " << i + 1 << " " << w;
        for (const std::string& c : changes) {
            const std::string& g = got[index_of(t.header, c)];
            const std::string& e = want[index_of(o.t.header, c)];
            if (e.empty()) {
                EXPECT_EQ(g, "") << "row " << i + 1 << " " << c;
                continue;
            }
            ASSERT_FALSE(g.empty()) << "row " << i + 1 << " " << c;
            EXPECT_NEAR(std::stod(g), std::stod(e), 1e-9 * std::max(1.0, std::fabs(std::stod(e))))
                << "row " << i + 1 << " " << c;
        }
    }
    EXPECT_NE(r.err.find(expected_counts(o)), std::string::npos) << r.err << "\nwanted:\n" << expected_counts(o);
}

// In .dta: the codes, each result labelled, and the value labels attached.
TEST_P(UnderEachSet, DtaHoldsCodesWithValueLabels) {
    if (!runner::dta::available()) GTEST_SKIP() << "no .dta support";
    const std::string set = GetParam();
    const oracle o = read_oracle(set);
    scratch s;
    write_file(s.file("in.csv"), o.input);
    const tool_result r = run_tarvik(s, {"in.csv", "out.dta", "--equations", set, "--interpret", "--bdr", "--no-checks"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto d = read_dta(s.file("out.dta"));
    const std::map<std::string, std::vector<std::string>> sets = {
        {"tarvik_grade", {"normal", "mild", "moderate", "severe"}},
        {"tarvik_pattern", {"normal", "obstruction", "obstruction with low FVC", "PRISm", "low FVC"}},
        {"tarvik_bdr", {"no", "yes"}},
    };
    std::map<std::string, std::map<double, std::string>> labels;
    for (const auto& ls : d.label_sets)
        for (const auto& v : ls.labels) labels[ls.name][v.value] = v.label;
    for (const auto& [name, list] : sets) {
        const double first = name == "tarvik_pattern" ? 1 : 0;
        std::map<double, std::string> want;
        for (std::size_t i = 0; i < list.size(); ++i) want[first + static_cast<double>(i)] = list[i];
        EXPECT_EQ(labels[name], want) << name;
    }
    const std::map<std::string, std::pair<std::string, std::string>> coded = {
        {"fev1_grade", {"tarvik_grade", "FEV1 grade, " + set + " equations"}},
        {"fev1fvc_grade", {"tarvik_grade", "FEV1/FVC grade, " + set + " equations"}},
        {"spiro_pattern", {"tarvik_pattern", "Spirometric pattern, " + set + " equations"}},
        {"bdr_response", {"tarvik_bdr", "Bronchodilator response, " + set + " equations"}},
    };
    for (const auto& c : d.columns) {
        if (c.name == "fev1_bdr") {
            EXPECT_EQ(c.label, "FEV1 change after bronchodilator, % predicted, " + set + " equations");
        }
        const auto it = coded.find(c.name);
        if (it == coded.end()) continue;
        EXPECT_EQ(c.value_labels, it->second.first) << c.name;
        EXPECT_EQ(c.label, it->second.second) << c.name;
        // Each code is the one whose word the oracle gives.
        ASSERT_EQ(c.numbers.size(), o.t.rows.size());
        for (std::size_t i = 0; i < c.numbers.size(); ++i) {
            const std::string& w = o.t.rows[i][index_of(o.t.header, oracle_name(c.name))];
            if (w.empty())
                EXPECT_TRUE(runner::is_missing(c.numbers[i])) << c.name << " row " << i + 1;
            else
                EXPECT_EQ(labels[it->second.first][c.numbers[i]], w) << c.name << " row " << i + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, UnderEachSet, ::testing::Values("2012", "2022"));

// A .dta input's own value labels are kept, also one named as the results'
// are: theirs take the next free name; a set the same as the results' (an
// earlier run's) is theirs.
TEST(Interpretation, DtaInputLabelsKeptBesideTheResultsSets) {
    if (!runner::dta::available()) GTEST_SKIP() << "no .dta support";
    scratch s;
    runner::dataset in;
    in.rows = 1;
    const std::vector<std::pair<std::string, double>> values = {
        {"age", 40}, {"sex", 1}, {"height", 175}, {"ethnic", 1}, {"fev1", 4}, {"fvc", 5}, {"fev1_fvc", 0.8}};
    for (const auto& [name, v] : values) {
        runner::column c;
        c.name = name;
        c.numbers = {v};
        if (name == "sex") c.value_labels = "sexlbl";
        in.columns.push_back(c);
    }
    in.label_sets = {{"sexlbl", {{1, "male"}, {2, "female"}}}, {"tarvik_pattern", {{1, "something else"}}}};
    write_dta(s.file("in.dta"), in);
    const tool_result r = run_tarvik(s, {"in.dta", "out.dta", "--interpret"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto d = read_dta(s.file("out.dta"));
    std::map<std::string, std::vector<std::string>> got;
    for (const auto& ls : d.label_sets)
        for (const auto& v : ls.labels) got[ls.name].push_back(v.label);
    EXPECT_EQ(got["sexlbl"], (std::vector<std::string>{"male", "female"}));
    EXPECT_EQ(got["tarvik_pattern"], (std::vector<std::string>{"something else"}));
    EXPECT_EQ(got["tarvik_pattern_2"].size(), 5u);
    EXPECT_EQ(got["tarvik_pattern_2"][0], "normal");
    for (const auto& c : d.columns)
        if (c.name == "spiro_pattern") {
            EXPECT_EQ(c.value_labels, "tarvik_pattern_2");
        }
    // Run again on its output: the results' sets are found as they are, no
    // third one made.
    const tool_result again = run_tarvik(s, {"out.dta", "again.dta", "--interpret", "--replace"});
    ASSERT_EQ(again.status, 0) << again.err;
    const auto e = read_dta(s.file("again.dta"));
    EXPECT_EQ(e.label_sets.size(), d.label_sets.size());
    for (const auto& c : e.columns)
        if (c.name == "spiro_pattern") {
            EXPECT_EQ(c.value_labels, "tarvik_pattern_2");
        }
}

// The post-bronchodilator columns: found by name or option, converted by
// --volume-ml and checked as volumes; a prefix names every new column.
TEST(Interpretation, PostColumnsOptionsUnitsAndPrefix) {
    scratch s;
    write_file(s.file("litres.csv"), "age,sex,height,ethnic,fev1,fvc,fev1_fvc,after1,after2\n62,1,172,1,1.6,3.9,0.41,2.1,4.0\n");
    write_file(s.file("ml.csv"), "age,sex,height,ethnic,fev1,fvc,fev1_fvc,after1,after2\n62,1,172,1,1600,3900,0.41,2100,4000\n");
    const std::vector<std::string> named = {"--bdr", "--interpret", "--post-fev1", "after1", "--post-fvc", "after2"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), named.begin(), named.end());
        return run_tarvik(s, args);
    };
    const tool_result litres = with({"litres.csv", "-", "--prefix", "v1_"});
    ASSERT_EQ(litres.status, 0) << litres.err;
    const auto a = parse_csv(litres.out);
    for (const char* c : {"v1_fev1_grade", "v1_spiro_pattern", "v1_fev1_bdr", "v1_fvc_bdr", "v1_bdr_response"}) index_of(a.header, c);
    EXPECT_EQ(check_csv_results(a, {"age", "sex", "height", "ethnic", "fev1", "fvc", "fev1_fvc", "after1", "after2"},
                                [] {
                                    auto l = default_layout_of("2012");
                                    l.interpret = l.bdr = true;
                                    return l;
                                }(),
                                "v1_"),
              1);
    EXPECT_EQ(a.rows[0][index_of(a.header, "v1_spiro_pattern")], "obstruction");
    EXPECT_EQ(a.rows[0][index_of(a.header, "v1_bdr_response")], "yes");

    const tool_result ml = with({"ml.csv", "-", "--volume-ml", "--prefix", "v1_"});
    ASSERT_EQ(ml.status, 0) << ml.err;
    const auto b = parse_csv(ml.out);
    // The same but for the predicted values and limits, which come in the
    // input's unit (mL).
    for (std::size_t k = 9; k < a.header.size(); ++k) {
        const std::string& name = a.header[k];
        const bool in_unit = name.ends_with("_pred") || name.ends_with("_lln") || name.ends_with("_uln");
        if (in_unit) continue;
        EXPECT_EQ(a.rows[0][k], b.rows[0][k]) << name;
    }

    // Unconverted, the post values stop the run like the others.
    const tool_result unconverted = run_tarvik(
        s, {"ml.csv", "out.csv", "--bdr", "--post-fev1", "after1", "--post-fvc", "after2"});
    EXPECT_EQ(unconverted.status, 3);
    EXPECT_NE(unconverted.err.find("column \"after1\" (8): 1 observation above 25 (line 2; the value: 2100): "
                                   "post-bronchodilator FEV1 is 0.1 to 25 litres"),
              std::string::npos)
        << unconverted.err;
    EXPECT_NE(unconverted.err.find("post-bronchodilator FVC is 0.1 to 25 litres"), std::string::npos) << unconverted.err;
    EXPECT_FALSE(std::filesystem::exists(s.file("out.csv")));
}

// Under a set without FEV1, FVC and FEV1/FVC (the transfer factor, the lung
// volumes) --interpret grades each measure and gives no pattern; --bdr has
// nothing to work on there and is refused.
TEST(Interpretation, GradesAloneUnderASetWithoutSpirometry) {
    scratch s;
    write_file(s.file("in.csv"), "age,sex,height,ethnic,tlco,kcosi,va\n40,1,175,1,9.5,1.5,6.1\n55,2,160,1,4.1,1.1,4.0\n");
    const tool_result r = run_tarvik(s, {"in.csv", "-", "--equations", "2017", "--interpret"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto t = parse_csv(r.out);
    std::string header = "age,sex,height,ethnic,tlco,kcosi,va";
    for (const char* m : {"tlco", "kcosi", "va"})
        for (const char* suffix : {"_pred", "_z", "_lln", "_uln", "_grade", "_high"}) header += std::string(",") + m + suffix;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), header + ",kco_low");
    auto l = default_layout_of("2017");
    l.interpret = l.flags = true;
    EXPECT_EQ(check_csv_results(t, {"age", "sex", "height", "ethnic", "tlco", "kcosi", "va"}, l), 2);
    EXPECT_EQ(r.err.find("pattern"), std::string::npos) << r.err;

    const tool_result bdr = run_tarvik(s, {"in.csv", "out.csv", "--equations", "2017", "--bdr"});
    EXPECT_EQ(bdr.status, 2);
    EXPECT_EQ(bdr.err,
              "tarvik: --bdr needs fev1 and fvc, which the 2017 equations do not have (their measures: tlco, dlco, "
              "kcosi, kcotr, va): give --equations 2012 or 2022 for the bronchodilator response\n");
}

// Post-bronchodilator columns swapped (post FEV1 above post FVC) would make a
// response of the difference: refused like FEV1 above FVC, naming both
// columns and the way out, nothing written; named the right way round, the
// same file gives the results of a file with the columns in their places.
// The changes by hand, from the worked example's man (40 years, 175 cm:
// FEV1 predicted 4.0780, FVC 5.0547): 100 x (4.2 - 4) / 4.0780 = 4.904 and
// 100 x (5.3 - 5) / 5.0547 = 5.935, so no response.
TEST(Interpretation, SwappedPostColumnsAreRefused) {
    scratch s;
    write_file(s.file("in.csv"), "age,sex,height,ethnic,fev1,fvc,fev1_fvc,post_fev1,post_fvc\n"
                                 "40,1,175,1,4,5,0.8,5.3,4.2\n40,1,175,1,4,5,0.8,5.3,4.2\n");
    const tool_result r = run_tarvik(s, {"in.csv", "out.csv", "--bdr"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("column \"post_fev1\" (8): 2 observations with post-bronchodilator FEV1 above "
                         "post-bronchodilator FVC (lines 2, 3; the first: 5.3 against 4.2)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("are the columns swapped? name them with --post-fev1 and --post-fvc"), std::string::npos)
        << r.err;
    EXPECT_EQ(s.listing(), std::set<std::string>{"in.csv"});

    const tool_result named =
        run_tarvik(s, {"in.csv", "-", "--bdr", "--post-fev1", "post_fvc", "--post-fvc", "post_fev1"});
    ASSERT_EQ(named.status, 0) << named.err;
    const auto t = parse_csv(named.out);
    EXPECT_NEAR(std::stod(t.rows[0][index_of(t.header, "fev1_bdr")]), 4.904, 5e-4);
    EXPECT_NEAR(std::stod(t.rows[0][index_of(t.header, "fvc_bdr")]), 5.935, 5e-4);
    EXPECT_EQ(t.rows[0][index_of(t.header, "bdr_response")], "no");
}

// Usage errors before anything is read, and a missing post column, each
// naming what is wrong and the way out; no output file.
TEST(Interpretation, RefusesWhatCannotBeInterpreted) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {"interpret without fev1fvc", {"--interpret", "--measures", "fev1,fvc,fef2575"}, 2,
         "tarvik: --interpret needs fev1fvc among --measures (they are: fev1, fvc, fef2575)\n"},
        {"bdr without fev1 and fvc", {"--bdr", "--measures", "fev1fvc"}, 2,
         "tarvik: --bdr needs fev1 and fvc among --measures (they are: fev1fvc)\n"},
        {"bdr under a set without fev1 and fvc", {"--bdr", "--equations", "2021"}, 2,
         "tarvik: --bdr needs fev1 and fvc, which the 2021 equations do not have (their measures: tlc, frc, rv, "
         "rvtlc, erv, ic, vc): give --equations 2012 or 2022 for the bronchodilator response\n"},
        {"a post column without --bdr", {"--post-fvc", "after"}, 2,
         "tarvik: --post-fvc names the column \"after\" of a post-bronchodilator value, which only --bdr reads\n"},
    };
    for (const auto& c : cases) {
        scratch s;
        write_file(s.file("in.csv"), "age,sex,height,ethnic,fev1,fvc,fev1_fvc,fef2575\n40,1,175,1,4,5,0.8,4\n");
        std::vector<std::string> args = {"in.csv", "out.csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const tool_result r = run_tarvik(s, args);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
        EXPECT_EQ(s.listing(), std::set<std::string>{"in.csv"}) << c.what;
    }
    scratch s;
    write_file(s.file("in.csv"), "age,sex,height,ethnic,fev1,fvc,fev1_fvc,post_fev1\n40,1,175,1,4,5,0.8,4.2\n");
    const tool_result r = run_tarvik(s, {"in.csv", "out.csv", "--bdr"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("no column \"post_fvc\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no column \"post_fvc\": name it with --post-fvc"), std::string::npos) << r.err;
    EXPECT_EQ(s.listing(), std::set<std::string>{"in.csv"});
}

}  // namespace
