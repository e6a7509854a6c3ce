// A .dta file as a source: read whole with ReadStat (the variables checked
// before any value is read), then handed out in chunks of observations that
// refer to the dataset read.
#include <algorithm>

#include "dta/dta.h"
#include "source.h"

namespace tarvik::runner {
namespace {

// Observations first to first + count of the dataset, which stays as it is
// once read.
class dta_chunk final : public chunk {
public:
    dta_chunk(const dataset& data, std::size_t first, std::size_t count) : data_(data), first_(first), count_(count) {}
    std::size_t rows() const override { return count_; }
    cell at(std::size_t row, std::size_t column, std::string&) const override {
        const runner::column& c = data_.columns[column];
        if (c.is_string()) return {c.strings[first_ + row], 0, true};
        return {{}, c.numbers[first_ + row], false};
    }
    std::int64_t where(std::size_t row) const override { return static_cast<std::int64_t>(first_ + row) + 1; }

private:
    const dataset& data_;
    std::size_t first_, count_;
};

class dta_source final : public source {
public:
    dta_source(byte_source& in, std::string file) : source(std::move(file)), in_(in) {}

    std::optional<error> open(const std::function<std::optional<error>()>& on_header) override {
        std::string bytes;
        if (!read_all(in_, bytes)) return file_error(errc::cannot_read_input, file_, in_.error_text());
        auto read = dta::read_buffer(bytes, file_, [&](const dataset& d) {
            for (const column& c : d.columns) {
                names_.push_back(c.name);
                strings_.push_back(c.is_string());
            }
            return on_header();
        });
        if (error* e = std::get_if<error>(&read)) return std::move(*e);
        data_ = std::get<dataset>(std::move(read));
        return std::nullopt;
    }

    std::int64_t header_line() const override { return 0; }
    bool is_string_variable(std::size_t column) const override { return strings_[column]; }

    std::unique_ptr<chunk> next(std::size_t max_rows, std::optional<error>&, std::unique_ptr<chunk>) override {
        const std::size_t count = std::min(max_rows, data_.rows - first_);
        if (count == 0) return nullptr;
        auto c = std::make_unique<dta_chunk>(data_, first_, count);
        first_ += count;
        return c;
    }
    const dataset* metadata() const override { return &data_; }

private:
    byte_source& in_;
    std::vector<bool> strings_;
    dataset data_;
    std::size_t first_ = 0;  // the next chunk's first observation
};

}  // namespace

std::unique_ptr<source> make_dta_source(byte_source& in, std::string file) {
    return std::make_unique<dta_source>(in, std::move(file));
}

}  // namespace tarvik::runner
