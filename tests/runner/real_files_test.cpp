// tarvik on the files people really have: other delimiters, decimal commas,
// a byte-order mark and CRLF, headers in another case, sex as words, no
// FEV1/FVC column, values in other units, heights that are codes, names that
// are not variable names, and the summary that says why rows have no
// results. Each through the built program and the real module.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "formats/dta/dta.h"
#include "dta_files.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;

const std::string examples = TARVIK_EXAMPLES_DIR;

// The example is read and parsed anew at each call, so a test can change what it gets. It has 24
// rows and nine columns: id, age, sex, height, ethnic, fev1, fvc, fev1_fvc and clinic.
runner::csv::table example() { return parse_csv(read_file(examples + "/subjects.csv")); }

// How a table is written out as a CSV file.
struct export_style {
    // The rows of export_cases fill the first seven fields by position, so their order must stay:
    // delimiter, decimal_comma, bom, crlf, renamed, cells, dropped. A new field belongs after
    // them, with a default value.
    char delimiter = ',';
    bool decimal_comma = false;  // numbers with a comma for the point
    bool bom = false;
    bool crlf = false;
    // renamed, cells and dropped are all looked up by the example's own column names, so a column
    // that is renamed still takes its cells entry under the old name.
    std::map<std::string, std::string> renamed;                          // header names
    std::map<std::string, std::function<std::string(std::string)>> cells;  // by column
    std::vector<std::string> dropped;                                    // columns left out
    // Part two of the shapes exports take.
    std::string line_end{};        // instead of LF or CRLF: "\r" alone, say
    // before and after_header are written as they are, without the style's delimiter or line end,
    // so each must bring its own.
    std::string before{};          // lines before the header: "sep=;", a preamble
    std::string after_header{};    // lines after it: a row of units
    // Used for the columns other than clinic, whose empty cells are empty text and not a missing
    // number.
    std::string empty_number{};    // what an empty number cell is written as: "#NV"
    bool stray_quotes = false;     // a quote in a field is written as it is, unquoted
    enum class text { utf8, utf16le, utf16be, cp1252 } encoding = text::utf8;
};

// UTF-8 text in another encoding (its characters all below U+10000; those
// of Windows-1252 below U+0100).
std::string encoded(const std::string& utf8, export_style::text e) {
    // exported() puts the style's UTF-8 byte-order mark into the text before it comes here, so bom
    // is meant for this encoding. The UTF-16 branch below writes its own mark.
    if (e == export_style::text::utf8) return utf8;
    std::vector<char32_t> cps;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The first byte gives the length: below 0x80 one byte, below 0xE0 two, otherwise three.
        // Sequences of four bytes are not decoded, which is the limit of U+10000 stated above.
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
        char32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : b & 0x0F;
        // Each further byte adds its low six bits. The two bytes C3 A9 give 3 from the first, then
        // 3 * 64 + 0x29 = 0xE9, the letter é.
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        cps.push_back(cp);
        i += static_cast<std::size_t>(n);
    }
    std::string out;
    if (e == export_style::text::cp1252) {
        // From U+00A0 to U+00FF Windows-1252 has the same numbers as Unicode, so the cast is
        // enough there. The euro sign, U+20AC, is byte 0x80 and needs its own case.
        for (const char32_t cp : cps) out += cp == 0x20AC ? '\x80' : static_cast<char>(cp);  // the euro sign
        return out;
    }
    const bool le = e == export_style::text::utf16le;
    // The byte-order mark comes first, in the byte order of the text. A style with bom set as well
    // would put a second one after it.
    out = le ? "\xFF\xFE" : "\xFE\xFF";
    for (const char32_t cp : cps) {
        // Below U+10000 a character is one 16-bit unit, so two bytes hold it and no surrogate
        // pairs are needed: "i" is 69 00 in little-endian order and 00 69 in big-endian order.
        const char lo = static_cast<char>(cp & 0xFF), hi = static_cast<char>(cp >> 8);
        out += le ? lo : hi;
        out += le ? hi : lo;
    }
    return out;
}

bool is_number(const std::string& text) {
    double v = 0;
    // Called without the decimal comma, so this knows numbers as the example writes them, with a
    // point. Empty cells and other missing values are not numbers here.
    return runner::parse_cell(text, v) == runner::cell_kind::number;
}

