// .dta files of every format for the runner's tests, written by ReadStat's
// writer directly (the runner's own writer writes formats 118 and 119 only),
// and the byte-level damage the tests make in them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "formats/dataset.h"
#include "common/numbers.h"

#if TARVIK_WITH_DTA
#include <readstat.h>

namespace tarvik::testing {

namespace readstat_io {
inline ssize_t append(const void* data, size_t n, void* ctx) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), n);
    return static_cast<ssize_t>(n);
}
}  // namespace readstat_io

// The dataset as a .dta file of the given format (113 to 119), written by
// ReadStat's writer directly: the runner's own writer writes formats 118 and
// 119 only. Numbers as their storage type, strings as given (bytes are not
// converted, so an old format can hold Latin-1), long strings (formats 117
// on) as strL; value-label sets of integers.
inline std::string readstat_dta(const runner::dataset& d, int version) {
    using runner::storage;
    std::string out;
    readstat_writer_t* w = readstat_writer_init();
    readstat_set_data_writer(w, readstat_io::append);
    readstat_writer_set_file_format_version(w, static_cast<uint8_t>(version));
    readstat_writer_set_file_timestamp(w, 0);
    if (!d.file_label.empty()) readstat_writer_set_file_label(w, d.file_label.c_str());
    std::vector<readstat_label_set_t*> sets;
    for (const runner::label_set& s : d.label_sets) {
        sets.push_back(readstat_add_label_set(w, READSTAT_TYPE_INT32, s.name.c_str()));
        for (const runner::value_label& l : s.labels)
            readstat_label_int32_value(sets.back(), static_cast<int32_t>(l.value), l.label.c_str());
    }
    std::vector<readstat_variable_t*> vars;
    for (const runner::column& c : d.columns) {
        const readstat_type_t type = c.type == storage::string        ? READSTAT_TYPE_STRING
                                     : c.type == storage::long_string ? READSTAT_TYPE_STRING_REF
                                     : c.type == storage::int8        ? READSTAT_TYPE_INT8
                                     : c.type == storage::int16       ? READSTAT_TYPE_INT16
                                     : c.type == storage::int32       ? READSTAT_TYPE_INT32
                                     : c.type == storage::float32     ? READSTAT_TYPE_FLOAT
                                                                      : READSTAT_TYPE_DOUBLE;
        vars.push_back(readstat_add_variable(w, c.name.c_str(), type, c.type == storage::string ? c.string_width : 0));
        if (!c.label.empty()) readstat_variable_set_label(vars.back(), c.label.c_str());
        for (std::size_t i = 0; i < d.label_sets.size(); ++i)
            if (d.label_sets[i].name == c.value_labels) readstat_variable_set_label_set(vars.back(), sets[i]);
    }
    std::vector<std::vector<readstat_string_ref_t*>> refs(d.columns.size());
    for (std::size_t j = 0; j < d.columns.size(); ++j)
        if (d.columns[j].type == storage::long_string)
            for (const std::string& s : d.columns[j].strings) refs[j].push_back(readstat_add_string_ref(w, s.c_str()));
    EXPECT_EQ(readstat_begin_writing_dta(w, &out, static_cast<long>(d.rows)), READSTAT_OK);
    for (std::size_t r = 0; r < d.rows; ++r) {
        readstat_begin_row(w);
        for (std::size_t j = 0; j < d.columns.size(); ++j) {
            const runner::column& c = d.columns[j];
            if (c.type == storage::long_string)
                readstat_insert_string_ref(w, vars[j], refs[j][r]);
            else if (c.is_string())
                readstat_insert_string_value(w, vars[j], c.strings[r].c_str());
            else if (runner::is_missing(c.numbers[r]))
                readstat_insert_missing_value(w, vars[j]);
            else if (c.type == storage::float64 || c.type == storage::float32)
                readstat_insert_double_value(w, vars[j], c.numbers[r]);
            else
                readstat_insert_int32_value(w, vars[j], static_cast<int32_t>(c.numbers[r]));
        }
        EXPECT_EQ(readstat_end_row(w), READSTAT_OK);
    }
    EXPECT_EQ(readstat_end_writing(w), READSTAT_OK);
    readstat_writer_free(w);
    return out;
}

