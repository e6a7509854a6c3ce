// Writing a .dta file with ReadStat's writer as the observations come:
// ReadStat writes the header when writing begins and each observation when
// its row ends, through a data handler that appends to the output buffer;
// the long strings and the value labels follow the observations.
#include <readstat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "formats/dta/dta.h"
#include "common/numbers.h"
#include "formats/dta/stata_names.h"

namespace tarvik::runner::dta {
namespace {

// One variable's characteristic, as char name[key] value.
struct characteristic {
    std::string variable, key, value;
};

struct writing {
    output_buffer& out;
    std::string readstat_messages;
    // ReadStat's writer has no characteristics of variables: they are put
    // into the bytes it writes. Until they are, those bytes wait here.
    std::vector<characteristic> characteristics;
    std::string pending;
    bool spliced = false;
};

std::uint64_t get_uint(const std::string& bytes, std::size_t at, std::size_t n, bool big) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v |= std::uint64_t{static_cast<unsigned char>(bytes[at + (big ? n - 1 - i : i)])} << (8 * i);
    return v;
}

void put_uint(std::string& bytes, std::size_t at, std::size_t n, bool big, std::uint64_t v) {
    for (std::size_t i = 0; i < n; ++i) bytes[at + (big ? n - 1 - i : i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Formats 118 and 119: a name field of 129 bytes.
constexpr std::size_t name_field = 129;

// Once the bytes that wait reach the characteristics section's opening tag:
// the <ch> entries after it, the map's later offsets (the observations, the
// long strings, the value labels, the closing tag, the end) moved by their
// size, and the bytes written out. False while the tag is still to come.
bool splice_characteristics(writing& w) {
    std::string& b = w.pending;
    // The header ends with the time stamp (a label before it may hold any text).
    constexpr std::string_view before_map = "</timestamp></header><map>", opening = "<characteristics>";
    const std::size_t tag = b.find(before_map);
    if (tag == std::string::npos) return false;
    const std::size_t map = tag + before_map.size();
    if (b.size() < map + 14 * 8) return false;
    const bool big = b.find("<byteorder>MSF</byteorder>") < tag;
    const std::uint64_t section = get_uint(b, map + 8 * 8, 8, big);
    if (b.size() < section + opening.size()) return false;
    if (b.compare(section, opening.size(), opening) != 0) return true;  // not as ReadStat lays it out: left as it is
    std::string entries;
    for (const characteristic& c : w.characteristics) {
        const std::size_t length = 2 * name_field + c.value.size() + 1;
        entries += "<ch>";
        entries.append(4, '\0');
        put_uint(entries, entries.size() - 4, 4, big, length);
        entries += c.variable;
        entries.append(name_field - c.variable.size(), '\0');
        entries += c.key;
        entries.append(name_field - c.key.size(), '\0');
        entries += c.value;
        entries += '\0';
        entries += "</ch>";
    }
    b.insert(section + opening.size(), entries);
    for (std::size_t k = 9; k < 14; ++k)
        put_uint(b, map + 8 * k, 8, big, get_uint(b, map + 8 * k, 8, big) + entries.size());
    return true;
}

ssize_t write_bytes(const void* data, size_t len, void* ctx) {
    auto& w = *static_cast<writing*>(ctx);
    const std::string_view bytes(static_cast<const char*>(data), len);
    if (w.spliced) {
        w.out.put(bytes);
    } else {
        try {
            w.pending.append(bytes);
            w.spliced = splice_characteristics(w);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        if (w.spliced) {
            w.out.put(w.pending);
            std::string().swap(w.pending);
        }
    }
    return w.out.ok() ? static_cast<ssize_t>(len) : -1;
}

void on_error(const char* text, void* ctx) {
    auto& w = *static_cast<writing*>(ctx);
    try {
        if (!w.readstat_messages.empty()) w.readstat_messages += "; ";
        w.readstat_messages += text;
    } catch (const std::bad_alloc&) {
    }
}

readstat_type_t readstat_type(const column& c) {
    switch (c.type) {
        case storage::int8: return READSTAT_TYPE_INT8;
        case storage::int16: return READSTAT_TYPE_INT16;
        case storage::int32: return READSTAT_TYPE_INT32;
        case storage::float32: return READSTAT_TYPE_FLOAT;
        case storage::float64: return READSTAT_TYPE_DOUBLE;
        case storage::string:
        case storage::long_string: break;
    }
    return c.string_width > max_fixed_string || c.type == storage::long_string ? READSTAT_TYPE_STRING_REF
                                                                               : READSTAT_TYPE_STRING;
}

readstat_error_t insert_number(readstat_writer_t* w, const readstat_variable_t* v, readstat_type_t type,
                               double x) {
    if (is_missing(x)) {
        const char tag = missing_tag(x);
        return tag ? readstat_insert_tagged_missing_value(w, v, tag) : readstat_insert_missing_value(w, v);
    }
    switch (type) {
        case READSTAT_TYPE_INT8: return readstat_insert_int8_value(w, v, static_cast<int8_t>(x));
        case READSTAT_TYPE_INT16: return readstat_insert_int16_value(w, v, static_cast<int16_t>(x));
        case READSTAT_TYPE_INT32: return readstat_insert_int32_value(w, v, static_cast<int32_t>(x));
        case READSTAT_TYPE_FLOAT: return readstat_insert_float_value(w, v, static_cast<float>(x));
        default: return readstat_insert_double_value(w, v, x);
    }
}

// Format 118 holds at most 32,767 variables; format 119 is the same layout
// with room for more, up to the 120,000 the host's largest edition opens.
constexpr std::size_t max_variables_118 = 32767;
constexpr std::size_t max_variables_119 = dta::max_variables;

// The time stamp written into the header, which ReadStat writes as the local
// time of a time_t: the input's where it has one (read by ReadStat the same
// way, so it is written back as it was), else SOURCE_DATE_EPOCH when set,
// else 1 January 1970; these two as UTC, so that the same input gives the
// same bytes in every time zone.
time_t header_time_stamp(std::int64_t from_input) {
    // A damaged input's stamp can lie far off; ReadStat writes the year in
    // four digits (and reads past its text for a longer one): years up to
    // 9999 only, with a margin for the time zone.
    constexpr std::int64_t year_10000 = 253402300800;
    if (from_input >= 0 && from_input < year_10000 - 2 * 86400) return static_cast<time_t>(from_input);
    time_t t = 0;
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const long long v = std::strtoll(epoch, &end, 10);
        if (end != epoch && *end == '\0' && v >= 0) t = static_cast<time_t>(v);
    }
    std::tm utc{};
#ifdef _WIN32
    if (gmtime_s(&utc, &t) != 0) return t;
#else
    if (!gmtime_r(&t, &utc)) return t;
#endif
    utc.tm_isdst = -1;
    const time_t local = std::mktime(&utc);
    return local == static_cast<time_t>(-1) ? t : local;
}

class stream_writer final : public writer {
public:
    stream_writer(output_buffer& out, std::string file_name) : ctx_{out, {}, {}, {}, false}, file_name_(std::move(file_name)) {}
    ~stream_writer() override {
        if (w_) readstat_writer_free(w_);
    }
    stream_writer(const stream_writer&) = delete;
    stream_writer& operator=(const stream_writer&) = delete;

    std::optional<error> start(const dataset& layout, const long_strings& longs) {
        w_ = readstat_writer_init();
        if (!w_) throw std::bad_alloc();
        readstat_set_data_writer(w_, write_bytes);
        readstat_writer_set_error_handler(w_, on_error);
        for (const column& c : layout.columns) names_.push_back(c.name);
        // ReadStat's writer takes every name as valid (and crashes on an
        // empty one): each is checked here first.
        for (std::size_t j = 0; j < names_.size(); ++j)
            if (!is_valid_name(names_[j])) {
                error e{errc::cannot_write_dta, file_name_, 0, static_cast<int>(j) + 1, printable(names_[j]), {}, {}, {}, {}};
                e.detail = "not a valid variable name (letters, digits and _, not starting with a digit, at most 32 "
                           "characters)";
                return e;
            }
        if (names_.size() > max_variables_119)
            return file_error(errc::cannot_write_dta, file_name_,
                              std::to_string(names_.size()) + " variables, more than the " +
                                  std::to_string(max_variables_119) + " a .dta file can hold");
        if (names_.size() > max_variables_118) readstat_writer_set_file_format_version(w_, 119);
        readstat_writer_set_file_timestamp(w_, header_time_stamp(layout.time_stamp));

        if (!layout.file_label.empty()) {
            if (const auto rc = readstat_writer_set_file_label(w_, layout.file_label.c_str()); rc != READSTAT_OK)
                return failed(rc, 0);
        }
        std::vector<readstat_label_set_t*> sets;
        for (const label_set& s : layout.label_sets) {
            readstat_label_set_t* set = readstat_add_label_set(w_, READSTAT_TYPE_INT32, s.name.c_str());
            for (const value_label& l : s.labels) {
                if (is_missing(l.value))
                    readstat_label_tagged_value(set, missing_tag(l.value), l.label.c_str());
                else
                    readstat_label_int32_value(set, static_cast<int32_t>(l.value), l.label.c_str());
            }
            sets.push_back(set);
        }
        for (const column& c : layout.columns) {
            const readstat_type_t type = readstat_type(c);
            const std::size_t width = type == READSTAT_TYPE_STRING ? std::max<std::size_t>(c.string_width, 1) : 0;
            readstat_variable_t* v = readstat_add_variable(w_, c.name.c_str(), type, width);
            if (!c.label.empty()) readstat_variable_set_label(v, c.label.c_str());
            if (!c.format.empty()) readstat_variable_set_format(v, c.format.c_str());
            for (std::size_t i = 0; i < layout.label_sets.size(); ++i)
                if (!c.value_labels.empty() && layout.label_sets[i].name == c.value_labels)
                    readstat_variable_set_label_set(v, sets[i]);
            vars_.push_back(v);
            types_.push_back(type);
            // A characteristic whose name or text the format cannot hold
            // (a damaged input's) is left out.
            for (const auto& [key, value] : c.characteristics)
                if (is_valid_name(key) && value.size() <= max_characteristic)
                    ctx_.characteristics.push_back({c.name, key, value});
        }
        ctx_.spliced = ctx_.characteristics.empty();
        // ReadStat writes the long strings after the observations, but their
        // size goes into the header's map of the file: they are added first.
        refs_.resize(vars_.size());
        for (std::size_t j = 0; j < vars_.size(); ++j) {
            if (types_[j] != READSTAT_TYPE_STRING_REF) continue;
            if (j >= longs.size() || longs[j].size() != layout.rows)
                return file_error(errc::internal, file_name_, "the long strings of " + names_[j] + " not given");
            for (const std::string& s : longs[j]) {
                readstat_string_ref_t* ref = readstat_add_string_ref(w_, s.c_str());
                if (!ref) throw std::bad_alloc();
                refs_[j].push_back(ref);
            }
        }

        if (const auto rc = readstat_begin_writing_dta(w_, &ctx_, static_cast<long>(layout.rows)); rc != READSTAT_OK)
            return failed(rc, 0);
        if (const auto rc = readstat_validate_metadata(w_); rc != READSTAT_OK) return failed(rc, 0);
        for (std::size_t j = 0; j < vars_.size(); ++j)
            if (const auto rc = readstat_validate_variable(w_, vars_[j]); rc != READSTAT_OK)
                return failed(rc, static_cast<int>(j) + 1);
        return std::nullopt;
    }

    bool begin_row() override { return check(readstat_begin_row(w_), 0); }

    bool number(std::size_t j, double value) override {
        return check(insert_number(w_, vars_[j], types_[j], value), static_cast<int>(j) + 1);
    }

    bool text(std::size_t j, std::string_view value) override {
        if (types_[j] == READSTAT_TYPE_STRING_REF) {
            if (row_ >= refs_[j].size()) return check(READSTAT_ERROR_ROW_COUNT_MISMATCH, static_cast<int>(j) + 1);
            return check(readstat_insert_string_ref(w_, vars_[j], refs_[j][row_]), static_cast<int>(j) + 1);
        }
        // ReadStat takes C strings.
        scratch_.assign(value);
        return check(readstat_insert_string_value(w_, vars_[j], scratch_.c_str()), static_cast<int>(j) + 1);
    }

    bool end_row() override {
        ++row_;
        return check(readstat_end_row(w_), 0);
    }

    std::optional<error> finish() override {
        if (failure_) return failure_;
        if (const auto rc = readstat_end_writing(w_); rc != READSTAT_OK) return failed(rc, 0);
        if (!ctx_.spliced) ctx_.out.put(ctx_.pending);  // never reached the tag: written as ReadStat wrote it
        if (!ctx_.out.ok()) return failed(READSTAT_ERROR_WRITE, 0);
        return std::nullopt;
    }

    error failure() const override {
        return failure_ ? *failure_ : file_error(errc::internal, file_name_, "no failure");
    }

private:
    bool check(readstat_error_t rc, int column) {
        if (failure_) return false;
        if (rc == READSTAT_OK) return true;
        failed(rc, column);
        return false;
    }

    const std::optional<error>& failed(readstat_error_t rc, int column) {
        if (failure_) return failure_;
        if (!ctx_.out.ok()) {
            failure_ = file_error(errc::cannot_write_output, file_name_, ctx_.out.error_text());
            return failure_;
        }
        error e{errc::cannot_write_dta, file_name_, 0, column, {}, {}, readstat_error_message(rc), {}, {}};
        if (column > 0) e.column_name = names_[static_cast<std::size_t>(column - 1)];
        if (!ctx_.readstat_messages.empty()) e.detail += " (" + ctx_.readstat_messages + ")";
        failure_ = std::move(e);
        return failure_;
    }

    writing ctx_;
    std::string file_name_;
    readstat_writer_t* w_ = nullptr;
    std::vector<std::string> names_;
    std::vector<readstat_variable_t*> vars_;
    std::vector<readstat_type_t> types_;
    std::vector<std::vector<readstat_string_ref_t*>> refs_;  // each long-string variable's, by row
    std::size_t row_ = 0;
    std::optional<error> failure_;
    std::string scratch_;
};

}  // namespace

std::variant<std::unique_ptr<writer>, error> writer::begin(const dataset& layout, output_buffer& out,
                                                           const std::string& file_name, const long_strings& longs) {
    try {
        auto w = std::make_unique<stream_writer>(out, file_name);
        if (auto e = w->start(layout, longs)) return *std::move(e);
        return std::unique_ptr<writer>(std::move(w));
    } catch (const std::bad_alloc&) {
        return file_error(errc::out_of_memory, file_name);
    }
}

std::optional<error> write(const dataset& data, output_buffer& out, const std::string& file_name) {
    try {
        // The layout: the variables without their values, each string
        // variable as wide as its longest value.
        dataset layout;
        long_strings longs(data.columns.size());
        layout.file_label = data.file_label;
        layout.label_sets = data.label_sets;
        layout.rows = data.rows;
        layout.time_stamp = data.time_stamp;
        for (const column& c : data.columns) {
            column l;
            l.name = c.name;
            l.label = c.label;
            l.format = c.format;
            l.value_labels = c.value_labels;
            l.characteristics = c.characteristics;
            l.type = c.type;
            l.string_width = std::min(c.string_width, max_fixed_string);
            for (const std::string& s : c.strings) l.string_width = std::max(l.string_width, s.size());
            if (c.is_string() && (c.type == storage::long_string || l.string_width > max_fixed_string))
                longs[layout.columns.size()] = c.strings;
            layout.columns.push_back(std::move(l));
        }
        auto begun = writer::begin(layout, out, file_name, longs);
        if (error* e = std::get_if<error>(&begun)) return std::move(*e);
        writer& w = *std::get<std::unique_ptr<writer>>(begun);
        for (std::size_t i = 0; i < data.rows; ++i) {
            if (!w.begin_row()) return w.failure();
            for (std::size_t j = 0; j < data.columns.size(); ++j) {
                const column& c = data.columns[j];
                if (!(c.is_string() ? w.text(j, c.strings[i]) : w.number(j, c.numbers[i]))) return w.failure();
            }
            if (!w.end_row()) return w.failure();
        }
        return w.finish();
    } catch (const std::bad_alloc&) {
        return file_error(errc::out_of_memory, file_name);
    }
}

}  // namespace tarvik::runner::dta
