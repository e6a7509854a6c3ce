// .dta to CSV writes a labelled variable's values as their labels, as
// Stata's CSV export does, so that the CSV runs again as it is: a sex
// factor written by R's haven (1 "Female", 2 "Male") becomes the words, and
// the CSV computed again gives each subject the sex the .dta file gave.
// --codes keeps the numbers.
#include <gtest/gtest.h>

#include <string>

#include "dta_files.h"
#include "formats/dta/dta.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;

const std::string fixtures = TARVIK_FIXTURES_DIR;

TEST(DtaLabelsToCsv, ALabelledVariableIsWrittenAsItsLabelsAndRunsAgain) {
    if (!runner::dta::available()) GTEST_SKIP() << "no .dta support";
    scratch s;
    // haven_factor.dta: sex 1 "Female", 2 "Male" (haven_factor.csv holds the
    // same subjects with those codes, and so its 1 is a woman).
    const tool_result r = run_tarvik(s, {fixtures + "/haven_factor.dta", "out.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto t = parse_csv(read_file(s.file("out.csv")));
    const auto in = parse_csv(read_file(fixtures + "/haven_factor.csv"));
    const std::size_t sex = index_of(t.header, "sex");
    ASSERT_EQ(t.rows.size(), in.rows.size());
    for (std::size_t i = 0; i < in.rows.size(); ++i)
        EXPECT_EQ(t.rows[i][sex], in.rows[i][2] == "1" ? "Female" : "Male") << i;

    // The output run again with --replace: the same results, row for row.
    const tool_result again = run_tarvik(s, {"out.csv", "-", "--replace"});
    ASSERT_EQ(again.status, 0) << again.err;
    const auto u = parse_csv(again.out);
    for (const std::string& name : default_output_names) {
        const std::size_t a = index_of(t.header, name), b = index_of(u.header, name);
        for (std::size_t i = 0; i < t.rows.size(); ++i) EXPECT_EQ(u.rows[i][b], t.rows[i][a]) << i << " " << name;
    }

    // --codes: the numbers, as the file holds them.
    const tool_result codes = run_tarvik(s, {fixtures + "/haven_factor.dta", "-", "--codes"});
    ASSERT_EQ(codes.status, 0) << codes.err;
    const auto c = parse_csv(codes.out);
    for (std::size_t i = 0; i < in.rows.size(); ++i) EXPECT_EQ(c.rows[i][sex], in.rows[i][2]) << i;

    // --codes does nothing for a CSV input or a .dta OUTPUT: a usage error.
    EXPECT_EQ(run_tarvik(s, {fixtures + "/haven_factor.csv", "-", "--codes"}).status, 2);
    EXPECT_EQ(run_tarvik(s, {fixtures + "/haven_factor.dta", "o.dta", "--codes"}).status, 2);
}

}  // namespace
