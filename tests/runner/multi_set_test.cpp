// Several equation sets in one run (--equations 2022,2021,2017): each set's
// results are, column for column, those of a run of that set alone; a set
// that shares measures with one named before it has its results named with
// its suffix; the pattern of spirometry with TLC is there when both are
// computed; the options that belong to one set follow their rule.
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

// Spirometry, lung volumes and transfer factor of eight subjects: normal,
// obstructed, restricted, mixed; one above the lung volumes' ages (82),
// one without TLC, one without FEV1, one child.
const char* const subjects =
    "id,age,sex,height,fev1,fvc,tlc,frc,rv,rvtlc,tlco,kcosi,va\n"
    "a,67,1,172,1.9,3.4,5.2,3.0,2.2,42,5.0,1.1,4.5\n"
    "b,45,2,165,2.9,3.6,4.3,2.6,1.5,35,6.0,1.4,4.4\n"
    "c,30,1,180,4.6,5.8,7.4,3.6,1.8,24,11.0,1.6,7.0\n"
    "d,58,2,158,1.2,2.4,3.4,2.0,1.4,41,3.9,1.2,3.2\n"
    "e,82,1,170,2.1,3.0,5.6,3.4,2.6,46,6.0,1.2,5.0\n"
    "f,50,1,175,2.4,3.9,,3.1,2.0,,7.5,1.3,5.8\n"
    "g,40,2,163,,3.2,5.0,2.7,1.6,32,7.1,1.5,4.7\n"
    "h,11,1,145,2.3,2.7,3.6,1.9,0.8,22,6.2,1.9,3.3\n";

std::map<std::string, std::vector<std::string>> columns_of(const runner::csv::table& t) {
    std::map<std::string, std::vector<std::string>> out;
    for (std::size_t c = 0; c < t.header.size(); ++c)
        for (const auto& row : t.rows) out[t.header[c]].push_back(row[c]);
    return out;
}

// Every result column of the separate run is in the combined one, the same
// cell for cell (under its name with the suffix, where it has one).
void expect_within(const runner::csv::table& all, const runner::csv::table& alone, const std::string& suffix,
                   const std::string& what) {
    const auto a = columns_of(all), b = columns_of(alone);
    const std::vector<std::string> inputs = {"id", "age", "sex", "height", "ethnic", "fev1", "fvc", "tlc",
                                             "frc", "rv", "rvtlc", "tlco", "kcosi", "va", "haemoglobin"};
    std::size_t compared = 0;
    for (const std::string& name : alone.header) {
        if (std::find(inputs.begin(), inputs.end(), name) != inputs.end()) {
            EXPECT_EQ(a.at(name), b.at(name)) << what << ": input column " << name;
            continue;
        }
        const auto it = a.find(name + suffix);
        ASSERT_NE(it, a.end()) << what << ": no column " << name + suffix;
        EXPECT_EQ(it->second, b.at(name)) << what << ": " << name;
        ++compared;
    }
    EXPECT_GT(compared, 10u) << what;
}

// The subjects with an ethnic group, which the 2012 equations read.
std::string with_ethnic(std::string text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        out += text.substr(at, end - at) + (at == 0 ? ",ethnic" : ",1") + "\n";
        at = end + 1;
    }
    return out;
}

