// Reading a .dta file from memory: ReadStat parses it through I/O handlers
// over the buffer, and its callbacks fill a dataset.
#include <readstat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "dta/dta.h"
#include "numbers.h"

namespace tarvik::runner::dta {
namespace {

struct memory_file {
    std::string_view bytes;
    readstat_off_t pos = 0;
};

int io_open(const char*, void*) { return 0; }
int io_close(void*) { return 0; }

readstat_off_t io_seek(readstat_off_t offset, readstat_io_flags_t whence, void* ctx) {
    auto& f = *static_cast<memory_file*>(ctx);
    const auto size = static_cast<readstat_off_t>(f.bytes.size());
    readstat_off_t base = 0;
    if (whence == READSTAT_SEEK_CUR) base = f.pos;
    if (whence == READSTAT_SEEK_END) base = size;
    if (offset < -base || offset > size - base) return -1;
    f.pos = base + offset;
    return f.pos;
}

ssize_t io_read(void* buf, size_t nbyte, void* ctx) {
    auto& f = *static_cast<memory_file*>(ctx);
    const std::size_t count = f.bytes.copy(static_cast<char*>(buf), nbyte, static_cast<std::size_t>(f.pos));
    f.pos += static_cast<readstat_off_t>(count);
    return static_cast<ssize_t>(count);
}

readstat_error_t io_update(long, readstat_progress_handler, void*, void*) { return READSTAT_OK; }

struct reading {
    dataset data;
    std::string readstat_messages;
    std::size_t file_size;
    // The width of the file's value-label-name field, by its release; set
    // from the header before any variable is reported.
    std::size_t label_name_width = 129;
    bool out_of_memory = false;
    const variables_check* check = nullptr;
    bool checked = false;
    std::optional<error> refused;  // the check's error
};

// Runs the variables check once, before the first value.
int check_variables(reading& r) {
    if (r.checked) return READSTAT_HANDLER_OK;
    r.checked = true;
    if (r.check && *r.check) r.refused = (*r.check)(r.data);
    return r.refused ? READSTAT_HANDLER_ABORT : READSTAT_HANDLER_OK;
}

// Runs a callback's body; an allocation failure aborts the parse instead of
// unwinding through ReadStat's C frames.
template <class Body>
int guarded(void* ctx, Body body) {
    auto& r = *static_cast<reading*>(ctx);
    try {
        return body(r);
    } catch (const std::bad_alloc&) {
        r.out_of_memory = true;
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
    return guarded(ctx, [&](reading& r) {
        if (const char* label = readstat_get_file_label(metadata)) r.data.file_label = label;
        const int release = readstat_get_file_format_version(metadata);
        r.label_name_width = release < 110 ? 9 : release < 118 ? 33 : 129;
        // The header's counts, only to reserve room: every value takes at
        // least a byte of the file, so no more than that is believed.
        const int rows = readstat_get_row_count(metadata);
        const int vars = readstat_get_var_count(metadata);
        if (rows > 0)
            r.data.rows = std::min(static_cast<std::size_t>(rows),
                                   r.file_size / static_cast<std::size_t>(std::max(vars, 1)));
        return READSTAT_HANDLER_OK;
    });
}

int on_variable(int, readstat_variable_t* variable, const char* val_labels, void* ctx) {
    return guarded(ctx, [&](reading& r) {
        column c;
        // A damaged file can leave a variable without a name (null from ReadStat).
        if (const char* name = readstat_variable_get_name(variable)) c.name = name;
        if (const char* label = readstat_variable_get_label(variable)) c.label = label;
        if (const char* format = readstat_variable_get_format(variable)) c.format = format;
        // ReadStat hands over the value-label name as it lies in the file's
        // fixed-width field, which a damaged file can fill without a
        // terminating NUL: read no further than the field.
        if (val_labels) c.value_labels.assign(val_labels, strnlen(val_labels, r.label_name_width));
        c.type = storage_of(readstat_variable_get_type(variable));
        c.string_width = readstat_variable_get_storage_width(variable);
        // ReadStat reports a long string (strL) as a string of no fixed width.
        if (c.type == storage::string && c.string_width == 0) c.type = storage::long_string;
        if (c.is_string())
            c.strings.reserve(r.data.rows);
        else
            c.numbers.reserve(r.data.rows);
        r.data.columns.push_back(std::move(c));
        return READSTAT_HANDLER_OK;
    });
}

int on_value(int obs_index, readstat_variable_t* variable, readstat_value_t value, void* ctx) {
    return guarded(ctx, [&](reading& r) {
        if (check_variables(r) != READSTAT_HANDLER_OK) return READSTAT_HANDLER_ABORT;
        const int index = readstat_variable_get_index(variable);
        if (obs_index < 0 || index < 0 || static_cast<std::size_t>(index) >= r.data.columns.size())
            return READSTAT_HANDLER_ABORT;
        column& c = r.data.columns[static_cast<std::size_t>(index)];
        const auto obs = static_cast<std::size_t>(obs_index);
        if (c.is_string()) {
            if (c.strings.size() <= obs) c.strings.resize(obs + 1);
            const char* s = readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING
                                ? readstat_string_value(value)
                                : nullptr;
            c.strings[obs] = s ? s : "";
        } else {
            if (c.numbers.size() <= obs) c.numbers.resize(obs + 1, system_missing);
            c.numbers[obs] = readstat_value_type_class(value) == READSTAT_TYPE_CLASS_NUMERIC
                                 ? host_value(value)
                                 : system_missing;
        }
        return READSTAT_HANDLER_OK;
    });
}

int on_value_label(const char* val_labels, readstat_value_t value, const char* label, void* ctx) {
    return guarded(ctx, [&](reading& r) {
        auto& sets = r.data.label_sets;
        auto it =
            std::find_if(sets.begin(), sets.end(), [&](const label_set& s) { return s.name == val_labels; });
        if (it == sets.end()) it = sets.insert(sets.end(), label_set{val_labels, {}});
        if (readstat_value_type_class(value) != READSTAT_TYPE_CLASS_NUMERIC) return READSTAT_HANDLER_OK;
        it->labels.push_back({host_value(value), label ? label : ""});
        return READSTAT_HANDLER_OK;
    });
}

void on_error(const char* text, void* ctx) {
    guarded(ctx, [&](reading& r) {
        if (!r.readstat_messages.empty()) r.readstat_messages += "; ";
        std::string_view t = text;
        while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.remove_suffix(1);
        r.readstat_messages += t;
        return READSTAT_HANDLER_OK;
    });
}

}  // namespace

bool available() { return true; }

std::variant<dataset, error> read_buffer(std::string_view bytes, const std::string& file_name,
                                         const variables_check& on_variables) {
    try {
        memory_file file{bytes};
        reading r;
        r.file_size = bytes.size();
        r.check = &on_variables;
        readstat_parser_t* parser = readstat_parser_init();
        if (!parser) throw std::bad_alloc();
        readstat_set_open_handler(parser, io_open);
        readstat_set_close_handler(parser, io_close);
        readstat_set_seek_handler(parser, io_seek);
        readstat_set_read_handler(parser, io_read);
        readstat_set_update_handler(parser, io_update);
        readstat_set_io_ctx(parser, &file);
        readstat_set_metadata_handler(parser, on_metadata);
        readstat_set_variable_handler(parser, on_variable);
        readstat_set_value_handler(parser, on_value);
        readstat_set_value_label_handler(parser, on_value_label);
        readstat_set_error_handler(parser, on_error);
        const readstat_error_t rc = readstat_parse_dta(parser, file_name.c_str(), &r);
        readstat_parser_free(parser);
        if (r.out_of_memory) throw std::bad_alloc();
        if (r.refused) return *std::move(r.refused);
        if (rc != READSTAT_OK) {
            std::string why = readstat_error_message(rc);
            if (!r.readstat_messages.empty()) why += " (" + r.readstat_messages + ")";
            return file_error(errc::bad_dta, file_name, why);
        }
        // Every variable as long as the longest: the row count in the header
        // is only a hint.
        std::size_t rows = 0;
        for (const column& c : r.data.columns)
            rows = std::max(rows, c.is_string() ? c.strings.size() : c.numbers.size());
        for (column& c : r.data.columns) {
            if (c.is_string())
                c.strings.resize(rows);
            else
                c.numbers.resize(rows, system_missing);
        }
        r.data.rows = rows;
        // A file without observations: checked now.
        if (check_variables(r) != READSTAT_HANDLER_OK) return *std::move(r.refused);
        return std::move(r.data);
    } catch (const std::bad_alloc&) {
        return file_error(errc::out_of_memory, file_name);
    }
}

}  // namespace tarvik::runner::dta
