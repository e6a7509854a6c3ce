// The .dta sink: writes the file as the chunks come, through the .dta
// writer, once each variable's type and width is known. From a .dta input
// they are the input's. From a CSV file, a first pass over the file counts
// the rows and types each column: numeric only when every cell is a number
// or missing and none would lose text on the way, a string as wide as its
// longest cell otherwise. From standard input, which cannot be read twice,
// every cell is gathered and the file written at the end, in memory in
// proportion to the data. Names that are not valid variable names are made
// valid (the original kept as the variable label).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "formats/dta/dta.h"
#include "formats/hidden_columns.h"
#include "common/numbers.h"
#include "run/sink.h"
#include "formats/dta/stata_names.h"

namespace tarvik::runner {
namespace {

constexpr const char* number_format = "%10.0g";  // the host's default for doubles
constexpr const char* code_format = "%8.0g";     // a code shown through its value label
using dta::max_fixed_string;

// A double keeps 15 significant decimal digits whatever they are.
constexpr int kept_digits = 15;

// The significant digits of a number's text: its mantissa's digits from the
// first that is not 0, without the 0s that end a fraction ("0.00120" has 2,
// "12000" 5, "12345678901234567" 17).
int significant_digits(std::string_view text) {
    const std::size_t e = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e);
    const bool fraction = mantissa.find_first_of(".,") != std::string_view::npos;
    std::string digits;
    for (const char c : mantissa)
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
    if (fraction)
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return static_cast<int>(digits.size());
}

// Marks a variable the run writes as its result, as the Stata command
// marks its own: char var[tarvik_equations] with the equation set that its
// label ends with (", 2012 equations"), else the run's first set, and
// char var[tarvik_version]. A later --replace knows it by this, whatever
// its name.
void mark_as_result(column& c, std::string_view first_set) {
    constexpr std::string_view tail = " equations";
    std::string set(first_set);
    const std::size_t comma = c.label.rfind(", ");
    if (comma != std::string::npos && c.label.size() > comma + 2 + tail.size() &&
        c.label.compare(c.label.size() - tail.size(), tail.size(), tail) == 0)
        set = c.label.substr(comma + 2, c.label.size() - comma - 2 - tail.size());
    c.characteristics = {{std::string(result_characteristic), set},
                         {std::string(version_characteristic), TARVIK_VERSION}};
}

// The value labels of a coding: each code with its word.
label_set label_set_of(layout::coding codes) {
    label_set set{std::string(layout::label_set_names[static_cast<std::size_t>(codes)]), {}};
    const layout::code_words w = layout::words_of(codes);
    for (int i = 0; i < w.count; ++i) set.labels.push_back({static_cast<double>(w.first + i), std::string(w.words[i])});
    return set;
}

bool same_labels(const label_set& a, const label_set& b) {
    if (a.labels.size() != b.labels.size()) return false;
    for (std::size_t i = 0; i < a.labels.size(); ++i)
        if (a.labels[i].value != b.labels[i].value || a.labels[i].label != b.labels[i].label) return false;
    return true;
}

// Adds one of the runner's value-label sets to the sets and returns the name
// it is written under: its own, unless the input has a set of that name with
// other labels (the input's variables that use it keep their words), then
// its own with the first free _2, _3, ... A set the same as the runner's
// (an earlier run's) is the runner's.
std::string add_own_set(std::vector<label_set>& sets, label_set mine) {
    const auto named = [&](const std::string& n) {
        return std::find_if(sets.begin(), sets.end(), [&](const label_set& s) { return s.name == n; });
    };
    std::string name = mine.name;
    for (int n = 2;; ++n) {
        const auto same = named(name);
        if (same == sets.end()) break;
        if (same_labels(*same, mine)) return name;
        name = std::string(mine.name).append("_").append(std::to_string(n));
    }
    mine.name = name;
    sets.push_back(std::move(mine));
    return name;
}

// Whether a number cell's text would not come back the same from a number:
// a leading '+', a leading zero before a digit ("001"), or more significant
// digits than a double keeps (a 17-digit identifier).
bool loses_text(std::string_view text) {
    text = trimmed(text);
    if (significant_digits(text) > kept_digits) return true;
    if (!text.empty() && text[0] == '+') return true;
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    return text.size() > 1 && text[0] == '0' && text[1] >= '0' && text[1] <= '9';
}

std::string hex_escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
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

// A result the module stored as NaN or an infinity, which the host cannot
// hold, is written as missing like one it did not store.
double finite_or_missing(double v) { return std::isfinite(v) ? v : system_missing; }

// What the first pass over a CSV file finds about one column.
struct column_survey {
    bool numeric = true;
    std::size_t width = 1;  // the longest cell, in bytes
};

// Whether a CSV cell keeps its column numeric: a number or missing, and no
// text lost.
bool numeric_cell(std::string_view text, double& value, bool comma_numbers) {
    const cell_kind kind = parse_cell(text, value, comma_numbers);
    return kind == cell_kind::missing || (kind == cell_kind::number && !loses_text(text));
}

// A CSV column's storage and format, from its survey.
void type_column(column& c, const column_survey& s) {
    if (s.numeric) {
        c.type = storage::float64;
        c.format = number_format;
        return;
    }
    c.type = s.width > max_fixed_string ? storage::long_string : storage::string;
    c.string_width = s.width;
    c.format = "%-" + std::to_string(std::min(s.width, max_fixed_string)) + "s";
}

class dta_sink final : public sink {
public:
    dta_sink(output_buffer& out, std::string out_name, const options& opts)
        : out_(out), out_name_(std::move(out_name)), opts_(opts) {}

