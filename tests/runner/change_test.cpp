// tarvik --change ID end to end: the tests of each id ordered by their test
// dates (or ages) whatever their order in the file, each compared with the
// previous one, the output in the input's order; the same for any number of
// threads and chunk sizes; words in CSV, codes with value labels in .dta;
// the refusals; several sets in one run, each set's own. The expected change values are worked from the definitions
// (reference/detail/change.h) over the z-scores the output itself holds
// (the module's, tested elsewhere) and over the inputs, by hand where the
// numbers are round.
#include <gtest/gtest.h>

#include <algorithm>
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

// Unsorted: K1's tests are lines 4, 2, 6, 9 in time order; AD's 5, 3; line
// 7 has no id, line 8 no test date.
//   K1: 2020-01-01 (age 3652 / 365.25 = 9.998631), 2022-01-01 (731 days
//       later: 2.001369 years), 2022-04-01 (90 days: 0.246407, below 0.25),
//       2028-01-01 (2101 days: 5.752225, above 5)
//   AD: 2018-06-01, 2020-06-01 (731 days), a woman of 48 and 50:
//       FEV1 3.0 to 2.9: 1000 x -0.1 / 2.001369 = -49.96580 mL a year;
//       FEV1Q 7.5 to 7.25 (/ 0.4): -0.25 / 2.001369 = -0.1249145 a year
const char* const visits =
    "id,birth,test,sex,height,ethnic,fev1,fvc\n"
    "K1,2010-01-01,2022-01-01,1,150,1,2.6,3.1\n"
    "AD,1970-06-01,2020-06-01,2,165,1,2.9,3.6\n"
    "K1,2010-01-01,2020-01-01,1,140,1,2.0,2.4\n"
    "AD,1970-06-01,2018-06-01,2,165,1,3.0,3.6\n"
    "K1,2010-01-01,2022-04-01,1,151,1,2.4,3.0\n"
    ",1980-01-01,2020-01-01,1,170,1,3.5,4.2\n"
    "AD,1970-06-01,,2,165,1,3.0,3.6\n"
    "K1,2010-01-01,2028-01-01,1,176,1,4.0,4.8\n";

