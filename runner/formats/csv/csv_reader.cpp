#include "formats/csv/csv_reader.h"

#include "formats/csv/byte_blocks.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

namespace tarvik::runner::csv {

std::string_view text(const field& f, std::string& scratch) {
    if (!f.quoted) return f.raw;
    const std::string_view inner = f.raw.substr(1, f.raw.size() - 2);
    if (!f.escaped) return inner;
    scratch.clear();
    for (std::size_t i = 0; i < inner.size(); ++i) {
        scratch += inner[i];
        if (inner[i] == '"') ++i;  // the second quote of a pair
    }
    return scratch;
}

char detect_delimiter(std::string_view header_line) {
    std::size_t counts[std::size(detected_delimiters)] = {};
    // A quote opens a quoted field only at a field's start (the line's, or
    // after any of the delimiters looked for); inside one, a quote closes it
    // (a doubled quote closes and opens again).
    bool quoted = false, field_start = true;
    for (const char c : header_line) {
        if (c == '"' && (quoted || field_start)) {
            quoted = !quoted;
            field_start = false;
            continue;
        }
        field_start = false;
        if (quoted) continue;
        for (std::size_t i = 0; i < std::size(detected_delimiters); ++i)
            if (c == detected_delimiters[i]) {
                ++counts[i];
                field_start = true;
            }
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < std::size(detected_delimiters); ++i)
        if (counts[i] > counts[best]) best = i;
    return detected_delimiters[best];
}

reader::reader(byte_source& src, std::string file_name, reader_options options)
    : src_(src), file_(std::move(file_name)), options_(options), delimiter_(options.delimiter) {
    options_.block_size = std::max<std::size_t>(options_.block_size, 4);
    options_.max_record = std::max(options_.max_record, options_.block_size);
    buf_.resize(options_.block_size);
}

void reader::fail(errc code, std::int64_t line, int column, std::string detail) {
    error e;
    e.code = code;
    e.file = file_;
    e.line = line;
    e.column = column;
    e.detail = std::move(detail);
    error_ = std::move(e);
}

bool reader::fill() {
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buf_.size()) {
        if (buf_.size() >= options_.max_record) {
            fail(errc::record_too_long, line_, 0,
                 "longer than " + std::to_string(options_.max_record) + " bytes");
            return false;
        }
        buf_.resize(std::min(buf_.size() * 2, options_.max_record));
    }
    const std::ptrdiff_t got = src_.read(buf_.data() + end_, buf_.size() - end_);
    if (got < 0) {
        fail(errc::cannot_read_input, 0, 0, src_.error_text());
        return false;
    }
    if (got == 0) eof_ = true;
    end_ += static_cast<std::size_t>(got);
    return true;
}

// A record without quotes, scanned sixteen bytes at a time: its line ending
// (the first LF or CR), and the delimiters before it, found in one pass; the
// first field_limit_ fields located, the rest only counted. Any quote before
// the line ending, or a line ending not within the bytes read, leaves the
// record to scan_record's general path (plain is false, nothing consumed).
reader::scan reader::scan_plain_record(record& out, bool& plain) {
    plain = false;
    if constexpr (!byte_blocks) return scan::need_more;
    const char* const base = buf_.data();
    out.fields.clear();
    std::size_t ended = 0;  // fields ended by a delimiter so far
    std::size_t field_start = begin_;
    for (std::size_t q = begin_;; q += byte_block::size) {
        if (end_ - q < byte_block::size) return scan::need_more;
        const byte_block block(base + q);
        const unsigned ends = block.equal('\n') | block.equal('\r');
        // The bytes before the line ending, or all sixteen.
        const unsigned before = ends ? (ends & (~ends + 1)) - 1 : 0xffffu;
        if (block.equal('"') & before) return scan::need_more;
        unsigned found = block.equal(delimiter_) & before;
        if (out.fields.size() < field_limit_) {
            for (; found != 0; found &= found - 1) {
                const std::size_t at = q + lowest_bit(found);
                if (out.fields.size() < field_limit_) out.fields.push_back(field{{base + field_start, at - field_start}, false, false});
                field_start = at + 1;
                ++ended;
            }
        } else {  // past the fields located: only counted
            ended += bits_set(found);
        }
        if (ends == 0) continue;
        const std::size_t record_end = q + lowest_bit(ends);
        std::size_t next = record_end + 1;
        if (base[record_end] == '\r') {  // CR LF, or a CR alone
            if (next == end_ && !eof_) return scan::need_more;
            if (next < end_ && base[next] == '\n') ++next;
        }
        if (out.fields.size() < field_limit_)
            out.fields.push_back(field{{base + field_start, record_end - field_start}, false, false});
        plain = true;
        return end_plain_record(out, record_end, next, ended);
    }
}