    bool reads_every_cell(const source&) const override { return true; }

    std::optional<error> begin(source& src, const binding& b, std::vector<std::string>& notes) override {
        from_csv_ = src.head().metadata == nullptr;
        std::vector<std::string> result_names = b.result_names;
        for (const host_result& r : b.extra) result_names.push_back(r.name);
        if (!b.age_name.empty()) result_names.push_back(b.age_name);
        for (std::size_t k = 0; k < result_names.size(); ++k)
            if (!is_valid_name(result_names[k]))
                return file_error(errc::usage, out_name_,
                                  "--prefix \"" + opts_.prefix + "\" makes \"" + result_names[k] +
                                      "\", which is not a valid variable name (letters, digits and _, not "
                                      "starting with a digit, at most 32 characters)");
        const auto& names = src.names();
        if (from_csv_)
            for (std::size_t i = 0; i < names.size(); ++i)
                if (auto e = check_utf8(src, names[i], src.header_line(), i)) return e;
        // The variable limit first: names beyond it are never written, and
        // would only be made valid in vain.
        const std::size_t variables = names.size() + result_names.size() + 0;
        if (variables > dta::max_variables)
            return file_error(errc::cannot_write_dta, out_name_,
                              std::to_string(variables) + " variables (the input's columns and the results), more "
                              "than the " + std::to_string(dta::max_variables) + " a .dta file can hold");
        // A .dta input's names are valid but in a damaged file (an empty
        // name, say): made valid the same way.
        const std::vector<std::string> renamed = valid_names(names, {result_names.begin(), result_names.end()});
        layout_.columns.resize(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            column& c = layout_.columns[i];
            c.name = renamed[i];
            if (renamed[i] != names[i]) {
                c.label = names[i];
                notes.push_back("tarvik: " + out_name_ + ": column \"" + printable(names[i]) + "\" (" +
                                std::to_string(i + 1) + ") is not a valid variable name: written as " + renamed[i] +
                                ", its name kept as the variable label");
            }
        }
        // The input's value-label sets (a .dta input's), then the runner's.
        std::vector<label_set> sets;
        if (const dataset* in = src.head().metadata) sets = in->label_sets;
        for (std::size_t k = 0; k < b.result_names.size(); ++k) {
            column c;
            c.name = b.result_names[k];
            c.label = b.result_labels[k];
            c.format = number_format;
            const layout::coding codes = b.result_codings[k];
            if (codes != layout::coding::none) {
                c.value_labels = add_own_set(sets, label_set_of(codes));
                c.format = code_format;
            }
            mark_as_result(c, b.layout.set->name);
            layout_.columns.push_back(std::move(c));
        }
        for (const host_result& r : b.extra) {
            column c;
            c.name = r.name;
            c.label = r.label;
            c.format = number_format;
            if (r.coded()) {
                label_set mine{r.label_set, {}};
                for (std::size_t i = 0; i < r.words.size(); ++i)
                    mine.labels.push_back({static_cast<double>(r.first) + static_cast<double>(i), std::string(r.words[i])});
                c.value_labels = add_own_set(sets, std::move(mine));
                c.format = code_format;
            }
            mark_as_result(c, b.layout.set->name);
            layout_.columns.push_back(std::move(c));
        }
        age_used_ = !b.age_name.empty();
        if (age_used_) {
            column c;
            c.name = b.age_name;
            c.label = b.dates() ? "Age used, years (test date - birth date in days / 365.25)"
                                : "Age used, years (months / 12)";
            c.format = number_format;
            mark_as_result(c, b.layout.set->name);
            layout_.columns.push_back(std::move(c));
        }
        comma_numbers_ = src.delimiter() != ',';
        // The columns the run reads, in which a --missing text is a missing
        // value: it keeps a column of numbers numeric.
        coded_missing_.assign(names.size(), false);
        for (const bound_input& in : b.inputs)
            if (in.column != binding::absent && in.column < names.size()) coded_missing_[in.column] = true;
        for (const std::size_t col : {b.birth_column, b.test_column})
            if (col != binding::absent && col < names.size()) coded_missing_[col] = true;
        for (const std::string& m : opts_.missing) missing_text_.emplace_back(trimmed(m));

        if (!from_csv_) {
            const dataset& in = *src.head().metadata;
            layout_.file_label = in.file_label;
            layout_.label_sets = std::move(sets);
            layout_.rows = in.rows;
            layout_.time_stamp = in.time_stamp;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const column& from = in.columns[i];
                column& to = layout_.columns[i];
                if (!from.label.empty() || to.name == from.name) to.label = from.label;
                to.format = from.format;
                to.value_labels = from.value_labels;
                to.characteristics = from.characteristics;
                to.type = from.type;
                to.string_width = from.type == storage::string ? std::min(from.string_width, max_fixed_string) : 0;
            }
            streaming_ = true;
            return gather_long_strings(src);
        }
        layout_.label_sets = std::move(sets);
        // A CSV file: typed by a first pass, if it can be read twice.
        if (auto surveyed = survey(src)) {
            for (std::size_t i = 0; i < names.size(); ++i) type_column(layout_.columns[i], (*surveyed)[i]);
            streaming_ = true;
            return gather_long_strings(src);
        }
        gathered_ = layout_;
        return std::nullopt;
    }

