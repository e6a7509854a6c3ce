// Outputs that run again: the lines skipped after the header are copied to
// the output; a column with a --missing code stays numeric in a .dta output;
// --replace leaves no column an earlier run wrote and this one does not;
// the age used is written out where the run computed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "dta_files.h"
#include "formats/dta/dta.h"
#include "csv_exports.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;

const std::string examples = TARVIK_EXAMPLES_DIR;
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

// ---- --replace -----------------------------------------------------------

// A rerun on its own output with --replace writes the same file, and under
// other options the file that run on the original input writes: the earlier
// results are dropped, none of them read.
TEST(Replace, ARerunOnItsOwnOutputIsTheRunOnTheOriginal) {
    scratch s;
    export_style semicolons;
    semicolons.delimiter = ';';
    semicolons.decimal_comma = true;
    semicolons.crlf = true;
    write_file(s.file("semi.csv"), exported(example(), semicolons));
    std::vector<std::pair<std::string, std::string>> files = {{examples + "/subjects.csv", "csv"}, {"semi.csv", "csv"}};
    if (TARVIK_WITH_DTA) files.emplace_back(examples + "/subjects.dta", "dta");
    for (const auto& [in, ext] : files) {
        SCOPED_TRACE(in);
        const std::string first = "first." + ext, again = "again." + ext, other = "other." + ext,
                          want_other = "want_other." + ext;
        ASSERT_EQ(run_tarvik(s, {in, first}).status, 0);
        const tool_result r = run_tarvik(s, {first, again, "--replace"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("the result columns already there replaced (--replace): fev1_pred, fev1_z,"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(read_file(s.file(again)) == read_file(s.file(first)));
        const std::vector<std::string> opts = {"--equations", "2022", "--measures", "fev1,fvc,fev1fvc"};
        std::vector<std::string> args = {first, other, "--replace"}, want_args = {in, want_other};
        args.insert(args.end(), opts.begin(), opts.end());
        want_args.insert(want_args.end(), opts.begin(), opts.end());
        ASSERT_EQ(run_tarvik(s, args).status, 0);
        ASSERT_EQ(run_tarvik(s, want_args).status, 0);
        EXPECT_TRUE(read_file(s.file(other)) == read_file(s.file(want_other)));
    }
}

// With --replace, '#N' and the column numbers in messages are the file's
// own positions, the result columns left out still counted: '#11' is the
// first "flow" (after four earlier results), as the twin without them names
// it "fef2575"; '#7' is an earlier result; a bad cell in column 12 says 12.
TEST(Replace, PositionsAreTheFilesOwnWithTheEarlierResultsLeftOut) {
    scratch s;
    const std::string header = "age,sex,height,ethnic,fev1,fvc,fev1_pred,fev1_z,fev1_lln,fev1_uln,flow,flow\n";
    write_file(s.file("in.csv"), header + "45,1,175,1,3.2,4.5,1,1,1,1,2.5,3.1\n");
    write_file(s.file("twin.csv"), "age,sex,height,ethnic,fev1,fvc,fef2575\n45,1,175,1,3.2,4.5,2.5\n");
    const std::vector<std::string> measures = {"--measures", "fev1,fvc,fef2575", "--quiet"};
    std::vector<std::string> args = {"in.csv", "-", "--replace", "--fef2575", "#11"};
    args.insert(args.end(), measures.begin(), measures.end());
    const tool_result r = run_tarvik(s, args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> twin_args = {"twin.csv", "-"};
    twin_args.insert(twin_args.end(), measures.begin(), measures.end());
    const tool_result want = run_tarvik(s, twin_args);
    ASSERT_EQ(want.status, 0) << want.err;
    const auto got = parse_csv(r.out), expected = parse_csv(want.out);
    for (const std::string name : {"fev1_z", "fef2575_pred", "fef2575_z", "fef2575_lln", "fef2575_uln"})
        EXPECT_EQ(got.rows[0][index_of(got.header, name)], expected.rows[0][index_of(expected.header, name)]) << name;

    args[4] = "#7";
    const tool_result result_column = run_tarvik(s, args);
    EXPECT_EQ(result_column.status, 2);
    EXPECT_EQ(result_column.err,
              "tarvik: in.csv: --fef2575 '#7': that column is a result column that --replace computes again; name "
              "the fef2575 column by its own position\n");
    args[4] = "#13";
    EXPECT_NE(run_tarvik(s, args).err.find("--fef2575 '#13': the file has 12 columns (#1 to #12)"), std::string::npos);

    write_file(s.file("in.csv"), header + "45,1,175,1,3.2,4.5,1,1,1,1,2.5,abc\n");
    args[4] = "#12";
    const tool_result bad = run_tarvik(s, args);
    EXPECT_EQ(bad.status, 3);
    EXPECT_EQ(bad.err, "tarvik: in.csv: line 2, column \"flow\" (12): not a number: \"abc\"\n"
                       "tarvik: in.csv: correct the cells that are not numbers, or, where a text marks a value "
                       "not measured, give it with --missing (e.g. --missing \"abc\")\n");
}

#if TARVIK_WITH_DTA

// Its own .dta output as INPUT: refused from the variables alone, before the
// values are read.
TEST(DtaToDta, ItsOwnOutputIsRefusedFromTheVariables) {
    scratch s;
    ASSERT_EQ(run_tarvik(s, {examples + "/subjects.csv", "once.dta"}).status, 0);
    const tool_result r = run_tarvik(s, {"once.dta", "twice.dta"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "tarvik: once.dta: column \"fev1_pred\" (10): the input already has this result column (an "
              "earlier run's?): give --replace to compute it again, or rename or drop it\n");
    EXPECT_EQ(s.listing(), (std::set<std::string>{"once.dta"}));
    // With a prefix, both sets in one file.
    const tool_result both = run_tarvik(s, {"once.dta", "both.dta", "--equations", "2022", "--prefix", "r22_"});
    ASSERT_EQ(both.status, 0) << both.err;
    const auto d = read_dta(s.file("both.dta"));
    EXPECT_EQ(column_named(d, "fev1_z").label, "FEV1 z-score, 2012 equations");
    EXPECT_EQ(column_named(d, "r22_fev1_z").label, "FEV1 z-score, 2022 equations");
}

#endif  // TARVIK_WITH_DTA

// The output of a run whose age column is named as months holds age_years,
// the age that run computed: run again under another --prefix, that column
// is refused as the earlier run's result with --replace as the way out
// (not taken for a second age column), in CSV and .dta alike; with
// --replace the age_years goes and the run's own columns are those of the
// same run on the original input.
TEST(RerunOutputs, AnEarlierRunsAgeYearsBesideMonthsIsAResultColumn) {
    scratch s;
    write_file(s.file("in.csv"), "id,age_months,sex,height,ethnic,fev1,fvc\n"
                                 "a,96,1,130,1,1.8,2.1\n"
                                 "b,100,2,132,1,1.7,2.0\n");
    const tool_result fresh = run_tarvik(s, {"in.csv", "-", "--prefix", "r_"});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    const auto want = parse_csv(fresh.out);
    std::vector<std::string> outputs = {"first.csv"};
    if (TARVIK_WITH_DTA) outputs.push_back("first.dta");
    for (const std::string& first : outputs) {
        SCOPED_TRACE(first);
        ASSERT_EQ(run_tarvik(s, {"in.csv", first}).status, 0);
        const tool_result refused = run_tarvik(s, {first, "-", "--prefix", "r_"});
        EXPECT_EQ(refused.status, 3);
        EXPECT_EQ(refused.err, "tarvik: " + first + ": " + (first == "first.csv" ? "line 1, " : "") +
                                   "column \"age_years\" (20): the input already has this result column (an "
                                   "earlier run's?): give --replace to compute it again, or rename or drop it\n");
        const tool_result r = run_tarvik(s, {first, "again.csv", "--prefix", "r_", "--replace"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto got = parse_csv(read_file(s.file("again.csv")));
        EXPECT_EQ(std::find(got.header.begin(), got.header.end(), "age_years"), got.header.end());
        for (std::size_t k = 7; k < want.header.size(); ++k) {
            SCOPED_TRACE(want.header[k]);
            const std::size_t j = index_of(got.header, want.header[k]);
            ASSERT_LT(j, got.header.size());
            for (std::size_t row = 0; row < want.rows.size(); ++row) EXPECT_EQ(got.rows[row][j], want.rows[row][k]);
        }
    }
}

#if TARVIK_WITH_DTA

// The names of a dataset's variables that start with the prefix.
std::vector<std::string> named_with(const runner::dataset& d, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& c : d.columns)
        if (c.name.rfind(prefix, 0) == 0) names.push_back(c.name);
    return names;
}

// In .dta, each result variable a run writes is marked as the Stata command
// marks its own (char var[tarvik_equations] set, char var[tarvik_version]
// release), and --replace drops every variable so marked, whatever its
// name: a run with --prefix old_, then --replace --prefix new_ (which the
// names alone would miss), leaves no old_ variable, and writes the file
// that a run with --prefix new_ on the original input writes. A run
// without --replace keeps the input's marks; a variable marked by the
// Stata command under a name of its own is dropped alike.
TEST(RerunOutputs, ReplaceDropsEveryDtaVariableMarkedAsAResult) {
    scratch s;
    const std::string original = examples + "/subjects.dta";
    ASSERT_EQ(run_tarvik(s, {original, "old.dta", "--prefix", "old_"}).status, 0);
    const std::string old_bytes = read_file(s.file("old.dta"));
    const auto marks = characteristics_in(old_bytes);
    ASSERT_EQ(marks.size(), 2u * 12u);
    EXPECT_EQ(marks[0], (file_characteristic{"old_fev1_pred", "tarvik_equations", "2012"}));
    EXPECT_EQ(marks[1], (file_characteristic{"old_fev1_pred", "tarvik_version", TARVIK_VERSION}));
    EXPECT_EQ(marks[22], (file_characteristic{"old_fev1fvc_uln", "tarvik_equations", "2012"}));

    const tool_result r = run_tarvik(s, {"old.dta", "new.dta", "--replace", "--prefix", "new_"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("old.dta: the result columns already there replaced (--replace): old_fev1_pred, old_fev1_z,"),
              std::string::npos)
        << r.err;
    ASSERT_EQ(run_tarvik(s, {original, "want.dta", "--prefix", "new_"}).status, 0);
    EXPECT_TRUE(named_with(read_dta(s.file("new.dta")), "old_").empty());
    EXPECT_TRUE(read_file(s.file("new.dta")) == read_file(s.file("want.dta")));

    // Without --replace, a second set beside the first: the first's marks
    // kept, the second's its own; then --replace drops both.
    ASSERT_EQ(run_tarvik(s, {"old.dta", "both.dta", "--prefix", "mid_", "--equations", "2022"}).status, 0);
    const runner::dataset both = read_dta(s.file("both.dta"));
    EXPECT_EQ(column_named(both, "old_fev1_z").characteristics,
              (std::vector<std::pair<std::string, std::string>>{{"tarvik_equations", "2012"},
                                                                {"tarvik_version", TARVIK_VERSION}}));
    EXPECT_EQ(column_named(both, "mid_fev1_z").characteristics.at(0),
              (std::pair<std::string, std::string>{"tarvik_equations", "2022"}));
    EXPECT_TRUE(column_named(both, "fev1").characteristics.empty());
    ASSERT_EQ(run_tarvik(s, {"both.dta", "again.dta", "--replace", "--prefix", "new_"}).status, 0);
    EXPECT_TRUE(read_file(s.file("again.dta")) == read_file(s.file("want.dta")));

    // A variable that the Stata command marked, named as no option of the
    // runner names a result (zscore): dropped by --replace, kept without.
    write_file(s.file("stata.dta"), with_characteristic(readstat_dta(two_subjects(numeric_variable("zscore", {-1.5, 0.25})), 118),
                                                        {"zscore", "tarvik_equations", "2012"}));
    const tool_result kept = run_tarvik(s, {"stata.dta", "kept.dta"});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(named_with(read_dta(s.file("kept.dta")), "zscore").size(), 1u);
    const tool_result dropped = run_tarvik(s, {"stata.dta", "dropped.dta", "--replace"});
    ASSERT_EQ(dropped.status, 0) << dropped.err;
    EXPECT_NE(dropped.err.find("stata.dta: the result columns already there replaced (--replace): zscore\n"),
              std::string::npos)
        << dropped.err;
    const runner::dataset out = read_dta(s.file("dropped.dta"));
    EXPECT_TRUE(named_with(out, "zscore").empty());
    expect_module_results(out);
}

#endif  // TARVIK_WITH_DTA

}  // namespace