namespace {

// Where a plain record ends (its line ending's first byte), where the next
// line starts, and the delimiters before its end.
struct plain_end {
    std::size_t record_end = 0, next = 0, delimiters = 0;
};

// The plain record from `begin` in the bytes read [base, base + end) (eof:
// all there are): whole, its line ending within the blocks of sixteen bytes
// read, no quote before it. False for any other record.
inline bool find_plain(const char* base, std::size_t begin, std::size_t end, bool eof, const byte_value& delimiter,
                       plain_end& out) {
    if constexpr (!byte_blocks) return false;
    const byte_value line_feed('\n'), carriage_return('\r'), quote('"');
    std::size_t ended = 0;
    for (std::size_t q = begin;; q += byte_block::size) {
        if (end - q < byte_block::size) return false;
        const byte_block block(base + q);
        const unsigned ends = block.equal(line_feed) | block.equal(carriage_return);
        if (ends == 0) {
            if (block.equal(quote) != 0) return false;
            ended += bits_set(block.equal(delimiter));
            continue;
        }
        const unsigned before = (ends & (~ends + 1)) - 1;
        if (block.equal(quote) & before) return false;
        out.record_end = q + lowest_bit(ends);
        out.next = out.record_end + 1;
        if (base[out.record_end] == '\r') {  // CR LF, or a CR alone
            if (out.next == end && !eof) return false;
            if (out.next < end && base[out.next] == '\n') ++out.next;
        }
        out.delimiters = ended + bits_set(block.equal(delimiter) & before);
        return true;
    }
}

}  // namespace

// scan_plain_record when no field is located (the fields of a chunk are
// found on the thread that works on it): the delimiters only counted.
reader::scan reader::count_plain_record(record& out, bool& plain) {
    out.fields.clear();
    plain_end found;
    plain = find_plain(buf_.data(), begin_, end_, eof_, byte_value(delimiter_), found);
    if (!plain) return scan::need_more;
    return end_plain_record(out, found.record_end, found.next, found.delimiters);
}

// The plain record from begin_ to record_end, after `ended` delimiters, is
// out; the next line starts at next.
reader::scan reader::end_plain_record(record& out, std::size_t record_end, std::size_t next, std::size_t ended) {
    out.field_count = ended + 1;
    out.raw = {buf_.data() + begin_, record_end - begin_};
    out.line = line_;
    begin_ = next;
    ++line_;
    return out.raw.empty() ? scan::blank : scan::record;
}

std::size_t reader::next_plain(plain_run& run, std::vector<std::pair<std::size_t, std::size_t>>& places,
                               std::vector<std::int64_t>& lines) {
    run.bytes = {};
    run.records = 0;
    if (error_ || expected_fields_ == 0 || skip_pending_ > 0) return 0;
    // Held here while the records are read: the vectors' stores could
    // otherwise change them.
    const char* const base = buf_.data();
    const std::size_t first = begin_, end = end_, fields = expected_fields_;
    const std::size_t max_records = run.max_records, max_bytes = run.max_bytes, per_record = run.per_record;
    const std::size_t offset = run.base - first;  // a byte's place, less its place in the buffer
    const bool eof = eof_;
    const byte_value delimiter(delimiter_);
    std::size_t begin = begin_, records = 0, used = run.used;
    std::int64_t line = line_;
    plain_end found;
    while (records < max_records && used < max_bytes && find_plain(base, begin, end, eof, delimiter, found)) {
        if (found.record_end > begin) {  // a blank line is skipped, and counted
            if (found.delimiters + 1 != fields) break;
            const std::size_t size = found.record_end - begin;
            places.emplace_back(begin + offset, size);
            lines.push_back(line);
            ++records;
            used += size + per_record;
        }
        begin = found.next;
        ++line;
    }
    begin_ = begin;
    line_ = line;
    run.used = used;
    run.records = records;
    run.bytes = {base + first, begin - first};
    return records;
}

