// The .dta sink: gathers every column and the results, then writes the file.
// From CSV, names that are not valid variable names are made valid (the
// original kept as the variable label), and each column becomes numeric only
// when every cell is a number or missing and none would lose text on the way.
#include <algorithm>
#include <cstdio>

#include "dta/dta.h"
#include "numbers.h"
#include "sink.h"
#include "stata_names.h"

namespace tarvik::runner {
namespace {

constexpr const char* number_format = "%10.0g";  // the host's default for doubles
constexpr std::size_t max_fixed_string = 2045;

// Whether a number cell's text would not come back the same from a number:
// a leading '+', or a leading zero before a digit ("001").
bool loses_text(std::string_view text) {
    // The tests run on the trimmed text, and a minus sign is skipped first so that "-007" is
    // caught like "007". A lone "0" and "0.5" pass, as no digit follows the zero.
    text = trimmed(text);
    if (!text.empty() && text[0] == '+') return true;
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    return text.size() > 1 && text[0] == '0' && text[1] >= '0' && text[1] <= '9';
}

// Makes text fit for an error message: a byte outside printable ASCII becomes four characters,
// such as \xe9 for the byte 0xE9, so text that is not UTF-8 can still be shown.
std::string hex_escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Without the cast a byte above 0x7f could be negative where char is signed, and would
        // print as more than two hex digits.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f) {
            out += c;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        }
    }
    return out;
}

// begin lays out the columns, inputs first and then results; write appends to them chunk by chunk;
// finish settles the types and writes the file. Nothing goes to out_ before finish, because the
// type of a CSV column can hang on its last cell. All values are therefore held in memory until
// then.
class dta_sink final : public sink {
public:
    dta_sink(output_buffer& out, std::string out_name, const options& opts)
        : out_(out), out_name_(std::move(out_name)), opts_(opts) {}

    std::optional<error> begin(const source& src, const binding& b) override {
        from_csv_ = src.metadata() == nullptr;
        for (std::size_t k = 0; k < b.result_names.size(); ++k)
            if (!is_valid_name(b.result_names[k]))
                return file_error(errc::usage, out_name_,
                                  "--prefix \"" + opts_.prefix + "\" makes \"" + b.result_names[k] +
                                      "\", which is not a valid variable name (letters, digits and _, not "
                                      "starting with a digit, at most 32 characters)");
        const auto& names = src.names();
        std::vector<std::string> renamed = names;
        if (from_csv_) {
            for (std::size_t i = 0; i < names.size(); ++i)
                if (auto e = check_utf8(src, names[i], src.header_line(), i)) return e;
            renamed = valid_names(names, {b.result_names.begin(), b.result_names.end()});
        }
        // Input i sits at index i and result k at names.size() + k; write and finish index the
        // columns by this order.
        data_.columns.resize(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            column& c = data_.columns[i];
            c.name = renamed[i];
            if (renamed[i] != names[i]) {
                c.label = names[i];
                if (opts_.tell)
                    opts_.tell("tarvik: " + out_name_ + ": column \"" + names[i] + "\" (" + std::to_string(i + 1) +
                               ") is not a valid variable name: written as " + renamed[i] +
                               ", its name kept as the variable label");
            }
        }
        for (std::size_t k = 0; k < b.result_names.size(); ++k) {
            column c;
            c.name = b.result_names[k];
            c.label = layout::result_label(static_cast<int>(k), opts_.equations);
            c.format = number_format;
            data_.columns.push_back(std::move(c));
        }
        return std::nullopt;
    }

    std::optional<error> write(const source& src, const chunk& ch, const frame& f, output_buffer&) override {
        const std::size_t inputs = src.names().size();
        for (std::size_t i = 0; i < inputs; ++i) {
            column& c = data_.columns[i];
            for (std::size_t r = 0; r < f.rows; ++r) {
                const cell v = ch.at(r, i, scratch_);
                // Numbers and text go to separate vectors of the column. type_column looks only at
                // strings, so it counts on CSV cells coming as text.
                if (!v.is_text) {
                    c.numbers.push_back(v.number);
                    continue;
                }
                if (from_csv_)
                    if (auto e = check_utf8(src, v.text, ch.where(r), i)) return e;
                c.strings.emplace_back(v.text);
            }
        }
        for (std::size_t k = 0; k < f.results.size(); ++k) {
            auto& numbers = data_.columns[inputs + k].numbers;
            // Only the first f.rows entries are taken for this chunk, and the vector must hold at
            // least that many.
            numbers.insert(numbers.end(), f.results[k].begin(), f.results[k].begin() + static_cast<std::ptrdiff_t>(f.rows));
        }
        data_.rows += f.rows;
        return std::nullopt;
    }

