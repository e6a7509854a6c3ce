// The shapes of the CSV files people export, end to end through the built
// program and the real module: other delimiters, decimal commas, a
// byte-order mark and CRLF, headers in another case, sex as words, UTF-16
// and Windows-1252 text, Excel's sep= line, preambles and units rows, stray
// quotes, '#NV' for missing, names with units, blank lines before the
// header. Each gives the results of its plain comma-separated twin.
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
#include "case_name.h"
#include "csv_exports.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;
namespace fs = std::filesystem;

const std::string examples = TARVIK_EXAMPLES_DIR;
// ---- exports: the same results as the comma file --------------------------

struct export_case {
    const char* name;
    export_style style;
    std::vector<std::string> args;
};

void PrintTo(const export_case& c, std::ostream* os) { *os << c.name; }

std::string sex_word(std::string cell) {
    if (cell == "1") return "M";
    if (cell == "2") return "female";
    return cell;
}

// The output of a run with these options, without the line skipped after
// the header where --skip-after-header skipped one: that line is copied to
// the output, an empty cell for each result, so that the same options read
// it again.
std::string without_units_line(std::string out, const std::vector<std::string>& args) {
    if (std::find(args.begin(), args.end(), "--skip-after-header") != args.end()) {
        const std::size_t from = out.find('\n') + 1, to = out.find('\n', from) + 1;
        EXPECT_EQ(out.substr(from, to - from), ";years;;cm;;L;L;;" + std::string(12, ';') + "\n");
        out.erase(from, to - from);
    }
    return out;
}

const export_case export_cases[] = {
    {"semicolons decimal commas bom crlf", {';', true, true, true, {}, {}, {}}, {}},
    {"tabs", {'\t', true, false, false, {}, {}, {}}, {}},
    {"bars", {'|', false, false, true, {}, {}, {}}, {}},
    {"semicolons named with delimiter", {';', true, false, false, {}, {}, {}}, {"--delimiter", ";"}},
    {"tab named with delimiter", {'\t', false, false, false, {}, {}, {}}, {"--delimiter", "tab"}},
    {"headers in other case and spaces",
     {',', false, false, false, {{"age", "Age"}, {"sex", "SEX"}, {"height", " Height "}, {"fev1", "FEV1"}}, {}, {}},
     {}},
    {"sex as words", {',', false, false, false, {}, {{"sex", sex_word}}, {}}, {}},
    {"sex as letters in a semicolon file",
     {';', true, false, false, {}, {{"sex", [](std::string c) { return c == "1" ? "m" : c == "2" ? "F" : c; }}}, {}},
     {}},
};

class Export : public ::testing::TestWithParam<export_case> {};

