// .dta read and written chunk by chunk, end to end through tarvik and the
// real module: the same output for every chunk size (windows of the input,
// rows of the output), value labels, extended missing values and long
// strings kept, damaged files refused with no output, and CSV to .dta typed
// the same by the first pass over a file as from standard input, where the
// whole file is gathered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "formats/dta/dta.h"
#include "dta_files.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;

#if TARVIK_WITH_DTA

runner::column variable(const char* name, runner::storage type) {
    runner::column c;
    c.name = name;
    c.type = type;
    return c;
}

// 23 visits, each row different: a string id, the seven inputs as several
// storage types, sex with value labels (one on an extended missing value),
// extended missing values in the inputs, a long string (strL) and a short
// string variable after them.
runner::dataset visits() {
    using runner::storage;
    runner::dataset d;
    d.file_label = "Visits in chunks";
    d.rows = 23;
    auto id = variable("id", storage::string);
    id.string_width = 4;
    auto age = variable("age", storage::float64);
    age.label = "Age, years";
    age.format = "%9.2f";
    auto sex = variable("sex", storage::int8);
    sex.value_labels = "sexlbl";
    auto height = variable("height", storage::float32);
    auto ethnic = variable("ethnic", storage::int16);
    auto fev1 = variable("fev1", storage::float64);
    auto fvc = variable("fvc", storage::float64);
    auto ratio = variable("fev1_fvc", storage::float64);
    auto note = variable("note", storage::long_string);
    auto clinic = variable("clinic", storage::string);
    clinic.string_width = 12;
    for (std::size_t i = 0; i < d.rows; ++i) {
        const double x = static_cast<double>(i);
        id.strings.push_back("v" + std::to_string(i + 1));
        age.numbers.push_back(i == 5 ? runner::tagged_missing('a') : 8.25 + 3.5 * x);
        sex.numbers.push_back(i == 9 ? runner::tagged_missing('b') : 1.0 + static_cast<double>(i % 2));
        height.numbers.push_back(i == 12 ? runner::system_missing : 120.5 + 2.0 * x);
        ethnic.numbers.push_back(1.0 + static_cast<double>(i % 5));
        fev1.numbers.push_back(1.5 + 0.05 * x);
        fvc.numbers.push_back(i == 17 ? runner::tagged_missing('z') : 2.0 + 0.06 * x);
        ratio.numbers.push_back(i == 3 ? runner::tagged_missing('c') : 0.7 + 0.004 * x);
        note.strings.push_back(i == 20 ? std::string(3000, 'n') : i % 4 ? "" : "note " + std::to_string(i));
        clinic.strings.push_back(i % 3 ? "north" : "south, room 2");
    }
    d.columns = {id, age, sex, height, ethnic, fev1, fvc, ratio, note, clinic};
    d.label_sets.push_back(
        {"sexlbl", {{1, "male"}, {2, "female"}, {runner::tagged_missing('b'), "not asked"}}});
    return d;
}

void expect_same_values(const runner::column& got, const runner::column& want) {
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.label, want.label);
    EXPECT_EQ(got.value_labels, want.value_labels);
    EXPECT_EQ(got.strings, want.strings);
    if (!want.is_string()) {
        EXPECT_EQ(got.type, want.type);
    }
    ASSERT_EQ(got.numbers.size(), want.numbers.size());
    for (std::size_t r = 0; r < want.numbers.size(); ++r) {
        if (runner::is_missing(want.numbers[r])) {
            EXPECT_TRUE(runner::is_missing(got.numbers[r])) << r;
            EXPECT_EQ(runner::missing_tag(got.numbers[r]), runner::missing_tag(want.numbers[r])) << r;
        } else {
            EXPECT_EQ(got.numbers[r], want.numbers[r]) << r;
        }
    }
}

