// The summary's lines, in process: the counts as a person reads them
// (groups of three digits, one observation or several, the first rows and
// "..." for more), the reasons, notes and tallies of codes in their order,
// and a run of several sets, each set's lines headed by its name. The
// expected lines are written out by hand from the summaries built here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/summary.h"

namespace tarvik::runner {
namespace {

TEST(Summary, CountsAsAPersonReadsThem) {
    struct grouped_case {
        std::int64_t n;
        const char* text;
    };
    for (const grouped_case c : {grouped_case{0, "0"}, grouped_case{999, "999"}, grouped_case{1000, "1,000"},
                                 grouped_case{1204, "1,204"}, grouped_case{1000000, "1,000,000"},
                                 grouped_case{-12345, "-12,345"}})
        EXPECT_EQ(grouped(c.n), c.text);
    EXPECT_EQ(observations(1), "1 observation");
    EXPECT_EQ(observations(0), "0 observations");
    EXPECT_EQ(observations(2), "2 observations");
    EXPECT_EQ(positions({7}, 1, true), "line 7");
    EXPECT_EQ(positions({7, 9}, 2, true), "lines 7, 9");
    EXPECT_EQ(positions({7, 9}, 5, false), "observations 7, 9, ...");
}

summary two_reasons() {
    summary s;
    s.set_name = "2012";
    s.read = 24;
    s.with_results = 21;
    s.without_count = 3;
    s.without = {21, 22, 23};
    s.reasons.push_back({"age below 3", 1, {21}, "2.5"});
    s.measure_reasons.push_back({"fef2575: age above 90", 2, {7, 9}, ""});
    s.notes.push_back({"FEV1/FVC computed as fev1 / fvc", 21, {2, 3, 4}, ""});
    code_tally pattern;
    pattern.what = "pattern";
    pattern.words = {"normal", "obstruction"};
    pattern.counts = {1204, 3};
    pattern.none = 2;
    pattern.none_why = "a z-score missing";
    s.codes.push_back(pattern);
    return s;
}

TEST(Summary, LinesInTheirOrder) {
    const std::vector<std::string> expected = {
        "tarvik: 24 observations read, 21 with results, 3 without (lines 21, 22, 23)",
        "tarvik:   without results, age below 3: 1 observation (line 21; the first value: 2.5)",
        "tarvik:   without results, fef2575: age above 90: 2 observations (lines 7, 9)",
        "tarvik:   note, FEV1/FVC computed as fev1 / fvc: 21 observations (lines 2, 3, 4, ...)",
        "tarvik:   pattern: 1,204 normal, 3 obstruction; 2 without (a z-score missing)",
    };
    EXPECT_EQ(summary_lines(two_reasons()), expected);
}

TEST(Summary, SeveralSetsEachHeadedByItsName) {
    summary first;
    first.set_name = "2022";
    first.read = 2;
    first.with_results = 2;
    summary second = first;
    second.set_name = "2021";
    second.with_results = 1;
    second.without_count = 1;
    second.without = {3};
    second.by_line = false;
    first.more_sets.push_back(second);
    const std::vector<std::string> expected = {
        "tarvik: 2022 equations: 2 observations read, 2 with results, 0 without",
        "tarvik: 2021 equations: 2 observations read, 1 with results, 1 without (observation 3)",
    };
    EXPECT_EQ(summary_lines(first), expected);
}

}  // namespace
}  // namespace tarvik::runner
