/*
 * Presents an already opened source with some of its columns left out, as a source in its own
 * right. A list of the visible columns' inner numbers drives it: header, kept cells and cell
 * requests are translated through that list. For text, the raw header and records are also rebuilt
 * without the hidden fields. Chunks wrap the inner source's chunks and are unwrapped when handed
 * back for reuse. A separate scan flags the columns that carry a certain characteristic, in the
 * form the hiding takes.
 */
#include "formats/hidden_columns.h"

#include <utility>

namespace tarvik::runner {
namespace {

// The fields of a CSV record that the reader has checked, as byte ranges
// (a field begun by a quote runs to its closing quote; elsewhere a quote is
// an ordinary character).
std::vector<std::pair<std::size_t, std::size_t>> field_ranges(std::string_view rec, char delimiter) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t start = 0;
    bool quoted = false, in_quotes = false;
    // Runs on to p == rec.size() to close the last field, so an empty record has one empty field.
    for (std::size_t p = 0;; ++p) {
        if (p < rec.size() && (in_quotes || rec[p] != delimiter)) {
            // A doubled quote flips in_quotes twice and stays inside the field: "a,""b""",c gives
            // the ranges 0 to 9 and 10 to 11, quotes included.
            if (rec[p] == '"' && (p == start || quoted)) {
                if (p == start) quoted = true;
                in_quotes = !in_quotes;
            }
            continue;
        }
        out.emplace_back(start, p);
        if (p >= rec.size()) return out;
        start = p + 1;
        quoted = in_quotes = false;
    }
}

// The record's bytes without the hidden fields (and a delimiter of each).
std::string without_fields(std::string_view rec, char delimiter, const std::vector<bool>& hidden) {
    const auto ranges = field_ranges(rec, delimiter);
    std::string out;
    bool first = true;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i < hidden.size() && hidden[i]) continue;
        // Tested by first, not by i: hiding the first field of a,b,c gives b,c with no leading
        // delimiter.
        if (!first) out += delimiter;
        out.append(rec.substr(ranges[i].first, ranges[i].second - ranges[i].first));
        first = false;
    }
    return out;
}

// Holds references to the hiding source's shown_ and hidden_, so that source must outlive its
// chunks.
class hiding_chunk final : public chunk {
public:
    hiding_chunk(std::unique_ptr<chunk> inner, const std::vector<std::size_t>& shown, const std::vector<bool>& hidden,
                 char delimiter, bool text)
        : inner_(std::move(inner)), shown_(shown), hidden_(hidden), delimiter_(delimiter), text_(text) {}
    std::size_t rows() const override { return inner_->rows(); }
    cell at(std::size_t row, std::size_t column, std::string& scratch) const override {
        return inner_->at(row, shown_[column], scratch);
    }
    std::int64_t where(std::size_t row) const override { return inner_->where(row); }
    // For text, locate() has to run first, as it fills raws_; the view points into this chunk's
    // own strings.
    std::string_view raw(std::size_t row) const override { return text_ ? std::string_view(raws_[row]) : std::string_view{}; }
    void locate() override {
        inner_->locate();
        // Records are rebuilt once; without this test a second call would append them all again.
        if (!text_ || !raws_.empty()) return;
        for (std::size_t r = 0; r < inner_->rows(); ++r) raws_.push_back(without_fields(inner_->raw(r), delimiter_, hidden_));
    }
    std::unique_ptr<chunk> release() { return std::move(inner_); }

private:
    std::unique_ptr<chunk> inner_;
    const std::vector<std::size_t>& shown_;
    const std::vector<bool>& hidden_;
    char delimiter_;
    bool text_;
    std::vector<std::string> raws_;
};

class hiding_source final : public source {
public:
    // hidden needs a flag for each inner column, and inner has to know its names already.
    hiding_source(source& inner, const std::vector<bool>& hidden) : source(inner.file()), inner_(inner), hidden_(hidden) {
        for (std::size_t i = 0; i < inner.names().size(); ++i)
            if (!hidden_[i]) shown_.push_back(i);
    }