    std::optional<error> write(const source& src, const chunk& ch, const frame& f, output_buffer&) override {
        const std::size_t inputs = src.names().size();
        if (from_csv_) {
            // Every cell checked first, column by column, so that the error
            // is the first bad cell of the first column that has one.
            for (std::size_t i = 0; i < inputs; ++i)
                for (std::size_t r = 0; r < f.rows; ++r)
                    if (auto e = check_utf8(src, ch.at(r, i, scratch_).text, ch.where(r), i)) return e;
        }
        if (!streaming_) {
            gather(src, ch, f);
            return std::nullopt;
        }
        if (!writer_)
            if (auto e = start()) return e;
        if (written_ + f.rows > layout_.rows) return changed(src);
        dta::writer& w = *writer_;
        for (std::size_t r = 0; r < f.rows; ++r) {
            if (!w.begin_row()) return w.failure();
            for (std::size_t i = 0; i < inputs; ++i) {
                const cell v = ch.at(r, i, scratch_);
                const column& c = layout_.columns[i];
                bool ok;
                // A long string's value went to the header from a pass of
                // its own: this pass must find the same.
                if (!longs_.empty() && !longs_[i].empty() && longs_[i][written_ + r] != v.text) return changed(src);
                if (!from_csv_) {
                    ok = v.is_text ? w.text(i, v.text) : w.number(i, v.number);
                } else if (c.is_string()) {
                    if (c.type == storage::string && v.text.size() > c.string_width) return changed(src);
                    ok = w.text(i, v.text);
                } else {
                    double x = 0;
                    if (!numeric(i, v.text, x)) return changed(src);
                    ok = w.number(i, x);
                }
                if (!ok) return w.failure();
            }
            for (std::size_t k = 0; k < f.results.size(); ++k)
                if (!w.number(inputs + k, finite_or_missing(f.results[k][r]))) return w.failure();
            for (std::size_t k = 0; k < f.extra.size(); ++k)
                if (!w.number(inputs + f.results.size() + k, finite_or_missing(f.extra[k][r]))) return w.failure();
            if (age_used_ && !w.number(inputs + f.results.size() + f.extra.size(), age_at(f, r))) return w.failure();
            if (!w.end_row()) return w.failure();
        }
        written_ += f.rows;
        return std::nullopt;
    }