// Where `what` is in the file, failing the test when it is not there.
inline std::size_t offset_of(const std::string& bytes, const std::string& what, std::size_t from = 0) {
    const std::size_t at = bytes.find(what, from);
    EXPECT_NE(at, std::string::npos) << "no " << what;
    return at == std::string::npos ? 0 : at;
}

// The little-endian integer of n bytes at offset replaced by v.
inline void put_le(std::string& bytes, std::size_t offset, std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) bytes[offset + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// A variable's characteristic (char variable[key] value) in a file.
struct file_characteristic {
    std::string variable, key, value;
    bool operator==(const file_characteristic&) const = default;
};

inline void PrintTo(const file_characteristic& c, std::ostream* os) {
    *os << c.variable << "[" << c.key << "] " << c.value;
}

inline std::uint64_t get_le(const std::string& bytes, std::size_t offset, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{static_cast<unsigned char>(bytes[offset + i])} << (8 * i);
    return v;
}

// The characteristics section of a little-endian file of format 117 to 119,
// read as the format lays it out, apart from the runner's reader: the
// map's ninth offset is the section's; each <ch> a 4-byte length, the
// variable's and the characteristic's names in fields of 33 bytes (117) or
// 129 (118, 119), then the text and its NUL.
inline std::vector<file_characteristic> characteristics_in(const std::string& bytes) {
    const std::size_t field = bytes.compare(0, 31, "<stata_dta><header><release>117") == 0 ? 33 : 129;
    const std::size_t map = offset_of(bytes, "</timestamp></header><map>") + 26;
    std::size_t at = static_cast<std::size_t>(get_le(bytes, map + 8 * 8, 8));
    EXPECT_EQ(bytes.compare(at, 17, "<characteristics>"), 0);
    at += 17;
    std::vector<file_characteristic> out;
    const auto text = [&](std::size_t from, std::size_t n) {
        const std::string f = bytes.substr(from, n);
        return f.substr(0, f.find('\0'));
    };
    while (bytes.compare(at, 4, "<ch>") == 0) {
        const auto length = static_cast<std::size_t>(get_le(bytes, at + 4, 4));
        const std::size_t from = at + 8;
        out.push_back({text(from, field), text(from + field, field), text(from + 2 * field, length - 2 * field)});
        at = from + length;
        EXPECT_EQ(bytes.compare(at, 5, "</ch>"), 0);
        at += 5;
    }
    EXPECT_EQ(bytes.compare(at, 18, "</characteristics>"), 0);
    return out;
}

// The little-endian file of format 117 to 119 with the characteristic
// added, as Stata writes one (char variable[key] value): a <ch> entry at
// the start of the characteristics section, and the map's later offsets
// moved by its size.
inline std::string with_characteristic(std::string bytes, const file_characteristic& c) {
    const std::size_t field = bytes.compare(0, 31, "<stata_dta><header><release>117") == 0 ? 33 : 129;
    const std::size_t map = offset_of(bytes, "</timestamp></header><map>") + 26;
    const auto section = static_cast<std::size_t>(get_le(bytes, map + 8 * 8, 8));
    std::string entry = "<ch>" + std::string(4, '\0');
    put_le(entry, 4, 2 * field + c.value.size() + 1, 4);
    entry.append(c.variable).append(field - c.variable.size(), '\0');
    entry.append(c.key).append(field - c.key.size(), '\0');
    entry.append(c.value).append(1, '\0').append("</ch>");
    bytes.insert(section + 17, entry);
    for (std::size_t k = 9; k < 14; ++k) put_le(bytes, map + 8 * k, get_le(bytes, map + 8 * k, 8) + entry.size(), 8);
    return bytes;
}

}  // namespace tarvik::testing

#endif
