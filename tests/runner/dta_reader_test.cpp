// The .dta reader and writer on bytes in memory: a file written by another
// tool (the readstat command), a round trip of every kind of variable, and
// damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include "formats/dta/dta.h"
#include "common/numbers.h"

namespace {

using namespace tarvik::runner;

// Opened in binary mode so that no byte is translated on the way in. A file that cannot be opened
// gives an empty string, not an error, so a missing fixture shows up in the caller's own checks.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

#if TARVIK_WITH_DTA

// The pointer leads into d, so it is good for as long as d and its columns stay as they are. No
// match gives nullptr, which callers assert on before they read through it.
const column* find(const dataset& d, const std::string& name) {
    for (const column& c : d.columns)
        if (c.name == name) return &c;
    return nullptr;
}

TEST(DtaReader, ReadsAFileWrittenByTheReadstatCommand) {
    const auto result = dta::read_buffer(slurp(TARVIK_FIXTURES_DIR "/clinic.dta"), "clinic.dta");
    const auto* d = std::get_if<dataset>(&result);
    // The message is built when the assertion fails, which is when result holds an error;
    // std::get<error> on a dataset would throw.
    ASSERT_NE(d, nullptr) << message(std::get<error>(result));
    ASSERT_EQ(d->rows, 6u);
    ASSERT_EQ(d->columns.size(), 11u);
    EXPECT_EQ(d->columns[0].name, "visit");
    EXPECT_EQ(d->columns[0].label, "Visit date");
    EXPECT_EQ(d->columns[0].type, storage::int32);
    EXPECT_TRUE(is_missing(d->columns[0].numbers[3]));  // an empty cell in the CSV it came from

    const column* clinic = find(*d, "clinic");
    ASSERT_NE(clinic, nullptr);
    EXPECT_TRUE(clinic->is_string());
    EXPECT_EQ(clinic->strings[0], "North, room 2");

    const column* ht = find(*d, "ht");
    ASSERT_NE(ht, nullptr);
    EXPECT_EQ(ht->numbers[0], 182.4);
    EXPECT_TRUE(is_missing(ht->numbers[2]));
    EXPECT_EQ(ht->label, "Height, cm");

    const column* sex = find(*d, "sex");
    ASSERT_NE(sex, nullptr);
    EXPECT_EQ(sex->value_labels, "sex");
    // A variable refers to its value labels by the name of a set, and the sets are held by the
    // dataset. The flag makes a missing set fail the test, since the loop alone would then check
    // nothing.
    bool found = false;
    for (const label_set& s : d->label_sets) {
        if (s.name != "sex") continue;
        found = true;
        ASSERT_EQ(s.labels.size(), 2u);
        EXPECT_EQ(s.labels[0].value, 1);
        EXPECT_EQ(s.labels[0].label, "male");
        EXPECT_EQ(s.labels[1].label, "female");
    }
    EXPECT_TRUE(found);
}

// Writes d with the .dta writer and reads it back with the reader.
std::variant<dataset, error> round_trip(const dataset& d) {
    std::FILE* f = std::tmpfile();
    // A failure here comes back as the error alternative, as a failing write or read does, so
    // callers have one kind of failure to look for.
    if (!f) return file_error(errc::cannot_write_output, "tmpfile");
    std::string bytes;
    {
        output_buffer out(f, 64);  // a small buffer: many writes
        if (auto e = dta::write(d, out, "rt.dta")) {
            std::fclose(f);
            return *e;
        }
        // The last bytes, fewer than fill the buffer, may still be in memory: without the flush
        // the reader would get a file cut short.
        out.flush();
    }
    // Reading starts at the front, and C asks for a reposition between writing to a stream and
    // reading from it.
    std::rewind(f);
    stream_source src(f);
    read_all(src, bytes);
    std::fclose(f);
    return dta::read_buffer(bytes, "rt.dta");
}

column numeric(const char* name, storage type, std::vector<double> values) {
    column c;
    c.name = name;
    c.type = type;
    c.numbers = std::move(values);
    return c;
}

TEST(DtaWriter, RoundTripKeepsTypesLabelsFormatsValueLabelsAndMissingValues) {
    dataset d;
    d.file_label = "Round trip";
    d.rows = 3;
    // The values suit the storage types: 100000 would not fit an int16, and 0.5 and 1.25 are exact
    // in a float32, so the comparison below can be for equality. 0.1 and 1/3 would change in a
    // float32 and so show that a float64 keeps its precision.
    d.columns.push_back(numeric("b", storage::int8, {1, -100, tagged_missing('c')}));
    d.columns.push_back(numeric("i", storage::int16, {30000, system_missing, -2}));
    d.columns.push_back(numeric("l", storage::int32, {100000, 7, tagged_missing('z')}));
    d.columns.push_back(numeric("f", storage::float32, {0.5, 1.25, system_missing}));
    d.columns.push_back(numeric("x", storage::float64, {0.1, 1.0 / 3.0, tagged_missing('a')}));
    d.columns[0].label = "Byte";
    d.columns[0].format = "%8.0g";
    d.columns[0].value_labels = "yesno";
    d.columns[4].format = "%9.3f";
    column s;
    s.name = "s";
    s.type = storage::string;
    s.strings = {"short", "with \"quotes\", commas", ""};
    d.columns.push_back(s);
    column longs;
    longs.name = "long_text";
    longs.type = storage::string;
    // 2046 bytes is one more than a fixed-width string holds and 3000 is well past it; the short
    // "x" between them shows that a small value survives in the same long variable.
    longs.strings = {std::string(3000, 'q'), "x", std::string(2046, 'r')};
    d.columns.push_back(longs);
    d.label_sets.push_back({"yesno", {{0, "no"}, {1, "yes"}, {tagged_missing('c'), "not asked"}}});

    const auto result = round_trip(d);
    const auto* back = std::get_if<dataset>(&result);
    ASSERT_NE(back, nullptr) << message(std::get<error>(result));
    EXPECT_EQ(back->file_label, "Round trip");
    ASSERT_EQ(back->rows, 3u);
    ASSERT_EQ(back->columns.size(), d.columns.size());
    for (std::size_t j = 0; j < d.columns.size(); ++j) {
        const column& want = d.columns[j];
        const column& got = back->columns[j];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.label, want.label);
        // Formats are compared where the input set one; what the reader reports for the others is
        // left open.
        if (!want.format.empty()) {
            EXPECT_EQ(got.format, want.format);
        }
        EXPECT_EQ(got.value_labels, want.value_labels);
        EXPECT_EQ(got.strings, want.strings);
        // Strings have no numbers to compare, and their storage type may change on the way:
        // long_text goes in as string and comes back as long_string.
        if (want.is_string()) continue;
        EXPECT_EQ(got.type, want.type);
        ASSERT_EQ(got.numbers.size(), want.numbers.size());
        for (std::size_t i = 0; i < want.numbers.size(); ++i) {
            if (is_missing(want.numbers[i])) {
                EXPECT_TRUE(is_missing(got.numbers[i]));
                // The tag tells one kind of missing value from another: a 'c' that came back as
                // system_missing would pass the check above but not this one.
                EXPECT_EQ(missing_tag(got.numbers[i]), missing_tag(want.numbers[i]));
            } else {
                EXPECT_EQ(got.numbers[i], want.numbers[i]);
            }
        }
    }
    EXPECT_EQ(back->columns[6].type, storage::long_string);  // over 2045 bytes
    ASSERT_EQ(back->label_sets.size(), 1u);
    ASSERT_EQ(back->label_sets[0].labels.size(), 3u);
    EXPECT_EQ(missing_tag(back->label_sets[0].labels[2].value), 'c');
    EXPECT_EQ(back->label_sets[0].labels[2].label, "not asked");
}

