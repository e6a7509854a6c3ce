// CSV to .dta and .dta to CSV, end to end: a column is numeric only where no
// text would be lost; names made valid variable names, each original kept
// as the label and found again by it; integers written in plain digits;
// text of the formats before 118 written as UTF-8; the time stamp taken
// from the input, not the clock; a file too wide for format 118 written as
// 119.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#include "csv_exports.h"
#include "dta_files.h"
#include "formats/dta/dta.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;
namespace fs = std::filesystem;

#if TARVIK_WITH_DTA

// CSV to .dta: a column is numeric only if no cell would lose text; names
// made valid, the original kept as the label.
TEST(CsvToDta, TextThatWouldBeLostStaysTextAndNamesAreMadeValid) {
    scratch s;
    write_file(s.file("in.csv"),
               "id,code,age,sex,height,ethnic,fev1,fvc,fev1_fvc,phone,Age (years),2nd visit,if,nid,n15\n"
               "001,7,40,1,175,1,4,5,0.8,+44,40,1,a,1,123456789012345\n"
               "010,8,41,2,165,1,3,4,0.75,+45,41,0,b,12345678901234567,0.1234567890123450\n"
               "100,9.5,42,M,170,1,3.5,4.5,0.78,+46,42,1,c,2,1.5e300\n");
    const tool_result r = run_tarvik(s, {"in.csv", "out.dta"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find("tarvik: 3 observations")),
              "tarvik: out.dta: column \"Age (years)\" (11) is not a valid variable name: written as "
              "Age__years_, its name kept as the variable label\n"
              "tarvik: out.dta: column \"2nd visit\" (12) is not a valid variable name: written as _2nd_visit, "
              "its name kept as the variable label\n"
              "tarvik: out.dta: column \"if\" (13) is not a valid variable name: written as if_, its name kept "
              "as the variable label\n");
    const auto d = read_dta(s.file("out.dta"));
    const auto& id = column_named(d, "id");
    ASSERT_TRUE(id.is_string());
    EXPECT_EQ(id.strings, (std::vector<std::string>{"001", "010", "100"}));
    EXPECT_TRUE(column_named(d, "phone").is_string());
    EXPECT_EQ(column_named(d, "phone").strings[0], "+44");
    EXPECT_TRUE(column_named(d, "sex").is_string());  // "M" is text; the module was served 1
    EXPECT_FALSE(column_named(d, "code").is_string());
    EXPECT_EQ(column_named(d, "code").numbers[2], 9.5);
    // 17 significant digits would not survive as a double; 15 do (and the
    // 0s that end a fraction are not significant).
    ASSERT_TRUE(column_named(d, "nid").is_string());
    EXPECT_EQ(column_named(d, "nid").strings[1], "12345678901234567");
    ASSERT_FALSE(column_named(d, "n15").is_string());
    EXPECT_EQ(column_named(d, "n15").numbers[0], 123456789012345.0);
    EXPECT_EQ(column_named(d, "n15").numbers[1], 0.123456789012345);
    EXPECT_EQ(column_named(d, "Age__years_").label, "Age (years)");
    EXPECT_EQ(column_named(d, "_2nd_visit").numbers[0], 1.0);
    EXPECT_EQ(column_named(d, "if_").label, "if");
    EXPECT_FALSE(runner::is_missing(column_named(d, "fev1_z").numbers[2]));

    // Debian's readstat command, independent of our reader, reads "001" back.
    if (!fs::exists(TARVIK_READSTAT_CLI)) GTEST_SKIP() << "no readstat command";
    const tool_result back = s.run(TARVIK_READSTAT_CLI, {"out.dta", "back.csv"});
    ASSERT_EQ(back.status, 0) << back.err;
    const auto t = parse_csv(read_file(s.file("back.csv")));
    EXPECT_EQ(t.header[0], "id");
    EXPECT_EQ(t.rows[0][0], "001");
    EXPECT_EQ(t.rows[1][0], "010");
    EXPECT_EQ(t.header[10], "Age__years_");
}

