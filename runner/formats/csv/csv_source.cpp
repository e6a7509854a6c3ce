// CSV as a source: the header, then chunks of records, each owning its
// records' bytes. Only the cells of the columns kept are located in a chunk;
// the others are passed through within the records' bytes, never decoded.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "formats/csv/byte_blocks.h"
#include "formats/csv/csv_reader.h"
#include "formats/source.h"

namespace tarvik::runner {
namespace {

// A chunk's records: their bytes (copied out of the reader's block, whose
// views end at the next read), and, once located on the thread that works on
// the chunk, where each kept field lies in them. The reader has checked
// every record (its quotes, its field count), so locating needs no checks.
class csv_chunk final : public chunk {
public:
    // The delimiter, the columns kept, and for each column its place among
    // them or -1: copied into the chunk, which other threads work on while
    // the source goes on writing its own memory.
    void clear(char delimiter, const std::vector<std::size_t>& kept, const std::vector<int>& slot_of) {
        delimiter_ = delimiter;
        slot_of_ = slot_of;
        kept_columns_ = kept;
        kept_ = kept.size();
        bytes.clear();
        records.clear();
        lines.clear();  // fields are kept: locate() sets every one it uses
        located_ = false;
    }
    // The memory a record takes besides its bytes.
    std::size_t per_record() const { return kept_ * sizeof(span) + sizeof(records[0]) + sizeof(lines[0]); }
    // Adds the record; the bytes it takes in memory.
    std::size_t add(const csv::record& rec) {
        const std::size_t base = bytes.size();
        bytes.append(rec.raw);
        records.push_back({base, rec.raw.size()});
        lines.push_back(rec.line);
        return rec.raw.size() + per_record();
    }
    // Adds the plain records that follow in the reader's bytes, up to the
    // limits: false when the next record is not one.
    bool add_plain(csv::reader& in, std::size_t max_rows, std::size_t max_bytes, std::size_t& used) {
        csv::plain_run run;
        run.max_records = max_rows - rows();
        run.max_bytes = max_bytes;
        run.per_record = per_record();
        run.used = used;
        run.base = bytes.size();
        const std::size_t added = in.next_plain(run, records, lines);
        bytes.append(run.bytes);  // the records, and the line endings between them
        used = run.used;
        return added > 0;
    }

    void locate() override {
        if (located_) return;
        located_ = true;
        // Every kept field of every row is set below: the memory of the
        // chunk before is reused as it is.
        if (fields.size() < rows() * kept_) fields.resize(rows() * kept_);
        quoted_.assign(kept_, 0);
        if (kept_ == 0) return;
        const std::size_t needed = kept_columns_.back() + 1;
        // Every column up to the last one kept is kept (as when every cell
        // is written again): a field's place is its column.
        const bool direct = needed == kept_;
        // Held here: the spans' stores could otherwise change them.
        const std::size_t n = rows(), kept = kept_;
        const std::pair<std::size_t, std::size_t>* const places = records.data();
        span* const all = fields.data();
        for (std::size_t r = 0; r < n; ++r) {
            span* const out = all + r * kept;
            const std::size_t first = places[r].first, size = places[r].second;
            if (direct ? locate_plain<true>(first, size, out, needed) : locate_plain<false>(first, size, out, needed))
                continue;
            const char* const rec = bytes.data() + first;
            std::size_t column = 0, start = 0;
            bool quoted = false, escaped = false, in_quotes = false;
            for (std::size_t p = 0;; ++p) {
                if (p < size && (in_quotes || rec[p] != delimiter_)) {
                    // Quotes count only in a field that begins with one;
                    // elsewhere a quote is an ordinary character.
                    if (rec[p] == '"' && (p == start || quoted)) {
                        if (p == start) quoted = true;
                        else if (in_quotes && p + 1 < size && rec[p + 1] == '"') escaped = true;
                        in_quotes = !in_quotes;
                    }
                    continue;
                }
                // The field [start, p) ends here.
                const int slot = slot_of_[column];
                if (slot >= 0) {
                    out[slot] = {rec + start, static_cast<std::uint32_t>(p - start), quoted, escaped};
                    if (quoted) quoted_[static_cast<std::size_t>(slot)] = 1;
                }
                if (++column == needed || p >= size) break;
                start = p + 1;
                quoted = escaped = false;
            }
        }
    }

