// tarvik end to end: the built program with the real module, on CSV and .dta
// files, its results compared with evaluate_subject digit for digit.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "formats/dta/dta.h"
#include "dta_files.h"
#include "csv_exports.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;

// Both directories come from macros set by the build, so the tests find their inputs wherever they
// are run from; a file name is appended with its own leading slash.
const std::string examples = TARVIK_EXAMPLES_DIR;
const std::string fixtures = TARVIK_FIXTURES_DIR;

// Splits at LF and leaves any CR in place. A final LF adds no empty last element, so "a\nb\n"
// gives two lines, and a CSV file without line breaks inside quotes gives its header plus one
// element per observation.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

// The leading comma before each name lets the whole string be appended directly to an input header
// line, which is how the expected output header is built below.
std::string result_names() {
    std::string names;
    for (const auto& n : default_output_names) names.append(",").append(n);
    return names;
}

// The summary of examples/subjects.csv.
const std::string example_summary =
    "tarvik: 24 observations read, 21 with results, 3 without (lines 21, 22, 23)\n"
    "tarvik:   without results, height missing: 1 observation (line 23)\n"
    "tarvik:   without results, sex not 1 or 2: 1 observation (line 22; the first value: 9)\n"
    "tarvik:   without results, age below 3: 1 observation (line 21)\n"
    "tarvik:   note, ethnic group missing or not 1 to 5, computed as group 1: 2 observations (lines 20, 25)\n"
    "tarvik:   note, age above 95, computed with the 95-year table: 1 observation (line 18)\n";

// The example has no line breaks inside quoted fields, so input and output can be compared line by
// line. Each output line must start with the input line, byte for byte, followed by the comma that
// opens the result columns.
TEST(CsvToCsv, ExampleResultsEqualEvaluateSubjectAndInputLinesAreKept) {
    scratch s;
    const tool_result r = run_tarvik(s, {examples + "/subjects.csv", "out.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The summary goes to standard error and must match as a whole, so a change in wording, order
    // or listed lines fails here.
    EXPECT_EQ(r.err, example_summary);

    const std::string out = read_file(s.file("out.csv"));
    const auto in_lines = lines_of(read_file(examples + "/subjects.csv"));
    const auto out_lines = lines_of(out);
    ASSERT_EQ(out_lines.size(), in_lines.size());
    EXPECT_EQ(out_lines[0], in_lines[0] + result_names());
    for (std::size_t i = 1; i < in_lines.size(); ++i)
        EXPECT_EQ(out_lines[i].substr(0, in_lines[i].size() + 1), in_lines[i] + ",") << "line " << i + 1;
    // 24 observations less the 3 that the summary lists as without results.
    EXPECT_EQ(check_csv_results(parse_csv(out)), 21);
    EXPECT_EQ(out.find('\r'), std::string::npos);
}

// The file-to-file run gives the reference bytes. The second run changes the output to standard
// output and the third the input as well, with the last argument of run_tarvik naming the file fed
// to standard input.
TEST(CsvToCsv, StandardInputAndOutputGiveTheSameBytesAsFiles) {
    scratch s;
    ASSERT_EQ(run_tarvik(s, {examples + "/subjects.csv", "out.csv"}).status, 0);
    const std::string want = read_file(s.file("out.csv"));
    const tool_result to_stdout = run_tarvik(s, {examples + "/subjects.csv", "-"});
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.out, want);
    const tool_result from_stdin = run_tarvik(s, {"-", "-"}, examples + "/subjects.csv");
    ASSERT_EQ(from_stdin.status, 0) << from_stdin.err;
    EXPECT_EQ(from_stdin.out, want);
}

// Five hundred observations, every example subject many times over with the
// measured values varied, run with chunks that end everywhere.
TEST(CsvToCsv, ChunkBoundariesDoNotChangeTheOutput) {
    scratch s;
    const auto in_lines = lines_of(read_file(examples + "/subjects.csv"));
    std::string big = in_lines[0] + "\n";
    for (int i = 0; i < 500; ++i) {
        const std::string& line = in_lines[1 + static_cast<std::size_t>(i) % (in_lines.size() - 1)];
        // Replaces the id, the text before the first comma, by X and the row's number. Rows
        // repeated from the same subject then differ, so a row dropped, doubled or moved at a
        // chunk boundary changes the output.
        big.append("X").append(std::to_string(i)).append(line.substr(line.find(','))).append("\n");
    }
    write_file(s.file("big.csv"), big);
    ASSERT_EQ(run_tarvik(s, {"big.csv", "whole.csv"}).status, 0);
    const std::string want = read_file(s.file("whole.csv"));
    EXPECT_EQ(check_csv_results(parse_csv(want)), 20 * 21 + 19);  // 20 rounds of 24, then 20 more
    // The sizes cover one row per chunk, uneven ends (64 makes seven full chunks and one of 52), a
    // last chunk of a single row (499), an exact fit (500) and a chunk larger than the input
    // (501).
    for (const char* chunk : {"1", "2", "7", "64", "499", "500", "501"}) {
        const tool_result r = run_tarvik(s, {"big.csv", "-", "--chunk-rows", chunk});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, want) << "chunk rows " << chunk;
        EXPECT_NE(r.err.find("500 observations read"), std::string::npos);
    }
}

