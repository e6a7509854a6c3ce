// Reading a .dta file chunk by chunk: ReadStat parses it through I/O
// handlers over a seekable byte source. A first parse, without a value
// handler, reports the variables and the value labels and skips the data;
// then each chunk is one more parse of a window of observations (ReadStat's
// row offset and row limit), so no more than one chunk's values are held.
#include <readstat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "dta/dta.h"
#include "numbers.h"

namespace tarvik::runner::dta {
namespace {

// ReadStat's I/O over the byte source.
struct source_file {
    byte_source& in;
    bool failed = false;  // the source's own read error, not ReadStat's
};

// Each parse starts at the start of the file.
int io_open(const char*, void* ctx) { return static_cast<source_file*>(ctx)->in.seek(0, SEEK_SET) == 0 ? 0 : -1; }
int io_close(void*) { return 0; }

readstat_off_t io_seek(readstat_off_t offset, readstat_io_flags_t whence, void* ctx) {
    auto& f = *static_cast<source_file*>(ctx);
    const int how = whence == READSTAT_SEEK_CUR ? SEEK_CUR : whence == READSTAT_SEEK_END ? SEEK_END : SEEK_SET;
    return static_cast<readstat_off_t>(f.in.seek(static_cast<std::int64_t>(offset), how));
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
        p.label_name_width = release < 110 ? 9 : release < 118 ? 33 : 129;
        p.data->rows = static_cast<std::size_t>(std::max(rows, 0));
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
        // ReadStat reports a long string (strL) as a string of no fixed width.
        if (c.type == storage::string && c.string_width == 0) c.type = storage::long_string;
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

struct parser_guard {
    readstat_parser_t* p;
    ~parser_guard() { readstat_parser_free(p); }
};

class chunk_reader final : public reader {
public:
    chunk_reader(byte_source& in, std::string file_name) : file_{in}, file_name_(std::move(file_name)) {}

    // The first parse: the metadata, and no values.
    std::optional<error> read_metadata() {
        parse p;
        p.data = &data_;
        if (auto e = run(p, [](readstat_parser_t* rp) {
                readstat_set_metadata_handler(rp, on_metadata);
                readstat_set_variable_handler(rp, on_variable);
                readstat_set_value_label_handler(rp, on_value_label);
            }))
            return e;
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
        const readstat_error_t rc = readstat_parse_dta(rp, file_name_.c_str(), &p);
        if (p.out_of_memory) throw std::bad_alloc();
        if (file_.failed) return file_error(errc::cannot_read_input, file_name_, file_.in.error_text());
        if (p.changed) return file_error(errc::bad_dta, file_name_, "the file changed while it was read");
        if (rc == READSTAT_OK) return std::nullopt;
        std::string why = readstat_error_message(rc);
        if (!p.readstat_messages.empty()) why += " (" + p.readstat_messages + ")";
        return file_error(errc::bad_dta, file_name_, why);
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