TEST(SeveralSets, EachSetsColumnsAreThoseOfItsRunAlone) {
    scratch s;
    write_file(s.file("in.csv"), subjects);
    const std::vector<std::string> common = {"--interpret", "--percent-predicted"};
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"in.csv", "-"});
        args.insert(args.end(), common.begin(), common.end());
        const tool_result r = run_tarvik(s, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return parse_csv(r.out);
    };
    const auto alone_2022 = run({"--equations", "2022"});
    const auto alone_2021 = run({"--equations", "2021"});
    const auto alone_2017 = run({"--equations", "2017"});
    // One chunk, and many small chunks on several threads: the same.
    for (const std::vector<std::string>& how : {std::vector<std::string>{"--threads", "1"},
                                                {"--threads", "3", "--chunk-rows", "2"}}) {
        std::vector<std::string> args = {"--equations", "2022,2021,2017"};
        args.insert(args.end(), how.begin(), how.end());
        const auto all = run(args);
        ASSERT_EQ(all.rows.size(), 8u);
        expect_within(all, alone_2022, "", "2022");
        expect_within(all, alone_2021, "", "2021");
        expect_within(all, alone_2017, "", "2017");
        // The columns: the inputs, then each set's results in the order
        // named, with lung_pattern after the spirometric pattern.
        std::vector<std::string> want(all.header.begin(), all.header.begin() + 13);
        for (const auto* alone : {&alone_2022, &alone_2021, &alone_2017}) {
            want.insert(want.end(), alone->header.begin() + 13, alone->header.end());
            if (alone == &alone_2022) want.emplace_back("lung_pattern");
        }
        EXPECT_EQ(all.header, want);
        // The lung pattern by its table, from the z-scores written beside it:
        // missing when one is, else mixed, obstruction, restriction,
        // non-specific or normal.
        const auto c = columns_of(all);
        int patterns_seen = 0;
        for (std::size_t r = 0; r < all.rows.size(); ++r) {
            const std::string z[] = {c.at("fev1fvc_z")[r], c.at("fev1_z")[r], c.at("fvc_z")[r], c.at("tlc_z")[r]};
            std::string want_pattern;
            if (!z[0].empty() && !z[1].empty() && !z[2].empty() && !z[3].empty()) {
                const auto low = [&](int i) { return std::stod(z[i]) < -1.644853627; };
                want_pattern = low(0) && low(3) ? "mixed"
                               : low(0)         ? "obstruction"
                               : low(3)         ? "restriction"
                               : low(1) || low(2) ? "non-specific"
                                                  : "normal";
                ++patterns_seen;
            }
            EXPECT_EQ(c.at("lung_pattern")[r], want_pattern) << "row " << r + 1;
        }
        EXPECT_EQ(patterns_seen, 5);  // e (82: no volumes), f (no TLC), g (no FEV1) have none
        EXPECT_EQ(c.at("lung_pattern")[0], "mixed");
        EXPECT_EQ(c.at("lung_pattern")[1], "restriction");
    }
}