    std::optional<error> finish(const source& src) override {
        if (!streaming_) return write_gathered(src);
        if (written_ != layout_.rows) return changed(src);
        if (!writer_)
            if (auto e = start()) return e;
        return writer_->finish();
    }

private:
    static double age_at(const frame& f, std::size_t r) {
        return r < f.age_used.size() ? finite_or_missing(f.age_used[r]) : system_missing;
    }

    // Whether a CSV cell of column col keeps it numeric (numeric_cell), with
    // its value; a --missing text in a column the run reads is missing.
    bool numeric(std::size_t col, std::string_view text, double& value) const {
        if (coded_missing_[col] && !missing_text_.empty()) {
            const std::string_view t = trimmed(text);
            for (const std::string& m : missing_text_)
                if (t == m) {
                    value = system_missing;
                    return true;
                }
        }
        return numeric_cell(text, value, comma_numbers_);
    }

    std::optional<error> start() {
        auto begun = dta::writer::begin(layout_, out_, out_name_, longs_);
        if (error* e = std::get_if<error>(&begun)) return std::move(*e);
        writer_ = std::get<std::unique_ptr<dta::writer>>(std::move(begun));
        return std::nullopt;
    }

    error changed(const source& src) const {
        return file_error(errc::cannot_read_input, src.file(),
                          "the file changed while it was read (one pass over it found other rows than the other); "
                          "nothing was written: run again once it is complete");
    }

