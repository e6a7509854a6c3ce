// Bad input: each case exits non-zero with one message naming the file (and
// the line, column and value where they apply), leaves every input as it was,
// and creates or changes no output file.
#include <gtest/gtest.h>

#include "case_name.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "readstat_files.h"
#include "tool.h"

namespace {

// A literal's bytes, NULs and all.
template <std::size_t N>
std::string literal(const char (&s)[N]) {
    // N counts the NUL the compiler puts after a literal, so N - 1 drops that one and keeps those
    // written inside. std::string(s) alone would stop at the first NUL. Example: "hello\0" has N =
    // 7 and gives 6 bytes, the five letters and one NUL.
    return std::string(s, N - 1);
}

using namespace tarvik::testing;

// A valid input, used where the fault lies elsewhere: in an option, a file name, the plugin or
// OUTPUT. It has nine columns, so "#10" is the first position out of range, and its last cell
// holds a quoted comma. Changing the columns changes the numbers expected in several messages.
const std::string good_csv =
    "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc,clinic\n"
    "a,40,1,175,1,4,5,0.8,lab\n"
    "b,33,2,162,2,2.9,3.5,0.83,\"ward, 4\"\n";

// A file's content; these markers make other kinds of entry instead.
const std::string folder = "<folder>";
// make_files compares this marker with the whole content. The link points at in.csv, so a case
// that uses it must list in.csv among its files too.
const std::string symlink_to_in = "<symlink to in.csv>";
// Unlike a symbolic link, a hard link cannot be made before its target exists; make_files orders
// its work for that.
const std::string hardlink_to_in = "<hard link to in.csv>";
// Matched as a prefix: what follows it is the path of the file to copy. The cases build it as
// copy_of + TARVIK_FIXTURES_DIR "/clinic.dta", where the compiler joins the two adjacent literals
// before + is applied.
const std::string copy_of = "<copy of>";  // followed by a path

// One run of the tool: the files to lay out, the arguments, and what must come of it. The cases
// are brace lists filled in member order, so a case that sets a later member must spell out those
// before it; one that needs lines = 2 also writes "out.csv", though that is the default.
struct bad_case {
    const char* name;
    // Keyed by file name within the scratch folder; the value is the content or one of the markers
    // above. The map sorts by name, not in the order a case lists its files.
    std::map<std::string, std::string> files;
    std::vector<std::string> args;
    // In the table, 2 goes with arguments the tool refuses, 3 with an input it cannot read or use,
    // 4 with a plugin that will not load or fails, and 5 with an output it cannot write.
    int status;
    // Looked for anywhere in stderr, so it may start in mid-line: the plugin cases begin at ": "
    // because the path before it depends on the build. Ending it in a newline also pins the end of
    // the line.
    std::string message;             // a part of stderr
    // Empty means there is no second pass with the output already in place. That is needed where
    // OUTPUT is the input under another name, since writing earlier results there would overwrite
    // the input, and where there is no OUTPUT or its folder is missing.
    std::string output = "out.csv";  // must not appear, nor change if it exists
    // Counted only when stderr starts with "tarvik: "; option errors such as "--skip: Value -1 not
    // in range" are exempt. Example: the row of units has four cells that are not numbers and one
    // line of advice, so 5.
    int lines = 1;                   // of stderr, for a message from tarvik
    // Empty means no check. It shows that something was left out, such as the last of 3000 column
    // names when the list is cut.
    std::string absent = {};         // must not be in stderr
};

// Only the header gets its newline here; rows must bring their own. Empty rows give a file of one
// header line, which is the "no data lines" case.
std::string csv_with(const std::string& header, const std::string& rows) { return header + "\n" + rows; }
// The same nine columns as the first line of good_csv. The column numbers in the expected
// messages, such as "fev1" (6) and "clinic" (9), follow from this order.
const std::string header = "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc,clinic";

std::string many_good_rows_then(const std::string& bad_row) {
    std::string rows;
    for (int i = 0; i < 40; ++i) rows += "r,40,1,175,1,4,5,0.8,lab\n";
    // The newline is added here, so callers pass the bad row without one.
    return csv_with(header, rows + bad_row + "\n");
}

// Joins option and path into one argument, so that a path macro can stand as a single element of
// args. Other cases give --plugin and its value as two arguments.
std::string plugin(const char* which) { return std::string("--plugin=") + which; }

// n rows whose age is text, from line 2 on.
std::string rows_with_text_age(int n) {
    std::string rows;
    for (int i = 0; i < n; ++i) rows += "r,old,1,175,1,4,5,0.8,lab\n";
    return csv_with(header, rows);
}

// The header of a file with the required columns but fev1, and n more.
std::string wide_header_without_fev1(int n) {
    // Seven columns before the extra ones, so n = 3000 makes 3007, the count expected at the end
    // of the cut list.
    std::string h = "id,age,sex,height,ethnic,fvc,fev1_fvc";
    // Numbered from 1, so the last name is extra_column_3000; that case requires it to be absent
    // from stderr, while extra_column_1 and extra_column_2 must be shown.
    for (int i = 1; i <= n; ++i) h += ",extra_column_" + std::to_string(i);
    // A header line with no data under it: the case expects the missing column to be reported, not
    // the missing data.
    return h + "\n";
}

// TARVIK_FIXTURES_DIR must be a string literal, as it is joined to "/" at compile time. The file
// comes back as bytes in memory, so a case can cut or patch it without touching the fixture on
// disk.
std::string fixture(const char* name) { return read_file(std::string(TARVIK_FIXTURES_DIR "/") + name); }

// clinic.dta (format 118) with its observation count, 8 bytes after <N>,
// set to 2^32 + 2: ReadStat's int would keep the 2.
std::string clinic_with_count_beyond_an_int() {
    // Works on a copy in memory; the fixture itself is valid and also serves other cases.
    std::string bytes = fixture("clinic.dta");
#if TARVIK_WITH_DTA
    // The + 3 steps over the three characters of <N> to the first byte of the count. The value is
    // 4294967298, the number the message must give; its low 32 bits are 2, so a reader that cut it
    // to an int would see a plausible two observations. The cast makes the shift a 64-bit one:
    // shifting a 32-bit int by 32 is undefined.
    put_le(bytes, offset_of(bytes, "<N>") + 3, (std::uint64_t{1} << 32) + 2, 8);
#endif
    // Built without TARVIK_WITH_DTA, the fixture's bytes come back unpatched. put_le and offset_of
    // are used only under that macro, here and in the next helper, so the table compiles either
    // way.
    return bytes;
}

// A format-118 file whose long string (strL) lacks its terminating NUL.
std::string strl_without_nul() {
#if TARVIK_WITH_DTA
    // The smallest dataset that will do: one row and one long string variable. It is written as a
    // well-formed file first and damaged afterwards, so the missing NUL is the only thing wrong
    // with it.
    tarvik::runner::dataset d;
    d.rows = 1;
    tarvik::runner::column t;
    t.name = "note";
    // The type has to be long_string: the case expects a message about a strL, not about a string
    // of fixed width.
    t.type = tarvik::runner::storage::long_string;
    t.strings = {"hello"};
    d.columns.push_back(t);
    std::string bytes = readstat_dta(d, 118);
    // literal() keeps the NUL in the pattern, so the match is the text together with its
    // terminator. The letters are at offsets 0 to 4 and the NUL at 5, which becomes 'X'.
    // Overwriting it, not erasing it, leaves the file's length and the offsets after it as they
    // were.
    bytes[offset_of(bytes, literal("hello\0")) + 5] = 'X';
    return bytes;
#else
    // With no .dta support there is nothing to build the file with; the case's input is then
    // empty.
    return {};
#endif
}

// The table behind the suite. Lines, columns and bytes in the messages count from 1: in the UTF-16
// case the mark takes bytes 1 and 2, five characters take 3 to 12, and the lone surrogate starts
// at 13. Some literals are split after a hex escape, as in "\xdf" "e", because the escape would
// otherwise take in the next character if that is a hex digit. Content with NULs inside must go
// through literal(), or it ends at the first one.
const std::vector<bad_case>& cases() {
    // Built once, on the first call, and not at program start as a table at namespace scope would
    // be. Building it reads fixtures from disk, so TARVIK_FIXTURES_DIR must exist by then,
    // whichever tests are chosen to run.
    static const std::vector<bad_case> all = {
        {"missing input",
         {},
         {"nosuch.csv", "out.csv"},
         3,
         "tarvik: nosuch.csv: cannot open: No such file or directory\n"},
        {"input is a folder",
         {{"folder.csv", folder}},
         {"folder.csv", "out.csv"},
         3,
         "tarvik: folder.csv: cannot read: "},
        {"unknown input extension",
         {{"in.xlsx", good_csv}},
         {"in.xlsx", "out.csv"},
         2,
         "tarvik: in.xlsx: unknown file type"},
        {"a workbook renamed .csv",
         {{"in.csv", literal("PK\x03\x04\x14\0\x06\0\x08\0\0\0!\0\x62\xee\x9d" "h^\x01\0\0\x90\x04\0\0\x13\0\x08\x02"
                                 "[Content_Types].xml \xa2\x04\x02" "(\xa0\0\x02")}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: not a text file: an Excel workbook (.xlsx): save it as CSV\n"},
        {"a header and no data lines",
         {{"in.csv", csv_with(header, "")}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: no data: a header line and no data lines under it\n"},
        {"a row of units under the header",
         {{"in.csv", csv_with(header, "-,years,,cm,,L,L,,\n") + good_csv.substr(good_csv.find('\n') + 1)}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: line 2, column \"age\" (2): not a number: \"years\"\n"
         "tarvik: in.csv: line 2, column \"height\" (4): not a number: \"cm\"\n"
         "tarvik: in.csv: line 2, column \"fev1\" (6): not a number: \"L\"\n"
         "tarvik: in.csv: line 2, column \"fvc\" (7): not a number: \"L\"\n"
         "tarvik: in.csv: line 2 has no number in any column read: if it is a row of units under the header, give "
         "--skip-after-header 1\n",
         "out.csv",
         5},
        {"unknown output extension",
         {{"in.csv", good_csv}},
         {"in.csv", "out.xlsx"},
         2,
         "tarvik: out.xlsx: unknown file type",
         "out.xlsx"},
        {"empty input",
         {{"in.csv", ""}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: no header line: the file is empty\n"},
        {"required column missing",
         {{"in.csv", "id,age,sex,height,ethnic,fvc,fev1_fvc\nx,40,1,175,1,5,0.8\n"}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: no column \"fev1\": name it with --fev1\n"
         "tarvik: in.csv: the columns are: id, age, sex, height, ethnic, fvc, fev1_fvc\n",
         "out.csv",
         2},
        {"every required column missing in one error, each with its closest names",
         {{"in.csv", "Subject,Alter,age_at_test,sex_code,Hoehe,hgt,ethnic,FEV1_best,fvc\nx,40,40,1,175,175,1,4,5\n"}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: no column \"age\": the closest: \"age_at_test\" (3); name it with --age\n"
         "tarvik: in.csv: no column \"sex\": the closest: \"sex_code\" (4); name it with --sex\n"
         "tarvik: in.csv: no column \"height\": the closest: \"hgt\" (6); name it with --height\n"
         "tarvik: in.csv: no column \"fev1\": the closest: \"FEV1_best\" (8); name it with --fev1\n"
         "tarvik: in.csv: the columns are: Subject, Alter, age_at_test, sex_code, Hoehe, hgt, ethnic, FEV1_best, "
         "fvc\n",
         "out.csv",
         5},
        {"a header of one column: no delimiter found",
         {{"in.csv", "age:sex:height:ethnic:fev1:fvc\n40:1:175:1:4:5\n"}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: the columns are: age:sex:height:ethnic:fev1:fvc (one column: none of , ; tab | separates "
         "the header line; give --delimiter)\n",
         "out.csv",
         7},
        {"two spellings of one input",
         {{"in.csv", "id,age_years,Age (years),sex,height,ethnic,fev1,fvc,fev1_fvc\n"}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: line 1: columns \"age_years\" (2) and \"Age (years)\" (3) could both be the age column; "
         "name it with --age\n"},
        {"fractions in a column named in percent",
         {{"in.csv", "age,sex,height,ethnic,fev1,fvc,FEV1/FVC (%)\n40,1,175,1,4,5,0.8\n41,2,165,1,3,4,0.75\n"}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: column \"FEV1/FVC (%)\" (7): 2 observations below 0.15 (lines 2, 3; the first value: 0.8): "
         "FEV1/FVC is 0.15 to 1.05 as a fraction; these look like fractions, though the column's name says percent: "
         "convert the column or correct its name (or --no-checks to compute them as they are)\n",
         "out.csv",
         2},
        {"--skip past the end",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", "--skip", "5"},
         3,
         "tarvik: in.csv: no header line: nothing after the 5 lines --skip skips\n"},
        // A negative count would wrap into one beyond any file and spin.
        {"--skip of a negative count",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", "--skip", "-1"},
         2,
         "--skip: Value -1 not in range 0 to 1000000000\nRun with --help for more information.\n"},
        {"--skip-after-header of a negative count",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", "--skip-after-header", "-1"},
         2,
         "--skip-after-header: Value -1 not in range 0 to 1000000000\nRun with --help for more information.\n"},
        // Matched as numbers and in any case, these are one code each.
        {"--male and --female one number",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", "--male", "1", "--female", "1.0"},
         2,
         "tarvik: --male \"1\" and --female \"1.0\" are one code (cells are matched as numbers and in any case): "
         "give two codes\n"},
        {"--male and --female one letter",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", "--male", "M", "--female", "m"},
         2,
         "tarvik: --male \"M\" and --female \"m\" are one code (cells are matched as numbers and in any case): "
         "give two codes\n"},
        {"--skip with a .dta input",
         {{"in.dta", copy_of + TARVIK_FIXTURES_DIR "/clinic.dta"}},
         {"in.dta", "out.csv", "--skip", "2"},
         2,
         "tarvik: in.dta: --skip, --skip-after-header and --encoding apply to a CSV input; a .dta file has none of "
         "those\n"},
        {"--keep-extended-missing from a CSV input",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", "--keep-extended-missing"},
         2,
         "tarvik: out.csv: --keep-extended-missing applies to a .dta INPUT written as CSV"},
        {"an unknown encoding",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", "--encoding", "ebcdic"},
         2,
         "--encoding: ebcdic not in {utf-8,utf8,cp1252,windows-1252,latin1,iso-8859-1}"},
        {"a position beyond the columns",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", "--fev1", "#10"},
         2,
         "tarvik: in.csv: --fev1 '#10': the file has 9 columns (#1 to #9)\n"},
        {"renamed column missing",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", "--fev1-fvc", "ratio"},
         3,
         "tarvik: in.csv: no column \"ratio\": the closest: \"fev1_fvc\" (8); name it with --fev1-fvc\n",
         "out.csv",
         2},
        {"decimal comma",
         {{"in.csv", csv_with(header, "a,40,1,175,1,4,5,0.8,x\nb,33,2,\"1,70\",2,2.9,3.5,0.83,y\n")}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: line 3, column \"height\" (4): not a number: \"1,70\"\n"
         "tarvik: in.csv: correct the cells that are not numbers, or, where a text marks a value not measured, give it with --missing (e.g. --missing \"1,70\")\n",
         "out.csv",
         2},
        {"text in a number column after the first chunk",
         {{"in.csv", many_good_rows_then("z,forty,1,175,1,4,5,0.8,x")}},
         {"in.csv", "out.csv", "--chunk-rows", "16"},
         3,
         "tarvik: in.csv: line 42, column \"age\" (2): not a number: \"forty\"\n"
         "tarvik: in.csv: correct the cells that are not numbers, or, where a text marks a value not measured, give it with --missing (e.g. --missing \"forty\")\n",
         "out.csv",
         2},
        {"text in a number column, to .dta",
         {{"in.csv", many_good_rows_then("z,40,1,175,1,4,5,none,x")}},
         {"in.csv", "out.dta"},
         3,
         "tarvik: in.csv: line 42, column \"fev1_fvc\" (8): not a number: \"none\"\n"
         "tarvik: in.csv: correct the cells that are not numbers, or, where a text marks a value not measured, give it with --missing (e.g. --missing \"none\")\n",
         "out.dta",
         2},
        {"too few fields",
         {{"in.csv", csv_with(header, "a,40,1,175,1,4,5,0.8,x\nb,33,2,162,2,2.9,3.5\n")}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: line 3: wrong number of fields: 7, but the header has 9\n"},
        {"unterminated quote",
         {{"in.csv", csv_with(header, "a,40,1,175,1,4,5,0.8,x\nb,33,2,162,2,2.9,3.5,0.83,\"ward\n")}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: line 3, column \"clinic\" (9): a quoted field that never ends (its opening quote "
         "is here)\n"},
        {"a quote inside a field read is not a number",
         {{"in.csv", csv_with(header, "a,40,1,5'9\",1,4,5,0.8,x\n")}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: line 2, column \"height\" (4): not a number: \"5'9\\\"\"\n"
         "tarvik: in.csv: correct the cells that are not numbers, or, where a text marks a value not measured, give it with --missing (e.g. --missing \"5'9\\\"\")\n",
         "out.csv",
         2},
        {"result column already present",
         {{"in.csv", "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc,fvc_lln\n"}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: line 1, column \"fvc_lln\" (9): the input already has this result column (an earlier "
         "run's?): give --replace to compute it again, or rename or drop it\n"},
        {"required column twice",
         {{"in.csv", "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc,age\n"}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: line 1, column \"age\" (9): this column name appears more than once: also column "
         "2; name the age column by its position, e.g. --age '#2'\n"},
        {"string variable in a .dta file",
         {{"in.dta", copy_of + TARVIK_FIXTURES_DIR "/string_height.dta"}},
         {"in.dta", "out.csv"},
         3,
         "tarvik: in.dta: column \"height\" (4): a string variable, where a number is required\n"},
        {"not a .dta file",
         {{"in.dta", good_csv}},
         {"in.dta", "out.csv"},
         3,
         "tarvik: in.dta: not a readable .dta file"},
        {".dta file without a required variable",
         {{"in.dta", copy_of + TARVIK_FIXTURES_DIR "/clinic.dta"}},
         {"in.dta", "out.dta"},
         3,
         "tarvik: in.dta: no column \"height\": the closest: \"ht\" (4); name it with --height\n",
         "out.dta",
         2},
        {"plugin missing",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", "--plugin", "nosuch.plugin"},
         4,
         "tarvik: nosuch.plugin: cannot load the plugin: "},
        {"plugin not a module",
         {{"in.csv", good_csv}, {"text.plugin", "not a module\n"}},
         {"in.csv", "out.csv", "--plugin", "text.plugin"},
         4,
         "tarvik: text.plugin: cannot load the plugin: "},
        {"plugin without stata_call",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", plugin(TARVIK_FAKE_NO_STATA_CALL)},
         4,
         ": not a plugin for this host: it exports no stata_call\n"},
        {"plugin without pginit",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", plugin(TARVIK_FAKE_NO_PGINIT)},
         4,
         ": not a plugin for this host: it exports no pginit\n"},
        {"plugin of another interface version",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", plugin(TARVIK_FAKE_WRONG_VERSION)},
         4,
         ": wrong plugin interface version: pginit answered 2, this host speaks version 3\n"},
        // A module of an earlier release cannot answer the version request
        // (it refuses the word), and one of another release answers its own:
        // both refused before any data is read, nothing written.
        {"module of a release before the version request",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", plugin(TARVIK_FAKE_EARLIER_RELEASE)},
         4,
         ": a module of another release: " + std::string(TARVIK_FAKE_EARLIER_RELEASE) +
             " does not answer the version request: it is a module of a release before 0.3.0, and this runner is "
             TARVIK_VERSION "; use the module of this release (the Tarvik_Stata.plugin beside tarvik, or --plugin "
             "FILE)\n"},
        {"module of another release",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", plugin(TARVIK_FAKE_OTHER_RELEASE)},
         4,
         ": a module of another release: " + std::string(TARVIK_FAKE_OTHER_RELEASE) + " is version 0.2.9, and this "
             "runner is " TARVIK_VERSION "; use the module of this release (the Tarvik_Stata.plugin beside tarvik, or "
             "--plugin FILE)\n"},
        {"plugin failing",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", plugin(TARVIK_FAKE_FAILS_WITH_459)},
         4,
         ": the plugin failed: stata_call returned status 459\n"},
        {"plugin failing, to .dta",
         {{"in.csv", good_csv}},
         {"in.csv", "out.dta", plugin(TARVIK_FAKE_FAILS_WITH_459)},
         4,
         ": the plugin failed: stata_call returned status 459\n",
         "out.dta"},
        {"output is the input",
         {{"in.csv", good_csv}},
         {"in.csv", "./in.csv"},
         2,
         "tarvik: ./in.csv: OUTPUT is the same file as INPUT; name another file\n",
         ""},
        {"output is a symbolic link to the input",
         {{"in.csv", good_csv}, {"link.csv", symlink_to_in}},
         {"in.csv", "link.csv"},
         2,
         "tarvik: link.csv: OUTPUT is the same file as INPUT",
         ""},
        {"output is a hard link to the input",
         {{"in.csv", good_csv}, {"hard.csv", hardlink_to_in}},
         {"in.csv", "hard.csv"},
         2,
         "tarvik: hard.csv: OUTPUT is the same file as INPUT",
         ""},
        {"output folder missing",
         {{"in.csv", good_csv}},
         {"in.csv", "nosuch/out.csv"},
         5,
         "tarvik: nosuch/out.csv: cannot write: No such file or directory\n",
         ""},
        {"no OUTPUT", {{"in.csv", good_csv}}, {"in.csv"}, 2, "OUTPUT is required", ""},
        {"unknown option", {{"in.csv", good_csv}}, {"in.csv", "out.csv", "--weight", "w"}, 2, "--weight"},
        {"columns matching but for case, twice",
         {{"in.csv", "id,Age,AGE ,sex,height,ethnic,fev1,fvc,fev1_fvc\nx,40,40,1,175,1,4,5,0.8\n"}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: line 1: columns \"Age\" (2) and \"AGE \" (3) both match \"age\" but for case and "
         "spaces; name the age column exactly with --age\n"},
        {"the header is checked before the data",
         {{"in.csv", "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc,fev1_z\nx,40,1\n\"open\n"}},
         {"in.csv", "out.dta"},
         3,
         "tarvik: in.csv: line 1, column \"fev1_z\" (9): the input already has this result column (an earlier "
         "run's?): give --replace to compute it again, or rename or drop it\n",
         "out.dta"},
        {"three cells that are not numbers, each reported",
         {{"in.csv", csv_with(header, "a,40,1,175,1,4,5,0.8,x\nb,forty,1,175,1,4,5,0.8,x\nc,40,1,1m75,1,4,5,-,x\n")}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: line 3, column \"age\" (2): not a number: \"forty\"\n"
         "tarvik: in.csv: line 4, column \"height\" (4): not a number: \"1m75\"\n"
         "tarvik: in.csv: line 4, column \"fev1_fvc\" (8): not a number: \"-\"\n"
         "tarvik: in.csv: correct the cells that are not numbers, or, where a text marks a value not measured, give it with --missing (e.g. --missing \"forty\")\n",
         "out.csv",
         4},
        {"twelve cells that are not numbers, ten reported",
         {{"in.csv", rows_with_text_age(12)}},
         {"in.csv", "out.csv", "--chunk-rows", "4"},
         3,
         "tarvik: in.csv: line 11, column \"age\" (2): not a number: \"old\"\n"
         "tarvik: in.csv: stopped at the 10th cell that is not a number\n"
         "tarvik: in.csv: correct the cells that are not numbers, or, where a text marks a value not measured, give it with --missing (e.g. --missing \"old\")\n",
         "out.csv",
         12},
        {"text that is not UTF-8, to .dta",
         {{"in.csv", csv_with(header, "a,40,1,175,1,4,5,0.8,x\nb,33,2,162,2,2.9,3.5,0.83,caf\xe9" "\n")}},
         {"in.csv", "out.dta"},
         3,
         "tarvik: in.csv: line 3, column \"clinic\" (9): text that is not UTF-8: \"caf\\xe9\" (byte 4); a .dta "
         "file holds UTF-8: give the file's encoding, --encoding cp1252 (Windows) or --encoding latin1\n",
         "out.dta"},
        {"UTF-16 with an unpaired surrogate",
         {{"in.txt", literal("\xFF\xFE" "a\0g\0e\0\n\0" "1\0\x00\xD8" "2\0\n\0")}},
         {"in.txt", "out.csv"},
         3,
         "tarvik: in.txt: cannot read: not UTF-16 text at byte 13 (an unpaired surrogate, or an odd byte at the end); "
         "save the file again as Unicode text or UTF-8\n"},
        {"text with a NUL byte, to .dta",
         {{"in.csv", csv_with(header, literal("a,40,1,175,1,4,5,0.8,x\nb,33,2,162,2,2.9,3.5,0.83,ab\0cd\n"))}},
         {"in.csv", "out.dta"},
         3,
         "tarvik: in.csv: line 3, column \"clinic\" (9): a NUL byte, which a .dta string cannot hold: "
         "\"ab\\x00cd\" (byte 3)\n",
         "out.dta"},
        {"a name that is not UTF-8, to .dta",
         {{"in.csv", "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc,gr\xf6\xdf" "e\n"}},
         {"in.csv", "out.dta"},
         3,
         "tarvik: in.csv: line 1, column (9): text that is not UTF-8: \"gr\\xf6\\xdfe\" (byte 3)",
         "out.dta"},
        {"ethnic column missing under 2012",
         {{"in.csv", "id,age,sex,height,fev1,fvc,fev1_fvc\nx,40,1,175,4,5,0.8\n"}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: no column \"ethnic\": name it with --ethnic\n",
         "out.csv",
         2},
        {"unknown equation set",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", "--equations", "2019"},
         2,
         "tarvik: --equations is 2012, 2017, 2021 or 2022, not \"2019\"\n"},
        {"digits, to .dta",
         {{"in.csv", good_csv}},
         {"in.csv", "out.dta", "--digits", "4"},
         2,
         "tarvik: out.dta: --digits applies to CSV output; a .dta file keeps every digit\n",
         "out.dta"},
        {"digits out of range", {{"in.csv", good_csv}}, {"in.csv", "out.csv", "--digits", "18"}, 2, "--digits"},
        {"prefix that makes no variable name, to .dta",
         {{"in.csv", good_csv}},
         {"in.csv", "out.dta", "--prefix", "2022-"},
         2,
         "tarvik: out.dta: --prefix \"2022-\" makes \"2022-fev1_pred\", which is not a valid variable name",
         "out.dta"},
        {"unknown delimiter", {{"in.csv", good_csv}}, {"in.csv", "out.csv", "--delimiter", ":"}, 2, "--delimiter"},
        {"one column bound to two inputs",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", "--fvc", "fev1"},
         2,
         "tarvik: in.csv: line 1, column \"fev1\" (6): given for both the fev1 (--fev1) and the fvc (--fvc) column; "
         "name another column for one of them\n"},
        {"a required column missing among thousands, the list cut",
         {{"in.csv", wide_header_without_fev1(3000)}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: the columns are: id, age, sex, height, ethnic, fvc, fev1_fvc, extra_column_1, extra_column_2, ",
         "out.csv",
         2,
         "extra_column_3000"},
        {"the column list's count",
         {{"in.csv", wide_header_without_fev1(3000)}},
         {"in.csv", "out.csv"},
         3,
         " more (3007 columns)\n",
         "out.csv",
         2},
        {"a number the host would read as missing",
         {{"in.csv", csv_with(header, "a,40,1,175,1,4,5,0.8,x\nb,33,2,162,2,1e308,3.5,0.83,y\n")}},
         {"in.csv", "out.csv"},
         3,
         "tarvik: in.csv: line 3, column \"fev1\" (6): number out of range: magnitudes from 8.98e307 up are the "
         "host's missing values: \"1e308\"\n"},
        {".dta file cut short inside its value labels",
         {{"in.dta", fixture("clinic.dta").substr(0, fixture("clinic.dta").size() - 40)}},
         {"in.dta", "out.dta", "--height", "ht", "--fev1-fvc", "ratio"},
         3,
         "tarvik: in.dta: not a readable .dta file: the file is cut short or damaged",
         "out.dta"},
        {".dta observation count beyond an int",
         {{"in.dta", clinic_with_count_beyond_an_int()}},
         {"in.dta", "out.csv", "--height", "ht", "--fev1-fvc", "ratio"},
         3,
         "tarvik: in.dta: not a readable .dta file: observation count out of range: the header gives 4294967298"},
        {".dta long string without its NUL",
         {{"in.dta", strl_without_nul()}},
         {"in.dta", "out.dta"},
         3,
         "tarvik: in.dta: not a readable .dta file: a long string (strL) at byte ",
         "out.dta"},
        {"chunk of no rows",
         {{"in.csv", good_csv}},
         {"in.csv", "out.csv", "--chunk-rows", "0"},
         2,
         "not in range 1"},
    };
    return all;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// bad_case. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const bad_case& c, std::ostream* os) { *os << c.name; }

// Lays out a case's files in the scratch folder. It must run before the tool and before the test
// takes its snapshot. The filesystem calls used here throw on failure, so a setup that goes wrong
// fails the test and does not pass for bad input.
void make_files(const scratch& s, const std::map<std::string, std::string>& files) {
    // Plain files first, then the links to them.
    std::vector<std::pair<std::string, std::string>> ordered(files.begin(), files.end());
    // The map hands over its names in alphabetical order, which would put hard.csv before in.csv,
    // the file it links to. The partition moves both kinds of link to the end; being stable, it
    // keeps the order by name within each group.
    std::stable_partition(ordered.begin(), ordered.end(), [](const auto& f) {
        // Folders and copies count as plain here, since they need no other entry to exist first.
        return f.second != symlink_to_in && f.second != hardlink_to_in;
    });
    for (const auto& [name, content] : ordered) {
        const fs::path p = s.file(name);
        // The first three markers must equal the whole content, copy_of only its start; whatever
        // matches none of them is written as it is, an empty string included. The symbolic link
        // gets the bare name in.csv, which is resolved from the link's own folder, while the hard
        // link needs the target's real path, because a relative one would be taken from the test's
        // working directory.
        if (content == folder)
            fs::create_directory(p);
        else if (content == symlink_to_in)
            fs::create_symlink("in.csv", p);
        else if (content == hardlink_to_in)
            fs::create_hard_link(s.file("in.csv"), p);
        else if (content.rfind(copy_of, 0) == 0)
            fs::copy_file(content.substr(copy_of.size()), p);
        else
            write_file(p, content);
    }
}

// The snapshot that is compared before and after a run: file name to bytes.
std::map<std::string, std::string> contents(const scratch& s) {
    std::map<std::string, std::string> all;
    // Folders are skipped, as they have no bytes to read; the list of names still shows whether
    // they came or went. is_regular_file follows symbolic links, so link.csv is read through to
    // in.csv and a change made by way of the link shows under both names.
    for (const std::string& name : s.listing())
        if (fs::is_regular_file(s.file(name))) all[name] = read_file(s.file(name));
    return all;
}

// Carries only the parameter type. There is no shared setup, because a case needs a new scratch
// folder for each of its two passes, not one per test.
class BadInput : public ::testing::TestWithParam<bad_case> {};

// Lays out the files, takes a snapshot, runs the tool, then compares. The second pass matters
// because a tool that removes or truncates its output on failure would pass the first, where there
// was nothing to lose.
TEST_P(BadInput, FailsWithItsMessageAndLeavesEveryFileAsItWas) {
    const bad_case& c = GetParam();
    // Once with no output file, once with one already there.
    for (const bool output_exists : {false, true}) {
        // Skips only the second pass; the first runs for each case.
        if (output_exists && c.output.empty()) continue;
        // Names the pass in the failure messages, since both run the same checks on the same
        // lines.
        SCOPED_TRACE(output_exists ? "output exists" : "no output yet");
        // Made anew inside the loop, so the second pass does not start from anything the first
        // left behind.
        scratch s;
        make_files(s, c.files);
        // Any text that the tool would not write itself will do: a rewritten file then differs
        // from it. It has to be in place before the snapshot below.
        if (output_exists) write_file(s.file(c.output), "earlier results\n");
        // Taken after the whole setup, so that whatever differs later is the tool's doing.
        const auto names_before = s.listing();
        const auto before = contents(s);

        const tool_result r = run_tarvik(s, c.args);
        // The checks are EXPECT, not ASSERT, so that one run reports a wrong status, a wrong
        // message and a changed file together.
        EXPECT_EQ(r.status, c.status);
        // Streaming r.err prints the whole of stderr on a mismatch, which shows how the wording
        // differs.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The guard is needed: find("") succeeds at position 0, so an empty absent would fail each
        // case that does not use it.
        if (!c.absent.empty()) {
            EXPECT_EQ(r.err.find(c.absent), std::string::npos) << r.err;
        }
        // rfind with position 0 can match only at the very start, so this is a "starts with" test.
        // Counting newlines catches messages that were added or lost around the part matched
        // above, and also a last line without its newline.
        if (r.err.rfind("tarvik: ", 0) == 0) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.lines) << r.err;
        }
        // Errors belong on stderr; a failed run prints nothing on standard output.
        EXPECT_EQ(r.out, "");
        // Compares names of all kinds that listing gives, so it also notices a new folder or link,
        // which the comparison of contents would pass over.
        EXPECT_EQ(s.listing(), names_before);  // no output, no temporary file left
        // Compares bytes, so it catches an input or an earlier output that was rewritten under an
        // unchanged name.
        EXPECT_EQ(contents(s), before);
    }
}

// Makes one test of each entry in cases(), so a new case needs only a new entry in the table. The
// last argument builds the test's name from the case; GoogleTest requires these names to be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Runner, BadInput, ::testing::ValuesIn(cases()), tarvik::testing::case_name());

}  // namespace
