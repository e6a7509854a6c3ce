// A .dta file as a source, read chunk by chunk with the .dta reader: its
// variables and value labels first (checked before any value is read), then
// one window of observations per chunk, each chunk owning its values. A file
// that cannot seek (a pipe named *.dta) is read into memory first.
#include <cstdio>

#include "formats/dta/dta.h"
#include "formats/source.h"

namespace tarvik::runner {
namespace {

// One window of observations, owned.
class dta_chunk final : public chunk {
public:
    explicit dta_chunk(const std::vector<bool>& strings) : strings_(strings) {}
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

    std::unique_ptr<chunk> next(std::size_t max_rows, std::size_t, std::optional<error>& failure,
                                std::unique_ptr<chunk> recycled) override {
        // A recycled chunk is one this source handed out: a dta_chunk. The
        // reader keeps to its own budget in bytes.
        std::unique_ptr<dta_chunk> c(static_cast<dta_chunk*>(recycled.release()));
        if (!c) c = std::make_unique<dta_chunk>(header_.string_variable);
        if (!reader_->next(max_rows, c->values, failure) || c->values.rows == 0) return nullptr;
        return c;
    }

    // Each parse of the reader starts from the file's beginning, so a second
    // reader over the same bytes passes over them all again.
    bool survey(const std::function<void(const chunk&)>& each, std::optional<error>& failure) override {
        auto opened = dta::reader::open(*in_, file_);
        if (error* e = std::get_if<error>(&opened)) {
            failure = std::move(*e);
            return true;
        }
        dta::reader& again = *std::get<std::unique_ptr<dta::reader>>(opened);
        dta_chunk c(header_.string_variable);
        while (again.next(std::size_t{1} << 16, c.values, failure) && c.values.rows > 0) each(c);
        return true;
    }

private:
    std::optional<error> read_header() override {
        if (in_->seek(0, SEEK_END) < 0 || in_->seek(0, SEEK_SET) != 0) {
            if (!read_all(*in_, bytes_)) return file_error(errc::cannot_read_input, file_, in_->error_text());
            memory_ = std::make_unique<memory_source>(bytes_);
            in_ = memory_.get();
        }
        auto opened = dta::reader::open(*in_, file_);
        if (error* e = std::get_if<error>(&opened)) return std::move(*e);
        reader_ = std::get<std::unique_ptr<dta::reader>>(std::move(opened));
        for (const column& c : reader_->metadata().columns) {
            header_.names.push_back(c.name);
            header_.string_variable.push_back(c.is_string());
        }
        header_.metadata = &reader_->metadata();
        return std::nullopt;
    }

    byte_source* in_;
    std::string bytes_;  // the whole file, when it cannot seek
    std::unique_ptr<memory_source> memory_;
    std::unique_ptr<dta::reader> reader_;
};

}  // namespace

std::unique_ptr<source> make_dta_source(byte_source& in, std::string file) {
    return std::make_unique<dta_source>(in, std::move(file));
}

}  // namespace tarvik::runner
