// The CSV sink. From a .dta file, a labelled variable's values are written
// as their labels, as Stata's CSV export writes them, so that the output
// runs again as it is (a sex factor 1 "Female", 2 "Male" as the words);
// --codes keeps the numbers.
#include <algorithm>
#include <vector>

#include "common/numbers.h"
#include "formats/csv/csv_writer.h"
#include "run/sink.h"

namespace tarvik::runner {
namespace {

class csv_sink final : public sink {
public:
    csv_sink(output_buffer& out, std::string out_name, const options& opts)
        : out_(out), out_name_(std::move(out_name)), opts_(opts) {}

    std::optional<error> begin(source& src, const binding& b, std::vector<std::string>&) override {
        const auto& text = src.head().text;
        // A .tsv OUTPUT written from a .dta file is tab-separated.
        const bool tsv = opts_.output.size() > 4 && [&] {
            std::string ext = opts_.output.substr(opts_.output.size() - 4);
            for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            return ext == ".tsv";
        }();
        style_.delimiter = text ? text->delimiter : opts_.delimiter ? opts_.delimiter : tsv ? '\t' : ',';
        style_.digits = opts_.digits;
        style_.extended_missing = opts_.keep_extended_missing;
        // A .dta file's dates and date-times by their display formats.
        forms_.assign(src.names().size(), csv::number_form::plain);
        labels_.assign(src.names().size(), nullptr);
        if (const dataset* d = src.head().metadata)
            for (std::size_t i = 0; i < forms_.size() && i < d->columns.size(); ++i) {
                forms_[i] = csv::form_of(d->columns[i].format);
                if (!opts_.codes) labels_[i] = labels_of(src, i);
            }
        using decimal = options::decimal;
        style_.decimal_comma = opts_.decimal_separator == decimal::comma ||
                               (opts_.decimal_separator == decimal::by_delimiter && style_.delimiter != ',');
        if (style_.decimal_comma && style_.delimiter == ',')
            return file_error(errc::usage, out_name_,
                              "--decimal-comma needs a delimiter other than a comma (the output's fields are "
                              "separated by commas); give --delimiter ';' for a .dta input, or leave it out");
        if (text && text->byte_order_mark) out_.put("\xEF\xBB\xBF");
        // A spreadsheet's "sep=X" line is kept, so that it opens the output
        // as it opened the input.
        if (text && !text->separator_line.empty()) {
            out_.put(text->separator_line);
            out_.put('\n');
        }
        if (text) {
            out_.put(text->raw);
        } else {
            for (std::size_t i = 0; i < src.names().size(); ++i) {
                if (i) out_.put(style_.delimiter);
                csv::put_field(out_, src.names()[i], style_.delimiter);
            }
        }
        for (std::size_t k = 0; k < b.result_names.size(); ++k) {
            out_.put(style_.delimiter);
            csv::put_field(out_, b.result_names[k], style_.delimiter);
            codes_.push_back(b.result_codings[k]);
        }
        // Every result a number in its shortest form, with a decimal point:
        // formatted by rows (format()).
        plain_results_ = !style_.decimal_comma && style_.digits == 0 &&
                         std::all_of(codes_.begin(), codes_.end(), [](layout::coding c) { return c == layout::coding::none; });
        extra_ = &b.extra;
        results_ = b.result_names.size() + b.extra.size();
        for (const host_result& r : b.extra) {
            out_.put(style_.delimiter);
            csv::put_field(out_, r.name, style_.delimiter);
        }
        age_used_ = !b.age_name.empty();
        if (age_used_) {
            out_.put(style_.delimiter);
            csv::put_field(out_, b.age_name, style_.delimiter);
            ++results_;
        }
        out_.put('\n');
        return std::nullopt;
    }

    bool reads_every_cell(const source& src) const override { return !src.head().text; }

