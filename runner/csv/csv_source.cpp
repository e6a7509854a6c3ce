// CSV as a source: the header, then chunks of records, each owning its
// records' bytes.
#include <cstdint>

#include "csv/csv_reader.h"
#include "source.h"

namespace tarvik::runner {
namespace {

// A chunk's records: their bytes (copied out of the reader's block, whose
// views end at the next read) and where each field lies in them.
class csv_chunk final : public chunk {
public:
    // Sizes drop to zero but the vectors keep their capacity, so a recycled chunk refills with few
    // allocations. The column count must be set before at() is used, as it is the stride into
    // fields.
    void clear(std::size_t columns) {
        columns_ = columns;
        bytes.clear();
        records.clear();
        fields.clear();
        lines.clear();
    }
    // The record's bytes go to the end of the shared buffer, and its start is kept as an index,
    // not a pointer, since a later append may move the buffer.
    void add(const csv::record& rec) {
        const std::size_t base = bytes.size();
        bytes.append(rec.raw);
        records.push_back({base, rec.raw.size()});
        // Offsets count from the record's start and sizes include the quotes: in a,"b" the second
        // field is offset 2, size 3.
        for (const csv::field& f : rec.fields)
            fields.push_back({static_cast<std::uint32_t>(f.raw.data() - rec.raw.data()),
                              static_cast<std::uint32_t>(f.raw.size()), f.quoted, f.escaped});
        lines.push_back(rec.line);
    }

    std::size_t rows() const override { return lines.size(); }
    // Fields lie row after row: with 3 columns, row 2, column 1 is fields[7]. This holds because
    // the reader fails on a record whose field count differs from the header's. Scratch is written
    // only for a field with doubled quotes.
    cell at(std::size_t row, std::size_t column, std::string& scratch) const override {
        const span& s = fields[row * columns_ + column];
        const csv::field f{raw(row).substr(s.offset, s.size), s.quoted, s.escaped};
        return {csv::text(f, scratch), 0, true};
    }
    std::int64_t where(std::size_t row) const override { return lines[row]; }
    std::string_view raw(std::size_t row) const override {
        return std::string_view(bytes).substr(records[row].first, records[row].second);
    }

    // A field within its record (records are shorter than the reader's
    // limit, far below 4 GiB).
    struct span {
        std::uint32_t offset, size;
        bool quoted, escaped;
    };
    std::size_t columns_ = 0;
    std::string bytes;
    std::vector<std::pair<std::size_t, std::size_t>> records;
    std::vector<span> fields;
    std::vector<std::int64_t> lines;
};

class csv_source final : public source {
public:
    csv_source(byte_source& in, std::string file, char delimiter)
        : source(std::move(file)), reader_(in, file_, reader_options_with(delimiter)) {}

    std::optional<error> open(const std::function<std::optional<error>()>& on_header) override {
        // False means either a failure or the end of the input; without a failure there was no
        // header at all.
        if (!reader_.next(rec_)) return reader_.failure() ? *reader_.failure() : file_error(errc::empty_input, file_);
        std::string scratch;
        for (const csv::field& f : rec_.fields) names_.emplace_back(csv::text(f, scratch));
        // Copied, because the record's views end at the next read.
        header_raw_.assign(rec_.raw);
        header_line_ = rec_.line;
        return on_header();
    }

    std::int64_t header_line() const override { return header_line_; }
    bool is_string_variable(std::size_t) const override { return false; }

    // Records read before a failure are still returned, with failure set beside them; null without
    // a failure means no record was left. A recycled chunk must come from this source type, as the
    // cast is unchecked.
    std::unique_ptr<chunk> next(std::size_t max_rows, std::optional<error>& failure,
                                std::unique_ptr<chunk> recycled) override {
        std::unique_ptr<csv_chunk> c(static_cast<csv_chunk*>(recycled.release()));
        if (!c) c = std::make_unique<csv_chunk>();
        c->clear(names_.size());
        while (c->lines.size() < max_rows && reader_.next(rec_)) c->add(rec_);
        if (reader_.failure()) failure = named(*reader_.failure());
        if (c->lines.empty()) return nullptr;
        return c;
    }

    std::string_view raw_header() const override { return header_raw_; }
    bool has_raw() const override { return true; }
    // When detection was asked for, this is known only after open() has read the header.
    char delimiter() const override { return reader_.delimiter(); }
    bool byte_order_mark() const override { return reader_.byte_order_mark(); }

private:
    static csv::reader_options reader_options_with(char delimiter) {
        csv::reader_options o;
        o.delimiter = delimiter;
        return o;
    }

    // The reader's error, its column named from the header.
    error named(error e) const {
        // Columns count from 1, so column 2 takes names_[1]; 0 means the error belongs to no
        // single column.
        if (e.column > 0 && static_cast<std::size_t>(e.column) <= names_.size() && e.column_name.empty())
            e.column_name = names_[static_cast<std::size_t>(e.column) - 1];
        return e;
    }

    csv::reader reader_;
    csv::record rec_;
    std::string header_raw_;
    std::int64_t header_line_ = 1;
};

}  // namespace

// The reader keeps drawing on the input as chunks are requested, so it must outlive the source.
std::unique_ptr<source> make_csv_source(byte_source& in, std::string file, char delimiter) {
    return std::make_unique<csv_source>(in, std::move(file), delimiter);
}

}  // namespace tarvik::runner