TEST_P(Export, GivesTheResultsOfTheCommaFileAndKeepsItsFormat) {
    const export_case& c = GetParam();
    scratch s;
    const tool_result want = run_tarvik(s, {examples + "/subjects.csv", "-"});
    ASSERT_EQ(want.status, 0) << want.err;

    const std::string input = exported(example(), c.style);
    write_file(s.file("in.csv"), input);
    std::vector<std::string> args = {"in.csv", "out.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tool_result r = run_tarvik(s, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = without_units_line(read_file(s.file("out.csv")), c.args);
    EXPECT_EQ(result_cells(out), result_cells(want.out));
    EXPECT_NE(r.err.find(first_line(want.err)), std::string::npos) << r.err;

    // The input's records as they were (its delimiter, BOM and quotes), the
    // results after them with its delimiter and, with decimal commas, in them.
    const std::string bom = c.style.bom ? "\xEF\xBB\xBF" : "";
    const std::string header = first_line(input.substr(bom.size()));
    const std::string in_header = header.substr(0, header.size() - (c.style.crlf ? 1 : 0));
    EXPECT_EQ(out.substr(0, bom.size() + in_header.size() + 1), bom + in_header + c.style.delimiter);
    const std::string second = first_line(out.substr(out.find('\n') + 1));
    EXPECT_EQ(second.find(c.style.decimal_comma ? '.' : '\0'), std::string::npos) << second;
    const bool says = r.err.find("fields separated by") != std::string::npos;
    EXPECT_EQ(says, c.style.delimiter != ',' && c.args.empty()) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Runner, Export, ::testing::ValuesIn(export_cases), case_name());

// ---- more export shapes: the same results as the comma file ---------------

struct shape_case {
    const char* name;
    export_style style;
    std::vector<std::string> args;
    std::string file = "in.csv";
    std::string err_has;     // a part of standard error
    std::string out_starts;  // the output's first bytes
    // The twin, when not the example as it is: the same values in a plain
    // CSV file, with its options.
    std::optional<export_style> twin = std::nullopt;
    std::vector<std::string> twin_args = {};
};

void PrintTo(const shape_case& c, std::ostream* os) { *os << c.name; }

export_style shape(std::function<void(export_style&)> set) {
    export_style s;
    set(s);
    return s;
}

std::string plus_sign(std::string cell) { return is_number(cell) && cell[0] != '-' ? "+" + cell : cell; }

using text = export_style::text;

const shape_case shape_cases[] = {
    {"excel unicode text: utf-16 le, tabs, crlf, .txt",
     shape([](export_style& s) {
         s.delimiter = '\t';
         s.crlf = true;
         s.decimal_comma = true;
         s.encoding = text::utf16le;
     }),
     {}, "in.txt", "fields separated by tabs", "\xEF\xBB\xBFid\tage\t"},
    {"utf-16 be", shape([](export_style& s) { s.encoding = text::utf16be; }), {}, "in.csv", "", "\xEF\xBB\xBFid,age,"},
    {"windows-1252 text copied as it is",
     shape([](export_style& s) {
         s.delimiter = ';';
         s.decimal_comma = true;
         s.encoding = text::cp1252;
         s.cells["clinic"] = [](std::string c) { return c + " caf\u00e9"; };
     }),
     {"--encoding", "cp1252"}, "in.csv", "", "id;age;sex;height;ethnic;fev1;fvc;fev1_fvc;clinic;fev1_pred"},
    {"a .tsv file", shape([](export_style& s) { s.delimiter = '\t'; }), {}, "in.tsv", "fields separated by tabs", ""},
    {"cr line ends", shape([](export_style& s) { s.line_end = "\r"; }), {}, "in.csv", "", ""},
    {"excel's sep line", shape([](export_style& s) {
         s.before = "sep=;\r\n";
         s.delimiter = ';';
         s.crlf = true;
         s.decimal_comma = true;
     }),
     {}, "in.csv", "fields separated by semicolons (named by the file's sep= line)", "sep=;\nid;age;"},
    {"a preamble skipped", shape([](export_style& s) {
         s.before = "Spirometry export \"v2\"\nSite: 5'11\"; room 2\n\n";
     }),
     {"--skip", "3"}, "in.csv", "", "id,age,"},
    {"a units row skipped", shape([](export_style& s) {
         s.delimiter = ';';
         s.decimal_comma = true;
         s.after_header = ";years;;cm;;L;L;;\n";
     }),
     {"--skip-after-header", "1"}, "in.csv", "", ""},
    {"a stray quote in a comment column",
     shape([](export_style& s) {
         s.stray_quotes = true;
         s.cells["clinic"] = [](std::string c) { return c.find(',') == std::string::npos ? c + " 5'11\"" : c; };
     }),
     {}, "in.csv", "", ""},
    {"numbers with a plus", shape([](export_style& s) {
         s.cells["fev1"] = plus_sign;
         s.cells["height"] = plus_sign;
     }),
     {}, "in.csv", "", ""},
    {"german #NV for missing", shape([](export_style& s) {
         s.delimiter = ';';
         s.decimal_comma = true;
         s.empty_number = "#NV";
     }),
     {}, "in.csv", "", ""},
    {"names with units and spellings, fev1/fvc in percent",
     shape([](export_style& s) {
         s.renamed = {{"age", "age_years"},   {"sex", "gender"},   {"height", "Height (cm)"}, {"ethnic", "Ethnicity"},
                      {"fev1", "FEV1 (L)"}, {"fvc", "fvc_l"}, {"fev1_fvc", "FEV1/FVC (%)"}};
         s.cells["fev1_fvc"] = times(100);
     }),
     {}, "in.csv",
     "tarvik: in.csv: sex: column \"gender\"\n"
     "tarvik: in.csv: height: column \"Height (cm)\"\n"
     "tarvik: in.csv: ethnic: column \"Ethnicity\"\n"
     "tarvik: in.csv: fev1: column \"FEV1 (L)\"\n"
     "tarvik: in.csv: fvc: column \"fvc_l\"\n"
     "tarvik: in.csv: fev1_fvc: column \"FEV1/FVC (%)\", in percent (divided by 100, as --ratio-percent does)\n",
     "", shape([](export_style& s) { s.cells["fev1_fvc"] = times(100); }), {"--ratio-percent"}},
    {"race for the ethnic group, fev1/fvc as a fraction",
     shape([](export_style& s) { s.renamed = {{"ethnic", "race"}, {"fev1_fvc", "FEV1/FVC"}}; }), {}, "in.csv",
     "tarvik: in.csv: ethnic: column \"race\"\ntarvik: in.csv: fev1_fvc: column \"FEV1/FVC\"\n", ""},
    {"duplicate names chosen by position",
     shape([](export_style& s) { s.renamed = {{"fev1", "volume"}, {"fvc", "volume"}}; }),
     {"--fev1", "#6", "--fvc", "#7"}, "in.csv", "", "id,age,sex,height,ethnic,volume,volume,"},
};

class Shape : public ::testing::TestWithParam<shape_case> {};

TEST_P(Shape, GivesTheResultsOfItsPlainCsvTwin) {
    const shape_case& c = GetParam();
    scratch s;
    write_file(s.file("twin.csv"), c.twin ? exported(example(), *c.twin) : read_file(examples + "/subjects.csv"));
    std::vector<std::string> twin_args = {"twin.csv", "-"};
    twin_args.insert(twin_args.end(), c.twin_args.begin(), c.twin_args.end());
    const tool_result want = run_tarvik(s, twin_args);
    ASSERT_EQ(want.status, 0) << want.err;
    write_file(s.file(c.file), exported(example(), c.style));
    std::vector<std::string> args = {c.file, "out.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tool_result r = run_tarvik(s, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = without_units_line(read_file(s.file("out.csv")), c.args);
    EXPECT_EQ(result_cells(out), result_cells(want.out));
    // The counts as the twin's; the lines are the file's own.
    const std::string counts = first_line(want.err).substr(0, first_line(want.err).find(" (lines"));
    EXPECT_NE(r.err.find(counts), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    EXPECT_EQ(out.substr(0, c.out_starts.size()), c.out_starts);
}

INSTANTIATE_TEST_SUITE_P(Runner, Shape, ::testing::ValuesIn(shape_cases), case_name());

// Blank lines before the header are skipped before the delimiter is looked
// for: the file gives what it gives without them.
TEST(CsvShapes, BlankLinesBeforeTheHeaderDoNotHideItsDelimiter) {
    scratch s;
    const std::string body = "id;age;sex;height;ethnic;fev1;fvc;fev1_fvc\na;40;1;175;1;4;5;0,8\n";
    write_file(s.file("plain.csv"), body);
    write_file(s.file("blank.csv"), "\n\r\n\n" + body);
    const tool_result plain = run_tarvik(s, {"plain.csv", "-"});
    const tool_result blank = run_tarvik(s, {"blank.csv", "-"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(blank.status, 0) << blank.err;
    EXPECT_EQ(blank.out, plain.out);
    EXPECT_NE(blank.err.find("blank.csv: fields separated by semicolons"), std::string::npos) << blank.err;
    EXPECT_NE(blank.err.find("1 observation read, 1 with results"), std::string::npos) << blank.err;
}

}  // namespace
