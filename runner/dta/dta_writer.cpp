// Writing a dataset as a .dta file with ReadStat's writer, into an output
// buffer.
#include <readstat.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "dta/dta.h"
#include "numbers.h"

namespace tarvik::runner::dta {
namespace {

// The longest fixed-width string a .dta variable holds; longer ones are
// written as long strings (strL).
constexpr std::size_t max_fixed_string = 2045;

// The context pointer that both ReadStat callbacks get back. It holds the output by reference, so
// the buffer must outlive the write, while the messages last for one call of write.
struct writing {
    output_buffer& out;
    std::string readstat_messages;
};

ssize_t write_bytes(const void* data, size_t len, void* ctx) {
    auto& w = *static_cast<writing*>(ctx);
    w.out.put(std::string_view(static_cast<const char*>(data), len));
    // A negative count tells ReadStat to stop. As put only fills the buffer most of the time, a
    // failed write to the stream shows here only once the buffer has been drained.
    return w.out.ok() ? static_cast<ssize_t>(len) : -1;
}

void on_error(const char* text, void* ctx) {
    auto& w = *static_cast<writing*>(ctx);
    // ReadStat's C code calls this, so no exception may leave it. When memory runs out the message
    // is dropped, which costs the final error some detail and nothing else.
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
    // One type serves the whole column, so its longest string decides: 2045 bytes still fit a
    // fixed-width variable, while 2046 turn every cell into a reference. A column declared
    // long_string becomes references whatever its lengths.
    std::size_t longest = 0;
    for (const std::string& s : c.strings) longest = std::max(longest, s.size());
    return longest > max_fixed_string || c.type == storage::long_string ? READSTAT_TYPE_STRING_REF
                                                                        : READSTAT_TYPE_STRING;
}

std::size_t string_width(const column& c) {
    // Starting at 1 gives a column of empty strings a width of one byte. The declared width can
    // widen the result but not cut a string: with a longest string of 10, a declared 4 gives 10
    // and a declared 3000 gives 2045.
    std::size_t longest = 1;
    for (const std::string& s : c.strings) longest = std::max(longest, s.size());
    return std::max(longest, std::min(c.string_width, max_fixed_string));
}

readstat_error_t insert_number(readstat_writer_t* w, const readstat_variable_t* v, readstat_type_t type,
                               double x) {
    // Missing values are taken out before the casts below, which are meant for real numbers only.
    // A tag of 0 stands for the plain missing value.
    if (is_missing(x)) {
        const char tag = missing_tag(x);
        return tag ? readstat_insert_tagged_missing_value(w, v, tag) : readstat_insert_missing_value(w, v);
    }
    // The casts do not check the range, so a column's numbers must fit its declared storage.
    switch (type) {
        case READSTAT_TYPE_INT8: return readstat_insert_int8_value(w, v, static_cast<int8_t>(x));
        case READSTAT_TYPE_INT16: return readstat_insert_int16_value(w, v, static_cast<int16_t>(x));
        case READSTAT_TYPE_INT32: return readstat_insert_int32_value(w, v, static_cast<int32_t>(x));
        case READSTAT_TYPE_FLOAT: return readstat_insert_float_value(w, v, static_cast<float>(x));
        default: return readstat_insert_double_value(w, v, x);
    }
}

// Frees the writer on each way out of write_all, exceptions included. ReadStat's writer owns the
// label sets, variables and string references made from it, so the pointers kept in write_all's
// vectors must not be freed separately.
struct writer_guard {
    readstat_writer_t* w;
    ~writer_guard() { readstat_writer_free(w); }
};

std::optional<error> write_all(const dataset& data, writing& ctx, const std::string& file_name) {
    readstat_writer_t* w = readstat_writer_init();
    if (!w) throw std::bad_alloc();
    writer_guard guard{w};
    readstat_set_data_writer(w, write_bytes);
    readstat_writer_set_error_handler(w, on_error);

    // A failed output goes first, because ReadStat would report only a general write error while
    // the buffer knows the system's reason. Columns count from 1, with 0 for no particular column:
    // 3 names data.columns[2].
    const auto fail = [&](readstat_error_t rc, int column) -> std::optional<error> {
        if (!ctx.out.ok()) return file_error(errc::cannot_write_output, file_name, ctx.out.error_text());
        error e{errc::cannot_write_dta, file_name, 0, column, {}, {}, readstat_error_message(rc), {}};
        if (column > 0) e.column_name = data.columns[static_cast<std::size_t>(column - 1)].name;
        if (!ctx.readstat_messages.empty()) e.detail += " (" + ctx.readstat_messages + ")";
        return e;
    };

    if (!data.file_label.empty()) {
        if (const auto rc = readstat_writer_set_file_label(w, data.file_label.c_str()); rc != READSTAT_OK)
            return fail(rc, 0);
    }
    std::vector<readstat_label_set_t*> sets;
    for (const label_set& s : data.label_sets) {
        readstat_label_set_t* set = readstat_add_label_set(w, READSTAT_TYPE_INT32, s.name.c_str());
        for (const value_label& l : s.labels) {
            // A tagged missing value has no integer to attach the label to, so its label goes by
            // the tag.
            if (is_missing(l.value))
                readstat_label_tagged_value(set, missing_tag(l.value), l.label.c_str());
            else
                readstat_label_int32_value(set, static_cast<int32_t>(l.value), l.label.c_str());
        }
        sets.push_back(set);
    }
    // Both vectors follow the order of data.columns, so one index j finds a column's data, its
    // ReadStat variable and its type in the loops below.
    std::vector<readstat_variable_t*> vars;
    std::vector<readstat_type_t> types;
    for (const column& c : data.columns) {
        const readstat_type_t type = readstat_type(c);
        readstat_variable_t* v = readstat_add_variable(w, c.name.c_str(), type,
                                                       type == READSTAT_TYPE_STRING ? string_width(c) : 0);
        if (!c.label.empty()) readstat_variable_set_label(v, c.label.c_str());
        if (!c.format.empty()) readstat_variable_set_format(v, c.format.c_str());
        // sets[i] was made from data.label_sets[i], so the index found by name serves both. A name
        // that matches no set leaves the variable without value labels.
        for (std::size_t i = 0; i < data.label_sets.size(); ++i)
            if (!c.value_labels.empty() && data.label_sets[i].name == c.value_labels)
                readstat_variable_set_label_set(v, sets[i]);
        vars.push_back(v);
        types.push_back(type);
    }
    // Long strings are stored once each, apart from the rows that point to them.
    std::vector<std::vector<readstat_string_ref_t*>> refs(data.columns.size());
    // refs[j][i] is the reference for row i of column j; columns of other types keep an empty
    // vector, so j needs no translation.
    for (std::size_t j = 0; j < data.columns.size(); ++j) {
        if (types[j] != READSTAT_TYPE_STRING_REF) continue;
        for (const std::string& s : data.columns[j].strings)
            refs[j].push_back(readstat_add_string_ref(w, s.c_str()));
    }

    // From here on ReadStat passes ctx to the callbacks. The row count is promised now, and
    // readstat_end_writing fails if the rows written differ from it.
    if (const auto rc = readstat_begin_writing_dta(w, &ctx, static_cast<long>(data.rows)); rc != READSTAT_OK)
        return fail(rc, 0);
    // The checks follow the rules of the format chosen by the call above, so they cannot come
    // before it. Running them ahead of the rows lets a refused variable be reported with its
    // column.
    if (const auto rc = readstat_validate_metadata(w); rc != READSTAT_OK) return fail(rc, 0);
    for (std::size_t j = 0; j < vars.size(); ++j)
        if (const auto rc = readstat_validate_variable(w, vars[j]); rc != READSTAT_OK)
            return fail(rc, static_cast<int>(j) + 1);

    // ReadStat takes the data row by row although the dataset holds it by column, so each column
    // needs at least data.rows entries in strings or numbers, whichever its type uses.
    for (std::size_t i = 0; i < data.rows; ++i) {
        if (const auto rc = readstat_begin_row(w); rc != READSTAT_OK) return fail(rc, 0);
        for (std::size_t j = 0; j < vars.size(); ++j) {
            const column& c = data.columns[j];
            readstat_error_t rc;
            if (types[j] == READSTAT_TYPE_STRING_REF)
                rc = readstat_insert_string_ref(w, vars[j], refs[j][i]);
            else if (types[j] == READSTAT_TYPE_STRING)
                rc = readstat_insert_string_value(w, vars[j], c.strings[i].c_str());
            else
                rc = insert_number(w, vars[j], types[j], c.numbers[i]);
            if (rc != READSTAT_OK) return fail(rc, static_cast<int>(j) + 1);
        }
        if (const auto rc = readstat_end_row(w); rc != READSTAT_OK) return fail(rc, 0);
    }
    if (const auto rc = readstat_end_writing(w); rc != READSTAT_OK) return fail(rc, 0);
    // Catches an output failure that ReadStat did not report. Bytes may still wait in the buffer
    // after this, so the caller has to flush it before the file is complete.
    if (!ctx.out.ok()) return fail(READSTAT_ERROR_WRITE, 0);
    return std::nullopt;
}

}  // namespace

std::optional<error> write(const dataset& data, output_buffer& out, const std::string& file_name) {
    try {
        writing ctx{out, {}};
        return write_all(data, ctx, file_name);
    } catch (const std::bad_alloc&) {
        return file_error(errc::out_of_memory, file_name);
    }
}

}  // namespace tarvik::runner::dta
