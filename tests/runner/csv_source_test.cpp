// The CSV source's chunks, in process: the cells a chunk hands out for each
// record, whether the record is located on the fast path (no quotes, eight
// bytes at a time) or the general one, with every column kept or some.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "csv_blocks.h"
#include "formats/byte_io.h"
#include "formats/source.h"

namespace tarvik::runner {
namespace {

// Records that are plain of lengths around a word, and records with quotes
// before, inside and after the cells kept; every column kept, then the
// second and fourth alone. Expected texts by hand from each line.
TEST(CsvChunk, CellsAroundQuotesAndWordBoundaries) {
    const std::string text =
        "a,b,c,d\n"
        "1,2,3,4\n"
        "12345678,2,3,4\n"
        "1234567,,3,4\n"
        "\"x,y\",2,3,4\n"
        "ab\"c,2,3,4\n"
        "11111111,22222222,3,\"q\"\"r\"\n"
        "1,2,3,4444444444444444\n"
        "\"\",2,\"3\",4\n"
        "1,22222222222222,333,\"4\n4\"\n";
    const std::vector<std::vector<std::string>> rows = {
        {"1", "2", "3", "4"},     {"12345678", "2", "3", "4"},         {"1234567", "", "3", "4"},
        {"x,y", "2", "3", "4"},   {"ab\"c", "2", "3", "4"},            {"11111111", "22222222", "3", "q\"r"},
        {"1", "2", "3", "4444444444444444"}, {"", "2", "3", "4"},      {"1", "22222222222222", "333", "4\n4"}};
    for (const bool all : {true, false}) {
        memory_source in(text);
        const std::unique_ptr<source> src = make_csv_source(in, "t.csv", {});
        ASSERT_TRUE(std::holds_alternative<const header*>(src->open()));
        if (!all) src->keep_cells({false, true, false, true});
        std::optional<error> failure;
        const std::unique_ptr<chunk> c = src->next(100, 1 << 20, failure, nullptr);
        ASSERT_TRUE(c && !failure);
        c->locate();
        ASSERT_EQ(c->rows(), rows.size());
        std::string scratch;
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t col = 0; col < 4; ++col)
                if (all || col == 1 || col == 3) {
                    EXPECT_EQ(std::string(c->at(r, col, scratch).text), rows[r][col]) << "row " << r << ", column " << col;
                }
    }
}

// Every chunk of a source, its cells of the columns kept as text and the
// line of each row, as the chunks hand them out (each chunk given back to
// be reused); or the error that stopped the reading.
struct chunked {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::int64_t> lines;
    std::optional<error> failure;
};
chunked read_chunks(const std::string& text, const std::vector<bool>& keep, std::size_t max_rows,
                    std::size_t max_bytes = 1 << 20) {
    chunked out;
    memory_source in(text);
    const std::unique_ptr<source> src = make_csv_source(in, "t.csv", {});
    auto opened = src->open();
    if (const error* e = std::get_if<error>(&opened)) {
        out.failure = *e;
        return out;
    }
    src->keep_cells(keep);
    std::unique_ptr<chunk> c;
    std::string scratch;
    while ((c = src->next(max_rows, max_bytes, out.failure, std::move(c)))) {
        c->locate();
        for (std::size_t r = 0; r < c->rows(); ++r) {
            std::vector<std::string> cells;
            for (std::size_t col = 0; col < keep.size(); ++col)
                if (keep[col]) cells.emplace_back(c->at(r, col, scratch).text);
            out.rows.push_back(std::move(cells));
            out.lines.push_back(c->where(r));
        }
        if (out.failure) break;
    }
    return out;
}

// Records of every length (each delimiter, stray quote and line ending at
// every place of the sixteen-byte blocks), quoted cells among them, blank
// lines between them: the same cells and lines in chunks of a few rows or
// of many, with every column kept or some; and over the reader's 1 MiB
// blocks, where a record is cut at the end of the bytes read. Expected: the
// cells and lines the records were made of.
TEST(CsvChunk, CellsAroundTheScannedBlocks) {
    const std::vector<std::vector<bool>> keeps = {
        {true, true, true, true}, {false, true, false, true}, {true, false, false, false}, {false, false, false, true}};
    for (const std::string ending : {"\n", "\r\n", "\r"}) {
        for (const int records : {300, 90000}) {
            const testing::block_table want = testing::block_records(records, ending);
            if (records > 300) {
                ASSERT_GT(want.text.size(), std::size_t{2} << 20);  // crosses two blocks
            }
            for (const auto& keep : keeps) {
                for (const std::size_t max_rows : {std::size_t{7}, std::size_t{4096}}) {
                    SCOPED_TRACE("line ending " + std::to_string(ending.size()) + " bytes, " + std::to_string(records) +
                                 " records, chunks of " + std::to_string(max_rows) + " rows");
                    const chunked got = read_chunks(want.text, keep, max_rows);
                    ASSERT_FALSE(got.failure) << message(*got.failure);
                    ASSERT_EQ(got.rows.size(), want.rows.size());
                    for (std::size_t r = 0; r < want.rows.size(); ++r) {
                        std::vector<std::string> kept;
                        for (std::size_t col = 0; col < keep.size(); ++col)
                            if (keep[col]) kept.push_back(want.rows[r][col]);
                        ASSERT_EQ(got.rows[r], kept) << "row " << r;
                    }
                    EXPECT_EQ(got.lines, want.lines);
                }
            }
        }
    }
}

// A chunk ends at its limit of rows, or once its records' bytes reach its
// limit of bytes (then it holds at least one row): so with the records
// read many at a time as one at a time.
TEST(CsvChunk, ChunksEndAtTheirLimits) {
    const testing::block_table want = testing::block_records(500, "\n");
    for (const auto& [max_rows, max_bytes] : {std::pair<std::size_t, std::size_t>{1, 1 << 20}, {33, 1 << 20},
                                              {4096, 1}, {4096, 2000}}) {
        SCOPED_TRACE(std::to_string(max_rows) + " rows, " + std::to_string(max_bytes) + " bytes");
        memory_source in(want.text);
        const std::unique_ptr<source> src = make_csv_source(in, "t.csv", {});
        ASSERT_TRUE(std::holds_alternative<const header*>(src->open()));
        src->keep_cells({true, false, false, false});
        std::optional<error> failure;
        std::vector<std::size_t> sizes;
        std::size_t total = 0;
        std::unique_ptr<chunk> c;
        while ((c = src->next(max_rows, max_bytes, failure, std::move(c)))) {
            sizes.push_back(c->rows());
            total += c->rows();
            // The bytes of the records before the last stayed below the limit.
            std::size_t before_last = 0;
            for (std::size_t r = 0; r + 1 < c->rows(); ++r) before_last += c->raw(r).size();
            EXPECT_LT(before_last, max_bytes) << "chunk " << sizes.size();
        }
        ASSERT_FALSE(failure);
        EXPECT_EQ(total, want.rows.size());
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
            if (max_bytes == 1) {
                EXPECT_EQ(sizes[i], 1u) << "chunk " << i;
            } else if (max_bytes >= (1 << 20)) {
                EXPECT_EQ(sizes[i], max_rows) << "chunk " << i;
            } else {
                EXPECT_GT(sizes[i], 20u) << "chunk " << i;  // records of 7 to 68 bytes, each with its place
            }
        }
    }
}

// A record with another number of fields among plain ones stops the
// reading there, its line named; the rows before it are handed out.
TEST(CsvChunk, AWrongFieldCountAmongPlainRecordsIsFoundOnItsLine) {
    std::string text = "a,b,c\n";
    for (int i = 0; i < 40; ++i) text += "1111111111,2222222222,3333333333\n";
    text += "\n1,2,3,4\n1111111111,2222222222,3333333333\n1111111111,2222222222,3333333333\n";
    const chunked got = read_chunks(text, {true, true, true}, 4096);
    ASSERT_TRUE(got.failure);
    EXPECT_EQ(got.failure->code, errc::wrong_field_count);
    EXPECT_EQ(got.failure->line, 43);
    EXPECT_EQ(got.rows.size(), 40u);
}

}  // namespace
}  // namespace tarvik::runner