// The space makes "not ok" invalid. The error comes from the write, before anything is read back,
// and counts columns from 1, so the second is 2.
TEST(DtaWriter, ANameTheFormatRefusesIsAnErrorNamingTheColumn) {
    dataset d;
    d.rows = 1;
    d.columns.push_back(numeric("ok", storage::float64, {1}));
    d.columns.push_back(numeric("not ok", storage::float64, {2}));
    const auto result = round_trip(d);
    const auto* e = std::get_if<error>(&result);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, errc::cannot_write_dta);
    EXPECT_EQ(e->column, 2);
    EXPECT_EQ(e->column_name, "not ok");
}

// The chunk reader: the metadata (value labels and the observation count
// too) before any observation; then chunks in order, each no larger than
// asked nor than the chunk budget, which a wide string variable makes
// smaller than the rows asked for.
TEST(DtaReader, ChunksComeInOrderWithinTheBudget) {
    dataset d;
    // A hundred rows more than the budget holds at 2045 bytes a row, so one chunk cannot take them
    // all. With a budget of 2,045,000 bytes, for example, this gives 1,100 rows, or 2,249,500
    // bytes of the wide variable alone.
    const std::size_t rows = dta::reader::chunk_bytes / 2045 + 100;
    d.rows = rows;
    column wide;
    wide.name = "wide";
    wide.type = storage::string;
    wide.string_width = 2045;
    column n = numeric("n", storage::int32, {});
    n.value_labels = "few";
    for (std::size_t i = 0; i < rows; ++i) {
        // The row number in front makes a row out of place visible. Rows 0, 7, 14 and so on get
        // 2040 letters more and nearly fill the width; the others are short, such as "8ww" for row
        // 8.
        wide.strings.push_back(std::to_string(i) + std::string(i % 7 ? 2 : 2040, 'w'));
        n.numbers.push_back(static_cast<double>(i));
    }
    d.columns = {wide, n};
    d.label_sets.push_back({"few", {{1, "one"}}});
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        output_buffer out(f);
        ASSERT_FALSE(dta::write(d, out, "wide.dta"));
        out.flush();
    }
    std::rewind(f);
    stream_source in(f);
    auto opened = dta::reader::open(in, "wide.dta");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<dta::reader>>(opened)) << message(std::get<error>(opened));
    dta::reader& r = *std::get<std::unique_ptr<dta::reader>>(opened);
    // Checked before any call to next(), so the metadata cannot depend on observations having been
    // read.
    EXPECT_EQ(r.metadata().rows, rows);
    ASSERT_EQ(r.metadata().label_sets.size(), 1u);
    EXPECT_EQ(r.metadata().label_sets[0].labels[0].label, "one");

    dta::chunk c;
    std::optional<error> failure;
    std::size_t next = 0, chunks = 0, smaller = 0;
    // Asking for 3 rows tests chunks limited by the request; asking for 1,048,576 tests chunks
    // limited by the budget.
    for (const std::size_t ask : {std::size_t{3}, std::size_t{1} << 20}) {
        SCOPED_TRACE(ask);
        next = chunks = smaller = 0;
        // The reader opened before has moved the file position, so each pass goes back to the
        // start and opens a new one.
        std::rewind(f);
        stream_source again(f);
        auto reopened = dta::reader::open(again, "wide.dta");
        dta::reader& rr = *std::get<std::unique_ptr<dta::reader>>(reopened);
        // next() returns false both at the end of the data and on an error, so failure has to be
        // looked at after the loop.
        while (rr.next(ask, c, failure)) {
            // c.first is the chunk's first row counted in the whole dataset; equal to next, it
            // rules out a gap or an overlap between chunks.
            ASSERT_EQ(c.first, next);
            ASSERT_GE(c.rows, 1u);
            ASSERT_LE(c.rows, ask);
            // The last chunk may be short because the rows run out, so it is not counted as cut by
            // the budget.
            if (c.rows < ask && c.first + c.rows < rows) ++smaller;
            for (std::size_t i = 0; i < c.rows; ++i) {
                // A chunk is indexed by column, then by row within the chunk: its row i is row
                // next + i of the dataset, which is why next moves on after this loop.
                ASSERT_EQ(c.strings[0][i], d.columns[0].strings[next + i]);
                ASSERT_EQ(c.numbers[1][i], static_cast<double>(next + i));
            }
            next += c.rows;
            ++chunks;
            if (ask == 3 && chunks == 5) break;  // enough to see the windows move
        }
        ASSERT_FALSE(failure) << message(*failure);
        if (ask == 3) {
            // Five chunks of three rows, none cut short by the budget.
            EXPECT_EQ(next, 15u);
            EXPECT_EQ(smaller, 0u);
        } else {
            EXPECT_EQ(next, rows);
            EXPECT_GE(chunks, 2u);  // the budget, not the rows asked, ends each chunk
            EXPECT_GE(smaller, 1u);
        }
    }
    std::fclose(f);
}