// Every chunk size gives the same bytes, .dta and CSV: the windows read from
// the input and the rows written are the file's, in order, whatever the chunk.
TEST(DtaChunks, EveryChunkSizeGivesTheSameFileWithEverythingKept) {
    scratch s;
    const runner::dataset in = visits();
    write_dta(s.file("in.dta"), in);
    std::string first_dta, first_csv;
    for (const char* rows : {"100000", "1", "4", "22", "23"}) {
        SCOPED_TRACE(std::string("--chunk-rows ") + rows);
        const tool_result to_dta = run_tarvik(s, {"in.dta", "out.dta", "--chunk-rows", rows});
        ASSERT_EQ(to_dta.status, 0) << to_dta.err;
        EXPECT_NE(to_dta.err.find("23 observations read, 20 with results"), std::string::npos) << to_dta.err;
        const tool_result to_csv =
            run_tarvik(s, {"in.dta", "out.csv", "--chunk-rows", rows, "--keep-extended-missing"});
        ASSERT_EQ(to_csv.status, 0) << to_csv.err;
        const std::string dta = read_file(s.file("out.dta")), csv = read_file(s.file("out.csv"));
        if (first_dta.empty()) {
            first_dta = dta;
            first_csv = csv;
            continue;
        }
        EXPECT_TRUE(dta == first_dta);
        EXPECT_EQ(csv, first_csv);
    }

    const runner::dataset out = read_dta(s.file("out.dta"));
    ASSERT_EQ(out.rows, in.rows);
    ASSERT_EQ(out.columns.size(), in.columns.size() + 12);
    EXPECT_EQ(out.file_label, in.file_label);
    for (std::size_t j = 0; j < in.columns.size(); ++j) expect_same_values(out.columns[j], in.columns[j]);
    EXPECT_EQ(out.columns[8].type, runner::storage::long_string);
    ASSERT_EQ(out.label_sets.size(), 1u);
    ASSERT_EQ(out.label_sets[0].labels.size(), 3u);
    EXPECT_EQ(runner::missing_tag(out.label_sets[0].labels[2].value), 'b');
    // The results: the module's for each observation's inputs.
    for (std::size_t r = 0; r < out.rows; ++r) {
        std::array<double, 7> inputs{};
        for (std::size_t j = 0; j < 7; ++j) inputs[j] = in.columns[j + 1].numbers[r];
        const auto want = expected_results(inputs);
        for (std::size_t k = 0; k < 12; ++k) {
            const double got = out.columns[in.columns.size() + k].numbers[r];
            if (!want || runner::is_missing((*want)[k]))
                EXPECT_EQ(got, runner::system_missing) << r;
            else
                EXPECT_EQ(got, (*want)[k]) << r << " " << default_output_names[k];
        }
    }
    // The CSV: the extended missing values by their tags (as asked), the
    // long string whole.
    const auto t = parse_csv(first_csv);
    ASSERT_EQ(t.rows.size(), 23u);
    EXPECT_EQ(t.rows[5][1], ".a");
    EXPECT_EQ(t.rows[20][8], std::string(3000, 'n'));
    EXPECT_EQ(t.rows[22][0], "v23");

    // An independent reader takes the file too.
    const tool_result back = s.run(TARVIK_READSTAT_CLI, {"out.dta", "back.csv"});
    ASSERT_EQ(back.status, 0) << back.err;
    const std::string text = read_file(s.file("back.csv"));
    EXPECT_NE(text.find("\"v23\""), std::string::npos);
    EXPECT_NE(text.find(std::string(3000, 'n')), std::string::npos);
}

// A .dta file cut short in its header, its observations or its long
// strings is refused with the file named, and nothing is written. (ReadStat
// takes a file cut inside its value labels, with the labels it could read.)
TEST(DtaChunks, ACutFileIsRefusedAndNothingIsWritten) {
    scratch s;
    write_dta(s.file("whole.dta"), visits());
    const std::string whole = read_file(s.file("whole.dta"));
    fs::remove(s.file("whole.dta"));
    const std::size_t strls = whole.find("<strls>");
    ASSERT_NE(strls, std::string::npos);
    for (const std::size_t keep : {std::size_t{60}, strls / 2, strls + 30}) {
        SCOPED_TRACE(keep);
        write_file(s.file("in.dta"), whole.substr(0, keep));
        for (const char* out : {"out.dta", "out.csv"}) {
            const tool_result r = run_tarvik(s, {"in.dta", out, "--chunk-rows", "5"});
            EXPECT_EQ(r.status, 3);
            EXPECT_EQ(r.err.rfind("tarvik: in.dta: not a readable .dta file", 0), 0u) << r.err;
            EXPECT_EQ(s.listing(), (std::set<std::string>{"in.dta"}));
        }
    }
}

