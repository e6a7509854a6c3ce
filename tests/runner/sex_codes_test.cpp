// Sex given with --male and --female: a row whose sex is neither code is
// refused (the message names the column, the rows, the codes and the way
// out), not passed over as a row without results; a word for neither sex
// ("unknown") stays a row without results.
#include <gtest/gtest.h>

#include <string>

#include "dta_files.h"
#include "formats/dta/dta.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

// Two adults, the first of the 2012 equations' worked examples and a woman,
// with the sexes given as cells m and f.
std::string file_of(const std::string& m, const std::string& f, const std::string& third) {
    return "age,sex,height,ethnic,fev1,fvc\n"
           "40," + m + ",175,1,4.0,5.0\n"
           "40.1," + f + ",163,2,3.0,3.6\n"
           "52," + third + ",170,1,3.5,4.4\n";
}

TEST(SexCodes, ASexNeitherCodeGivenIsRefused) {
    scratch s;
    write_file(s.file("in.csv"), file_of("M", "W", "9"));
    const tool_result r = run_tarvik(s, {"in.csv", "out.csv", "--male", "M", "--female", "W"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("tarvik: in.csv: column \"sex\" (2): 1 observation whose sex is neither of the codes "
                         "given, --male \"M\" and --female \"W\" (line 4): \"9\": correct these rows"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--missing VALUE for a code of \"not known\", or --no-checks"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(s.file("out.csv")));

    // --no-checks: that row without results, said; the others computed as
    // the file with the codes 1 and 2.
    const tool_result forced = run_tarvik(s, {"in.csv", "-", "--male", "M", "--female", "W", "--no-checks"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.err.find("without results, sex neither male nor female: 1 observation (line 4; the first "
                              "value: \"9\")"),
              std::string::npos)
        << forced.err;
    write_file(s.file("coded.csv"), file_of("1", "2", "1"));
    const auto got = parse_csv(forced.out), want = parse_csv(run_tarvik(s, {"coded.csv", "-"}).out);
    ASSERT_EQ(got.rows.size(), 3u);
    for (const std::string& name : default_output_names) {
        const std::size_t g = index_of(got.header, name), w = index_of(want.header, name);
        EXPECT_EQ(got.rows[0][g], want.rows[0][w]) << name;
        EXPECT_EQ(got.rows[1][g], want.rows[1][w]) << name;
        EXPECT_EQ(got.rows[2][g], "") << name;
    }

    // A word for neither sex is no code for a sex: no results, as without
    // the codes.
    write_file(s.file("unknown.csv"), file_of("M", "W", "unknown"));
    const tool_result unknown = run_tarvik(s, {"unknown.csv", "-", "--male", "M", "--female", "W"});
    EXPECT_EQ(unknown.status, 0) << unknown.err;
}

}  // namespace

namespace {

// A labelled sex variable (1 "Male", 2 "Female") whose value 1.5 has no
// label: no code of either sex, refused as a code that is not whole, never
// rounded down to 1.
TEST(SexCodes, AnUnlabelledFractionIsNotRoundedToALabelledCode) {
    if (!tarvik::runner::dta::available()) GTEST_SKIP() << "no .dta support";
    scratch s;
    tarvik::runner::dataset d;
    d.rows = 2;
    const std::vector<std::pair<const char*, std::vector<double>>> cols = {
        {"age", {40, 41}}, {"sex", {1, 1.5}}, {"height", {175, 170}}, {"ethnic", {1, 1}}, {"fev1", {4, 3.5}},
        {"fvc", {5, 4.4}}};
    for (const auto& [name, values] : cols) {
        tarvik::runner::column c;
        c.name = name;
        c.numbers = values;
        d.columns.push_back(c);
    }
    d.columns[1].value_labels = "sexes";
    d.label_sets.push_back({"sexes", {{1, "Male"}, {2, "Female"}}});
    write_dta(s.file("in.dta"), d);
    const tool_result r = run_tarvik(s, {"in.dta", "out.csv"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("column \"sex\" (2)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1.5"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(s.file("out.csv")));
}

}  // namespace