// A file cut short before the end of its header, or text that is not a .dta
// file, is an error naming the file. (Arbitrary damage is the fuzz target
// fuzz_dta_reader's.)
TEST(DtaReader, TruncatedFilesAndTextAreErrors) {
    const std::string good = slurp(TARVIK_FIXTURES_DIR "/clinic.dta");
    // An unreadable fixture would be empty, and the loop below would then pass without a single
    // cut.
    ASSERT_GT(good.size(), 1000u);
    // The cuts at 0, 7 and so on up to 98 must be errors. Later ones may read or fail: there the
    // test asks no more than that the reader returns.
    for (std::size_t n = 0; n < good.size(); n += 7) {
        const auto result = dta::read_buffer(std::string_view(good).substr(0, n), "cut.dta");
        if (n < 100) {  // not even a header
            ASSERT_TRUE(std::holds_alternative<error>(result)) << n;
            EXPECT_EQ(std::get<error>(result).code, errc::bad_dta);
        }
    }
    const auto garbage = dta::read_buffer("id,age\n1,2\n", "text.dta");
    ASSERT_TRUE(std::holds_alternative<error>(garbage));
    EXPECT_NE(message(std::get<error>(garbage)).find("text.dta: not a readable .dta file"),
              std::string::npos);
}

#else

TEST(DtaReader, ThisBuildHasNoDtaSupport) {
    EXPECT_FALSE(dta::available());
    // The bytes are the fixture that a build with .dta support reads, and the code expected is
    // no_dta_support, not bad_dta: the build is at fault, not the file.
    const auto result = dta::read_buffer(slurp(TARVIK_FIXTURES_DIR "/clinic.dta"), "clinic.dta");
    ASSERT_TRUE(std::holds_alternative<error>(result));
    EXPECT_EQ(std::get<error>(result).code, errc::no_dta_support);
}

#endif

}  // namespace