// CSV to .dta: a column's type and width come from all its cells, also
// those in the last chunk. A file is typed by a first pass over it, standard
// input by gathering it whole: both give the same bytes.
struct csv_case {
    const char* name;
    std::string csv;
    std::vector<std::string> args;
    const char* column;  // and what it becomes
    runner::storage type;
    std::size_t width;  // of a string: the longest cell
};

void PrintTo(const csv_case& c, std::ostream* os) { *os << c.name; }

class CsvToDtaTyping : public ::testing::TestWithParam<csv_case> {};

const std::string header = "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc,code\n";
std::string rows_with_code(const std::string& last_code) {
    std::string rows;
    for (int i = 0; i < 9; ++i)
        rows += std::to_string(i) + ",4" + std::to_string(i) + ",1,17" + std::to_string(i) + ",1,3.1,4.2,0.74," +
                std::to_string(i + 1) + "\n";
    return rows + "9,50,2,160,2,2.5,3.3,0.76," + last_code + "\n";
}

TEST_P(CsvToDtaTyping, AFileAndStandardInputGiveTheSameFile) {
    const csv_case& c = GetParam();
    scratch s;
    write_file(s.file("in.csv"), c.csv);
    std::vector<std::string> from_file = {"in.csv", "file.dta", "--chunk-rows", "3"};
    std::vector<std::string> from_stdin = {"-", "stdin.dta", "--chunk-rows", "3"};
    from_file.insert(from_file.end(), c.args.begin(), c.args.end());
    from_stdin.insert(from_stdin.end(), c.args.begin(), c.args.end());
    const tool_result f = run_tarvik(s, from_file);
    ASSERT_EQ(f.status, 0) << f.err;
    const tool_result i = run_tarvik(s, from_stdin, s.file("in.csv").string());
    ASSERT_EQ(i.status, 0) << i.err;
    EXPECT_TRUE(read_file(s.file("file.dta")) == read_file(s.file("stdin.dta")));

    const runner::dataset d = read_dta(s.file("file.dta"));
    ASSERT_EQ(d.rows, 10u);
    for (const runner::column& col : d.columns) {
        if (col.name != c.column) continue;
        EXPECT_EQ(col.type, c.type);
        if (c.type == runner::storage::string) {
            EXPECT_EQ(col.string_width, c.width);
        }
        return;
    }
    ADD_FAILURE() << "no variable " << c.column;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvToDtaTyping,
    ::testing::Values(
        csv_case{"LeadingZeroInTheLastChunk", header + rows_with_code("001"), {}, "code", runner::storage::string, 3},
        csv_case{"PlusSignInTheLastChunk", header + rows_with_code("+7"), {}, "code", runner::storage::string, 2},
        csv_case{"NumbersAndMissingValues", header + rows_with_code(".a"), {}, "code", runner::storage::float64, 0},
        csv_case{"LongTextInTheLastChunk", header + rows_with_code(std::string(2100, 'x')), {}, "code",
                 runner::storage::long_string, 0},
        csv_case{"WidestTextInTheLastChunk", header + rows_with_code("eleven long"), {}, "code",
                 runner::storage::string, 11},
        csv_case{"DecimalCommasWithSemicolons",
                 "age;sex;height;ethnic;fev1;fvc;fev1_fvc;x\n40;1;175,5;1;3,1;4,2;0,74;1,5\n"
                 "41;2;160;1;2,5;3,3;0,76;2\n42;1;170;1;3;4;0,75;1\n43;1;170;1;3;4;0,75;1\n"
                 "44;1;170;1;3;4;0,75;1\n45;1;170;1;3;4;0,75;1\n46;1;170;1;3;4;0,75;1\n"
                 "47;1;170;1;3;4;0,75;1\n48;1;170;1;3;4;0,75;1\n49;1;170;1;3;4;0,75;2,25\n",
                 {},
                 "height",
                 runner::storage::float64,
                 0}),
    case_name{});

// The first pass over a file meets a record with the wrong number of fields:
// the real pass reports it, with its line, and writes nothing.
TEST(CsvToDtaTyping, AFileTheFirstPassCannotReadFailsWhereTheRecordIs) {
    scratch s;
    write_file(s.file("in.csv"), header + rows_with_code("7") + "10,50,2\n");
    const tool_result r = run_tarvik(s, {"in.csv", "out.dta", "--chunk-rows", "4"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("in.csv: line 12"), std::string::npos) << r.err;
    EXPECT_EQ(s.listing(), (std::set<std::string>{"in.csv"}));
}

#endif

}  // namespace