namespace {

// The line breaks in [first, last): each LF, CR LF or CR alone.
std::int64_t line_breaks(const char* first, const char* last) {
    std::int64_t n = 0;
    for (const char* p = first; p < last; ++p)
        if (*p == '\n' || (*p == '\r' && (p + 1 == last || p[1] != '\n'))) ++n;
    return n;
}

}  // namespace

// Scans one record from begin_. On need_more nothing is consumed: after the
// next fill the record is scanned again from its start.
reader::scan reader::scan_record(record& out) {
    const char* const base = buf_.data();
    const std::size_t end = end_;
    std::size_t p = begin_;
    std::int64_t line = line_;
    out.fields.clear();
    out.field_count = 0;
    if (p == end) return eof_ ? scan::end : scan::need_more;
    // Most records hold no quote: scanned on the fast path.
    bool plain = false;
    const scan fast = field_limit_ == 0 ? count_plain_record(out, plain) : scan_plain_record(out, plain);
    if (plain) return fast;
    out.fields.clear();
    for (;;) {
        const int column = static_cast<int>(out.field_count) + 1;
        const std::size_t start = p;
        field f;
        if (p < end && base[p] == '"') {
            const std::int64_t open_line = line;
            f.quoted = true;
            ++p;
            for (;;) {
                const void* q = std::memchr(base + p, '"', end - p);
                if (q == nullptr) {
                    if (!eof_) return scan::need_more;
                    fail(errc::unterminated_quote, open_line, column, "");
                    return scan::failed;
                }
                const auto qi = static_cast<std::size_t>(static_cast<const char*>(q) - base);
                line += line_breaks(base + p, base + qi);
                p = qi + 1;
                if (p == end && !eof_) return scan::need_more;  // a doubled quote or the closing one?
                if (p < end && base[p] == '"') {
                    f.escaped = true;
                    ++p;
                    continue;
                }
                break;
            }
            if (p < end && base[p] != delimiter_ && base[p] != '\n') {
                if (base[p] != '\r') {
                    fail(errc::bad_quote, line, column, "text after the closing quote");
                    return scan::failed;
                }
                if (p + 1 == end && !eof_) return scan::need_more;  // CR LF, or a CR alone?
            }
            f.raw = {base + start, p - start};
        } else {
            for (;; ++p) {
                if (p == end) {
                    if (!eof_) return scan::need_more;
                    break;
                }
                // A quote here is an ordinary character: the field did not
                // begin with one.
                const char c = base[p];
                if (c == delimiter_ || c == '\n') break;
                if (c == '\r') {  // a line ending: CR LF, or a CR alone
                    if (p + 1 == end && !eof_) return scan::need_more;
                    break;
                }
            }
            f.raw = {base + start, p - start};
        }
        if (out.fields.size() < field_limit_) out.fields.push_back(f);
        ++out.field_count;
        if (p < end && base[p] == delimiter_) {
            ++p;
            continue;
        }
        // A line ending or the end of the input closes the record.
        const std::size_t record_end = p;
        if (p < end && base[p] == '\r') ++p;
        if (p < end && base[p] == '\n') ++p;
        out.raw = {base + begin_, record_end - begin_};
        out.line = line_;
        begin_ = p;
        line_ = line + 1;
        return out.raw.empty() ? scan::blank : scan::record;
    }
}

