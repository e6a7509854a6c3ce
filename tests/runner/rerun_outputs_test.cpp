// Outputs that run again: the lines skipped after the header are copied to
// the output; a column with a --missing code stays numeric in a .dta output;
// --replace leaves no column an earlier run wrote and this one does not;
// the age used is written out where the run computed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dta_files.h"
#include "formats/dta/dta.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;
namespace fs = std::filesystem;

const std::string subjects =
    "id,age,sex,height,ethnic,fev1,fvc\n"
    "a,40,1,175,1,4.0,5.0\n"
    "b,40.1,2,163,2,3.0,3.6\n"
    "c,70,2,158,3,2.0,2.7\n";

// A units row under the header goes to the output, an empty cell per
// result; the output run again with the same options (and --replace) is
// the same file, byte for byte.
TEST(RerunOutputs, LinesSkippedAfterTheHeaderAreCopied) {
    scratch s;
    std::string with_units = subjects;
    with_units.insert(with_units.find('\n') + 1, ",years,,cm,,L,L\n");
    write_file(s.file("in.csv"), with_units);
    const tool_result r = run_tarvik(s, {"in.csv", "out.csv", "--skip-after-header", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = read_file(s.file("out.csv"));
    const std::size_t from = out.find('\n') + 1;
    EXPECT_EQ(out.substr(from, out.find('\n', from) + 1 - from), ",years,,cm,,L,L" + std::string(12, ',') + "\n");
    const tool_result again = run_tarvik(s, {"out.csv", "again.csv", "--skip-after-header", "1", "--replace"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file(s.file("again.csv")), out);
    // The results are those of the file without the units row.
    write_file(s.file("plain.csv"), subjects);
    const auto want = parse_csv(run_tarvik(s, {"plain.csv", "-"}).out);
    auto got = parse_csv(out);
    got.rows.erase(got.rows.begin());
    ASSERT_EQ(got.rows.size(), want.rows.size());
    for (std::size_t i = 0; i < want.rows.size(); ++i) EXPECT_EQ(got.rows[i], want.rows[i]) << i;
}

// A text that --missing names keeps its column numeric in a .dta OUTPUT,
// the cell a missing value; a column the run does not read keeps its text.
TEST(RerunOutputs, AMissingCodeKeepsADtaColumnNumeric) {
    if (!runner::dta::available()) GTEST_SKIP() << "no .dta support";
    scratch s;
    write_file(s.file("in.csv"), "id,age,sex,height,ethnic,fev1,fvc\n"
                                 "n/m,40,1,175,1,4.0,5.0\n"
                                 "b,40.1,2,163,2,n/m,3.6\n");
    const tool_result r = run_tarvik(s, {"in.csv", "out.dta", "--missing", "n/m"});
    ASSERT_EQ(r.status, 0) << r.err;
    const runner::dataset d = read_dta(s.file("out.dta"));
    ASSERT_GE(d.columns.size(), 6u);
    EXPECT_TRUE(d.columns[0].is_string());
    EXPECT_EQ(d.columns[0].strings[0], "n/m");
    const runner::column& fev1 = d.columns[5];
    ASSERT_FALSE(fev1.is_string());
    EXPECT_EQ(fev1.numbers[0], 4.0);
    EXPECT_TRUE(runner::is_missing(fev1.numbers[1]));
    // The .dta output runs again without --missing (its results replaced).
    const tool_result again = run_tarvik(s, {"out.dta", "-", "--replace"});
    EXPECT_EQ(again.status, 0) << again.err;
}

// --interpret under 2012, then --equations 2022 --replace on that output:
// no 2012 grade or pattern is left beside the 2022 results; the file is
// the one a 2022 run on the original input gives.
TEST(RerunOutputs, ReplaceLeavesNoStaleResult) {
    scratch s;
    write_file(s.file("in.csv"), subjects);
    ASSERT_EQ(run_tarvik(s, {"in.csv", "first.csv", "--interpret", "--percent-predicted"}).status, 0);
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"another set", {"--equations", "2022"}},
        {"the same set, fewer results", {}},
        {"another set, a set list", {"--equations", "2022,2021", "--measures", "fev1,fvc,fev1fvc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rerun = {"first.csv", "-", "--replace"}, fresh = {"in.csv", "-"};
        rerun.insert(rerun.end(), c.args.begin(), c.args.end());
        fresh.insert(fresh.end(), c.args.begin(), c.args.end());
        const tool_result r = run_tarvik(s, rerun);
        const tool_result want = run_tarvik(s, fresh);
        ASSERT_EQ(r.status, want.status) << r.err;
        EXPECT_EQ(r.out, want.out);
        EXPECT_EQ(r.out.find("_grade"), std::string::npos);
        EXPECT_EQ(r.out.find("spiro_pattern"), std::string::npos);
    }
}

// The age the module was served, as age_years: from the dates (days /
// 365.25: 2010-01-01 to 2022-01-01 is 4,383 days, 12 years; 1970-06-01 to
// 2020-06-01 is 18,263 days, 50.0014), from months (480 / 12 = 40).
TEST(RerunOutputs, TheAgeUsedIsWrittenOut) {
    scratch s;
    write_file(s.file("dates.csv"), "id,birth,test,sex,height,ethnic,fev1,fvc\n"
                                    "K1,2010-01-01,2022-01-01,1,150,1,2.6,3.1\n"
                                    "AD,1970-06-01,2020-06-01,2,165,1,2.9,3.6\n");
    const tool_result r = run_tarvik(s, {"dates.csv", "-", "--birth-date", "birth", "--test-date", "test"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto t = parse_csv(r.out);
    ASSERT_EQ(t.header.back(), "age_years");
    EXPECT_DOUBLE_EQ(std::stod(t.rows[0].back()), 4383 / 365.25);
    EXPECT_DOUBLE_EQ(std::stod(t.rows[1].back()), 18263 / 365.25);

    write_file(s.file("months.csv"), "age_months,sex,height,ethnic,fev1,fvc\n480,1,175,1,4.0,5.0\n");
    const tool_result m = run_tarvik(s, {"months.csv", "-"});
    ASSERT_EQ(m.status, 0) << m.err;
    const auto u = parse_csv(m.out);
    ASSERT_EQ(u.header.back(), "age_years");
    EXPECT_EQ(u.rows[0].back(), "40");
    // Its output runs again: the age is the months' column, age_years replaced.
    write_file(s.file("months_out.csv"), m.out);
    const tool_result again = run_tarvik(s, {"months_out.csv", "-", "--replace"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, m.out);
    // An age column in years is no age computed: nothing added.
    write_file(s.file("years.csv"), subjects);
    EXPECT_EQ(parse_csv(run_tarvik(s, {"years.csv", "-"}).out).header.back(), "fev1fvc_uln");
}

}  // namespace
