// A .dta file as a source, read chunk by chunk with the .dta reader: its
// variables and value labels first (checked before any value is read), then
// one window of observations per chunk, each chunk owning its values. A file
// that cannot seek (a pipe named *.dta) is read into memory first.
#include <cstdio>

#include "dta/dta.h"
#include "source.h"

namespace tarvik::runner {
namespace {

// One window of observations, owned.
class dta_chunk final : public chunk {
public:
    dta_chunk(const std::vector<bool>& strings) : strings_(strings) {}
    std::size_t rows() const override { return values.rows; }
    cell at(std::size_t row, std::size_t column, std::string&) const override {
        if (strings_[column]) return {values.strings[column][row], 0, true};
        return {{}, values.numbers[column][row], false};
    }
    std::int64_t where(std::size_t row) const override { return static_cast<std::int64_t>(values.first + row) + 1; }

    dta::chunk values;

private:
    const std::vector<bool>& strings_;  // the source's, fixed once opened
};

class dta_source final : public source {
public:
    dta_source(byte_source& in, std::string file) : source(std::move(file)), in_(&in) {}

    std::optional<error> open(const std::function<std::optional<error>()>& on_header) override {
        if (in_->seek(0, SEEK_END) < 0 || in_->seek(0, SEEK_SET) != 0) {
            if (!read_all(*in_, bytes_)) return file_error(errc::cannot_read_input, file_, in_->error_text());
            memory_ = std::make_unique<memory_source>(bytes_);
            in_ = memory_.get();
        }
        auto opened = dta::reader::open(*in_, file_);
        if (error* e = std::get_if<error>(&opened)) return std::move(*e);
        reader_ = std::get<std::unique_ptr<dta::reader>>(std::move(opened));
        for (const column& c : reader_->metadata().columns) {
            names_.push_back(c.name);
            strings_.push_back(c.is_string());
        }
        return on_header();
    }

    std::int64_t header_line() const override { return 0; }
    bool is_string_variable(std::size_t column) const override { return strings_[column]; }

    std::unique_ptr<chunk> next(std::size_t max_rows, std::optional<error>& failure,
                                std::unique_ptr<chunk> recycled) override {
        // A recycled chunk is one this source handed out: a dta_chunk.
        std::unique_ptr<dta_chunk> c(static_cast<dta_chunk*>(recycled.release()));
        if (!c) c = std::make_unique<dta_chunk>(strings_);
        if (!reader_->next(max_rows, c->values, failure) || c->values.rows == 0) return nullptr;
        return c;
    }
    const dataset* metadata() const override { return &reader_->metadata(); }

private:
    byte_source* in_;
    std::string bytes_;  // the whole file, when it cannot seek
    std::unique_ptr<memory_source> memory_;
    std::unique_ptr<dta::reader> reader_;
    std::vector<bool> strings_;
};

}  // namespace

std::unique_ptr<source> make_dta_source(byte_source& in, std::string file) {
    return std::make_unique<dta_source>(in, std::move(file));
}

}  // namespace tarvik::runner