    void keep_cells(const std::vector<bool>& columns) override {
        std::vector<bool> keep(inner_.names().size(), false);
        // With column 1 of four hidden, shown_ is 0, 2, 3, and the flags true, false, true become
        // true, false, false, true; hidden columns stay false.
        for (std::size_t i = 0; i < columns.size() && i < shown_.size(); ++i) keep[shown_[i]] = columns[i];
        inner_.keep_cells(keep);
    }

    std::string_view lines_after_header() const override { return inner_.lines_after_header(); }

    std::unique_ptr<chunk> next(std::size_t max_rows, std::size_t max_bytes, std::optional<error>& failure,
                                std::unique_ptr<chunk> recycled) override {
        std::unique_ptr<chunk> inner_recycled;
        // The cast holds only for chunks that next() of such a source made; the emptied wrapper is
        // dropped on return.
        if (recycled) inner_recycled = static_cast<hiding_chunk*>(recycled.get())->release();
        auto c = inner_.next(max_rows, max_bytes, failure, std::move(inner_recycled));
        return c ? wrap(std::move(c)) : nullptr;
    }

    bool survey(const std::function<void(const chunk&)>& each, std::optional<error>& failure) override {
        return inner_.survey(
            [&](const chunk& c) {
                // A view of the survey's chunk, which stays the inner source's.
                struct view final : chunk {
                    const chunk& in;
                    const std::vector<std::size_t>& shown;
                    view(const chunk& c, const std::vector<std::size_t>& s) : in(c), shown(s) {}
                    std::size_t rows() const override { return in.rows(); }
                    cell at(std::size_t r, std::size_t col, std::string& scratch) const override {
                        return in.at(r, shown[col], scratch);
                    }
                    std::int64_t where(std::size_t r) const override { return in.where(r); }
                } v(c, shown_);
                // v lives on the stack for this call only, so each must not keep a reference to
                // it.
                each(v);
            },
            failure);
    }

private:
    std::unique_ptr<chunk> wrap(std::unique_ptr<chunk> c) const {
        // header_.text is filled by read_header(), so that has to run before chunks are wrapped.
        return std::make_unique<hiding_chunk>(std::move(c), shown_, hidden_, delimiter(), header_.text.has_value());
    }

    std::optional<error> read_header() override {
        const header& in = inner_.head();
        header_.line = in.line;
        header_.file_columns = inner_.file_columns();
        for (const std::size_t i : shown_) {
            header_.positions.push_back(inner_.position(i));
            header_.names.push_back(in.names[i]);
            header_.string_variable.push_back(in.string_variable[i]);
        }
        if (in.text) {
            header_.text = *in.text;
            header_.text->raw = without_fields(in.text->raw, in.text->delimiter, hidden_);
        }
        if (in.metadata) {
            metadata_ = *in.metadata;
            metadata_.columns.clear();
            for (const std::size_t i : shown_) metadata_.columns.push_back(in.metadata->columns[i]);
            // Points into this object, at a copy whose columns match the visible ones; the inner
            // metadata stays whole.
            header_.metadata = &metadata_;
        }
        return std::nullopt;
    }

    source& inner_;
    const std::vector<bool> hidden_;
    std::vector<std::size_t> shown_;
    dataset metadata_;
};

}  // namespace

std::unique_ptr<source> without_columns(source& inner, const std::vector<bool>& hidden) {
    auto s = std::make_unique<hiding_source>(inner, hidden);
    // The error itself is dropped; the caller sees only null.
    if (auto opened = s->open(); std::holds_alternative<error>(opened)) return nullptr;
    return s;
}

std::vector<bool> marked_results(const source& src) {
    std::vector<bool> marked(src.names().size(), false);
    const dataset* d = src.head().metadata;
    // Flags go by index, so with a differing number of columns nothing is marked.
    if (!d || d->columns.size() != marked.size()) return marked;
    for (std::size_t i = 0; i < marked.size(); ++i)
        for (const auto& [key, value] : d->columns[i].characteristics)
            if (key == result_characteristic) marked[i] = true;
    return marked;
}

}  // namespace tarvik::runner