TEST(CsvToCsv, QuotedFieldsCrlfAndByteOrderMark) {
    scratch s;
    const tool_result r = run_tarvik(s, {fixtures + "/quoted_crlf.csv", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The byte-order mark kept, each record's bytes as they were (quotes,
    // the CRLF inside a quoted field), each ended with LF.
    ASSERT_EQ(r.out.substr(0, 3), "\xEF\xBB\xBF");
    // The expected start of each output record, header first, with the input's own quoting.
    // Records with backslash escapes are ordinary literals because a raw string would not turn
    // \r\n into the two bytes.
    const std::vector<std::string> records = {
        R"("id","age",sex,"height",ethnic,fev1,fvc,fev1_fvc,"note, free text")",
        R"(Q1,"40.5",1,"175",1,4.0,5.0,0.8,"said ""fine"", then left")",
        "Q2,33,2,162,\"2\",2.9,3.5,0.83,\"two\r\nlines\"",
        "Q3,61,1,170,3,3.1,4.0,0.775,",
        R"("Q,4",12,2,150," 4 ",2.4,2.7,"0.889",plain)",
    };
    // Starts just past the three bytes of the byte-order mark and is moved from record to record
    // by the loop.
    std::size_t at = 3;
    for (const std::string& rec : records) {
        ASSERT_EQ(r.out.compare(at, rec.size(), rec), 0) << "expected at " << at << ": " << rec;
        // The search for the record's end starts after the input part. Started at the record's
        // beginning, it would stop at the LF inside the quoted "two\r\nlines" and the next
        // comparison would be made at the wrong place.
        at = r.out.find('\n', at + rec.size());
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(r.out[at - 1], '\r');
        ++at;
    }
    // The last LF must be the last byte: nothing may follow the fifth record.
    EXPECT_EQ(at, r.out.size());
    // The same output once more as parsed values: the quoted comma and the quoted line break must
    // each still belong to one field.
    const auto t = parse_csv(r.out);
    EXPECT_EQ(t.header[8], "note, free text");
    EXPECT_EQ(t.rows[1][8], "two\r\nlines");
    EXPECT_EQ(check_csv_results(t), 4);
}

// The first three rows lack something that all results need; the next two lack measured values,
// which empties just the results that use them; the last three must compute in full.
TEST(CsvToCsv, MissingCells) {
    scratch s;
    write_file(s.file("in.csv"),
               "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc\n"
               "no_age,,1,175,1,4,5,0.8\n"          // no results
               "dot_height,40,1,.,1,4,5,0.8\n"      // no results
               "na_sex,40,NA,175,1,4,5,0.8\n"       // no results: no sex code
               "no_fev1,40,1,175,1,,5,0.8\n"        // FEV1 z-score missing
               "tagged_fvc,40,1,175,1,4,.b,NA\n"    // FVC and ratio z-scores missing
               "no_ethnic,40,2,165, ,3,3.8,0.79\n"  // computed as group 1
               "group_1,40,2,165,1,3,3.8,0.79\n"
               "spaces, 40 ,1, 175 ,1,4,5,0.8\n");
    const tool_result r = run_tarvik(s, {"in.csv", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("8 observations read, 5 with results, 3 without (lines 2, 3, 4)"), std::string::npos)
        << r.err;
    const auto t = parse_csv(r.out);
    EXPECT_EQ(check_csv_results(t), 5);
    // Looks a cell up by column name; row counts observations from 0, so row 3 is no_fev1 and row
    // 4 is tagged_fvc.
    const auto cell = [&](std::size_t row, const char* name) {
        return t.rows[row][index_of(t.header, name)];
    };
    for (std::size_t row = 0; row < 3; ++row)
        for (const auto& name : default_output_names) EXPECT_EQ(cell(row, std::string(name).c_str()), "");
    // A missing FEV1 takes away its z-score but not its predicted value, which does not depend on
    // the measurement, nor the z-score of FVC.
    EXPECT_EQ(cell(3, "fev1_z"), "");
    EXPECT_NE(cell(3, "fev1_pred"), "");
    EXPECT_NE(cell(3, "fvc_z"), "");
    EXPECT_EQ(cell(4, "fvc_z"), "");
    EXPECT_EQ(cell(4, "fev1fvc_z"), "");
    EXPECT_NE(cell(4, "fev1_z"), "");
    // Rows 5 and 6 differ in just the id and the ethnic cell, blank against 1, so equal text in
    // all result columns shows that the blank was computed as group 1.
    for (const auto& name : default_output_names)
        EXPECT_EQ(cell(5, std::string(name).c_str()), cell(6, std::string(name).c_str()));
    EXPECT_EQ(t.rows[7][1], " 40 ");  // the input cell as it was
}

// The input columns are in another order than the defaults, under other names, with an unrelated
// column among them. The names passed to check_csv_results follow the fixed order age, sex,
// height, ethnic, FEV1, FVC, ratio, not the order in the file.
TEST(CsvToCsv, ColumnOptionsNameTheInputs) {
    scratch s;
    write_file(s.file("in.csv"),
               "ratio,H,site,Age,Sex,ETH,F1,F2\n"
               "0.8,175,a,40,1,1,4,5\n"
               "0.83,162,b,33,2,2,2.9,3.5\n");
    const tool_result r =
        run_tarvik(s, {"in.csv", "-", "--age", "Age", "--sex", "Sex", "--height", "H", "--ethnic", "ETH",
                       "--fev1", "F1", "--fvc", "F2", "--fev1-fvc", "ratio"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(check_csv_results(parse_csv(r.out), {"Age", "Sex", "H", "ETH", "F1", "F2", "ratio"}), 2);
}

TEST(CsvToCsv, SummaryListsTheFirstTenWithoutResults) {
    scratch s;
    std::string in = "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc\n";
    for (int i = 0; i < 12; ++i) in += "x,40,9,175,1,4,5,0.8\n";
    in += "y,40,1,175,1,4,5,0.8\n";
    write_file(s.file("in.csv"), in);
    const tool_result r = run_tarvik(s, {"in.csv", "out.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "tarvik: 13 observations read, 1 with results, 12 without (lines 2, 3, 4, 5, 6, 7, 8, 9, 10, "
              "11, ...)\n"
              "tarvik:   without results, sex not 1 or 2: 12 observations (lines 2, 3, 4, 5, 6, ...; the first "
              "value: 9)\n");
}

// The upper-case extension must be taken as CSV too. The 25 lines are the header and 24
// observations, with nothing left of the old contents, and the listing shows that no temporary
// file stays beside the output.
TEST(CsvToCsv, ReplacesAnExistingOutputAndLeavesNoOtherFile) {
    scratch s;
    write_file(s.file("OUT.CSV"), "old contents\n");
    const tool_result r = run_tarvik(s, {examples + "/subjects.csv", "OUT.CSV"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(read_file(s.file("OUT.CSV"))).size(), 25u);
    EXPECT_EQ(s.listing(), (std::set<std::string>{"OUT.CSV"}));
}

// With two rows per chunk, a and b are computed and written before c is read. Standard output
// can't be taken back, so what was already sent stays and the exit status tells the caller that
// the stream is incomplete.
TEST(CsvToCsv, AnErrorAfterTheFirstChunkOnStandardOutputStopsTheStream) {
    scratch s;
    write_file(s.file("in.csv"),
               "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc\n"
               "a,40,1,175,1,4,5,0.8\n"
               "b,41,1,175,1,4,5,0.8\n"
               "c,42,1,tall,1,4,5,0.8\n");
    const tool_result r = run_tarvik(s, {"in.csv", "-", "--chunk-rows", "2"});
    EXPECT_EQ(r.status, 3);
    // The message gives the file's line, the column's name and its position counted from 1; the
    // advice that follows repeats the offending text as an example for --missing.
    EXPECT_EQ(r.err, "tarvik: in.csv: line 4, column \"height\" (4): not a number: \"tall\"\n"
                     "tarvik: in.csv: correct the cells that are not numbers, or, where a text marks a value not measured, give it with --missing (e.g. --missing \"tall\")\n");
    EXPECT_EQ(lines_of(r.out).size(), 3u);  // the header and the first chunk
}

#if TARVIK_WITH_DTA

// Checks a .dta output: its twelve last variables are the results, doubles
// with their labels, equal to expected_results for the named input variables.
void check_dta_results(const runner::dataset& d, const std::array<std::string, 7>& inputs,
                       int want_with_results) {
    // Keeps the subtraction below from wrapping around, as sizes are unsigned. A failed ASSERT
    // here leaves just this helper; the calling test goes on.
    ASSERT_GE(d.columns.size(), 12u);
    const std::size_t first = d.columns.size() - 12;
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_EQ(d.columns[first + k].name, default_output_names[k]);
        EXPECT_EQ(d.columns[first + k].label, layout::result_label(layout::default_layout(), static_cast<int>(k)));
        EXPECT_EQ(d.columns[first + k].type, runner::storage::float64);
    }
    // Finds the input variables by name, so their position in the file does not matter. Each name
    // in inputs must be a numeric variable of d, because the loop over the observations reads
    // through these pointers.
    std::array<const runner::column*, 7> in{};
    for (std::size_t j = 0; j < 7; ++j)
        for (const auto& c : d.columns)
            if (c.name == inputs[j]) in[j] = &c;
    int with_results = 0;
    for (std::size_t r = 0; r < d.rows; ++r) {
        std::array<double, 7> values{};
        for (std::size_t j = 0; j < 7; ++j) values[j] = in[j]->numbers[r];
        // Empty when the observation has no results at all; otherwise single results may still be
        // missing. Both cases must be stored as the plain system missing value, so an input's
        // extended missing value may not carry over into a result.
        const auto want = expected_results(values);
        if (want) ++with_results;
        for (std::size_t k = 0; k < 12; ++k) {
            // A .dta file holds the results as doubles, not as text, so they are compared for
            // exact equality with no tolerance.
            const double got = d.columns[first + k].numbers[r];
            if (!want || runner::is_missing((*want)[k]))
                EXPECT_EQ(got, runner::system_missing) << "observation " << r + 1;
            else
                EXPECT_EQ(got, (*want)[k]) << "observation " << r + 1 << " " << default_output_names[k];
        }
    }
    // The count guards against a file in which everything is missing both in the output and in the
    // expectation, which the comparisons above would accept.
    EXPECT_EQ(with_results, want_with_results);
}

// The order is the one in which expected_results takes its values; a list with two names exchanged
// would feed it the wrong measurements.
const std::array<std::string, 7> default_inputs = {"age",  "sex", "height",  "ethnic",
                                                   "fev1", "fvc", "fev1_fvc"};
const std::array<std::string, 7> clinic_inputs = {"age", "sex", "ht", "ethnic", "fev1", "fvc", "ratio"};

// The upper-case extension must select .dta output. The columns are the nine of the CSV, in their
// order, and then the twelve results.
TEST(CsvToDta, ResultsLabelsAndTheOtherColumns) {
    scratch s;
    const tool_result r = run_tarvik(s, {examples + "/subjects.csv", "out.DTA"});
    ASSERT_EQ(r.status, 0) << r.err;
    const runner::dataset d = read_dta(s.file("out.DTA"));
    ASSERT_EQ(d.columns.size(), 9u + 12u);
    ASSERT_EQ(d.rows, 24u);
    check_dta_results(d, default_inputs, 21);
    EXPECT_TRUE(d.columns[0].is_string());
    EXPECT_EQ(d.columns[0].strings[0], "S01");
    EXPECT_TRUE(d.columns[8].is_string());
    // The comma belongs to the text: the CSV's quotes are gone once the value is stored in a
    // string variable.
    EXPECT_EQ(d.columns[8].strings[2], "Outpatients, ward 4");
    EXPECT_EQ(d.columns[3].numbers[0], 178.5);
    EXPECT_TRUE(runner::is_missing(d.columns[3].numbers[21]));  // "." in the CSV
}

// The readstat command, a reader independent of ours, reads the file we wrote.
TEST(CsvToDta, TheReadstatCommandReadsOurFile) {
    if (!fs::exists(TARVIK_READSTAT_CLI)) GTEST_SKIP() << "no readstat command";
    scratch s;
    ASSERT_EQ(run_tarvik(s, {examples + "/subjects.csv", "out.dta"}).status, 0);
    const tool_result r = s.run(TARVIK_READSTAT_CLI, {"out.dta", "back.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto back = parse_csv(read_file(s.file("back.csv")));
    const auto ours = parse_csv(read_file(examples + "/subjects.csv"));
    // The nine input names followed by the twelve result names; the results therefore start at
    // column 9, which the index 9 + k below relies on.
    std::vector<std::string> want_header = ours.header;
    for (const auto& n : default_output_names) want_header.emplace_back(n);
    EXPECT_EQ(back.header, want_header);
    ASSERT_EQ(back.rows.size(), 24u);
    // It prints numbers with fewer digits: compare to 1e-12, relative.
    const runner::dataset d = read_dta(s.file("out.dta"));
    for (std::size_t k = 0; k < 12; ++k) {
        const auto& col = d.columns[9 + k].numbers;
        for (std::size_t r2 = 0; r2 < 24; ++r2) {
            const std::string& cell = back.rows[r2][9 + k];
            // A missing result has no number to parse, so it must come back as an empty cell and
            // the comparison of digits is skipped.
            if (runner::is_missing(col[r2])) {
                EXPECT_EQ(cell, "");
                continue;
            }
            double v = 0;
            ASSERT_EQ(runner::parse_cell(cell, v), runner::cell_kind::number) << cell;
            // The tolerance is relative above 1 and absolute below it: a value of 250 may differ
            // by 2.5e-10, a z-score of 0.02 by 1e-12. Without the lower bound, values near 0 would
            // be held to almost exact equality.
            EXPECT_NEAR(v, col[r2], 1e-12 * std::max(1.0, std::fabs(col[r2])));
        }
    }
}

// One tag is in an input (.c in fev1) and one in a column the program does not use (.b in score).
// The 2.5 beside .b shows that a tag does not turn a numeric column into text.
TEST(CsvToDta, ExtendedMissingValuesAreKept) {
    scratch s;
    write_file(s.file("in.csv"),
               "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc,score\n"
               "a,40,1,175,1,.c,5,0.8,.b\n"
               "b,41,2,165,1,3,4,0.75,2.5\n");
    ASSERT_EQ(run_tarvik(s, {"in.csv", "out.dta"}).status, 0);
    const runner::dataset d = read_dta(s.file("out.dta"));
    EXPECT_EQ(runner::missing_tag(d.columns[5].numbers[0]), 'c');
    EXPECT_EQ(runner::missing_tag(d.columns[8].numbers[0]), 'b');
    EXPECT_EQ(d.columns[8].numbers[1], 2.5);
    // After the nine input columns come fev1_pred and fev1_z; just the second needs the measured
    // FEV1.
    EXPECT_TRUE(runner::is_missing(d.columns[9 + 1].numbers[0]));   // fev1_z
    EXPECT_FALSE(runner::is_missing(d.columns[9 + 0].numbers[0]));  // fev1_pred
}

// Extended missing values are empty cells, as other programs read CSV (a
// column holding ".a" would be text to them), or their tags when asked.
TEST(DtaToCsv, ExtendedMissingValuesAreEmptyCellsOrTheirTags) {
    scratch s;
    runner::dataset d;
    d.rows = 2;
    // One inner pair per variable, holding its two observations: the seven inputs in their default
    // order, then score. There is no id, so fev1 is column 4 here and score column 7.
    const std::array<std::array<double, 2>, 8> values = {
        {{40, 41},
         {1, 2},
         {175, 165},
         {1, 1},
         {runner::tagged_missing('c'), 3},
         {5, 4},
         {0.8, 0.75},
         {runner::tagged_missing('b'), runner::system_missing}}};
    for (std::size_t j = 0; j < values.size(); ++j) {
        runner::column c;
        c.name = j < 7 ? std::string(default_input_names[j]) : "score";
        c.numbers.assign(values[j].begin(), values[j].end());
        d.columns.push_back(c);
    }
    write_dta(s.file("in.dta"), d);
    const tool_result plain = run_tarvik(s, {"in.dta", "-"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto p = parse_csv(plain.out);
    EXPECT_EQ(p.rows[0][4], "");
    EXPECT_EQ(p.rows[0][7], "");
    // Both observations count as having results, although the first has no FEV1: its other results
    // can still be computed.
    EXPECT_EQ(check_csv_results(p), 2);
    const tool_result r = run_tarvik(s, {"in.dta", "-", "--keep-extended-missing"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto t = parse_csv(r.out);
    EXPECT_EQ(t.rows[0][4], ".c");
    EXPECT_EQ(t.rows[0][7], ".b");
    // The system missing value has no tag to show, so its cell stays empty even with
    // --keep-extended-missing.
    EXPECT_EQ(t.rows[1][7], "");
    EXPECT_EQ(check_csv_results(t), 2);
}

// Dates (%td: days since 1 January 1960) and date-times (%tc: milliseconds
// since then) as ISO dates. The expected dates from Python's datetime:
// date(1960, 1, 1) + timedelta(days) gives 2000-02-29 for 14669 and
// 2024-03-03 for 23438.
TEST(DtaToCsv, DatesAndDateTimesAsIsoText) {
    scratch s;
    runner::dataset d;
    d.rows = 5;
    const std::vector<std::vector<double>> inputs = {
        {40, 41, 42, 43, 44}, {1, 2, 1, 2, 1}, {175, 165, 170, 160, 180}, {1, 1, 1, 1, 1},
        {4, 3, 3.5, 2.8, 4.2}, {5, 4, 4.4, 3.5, 5.1}, {0.8, 0.75, 0.8, 0.8, 0.82}};
    for (std::size_t j = 0; j < inputs.size(); ++j) {
        runner::column c;
        c.name = default_input_names[j];
        c.numbers = inputs[j];
        d.columns.push_back(c);
    }
    runner::column visit, at, plain;
    visit.name = "visit";
    visit.format = "%td";
    // Day -1 is the day before the origin, 1959-12-31; a missing date gives an empty cell.
    visit.numbers = {0, -1, 14669, 23438, runner::system_missing};
    at.name = "at";
    at.format = "%tcDD_Mon_CCYY_HH:MM:SS";
    // 86399999 is one millisecond short of a full day and gives 23:59:59.999; the third value is
    // day 14669 plus 13 h, 5 min and 7 s; -1000 is one second before 1960. The fraction is written
    // when it isn't zero. 1e20 is too large for a date and comes out as a number.
    at.numbers = {0, 86399999, 14669 * 86400000.0 + 13 * 3600000.0 + 5 * 60000 + 7000, -1000, 1e20};
    plain.name = "count";
    plain.format = "%8.0g";
    // 14669 appears again under a numeric format and must stay a number: the format, not the
    // value, makes a date.
    plain.numbers = {0, 1, 14669, 2, 3};
    d.columns.insert(d.columns.end(), {visit, at, plain});
    write_dta(s.file("in.dta"), d);
    const tool_result r = run_tarvik(s, {"in.dta", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto t = parse_csv(r.out);
    ASSERT_EQ(t.rows.size(), 5u);
    const std::vector<std::vector<std::string>> want = {{"1960-01-01", "1960-01-01T00:00:00", "0"},
                                                        {"1959-12-31", "1960-01-01T23:59:59.999", "1"},
                                                        {"2000-02-29", "2000-02-29T13:05:07", "14669"},
                                                        {"2024-03-03", "1959-12-31T23:59:59", "2"},
                                                        {"", "1e+20", "3"}};
    for (std::size_t r2 = 0; r2 < 5; ++r2)
        EXPECT_EQ((std::vector<std::string>{t.rows[r2][7], t.rows[r2][8], t.rows[r2][9]}), want[r2]) << r2;
}

TEST(DtaToCsv, AFileWrittenByTheReadstatCommand) {
    scratch s;
    const tool_result r =
        run_tarvik(s, {fixtures + "/clinic.dta", "-", "--height", "ht", "--fev1-fvc", "ratio", "--codes"});
    ASSERT_EQ(r.status, 0) << r.err;
    // For a .dta input the summary counts observations from 1 instead of giving lines of a text
    // file.
    EXPECT_EQ(r.err,
              "tarvik: 6 observations read, 4 with results, 2 without (observations 3, 6)\n"
              "tarvik:   without results, height missing: 1 observation (observation 3)\n"
              "tarvik:   without results, age below 3: 1 observation (observation 6)\n");
    const auto t = parse_csv(r.out);
    EXPECT_EQ(check_csv_results(t, clinic_inputs), 4);
    // The other variables as they are: strings quoted where needed, the date
    // as its day number, missing values as empty cells, the labelled sex as
    // its codes (--codes).
    const auto in = parse_csv(read_file(fixtures + "/clinic.csv"));
    ASSERT_EQ(t.rows.size(), in.rows.size());
    for (std::size_t r2 = 0; r2 < in.rows.size(); ++r2) {
        EXPECT_EQ(t.rows[r2][1], in.rows[r2][1]);
        EXPECT_EQ(t.rows[r2][2], in.rows[r2][2]);
    }
    EXPECT_EQ(t.rows[0][0], "23083");  // 2023-03-14
    EXPECT_EQ(t.rows[3][0], "");
    // Looked for in the raw output, since parse_csv removes the quotes that this checks.
    EXPECT_NE(r.out.find("\"North, room 2\""), std::string::npos);
}

TEST(DtaToDta, KeepsEveryVariableItsTypeLabelFormatAndValueLabels) {
    scratch s;
    const tool_result r =
        run_tarvik(s, {fixtures + "/clinic.dta", "out.dta", "--height", "ht", "--fev1-fvc", "ratio"});
    ASSERT_EQ(r.status, 0) << r.err;
    const runner::dataset in = read_dta(fixtures + "/clinic.dta");
    const runner::dataset out = read_dta(s.file("out.dta"));
    ASSERT_EQ(out.columns.size(), in.columns.size() + 12);
    ASSERT_EQ(out.rows, in.rows);
    // The input variables must come first and in their old order, so the same index serves both
    // files; the twelve results follow.
    for (std::size_t j = 0; j < in.columns.size(); ++j) {
        const auto& a = in.columns[j];
        const auto& b = out.columns[j];
        SCOPED_TRACE(a.name);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.label, a.label);
        EXPECT_EQ(b.format, a.format);
        EXPECT_EQ(b.type, a.type);
        EXPECT_EQ(b.value_labels, a.value_labels);
        EXPECT_EQ(b.strings, a.strings);
        ASSERT_EQ(b.numbers.size(), a.numbers.size());
        for (std::size_t i = 0; i < a.numbers.size(); ++i) EXPECT_EQ(b.numbers[i], a.numbers[i]);
    }
    // Sets and labels are compared by position, so their order must be kept as well. The size
    // checks come first because the loops index both files by the input's counts.
    ASSERT_EQ(out.label_sets.size(), in.label_sets.size());
    for (std::size_t i = 0; i < in.label_sets.size(); ++i) {
        EXPECT_EQ(out.label_sets[i].name, in.label_sets[i].name);
        ASSERT_EQ(out.label_sets[i].labels.size(), in.label_sets[i].labels.size());
        for (std::size_t k = 0; k < in.label_sets[i].labels.size(); ++k) {
            EXPECT_EQ(out.label_sets[i].labels[k].value, in.label_sets[i].labels[k].value);
            EXPECT_EQ(out.label_sets[i].labels[k].label, in.label_sets[i].labels[k].label);
        }
    }
    check_dta_results(out, clinic_inputs, 4);
}

TEST(DtaToCsv, ExampleDtaGivesTheResultsOfExampleCsv) {
    scratch s;
    const tool_result from_csv = run_tarvik(s, {examples + "/subjects.csv", "-"});
    const tool_result from_dta = run_tarvik(s, {examples + "/subjects.dta", "-"});
    ASSERT_EQ(from_csv.status, 0) << from_csv.err;
    ASSERT_EQ(from_dta.status, 0) << from_dta.err;
    EXPECT_EQ(from_dta.err.substr(0, from_dta.err.find('\n')),
              "tarvik: 24 observations read, 21 with results, 3 without (observations 20, 21, 22)");
    const auto a = parse_csv(from_csv.out);
    const auto b = parse_csv(from_dta.out);
    ASSERT_EQ(a.header, b.header);
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
        EXPECT_EQ(b.rows[r][0], a.rows[r][0]);
        // From column 9 on are the results, which must be the same text from either input format.
        for (std::size_t k = 9; k < a.header.size(); ++k)
            EXPECT_EQ(b.rows[r][k], a.rows[r][k]) << r << " " << k;
    }
}

#endif  // TARVIK_WITH_DTA

TEST(CommandLine, HelpListsTheOptionsAndExitStatuses) {
    scratch s;
    const tool_result r = run_tarvik(s, {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* text :
         {"--plugin", "--age", "--sex", "--height", "--ethnic", "--fev1", "--fvc", "--fev1-fvc", "INPUT",
          "OUTPUT", "--equations", "--prefix", "--delimiter", "--missing", "--ratio-percent", "--height-metres",
          "--volume-ml", "--no-checks", "--age-months", "--birth-date", "--test-date", "--male", "--female",
          "--ethnic-other-as-1", "--digits", "Exit status: 0 success, 2 usage error, 3 input error",
          "128 + N ended by signal N"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    // The option is accepted, as the tests above use it, but the help must not list it.
    EXPECT_EQ(r.out.find("--chunk-rows"), std::string::npos);
    // The runner's version and the module's, the module asked for its own.
    const tool_result v = run_tarvik(s, {"--version"});
    EXPECT_EQ(v.status, 0);
    // Searching backwards from position 0 can match just at the start, so this tests a prefix. The
    // version macro has to be a string literal, as it is joined to its neighbours at compile time.
    EXPECT_EQ(v.out.rfind("tarvik " TARVIK_VERSION "\nmodule " TARVIK_VERSION " (", 0), 0u) << v.out;
    // This module reports release 0.2.9, and the version output must point out that the runner's
    // own release is another.
    const tool_result other = run_tarvik(s, {"--plugin", TARVIK_FAKE_OTHER_RELEASE, "--version"});
    EXPECT_NE(other.out.find("is version 0.2.9, and this runner is " TARVIK_VERSION), std::string::npos) << other.out;
}

TEST(CommandLine, ABuildWithoutDtaSupportSaysSoAndStillDoesCsv) {
    scratch s;
    const tool_result help = s.run(TARVIK_NODTA_EXE, {"--help"});
    EXPECT_NE(help.out.find("This build has no .dta support; use CSV."), std::string::npos);
    // First .dta as the input, then as the output: both are usage errors, status 2, decided from
    // the arguments without leaving an output file.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{examples + "/subjects.dta", "out.csv"},
          std::vector<std::string>{examples + "/subjects.csv", "out.dta"}}) {
        const tool_result r = s.run(TARVIK_NODTA_EXE, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("this build has no .dta support; use CSV"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(s.listing().empty());
    const tool_result csv = s.run(TARVIK_NODTA_EXE, {examples + "/subjects.csv", "-"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(check_csv_results(parse_csv(csv.out)), 21);
}

// ---- result digits -----------------------------------------------------------

TEST(Digits, ResultsWithThatManySignificantDigits) {
    scratch s;
    const tool_result full = run_tarvik(s, {examples + "/subjects.csv", "-"});
    const tool_result short_ = run_tarvik(s, {examples + "/subjects.csv", "-", "--digits", "4"});
    ASSERT_EQ(short_.status, 0) << short_.err;
    // Both runs read the same input, so their cells pair up by row and result.
    const auto a = result_cells(full.out), b = result_cells(short_.out);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t row = 0; row < a.size(); ++row)
        for (std::size_t k = 0; k < 12; ++k) {
            // An empty cell must stay empty whatever the digits asked for; the continue also keeps
            // it from std::stod, which throws on an empty string.
            if (a[row][k].empty()) {
                EXPECT_EQ(b[row][k], "");
                continue;
            }
            char want[32];
            // The expectation is the full result rounded to four significant digits: 3.14159
            // becomes 3.142, and 2.5 stays 2.5, because %g drops trailing zeros.
            std::snprintf(want, sizeof want, "%.4g", std::stod(a[row][k]));
            EXPECT_EQ(b[row][k], want);
        }
    // The input columns keep their digits.
    EXPECT_EQ(parse_csv(short_.out).rows[0][6], "5.53");
}

// ---- a check run ----------------------------------------------------------

// OUTPUT /dev/null checks the input and says what a run would: the summary
// on success, the errors and their status otherwise; nothing is written.
TEST(CheckRun, DevNullComputesAndWritesNothing) {
    scratch s;
    const tool_result want = run_tarvik(s, {examples + "/subjects.csv", "-"});
    const tool_result r = run_tarvik(s, {examples + "/subjects.csv", "/dev/null"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The same summary as a run that writes its output, so a check run tells beforehand what the
    // real one would report.
    EXPECT_EQ(r.err, want.err);
    EXPECT_EQ(s.listing(), std::set<std::string>{});
    // A height of 1.75 is plainly in metres where centimetres are expected. The check run must
    // fail with the input error status and name the option that reads metres.
    write_file(s.file("bad.csv"), "age,sex,height,ethnic,fev1,fvc\n40,1,1.75,1,4,5\n");
    const tool_result bad = run_tarvik(s, {"bad.csv", "/dev/null"});
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.err.find("--height-metres"), std::string::npos) << bad.err;
}

}  // namespace
