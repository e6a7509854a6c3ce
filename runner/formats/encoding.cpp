/*
 * Turns UTF-16 or single-byte text into UTF-8, either as a stream read block by block or as a
 * string already in memory. The stream settles on a form at its first read, from up to four
 * leading bytes, and then either forwards reads to the input or serves them from a buffer of
 * decoded text. Both routes share the Windows-1252 table and the UTF-8 writer. Going back to an
 * earlier position rewinds the input and drops the state, so the text is decoded again.
 */
#include "formats/encoding.h"

#include "formats/dta/stata_names.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace tarvik::runner {

// Only 0x80 to 0x9F need the table; any other byte is its own code point, as in ISO 8859-1. Byte
// 0x80 takes c1[0], 0x20AC (the euro sign), and 0xE9 stays 0xE9.
char32_t cp1252_code_point(unsigned char byte) {
    static constexpr char16_t c1[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return byte >= 0x80 && byte < 0xA0 ? c1[byte - 0x80] : byte;
}

// Does not check cp: a surrogate would come out as three bytes, so the UTF-16 decoder refuses lone
// ones before it calls this. 0x20AC is written as 0xE2 0x82 0xAC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

enum class form { undecided, as_is, utf16le, utf16be, cp1252, latin1 };

// Decides the encoding from the first bytes, then hands out the input
// as it is or decoded into UTF-8, block by block.
class decoding_source final : public byte_source {
public:
    // With decode_single_byte off, single_byte_ becomes utf8 whatever e says, and decide() then
    // passes single-byte text through.
    decoding_source(byte_source& in, text_encoding e, bool decode_single_byte)
        : in_(in), single_byte_(decode_single_byte && e != text_encoding::utf8 ? e : text_encoding::utf8),
          origin_(in.seek(0, SEEK_CUR)) {}

    std::ptrdiff_t read(char* buf, std::size_t n) override {
        if (form_ == form::undecided && !decide()) return -1;
        // The head read by decide() has to go out first; after that an as_is source reads straight
        // into the caller's buffer.
        if (form_ == form::as_is && taken_ == pending_.size()) {
            const std::ptrdiff_t got = in_.read(buf, n);
            if (got > 0) position_ += got;
            return got;
        }
        // A loop, since a refill may decode nothing: a block of a single UTF-16 byte only lands in
        // carry_.
        while (pending_.size() == taken_) {
            if (done_) return 0;
            if (!refill()) return -1;
        }
        const std::size_t k = std::min(n, pending_.size() - taken_);
        std::memcpy(buf, pending_.data() + taken_, k);
        taken_ += k;
        position_ += static_cast<std::int64_t>(k);
        return static_cast<std::ptrdiff_t>(k);
    }

    std::string error_text() const override { return error_.empty() ? in_.error_text() : error_; }

    // Positions count the bytes handed out; a position behind the current
    // one is reached from the start again.
    std::int64_t seek(std::int64_t offset, int whence) override {
        // A position query fails too, so that another decoding_source built on this one finds out
        // it cannot seek.
        if (origin_ < 0) return -1;
        if (whence == SEEK_CUR && offset == 0) return position_;
        if (whence != SEEK_SET || offset < 0) return -1;
        // Output positions do not map to input offsets, as characters change length in decoding,
        // so the way back starts at origin_.
        if (offset < position_) {
            if (in_.seek(origin_, SEEK_SET) != origin_) return -1;
            reset();
        }
        char scratch[4096];
        while (position_ < offset) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(offset - position_, sizeof scratch));
            if (read(scratch, want) <= 0) return -1;
        }
        return position_;
    }

