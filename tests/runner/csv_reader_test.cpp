// The CSV reader on bytes in memory: every case read with several block
// sizes, so that a block boundary falls at every place in the input (inside
// quoted fields, between CR and LF, inside a doubled quote).
#include <gtest/gtest.h>

#include "case_name.h"
#include "csv_blocks.h"

#include <string>
#include <variant>
#include <vector>

#include "formats/csv/csv_reader.h"

namespace {

// A literal's bytes, NULs and all.
template <std::size_t N>
std::string literal(const char (&s)[N]) {
    // N counts the literal's closing NUL, so N - 1 is the text's length: "a\0b" is a char[4] and
    // gives 3 bytes. Passing the length keeps the NULs inside; building a string from the pointer
    // alone would stop at the first.
    return std::string(s, N - 1);
}

namespace csv = tarvik::runner::csv;
using tarvik::runner::errc;
using tarvik::runner::error;
using rows = std::vector<std::vector<std::string>>;

// With 4, the first block of "a,b\r\n1,2\r\n" ends between CR and LF; 5 to 8, 11 and 16 move the
// boundary along. The last size takes each of these inputs in one block, the plain case to compare
// with.
const std::size_t block_sizes[] = {4, 5, 6, 7, 8, 11, 16, 1 << 20};

struct good_case {
    const char* name;
    std::string input;
    rows want;                        // the header first
    std::vector<std::int64_t> lines;  // the line of each data row
    char delimiter = ',';             // 0: detected
    std::size_t skip = 0, skip_after_header = 0;
};

// A hex escape takes in every hex digit after it, so where a, b or another such character follows
// "\xBF" the literal is split in two; "\xBFa" would be one escape. Before "sep=" no split is
// needed, s being no hex digit.
const good_case good_cases[] = {
    {"lf", "a,b\n1,2\n3,4\n", {{"a", "b"}, {"1", "2"}, {"3", "4"}}, {2, 3}},
    {"crlf", "a,b\r\n1,2\r\n3,4\r\n", {{"a", "b"}, {"1", "2"}, {"3", "4"}}, {2, 3}},
    {"no final line ending", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, {2}},
    {"cr at the very end", "a,b\r\n1,2\r", {{"a", "b"}, {"1", "2"}}, {2}},
    {"byte-order mark",
     "\xEF\xBB\xBF"
     "a,b\n1,2\n",
     {{"a", "b"}, {"1", "2"}},
     {2}},
    {"bom-like bytes later are data", "a,b\n\xEF\xBB\xBF,2\n", {{"a", "b"}, {"\xEF\xBB\xBF", "2"}}, {2}},
    {"empty fields and trailing comma",
     "a,b,c\n,,\n1,,\n",
     {{"a", "b", "c"}, {"", "", ""}, {"1", "", ""}},
     {2, 3}},
    {"quoted comma", "a,b\n\"1,5\",2\n", {{"a", "b"}, {"1,5", "2"}}, {2}},
    {"doubled quotes", "a,b\n\"say \"\"hi\"\"\",\"\"\"\"\n", {{"a", "b"}, {"say \"hi\"", "\""}}, {2}},
    {"quoted empty", "a,b\n\"\",x\n", {{"a", "b"}, {"", "x"}}, {2}},
    {"quoted header", "\"a b\",\"c,d\"\n1,2\n", {{"a b", "c,d"}, {"1", "2"}}, {2}},
    {"embedded lf counts as a line",
     "a,b\n\"x\ny\",1\n2,3\n",
     {{"a", "b"}, {"x\ny", "1"}, {"2", "3"}},
     {2, 4}},
    {"embedded crlf kept",
     "a,b\r\n\"x\r\ny\",1\r\n2,3\r\n",
     {{"a", "b"}, {"x\r\ny", "1"}, {"2", "3"}},
     {2, 4}},
    {"blank lines skipped, still counted",
     "a,b\n\n1,2\n\r\n\n3,4\n\n",
     {{"a", "b"}, {"1", "2"}, {"3", "4"}},
     {3, 6}},
    {"cr alone ends lines", "a,b\r1,2\r3,4\r", {{"a", "b"}, {"1", "2"}, {"3", "4"}}, {2, 3}},
    {"cr alone among crlf and lf", "a,b\r\n1,2\r3,4\n5,6", {{"a", "b"}, {"1", "2"}, {"3", "4"}, {"5", "6"}}, {2, 3, 4}},
    {"cr alone in a quoted field counts as a line", "a,b\r\"x\ry\",1\r2,3\r", {{"a", "b"}, {"x\ry", "1"}, {"2", "3"}},
     {2, 4}},
    {"quote inside an unquoted field is a character", "a,b\n1,5'11\"\n\"q\",x\"y\"\n",
     {{"a", "b"}, {"1", "5'11\""}, {"q", "x\"y\""}}, {2, 3}},
    {"header only", "a,b\n", {{"a", "b"}}, {}},
    {"quoted last field at the end", "a,b\n1,\"2\"", {{"a", "b"}, {"1", "2"}}, {2}},
    // Records of eight bytes and more, which the reader scans a word at a
    // time: fields across words, a word of delimiters, CRLF, a lone CR.
    {"long records", "alpha,beta,gamma,delta\n1.25,2.5,3.75,4\r\n10,20,30,40\n,,,\n",
     {{"alpha", "beta", "gamma", "delta"}, {"1.25", "2.5", "3.75", "4"}, {"10", "20", "30", "40"}, {"", "", "", ""}},
     {2, 3, 4}},
    {"a word of delimiters", "a,b,c,d,e,f,g,h,i\n,,,,,,,,\n1,2,3,4,5,6,7,8,9\n",
     {{"a", "b", "c", "d", "e", "f", "g", "h", "i"}, {"", "", "", "", "", "", "", "", ""},
      {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
     {2, 3}},
    {"a quote just after a line ending", "ab,cd\n1,2\n\"3\",4\n", {{"ab", "cd"}, {"1", "2"}, {"3", "4"}}, {2, 3}},
    {"cr alone in long records", "name,value\rabcdefgh,12345678\rijklmnop,9\r",
     {{"name", "value"}, {"abcdefgh", "12345678"}, {"ijklmnop", "9"}}, {2, 3}},
    {"a stray quote in a long record", "name,value\nabc\"defgh,12345678\n",
     {{"name", "value"}, {"abc\"defgh", "12345678"}}, {2}},
    {"sep line names the delimiter", "sep=;\na;b,c\n1;2,5\n", {{"a", "b,c"}, {"1", "2,5"}}, {3}, 0},
    {"quoted sep line, crlf", "\"sep=|\"\r\na|b\r\n1|2\r\n", {{"a", "b"}, {"1", "2"}}, {3}, 0},
    {"sep line after a byte-order mark", "\xEF\xBB\xBFsep=\t\na\tb\n1\t2\n", {{"a", "b"}, {"1", "2"}}, {3}, 0},
    {"a header named sep is no sep line", "sep=x,b\n1,2\n", {{"sep=x", "b"}, {"1", "2"}}, {2}, 0},
    {"preamble skipped, quotes and all", "Lab \"X\" export\r\nDate: 1.2.2024;x\r\n\r\na,b\r\n1,2\r\n",
     {{"a", "b"}, {"1", "2"}}, {5}, 0, 3},
    {"units row skipped", "a;b\nyears;\"cm\n1;2\n3;4\n", {{"a", "b"}, {"1", "2"}, {"3", "4"}}, {3, 4}, 0, 0, 1},
    {"preamble and units, cr alone", "x\ry\ra,b\rcm,L\r1,2\r", {{"a", "b"}, {"1", "2"}}, {5}, 0, 2, 1},
    {"a quoted record among long plain ones", "first,second\nplain one,11111111\n\"quoted, one\",2\nplain two,3\n",
     {{"first", "second"}, {"plain one", "11111111"}, {"quoted, one", "2"}, {"plain two", "3"}}, {2, 3, 4}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing parameter is shown as a dump of its bytes.
void PrintTo(const good_case& c, std::ostream* os) { *os << c.name; }

// No state of its own: a case is one test, and the block sizes are a loop inside it.
class GoodInput : public ::testing::TestWithParam<good_case> {};

TEST_P(GoodInput, ReadsTheSameWithEveryBlockSize) {
    const good_case& c = GetParam();
    for (const std::size_t block : block_sizes) {
        // The same assertions run for each size, so without the trace a failure would not tell
        // which block size it came from.
        SCOPED_TRACE("block size " + std::to_string(block));
        csv::reader_options o;
        o.block_size = block;
        o.delimiter = c.delimiter;
        o.skip_lines = c.skip;
        o.skip_after_header = c.skip_after_header;
        const auto result = csv::read_buffer(c.input, "in.csv", o);
        const auto* t = std::get_if<csv::table>(&result);
        // The streamed message is evaluated only when the assertion fails, which is when result
        // holds the error. Evaluated on success, std::get<error> would throw
        // std::bad_variant_access.
        ASSERT_NE(t, nullptr) << message(std::get<error>(result));
        // The table keeps its header apart from the data rows; the braces make it the first row
        // here, to match the order of want.
        rows got{t->header};
        got.insert(got.end(), t->rows.begin(), t->rows.end());
        EXPECT_EQ(got, c.want);
        // There is no entry for the header, so this list is one shorter than got, and empty for a
        // file of a header only.
        EXPECT_EQ(t->lines, c.lines);
    }
}

// The names made from the cases must differ after case_name has replaced spaces and punctuation
// with '_': "a b" and "a-b" would both become "a_b", and GoogleTest stops on a duplicate.
INSTANTIATE_TEST_SUITE_P(Csv, GoodInput, ::testing::ValuesIn(good_cases), tarvik::testing::case_name());

// A line or column of 0 means that the error has no such place: an Excel workbook is refused as a
// whole, a wrong field count belongs to a line but to no one field.
struct bad_case {
    const char* name;
    // A plain literal converts only up to its first NUL, so inputs that contain NULs have to go
    // through literal().
    std::string input;
    errc code;
    std::int64_t line;
    int column;
    const char* in_message;
};

const bad_case bad_cases[] = {
    {"unterminated quote", "a,b\n1,2\n3,\"4\n5,6\n", errc::unterminated_quote, 3, 2, "never ends"},
    {"unterminated quote in header", "\"a,b\n", errc::unterminated_quote, 1, 1, "never ends"},
    {"text after closing quote", "a,b\n\"1\"x,2\n", errc::bad_quote, 2, 1, "text after the closing quote"},
    {"an xlsx workbook", literal("PK\x03\x04\x14\0\x06\0\x08\0\0\0!\0abcdefghijklmn[Content_Types].xml"),
     errc::binary_input, 0, 0, "an Excel workbook (.xlsx): save it as CSV"},
    {"an ods spreadsheet", literal("PK\x03\x04\x14\0\0\0\0\0mimetypeapplication/vnd.oasis.opendocument.spreadsheet"),
     errc::binary_input, 0, 0, "OpenDocument spreadsheet"},
    {"another zip", literal("PK\x03\x04\x14\0\0\0\0\0data.bin"), errc::binary_input, 0, 0, "a ZIP archive"},
    {"an xls workbook", literal("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0"), errc::binary_input, 0, 0,
     "(.xls)"},
    {"a dta file", "<stata_dta><header><release>118</release>", errc::binary_input, 0, 0, "a Stata .dta file"},
    {"an old dta file", literal("\x72\x02\x01\0\x07\0\x03\0\0\0\0\0"), errc::binary_input, 0, 0,
     "a Stata .dta file"},
    {"a pdf", "%PDF-1.7\n%\xE2\xE3\n", errc::binary_input, 0, 0, "a PDF document"},
    {"gzip", literal("\x1F\x8B\x08\0\0\0\0\0\0\x03"), errc::binary_input, 0, 0, "gzip"},
    {"utf-16 not decoded", literal("\xFF\xFE" "a\0,\0b\0\n\0"), errc::binary_input, 0, 0, "UTF-16"},
    {"utf-16 without a byte-order mark", literal("a\0g\0e\0,\0s\0e\0x\0\n\0"), errc::binary_input, 1, 0,
     "UTF-16 text without a byte-order mark"},
    {"nul bytes in the header", literal("age,s\0\x01\x02x,abc,defg\n1,2,3,4\n"), errc::binary_input, 1, 0,
     "a binary file"},
    {"too few fields", "a,b,c\n1,2,3\n4,5\n", errc::wrong_field_count, 3, 0, "2, but the header has 3"},
    {"too many fields", "a,b\n1,2,3\n", errc::wrong_field_count, 2, 0, "3, but the header has 2"},
    {"field count after an embedded newline", "a,b\n\"x\ny\",1\n2\n", errc::wrong_field_count, 4, 0,
     "1, but"},
    {"empty input", "", errc::empty_input, 0, 0, "empty"},
    {"only blank lines", "\n\r\n\n", errc::empty_input, 0, 0, "empty"},
    {"only a byte-order mark", "\xEF\xBB\xBF", errc::empty_input, 0, 0, "empty"},
};

void PrintTo(const bad_case& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<bad_case> {};

// Code, place and message must be the same for every block size, so recognising a format cannot
// depend on its first bytes arriving together: the 12 bytes of the .xls case come in three blocks
// of 4.
TEST_P(BadInput, StopsWithTheErrorAndWhereItIs) {
    const bad_case& c = GetParam();
    for (const std::size_t block : block_sizes) {
        SCOPED_TRACE("block size " + std::to_string(block));
        // Only the first member of the options is given, by position; the others, the delimiter
        // among them, keep their defaults. A change in the order of the members would change what
        // this sets.
        const auto result = csv::read_buffer(c.input, "in.csv", {block});
        const auto* e = std::get_if<error>(&result);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->code, c.code);
        EXPECT_EQ(e->line, c.line);
        EXPECT_EQ(e->column, c.column);
        EXPECT_EQ(e->file, "in.csv");
        EXPECT_NE(message(*e).find(c.in_message), std::string::npos) << message(*e);
    }
}

INSTANTIATE_TEST_SUITE_P(Csv, BadInput, ::testing::ValuesIn(bad_cases), tarvik::testing::case_name());

// The raw bytes of each record are what the runner copies to its output.
TEST(CsvReader, RecordRawIsTheRecordsBytesWithoutItsLineEnding) {
    // Three records: one ended by CRLF, one with an LF inside quotes, which belongs to its raw
    // bytes, and a last one with no line ending.
    const std::string input = "a,\"b\"\r\n\"x,\"\"y\"\"\",\"1\n2\"\r\n3,4";
    for (const std::size_t block : block_sizes) {
        // The source is declared before the reader that is built on it, so it is destroyed after
        // it.
        tarvik::runner::memory_source src(input);
        csv::reader r(src, "in.csv", {block});
        csv::record rec;
        std::vector<std::string> raws;
        std::vector<bool> quoted;
        while (r.next(rec)) {
            // The same rec is filled again by the next call, so its bytes are copied out now.
            raws.emplace_back(rec.raw);
            for (const csv::field& f : rec.fields) quoted.push_back(f.quoted);
        }
        // The loop ends in the same way at the end of the input and on an error; only failure()
        // tells them apart.
        ASSERT_FALSE(r.failure());
        EXPECT_EQ(raws, (std::vector<std::string>{"a,\"b\"", "\"x,\"\"y\"\"\",\"1\n2\"", "3,4"}));
        // Two flags for each record, in order: a plain and "b" quoted, then both quoted, then both
        // plain.
        EXPECT_EQ(quoted, (std::vector<bool>{false, true, true, true, false, false}));
    }
}

// Asked for the first fields only, the reader locates those and counts the
// rest: the count is still checked against the header's, whatever the
// record's form (plain or quoted, long or short).
TEST(CsvReader, LimitedFieldsAreCountedNotLocated) {
    const std::string input =
        "id,age,note,more\n"
        "S1,40,some note,x\n"
        "S2,41,\"a, quoted\nnote\",y\n"
        "S3,42,,\n"
        "S4,43,one too many,x,y\n";
    for (const std::size_t block : block_sizes) {
        SCOPED_TRACE("block size " + std::to_string(block));
        tarvik::runner::memory_source src(input);
        csv::reader r(src, "in.csv", {block});
        csv::record rec;
        ASSERT_TRUE(r.next(rec));
        EXPECT_EQ(rec.field_count, 4u);
        // Set after the header has been read, whose four fields are the count that later records
        // are checked against.
        r.limit_fields(2);
        std::vector<std::string> located;
        std::string scratch;
        while (r.next(rec)) {
            EXPECT_EQ(rec.field_count, 4u);
            ASSERT_EQ(rec.fields.size(), 2u);
            // One scratch string serves all the fields, so each text is copied into located before
            // the next call.
            for (const csv::field& f : rec.fields) located.emplace_back(csv::text(f, scratch));
        }
        // S4 and 43 are missing: a record with a wrong count is not handed out, even though its
        // first two fields are there.
        EXPECT_EQ(located, (std::vector<std::string>{"S1", "40", "S2", "41", "S3", "42"}));
        ASSERT_TRUE(r.failure());
        EXPECT_EQ(r.failure()->code, errc::wrong_field_count);
        EXPECT_EQ(r.failure()->line, 6);
        EXPECT_NE(message(*r.failure()).find("5, but the header has 4"), std::string::npos);
    }
}

// Plain records are scanned sixteen bytes at a time: records of every
// length, so that each delimiter, stray quote and line ending (LF, CR LF,
// a CR alone) falls at every place of a block, read with blocks of the
// reader around that size too. The cells and lines are those the records
// were made of.
TEST(CsvReader, RecordsAroundTheScannedBlocks) {
    for (const std::string ending : {"\n", "\r\n", "\r"}) {
        const tarvik::testing::block_table want = tarvik::testing::block_records(300, ending);
        for (const std::size_t block : {std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{33},
                                        std::size_t{1} << 20}) {
            SCOPED_TRACE("line ending " + std::to_string(ending.size()) + " bytes, block size " + std::to_string(block));
            const auto result = csv::read_buffer(want.text, "in.csv", {block});
            const auto* t = std::get_if<csv::table>(&result);
            ASSERT_NE(t, nullptr) << message(std::get<error>(result));
            EXPECT_EQ(t->header, want.header);
            EXPECT_EQ(t->rows, want.rows);
            EXPECT_EQ(t->lines, want.lines);
        }
    }
}

// Records taken many at a time (next_plain) while they are plain, the
// others one at a time (next), as a chunk reads them: with every block size
// the end of the bytes read falls at every place, between a CR and its LF
// too. Each record's bytes and line are those it was made of; a record of
// another number of fields among plain ones is next()'s to report.
TEST(CsvReader, PlainRunsAndSingleRecordsTogether) {
    for (const std::string ending : {"\n", "\r\n", "\r"}) {
        tarvik::testing::block_table want = tarvik::testing::block_records(120, ending);
        // The field count is wrong on the line after the last record (plain,
        // and not near the end of the input).
        want.text += "1,2,3" + ending + "a longer record after it,1,2,3" + ending;
        for (const std::size_t block : {std::size_t{4}, std::size_t{16}, std::size_t{17}, std::size_t{31},
                                        std::size_t{64}, std::size_t{1} << 20}) {
            SCOPED_TRACE("line ending " + std::to_string(ending.size()) + " bytes, block size " + std::to_string(block));
            tarvik::runner::memory_source src(want.text);
            csv::reader r(src, "in.csv", {block});
            r.limit_fields(0);
            csv::record rec;
            ASSERT_TRUE(r.next(rec));  // the header
            std::vector<std::string> raws;
            std::vector<std::int64_t> lines;
            std::size_t in_runs = 0;
            for (;;) {
                std::string bytes;
                std::vector<std::pair<std::size_t, std::size_t>> places;
                csv::plain_run run;
                run.max_records = 1000;
                run.max_bytes = 1 << 20;
                run.base = 5;  // where the run's bytes would be put
                if (r.next_plain(run, places, lines) > 0) {
                    ASSERT_EQ(places.size(), run.records);
                    for (const auto& [at, size] : places) raws.emplace_back(run.bytes.substr(at - 5, size));
                    in_runs += run.records;
                    continue;
                }
                if (!r.next(rec)) break;
                raws.emplace_back(rec.raw);
                lines.push_back(rec.line);
            }
            ASSERT_TRUE(r.failure());
            EXPECT_EQ(r.failure()->code, errc::wrong_field_count);
            EXPECT_EQ(r.failure()->line, want.lines.back() + 1);
            std::vector<std::string> want_raws;
            for (const auto& cells : want.rows) {
                std::string last = cells[3];
                if (last.find(',') != std::string::npos) {  // as written: quoted, its quote doubled
                    last = "\"q,\"\"" + last.substr(3) + "\"";
                }
                want_raws.push_back(cells[0] + "," + cells[1] + ",," + last);
            }
            EXPECT_EQ(raws, want_raws);
            EXPECT_EQ(lines, want.lines);
            // With the whole input read, most records come in runs: all but
            // those with a quote (one in three).
            if (block == std::size_t{1} << 20) {
                EXPECT_GT(in_runs, want.rows.size() / 2);
            }
        }
    }
}

// The long record is 100 + 2 = 102 bytes, above the limit of 64 given second in the options and
// below the 128 used at the end. With blocks of 8 it spans many blocks in both runs, so the limit,
// not the block size, decides.
TEST(CsvReader, RecordLongerThanTheLimitIsAnError) {
    const std::string input = "a,b\n" + std::string(100, 'x') + ",1\n";
    const auto result = csv::read_buffer(input, "in.csv", {8, 64});
    const auto* e = std::get_if<error>(&result);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, errc::record_too_long);
    EXPECT_EQ(e->line, 2);
    // Within the limit it reads.
    EXPECT_TRUE(std::holds_alternative<csv::table>(csv::read_buffer(input, "in.csv", {8, 128})));
}

// The delimiter found in the header line, whatever the block size: the one
// most often outside quotes (comma first on a tie), then used for every
// record; a byte-order mark is skipped and reported.
struct delimiter_case {
    const char* name;
    std::string input;
    char delimiter;
    rows want;
};

// Only the header decides: "a;b;c" has two semicolons, and the decimal commas in the data below do
// not count. With "age" there is no candidate at all, which ends as a tie does, in the comma.
const delimiter_case delimiter_cases[] = {
    {"comma", "a,b;c\n1,2;3\n", ',', {{"a", "b;c"}, {"1", "2;3"}}},
    {"semicolon with decimal commas", "a;b;c\n1,5;2;3,25\n", ';', {{"a", "b", "c"}, {"1,5", "2", "3,25"}}},
    {"tab", "a\tb c\td\r\n1\t2\t3\r\n", '\t', {{"a", "b c", "d"}, {"1", "2", "3"}}},
    {"bar", "a|b|c\n1|2|3", '|', {{"a", "b", "c"}, {"1", "2", "3"}}},
    {"delimiters inside quotes do not count", "\"a;b;c\",d\n1,2\n", ',', {{"a;b;c", "d"}, {"1", "2"}}},
    {"quoted line break in the header", "\"a\nb\";c;d\n1;2;3\n", ';', {{"a\nb", "c", "d"}, {"1", "2", "3"}}},
    {"a tie goes to the comma", "a,b;c\n", ',', {{"a", "b;c"}}},
    {"one column", "age\n40\n", ',', {{"age"}, {"40"}}},
    {"after a byte-order mark", "\xEF\xBB\xBF" "a;b\n1;2\n", ';', {{"a", "b"}, {"1", "2"}}},
    {"after blank lines", "\n\r\n\na;b\n1;2\n", ';', {{"a", "b"}, {"1", "2"}}},
    {"after a byte-order mark and a blank line", "\xEF\xBB\xBF" "\r\na|b\n1|2\n", '|', {{"a", "b"}, {"1", "2"}}},
};

void PrintTo(const delimiter_case& c, std::ostream* os) { *os << c.name; }

class Delimiter : public ::testing::TestWithParam<delimiter_case> {};

TEST_P(Delimiter, DetectedFromTheHeaderLine) {
    const delimiter_case& c = GetParam();
    for (const std::size_t block : block_sizes) {
        SCOPED_TRACE("block size " + std::to_string(block));
        tarvik::runner::memory_source src(c.input);
        csv::reader_options options{block};
        // 0 asks for detection; it is set by name since the braces above give the block size
        // alone.
        options.delimiter = 0;
        csv::reader r(src, "in.csv", options);
        csv::record rec;
        // The reader hands out the header as its first record, so got needs no separate step to
        // begin with it.
        rows got;
        std::string scratch;
        while (r.next(rec)) {
            std::vector<std::string> cells;
            for (const csv::field& f : rec.fields) cells.emplace_back(csv::text(f, scratch));
            got.push_back(cells);
        }
        ASSERT_FALSE(r.failure()) << message(*r.failure());
        EXPECT_EQ(r.delimiter(), c.delimiter);
        EXPECT_EQ(got, c.want);
        // rfind from position 0 can match only at the very start, so this is a "starts with" test:
        // the mark must be reported for the inputs that begin with one and for no others.
        EXPECT_EQ(r.byte_order_mark(), c.input.rfind("\xEF\xBB\xBF", 0) == 0);
    }
}

// The prefix Csv is shared by the three suites; the fixture's name after it keeps their tests
// apart.
INSTANTIATE_TEST_SUITE_P(Csv, Delimiter, ::testing::ValuesIn(delimiter_cases), tarvik::testing::case_name());

// Blank lines skipped before the header still count in the line numbers.
TEST(CsvReader, BlankLinesBeforeTheHeaderCountAsLines) {
    for (const std::size_t block : block_sizes) {
        SCOPED_TRACE("block size " + std::to_string(block));
        tarvik::runner::memory_source src("\n\r\n\na;b\n1;2\n");
        csv::reader_options options{block};
        options.delimiter = 0;
        csv::reader r(src, "in.csv", options);
        csv::record rec;
        ASSERT_TRUE(r.next(rec));
        EXPECT_EQ(rec.line, 4);
        ASSERT_TRUE(r.next(rec));
        EXPECT_EQ(rec.line, 5);
    }
}

}  // namespace
