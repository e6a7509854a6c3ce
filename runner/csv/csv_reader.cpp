#include "csv/csv_reader.h"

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
    bool quoted = false;
    for (const char c : header_line) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        for (std::size_t i = 0; i < std::size(detected_delimiters); ++i)
            if (c == detected_delimiters[i]) ++counts[i];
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

namespace {

constexpr std::uint64_t ones = 0x0101010101010101u, low7 = 0x7f7f7f7f7f7f7f7fu;

// The high bit of each byte of w that equals the byte of `pattern` (the byte
// repeated eight times), exactly: no carry runs from one byte to the next.
inline std::uint64_t bytes_equal(std::uint64_t w, std::uint64_t pattern) {
    const std::uint64_t x = w ^ pattern;
    return ~(((x & low7) + low7) | x | low7);
}

inline std::size_t byte_index(std::uint64_t bit_mask) { return static_cast<std::size_t>(__builtin_ctzll(bit_mask)) / 8; }

}  // namespace

// A record without quotes, scanned eight bytes at a time: its line ending,
// and the delimiters before it, found in one pass; the first field_limit_
// fields located, the rest only counted. Any quote before the line ending,
// or a line ending not within the bytes read, leaves the record to
// scan_record's general path (plain is false, nothing consumed).
reader::scan reader::scan_plain_record(record& out, bool& plain) {
    plain = false;
    if constexpr (std::endian::native != std::endian::little) return scan::need_more;
    const char* const base = buf_.data();
    const std::uint64_t delimiters = ones * static_cast<unsigned char>(delimiter_);
    const std::uint64_t line_ends = ones * static_cast<unsigned char>('\n');
    const std::uint64_t quotes = ones * static_cast<unsigned char>('"');
    out.fields.clear();
    std::size_t ended = 0;  // fields ended by a delimiter so far
    std::size_t field_start = begin_;
    std::size_t q = begin_;
    const auto end_fields = [&](std::uint64_t found) {
        for (; found != 0; found &= found - 1) {
            const std::size_t at = q + byte_index(found);
            if (out.fields.size() < field_limit_) out.fields.push_back(field{{base + field_start, at - field_start}, false, false});
            field_start = at + 1;
            ++ended;
        }
    };
    for (;; q += 8) {
        if (end_ - q < 8) return scan::need_more;
        std::uint64_t w;
        std::memcpy(&w, base + q, 8);
        const std::uint64_t nl = bytes_equal(w, line_ends);
        const std::uint64_t before = nl ? (nl & (~nl + 1)) - 1 : ~std::uint64_t{0};
        if (bytes_equal(w, quotes) & before) return scan::need_more;
        const std::uint64_t found = bytes_equal(w, delimiters) & before;
        if (out.fields.size() < field_limit_)
            end_fields(found);
        else  // past the fields located: only counted
            ended += static_cast<std::size_t>(__builtin_popcountll(found));
        if (nl == 0) continue;
        const std::size_t line_end = q + byte_index(nl);
        std::size_t record_end = line_end;
        if (record_end > begin_ && base[record_end - 1] == '\r') --record_end;
        if (out.fields.size() < field_limit_)
            out.fields.push_back(field{{base + field_start, record_end - field_start}, false, false});
        out.field_count = ended + 1;
        out.raw = {base + begin_, record_end - begin_};
        out.line = line_;
        begin_ = line_end + 1;
        ++line_;
        plain = true;
        return out.raw.empty() ? scan::blank : scan::record;
    }
}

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
    const scan fast = scan_plain_record(out, plain);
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
                line += std::count(base + p, base + qi, '\n');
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
                const bool crlf_or_cr_at_end = base[p] == '\r' && (p + 1 == end || base[p + 1] == '\n');
                if (base[p] == '\r' && p + 1 == end && !eof_) return scan::need_more;
                if (!crlf_or_cr_at_end) {
                    fail(errc::bad_quote, line, column, "text after the closing quote");
                    return scan::failed;
                }
            }
            f.raw = {base + start, p - start};
        } else {
            for (;; ++p) {
                if (p == end) {
                    if (!eof_) return scan::need_more;
                    break;
                }
                const char c = base[p];
                if (c == delimiter_ || c == '\n') break;
                if (c == '"') {
                    fail(errc::bad_quote, line, column, "a quote inside an unquoted field");
                    return scan::failed;
                }
                if (c == '\r') {  // a line ending if LF or the end follows, else data
                    if (p + 1 == end && !eof_) return scan::need_more;
                    if (p + 1 == end || base[p + 1] == '\n') break;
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

// Skips a byte-order mark, and detects the delimiter when it is not given:
// reads on until the header line (up to a line ending outside quotes) is in
// the buffer, however the blocks fall.
bool reader::start() {
    started_ = true;
    while (end_ - begin_ < 3 && !eof_)
        if (!fill()) return false;
    if (end_ - begin_ >= 3 && std::memcmp(buf_.data() + begin_, "\xEF\xBB\xBF", 3) == 0) {
        begin_ += 3;
        bom_ = true;
    }
    // Blank lines before the header are skipped here, so that the header
    // line is the one the delimiter is found in.
    for (;;) {
        while (end_ - begin_ < 2 && !eof_)
            if (!fill()) return false;
        const char* const at = buf_.data() + begin_;
        const std::size_t left = end_ - begin_;
        const std::size_t blank = left >= 1 && at[0] == '\n' ? 1 : left >= 2 && at[0] == '\r' && at[1] == '\n' ? 2 : 0;
        if (blank == 0) break;
        begin_ += blank;
        ++line_;
    }
    if (delimiter_ != 0) return true;
    std::size_t scanned = 0;  // bytes after begin_ known to hold no line ending outside quotes
    bool quoted = false;
    for (;;) {
        const char* const base = buf_.data() + begin_;
        const std::size_t size = end_ - begin_;
        for (; scanned < size; ++scanned) {
            const char c = base[scanned];
            if (c == '"') quoted = !quoted;
            if (c == '\n' && !quoted) break;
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
        switch (scan_record(out)) {
            case scan::record:
                if (expected_fields_ == 0) {
                    expected_fields_ = out.field_count;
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