    void format(const source& src, const chunk& c, const frame& f, output_buffer& text) const override {
        const bool raw = src.head().text.has_value();
        const std::size_t columns = src.names().size();
        std::string scratch;
        // The results' columns, read row by row where they are.
        std::vector<const double*> results(f.results.size());
        for (std::size_t k = 0; k < results.size(); ++k) results[k] = f.results[k].data();
        for (std::size_t r = 0; r < f.rows; ++r) {
            if (raw) {
                text.put(c.raw(r));
            } else {
                for (std::size_t i = 0; i < columns; ++i) {
                    if (i) text.put(style_.delimiter);
                    const cell v = c.at(r, i, scratch);
                    if (v.is_text)
                        csv::put_field(text, v.text, style_.delimiter);
                    else if (const std::string* l = label_of(i, v.number))
                        csv::put_field(text, *l, style_.delimiter);
                    else
                        csv::put_number(text, v.number, style_, forms_[i]);
                }
            }
            if (plain_results_) {
                // Numbers in their shortest form alone: a row's results
                // formatted together, up to a block at a time.
                constexpr std::size_t block = 16;
                for (std::size_t k = 0; k < results.size(); k += block) {
                    const std::size_t n = std::min(block, results.size() - k);
                    text.commit(format_fields(text.reserve(n * 33), results.data() + k, r, n, style_.delimiter));
                }
            } else {
                put_results(f, r, text);
            }
            // The runner's own results (--change), a code as its word.
            for (std::size_t k = 0; k < extra_->size(); ++k) {
                text.put(style_.delimiter);
                const host_result& e = (*extra_)[k];
                if (e.coded())
                    csv::put_field(text, e.word_of(f.extra[k][r]), style_.delimiter);
                else
                    csv::put_result(text, f.extra[k][r], style_);
            }
            if (age_used_) {
                text.put(style_.delimiter);
                csv::put_result(text, r < f.age_used.size() ? f.age_used[r] : system_missing, style_);
            }
            text.put('\n');
        }
    }

    std::optional<error> write(const source& src, const chunk&, const frame&, output_buffer& text) override {
        // The lines skipped after the header (a row of units) go out before
        // the first row, each with an empty cell per result column, so that
        // the same options read the output as they read the input.
        if (!rows_begun_) {
            rows_begun_ = true;
            const std::string_view kept = src.lines_after_header();
            for (std::size_t at = 0; at < kept.size();) {
                const std::size_t end = kept.find('\n', at);
                out_.put(fitted(kept.substr(at, end - at), src.names().size() + results_));
                out_.put('\n');
                at = end + 1;
            }
        }
        out_.put(text.contents());
        // Out now, so that standard output streams chunk by chunk.
        if (!out_.flush()) return file_error(errc::cannot_write_output, out_name_, out_.error_text());
        return std::nullopt;
    }

    std::optional<error> finish(const source&) override { return std::nullopt; }

private:
    // A row's results, each after a delimiter.
    void put_results(const frame& f, std::size_t r, output_buffer& text) const {
        for (std::size_t k = 0; k < f.results.size(); ++k) {
            text.put(style_.delimiter);
            // A grade, pattern or response as its word; empty when missing.
            if (codes_[k] != layout::coding::none)
                csv::put_field(text, layout::word_of(codes_[k], f.results[k][r]), style_.delimiter);
            else
                csv::put_result(text, f.results[k][r], style_);
        }
    }

    // A skipped line with as many fields as the output's header: empty cells
    // added for the results, or the empty cells of result columns replaced
    // (--replace) taken off its end.
    std::string fitted(std::string_view line, std::size_t fields) const {
        std::string out(line);
        std::size_t have = 1;
        bool quoted = false;
        for (const char c : out) {
            if (c == '"') quoted = !quoted;
            if (c == style_.delimiter && !quoted) ++have;
        }
        while (have > fields && !out.empty() && out.back() == style_.delimiter) {
            out.pop_back();
            --have;
        }
        for (; have < fields; ++have) out.push_back(style_.delimiter);
        return out;
    }

    // The label of a .dta value, where its variable has labels and it is a
    // value they label (a missing value is written as one, whatever its label).
    const std::string* label_of(std::size_t col, double v) const {
        const std::vector<value_label>* labels = labels_[col];
        if (labels == nullptr || is_missing(v)) return nullptr;
        for (const value_label& l : *labels)
            if (l.value == v) return &l.label;
        return nullptr;
    }

    output_buffer& out_;
    std::string out_name_;
    const options& opts_;
    csv::style style_;
    std::vector<layout::coding> codes_;  // per result
    std::size_t results_ = 0;            // result columns, the runner's own with them
    bool rows_begun_ = false;            // the first chunk written
    bool age_used_ = false;              // the age used written last (binding::age_name)
    bool plain_results_ = false;         // every result a number as format_number writes it
    const std::vector<host_result>* extra_ = nullptr;  // the binding's, set by begin()
    std::vector<csv::number_form> forms_;  // per input column
    // Per input column, its value labels (a .dta input without --codes), or null.
    std::vector<const std::vector<value_label>*> labels_;
};

}  // namespace

std::unique_ptr<sink> make_csv_sink(output_buffer& out, std::string out_name, const options& opts) {
    return std::make_unique<csv_sink>(out, std::move(out_name), opts);
}

}  // namespace tarvik::runner