std::string quoted_if_needed(const std::string& text, char delimiter, bool stray_quotes = false) {
    // With stray_quotes the delimiter takes the quote's place in the set, so a quote alone no
    // longer puts the field in quotes. A field that holds the delimiter or a line end is quoted
    // all the same, and the quotes in it are then doubled.
    if (text.find_first_of(std::string{delimiter, stray_quotes ? delimiter : '"', '\r', '\n'}) == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string exported(const runner::csv::table& t, const export_style& style) {
    // The positions of the columns to write, in the example's order. Header and rows both go
    // through this list, which keeps them aligned when columns are dropped.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < t.header.size(); ++i)
        if (std::find(style.dropped.begin(), style.dropped.end(), t.header[i]) == style.dropped.end())
            kept.push_back(i);
    // line_end, when given, takes precedence over crlf.
    const std::string end = !style.line_end.empty() ? style.line_end : style.crlf ? "\r\n" : "\n";
    std::string out = style.bom ? "\xEF\xBB\xBF" : "";
    // Lines before the header come after the byte-order mark, which has to be the first thing in
    // the file.
    out += style.before;
    for (std::size_t n = 0; n < kept.size(); ++n) {
        const std::string& name = t.header[kept[n]];
        const auto r = style.renamed.find(name);
        if (n) out += style.delimiter;
        // The header is quoted by the usual rule whatever stray_quotes says, as that setting is
        // about cells.
        out += quoted_if_needed(r == style.renamed.end() ? name : r->second, style.delimiter);
    }
    out += end;
    out += style.after_header;
    for (const auto& row : t.rows) {
        for (std::size_t n = 0; n < kept.size(); ++n) {
            std::string cell = row[kept[n]];
            // The order of the steps matters. The cells function gets the value with its point,
            // since times() and plus_sign() parse it that way; the decimal comma comes next;
            // quoting is last, because a comma put into a number may be the delimiter.
            const auto f = style.cells.find(t.header[kept[n]]);
            if (f != style.cells.end()) cell = f->second(cell);
            if (style.decimal_comma && is_number(cell)) std::replace(cell.begin(), cell.end(), '.', ',');
            if (cell.empty() && t.header[kept[n]] != "clinic") cell = style.empty_number;
            if (n) out += style.delimiter;
            out += quoted_if_needed(cell, style.delimiter, style.stray_quotes);
        }
        out += end;
    }
    // The whole text is encoded at once, at the end, so that delimiters, line ends and the lines
    // before the header are in the same encoding as the cells.
    return encoded(out, style.encoding);
}

// The twelve result cells of each row, with a decimal comma read as a point.
std::vector<std::vector<std::string>> result_cells(const std::string& output) {
    const auto t = parse_csv(output, true);
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : t.rows) {
        std::vector<std::string> cells;
        // The columns are found by name, so outputs with different input columns can be compared.
        // The cells stay text: two runs are equal here when they wrote the same digits.
        for (const auto& name : default_output_names) {
            std::string c = row[index_of(t.header, std::string(name))];
            std::replace(c.begin(), c.end(), ',', '.');
            cells.push_back(c);
        }
        rows.push_back(cells);
    }
    return rows;
}

// Cuts at the line feed, so the first line of a CRLF file keeps its carriage return. A text
// without a line feed is returned whole.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// A number cell times a factor, written back with twelve significant digits
// (so 0.799 becomes 79.9, not 79.89999999999999).
std::function<std::string(std::string)> times(double factor) {
    // factor is captured by value because the function returned outlives this call.
    return [factor](std::string cell) {
        double v = 0;
        // Empty cells and words pass unchanged, so a missing value stays missing in the scaled
        // file.
        if (runner::parse_cell(cell, v) != runner::cell_kind::number) return cell;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.12g", v * factor);
        return std::string(buf);
    };
}

// ---- exports: the same results as the comma file --------------------------

struct export_case {
    const char* name;
    export_style style;
    std::vector<std::string> args;
};

// GoogleTest prints a parameter with this when a test fails; without it the output would show the
// bytes of the struct.
void PrintTo(const export_case& c, std::ostream* os) { *os << c.name; }

// One sex as a letter and the other as a word, so a single column mixes both spellings. Other
// cells, such as empty ones, stay as they are.
std::string sex_word(std::string cell) {
    if (cell == "1") return "M";
    if (cell == "2") return "female";
    return cell;
}

// Each style starts with delimiter, decimal comma, byte-order mark and CRLF, in that order. The
// cases that name the delimiter give it in args; the others leave tarvik to find it in the file.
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
    std::string out = read_file(s.file("out.csv"));
    // The lines skipped after the header are copied to the output, an empty
    // cell for each result, so that the same options read it again.
    if (std::find(c.args.begin(), c.args.end(), "--skip-after-header") != c.args.end()) {
        const std::size_t from = out.find('\n') + 1, to = out.find('\n', from) + 1;
        EXPECT_EQ(out.substr(from, to - from), ";years;;cm;;L;L;;" + std::string(12, ';') + "\n");
        out.erase(from, to - from);
    }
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
    // The name matters as well as the content: the .txt and .tsv cases run the reader on other
    // extensions.
    std::string file = "in.csv";
    // err_has is searched for as one piece, so where it has several lines they must come in that
    // order with nothing between them.
    std::string err_has;     // a part of standard error
    std::string out_starts;  // the output's first bytes
    // The twin, when not the example as it is: the same values in a plain
    // CSV file, with its options.
    std::optional<export_style> twin = std::nullopt;
    // Given to the twin's run alone, while args goes to the run on the shaped file. The two differ
    // where the file itself says what the twin has to be told, as with a ratio in percent.
    std::vector<std::string> twin_args = {};
};

void PrintTo(const shape_case& c, std::ostream* os) { *os << c.name; }

// Starts from the default style and lets the case change the fields it is about, which spares the
// long positional lists of export_cases.
export_style shape(std::function<void(export_style&)> set) {
    export_style s;
    set(s);
    return s;
}

// Numbers below zero keep their minus, as "+-3" would not be a number. is_number is false for an
// empty cell, so cell[0] is read only when there is a character.
std::string plus_sign(std::string cell) { return is_number(cell) && cell[0] != '-' ? "+" + cell : cell; }

using text = export_style::text;