namespace {

// What a file that is not delimited text looks like from its first bytes
// (those read so far), and what to do; empty for text.
std::string binary_kind(std::string_view head) {
    const auto starts = [&](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
    const auto holds = [&](std::string_view what) { return head.find(what) != std::string_view::npos; };
    using namespace std::string_view_literals;
    if (starts("PK\x03\x04"sv)) {
        if (holds("opendocument.spreadsheet")) return "an OpenDocument spreadsheet (.ods): save it as CSV";
        if (holds("[Content_Types].xml") || holds("xl/")) return "an Excel workbook (.xlsx): save it as CSV";
        return "a ZIP archive (an .xlsx workbook, say): unpack it, or save the data as CSV";
    }
    if (starts("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv))
        return "an Excel 97-2003 workbook (.xls) or another Office file: save it as CSV";
    if (starts("<stata_dta>"sv) || (head.size() >= 4 && head[0] >= 0x71 && head[0] <= 0x73 &&
                                  (head[1] == 1 || head[1] == 2) && head[2] == 1 && head[3] == 0))
        return "a Stata .dta file: name it with the .dta extension";
    if (starts("%PDF"sv)) return "a PDF document: export the data as CSV";
    if (starts("\x1F\x8B"sv)) return "a gzip-compressed file: unpack it first";
    if (starts("\xFF\xFE\x00\x00"sv) || starts("\x00\x00\xFE\xFF"sv))
        return "UTF-32 text: save it as UTF-8 or UTF-16";
    if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv)) return "UTF-16 text, which this reader takes only decoded";
    return {};
}

// Why a header line holding a NUL byte is not text.
std::string nul_kind(std::string_view line) {
    std::size_t even = 0, odd = 0;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '\0') ++(i % 2 ? odd : even);
    if (line.size() >= 4 && (even == 0 || odd == 0) && (even + odd) * 2 >= line.size() - 1)
        return "UTF-16 text without a byte-order mark: save it as UTF-8, or as UTF-16 with one (Excel's \"Unicode "
               "text\")";
    return "a binary file (its first line holds NUL bytes): save the data as CSV";
}

}  // namespace

bool reader::refuse_binary() {
    while (end_ - begin_ < 11 && !eof_)
        if (!fill()) return false;
    // An archive's first entry names what it holds: read far enough to see
    // it (the same bytes whatever the block size).
    constexpr std::size_t archive_head = 512;
    if (end_ - begin_ >= 4 && std::memcmp(buf_.data() + begin_, "PK\x03\x04", 4) == 0)
        while (end_ - begin_ < archive_head && !eof_)
            if (!fill()) return false;
    const std::string kind =
        binary_kind({buf_.data() + begin_, std::min(end_ - begin_, archive_head)});
    if (kind.empty()) return true;
    fail(errc::binary_input, 0, 0, kind);
    return false;
}

// A first line "sep=X" (as a spreadsheet writes it, perhaps quoted) names
// the delimiter and is no part of the table.
bool reader::read_separator_line() {
    while (end_ - begin_ < 8 && !eof_)
        if (!fill()) return false;
    std::string_view at(buf_.data() + begin_, end_ - begin_);
    const bool quoted = !at.empty() && at[0] == '"';
    if (quoted) at.remove_prefix(1);
    if (at.size() < 5 || (at.substr(0, 4) != "sep=" && at.substr(0, 4) != "SEP=")) return true;
    const std::size_t n = 5 + (quoted && at.size() > 5 && at[5] == '"' ? 1 : 0);
    if (n < at.size() && at[n] != '\r' && at[n] != '\n') return true;  // not a line of its own
    const char named = at[4];
    if (named == '"' || named == '\r' || named == '\n') return true;
    sep_line_ = std::string(buf_.data() + begin_, (quoted ? 1 : 0) + n);
    // A delimiter given that the file's own line contradicts: one of the two
    // is wrong, and the line would be written again before the output.
    if (delimiter_ != 0 && delimiter_ != named) {
        const auto shown = [](char c) { return c == '\t' ? std::string("tab") : std::string(1, c); };
        fail(errc::usage, line_, 0,
             "--delimiter " + shown(delimiter_) + " contradicts the file's first line \"" + sep_line_ +
                 "\", which names " + shown(named) + ": leave out --delimiter (or correct that line)");
        return false;
    }
    if (delimiter_ == 0) delimiter_ = named;
    return skip_raw_lines(1);
}

// Skips n lines as they stand (a preamble or a row of units: quotes are not
// looked at).
bool reader::skip_raw_lines(std::size_t n, std::string* kept) {
    for (; n > 0; --n) {
        for (std::size_t p = begin_;;) {
            const char* const base = buf_.data();
            while (p < end_ && base[p] != '\n' && base[p] != '\r') ++p;
            if (p < end_ && (base[p] == '\n' || p + 1 < end_ || eof_)) {
                if (kept) kept->append(base + begin_, p - begin_).push_back('\n');
                if (base[p] == '\r' && p + 1 < end_ && base[p + 1] == '\n') ++p;
                begin_ = p + 1;
                break;
            }
            if (p == end_ && eof_) {
                if (kept && p > begin_) kept->append(base + begin_, p - begin_).push_back('\n');
                begin_ = end_;
                break;
            }
            const std::size_t scanned = p - begin_;
            if (!fill()) return false;
            p = begin_ + scanned;
        }
        ++line_;
    }
    return true;
}