const std::vector<std::string> dated = {"--birth-date", "birth", "--test-date", "test", "--change", "id"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

double number(const runner::csv::table& t, std::size_t row, const std::string& column) {
    const std::string& cell = t.rows[row][index_of(t.header, column)];
    return cell.empty() ? NAN : std::stod(cell);
}

TEST(Change, OrderedByTestDateAndWrittenInTheInputsOrder) {
    scratch s;
    write_file(s.file("visits.csv"), visits);
    const tool_result r = run_tarvik(s, with({"visits.csv", "out.csv"}, dated));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto t = parse_csv(read_file(s.file("out.csv")));
    ASSERT_EQ(t.rows.size(), 8u);
    // The output keeps the input's rows and order.
    for (std::size_t i = 0; i < t.rows.size(); ++i) EXPECT_EQ(t.rows[i][0], parse_csv(visits).rows[i][0]);
    // Data rows (from 0): K1 2, 0, 4, 7 in time order; AD 3, 1.
    const auto z = [&](std::size_t row, const char* m) { return number(t, row, std::string(m) + "_z"); };
    // First tests, and rows without an id or a time: no change results.
    for (const std::size_t row : {2u, 3u, 5u, 6u})
        for (const char* c : {"change_interval", "fev1_dz", "fev1_ccs", "fev1_ml_per_year"})
            EXPECT_TRUE(std::isnan(number(t, row, c))) << "row " << row << " " << c;
    const struct {
        std::size_t row, previous;
        double interval;
    } pairs[] = {{0, 2, 731 / 365.25}, {4, 0, 90 / 365.25}, {7, 4, 2101 / 365.25}, {1, 3, 731 / 365.25}};
    for (const auto& p : pairs) {
        EXPECT_NEAR(number(t, p.row, "change_interval"), p.interval, 1e-12) << p.row;
        for (const char* m : {"fev1", "fvc", "fev1fvc"})
            EXPECT_NEAR(number(t, p.row, std::string(m) + "_dz"), z(p.row, m) - z(p.previous, m), 1e-12) << p.row << m;
    }
    // K1 at 2022-01-01: previous age 9.998631, interval 2.001369:
    // r = 0.642 - 0.04 x 2.001369 + 0.020 x 9.998631 = 0.7619179.
    const double age = 3652 / 365.25, interval = 731 / 365.25, rho = 0.642 - 0.04 * interval + 0.020 * age;
    EXPECT_NEAR(rho, 0.7619179, 1e-7);
    const double ccs = (z(0, "fev1") - rho * z(2, "fev1")) / std::sqrt(1 - rho * rho);
    EXPECT_NEAR(number(t, 0, "fev1_ccs"), ccs, 1e-12);
    EXPECT_EQ(t.rows[0][index_of(t.header, "fev1_ccs_change")],
              ccs < -1.96 ? "decline" : ccs > 1.96 ? "improvement" : "none");
    // 90 days is below 0.25 years, 2101 days above 5: no score, no word.
    for (const std::size_t row : {4u, 7u}) {
        EXPECT_TRUE(std::isnan(number(t, row, "fev1_ccs"))) << row;
        EXPECT_EQ(t.rows[row][index_of(t.header, "fev1_ccs_change")], "") << row;
    }
    // K1 turns 18 at 2028-01-01 (6574 days, 17.998631): no FEV1Q yet.
    EXPECT_TRUE(std::isnan(number(t, 7, "fev1q")));
    // The adult woman: FEV1Q 2.9 / 0.4 and 3.0 / 0.4; the changes per year.
    EXPECT_NEAR(number(t, 1, "fev1q"), 7.25, 1e-12);
    EXPECT_NEAR(number(t, 3, "fev1q"), 7.5, 1e-12);
    // Without its test date the test has no age either: no FEV1Q.
    EXPECT_TRUE(std::isnan(number(t, 6, "fev1q")));
    EXPECT_NEAR(number(t, 1, "fev1_ml_per_year"), -49.96580, 1e-5);
    EXPECT_NEAR(number(t, 1, "fev1q_per_year"), -0.1249145, 1e-7);
    // The man without an id, 40: 3.5 / 0.5.
    EXPECT_NEAR(number(t, 5, "fev1q"), 7.0, 1e-12);
    // The summary.
    EXPECT_NE(r.err.find("change by \"id\": 6 tests of 2 ids, 4 compared with the id's previous test, 2 first tests"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("change, no id: 1 observation (line 7)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("change, no test date: 1 observation (line 8)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("fev1_ccs missing, interval below 0.25 years: 1 observation (line 6)"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("fev1_ccs missing, interval above 5 years: 1 observation (line 9)"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("fev1_ccs missing, age at the previous test 18 or more: 1 observation (line 3)"),
              std::string::npos) << r.err;

    // Any number of threads and any chunk size give the same bytes: a chunk's
    // rows are found in the table by their place in the input.
    for (const char* rows : {"1", "3"}) {
        const tool_result again =
            run_tarvik(s, with({"visits.csv", "again.csv", "--threads", "3", "--chunk-rows", rows}, dated));
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(read_file(s.file("again.csv")), read_file(s.file("out.csv"))) << rows;
    }
}

TEST(Change, ByAgeWithoutDatesAndEveryCcsWord) {
    // Children of 10 tested at 12 (interval 2, r = 0.642 - 0.08 + 0.2 =
    // 0.762); one FEV1 falls far, one rises far, one stays; the z-scores
    // are the output's.
    scratch s;
    write_file(s.file("kids.csv"),
               "id,age,sex,height,fev1,fvc\n"
               "a,12,1,150,1.2,2.9\n"
               "b,12,2,150,3.6,3.7\n"
               "c,12,1,150,2.5,3.0\n"
               "a,10,1,140,2.2,2.5\n"
               "b,10,2,140,1.6,2.2\n"
               "c,10,1,140,2.0,2.4\n");
    const tool_result r = run_tarvik(s, {"kids.csv", "out.csv", "--change", "id", "--equations", "2022"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto t = parse_csv(read_file(s.file("out.csv")));
    const double rr = 0.762;
    const char* const want[] = {"decline", "improvement", "none"};
    for (std::size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(number(t, row, "change_interval"), 2.0);
        const double ccs =
            (number(t, row, "fev1_z") - rr * number(t, row + 3, "fev1_z")) / std::sqrt(1 - rr * rr);
        EXPECT_NEAR(number(t, row, "fev1_ccs"), ccs, 1e-12) << row;
        EXPECT_EQ(t.rows[row][index_of(t.header, "fev1_ccs_change")], want[row]) << row << ": ccs " << ccs;
        EXPECT_TRUE(std::isnan(number(t, row, "fev1q"))) << "a child";
    }
    EXPECT_NE(r.err.find("fev1_ccs: 1 decline, 1 none, 1 improvement"), std::string::npos) << r.err;
}

// Several sets in one run: each set's z-scores compared on their own, the
// later set's columns with its suffix; the interval and FEV1Q once. The
// 2012 part is a run of 2012 alone, column for column.
TEST(Change, SeveralSetsEachFromItsOwnZScores) {
    scratch s;
    write_file(s.file("visits.csv"), visits);
    ASSERT_EQ(run_tarvik(s, with({"visits.csv", "alone.csv"}, dated)).status, 0);
    const tool_result r = run_tarvik(s, with({"visits.csv", "both.csv", "--equations", "2012,2022"}, dated));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto alone = parse_csv(read_file(s.file("alone.csv")));
    const auto t = parse_csv(read_file(s.file("both.csv")));
    ASSERT_EQ(t.rows.size(), alone.rows.size());
    for (const std::string& name : alone.header)
        for (std::size_t row = 0; row < t.rows.size(); ++row)
            EXPECT_EQ(t.rows[row][index_of(t.header, name)], alone.rows[row][index_of(alone.header, name)])
                << name << " row " << row;
    // After the 2012 part, the 2022 set's own: its z-score changes and its
    // score, nothing else; then the age the dates gave.
    ASSERT_GE(t.header.size(), 6u);
    EXPECT_EQ(t.header.back(), "age_years");
    const std::vector<std::string> tail(t.header.end() - 6, t.header.end() - 1);
    EXPECT_EQ(tail, (std::vector<std::string>{"fev1_dz_2022", "fvc_dz_2022", "fev1fvc_dz_2022", "fev1_ccs_2022",
                                              "fev1_ccs_change_2022"}));
    for (const char* absent : {"change_interval_2022", "fev1q_2022", "fev1_ml_per_year_2022", "fev1q_per_year_2022"})
        EXPECT_EQ(std::find(t.header.begin(), t.header.end(), absent), t.header.end()) << absent;
    // The pairs of the first test (data rows from 0), now over the 2022
    // z-scores, which are not the 2012 ones.
    const auto z = [&](std::size_t row, const char* m) { return number(t, row, std::string(m) + "_z_2022"); };
    EXPECT_NE(z(0, "fev1"), number(t, 0, "fev1_z"));
    for (const auto& [row, previous] : {std::pair<std::size_t, std::size_t>{0, 2}, {4, 0}, {7, 4}, {1, 3}})
        for (const char* m : {"fev1", "fvc", "fev1fvc"})
            EXPECT_NEAR(number(t, row, std::string(m) + "_dz_2022"), z(row, m) - z(previous, m), 1e-12) << row << m;
    for (const std::size_t row : {2u, 3u, 5u, 6u}) EXPECT_TRUE(std::isnan(number(t, row, "fev1_dz_2022"))) << row;
    // K1 at 2022-01-01: r = 0.7619179 as in the first test.
    const double age = 3652 / 365.25, interval = 731 / 365.25, rho = 0.642 - 0.04 * interval + 0.020 * age;
    const double ccs = (z(0, "fev1") - rho * z(2, "fev1")) / std::sqrt(1 - rho * rho);
    EXPECT_NEAR(number(t, 0, "fev1_ccs_2022"), ccs, 1e-12);
    EXPECT_EQ(t.rows[0][index_of(t.header, "fev1_ccs_change_2022")],
              ccs < -1.96 ? "decline" : ccs > 1.96 ? "improvement" : "none");
    // Each set's score counted under its name, after every set's summary.
    for (const char* said : {"change, fev1_ccs: ", "change, fev1_ccs_2022: ",
                             "change, fev1_ccs_2022 missing, interval below 0.25 years: 1 observation (line 6)"})
        EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
    EXPECT_GT(r.err.find("change by"), r.err.find("2022 equations:")) << r.err;
    // A rerun on its own output with --replace gives the same file.
    ASSERT_EQ(run_tarvik(s, with({"both.csv", "again.csv", "--equations", "2012,2022", "--replace"}, dated)).status, 0);
    EXPECT_EQ(read_file(s.file("again.csv")), read_file(s.file("both.csv")));
}

TEST(Change, Fev1qFromTheSetWithFev1WhenItIsNotTheFirst) {
    // A woman of 40 and 42 (by age, interval 2): FEV1 3.0 then 2.9 L, so
    // FEV1Q 7.5 then 7.25; 1000 x -0.1 / 2 = -50 mL a year; -0.25 / 2 =
    // -0.125 FEV1Q a year. TLC from the 2021 set, FEV1 from the 2022 set.
    scratch s;
    write_file(s.file("in.csv"),
               "id,age,sex,height,fev1,fvc,tlc\n"
               "P,42,2,165,2.9,3.6,4.9\n"
               "P,40,2,165,3.0,3.6,5.0\n");
    const tool_result r = run_tarvik(s, {"in.csv", "out.csv", "--change", "id", "--equations", "2021,2022", "--measures",
                                         "tlc,fev1,fvc,fev1fvc"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto t = parse_csv(read_file(s.file("out.csv")));
    const std::vector<std::string> tail(t.header.end() - 10, t.header.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"change_interval", "tlc_dz", "fev1_dz", "fvc_dz", "fev1fvc_dz", "fev1_ccs",
                                              "fev1_ccs_change", "fev1q", "fev1_ml_per_year", "fev1q_per_year"}));
    EXPECT_EQ(number(t, 0, "change_interval"), 2.0);
    EXPECT_NEAR(number(t, 0, "tlc_dz"), number(t, 0, "tlc_z") - number(t, 1, "tlc_z"), 1e-12);
    EXPECT_NEAR(number(t, 0, "fev1_dz"), number(t, 0, "fev1_z") - number(t, 1, "fev1_z"), 1e-12);
    EXPECT_NEAR(number(t, 0, "fev1q"), 7.25, 1e-12);
    EXPECT_NEAR(number(t, 1, "fev1q"), 7.5, 1e-12);
    EXPECT_NEAR(number(t, 0, "fev1_ml_per_year"), -50.0, 1e-9);
    EXPECT_NEAR(number(t, 0, "fev1q_per_year"), -0.125, 1e-12);
    EXPECT_TRUE(std::isnan(number(t, 0, "fev1_ccs"))) << "an adult";
}

TEST(Change, Refusals) {
    const struct {
        const char* name;
        std::string csv;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> said;
    } cases[] = {
        {"two tests of one id on one date",
         "id,birth,test,sex,height,ethnic,fev1,fvc\n"
         "K1,2010-01-01,2020-01-01,1,140,1,2.0,2.4\n"
         "K2,2010-01-01,2020-01-01,1,140,1,2.0,2.4\n"
         "K1,2010-01-01,2021-01-01,1,145,1,2.2,2.6\n"
         "K1,2010-01-01,2020-01-01,1,141,1,2.1,2.5\n",
         with({"in.csv", "out.csv"}, dated), 3,
         {"id \"K1\" has 2 tests at the same time, test date 2020-01-01 (lines 2, 5)"}},
        {"two tests of one id at one age",
         "id,age,sex,height,fev1,fvc\nP,40,1,170,3.5,4.2\nP,41.5,1,170,3.4,4.2\nP,40,1,170,3.5,4.1\n",
         {"in.csv", "out.csv", "--change", "id", "--equations", "2022"}, 3,
         {"id \"P\" has 2 tests at the same time, age 40 (lines 2, 4)", "correct the ages"}},
        {"a test date before the birth date",
         "id,birth,test,sex,height,ethnic,fev1,fvc\nK1,2010-01-01,2009-01-01,1,140,1,2.0,2.4\n",
         with({"in.csv", "out.csv"}, dated), 3, {"line 2", "before 2010-01-01"}},
        {"no such id column",
         "id,age,sex,height,fev1,fvc\nP,40,1,170,3.5,4.2\n",
         {"in.csv", "out.csv", "--change", "subject", "--equations", "2022"}, 3, {"--change names no column", "subject"}},
        {"standard input", "id,age,sex,height,fev1,fvc\nP,40,1,170,3.5,4.2\n",
         {"-", "out.csv", "--change", "id"}, 2, {"reads INPUT twice", "save it to a file"}},
        {"a change column already there",
         "id,age,sex,height,fev1,fvc,fev1_ccs\nP,40,1,170,3.5,4.2,1\n",
         {"in.csv", "out.csv", "--change", "id", "--equations", "2022"}, 3, {"fev1_ccs"}},
    };
    for (const auto& c : cases) {
        scratch s;
        write_file(s.file("in.csv"), c.csv);
        const tool_result r = run_tarvik(s, c.args, s.file("in.csv").string());
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        for (const std::string& words : c.said) EXPECT_NE(r.err.find(words), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(s.listing(), (std::set<std::string>{"in.csv"})) << c.name << ": nothing written";
    }
}

TEST(Change, DtaCodesWithTheirValueLabels) {
    if (!runner::dta::available()) GTEST_SKIP() << "no .dta support";
    scratch s;
    // Numeric ids in a .dta input; the children of the test above by age.
    runner::dataset in;
    in.rows = 4;
    const std::vector<std::pair<std::string, std::vector<double>>> values = {
        {"id", {7, 7, 9, 9}}, {"age", {12, 10, 10, 12}}, {"sex", {1, 1, 2, 2}},
        {"height", {150, 140, 140, 150}}, {"fev1", {1.2, 2.2, 1.6, 3.6}}, {"fvc", {2.9, 2.5, 2.2, 3.7}}};
    for (const auto& [name, v] : values) {
        runner::column c;
        c.name = name;
        c.numbers = v;
        in.columns.push_back(c);
    }
    write_dta(s.file("in.dta"), in);
    const tool_result r = run_tarvik(s, {"in.dta", "out.dta", "--change", "id", "--equations", "2022"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto d = read_dta(s.file("out.dta"));
    const runner::column* change = nullptr;
    for (const auto& c : d.columns)
        if (c.name == "fev1_ccs_change") change = &c;
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->value_labels, "tarvik_ccs");
    EXPECT_EQ(change->numbers[0], -1);  // decline
    EXPECT_EQ(change->numbers[3], 1);   // improvement
    EXPECT_TRUE(runner::is_missing(change->numbers[1]));  // first tests
    EXPECT_TRUE(runner::is_missing(change->numbers[2]));
    std::map<double, std::string> labels;
    for (const auto& ls : d.label_sets)
        if (ls.name == "tarvik_ccs")
            for (const auto& v : ls.labels) labels[v.value] = v.label;
    EXPECT_EQ(labels, (std::map<double, std::string>{{-1, "decline"}, {0, "none"}, {1, "improvement"}}));
}

}  // namespace