const shape_case shape_cases[] = {
    {"excel unicode text: utf-16 le, tabs, crlf, .txt",
     shape([](export_style& s) {
         // The output of this case is expected in UTF-8 with a byte-order mark, not in UTF-16, and
         // still with tabs.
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
         // Adds a letter outside ASCII to each clinic cell, one byte in Windows-1252. The output
         // is expected to start with the header directly, without a byte-order mark.
         s.cells["clinic"] = [](std::string c) { return c + " caf\u00e9"; };
     }),
     {"--encoding", "cp1252"}, "in.csv", "", "id;age;sex;height;ethnic;fev1;fvc;fev1_fvc;clinic;fev1_pred"},
    {"a .tsv file", shape([](export_style& s) { s.delimiter = '\t'; }), {}, "in.tsv", "fields separated by tabs", ""},
    {"cr line ends", shape([](export_style& s) { s.line_end = "\r"; }), {}, "in.csv", "", ""},
    {"excel's sep line", shape([](export_style& s) {
         // The sep= line is part of the file that tarvik has to carry over: the output starts with
         // it, ended by a line feed alone, and the header follows.
         s.before = "sep=;\r\n";
         s.delimiter = ';';
         s.crlf = true;
         s.decimal_comma = true;
     }),
     {}, "in.csv", "fields separated by semicolons (named by the file's sep= line)", "sep=;\nid;age;"},
    {"a preamble skipped", shape([](export_style& s) {
         // Three lines, the last one empty, so --skip has to count empty lines too. The odd number
         // of double quotes and the semicolon in them must not affect how the header is read. The
         // output starts at the header, without these lines.
         s.before = "Spirometry export \"v2\"\nSite: 5'11\"; room 2\n\n";
     }),
     {"--skip", "3"}, "in.csv", "", "id,age,"},
    {"a units row skipped", shape([](export_style& s) {
         s.delimiter = ';';
         s.decimal_comma = true;
         // Nine cells for the nine columns, with units under age, height, fev1 and fvc. Read as a
         // record, "years" would be a cell that is not a number in the age column.
         s.after_header = ";years;;cm;;L;L;;\n";
     }),
     {"--skip-after-header", "1"}, "in.csv", "", ""},
    {"a stray quote in a comment column",
     shape([](export_style& s) {
         s.stray_quotes = true;
         // The quote goes into cells without a comma only. A comma would have the cell quoted and
         // its quote doubled, and the quote would no longer be a stray one.
         s.cells["clinic"] = [](std::string c) { return c.find(',') == std::string::npos ? c + " 5'11\"" : c; };
     }),
     {}, "in.csv", "", ""},
    {"numbers with a plus", shape([](export_style& s) {
         // Gives cells such as +4.42 in two measured columns; the results must be those of the
         // cells without the sign.
         s.cells["fev1"] = plus_sign;
         s.cells["height"] = plus_sign;
     }),
     {}, "in.csv", "", ""},
    {"german #NV for missing", shape([](export_style& s) {
         s.delimiter = ';';
         s.decimal_comma = true;
         // Every empty cell outside clinic becomes #NV, which parse_cell reads as missing, so the
         // same rows as before lack results.
         s.empty_number = "#NV";
     }),
     {}, "in.csv", "", ""},
    {"names with units and spellings, fev1/fvc in percent",
     shape([](export_style& s) {
         s.renamed = {{"age", "age_years"},   {"sex", "gender"},   {"height", "Height (cm)"}, {"ethnic", "Ethnicity"},
                      {"fev1", "FEV1 (L)"}, {"fvc", "fvc_l"}, {"fev1_fvc", "FEV1/FVC (%)"}};
         // The ratio is 79.9 where the example has 0.799, and the "(%)" in its name has to do what
         // the option does: args is empty here, while the twin holds the same percentages under
         // the plain name and is run with --ratio-percent.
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
    std::string out = read_file(s.file("out.csv"));
    // The lines skipped after the header are copied to the output, an empty
    // cell for each result, so that the same options read it again.
    if (std::find(c.args.begin(), c.args.end(), "--skip-after-header") != c.args.end()) {
        const std::size_t from = out.find('\n') + 1, to = out.find('\n', from) + 1;
        EXPECT_EQ(out.substr(from, to - from), ";years;;cm;;L;L;;" + std::string(12, ';') + "\n");
        out.erase(from, to - from);
    }
    EXPECT_EQ(result_cells(out), result_cells(want.out));
    // The counts as the twin's; the lines are the file's own.
    const std::string counts = first_line(want.err).substr(0, first_line(want.err).find(" (lines"));
    EXPECT_NE(r.err.find(counts), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    EXPECT_EQ(out.substr(0, c.out_starts.size()), c.out_starts);
}

INSTANTIATE_TEST_SUITE_P(Runner, Shape, ::testing::ValuesIn(shape_cases), case_name());

// Windows-1252 text reaches a .dta file as UTF-8 with --encoding, and is
// refused without it; CSV to CSV keeps its bytes.
TEST(Encoding, Windows1252TextReachesADtaFile) {
    if (!TARVIK_WITH_DTA) GTEST_SKIP() << "no .dta support";
    scratch s;
    export_style style;
    style.encoding = text::cp1252;
    // The text has a letter whose byte equals its Unicode number, U+00C4, and the euro sign, whose
    // byte does not, so decoding by plain widening of the bytes would be noticed.
    style.cells["clinic"] = [](std::string c) { return c + " \u00c4rztehaus \u20ac"; };
    write_file(s.file("in.csv"), exported(example(), style));
    // A run without the option has to stop, with a message that names the option to give.
    const tool_result refused = run_tarvik(s, {"in.csv", "out.dta"});
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("--encoding cp1252"), std::string::npos) << refused.err;
    const tool_result r = run_tarvik(s, {"in.csv", "out.dta", "--encoding", "cp1252"});
    ASSERT_EQ(r.status, 0) << r.err;
    // out.dta already holds the result columns of the first run, so reading it again needs
    // --replace.
    const tool_result back = run_tarvik(s, {"out.dta", "back.csv", "--replace"});
    ASSERT_EQ(back.status, 0) << back.err;
    const std::string csv = read_file(s.file("back.csv"));
    // Back in a CSV file the text is UTF-8. The comma after it shows that nothing was cut off or
    // added at the end of the cell.
    EXPECT_NE(csv.find("Respiratory lab \u00c4rztehaus \u20ac,"), std::string::npos) << csv.substr(0, 300);
    // The way through the .dta file and back must leave the results digit for digit those of the
    // example.
    const tool_result want = run_tarvik(s, {examples + "/subjects.csv", "-"});
    EXPECT_EQ(result_cells(csv), result_cells(want.out));
}

// ---- no FEV1/FVC column ----------------------------------------------------

TEST(NoRatioColumn, ComputedFromFev1AndFvcAndSaidSo) {
    scratch s;
    export_style style;
    style.dropped = {"fev1_fvc"};
    write_file(s.file("in.csv"), exported(example(), style));
    const tool_result r = run_tarvik(s, {"in.csv", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tarvik: in.csv: no column \"fev1_fvc\": FEV1/FVC computed as fev1 / fvc\n"),
              std::string::npos)
        << r.err;
    const auto t = parse_csv(r.out);
    // Eight of the example's nine columns are left, and twelve results follow. The ratio is used
    // for the results but not written as a column.
    EXPECT_EQ(t.header.size(), 8u + 12u);  // no column added but the results
    int with_results = 0;
    for (const auto& row : t.rows) {
        // The module's seven inputs in their order: age, sex, height, ethnic group, FEV1, FVC,
        // FEV1/FVC. The first six come from the file, and parse_cell stores the missing value for
        // an empty cell.
        std::array<double, 7> in{};
        for (std::size_t j = 0; j < 6; ++j)
            runner::parse_cell(row[index_of(t.header, std::string(default_input_names[j]))], in[j]);
        // Missing values are finite doubles, so a quotient with one would come out as an ordinary
        // number: 2^1023 / 5 lies below the range of missing values. Hence the ratio is set to
        // missing when either volume is.
        const bool both = !runner::is_missing(in[4]) && !runner::is_missing(in[5]);
        in[6] = both ? in[4] / in[5] : runner::system_missing;
        // Empty when the row has no results at all, in which case the twelve cells must be empty.
        // A single missing result in a row that has others is an empty cell too.
        const auto want = expected_results(in);
        if (want) ++with_results;
        for (std::size_t k = 0; k < 12; ++k) {
            const std::string& cell = row[index_of(t.header, std::string(default_output_names[k]))];
            if (!want || runner::is_missing((*want)[k])) {
                EXPECT_EQ(cell, "");
                continue;
            }
            double got = 0;
            runner::parse_cell(cell, got);
            // Exact equality is right here, since results are written with enough digits to read
            // back as the same double.
            EXPECT_EQ(got, (*want)[k]) << row[0] << " " << default_output_names[k];
        }
    }
    // Guards the loop above, which would also be content with a run that left every cell empty
    // where no results were expected.
    EXPECT_EQ(with_results, 21);
}

// ---- units -------------------------------------------------------------------

struct unit_case {
    const char* name;
    // Turns the example's columns into the other unit. The same functions are used again at the
    // end of the test to check the input columns of the output.
    std::map<std::string, std::function<std::string(std::string)>> cells;
    std::string option;
    std::vector<std::string> messages;  // one line each
    // The measures whose predicted values and limits the option gives in
    // the input's unit, and its factor.
    std::vector<std::string> in_input_unit;
    // 1 for the height, as no predicted value or limit is a length; in_input_unit is empty in that
    // case.
    double factor;
};

void PrintTo(const unit_case& c, std::ostream* os) { *os << c.name; }

// Each message shows the first value as the file has it: the first row's ratio 0.799 is 79.9 in
// percent, its height of 178.5 cm is 1.785 in metres, and its FEV1 of 4.42 litres is 4420 in
// millilitres. The counts stay below 24 because some rows do not have the value.
const unit_case unit_cases[] = {
    {"ratio in percent",
     {{"fev1_fvc", times(100)}},
     "--ratio-percent",
     {"tarvik: in.csv: column \"fev1_fvc\" (8): 22 observations above 1.05 (lines 2, 3, 4, 5, 6, ...; the first "
      "value: 79.9): FEV1/FVC is 0.15 to 1.05 as a fraction; if these are percentages, give --ratio-percent (or "
      "--no-checks to compute them as they are)"},
     {"fev1fvc"},
     100},
    {"height in metres",
     {{"height", times(0.01)}},
     "--height-metres",
     {"tarvik: in.csv: column \"height\" (4): 23 observations below 40 (lines 2, 3, 4, 5, 6, ...; the first value: "
      "1.785): height is 40 to 250 cm; if these are metres, give --height-metres (or --no-checks to compute them as "
      "they are)"},
     {},
     1},
    {"volumes in millilitres",
     {{"fev1", times(1000)}, {"fvc", times(1000)}},
     "--volume-ml",
     {"tarvik: in.csv: column \"fev1\" (6): 22 observations above 25 (lines 2, 3, 4, 5, 6, ...; the first value: "
      "4420): FEV1 is 0.1 to 25 litres; if these are millilitres, give --volume-ml (or --no-checks to compute them as "
      "they are)",
      "tarvik: in.csv: column \"fvc\" (7): 23 observations above 25 (lines 2, 3, 4, 5, 6, ...; the first value: "
      "5530): FVC is 0.1 to 25 litres; if these are millilitres, give --volume-ml (or --no-checks to compute them as "
      "they are)"},
     {"fev1", "fvc"},
     1000},
};

class Units : public ::testing::TestWithParam<unit_case> {};

TEST_P(Units, RefusedWithoutTheirOptionAndEqualToTheConvertedFileWithIt) {
    const unit_case& c = GetParam();
    scratch s;
    const tool_result want = run_tarvik(s, {examples + "/subjects.csv", "-"});
    ASSERT_EQ(want.status, 0) << want.err;
    export_style style;
    style.cells = c.cells;
    write_file(s.file("in.csv"), exported(example(), style));

    // Without the option: status 3, the option named, nothing written, an
    // earlier output unchanged; to standard output too.
    for (const bool earlier : {false, true}) {
        // The first round has no output file and the second has one. They share a directory, so
        // the round without a file has to come first.
        if (earlier) write_file(s.file("out.csv"), "earlier\n");
        const tool_result r = run_tarvik(s, {"in.csv", "out.csv"});
        EXPECT_EQ(r.status, 3);
        std::string lines;
        for (const std::string& m : c.messages) lines += m + "\n";
        // The whole of standard error is compared: the findings and nothing else, so no summary
        // appears for a run that was stopped.
        EXPECT_EQ(r.err, lines);
        const std::set<std::string> files =
            earlier ? std::set<std::string>{"in.csv", "out.csv"} : std::set<std::string>{"in.csv"};
        // The listing also shows that no temporary file was left behind.
        EXPECT_EQ(s.listing(), files);
        if (earlier) {
            EXPECT_EQ(read_file(s.file("out.csv")), "earlier\n");
        }
    }
    const tool_result piped = run_tarvik(s, {"in.csv", "-"});
    EXPECT_EQ(piped.status, 3);
    // The check has to be finished before the first byte is written, since standard output cannot
    // be taken back.
    EXPECT_EQ(piped.out, "");

    // With it: the results of the file in the expected units, to 1e-12
    // (78 / 100 may differ from 0.78 in the last bit), predicted values and
    // limits in the input's unit (the z-scores as they are).
    const tool_result r = run_tarvik(s, {"in.csv", "-", c.option});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto got = result_cells(r.out);
    const auto expected = result_cells(want.out);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t row = 0; row < got.size(); ++row)
        for (std::size_t k = 0; k < 12; ++k) {
            // A row without results must be without them in both files, whatever its unit.
            if (expected[row][k].empty()) {
                EXPECT_EQ(got[row][k], "");
                continue;
            }
            const std::string& name = default_output_names[k];
            // The measure is the name up to its last underscore. With --volume-ml, fev1_lln
            // belongs to fev1 and is 1000 times the reference, fev1_z is a z-score and stays, and
            // fev1fvc_lln stays too because fev1fvc is not in the case's list.
            const bool scaled = name.substr(name.size() - 2) != "_z" &&
                                std::find(c.in_input_unit.begin(), c.in_input_unit.end(),
                                          name.substr(0, name.rfind('_'))) != c.in_input_unit.end();
            const double a = std::stod(got[row][k]), b = std::stod(expected[row][k]) * (scaled ? c.factor : 1);
            // The tolerance is relative above 1 and absolute below it, as a z-score close to 0
            // would make a purely relative one too strict.
            EXPECT_NEAR(a, b, 1e-12 * std::max(1.0, std::fabs(b))) << "row " << row << " " << name;
        }
    // The input columns as they were.
    EXPECT_EQ(parse_csv(r.out).rows[0][index_of(example().header, c.cells.begin()->first)],
              c.cells.begin()->second(example().rows[0][index_of(example().header, c.cells.begin()->first)]));

    // --no-unit-check, the former name of --no-checks: computed as they
    // are, with the finding as a warning.
    const tool_result unchecked = run_tarvik(s, {"in.csv", "-", "--no-unit-check"});
    EXPECT_EQ(unchecked.status, 0) << unchecked.err;
    EXPECT_NE(unchecked.err.find("tarvik: warning: in.csv: column"), std::string::npos);
    EXPECT_NE(unchecked.err.find("computed as they are"), std::string::npos);
    // The warning still names the option that would convert the values.
    EXPECT_NE(unchecked.err.find(c.option), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Runner, Units, ::testing::ValuesIn(unit_cases), case_name());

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

struct summary_case {
    // input is the CSV text itself, and err the whole of standard error expected for it.
    const char* name;
    std::string input;
    std::vector<std::string> args;
    std::string err;
};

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

class Summary : public ::testing::TestWithParam<summary_case> {};

TEST_P(Summary, CountsWhatTheModuleStoredAndSaysWhy) {
    const summary_case& c = GetParam();
    scratch s;
    write_file(s.file("in.csv"), c.input);
    // The results go to standard output, which leaves standard error to the summary.
    std::vector<std::string> args = {"in.csv", "-"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tool_result r = run_tarvik(s, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared whole, so the order of the reasons, their wording and the absence of other lines
    // are all fixed by the table.
    EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Runner, Summary, ::testing::ValuesIn(summary_cases), case_name());

// The parameterized tests above run under the suite name Runner/Summary, so this plain test can be
// called Summary without a clash. A filter of Summary.* selects this one and not those.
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
        int with_results = 0;
        for (const auto& row : t.rows) with_results += row[index_of(t.header, "fev1_pred")].empty() ? 0 : 1;
        // The rows i, j and k. Without this count, a run with no results whatever would pass the
        // check for empty cells.
        EXPECT_EQ(with_results, 3);
    }
}

// ---- result digits -----------------------------------------------------------

TEST(Digits, ResultsWithThatManySignificantDigits) {
    scratch s;
    // The run without --digits gives the reference. Its text reads back as the exact double, so
    // the expected text is rounded once, from the full value, and not from one already rounded.
    const tool_result full = run_tarvik(s, {examples + "/subjects.csv", "-"});
    const tool_result short_ = run_tarvik(s, {examples + "/subjects.csv", "-", "--digits", "4"});
    ASSERT_EQ(short_.status, 0) << short_.err;
    const auto a = result_cells(full.out), b = result_cells(short_.out);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t row = 0; row < a.size(); ++row)
        for (std::size_t k = 0; k < 12; ++k) {
            if (a[row][k].empty()) {
                EXPECT_EQ(b[row][k], "");
                continue;
            }
            char want[32];
            // %.4g drops zeros at the end, so --digits has to do so as well.
            std::snprintf(want, sizeof want, "%.4g", std::stod(a[row][k]));
            EXPECT_EQ(b[row][k], want);
        }
    // The input columns keep their digits.
    EXPECT_EQ(parse_csv(short_.out).rows[0][6], "5.53");
}

// ---- the equation set and the prefix -----------------------------------------

TEST(Equations, TheArgumentOfStataCall) {
    // The stand-in module stores argc in fev1_pred and the first argument in
    // fev1_z. The runner names the set, each measure, the checks and itself:
    // 2012 fev1 fvc fev1fvc checks runner.
    scratch s;
    for (const auto& [args, argc, first] : std::vector<std::tuple<std::vector<std::string>, std::string, std::string>>{
             {{}, "6", "2012"}, {{"--equations", "2012"}, "6", "2012"}, {{"--equations", "2022"}, "6", "2022"},
             {{"--percent-predicted"}, "7", "2012"}, {{"--no-checks"}, "6", "2012"}}) {
        std::vector<std::string> all = {examples + "/subjects.csv", "-", std::string("--plugin=") + TARVIK_FAKE_ECHO_ARGUMENTS};
        all.insert(all.end(), args.begin(), args.end());
        const tool_result r = run_tarvik(s, all);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto t = parse_csv(r.out);
        for (const auto& row : t.rows) {
            EXPECT_EQ(row[index_of(t.header, "fev1_pred")], argc);
            EXPECT_EQ(row[index_of(t.header, "fev1_z")], first);
        }
    }
}

TEST(Equations, Under2022TheEthnicColumnIsOptional) {
    scratch s;
    export_style style;
    style.dropped = {"ethnic"};
    write_file(s.file("in.csv"), exported(example(), style));
    const tool_result r2022 = run_tarvik(s, {"in.csv", "-", "--equations", "2022"});
    ASSERT_EQ(r2022.status, 0) << r2022.err;
    // The whole first line is compared, so leaving the column out adds no note before the summary
    // and costs no row its results.
    EXPECT_EQ(first_line(r2022.err), "tarvik: 24 observations read, 21 with results, 3 without (lines 21, 22, 23)");
    EXPECT_EQ(r2022.err.find("ethnic group"), std::string::npos) << r2022.err;  // no note: the set has no groups
    const tool_result with_column = run_tarvik(s, {examples + "/subjects.csv", "-", "--equations", "2022"});
    ASSERT_EQ(with_column.status, 0) << with_column.err;
    // With the column present the results must be the same digits, which shows that the ethnic
    // group has no influence under this set.
    EXPECT_EQ(result_cells(r2022.out), result_cells(with_column.out));

    // An ethnic column of words: refused under 2012, not read under 2022.
    export_style words;
    // Cells such as "group 1" are not numbers, so a run that read the column would have to refuse
    // them. Empty cells stay empty.
    words.cells = {{"ethnic", [](std::string c) { return c.empty() ? c : "group " + c; }}};
    write_file(s.file("words.csv"), exported(example(), words));
    const tool_result words_2022 = run_tarvik(s, {"words.csv", "-", "--equations", "2022"});
    ASSERT_EQ(words_2022.status, 0) << words_2022.err;
    // The words do no harm under 2022, because the column is not read there. The same file is
    // refused under 2012 just below.
    EXPECT_EQ(result_cells(words_2022.out), result_cells(with_column.out));
    const tool_result words_2012 = run_tarvik(s, {"words.csv", "-"});
    EXPECT_EQ(words_2012.status, 3);
    EXPECT_NE(words_2012.err.find("column \"ethnic\" (5): not a number: \"group 1\""), std::string::npos)
        << words_2012.err;

    // Under 2012 the missing column is an error, not a reason to compute the rows as group 1, as
    // an empty cell would be.
    const tool_result r2012 = run_tarvik(s, {"in.csv", "-"});
    EXPECT_EQ(r2012.status, 3);
    EXPECT_NE(r2012.err.find("no column \"ethnic\""), std::string::npos) << r2012.err;
    // Naming the column turns it from optional into required, under 2022 too.
    const tool_result named = run_tarvik(s, {"in.csv", "-", "--equations", "2022", "--ethnic", "ethnic"});
    EXPECT_EQ(named.status, 3);  // a column named on the command line must be there
}

// Under 2022 a file without an ethnic column gets, row by row, what the core
// computes for the subject (the subjects of the 2022 worked examples, whose
// published figures the reference tests check): age, sex, height, FEV1, FVC,
// FEV1/FVC.
const double subjects_2022[][6] = {
    {3.0, 1, 96.0, 0.73, 0.79, 0.9241},   {10.0, 2, 138.0, 1.95, 2.25, 0.8667}, {17.3, 1, 176.0, 4.1, 4.9, 0.8367},
    {25.0, 2, 165.0, 3.3, 3.9, 0.8462},   {40.1, 1, 175.0, 3.6, 4.8, 0.75},     {65.0, 2, 160.0, 2.1, 2.8, 0.75},
    {94.9, 1, 170.0, 2.0, 2.9, 0.6897},   {101.0, 2, 155.0, 1.4, 2.0, 0.70},
};

TEST(Equations, Under2022RowsWithoutAnEthnicColumnGetTheCoreResults) {
    scratch s;
    std::string in = "age,sex,height,fev1,fvc,fev1_fvc\n";
    for (const auto& w : subjects_2022) {
        char line[128];
        // %g writes six significant digits and the values of the table have at most four, so
        // tarvik reads the same doubles as the test passes to the core below.
        std::snprintf(line, sizeof line, "%g,%g,%g,%g,%g,%g\n", w[0], w[1], w[2], w[3], w[4], w[5]);
        in += line;
    }
    write_file(s.file("in.csv"), in);
    const tool_result r = run_tarvik(s, {"in.csv", "-", "--equations", "2022"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "tarvik: 8 observations read, 8 with results, 0 without\n"
                     "tarvik:   note, age above 95, computed with the 95-year table: 1 observation (line 9)\n");
    const auto t = parse_csv(r.out);
    ASSERT_EQ(t.rows.size(), std::size(subjects_2022));
    for (std::size_t row = 0; row < t.rows.size(); ++row) {
        const auto& w = subjects_2022[row];
        // The place of the ethnic group is filled with the missing value, which is what a file
        // without the column amounts to.
        const auto core = *expected_results_of(default_layout_of("2022"), {w[0], w[1], w[2], runner::system_missing, w[3], w[4], w[5]});
        for (std::size_t k = 0; k < 12; ++k) {
            double got = 0;
            // The results start at column 6, counted from 0, directly after the six input columns:
            // no ethnic column was added.
            ASSERT_EQ(runner::parse_cell(t.rows[row][6 + k], got), runner::cell_kind::number);
            EXPECT_EQ(got, core[k]) << "row " << row << " " << default_output_names[k];  // digit for digit
        }
    }
}

TEST(Prefix, NamesTheResultColumnsAndTheCheckForThemUsesIt) {
    scratch s;
    const tool_result plain = run_tarvik(s, {examples + "/subjects.csv", "plain.csv"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Our own output, run again with a prefix: both sets in one file.
    const tool_result r = run_tarvik(s, {"plain.csv", "-", "--prefix", "r22_", "--equations", "2022"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto t = parse_csv(r.out);
    // The nine columns of the example, then twelve results of the first run and twelve of the
    // second.
    ASSERT_EQ(t.header.size(), 9u + 24u);
    for (std::size_t k = 0; k < 12; ++k) {
        // Counted from 0, the first run's results are columns 9 to 20 and the prefixed ones 21 to
        // 32.
        EXPECT_EQ(t.header[9 + k], default_output_names[k]);
        EXPECT_EQ(t.header[21 + k], "r22_" + std::string(default_output_names[k]));
    }
    // The same prefix again is refused: those columns are there.
    write_file(s.file("both.csv"), r.out);
    // This run is under 2012, while the columns there are from 2022. It is refused all the same,
    // because the check goes by the names.
    const tool_result again = run_tarvik(s, {"both.csv", "-", "--prefix", "r22_"});
    EXPECT_EQ(again.status, 3);
    // The column number counts from 1: 9 input columns and 12 earlier results come before it, so
    // it is 22.
    EXPECT_EQ(again.err,
              "tarvik: both.csv: line 1, column \"r22_fev1_pred\" (22): the input already has this result "
              "column (an earlier run's?): give --replace to compute it again, or rename or drop it\n");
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
    // The summary is the same as that of a run that writes its results, which shows that the rows
    // were really computed.
    EXPECT_EQ(r.err, want.err);
    EXPECT_EQ(s.listing(), std::set<std::string>{});
    // A height of 1.75 would be metres. A check run has to find this as a full run does, with
    // status 3 and the option named.
    write_file(s.file("bad.csv"), "age,sex,height,ethnic,fev1,fvc\n40,1,1.75,1,4,5\n");
    const tool_result bad = run_tarvik(s, {"bad.csv", "/dev/null"});
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.err.find("--height-metres"), std::string::npos) << bad.err;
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
    // The .dta file joins the list when the build can read it, so the same steps are run from .dta
    // to .dta.
    if (TARVIK_WITH_DTA) files.emplace_back(examples + "/subjects.dta", "dta");
    for (const auto& [in, ext] : files) {
        SCOPED_TRACE(in);
        // The names carry the extension of the input, as it decides the format that is written.
        // They also keep the files of the CSV rounds, which share a directory, easy to tell from
        // the .dta ones.
        const std::string first = "first." + ext, again = "again." + ext, other = "other." + ext,
                          want_other = "want_other." + ext;
        ASSERT_EQ(run_tarvik(s, {in, first}).status, 0);
        // The input here is the first run's output, which already has the result columns.
        const tool_result r = run_tarvik(s, {first, again, "--replace"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("the result columns already there replaced (--replace): fev1_pred, fev1_z,"),
                  std::string::npos)
            << r.err;
        // The files must agree byte for byte, so a .dta file may hold nothing that depends on when
        // it was written. The comparison is inside EXPECT_TRUE, so a difference does not print two
        // whole files.
        EXPECT_TRUE(read_file(s.file(again)) == read_file(s.file(first)));
        const std::vector<std::string> opts = {"--equations", "2022", "--measures", "fev1,fvc,fev1fvc"};
        // The same options on the earlier output and on the original input. Equal files mean that
        // nothing of the 2012 results was carried into the 2022 run.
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
    // The earlier results are all 1, so one that was kept or read instead of being computed again
    // would differ from the twin's.
    write_file(s.file("in.csv"), header + "45,1,175,1,3.2,4.5,1,1,1,1,2.5,3.1\n");
    write_file(s.file("twin.csv"), "age,sex,height,ethnic,fev1,fvc,fef2575\n45,1,175,1,3.2,4.5,2.5\n");
    const std::vector<std::string> measures = {"--measures", "fev1,fvc,fef2575", "--quiet"};
    // The position is args[4], before the measures are appended, so the cases below can replace it
    // in place.
    std::vector<std::string> args = {"in.csv", "-", "--replace", "--fef2575", "#11"};
    args.insert(args.end(), measures.begin(), measures.end());
    const tool_result r = run_tarvik(s, args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> twin_args = {"twin.csv", "-"};
    twin_args.insert(twin_args.end(), measures.begin(), measures.end());
    const tool_result want = run_tarvik(s, twin_args);
    ASSERT_EQ(want.status, 0) << want.err;
    const auto got = parse_csv(r.out), expected = parse_csv(want.out);
    // fev1_z is a column that was there before and is computed again; the fef2575 columns depend
    // on the right "flow" having been read, 2.5 and not 3.1.
    for (const std::string name : {"fev1_z", "fef2575_pred", "fef2575_z", "fef2575_lln", "fef2575_uln"})
        EXPECT_EQ(got.rows[0][index_of(got.header, name)], expected.rows[0][index_of(expected.header, name)]) << name;

    // Column 7 is fev1_pred, an earlier result. Naming it is a usage error, status 2, as it is
    // dropped and cannot serve as input.
    args[4] = "#7";
    const tool_result result_column = run_tarvik(s, args);
    EXPECT_EQ(result_column.status, 2);
    EXPECT_EQ(result_column.err,
              "tarvik: in.csv: --fef2575 '#7': that column is a result column that --replace computes again; name "
              "the fef2575 column by its own position\n");
    // One past the end. The message must count 12 columns, not the 8 that are left without the
    // earlier results.
    args[4] = "#13";
    EXPECT_NE(run_tarvik(s, args).err.find("--fef2575 '#13': the file has 12 columns (#1 to #12)"), std::string::npos);

    // The bad cell is now in the second "flow", which is the eighth column once the four results
    // are left out but the twelfth in the file.
    write_file(s.file("in.csv"), header + "45,1,175,1,3.2,4.5,1,1,1,1,2.5,abc\n");
    args[4] = "#12";
    const tool_result bad = run_tarvik(s, args);
    EXPECT_EQ(bad.status, 3);
    EXPECT_EQ(bad.err, "tarvik: in.csv: line 2, column \"flow\" (12): not a number: \"abc\"\n"
                       "tarvik: in.csv: correct the cells that are not numbers, or, where a text marks a value "
                       "not measured, give it with --missing (e.g. --missing \"abc\")\n");
}

#if TARVIK_WITH_DTA

// The reference points into d, so d has to outlive it. For an unknown name the test fails but goes
// on with the first variable, which requires that d has at least one.
const runner::column& column_named(const runner::dataset& d, const std::string& name) {
    for (const auto& c : d.columns)
        if (c.name == name) return c;
    ADD_FAILURE() << "no variable " << name;
    return d.columns.front();
}

TEST(Prefix, DtaLabelsNameTheEquationSet) {
    scratch s;
    const tool_result r =
        run_tarvik(s, {examples + "/subjects.csv", "out.dta", "--equations", "2022", "--prefix", "r22_"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto d = read_dta(s.file("out.dta"));
    for (int k = 0; k < 12; ++k) {
        const auto& c = column_named(d, "r22_" + std::string(default_output_names[static_cast<std::size_t>(k)]));
        // The prefix is part of the variable's name but not of its label, so the expected label is
        // that of the layout without a prefix.
        EXPECT_EQ(c.label, layout::result_label(default_layout_of("2022"), k));
    }
    // The text is also written out once, since the loop would accept whatever result_label
    // returns.
    EXPECT_EQ(column_named(d, "r22_fev1_z").label, "FEV1 z-score, 2022 equations");
}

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
    // The notes before the summary are compared as a whole: three of them, in the order of the
    // columns, and none for the valid names.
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
    // As numbers these would be 1, 10 and 100, and the zeros in front would be lost. One such cell
    // is enough to keep the whole column as text.
    EXPECT_EQ(id.strings, (std::vector<std::string>{"001", "010", "100"}));
    EXPECT_TRUE(column_named(d, "phone").is_string());
    // The plus would be lost in a number, so the column stays text although parse_cell reads "+44"
    // as 44.
    EXPECT_EQ(column_named(d, "phone").strings[0], "+44");
    EXPECT_TRUE(column_named(d, "sex").is_string());  // "M" is text; the module was served 1
    EXPECT_FALSE(column_named(d, "code").is_string());
    EXPECT_EQ(column_named(d, "code").numbers[2], 9.5);
    // 17 significant digits would not survive as a double; 15 do (and the
    // 0s that end a fraction are not significant).
    ASSERT_TRUE(column_named(d, "nid").is_string());
    // A single cell with 17 digits decides for the whole column; the 1 and the 2 beside it become
    // text too.
    EXPECT_EQ(column_named(d, "nid").strings[1], "12345678901234567");
    ASSERT_FALSE(column_named(d, "n15").is_string());
    EXPECT_EQ(column_named(d, "n15").numbers[0], 123456789012345.0);
    EXPECT_EQ(column_named(d, "n15").numbers[1], 0.123456789012345);
    EXPECT_EQ(column_named(d, "Age__years_").label, "Age (years)");
    EXPECT_EQ(column_named(d, "_2nd_visit").numbers[0], 1.0);
    EXPECT_EQ(column_named(d, "if_").label, "if");
    // The third row is the one with sex "M". That it has a z-score shows that the sex was
    // understood although the variable is written as text.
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
    // sex and ethnic keep their names. The other names hold characters that a variable name cannot
    // have, so in the .dta file they survive in the labels.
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
    // first.dta holds the results of the run before, hence --replace.
    const tool_result r = run_tarvik(s, {"first.dta", "again.csv", "--replace"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The slash, the space, both parentheses and the percent sign have each become an underscore,
    // so "FEV1/FVC (%)" is now FEV1_FVC____. The name no longer says percent; that can come from
    // the label alone.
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
    // The note is about the arrow alone, so the names in Latin letters with marks and in Chinese
    // characters were accepted as they are.
    EXPECT_EQ(r.err.substr(0, r.err.find("tarvik: 1 observation")),
              "tarvik: out.dta: column \"a\u2192b\" (11) is not a valid variable name: written as a_b, its name "
              "kept as the variable label\n");
    const tool_result back = s.run(TARVIK_READSTAT_CLI, {"out.dta", "back.csv"});
    ASSERT_EQ(back.status, 0) << back.err;
    const std::string names = "\"id\",\"age\",\"sex\",\"height\",\"ethnic\",\"fev1\",\"fvc\",\"fev1_fvc\",\"Gr\u00f6\u00dfe\",\"\u5e74\u9f62\",\"a_b\",";
    // The command puts the names in quotes. The comparison ends after the comma behind the last
    // input name, where the result columns begin.
    EXPECT_EQ(first_line(read_file(s.file("back.csv"))).substr(0, names.size()), names);
}

TEST(CsvToDta, ANameWithControlBytesIsShownEscaped) {
    scratch s;
    // The name holds an escape byte, a bracket and a line feed, and it is quoted because of the
    // line feed, so the header takes two lines of the file.
    write_file(s.file("in.csv"),
               "age,sex,height,ethnic,fev1,fvc,fev1_fvc,\"a\x1b[2J\nb\"\n40,1,175,1,4,5,0.8,x\n");
    const tool_result r = run_tarvik(s, {"in.csv", "out.dta"});
    ASSERT_EQ(r.status, 0) << r.err;
    // In the message the two control bytes appear as \x1b and \x0a, so the note stays on one line
    // and sends nothing to the terminal. In the variable name the escape byte, the bracket and the
    // line feed each become an underscore: a__2J_b.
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
    // weight is not a column the module reads, so this shows that the decimal comma is also
    // understood in columns that are just passed on.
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
    // Large whole numbers up to 2^53 must come out in plain digits; 1e20 lies beyond and is
    // written in its shortest form.
    d.columns.push_back(numbers("id", {2000000, 9007199254740992.0, 1e20}));
    d.columns.push_back(numbers("age", {40, 41, 42}));
    runner::column sex;
    sex.name = "sex";
    sex.type = runner::storage::string;
    // A letter, a word and a text that is neither, which leaves the third row without results.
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
    // For a .dta file the rows are told as observations counted from 1, not as lines.
    EXPECT_EQ(r.err,
              "tarvik: 3 observations read, 2 with results, 1 without (observation 3)\n"
              "tarvik:   without results, sex neither male nor female: 1 observation (observation 3; the first "
              "value: \"?\")\n");
    const auto t = parse_csv(r.out);
    EXPECT_EQ(t.rows[0][0], "2000000");
    EXPECT_EQ(t.rows[1][0], "9007199254740992");
    EXPECT_EQ(t.rows[2][0], "1e+20");
    // The sex is copied as the text it was, although the module was given a number for it.
    EXPECT_EQ(t.rows[0][2], "M");
    // The first row as the module should get it, with "M" as 1. Entry 1 of the expected results is
    // fev1_z, compared exactly.
    std::array<double, 7> male = {40, 1, 175, 1, 4, 5, 0.8};
    double z = 0;
    runner::parse_cell(t.rows[0][index_of(t.header, "fev1_z")], z);
    EXPECT_EQ(z, (*expected_results(male))[1]);
}

// Its own .dta output as INPUT: refused from the variables alone, before the
// values are read.
TEST(DtaToDta, ItsOwnOutputIsRefusedFromTheVariables) {
    scratch s;
    ASSERT_EQ(run_tarvik(s, {examples + "/subjects.csv", "once.dta"}).status, 0);
    const tool_result r = run_tarvik(s, {"once.dta", "twice.dta"});
    EXPECT_EQ(r.status, 3);
    // The message names the first result column alone: fev1_pred, the tenth after the example's
    // nine. The other eleven are not listed.
    EXPECT_EQ(r.err,
              "tarvik: once.dta: column \"fev1_pred\" (10): the input already has this result column (an "
              "earlier run's?): give --replace to compute it again, or rename or drop it\n");
    // Nothing was created for the refused run, neither twice.dta nor a temporary file.
    EXPECT_EQ(s.listing(), (std::set<std::string>{"once.dta"}));
    // With a prefix, both sets in one file.
    const tool_result both = run_tarvik(s, {"once.dta", "both.dta", "--equations", "2022", "--prefix", "r22_"});
    ASSERT_EQ(both.status, 0) << both.err;
    const auto d = read_dta(s.file("both.dta"));
    // The earlier column keeps its label with 2012 beside the new one with 2022, so the file still
    // says which set each came from.
    EXPECT_EQ(column_named(d, "fev1_z").label, "FEV1 z-score, 2012 equations");
    EXPECT_EQ(column_named(d, "r22_fev1_z").label, "FEV1 z-score, 2022 equations");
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
    // Without the option, -99 is taken as a height. It is counted as not positive and does not
    // stop the run, unlike heights that look like metres.
    const tool_result plain = run_tarvik(s, {"in.dta", "-"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("height not positive: 1 observation (observation 1)"), std::string::npos) << plain.err;
    const tool_result coded = run_tarvik(s, {"in.dta", "-", "--missing", "-99"});
    ASSERT_EQ(coded.status, 0) << coded.err;
    // With the code given, the same observation moves to "height missing"; it has no results
    // either way.
    EXPECT_NE(coded.err.find("height missing: 1 observation (observation 1)"), std::string::npos) << coded.err;
    // The output keeps the names as the file spells them. One row has results, the second, since
    // the first has no usable height.
    EXPECT_EQ(check_csv_results(parse_csv(coded.out), {"AGE", "Sex", "height", "ethnic", "FEV1", "FVC", "fev1_fvc"}), 1);
}

#endif  // TARVIK_WITH_DTA

}  // namespace