// 2012 and 2022 share FEV1, FVC and FEV1/FVC: the later set's results carry
// "_2022", every name a valid Stata name.
TEST(SeveralSets, SharedMeasuresAreNamedWithTheLaterSetsSuffix) {
    scratch s;
    write_file(s.file("in.csv"), with_ethnic(subjects));
    const tool_result both = run_tarvik(s, {"in.csv", "-", "--equations", "2012,2022", "--interpret", "--quiet"});
    ASSERT_EQ(both.status, 0) << both.err;
    const tool_result alone = run_tarvik(s, {"in.csv", "-", "--equations", "2022", "--interpret", "--quiet"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const tool_result first = run_tarvik(s, {"in.csv", "-", "--equations", "2012", "--interpret", "--quiet"});
    const auto t = parse_csv(both.out);
    expect_within(t, parse_csv(alone.out), "_2022", "2022");
    expect_within(t, parse_csv(first.out), "", "2012");
    for (const std::string& n : t.header) {
        EXPECT_LE(n.size(), 32u) << n;
        EXPECT_EQ(n.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << n;
    }
    EXPECT_NE(std::find(t.header.begin(), t.header.end(), "spiro_pattern_2022"), t.header.end());
    // The summary names each set.
    const tool_result told = run_tarvik(s, {"in.csv", "out.csv", "--equations", "2012,2022"});
    EXPECT_NE(told.err.find("tarvik: 2012 equations: 8 observations read, 8 with results"), std::string::npos) << told.err;
    EXPECT_NE(told.err.find("tarvik: 2022 equations: 8 observations read, 8 with results"), std::string::npos) << told.err;
}

TEST(SeveralSets, TheOptionsOfOneSetFollowTheirRule) {
    scratch s;
    write_file(s.file("in.csv"), subjects);
    // --measures: each set takes its own; a set with none of them its defaults.
    const tool_result own = run_tarvik(s, {"in.csv", "-", "--equations", "2022,2021,2017", "--measures", "fev1,rv", "--quiet"});
    ASSERT_EQ(own.status, 0) << own.err;
    const auto header = parse_csv(own.out).header;
    std::string results;
    for (std::size_t i = 13; i < header.size(); ++i) results += header[i] + " ";
    EXPECT_EQ(results,
              "fev1_pred fev1_z fev1_lln fev1_uln rv_pred rv_z rv_lln rv_uln tlco_pred tlco_z tlco_lln tlco_uln "
              "kcosi_pred kcosi_z kcosi_lln kcosi_uln va_pred va_z va_lln va_uln ");
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"--equations", "2022,2022"}, "tarvik: --equations names 2022 twice\n"},
        {{"--equations", "2022,2099"},
         "tarvik: --equations is 2012, 2017, 2021 or 2022, or a list of them (2022,2021,2017), not \"2022,2099\"\n"},
        {{"--equations", "2022,2021", "--measures", "fef75"},
         "tarvik: --measures: fef75 is not a measure of the 2022 or 2021 equations\n"},
        {{"--equations", "2022,2021", "--hb", "hb"},
         "tarvik: --hb corrects tlco, dlco, kcosi and kcotr of the 2017 equations, and none is among the measures "
         "(they are: fev1, fvc, fev1fvc)\n"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {"in.csv", "out.csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const tool_result r = run_tarvik(s, args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_EQ(r.err, c.error);
        EXPECT_FALSE(std::filesystem::exists(s.file("out.csv")));
    }
    // --bdr goes to the sets with FEV1 and FVC.
    write_file(s.file("bdr.csv"), "age,sex,height,fev1,fvc,post_fev1,post_fvc,tlc\n50,1,175,3.0,4.2,3.5,4.3,6.5\n");
    const tool_result bdr = run_tarvik(s, {"bdr.csv", "-", "--equations", "2021,2022", "--measures", "tlc", "--bdr", "--quiet"});
    ASSERT_EQ(bdr.status, 0) << bdr.err;
    const auto b = parse_csv(bdr.out);
    EXPECT_EQ(b.header.back(), "bdr_response");
    EXPECT_EQ(b.header[8], "tlc_pred");
    // --hb goes to the 2017 set: TLCO corrected by hand, 6.0 x (10.22 + 10)
    // / (1.7 x 10) for a man of 40; spirometry as without it.
    write_file(s.file("hb.csv"), "age,sex,height,fev1,fvc,tlco,kcosi,va,haemoglobin\n40,1,178,4.1,5.2,6.0,1.3,4.6,10\n");
    const tool_result hb = run_tarvik(s, {"hb.csv", "-", "--equations", "2022,2017", "--hb", "haemoglobin", "--quiet"});
    ASSERT_EQ(hb.status, 0) << hb.err;
    const tool_result plain = run_tarvik(s, {"hb.csv", "-", "--equations", "2022", "--quiet"});
    const auto h = parse_csv(hb.out);
    EXPECT_NEAR(std::stod(h.rows[0][index_of(h.header, "tlco_hbcorr")]), 6.0 * 20.22 / 17.0, 1e-12);
    EXPECT_NEAR(std::stod(h.rows[0][index_of(h.header, "kcosi_hbcorr")]), 1.3 * 20.22 / 17.0, 1e-12);
    expect_within(h, parse_csv(plain.out), "", "2022 beside --hb");
}

// In .dta the new codes carry their value labels.
TEST(SeveralSets, DtaLabelsTheLungPatternAndTheFlags) {
    if (!runner::dta::available()) GTEST_SKIP() << "no .dta support";
    scratch s;
    write_file(s.file("in.csv"), subjects);
    const tool_result r = run_tarvik(s, {"in.csv", "out.dta", "--equations", "2022,2021", "--interpret"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto d = read_dta(s.file("out.dta"));
    std::map<std::string, std::map<double, std::string>> labels;
    for (const auto& ls : d.label_sets)
        for (const auto& v : ls.labels) labels[ls.name][v.value] = v.label;
    EXPECT_EQ(labels["tarvik_lungpattern"], (std::map<double, std::string>{
                                                {1, "normal"}, {2, "obstruction"}, {3, "restriction"}, {4, "mixed"}, {5, "non-specific"}}));
    EXPECT_EQ(labels["tarvik_yesno"], (std::map<double, std::string>{{0, "no"}, {1, "yes"}}));
    const std::map<std::string, std::pair<std::string, std::string>> coded = {
        {"lung_pattern", {"tarvik_lungpattern", "Pattern of spirometry and TLC, 2022 equations"}},
        {"restriction", {"tarvik_yesno", "Restriction (TLC below the LLN), 2021 equations"}},
        {"tlc_high", {"tarvik_yesno", "TLC above the upper limit of normal, 2021 equations"}},
    };
    int found = 0;
    for (const auto& c : d.columns) {
        const auto it = coded.find(c.name);
        if (it == coded.end()) continue;
        ++found;
        EXPECT_EQ(c.value_labels, it->second.first) << c.name;
        EXPECT_EQ(c.label, it->second.second) << c.name;
    }
    EXPECT_EQ(found, 3);
}

}  // namespace
