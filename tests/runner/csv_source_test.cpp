// The CSV source's chunks, in process: the cells a chunk hands out for each
// record, whether the record is located on the fast path (no quotes, eight
// bytes at a time) or the general one, with every column kept or some.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

}  // namespace
}  // namespace tarvik::runner
