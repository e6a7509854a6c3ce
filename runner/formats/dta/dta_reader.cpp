// Reading a .dta file chunk by chunk: ReadStat parses it through I/O
// handlers over a seekable byte source. A first parse, without a value
// handler, reports the variables and the value labels and skips the data;
// then each chunk is one more parse of a window of observations (ReadStat's
// row offset and row limit), so no more than one chunk's values are held.
#include <readstat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>

#include "formats/dta/dta.h"
#include "common/numbers.h"

namespace tarvik::runner::dta {
namespace {

// ReadStat's I/O over the byte source.
struct source_file {
    byte_source& in;
    bool failed = false;  // the source's own read error, not ReadStat's
    // A seek past the end, or a read that found fewer bytes than ReadStat
    // asked for, other than one that found none where the next value-label
    // table's length would be:
    // in a file before format 117, whose value labels run to its end, that
    // is a file cut short, which ReadStat takes for the end of the labels.
    bool torn = false;
};

// Each parse starts at the start of the file.
int io_open(const char*, void* ctx) { return static_cast<source_file*>(ctx)->in.seek(0, SEEK_SET) == 0 ? 0 : -1; }
int io_close(void*) { return 0; }

readstat_off_t io_seek(readstat_off_t offset, readstat_io_flags_t whence, void* ctx) {
    auto& f = *static_cast<source_file*>(ctx);
    const int how = whence == READSTAT_SEEK_CUR ? SEEK_CUR : whence == READSTAT_SEEK_END ? SEEK_END : SEEK_SET;
    const std::int64_t at = f.in.seek(static_cast<std::int64_t>(offset), how);
    if (at < 0) f.torn = true;  // past the end: the file is shorter than its layout
    return static_cast<readstat_off_t>(at);
}

ssize_t io_read(void* buf, size_t nbyte, void* ctx) {
    auto& f = *static_cast<source_file*>(ctx);
    auto* p = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < nbyte) {
        const std::ptrdiff_t got = f.in.read(p + done, nbyte - done);
        if (got < 0) {
            f.failed = true;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    if (done < nbyte && !(done == 0 && nbyte == sizeof(std::int32_t))) f.torn = true;
    return static_cast<ssize_t>(done);
}

readstat_error_t io_update(long, readstat_progress_handler, void*, void*) { return READSTAT_OK; }

// What one parse fills: the metadata (first parse) or a chunk (the others).
struct parse {
    dataset* data = nullptr;
    chunk* out = nullptr;
    std::size_t expected_rows = 0;  // a window's observation count
    std::string readstat_messages;
    // The width of the file's value-label-name field, by its release; set
    // from the header before any variable is reported.
    std::size_t label_name_width = 129;
    bool out_of_memory = false;
    bool changed = false;  // a window's header differs from the first parse's
    bool count_out_of_range = false;  // ReadStat's observation count went negative
    int release = 0;
    std::vector<std::size_t>* widths = nullptr;  // measuring: each string variable's longest value
};

// Runs a callback's body; an allocation failure aborts the parse instead of
// unwinding through ReadStat's C frames.
template <class Body>
int guarded(void* ctx, Body body) {
    auto& p = *static_cast<parse*>(ctx);
    try {
        return body(p);
    } catch (const std::bad_alloc&) {
        p.out_of_memory = true;
        return READSTAT_HANDLER_ABORT;
    }
}

storage storage_of(readstat_type_t type) {
    switch (type) {
        case READSTAT_TYPE_INT8: return storage::int8;
        case READSTAT_TYPE_INT16: return storage::int16;
        case READSTAT_TYPE_INT32: return storage::int32;
        case READSTAT_TYPE_FLOAT: return storage::float32;
        case READSTAT_TYPE_DOUBLE: return storage::float64;
        case READSTAT_TYPE_STRING: return storage::string;
        case READSTAT_TYPE_STRING_REF: return storage::long_string;
    }
    return storage::float64;
}

double host_value(readstat_value_t value) {
    if (readstat_value_is_tagged_missing(value)) {
        const char tag = readstat_value_tag(value);
        return tag >= 'a' && tag <= 'z' ? tagged_missing(tag) : system_missing;
    }
    if (readstat_value_is_system_missing(value)) return system_missing;
    const double v = readstat_double_value(value);
    return std::isfinite(v) ? v : system_missing;
}

int on_metadata(readstat_metadata_t* metadata, void* ctx) {
    return guarded(ctx, [&](parse& p) {
        const int rows = readstat_get_row_count(metadata);
        if (!p.data) {
            // A window: the same variables, and the rows asked for.
            const auto vars = static_cast<std::size_t>(std::max(readstat_get_var_count(metadata), 0));
            p.changed = rows < 0 || static_cast<std::size_t>(rows) != p.expected_rows ||
                        vars != p.out->numbers.size();
            return p.changed ? READSTAT_HANDLER_ABORT : READSTAT_HANDLER_OK;
        }
        if (const char* label = readstat_get_file_label(metadata)) p.data->file_label = label;
        const int release = readstat_get_file_format_version(metadata);
        p.release = release;
        p.label_name_width = release < 110 ? 9 : release < 118 ? 33 : 129;
        if (rows < 0) {
            p.count_out_of_range = true;
            return READSTAT_HANDLER_ABORT;
        }
        p.data->rows = static_cast<std::size_t>(rows);
        const time_t stamp = readstat_get_modified_time(metadata);
        p.data->time_stamp = stamp > 0 ? static_cast<std::int64_t>(stamp) : -1;
        return READSTAT_HANDLER_OK;
    });
}

int on_variable(int, readstat_variable_t* variable, const char* val_labels, void* ctx) {
    return guarded(ctx, [&](parse& p) {
        column c;
        // A damaged file can leave a variable without a name (null from ReadStat).
        if (const char* name = readstat_variable_get_name(variable)) c.name = name;
        if (const char* label = readstat_variable_get_label(variable)) c.label = label;
        if (const char* format = readstat_variable_get_format(variable)) c.format = format;
        // ReadStat hands over the value-label name as it lies in the file's
        // fixed-width field, which a damaged file can fill without a
        // terminating NUL: read no further than the field.
        if (val_labels) c.value_labels.assign(val_labels, strnlen(val_labels, p.label_name_width));
        c.type = storage_of(readstat_variable_get_type(variable));
        c.string_width = readstat_variable_get_storage_width(variable);
        // ReadStat reports a long string (strL) as a string of no fixed width,
        // and a fixed one's width with room for a terminating NUL (str3 as
        // 4), which a variable written again at that width would gain on
        // every pass.
        if (c.type == storage::string && c.string_width == 0) c.type = storage::long_string;
        if (c.type == storage::string && c.string_width > 1) --c.string_width;
        p.data->columns.push_back(std::move(c));
        return READSTAT_HANDLER_OK;
    });
}

int on_value(int obs_index, readstat_variable_t* variable, readstat_value_t value, void* ctx) {
    return guarded(ctx, [&](parse& p) {
        chunk& out = *p.out;
        const int index = readstat_variable_get_index(variable);
        if (obs_index < 0 || static_cast<std::size_t>(obs_index) >= out.rows || index < 0 ||
            static_cast<std::size_t>(index) >= out.numbers.size())
            return READSTAT_HANDLER_ABORT;
        const auto obs = static_cast<std::size_t>(obs_index);
        const auto j = static_cast<std::size_t>(index);
        if (!out.strings[j].empty()) {
            const char* s = readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING
                                ? readstat_string_value(value)
                                : nullptr;
            out.strings[j][obs].assign(s ? s : "");
        } else if (!out.numbers[j].empty()) {
            out.numbers[j][obs] = readstat_value_type_class(value) == READSTAT_TYPE_CLASS_NUMERIC
                                      ? host_value(value)
                                      : system_missing;
        }
        return READSTAT_HANDLER_OK;
    });
}

// Measures each string variable's longest value as ReadStat hands it over,
// in UTF-8: a file before format 118 holds its text in a one-byte encoding,
// which ReadStat converts, so that a value that fills its width in the file
// may be longer once converted.
int measure_value(int, readstat_variable_t* variable, readstat_value_t value, void* ctx) {
    return guarded(ctx, [&](parse& p) {
        const int index = readstat_variable_get_index(variable);
        if (index < 0 || static_cast<std::size_t>(index) >= p.widths->size()) return READSTAT_HANDLER_ABORT;
        if (readstat_value_type_class(value) != READSTAT_TYPE_CLASS_STRING) return READSTAT_HANDLER_OK;
        const char* s = readstat_string_value(value);
        std::size_t& w = (*p.widths)[static_cast<std::size_t>(index)];
        if (s) w = std::max(w, std::strlen(s));
        return READSTAT_HANDLER_OK;
    });
}

int on_value_label(const char* val_labels, readstat_value_t value, const char* label, void* ctx) {
    return guarded(ctx, [&](parse& p) {
        auto& sets = p.data->label_sets;
        auto it =
            std::find_if(sets.begin(), sets.end(), [&](const label_set& s) { return s.name == val_labels; });
        if (it == sets.end()) it = sets.insert(sets.end(), label_set{val_labels, {}});
        if (readstat_value_type_class(value) != READSTAT_TYPE_CLASS_NUMERIC) return READSTAT_HANDLER_OK;
        it->labels.push_back({host_value(value), label ? label : ""});
        return READSTAT_HANDLER_OK;
    });
}

// A window's variables and value labels, read again with it: ignored.
// (ReadStat 1.1.8 crashes on a parse with a value handler and no variable
// handler.)
int skip_variable(int, readstat_variable_t*, const char*, void*) { return READSTAT_HANDLER_OK; }
int skip_value_label(const char*, readstat_value_t, const char*, void*) { return READSTAT_HANDLER_OK; }

void on_error(const char* text, void* ctx) {
    guarded(ctx, [&](parse& p) {
        if (!p.readstat_messages.empty()) p.readstat_messages += "; ";
        std::string_view t = text;
        while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.remove_suffix(1);
        p.readstat_messages += t;
        return READSTAT_HANDLER_OK;
    });
}

// ---- what the reader checks of the file's layout itself --------------------
//
// ReadStat keeps the observation count in an int, reads a long string
// (strL) up to its terminating NUL whatever length the file gives it, and
// takes a file cut short inside its value labels for one that ends there.
// These checks read the few fields concerned before ReadStat parses the file.

// n bytes at offset as an unsigned integer of the file's byte order; false
// when the file is shorter.
bool read_uint(byte_source& in, std::int64_t offset, std::size_t n, bool big_endian, std::uint64_t& out) {
    unsigned char b[8] = {};
    if (n > sizeof b || in.seek(offset, SEEK_SET) != offset) return false;
    std::size_t done = 0;
    while (done < n) {
        const std::ptrdiff_t got = in.read(reinterpret_cast<char*>(b) + done, n - done);
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    out = 0;
    for (std::size_t i = 0; i < n; ++i) out |= std::uint64_t{b[big_endian ? n - 1 - i : i]} << (8 * i);
    return true;
}

std::string read_text(byte_source& in, std::int64_t offset, std::size_t n) {
    std::string out(n, '\0');
    if (in.seek(offset, SEEK_SET) != offset) return {};
    std::size_t done = 0;
    while (done < n) {
        const std::ptrdiff_t got = in.read(out.data() + done, n - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    out.resize(done);
    return out;
}

// Walks the header's fields in their fixed order: each tag must be where
// the format puts it (text inside a field, a label say, is never taken for
// a tag).
struct header_cursor {
    const std::string& head;
    std::size_t at = 0;
    bool ok = true;
    // Steps over the tag, if it is here.
    void tag(std::string_view t) { ok = ok && text(t.size()) == t; }
    // Steps over n bytes of a field, and gives their offset.
    std::size_t field(std::size_t n) {
        const std::size_t was = at;
        at += n;
        ok = ok && at <= head.size();
        return was;
    }
    // Steps over n bytes of a field, and gives them (none past the end).
    std::string_view text(std::size_t n) {
        const std::size_t was = field(n);
        return ok ? std::string_view(head).substr(was, n) : std::string_view();
    }
    // A length of n bytes in the file's byte order.
    std::size_t length(std::size_t n, bool big) {
        const std::size_t was = field(n);
        std::size_t v = 0;
        for (std::size_t i = 0; ok && i < n; ++i)
            v |= std::size_t{static_cast<unsigned char>(head[was + (big ? n - 1 - i : i)])} << (8 * i);
        return v;
    }
};

constexpr std::uint64_t max_observations = 0x7fffffff;  // what ReadStat can count

std::optional<std::string> observations_out_of_range(std::uint64_t n) {
    if (n <= max_observations) return std::nullopt;
    return "observation count out of range: the header gives " + std::to_string(n) + ", at most " +
           std::to_string(max_observations) + " can be read";
}

// Format 117 and later: tags, and a map of the file's sections.
// The header of a file of format 117 and later, up to its map: the release
// (0 when it is none of 117, 118, 119, or the header is not as the format
// lays it out), the byte order, and where the observation count and the map
// are.
struct tagged_header {
    int release = 0;
    bool big = false;
    std::size_t count_at = 0;
    std::int64_t map_at = 0;
};

tagged_header tagged_header_of(const std::string& head) {
    header_cursor h{head};
    h.tag("<stata_dta><header><release>");
    const std::string_view digits = h.text(3);
    const int release = digits == "117" ? 117 : digits == "118" ? 118 : digits == "119" ? 119 : 0;
    h.tag("</release><byteorder>");
    const bool big = h.text(3) == "MSF";
    h.tag("</byteorder><K>");
    h.field(release >= 119 ? 4 : 2);
    h.tag("</K><N>");
    tagged_header out;
    out.count_at = h.field(release >= 118 ? 8 : 4);
    h.tag("</N><label>");
    h.field(h.length(release >= 118 ? 2 : 1, big));
    h.tag("</label><timestamp>");
    h.field(h.length(1, big));
    h.tag("</timestamp></header><map>");
    if (!h.ok || release == 0) return {};
    out.release = release;
    out.big = big;
    out.map_at = static_cast<std::int64_t>(h.at);
    return out;
}

std::optional<std::string> tagged_layout_damage(byte_source& in, const std::string& head, std::int64_t size) {
    const tagged_header th = tagged_header_of(head);
    if (th.release == 0) return std::nullopt;  // ReadStat's to refuse
    const int release = th.release;
    const bool big = th.big;
    const std::size_t count_at = th.count_at;
    const std::int64_t map_at = th.map_at;
    std::uint64_t n = 0;
    if (!read_uint(in, static_cast<std::int64_t>(count_at), release >= 118 ? 8 : 4, big, n)) return std::nullopt;
    if (auto e = observations_out_of_range(n)) return e;
    // The map: where each section starts, the closing tag and the end.
    std::uint64_t map[14] = {};
    for (std::size_t k = 0; k < std::size(map); ++k)
        if (!read_uint(in, map_at + static_cast<std::int64_t>(8 * k), 8, big, map[k])) return std::nullopt;
    const auto end = static_cast<std::uint64_t>(size);
    if (map[13] != end || map[12] + 12 != end || read_text(in, size - 12, 12) != "</stata_dta>")
        return "the file is cut short or damaged: it has " + std::to_string(size) + " bytes, its map gives " +
               std::to_string(map[13]) + ", and it must end with </stata_dta>";
    // The long strings: "GSO", v, o, type, length, then as many bytes; a
    // string of type 130 ends in its NUL.
    if (map[10] >= map[11] || map[11] > end || read_text(in, static_cast<std::int64_t>(map[10]), 7) != "<strls>")
        return std::nullopt;
    const std::size_t o_size = release >= 118 ? 8 : 4;
    auto at = static_cast<std::int64_t>(map[10] + 7);
    while (read_text(in, at, 3) == "GSO") {
        const std::int64_t type_at = at + 3 + 4 + static_cast<std::int64_t>(o_size);
        std::uint64_t type = 0, length = 0;
        if (!read_uint(in, type_at, 1, big, type) || !read_uint(in, type_at + 1, 4, big, length)) break;
        const std::int64_t data_at = type_at + 5;
        if (static_cast<std::uint64_t>(data_at) + length > map[11])
            return "a long string (strL) at byte " + std::to_string(at) + " runs past the end of its section";
        if (type == 130 && (length == 0 || read_text(in, data_at + static_cast<std::int64_t>(length) - 1, 1) !=
                                               std::string(1, '\0')))
            return "a long string (strL) at byte " + std::to_string(at) +
                   " does not end in the NUL its length says it has";
        at = data_at + static_cast<std::int64_t>(length);
    }
    return std::nullopt;
}

// The variables' characteristics of a file of format 117 and later, which
// ReadStat's parser reads past (it hands over the dataset's notes alone):
// each <ch> entry of the characteristics section is a 4-byte length, the
// variable's name and the characteristic's in fields of 33 bytes (117) or
// 129 (118, 119), then the text, ended by its NUL. A file of an earlier
// format, or whose header or section is not as the format lays it out,
// gives none (ReadStat refuses what it cannot read); the dataset's own
// characteristics (_dta) are not a variable's.
void read_characteristics(byte_source& in, dataset& d) {
    const tagged_header th = tagged_header_of(read_text(in, 0, 1024));
    if (th.release == 0) return;
    const int release = th.release;
    const bool big = th.big;
    std::uint64_t from = 0, to = 0;
    const std::int64_t map_at = th.map_at;
    if (!read_uint(in, map_at + 8 * 8, 8, big, from) || !read_uint(in, map_at + 9 * 8, 8, big, to)) return;
    // Characteristics are short (a note, a set's name); a section larger
    // than this is read past.
    constexpr std::uint64_t most = std::uint64_t{16} << 20;
    if (to <= from || to - from > most) return;
    const std::string section = read_text(in, static_cast<std::int64_t>(from), static_cast<std::size_t>(to - from));
    header_cursor s{section};
    s.tag("<characteristics>");
    const std::size_t name_bytes = release >= 118 ? 129 : 33;
    const auto field_text = [](std::string_view f) { return std::string(f.substr(0, f.find('\0'))); };
    while (s.ok && section.compare(s.at, 4, "<ch>") == 0) {
        s.tag("<ch>");
        const std::size_t length = s.length(4, big);
        if (!s.ok || length < 2 * name_bytes || length > section.size() - s.at) return;
        const std::string variable = field_text(s.text(name_bytes));
        const std::string key = field_text(s.text(name_bytes));
        const std::string value = field_text(s.text(length - 2 * name_bytes));
        s.tag("</ch>");
        if (!s.ok) return;
        for (column& c : d.columns)
            if (c.name == variable) c.characteristics.emplace_back(key, value);
    }
}

// Damage in the file's layout that ReadStat would pass over, as the
// message's text; nothing when the layout is sound or not recognised (then
// ReadStat parses it, and refuses what it cannot read).
std::optional<std::string> layout_damage(byte_source& in) {
    const std::int64_t size = in.seek(0, SEEK_END);
    if (size < 0) return std::nullopt;
    const std::string head = read_text(in, 0, 1024);
    if (head.rfind("<stata_dta>", 0) == 0) return tagged_layout_damage(in, head, size);
    // Formats 104 to 115: the release, the byte order (1 most significant
    // byte first), then the variable count (2 bytes) and the observation
    // count (4 bytes, unsigned).
    if (head.size() < 10 || static_cast<unsigned char>(head[0]) < 104 || static_cast<unsigned char>(head[0]) > 115)
        return std::nullopt;
    std::uint64_t n = 0;
    if (!read_uint(in, 6, 4, head[1] == 1, n)) return std::nullopt;
    return observations_out_of_range(n);
}

struct parser_guard {
    readstat_parser_t* p;
    ~parser_guard() { readstat_parser_free(p); }
};

class chunk_reader final : public reader {
public:
    chunk_reader(byte_source& in, std::string file_name) : file_{in}, file_name_(std::move(file_name)) {}

    // The first parse: the metadata, and no values.
    std::optional<error> read_metadata() {
        if (auto why = layout_damage(file_.in)) return file_error(errc::bad_dta, file_name_, *why);
        parse p;
        p.data = &data_;
        if (auto e = run(p, [](readstat_parser_t* rp) {
                readstat_set_metadata_handler(rp, on_metadata);
                readstat_set_variable_handler(rp, on_variable);
                readstat_set_value_label_handler(rp, on_value_label);
            }))
            return e;
        if (p.release < 117 && file_.torn)
            return file_error(errc::bad_dta, file_name_, "the file is cut short inside its value labels");
        if (p.release < 118)
            if (auto e = measure_strings()) return e;
        if (p.release >= 117) read_characteristics(file_.in, data_);
        // A dataset without variables has no observations; and every value
        // takes at least a byte of the file, so a header that claims more
        // observations than that is damaged.
        if (data_.columns.empty()) data_.rows = 0;
        const std::int64_t size = file_.in.seek(0, SEEK_END);
        if (size >= 0 && data_.rows > static_cast<std::size_t>(size) / std::max<std::size_t>(data_.columns.size(), 1))
            return file_error(errc::bad_dta, file_name_,
                              "the header gives " + std::to_string(data_.rows) + " observations, more than its " +
                                  std::to_string(size) + " bytes can hold");
        std::size_t row_bytes = 0;
        for (const column& c : data_.columns)
            row_bytes += c.is_string() ? sizeof(std::string) + (c.type == storage::long_string ? 256 : c.string_width)
                                       : sizeof(double);
        budget_rows_ = std::max<std::size_t>(1, chunk_bytes / std::max<std::size_t>(row_bytes, 1));
        return std::nullopt;
    }

    const dataset& metadata() const override { return data_; }

    bool next(std::size_t max_rows, chunk& out, std::optional<error>& failure) override {
        try {
            const std::size_t rows = std::min({std::max<std::size_t>(max_rows, 1), budget_rows_, data_.rows - next_});
            if (rows == 0) return false;
            // Room for every value of the window, which ReadStat fills.
            const std::size_t n = data_.columns.size();
            out.first = next_;
            out.rows = rows;
            out.numbers.resize(n);
            out.strings.resize(n);
            for (std::size_t j = 0; j < n; ++j) {
                if (data_.columns[j].is_string()) {
                    out.numbers[j].clear();
                    out.strings[j].resize(rows);
                    for (std::string& s : out.strings[j]) s.clear();
                } else {
                    out.strings[j].clear();
                    out.numbers[j].assign(rows, system_missing);
                }
            }
            parse p;
            p.out = &out;
            p.expected_rows = rows;
            const long offset = static_cast<long>(next_);
            const long limit = static_cast<long>(rows);
            if (auto e = run(p, [&](readstat_parser_t* rp) {
                    readstat_set_metadata_handler(rp, on_metadata);
                    readstat_set_value_handler(rp, on_value);
                    readstat_set_variable_handler(rp, skip_variable);
                    readstat_set_value_label_handler(rp, skip_value_label);
                    if (offset > 0) readstat_set_row_offset(rp, offset);
                    readstat_set_row_limit(rp, limit);
                })) {
                failure = std::move(e);
                return false;
            }
            next_ += rows;
            return true;
        } catch (const std::bad_alloc&) {
            failure = file_error(errc::out_of_memory, file_name_);
            return false;
        }
    }

private:
    // One parse of the file, with the handlers that setup adds; its error.
    template <class Setup>
    std::optional<error> run(parse& p, Setup setup) {
        readstat_parser_t* rp = readstat_parser_init();
        if (!rp) throw std::bad_alloc();
        parser_guard guard{rp};
        readstat_set_open_handler(rp, io_open);
        readstat_set_close_handler(rp, io_close);
        readstat_set_seek_handler(rp, io_seek);
        readstat_set_read_handler(rp, io_read);
        readstat_set_update_handler(rp, io_update);
        readstat_set_io_ctx(rp, &file_);
        readstat_set_error_handler(rp, on_error);
        setup(rp);
        file_.torn = false;
        const readstat_error_t rc = readstat_parse_dta(rp, file_name_.c_str(), &p);
        if (p.out_of_memory) throw std::bad_alloc();
        if (p.count_out_of_range)
            return file_error(errc::bad_dta, file_name_, "observation count out of range");
        if (file_.failed) return file_error(errc::cannot_read_input, file_name_, file_.in.error_text());
        if (p.changed) return file_error(errc::bad_dta, file_name_, "the file changed while it was read");
        if (rc == READSTAT_OK) return std::nullopt;
        std::string why = readstat_error_message(rc);
        if (!p.readstat_messages.empty()) why += " (" + p.readstat_messages + ")";
        return file_error(errc::bad_dta, file_name_, why);
    }

    // A file before format 118: each string variable as wide as its longest
    // value once converted to UTF-8, if that is wider than the file's width.
    std::optional<error> measure_strings() {
        if (std::none_of(data_.columns.begin(), data_.columns.end(),
                         [](const column& c) { return c.type == storage::string; }))
            return std::nullopt;
        std::vector<std::size_t> widths(data_.columns.size(), 0);
        parse p;
        p.widths = &widths;
        if (auto e = run(p, [](readstat_parser_t* rp) {
                readstat_set_value_handler(rp, measure_value);
                readstat_set_variable_handler(rp, skip_variable);
                readstat_set_value_label_handler(rp, skip_value_label);
            }))
            return e;
        for (std::size_t j = 0; j < widths.size(); ++j)
            if (data_.columns[j].type == storage::string)
                data_.columns[j].string_width = std::max(data_.columns[j].string_width, widths[j]);
        return std::nullopt;
    }

    source_file file_;
    std::string file_name_;
    dataset data_;
    std::size_t budget_rows_ = 1;
    std::size_t next_ = 0;  // the next window's first observation
};

}  // namespace

bool available() { return true; }

std::variant<std::unique_ptr<reader>, error> reader::open(byte_source& in, const std::string& file_name) {
    try {
        auto r = std::make_unique<chunk_reader>(in, file_name);
        if (auto e = r->read_metadata()) return *std::move(e);
        return std::unique_ptr<reader>(std::move(r));
    } catch (const std::bad_alloc&) {
        return file_error(errc::out_of_memory, file_name);
    }
}

std::variant<dataset, error> read_buffer(std::string_view bytes, const std::string& file_name,
                                         const variables_check& on_variables) {
    try {
        memory_source in(bytes);
        auto opened = reader::open(in, file_name);
        if (error* e = std::get_if<error>(&opened)) return std::move(*e);
        reader& r = *std::get<std::unique_ptr<reader>>(opened);
        dataset data = r.metadata();
        if (on_variables)
            if (auto e = on_variables(data)) return *std::move(e);
        const std::size_t rows = data.rows;
        data.rows = 0;
        chunk c;
        std::optional<error> failure;
        while (r.next(std::size_t{1} << 16, c, failure)) {
            for (std::size_t j = 0; j < data.columns.size(); ++j) {
                column& col = data.columns[j];
                if (col.is_string())
                    std::move(c.strings[j].begin(), c.strings[j].end(), std::back_inserter(col.strings));
                else
                    col.numbers.insert(col.numbers.end(), c.numbers[j].begin(), c.numbers[j].end());
            }
            data.rows += c.rows;
        }
        if (failure) return *std::move(failure);
        if (data.rows != rows) return file_error(errc::internal, file_name, "observations missing from a chunk");
        return data;
    } catch (const std::bad_alloc&) {
        return file_error(errc::out_of_memory, file_name);
    }
}

}  // namespace tarvik::runner::dta