private:
    void reset() {
        form_ = form::undecided;
        pending_.clear();
        taken_ = 0;
        position_ = 0;
        consumed_ = 0;
        carry_.clear();
        done_ = false;
        error_.clear();
    }

    bool decide() {
        // Four bytes: UTF-32's byte-order marks begin like UTF-16's.
        std::string head;
        char b[4];
        while (head.size() < 4) {
            const std::ptrdiff_t got = in_.read(b, 4 - head.size());
            if (got < 0) return false;
            if (got == 0) break;
            head.append(b, static_cast<std::size_t>(got));
        }
        consumed_ = static_cast<std::int64_t>(head.size());
        using namespace std::string_view_literals;
        const std::string_view h = head;
        // The sv suffix gives the literals their full length; as plain C strings they would end at
        // the first zero byte.
        const bool utf32 = h.substr(0, 4) == "\xFF\xFE\0\0"sv || h.substr(0, 4) == "\0\0\xFE\xFF"sv;
        if (!utf32 && (h.substr(0, 2) == "\xFF\xFE"sv || h.substr(0, 2) == "\xFE\xFF"sv)) {
            form_ = head[0] == '\xFF' ? form::utf16le : form::utf16be;
            // The byte-order mark becomes UTF-8's, so that the output says
            // its encoding as the input did.
            pending_ = "\xEF\xBB\xBF";
            // Bytes after the mark go through the next refill: from FF FE 41 00, carry_ gets 41 00
            // while consumed_ is 4, so refill() puts bytes[0] at offset 2.
            carry_ = head.substr(2);
            return true;
        }
        // UTF-32 passes as it is, for the reader to refuse by its name.
        if (utf32) {
            form_ = form::as_is;
            pending_ = head;
            return true;
        }
        if (single_byte_ == text_encoding::utf8) {
            form_ = form::as_is;
            pending_ = head;
            return true;
        }
        // Set before the call below, which chooses its decoding by form_.
        form_ = single_byte_ == text_encoding::cp1252 ? form::cp1252 : form::latin1;
        append_single_bytes(head);
        return true;
    }

    void append_single_bytes(std::string_view bytes) {
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            append_utf8(pending_, form_ == form::cp1252 ? cp1252_code_point(b) : b);
        }
    }

    bool refill() {
        pending_.erase(0, taken_);
        taken_ = 0;
        char raw[1 << 16];
        const std::ptrdiff_t got = in_.read(raw, sizeof raw);
        if (got < 0) return false;
        if (got == 0) done_ = true;
        // Has to be computed before consumed_ grows and carry_ is emptied.
        const std::int64_t first = consumed_ - static_cast<std::int64_t>(carry_.size());  // of bytes[0]
        consumed_ += got;
        std::string bytes = std::move(carry_);
        bytes.append(raw, static_cast<std::size_t>(got));
        carry_.clear();
        if (form_ == form::cp1252 || form_ == form::latin1) {
            append_single_bytes(bytes);
            return true;
        }
        // An empty read still decodes, so that bytes left in carry_ at the end are reported.
        return decode_utf16(bytes, first, got == 0);
    }

    // bytes[0] is the input's byte at `first` (from 0).
    bool decode_utf16(const std::string& bytes, std::int64_t first, bool at_end) {
        const bool le = form_ == form::utf16le;
        const auto unit = [&](std::size_t at) {
            const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
            return static_cast<char32_t>(le ? a | (b << 8) : (a << 8) | b);
        };
        std::size_t i = 0;
        while (i + 1 < bytes.size()) {
            const char32_t u = unit(i);
            if (u >= 0xD800 && u <= 0xDBFF) {
                // A high surrogate without all four bytes of its pair waits in carry_, which thus
                // holds at most three bytes.
                if (i + 3 >= bytes.size()) {
                    if (at_end) return fail(first + static_cast<std::int64_t>(i));
                    break;  // its pair in the next block
                }
                const char32_t v = unit(i + 2);
                if (v < 0xDC00 || v > 0xDFFF) return fail(first + static_cast<std::int64_t>(i));
                // The pair 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                append_utf8(pending_, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                i += 4;
                continue;
            }
            if (u >= 0xDC00 && u <= 0xDFFF) return fail(first + static_cast<std::int64_t>(i));
            append_utf8(pending_, u);
            i += 2;
        }
        carry_ = bytes.substr(i);
        if (at_end && !carry_.empty()) return fail(first + static_cast<std::int64_t>(i));
        return true;
    }

    bool fail(std::int64_t byte) {
        // Offsets count from 0, the message from 1: FF FE 41 00 42 fails at offset 4 and names
        // byte 5.
        error_ = "not UTF-16 text at byte " + std::to_string(byte + 1) +
                 " (an unpaired surrogate, or an odd byte at the end); save the file again as Unicode text or UTF-8";
        return false;
    }

    // Not owned: the input has to outlive this source, and reading or seeking it elsewhere would
    // upset the counts here.
    byte_source& in_;
    const text_encoding single_byte_;  // utf8: single-byte text left as it is
    const std::int64_t origin_;            // where the input began, or -1 when it cannot seek
    form form_ = form::undecided;
    std::string pending_;        // decoded, not yet handed out from taken_
    std::size_t taken_ = 0;
    std::int64_t position_ = 0;  // bytes handed out
    std::int64_t consumed_ = 0;  // input bytes read
    std::string carry_;          // input bytes of a unit or pair cut by a block's end
    bool done_ = false;
    std::string error_;
};

}  // namespace

std::unique_ptr<byte_source> decoded(byte_source& in, text_encoding encoding, bool decode_single_byte) {
    return std::make_unique<decoding_source>(in, encoding, decode_single_byte);
}

// All or nothing: one malformed sequence has every byte decoded singly, including those that were
// good UTF-8. In latin1, E9 becomes C3 A9, while C3 A9 is valid UTF-8 already and stays.
std::string utf8_text(std::string_view text, text_encoding encoding) {
    if (encoding == text_encoding::utf8 || is_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        append_utf8(out, encoding == text_encoding::cp1252 ? cp1252_code_point(u) : char32_t{u});
    }
    return out;
}

}  // namespace tarvik::runner
