// The summary on standard error, end to end: how many observations were
// read and how many got results, and, for those without, why (age or height
// missing, sex neither code, age below 3, height not positive), with the
// notes on what was computed in another way; a --missing code counted as
// missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "case_name.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;
namespace fs = std::filesystem;

// ---- the summary: why rows have no results -------------------------------

const std::string reasons_csv =
    "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc\n"
    "a,,1,175,1,4,5,0.8\n"           // 2 age missing
    "b,40,1,,1,4,5,0.8\n"            // 3 height missing
    "c,40,1,0,1,4,5,0.8\n"           // 4 height not positive
    "d,40,1,-99,1,4,5,0.8\n"         // 5 height not positive (a missing-value code)
    "e,40,9,175,1,4,5,0.8\n"         // 6 sex not 1 or 2
    "f,40,x,175,1,4,5,0.8\n"         // 7 sex neither male nor female
    "g,40,unknown,175,1,4,5,0.8\n"   // 8 sex neither male nor female
    "h,2.5,2,90,1,1,1.1,0.9\n"       // 9 age below 3
    "i,40,M,175,,4,5,0.8\n"          // 10 results, no group computed as group 1
    "j,97,F,150,1,1.3,1.8,0.72\n"    // 11 results, above 95
    "k,40,female,165,2,3,3.8,0.79\n"  // 12 results
    "l,-1,1,175,1,4,5,0.8\n";        // 13 age below 3 (a negative age)

// One run of the tool and what it must say: input becomes in.csv, args follow the two file
// arguments, and err is the whole of standard error, not a fragment to search for.
struct summary_case {
    const char* name;
    std::string input;
    std::vector<std::string> args;
    std::string err;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// summary_case. A failing case is then shown by its name instead of a dump of the struct.
void PrintTo(const summary_case& c, std::ostream* os) { *os << c.name; }

const summary_case summary_cases[] = {
    {"every reason and note",
     reasons_csv,
     {},
     "tarvik: 12 observations read, 3 with results, 9 without (lines 2, 3, 4, 5, 6, 7, 8, 9, 13)\n"
     "tarvik:   without results, age missing: 1 observation (line 2)\n"
     "tarvik:   without results, height missing: 1 observation (line 3)\n"
     "tarvik:   without results, sex not 1 or 2: 1 observation (line 6; the first value: 9)\n"
     "tarvik:   without results, sex neither male nor female: 2 observations (lines 7, 8; the first value: \"x\")\n"
     "tarvik:   without results, age below 3: 2 observations (lines 9, 13)\n"
     "tarvik:   without results, height not positive: 2 observations (lines 4, 5)\n"
     "tarvik:   note, ethnic group missing or not 1 to 5, computed as group 1: 1 observation (line 10)\n"
     "tarvik:   note, age above 95, computed with the 95-year table: 1 observation (line 11)\n"},
    {"missing value code",
     reasons_csv,
     {"--missing", "-99", "--missing", "unknown"},
     "tarvik: 12 observations read, 3 with results, 9 without (lines 2, 3, 4, 5, 6, 7, 8, 9, 13)\n"
     "tarvik:   without results, age missing: 1 observation (line 2)\n"
     "tarvik:   without results, height missing: 2 observations (lines 3, 5)\n"
     "tarvik:   without results, sex not 1 or 2: 2 observations (lines 6, 8; the first value: 9)\n"
     "tarvik:   without results, sex neither male nor female: 1 observation (line 7; the first value: \"x\")\n"
     "tarvik:   without results, age below 3: 2 observations (lines 9, 13)\n"
     "tarvik:   without results, height not positive: 1 observation (line 4)\n"
     "tarvik:   note, ethnic group missing or not 1 to 5, computed as group 1: 1 observation (line 10)\n"
     "tarvik:   note, age above 95, computed with the 95-year table: 1 observation (line 11)\n"},
    {"2022 equations",
     reasons_csv,
     {"--equations", "2022"},
     "tarvik: 12 observations read, 3 with results, 9 without (lines 2, 3, 4, 5, 6, 7, 8, 9, 13)\n"
     "tarvik:   without results, age missing: 1 observation (line 2)\n"
     "tarvik:   without results, height missing: 1 observation (line 3)\n"
     "tarvik:   without results, sex not 1 or 2: 1 observation (line 6; the first value: 9)\n"
     "tarvik:   without results, sex neither male nor female: 2 observations (lines 7, 8; the first value: \"x\")\n"
     "tarvik:   without results, age below 3: 2 observations (lines 9, 13)\n"
     "tarvik:   without results, height not positive: 2 observations (lines 4, 5)\n"
     "tarvik:   note, age above 95, computed with the 95-year table: 1 observation (line 11)\n"},
    {"one observation",
     "age,sex,height,ethnic,fev1,fvc,fev1_fvc\n40,1,175,1,4,5,0.8\n",
     {},
     "tarvik: 1 observation read, 1 with results, 0 without\n"},
    {"one without",
     "age,sex,height,ethnic,fev1,fvc,fev1_fvc\n40,1,-1,1,4,5,0.8\n40,1,175,1,4,5,0.8\n",
     {},
     "tarvik: 2 observations read, 1 with results, 1 without (line 2)\n"
     "tarvik:   without results, height not positive: 1 observation (line 2)\n"},
};

// Instantiated, this suite is called Runner/Summary, so the plain TEST(Summary, ...) further down,
// which has another fixture class, does not clash with it.
class Summary : public ::testing::TestWithParam<summary_case> {};

TEST_P(Summary, CountsWhatTheModuleStoredAndSaysWhy) {
    const summary_case& c = GetParam();
    scratch s;
    write_file(s.file("in.csv"), c.input);
    // The output name "-" sends the results to standard output, which leaves r.err to hold the
    // messages alone.
    std::vector<std::string> args = {"in.csv", "-"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tool_result r = run_tarvik(s, args);
    // Rows without results do not make the run fail: status 0 is expected even where 9 of 12 rows
    // have none.
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared in full, so the order of the reasons, the singular "1 observation" and the last
    // newline all count, and an extra message fails the case.
    EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Runner, Summary, ::testing::ValuesIn(summary_cases), case_name());

// Looks at the cells themselves, which the summary text cannot vouch for, under both equation
// sets.
TEST(Summary, HeightsNotAboveZeroGetNoResultCellsInBothSets) {
    for (const char* year : {"2012", "2022"}) {
        SCOPED_TRACE(year);
        scratch s;
        write_file(s.file("in.csv"), reasons_csv);
        const tool_result r = run_tarvik(s, {"in.csv", "-", "--equations", year});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto t = parse_csv(r.out);
        for (const std::size_t row : {2u, 3u})  // heights 0 and -99
            for (const auto& name : default_output_names)
                EXPECT_EQ(t.rows[row][index_of(t.header, std::string(name))], "") << t.rows[row][0] << " " << name;
        // Empty cells alone would also be found in an output with no results at all; counting the
        // filled fev1_pred cells rules that out. The 3 are rows i, j and k, the same number the
        // summary reports.
        int with_results = 0;
        for (const auto& row : t.rows) with_results += row[index_of(t.header, "fev1_pred")].empty() ? 0 : 1;
        EXPECT_EQ(with_results, 3);
    }
}

}  // namespace