    std::size_t rows() const override { return lines.size(); }
    cell at(std::size_t row, std::size_t column, std::string& scratch) const override {
        const int slot = slot_of_[column];
        if (slot < 0 || !located_) [[unlikely]]
            not_located();
        const span& s = fields[row * kept_ + static_cast<std::size_t>(slot)];
        if (s.quoted) [[unlikely]]
            return quoted_cell(s, scratch);
        return {{s.data, s.size}, 0, true};  // most cells: their bytes as they are
    }
    bool texts(std::size_t column, std::size_t first, std::size_t n, std::string_view* out) const override {
        const int slot = slot_of_[column];
        if (slot < 0 || !located_) [[unlikely]]
            not_located();
        const span* s = fields.data() + first * kept_ + static_cast<std::size_t>(slot);
        const std::size_t stride = kept_;
        if (!quoted_[static_cast<std::size_t>(slot)]) {  // most columns: their bytes as they are
            for (std::size_t i = 0; i < n; ++i, s += stride) out[i] = {s->data, s->size};
            return true;
        }
        for (std::size_t i = 0; i < n; ++i, s += stride) {
            if (s->escaped) return false;
            out[i] = s->quoted ? std::string_view(s->data + 1, s->size - 2) : std::string_view(s->data, s->size);
        }
        return true;
    }
    std::int64_t where(std::size_t row) const override { return lines[row]; }
    std::string_view raw(std::size_t row) const override {
        return std::string_view(bytes).substr(records[row].first, records[row].second);
    }

private:
    // A field: its bytes in the chunk's (records are shorter than the
    // reader's limit, far below 4 GiB), and whether it is quoted.
    struct span {
        const char* data;
        std::uint32_t size;
        bool quoted, escaped;
    };

    [[noreturn, gnu::noinline]] static void not_located() {
        throw std::logic_error("a CSV cell asked for that the chunk has not located");
    }
    [[gnu::noinline]] static cell quoted_cell(const span& s, std::string& scratch) {
        return {csv::text(csv::field{{s.data, s.size}, s.quoted, s.escaped}, scratch), 0, true};
    }

    // The fields of the record at [first, first + size) of the bytes, up to
    // the last one kept, when no quote comes before that field's end, found
    // sixteen bytes at a time; false, for the general path, when one does.
    // Direct: every column up to that field is kept, each at its own place.
    template <bool direct>
    bool locate_plain(std::size_t first, std::size_t size, span* out, std::size_t needed) const {
        if constexpr (!csv::byte_blocks) return false;
        const char* const d = bytes.data() + first;
        // The bytes that can be read sixteen at a time: the record's, then
        // those of the records after it.
        const std::size_t readable = bytes.size() - first;
        // Held here: the spans' stores could otherwise change them.
        const char delimiter = delimiter_;
        const csv::byte_value delimiters(delimiter), quote('"');
        const int* const slot_of = slot_of_.data();
        std::size_t column = 0;
        span* next = out;  // direct: the field's place
        span* const last = out + needed;
        const char* start = d;  // the field's first byte
        // The field ends at `at`: true once it is the last one needed.
        const auto field_ends = [&](const char* at) {
            const span s{start, static_cast<std::uint32_t>(at - start), false, false};
            start = at + 1;
            if constexpr (direct) {
                *next = s;
                return ++next == last;
            } else {
                if (const int slot = slot_of[column]; slot >= 0) out[slot] = s;
                return ++column == needed;
            }
        };
        std::size_t p = 0;
        for (; p < size && p + csv::byte_block::size <= readable; p += csv::byte_block::size) {
            const char* const here = d + p;
            const csv::byte_block block(here);
            // The bytes of this record in the block.
            const unsigned mine = size - p >= csv::byte_block::size ? 0xffffu : (1u << (size - p)) - 1;
            unsigned found = block.equal(delimiters) & mine;
            const unsigned quotes = block.equal(quote) & mine;
            // A quote matters only before the end of the last field kept:
            // the fields ended before the first quote are the record's.
            if (quotes != 0) found &= (quotes & (~quotes + 1)) - 1;
            for (; found != 0; found &= found - 1)
                if (field_ends(here + csv::lowest_bit(found))) return true;
            if (quotes != 0) return false;
        }
        for (; p < size; ++p) {  // the end of the chunk's bytes
            if (d[p] == '"') return false;
            if (d[p] == delimiter && field_ends(d + p)) return true;
        }
        field_ends(d + size);
        return true;
    }

    char delimiter_ = ',';
    std::vector<int> slot_of_;
    std::vector<std::size_t> kept_columns_;
    std::size_t kept_ = 0;
    bool located_ = false;
    std::string bytes;
    std::vector<std::pair<std::size_t, std::size_t>> records;
    std::vector<span> fields;
    std::vector<std::uint8_t> quoted_;  // for each field kept, whether a row holds it quoted
    std::vector<std::int64_t> lines;
};

// Which cells a chunk locates: the columns kept, in order, and for each
// column its place among them, or -1.
struct kept_cells {
    std::vector<std::size_t> columns;
    std::vector<int> slot_of;
    explicit kept_cells(const std::vector<bool>& keep) : slot_of(keep.size(), -1) {
        for (std::size_t i = 0; i < keep.size(); ++i)
            if (keep[i]) {
                slot_of[i] = static_cast<int>(columns.size());
                columns.push_back(i);
            }
    }
};

// Rows of a chunk of the survey, and its budget in bytes.
constexpr std::size_t survey_rows = std::size_t{1} << 16;
constexpr std::size_t survey_bytes = std::size_t{8} << 20;

class csv_source final : public source {
public:
    csv_source(byte_source& in, std::string file, const csv_layout& given)
        : source(std::move(file)), in_(in), start_(in.seek(0, SEEK_CUR)), given_(given),
          reader_(in, file_, reader_options_with(given.delimiter)) {}