// Refuses input that is not text; skips a byte-order mark, a "sep=" line
// and the lines asked for; and detects the delimiter when it is not given:
// reads on until the header line (up to a line ending outside quotes) is in
// the buffer, however the blocks fall.
bool reader::start() {
    started_ = true;
    if (!refuse_binary()) return false;
    if (end_ - begin_ >= 3 && std::memcmp(buf_.data() + begin_, "\xEF\xBB\xBF", 3) == 0) {
        begin_ += 3;
        bom_ = true;
    }
    if (!read_separator_line()) return false;
    if (!skip_raw_lines(options_.skip_lines)) return false;
    // Blank lines before the header are skipped here, so that the header
    // line is the one the delimiter is found in.
    for (;;) {
        while (end_ - begin_ < 2 && !eof_)
            if (!fill()) return false;
        const char* const at = buf_.data() + begin_;
        const std::size_t left = end_ - begin_;
        const std::size_t blank = left >= 1 && at[0] == '\n'                  ? 1
                                  : left >= 2 && at[0] == '\r' && at[1] == '\n' ? 2
                                  : left >= 1 && at[0] == '\r'                  ? 1
                                                                               : 0;
        if (blank == 0) break;
        begin_ += blank;
        ++line_;
    }
    if (delimiter_ != 0) return true;
    std::size_t scanned = 0;  // bytes after begin_ known to hold no line ending outside quotes
    bool quoted = false, field_start = true;
    for (;;) {
        const char* const base = buf_.data() + begin_;
        const std::size_t size = end_ - begin_;
        for (; scanned < size; ++scanned) {
            const char c = base[scanned];
            if (c == '"' && (quoted || field_start)) {
                quoted = !quoted;
                field_start = false;
                continue;
            }
            field_start = !quoted && std::find(std::begin(detected_delimiters), std::end(detected_delimiters), c) !=
                                         std::end(detected_delimiters);
            if ((c == '\n' || c == '\r') && !quoted) break;
        }
        if (scanned < size || eof_) {
            delimiter_ = detect_delimiter({base, scanned});
            return true;
        }
        if (!fill()) return false;
    }
}

bool reader::next(record& out, bool wait) {
    would_wait_ = false;
    if (error_) return false;
    if (!started_ && !start()) return false;
    for (;;) {
        if (skip_pending_ > 0) {  // a row of units, say
            if (!skip_raw_lines(skip_pending_, &after_header_)) return false;
            skip_pending_ = 0;
        }
        switch (scan_record(out)) {
            case scan::record:
                if (expected_fields_ == 0) {
                    if (out.raw.find('\0') != std::string_view::npos) {
                        fail(errc::binary_input, out.line, 0, nul_kind(out.raw));
                        return false;
                    }
                    expected_fields_ = out.field_count;
                    skip_pending_ = options_.skip_after_header;
                } else if (out.field_count != expected_fields_) {
                    fail(errc::wrong_field_count, out.line, 0,
                         std::to_string(out.field_count) + ", but the header has " +
                             std::to_string(expected_fields_));
                    return false;
                }
                return true;
            case scan::blank: continue;
            case scan::need_more:
                if (!wait) {
                    would_wait_ = true;
                    return false;
                }
                if (!fill()) return false;
                continue;
            case scan::end:
            case scan::failed: return false;
        }
    }
}

std::variant<table, error> read_buffer(std::string_view bytes, const std::string& file_name,
                                       reader_options options) {
    try {
        memory_source src(bytes);
        reader r(src, file_name, options);
        table t;
        record rec;
        std::string scratch;
        bool header = true;
        while (r.next(rec)) {
            std::vector<std::string> cells;
            cells.reserve(rec.fields.size());
            for (const field& f : rec.fields) cells.emplace_back(text(f, scratch));
            if (header) {
                t.header = std::move(cells);
                header = false;
            } else {
                t.rows.push_back(std::move(cells));
                t.lines.push_back(rec.line);
            }
        }
        if (r.failure()) return *r.failure();
        if (header) return file_error(errc::empty_input, file_name);
        return t;
    } catch (const std::bad_alloc&) {
        return file_error(errc::out_of_memory, file_name);
    }
}

}  // namespace tarvik::runner::csv