    std::optional<error> finish(const source& src) override {
        const std::size_t inputs = src.names().size();
        if (from_csv_) {
            // A comma can be a decimal sign only where it does not separate cells: with ';' as the
            // delimiter, 175,5 may be read as a number.
            const bool comma_numbers = src.delimiter() != ',';
            for (std::size_t i = 0; i < inputs; ++i) type_column(data_.columns[i], comma_numbers);
        } else {
            // The input's own types, formats and labels are carried over by position; the result
            // columns keep the label and format begin gave them.
            const dataset& in = *src.metadata();
            data_.file_label = in.file_label;
            data_.label_sets = in.label_sets;
            for (std::size_t i = 0; i < inputs; ++i) {
                const column& from = in.columns[i];
                column& to = data_.columns[i];
                to.label = from.label;
                to.format = from.format;
                to.value_labels = from.value_labels;
                to.type = from.type;
                to.string_width = from.string_width;
            }
        }
        return dta::write(data_, out_, out_name_);
    }

private:
    // Positions in the error count from 1: a bad first byte in the second column is reported as
    // column 2, byte 1. At most 60 bytes of the text are quoted.
    std::optional<error> check_utf8(const source& src, std::string_view text, std::int64_t line, std::size_t i) const {
        std::size_t bad = 0;
        if (is_utf8(text, &bad)) return std::nullopt;
        error e{errc::not_utf8, src.file(), line, static_cast<int>(i) + 1, {}, {}, {}, {}};
        if (line != src.header_line()) e.column_name = src.names()[i];
        e.detail = std::string("\"").append(hex_escaped(text.substr(0, 60))).append("\" (byte ");
        e.detail.append(std::to_string(bad + 1))
            .append("); a .dta file holds UTF-8: convert the file (e.g. iconv -f latin1 -t utf-8)");
        return e;
    }

    // A CSV column's storage: numbers if every cell is a number or missing
    // and none loses text, strings otherwise.
    static void type_column(column& c, bool comma_numbers) {
        // Gives parse_cell a slot for each row. The loop stops at the first cell that rules
        // numbers out, so a column of 1, 2 and 007 stays text in all three rows. A column with no
        // rows, or with only missing cells, becomes numeric.
        c.numbers.resize(c.strings.size());
        bool numeric = true;
        for (std::size_t r = 0; r < c.strings.size() && numeric; ++r) {
            const cell_kind kind = parse_cell(c.strings[r], c.numbers[r], comma_numbers);
            numeric = kind == cell_kind::missing || (kind == cell_kind::number && !loses_text(c.strings[r]));
        }
        if (numeric) {
            c.type = storage::float64;
            c.format = number_format;
            c.strings = {};
            return;
        }
        std::size_t width = 1;
        // The width counts bytes, not characters. The cap applies to the display format only: a
        // longest cell of 3000 bytes gives %-2045s, and the cell itself is not shortened here.
        for (const std::string& v : c.strings) width = std::max(width, v.size());
        c.type = storage::string;
        c.format = "%-" + std::to_string(std::min(width, max_fixed_string)) + "s";
        c.numbers = {};
    }

    output_buffer& out_;
    std::string out_name_;
    const options& opts_;
    bool from_csv_ = true;
    dataset data_;
    std::string scratch_;
};

}  // namespace

// out and opts are held by reference, so both must outlive the sink.
std::unique_ptr<sink> make_dta_sink(output_buffer& out, std::string out_name, const options& opts) {
    return std::make_unique<dta_sink>(out, std::move(out_name), opts);
}

}  // namespace tarvik::runner