    void keep_cells(const std::vector<bool>& columns) override {
        std::vector<bool> keep(names().size(), false);
        for (std::size_t i = 0; i < columns.size() && i < keep.size(); ++i) keep[i] = columns[i];
        kept_ = kept_cells(keep);
        reader_.limit_fields(0);  // the chunks locate their fields themselves
    }

    std::unique_ptr<chunk> next(std::size_t max_rows, std::size_t max_bytes, std::optional<error>& failure,
                                std::unique_ptr<chunk> recycled) override {
        std::unique_ptr<csv_chunk> c(static_cast<csv_chunk*>(recycled.release()));
        if (!c) c = std::make_unique<csv_chunk>();
        c->clear(delimiter(), kept_.columns, kept_.slot_of);
        // Rows up to the chunk's limits; once it has some, no more than the
        // bytes read so far hold, so that rows arriving slowly through a pipe
        // are computed and written as they come.
        std::size_t bytes = 0;
        while (c->rows() < max_rows && bytes < max_bytes) {
            if (c->add_plain(reader_, max_rows, max_bytes, bytes)) continue;  // most records, many at a time
            if (!reader_.next(rec_, c->rows() == 0)) break;
            bytes += c->add(rec_);
        }
        if (reader_.failure()) failure = named(*reader_.failure());
        if (c->rows() == 0) return nullptr;
        return c;
    }

    bool survey(const std::function<void(const chunk&)>& each, std::optional<error>& failure) override {
        const std::int64_t here = in_.seek(0, SEEK_CUR);
        if (start_ < 0 || here < 0 || in_.seek(start_, SEEK_SET) != start_) return false;
        {
            csv::reader again(in_, file_, reader_options_with(delimiter()));
            csv::record rec;
            std::string scratch;
            bool same = again.next(rec) && rec.field_count == names().size();
            for (std::size_t i = 0; same && i < rec.fields.size(); ++i)
                same = csv::text(rec.fields[i], scratch) == names()[i];
            if (!same) {
                failure = changed();
            } else {
                const kept_cells all(std::vector<bool>(names().size(), true));
                csv_chunk c;
                for (bool more = true; more;) {
                    c.clear(delimiter(), all.columns, all.slot_of);
                    std::size_t bytes = 0;
                    while (c.rows() < survey_rows && bytes < survey_bytes) {
                        if (c.add_plain(again, survey_rows, survey_bytes, bytes)) continue;
                        if (!(more = again.next(rec))) break;
                        bytes += c.add(rec);
                    }
                    c.locate();
                    if (c.rows() > 0) each(c);
                }
                if (again.failure()) failure = named(*again.failure());
            }
        }
        if (in_.seek(here, SEEK_SET) != here && !failure)
            failure = file_error(errc::cannot_read_input, file_, in_.error_text());
        return true;
    }

    std::string_view lines_after_header() const override { return reader_.lines_after_header(); }

private:
    std::optional<error> read_header() override {
        if (!reader_.next(rec_)) {
            if (reader_.failure()) return *reader_.failure();
            return file_error(errc::empty_input, file_,
                              given_.skip_lines ? "nothing after the " + std::to_string(given_.skip_lines) +
                                                      " lines --skip skips"
                                                : std::string());
        }
        std::string scratch;
        for (const csv::field& f : rec_.fields) header_.names.emplace_back(utf8_text(csv::text(f, scratch), given_.encoding));
        header_.line = rec_.line;
        header_.string_variable.assign(header_.names.size(), false);
        header_.text = header::text_form{std::string(rec_.raw), reader_.delimiter(), reader_.byte_order_mark(),
                                         reader_.separator_line()};
        kept_ = kept_cells(std::vector<bool>(header_.names.size(), true));
        return std::nullopt;
    }

    csv::reader_options reader_options_with(char delimiter) const {
        csv::reader_options o;
        o.delimiter = delimiter;
        o.skip_lines = given_.skip_lines;
        o.skip_after_header = given_.skip_after_header;
        return o;
    }

    error changed() const { return file_error(errc::cannot_read_input, file_, "the file changed while it was read"); }

    // The reader's error, its column named from the header.
    error named(error e) const {
        if (e.column > 0 && static_cast<std::size_t>(e.column) <= names().size() && e.column_name.empty())
            e.column_name = names()[static_cast<std::size_t>(e.column) - 1];
        return e;
    }

    byte_source& in_;
    const std::int64_t start_;  // where the input began, or -1 when it cannot seek
    const csv_layout given_;
    csv::reader reader_;
    csv::record rec_;
    kept_cells kept_{{}};  // every column until keep_cells()
};

}  // namespace

std::unique_ptr<source> make_csv_source(byte_source& in, std::string file, const csv_layout& given) {
    return std::make_unique<csv_source>(in, std::move(file), given);
}

}  // namespace tarvik::runner