// A CSV file whose names carry units, written as .dta (the names made valid,
// each kept as its variable's label), and that .dta file run again: its
// columns are found by their labels, FEV1/FVC still in percent, and the
// results are those of the plain file with its ratio in percent and
// --ratio-percent (the CSV finder's, as the Shape table's twin).
TEST(CsvToDta, NamesWithUnitsAreFoundAgainInTheDtaFileByTheirLabels) {
    scratch s;
    export_style units;
    units.renamed = {{"age", "Age (years)"}, {"height", "Height (cm)"}, {"fev1", "FEV1 (L)"},
                     {"fvc", "FVC [L]"},     {"fev1_fvc", "FEV1/FVC (%)"}};
    units.cells["fev1_fvc"] = times(100);
    export_style twin;
    twin.cells["fev1_fvc"] = times(100);
    write_file(s.file("in.csv"), exported(example(), units));
    write_file(s.file("twin.csv"), exported(example(), twin));
    const tool_result want = run_tarvik(s, {"twin.csv", "-", "--ratio-percent"});
    ASSERT_EQ(want.status, 0) << want.err;
    ASSERT_EQ(run_tarvik(s, {"in.csv", "first.dta"}).status, 0);
    const tool_result r = run_tarvik(s, {"first.dta", "again.csv", "--replace"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("fev1_fvc: column \"FEV1_FVC____\", in percent"), std::string::npos) << r.err;
    EXPECT_EQ(result_cells(read_file(s.file("again.csv"))), result_cells(want.out));
}

// A column name from the file is shown escaped in the note, as a value is.
// Names with letters of other scripts stay as they are; other characters
// change, each said once. Read back by Debian's readstat command.
TEST(CsvToDta, UnicodeNamesStayAsTheyAre) {
    if (!fs::exists(TARVIK_READSTAT_CLI)) GTEST_SKIP() << "no readstat command";
    scratch s;
    write_file(s.file("in.csv"),
               "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc,Gr\u00f6\u00dfe,\u5e74\u9f62,a\u2192b\n"
               "x,40,1,175,1,4,5,0.8,1,2,3\n");
    const tool_result r = run_tarvik(s, {"in.csv", "out.dta"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find("tarvik: 1 observation")),
              "tarvik: out.dta: column \"a\u2192b\" (11) is not a valid variable name: written as a_b, its name "
              "kept as the variable label\n");
    const tool_result back = s.run(TARVIK_READSTAT_CLI, {"out.dta", "back.csv"});
    ASSERT_EQ(back.status, 0) << back.err;
    const std::string names = "\"id\",\"age\",\"sex\",\"height\",\"ethnic\",\"fev1\",\"fvc\",\"fev1_fvc\",\"Gr\u00f6\u00dfe\",\"\u5e74\u9f62\",\"a_b\",";
    EXPECT_EQ(first_line(read_file(s.file("back.csv"))).substr(0, names.size()), names);
}

TEST(CsvToDta, ANameWithControlBytesIsShownEscaped) {
    scratch s;
    write_file(s.file("in.csv"),
               "age,sex,height,ethnic,fev1,fvc,fev1_fvc,\"a\x1b[2J\nb\"\n40,1,175,1,4,5,0.8,x\n");
    const tool_result r = run_tarvik(s, {"in.csv", "out.dta"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find("tarvik: 1 observation")),
              "tarvik: out.dta: column \"a\\x1b[2J\\x0ab\" (8) is not a valid variable name: written as "
              "a__2J_b, its name kept as the variable label\n");
}

TEST(CsvToDta, DecimalCommasAreNumbers) {
    scratch s;
    write_file(s.file("in.csv"),
               "id;age;sex;height;ethnic;fev1;fvc;fev1_fvc;weight\n"
               "a;40,5;1;175,5;1;4,1;5;0,82;70,25\n");
    const tool_result r = run_tarvik(s, {"in.csv", "out.dta"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto d = read_dta(s.file("out.dta"));
    EXPECT_EQ(column_named(d, "height").numbers[0], 175.5);
    EXPECT_EQ(column_named(d, "weight").numbers[0], 70.25);
    EXPECT_FALSE(runner::is_missing(column_named(d, "fev1_z").numbers[0]));
}

TEST(DtaToCsv, IntegersInPlainDigitsAndSexAsAStringVariable) {
    scratch s;
    runner::dataset d;
    d.rows = 3;
    const auto numbers = [](const char* name, std::vector<double> v) {
        runner::column c;
        c.name = name;
        c.numbers = std::move(v);
        return c;
    };
    d.columns.push_back(numbers("id", {2000000, 9007199254740992.0, 1e20}));
    d.columns.push_back(numbers("age", {40, 41, 42}));
    runner::column sex;
    sex.name = "sex";
    sex.type = runner::storage::string;
    sex.strings = {"M", "female", "?"};
    d.columns.push_back(sex);
    d.columns.push_back(numbers("height", {175, 165, 170}));
    d.columns.push_back(numbers("ethnic", {1, 1, 1}));
    d.columns.push_back(numbers("fev1", {4, 3, 3.5}));
    d.columns.push_back(numbers("fvc", {5, 3.8, 4.4}));
    d.columns.push_back(numbers("fev1_fvc", {0.8, 0.79, 0.8}));
    write_dta(s.file("in.dta"), d);

    const tool_result r = run_tarvik(s, {"in.dta", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "tarvik: 3 observations read, 2 with results, 1 without (observation 3)\n"
              "tarvik:   without results, sex neither male nor female: 1 observation (observation 3; the first "
              "value: \"?\")\n");
    const auto t = parse_csv(r.out);
    EXPECT_EQ(t.rows[0][0], "2000000");
    EXPECT_EQ(t.rows[1][0], "9007199254740992");
    EXPECT_EQ(t.rows[2][0], "1e+20");
    EXPECT_EQ(t.rows[0][2], "M");
    std::array<double, 7> male = {40, 1, 175, 1, 4, 5, 0.8};
    double z = 0;
    runner::parse_cell(t.rows[0][index_of(t.header, "fev1_z")], z);
    EXPECT_EQ(z, (*expected_results(male))[1]);
}

// A numeric --missing VALUE matches numeric .dta values; names match but
// for case there too.
TEST(DtaToCsv, MissingValueCodesAndNamesInAnotherCase) {
    scratch s;
    runner::dataset d;
    d.rows = 2;
    const std::vector<std::pair<const char*, std::vector<double>>> columns = {
        {"AGE", {40, 41}}, {"Sex", {1, 2}},    {"height", {-99, 165}}, {"ethnic", {1, 1}},
        {"FEV1", {4, 3}},  {"FVC", {5, 3.8}}, {"fev1_fvc", {0.8, 0.79}}};
    for (const auto& [name, values] : columns) {
        runner::column c;
        c.name = name;
        c.numbers = values;
        d.columns.push_back(c);
    }
    write_dta(s.file("in.dta"), d);
    const tool_result plain = run_tarvik(s, {"in.dta", "-"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("height not positive: 1 observation (observation 1)"), std::string::npos) << plain.err;
    const tool_result coded = run_tarvik(s, {"in.dta", "-", "--missing", "-99"});
    ASSERT_EQ(coded.status, 0) << coded.err;
    EXPECT_NE(coded.err.find("height missing: 1 observation (observation 1)"), std::string::npos) << coded.err;
    EXPECT_EQ(check_csv_results(parse_csv(coded.out), {"AGE", "Sex", "height", "ethnic", "FEV1", "FVC", "fev1_fvc"}), 1);
}

// Text of a format before 118 is one byte a character; in UTF-8 a value
// that fills its width is longer, and must still be written.
TEST(DtaToDta, OldFormatTextThatFillsItsWidthIsWrittenToDta) {
    for (const int version : {113, 115, 117}) {
        SCOPED_TRACE(version);
        scratch s;
        runner::column town;
        town.name = "town";
        town.type = runner::storage::string;
        town.string_width = 4;
        town.strings = {"\xe9t\xe9s", "Caf\xe9"};  // Latin-1
        write_file(s.file("in.dta"), readstat_dta(two_subjects(town), version));
        const tool_result r = run_tarvik(s, {"in.dta", "out.dta"});
        ASSERT_EQ(r.status, 0) << r.err;
        const runner::dataset out = read_dta(s.file("out.dta"));
        EXPECT_EQ(column_named(out, "town").strings, (std::vector<std::string>{"\xc3\xa9t\xc3\xa9s", "Caf\xc3\xa9"}));
        expect_module_results(out);
    }
}

std::string time_stamp_of(const std::string& bytes) {
    return bytes.substr(offset_of(bytes, "<timestamp>") + 12, 17);
}

// The same input gives the same bytes: a .dta OUTPUT's time stamp is the
// input's, or SOURCE_DATE_EPOCH (UTC), or 1 January 1970, in any time zone.
TEST(DtaOutput, TheDtaTimeStampComesFromTheInputNotTheClock) {
    scratch s;
    write_file(s.file("in.csv"), "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc\na,40,1,175,1,4,5,0.8\n");
    std::string stamped = readstat_dta(two_subjects(numeric_variable("zz", {1, 2})), 118);
    const std::string when = "05 Mar 2021 14:22";
    std::copy(when.begin(), when.end(), stamped.begin() + static_cast<std::ptrdiff_t>(offset_of(stamped, "<timestamp>") + 12));
    write_file(s.file("in.dta"), stamped);
    const auto run_in = [&](const std::string& env, const std::string& in, const std::string& out) {
        const tool_result r = s.run("/bin/sh", {"-c", env + " exec \"$0\" " + in + " " + out, TARVIK_EXE});
        EXPECT_EQ(r.status, 0) << r.err;
        return read_file(s.file(out));
    };
    const std::string utc = run_in("TZ=UTC", "in.csv", "a.dta");
    EXPECT_EQ(time_stamp_of(utc), "01 Jan 1970 00:00");
    EXPECT_EQ(run_in("TZ=America/New_York", "in.csv", "b.dta"), utc);
    EXPECT_EQ(time_stamp_of(run_in("TZ=Asia/Tokyo SOURCE_DATE_EPOCH=1700000000", "in.csv", "c.dta")),
              "14 Nov 2023 22:13");
    EXPECT_EQ(time_stamp_of(run_in("TZ=America/New_York SOURCE_DATE_EPOCH=1", "in.dta", "d.dta")),
              "05 Mar 2021 14:22");
}

// More columns than format 118 holds (32,767 variables with the twelve
// results): written as format 119.
TEST(CsvToDta, AVeryWideCsvIsWrittenAsFormat119) {
    scratch s;
    std::string header = "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc", row = "a,40,1,175,1,4,5,0.8";
    for (int i = 0; i < 33000; ++i) {
        header.append(",x").append(std::to_string(i));
        row.append(",").append(std::to_string(i % 10));
    }
    write_file(s.file("wide.csv"), header + "\n" + row + "\n");
    const tool_result r = run_tarvik(s, {"wide.csv", "wide.dta"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = read_file(s.file("wide.dta"));
    EXPECT_EQ(bytes.substr(0, 31), "<stata_dta><header><release>119");
    const runner::dataset out = read_dta(s.file("wide.dta"));
    ASSERT_EQ(out.columns.size(), 33008u + 12u);
    EXPECT_EQ(column_named(out, "x32999").numbers[0], 9);
    expect_module_results(out);
}

#endif  // TARVIK_WITH_DTA

}  // namespace