    // The first pass over a CSV file: its rows counted and each column
    // surveyed; nothing when the file cannot be read twice, or the pass
    // fails (the real pass then meets the same error where it lies).
    std::optional<std::vector<column_survey>> survey(source& src) {
        std::vector<column_survey> columns(src.names().size());
        std::string scratch;
        std::size_t rows = 0;
        double x = 0;
        std::optional<error> failure;
        const bool read = src.survey([&](const chunk& again) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                column_survey& c = columns[i];
                for (std::size_t r = 0; r < again.rows(); ++r) {
                    const std::string_view text = again.at(r, i, scratch).text;
                    c.width = std::max(c.width, text.size());
                    if (c.numeric) c.numeric = numeric(i, text, x);
                }
            }
            rows += again.rows();
        }, failure);
        if (!read || failure) return std::nullopt;
        layout_.rows = rows;
        return columns;
    }

    // The values of the variables written as long strings, which the
    // writer needs first: read in a pass of their own.
    std::optional<error> gather_long_strings(source& src) {
        std::vector<std::size_t> wanted;
        for (std::size_t i = 0; i < src.names().size(); ++i) {
            const column& c = layout_.columns[i];
            if (c.type == storage::long_string || (c.is_string() && c.string_width > max_fixed_string))
                wanted.push_back(i);
        }
        if (wanted.empty()) return std::nullopt;
        longs_.assign(layout_.columns.size(), {});
        std::string scratch;
        std::optional<error> failure;
        const bool read = src.survey([&](const chunk& again) {
            for (const std::size_t i : wanted)
                for (std::size_t r = 0; r < again.rows(); ++r) longs_[i].emplace_back(again.at(r, i, scratch).text);
        }, failure);
        if (failure) return failure;
        if (!read)
            return file_error(errc::cannot_read_input, src.file(),
                              "long strings (strL) are read in a pass of their own, so the input must be a file "
                              "that can be read twice, not a pipe");
        for (const std::size_t i : wanted)
            if (longs_[i].size() != layout_.rows) return changed(src);
        return std::nullopt;
    }

    void gather(const source& src, const chunk& ch, const frame& f) {
        const std::size_t inputs = src.names().size();
        for (std::size_t i = 0; i < inputs; ++i) {
            column& c = gathered_.columns[i];
            for (std::size_t r = 0; r < f.rows; ++r) c.strings.emplace_back(ch.at(r, i, scratch_).text);
        }
        for (std::size_t k = 0; k < f.results.size(); ++k) {
            auto& numbers = gathered_.columns[inputs + k].numbers;
            for (std::size_t r = 0; r < f.rows; ++r) numbers.push_back(finite_or_missing(f.results[k][r]));
        }
        for (std::size_t k = 0; k < f.extra.size(); ++k) {
            auto& numbers = gathered_.columns[inputs + f.results.size() + k].numbers;
            for (std::size_t r = 0; r < f.rows; ++r) numbers.push_back(finite_or_missing(f.extra[k][r]));
        }
        if (age_used_) {
            auto& numbers = gathered_.columns[inputs + f.results.size() + f.extra.size()].numbers;
            for (std::size_t r = 0; r < f.rows; ++r) numbers.push_back(age_at(f, r));
        }
        gathered_.rows += f.rows;
    }

    // The gathered CSV columns typed, then written whole.
    std::optional<error> write_gathered(const source& src) {
        const std::size_t inputs = src.names().size();
        for (std::size_t i = 0; i < inputs; ++i) {
            column& c = gathered_.columns[i];
            column_survey s;
            c.numbers.resize(c.strings.size());
            for (std::size_t r = 0; r < c.strings.size(); ++r) {
                s.width = std::max(s.width, c.strings[r].size());
                if (s.numeric) s.numeric = numeric(i, c.strings[r], c.numbers[r]);
            }
            type_column(c, s);
            if (s.numeric)
                c.strings = {};
            else
                c.numbers = {};
        }
        return dta::write(gathered_, out_, out_name_);
    }

    std::optional<error> check_utf8(const source& src, std::string_view text, std::int64_t line, std::size_t i) const {
        std::size_t bad = 0;
        const bool utf8 = is_utf8(text, &bad);
        // ReadStat takes C strings: a NUL byte would end the text there.
        const std::size_t nul = utf8 ? text.find('\0') : std::string_view::npos;
        if (utf8 && nul == std::string_view::npos) return std::nullopt;
        error e{utf8 ? errc::nul_byte : errc::not_utf8, src.file(), line, static_cast<int>(i) + 1, {}, {}, {}, {}, {}};
        if (line != src.header_line()) e.column_name = src.names()[i];
        e.detail = std::string("\"").append(hex_escaped(text.substr(0, 60))).append("\" (byte ");
        e.detail.append(std::to_string((utf8 ? nul : bad) + 1)).append(")");
        if (!utf8)
            e.detail.append(
                "; a .dta file holds UTF-8: give the file's encoding, --encoding cp1252 (Windows) or --encoding latin1");
        return e;
    }

    output_buffer& out_;
    std::string out_name_;
    const options& opts_;
    bool from_csv_ = true;
    bool comma_numbers_ = false;
    std::vector<bool> coded_missing_;       // per input column: one the run reads
    std::vector<std::string> missing_text_;  // --missing, trimmed
    bool streaming_ = false;
    bool age_used_ = false;  // the age used written last (binding::age_name)
    dataset layout_;    // the variables, no values
    dataset gathered_;  // standard input to .dta: every cell
    dta::long_strings longs_;  // the long-string variables' values, gathered first
    std::unique_ptr<dta::writer> writer_;
    std::size_t written_ = 0;
    std::string scratch_;
};

}  // namespace

std::unique_ptr<sink> make_dta_sink(output_buffer& out, std::string out_name, const options& opts) {
    return std::make_unique<dta_sink>(out, std::move(out_name), opts);
}

}  // namespace tarvik::runner
