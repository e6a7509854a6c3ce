#include "pipeline.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <system_error>

#include "byte_io.h"
#include "csv/csv_reader.h"
#include "csv/csv_writer.h"
#include "dataset.h"
#include "dta/dta.h"
#include "host.h"
#include "numbers.h"
#include "plugin_loader.h"

namespace tarvik::runner {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t height_var = 2;  // indices into the seven inputs
constexpr std::size_t ratio_var = 6;
constexpr std::size_t listed_without = 10;       // how many positions the summary lists
constexpr const char* number_format = "%10.0g";  // the host's default for doubles

enum class file_format { csv, dta };

std::variant<file_format, error> format_of(const std::string& name) {
    if (name == "-") return file_format::csv;
    std::string ext = fs::path(name).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".csv") return file_format::csv;
    if (ext == ".dta") {
        if (!dta::available()) return file_error(errc::no_dta_support, name);
        return file_format::dta;
    }
    return file_error(errc::unknown_extension, name);
}

std::string shown_name(const std::string& name, const char* standard) {
    return name == "-" ? standard : name;
}

// The option that names input variable j, e.g. "--fev1-fvc".
std::string option_for(std::size_t j) {
    std::string o = "--" + std::string(layout::input_names[j]);
    std::replace(o.begin(), o.end(), '_', '-');
    return o;
}

// For each of the seven inputs, the index of its column among names.
using column_map = std::array<std::size_t, layout::input_count>;

std::optional<error> map_columns(const std::vector<std::string>& names, const options& opts,
                                 const std::string& file, std::int64_t header_line, column_map& map) {
    const auto at = [&](errc code, std::size_t index) {
        return error{code, file, header_line, static_cast<int>(index) + 1, names[index], {}, {}};
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& outs = layout::output_names;
        if (std::find(outs.begin(), outs.end(), names[i]) != outs.end())
            return at(errc::result_column_exists, i);
    }
    for (std::size_t j = 0; j < map.size(); ++j) {
        const auto first = std::find(names.begin(), names.end(), opts.columns[j]);
        if (first == names.end()) {
            std::string found;
            for (std::size_t i = 0; i < names.size(); ++i) found += (i ? ", " : "") + names[i];
            error e = file_error(errc::missing_column, file,
                                 "name the " + std::string(layout::input_names[j]) + " column with " +
                                     option_for(j) + "; the columns are: " + found);
            e.column_name = opts.columns[j];
            return e;
        }
        const auto second = std::find(first + 1, names.end(), opts.columns[j]);
        if (second != names.end()) {
            error e = at(errc::duplicate_column, static_cast<std::size_t>(second - names.begin()));
            e.detail = "also column " + std::to_string(first - names.begin() + 1);
            return e;
        }
        map[j] = static_cast<std::size_t>(first - names.begin());
    }
    return std::nullopt;
}

// The summary's counts and the two plausibility warnings, gathered as the
// observations go by; `where` is a line or an observation number.
class tally {
public:
    tally(const options& opts, bool by_line) : opts_(opts) { s_.by_line = by_line; }

    void inputs(double height, double ratio, std::int64_t where) {
        ++s_.read;
        if (!is_missing(height) && height < 3 && !low_height_) low_height_ = first{where, height};
        if (!is_missing(ratio) && ratio > 1.5 && !high_ratio_) high_ratio_ = first{where, ratio};
    }
    void result(bool stored, std::int64_t where) {
        if (stored) {
            ++s_.with_results;
            return;
        }
        ++s_.without_count;
        if (s_.without.size() < listed_without) s_.without.push_back(where);
    }
    summary finish() {
        if (high_ratio_)
            s_.warnings.push_back(warning(ratio_var, "above 1.5", *high_ratio_,
                                          "looks like a percentage; the ratio is a fraction"));
        if (low_height_)
            s_.warnings.push_back(
                warning(height_var, "below 3", *low_height_, "looks like metres; height is in centimetres"));
        return s_;
    }

private:
    struct first {
        std::int64_t where;
        double value;
    };
    std::string warning(std::size_t var, const char* what, first f, const char* hint) const {
        char num[32];
        *format_number(num, f.value) = '\0';
        return "tarvik: warning: column \"" + opts_.columns[var] + "\" has values " + what +
               " (the first on " + (s_.by_line ? "line " : "observation ") + std::to_string(f.where) + ": " +
               num + "): " + hint;
    }

    const options& opts_;
    summary s_;
    std::optional<first> low_height_, high_ratio_;
};

std::optional<error> parse_required(std::string_view text, double& value, const std::string& file,
                                    std::int64_t line, std::size_t index, const std::string& name) {
    if (parse_cell(text, value) != cell_kind::not_a_number) return std::nullopt;
    return error{errc::not_a_number, file, line, static_cast<int>(index) + 1, name, std::string(text), {}};
}

// Rows per stata_call: at least one, and no more than an int can count.
std::size_t chunk_rows_of(const options& opts) { return std::clamp<std::size_t>(opts.chunk_rows, 1, INT_MAX); }

// The reader's error, its column named from the header.
error named(error e, const std::vector<std::string>& names) {
    if (e.column > 0 && static_cast<std::size_t>(e.column) <= names.size() && e.column_name.empty())
        e.column_name = names[static_cast<std::size_t>(e.column) - 1];
    return e;
}

void put_result_names(output_buffer& out) {
    for (const auto name : layout::output_names) {
        out.put(',');
        out.put(name);
    }
    out.put('\n');
}

// One stata_call over nobs observations, from row `first` of the seven input
// arrays and the twelve result arrays.
std::optional<error> call_over(host& h, const std::array<const double*, layout::input_count>& inputs,
                               const std::array<double*, layout::output_count>& outputs, std::uint8_t* stored,
                               std::size_t first, std::size_t nobs) {
    host_frame frame;
    for (std::size_t j = 0; j < inputs.size(); ++j) frame.inputs[j] = inputs[j] + first;
    for (std::size_t k = 0; k < outputs.size(); ++k) frame.outputs[k] = outputs[k] + first;
    frame.stored = stored + first;
    frame.nobs = static_cast<int>(nobs);
    return h.call(frame);
}

// The header record: its names, and where the seven inputs are among them.
std::optional<error> read_header(csv::reader& rd, const std::string& file, const options& opts,
                                 csv::record& rec, std::vector<std::string>& names, column_map& map) {
    if (!rd.next(rec)) return rd.failure() ? *rd.failure() : file_error(errc::empty_input, file);
    std::string scratch;
    for (const csv::field& f : rec.fields) names.emplace_back(csv::text(f, scratch));
    return map_columns(names, opts, file, rec.line, map);
}

// CSV to CSV, streaming: each chunk of records is parsed, run and written
// before the next is read, the records' bytes copied through as they were.
class csv_stream {
public:
    csv_stream(const options& opts, std::string out_name, std::size_t chunk_rows)
        : opts_(opts), out_name_(std::move(out_name)), chunk_(chunk_rows) {
        for (auto& v : in_) v.resize(chunk_);
        for (auto& v : out_) v.resize(chunk_);
        stored_.resize(chunk_);
        ends_.reserve(chunk_);
        lines_.reserve(chunk_);
    }

    std::optional<error> run(csv::reader& rd, const std::string& file, output_buffer& out, host& h,
                             tally& t) {
        csv::record rec;
        std::vector<std::string> names;
        column_map map;
        if (auto e = read_header(rd, file, opts_, rec, names, map)) return e;
        out.put(rec.raw);
        put_result_names(out);

        std::string scratch;
        while (rd.next(rec)) {
            const std::size_t row = ends_.size();
            for (std::size_t j = 0; j < map.size(); ++j) {
                const std::string_view cell = csv::text(rec.fields[map[j]], scratch);
                if (auto e = parse_required(cell, in_[j][row], file, rec.line, map[j], names[map[j]]))
                    return e;
            }
            t.inputs(in_[height_var][row], in_[ratio_var][row], rec.line);
            raw_.append(rec.raw);
            ends_.push_back(raw_.size());
            lines_.push_back(rec.line);
            if (ends_.size() == chunk_)
                if (auto e = flush(out, h, t)) return e;
        }
        if (rd.failure()) return named(*rd.failure(), names);
        return flush(out, h, t);
    }

private:
    std::optional<error> flush(output_buffer& out, host& h, tally& t) {
        const std::size_t n = ends_.size();
        if (n == 0) return std::nullopt;
        std::array<const double*, layout::input_count> in;
        std::array<double*, layout::output_count> res;
        for (std::size_t j = 0; j < in.size(); ++j) in[j] = in_[j].data();
        for (std::size_t k = 0; k < res.size(); ++k) {
            std::fill_n(out_[k].begin(), n, system_missing);
            res[k] = out_[k].data();
        }
        std::fill_n(stored_.begin(), n, std::uint8_t{0});
        if (auto e = call_over(h, in, res, stored_.data(), 0, n)) return e;
        std::size_t begin = 0;
        for (std::size_t i = 0; i < n; ++i) {
            out.put(std::string_view(raw_).substr(begin, ends_[i] - begin));
            begin = ends_[i];
            for (const auto& col : out_) {
                out.put(',');
                csv::put_result(out, col[i]);
            }
            out.put('\n');
            t.result(stored_[i] != 0, lines_[i]);
        }
        raw_.clear();
        ends_.clear();
        lines_.clear();
        // Out now, so that standard output streams chunk by chunk.
        if (!out.flush()) return file_error(errc::cannot_write_output, out_name_, out.error_text());
        return std::nullopt;
    }

    const options& opts_;
    std::string out_name_;
    std::size_t chunk_;
    std::array<std::vector<double>, layout::input_count> in_;
    std::array<std::vector<double>, layout::output_count> out_;
    std::vector<std::uint8_t> stored_;
    std::string raw_;
    std::vector<std::size_t> ends_;
    std::vector<std::int64_t> lines_;
};

// A CSV file as a dataset (on its way to a .dta file): the required columns
// as numbers; every other column numeric if all its cells are numbers or
// missing, text otherwise.
std::variant<dataset, error> load_csv(csv::reader& rd, const std::string& file, const options& opts,
                                      column_map& map) {
    csv::record rec;
    std::vector<std::string> names;
    if (auto e = read_header(rd, file, opts, rec, names, map)) return *e;
    dataset d;
    std::string scratch;
    std::vector<bool> required(names.size(), false);
    for (const std::size_t i : map) required[i] = true;
    d.columns.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) d.columns[i].name = names[i];

    while (rd.next(rec)) {
        for (std::size_t i = 0; i < rec.fields.size(); ++i) {
            column& c = d.columns[i];
            const std::string_view cell = csv::text(rec.fields[i], scratch);
            if (required[i]) {
                double& v = c.numbers.emplace_back();
                if (auto e = parse_required(cell, v, file, rec.line, i, names[i])) return *e;
            } else {
                c.strings.emplace_back(cell);
            }
        }
        d.lines.push_back(rec.line);
    }
    if (rd.failure()) return named(*rd.failure(), names);
    d.rows = d.lines.size();

    for (std::size_t i = 0; i < d.columns.size(); ++i) {
        column& c = d.columns[i];
        c.type = storage::float64;
        c.format = number_format;
        if (required[i]) continue;
        c.numbers.resize(d.rows);
        bool numeric = true;
        for (std::size_t r = 0; r < d.rows && numeric; ++r)
            numeric = parse_cell(c.strings[r], c.numbers[r]) != cell_kind::not_a_number;
        if (numeric) {
            c.strings = {};
            continue;
        }
        std::size_t width = 1;
        for (const std::string& v : c.strings) width = std::max(width, v.size());
        c.type = storage::string;
        c.format = "%-" + std::to_string(std::min<std::size_t>(width, 2045)) + "s";
        c.numbers = {};
    }
    return d;
}

// Runs the module over a dataset held in memory, adding the twelve result
// variables.
std::optional<error> run_dataset(dataset& d, const column_map& map, const std::string& file, host& h,
                                 std::size_t chunk_rows, tally& t) {
    for (const std::size_t i : map)
        if (d.columns[i].is_string())
            return error{errc::string_variable, file, 0, static_cast<int>(i) + 1, d.columns[i].name, {}, {}};
    const std::size_t first_result = d.columns.size();
    for (std::size_t k = 0; k < layout::output_count; ++k) {
        column c;
        c.name = layout::output_names[k];
        c.label = layout::output_labels[k];
        c.format = number_format;
        c.numbers.assign(d.rows, system_missing);
        d.columns.push_back(std::move(c));
    }
    std::array<const double*, layout::input_count> in;
    for (std::size_t j = 0; j < map.size(); ++j) in[j] = d.columns[map[j]].numbers.data();
    std::array<double*, layout::output_count> res;
    for (std::size_t k = 0; k < res.size(); ++k) res[k] = d.columns[first_result + k].numbers.data();

    const auto where = [&](std::size_t r) {
        return d.lines.empty() ? static_cast<std::int64_t>(r) + 1 : d.lines[r];
    };
    for (std::size_t r = 0; r < d.rows; ++r) t.inputs(in[height_var][r], in[ratio_var][r], where(r));
    std::vector<std::uint8_t> stored(d.rows, 0);
    for (std::size_t first = 0; first < d.rows; first += chunk_rows)
        if (auto e = call_over(h, in, res, stored.data(), first, std::min(chunk_rows, d.rows - first)))
            return e;
    for (std::size_t r = 0; r < d.rows; ++r) t.result(stored[r] != 0, where(r));
    return std::nullopt;
}

void write_csv(const dataset& d, output_buffer& out) {
    for (std::size_t i = 0; i < d.columns.size(); ++i) {
        if (i) out.put(',');
        csv::put_field(out, d.columns[i].name);
    }
    out.put('\n');
    const std::size_t first_result = d.columns.size() - layout::output_count;
    for (std::size_t r = 0; r < d.rows; ++r) {
        for (std::size_t i = 0; i < d.columns.size(); ++i) {
            if (i) out.put(',');
            const column& c = d.columns[i];
            if (c.is_string())
                csv::put_field(out, c.strings[r]);
            else if (i >= first_result)
                csv::put_result(out, c.numbers[r]);
            else
                csv::put_number(out, c.numbers[r]);
        }
        out.put('\n');
    }
}

// OUTPUT: standard output, written as it goes; or a new temporary file beside
// the output file, renamed onto it by commit() and removed if the run fails.
class output_target {
public:
    explicit output_target(std::string name) : name_(std::move(name)) {}
    output_target(const output_target&) = delete;
    output_target& operator=(const output_target&) = delete;
    ~output_target() {
        if (file_) {
            std::fclose(file_);
            std::error_code ec;
            fs::remove(temp_, ec);
        }
    }

    std::optional<error> open() {
        if (name_ == "-") {
            set_binary_mode(stdout);
            buffer_ = std::make_unique<output_buffer>(stdout);
            return std::nullopt;
        }
        const fs::path target(name_);
        std::random_device rd;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
            temp_ = target.parent_path() / ("." + target.filename().string() + suffix);
            errno = 0;
            file_ = create_new_file(temp_);
            if (file_) {
                buffer_ = std::make_unique<output_buffer>(file_);
                return std::nullopt;
            }
            if (errno != EEXIST) break;
        }
        return failure(std::strerror(errno));
    }

    output_buffer& buffer() { return *buffer_; }

    std::optional<error> commit() {
        if (!buffer_->flush()) return failure(buffer_->error_text());
        if (!file_) return std::nullopt;
        const int closed = std::fclose(file_);
        file_ = nullptr;
        std::string why;
        if (closed != 0) {
            why = std::strerror(errno);
        } else if (replace_file(temp_, name_, why)) {
            return std::nullopt;
        }
        std::error_code ec;
        fs::remove(temp_, ec);
        return failure(why);
    }

private:
    error failure(std::string why) const {
        return file_error(errc::cannot_write_output, shown_name(name_, "standard output"), std::move(why));
    }

    std::string name_;
    fs::path temp_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<output_buffer> buffer_;
};

// The input, open: standard input or a file.
class input_stream {
public:
    ~input_stream() {
        if (file_ && file_ != stdin) std::fclose(file_);
    }
    std::optional<error> open(const std::string& name) {
        if (name == "-") {
            set_binary_mode(stdin);
            file_ = stdin;
            return std::nullopt;
        }
        errno = 0;
        file_ = open_for_reading(name);
        if (!file_) return file_error(errc::cannot_open_input, name, std::strerror(errno));
        return std::nullopt;
    }
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_ = nullptr;
};

std::variant<summary, error> run_checked(const options& opts) {
    const auto in_format = format_of(opts.input);
    if (const error* e = std::get_if<error>(&in_format)) return *e;
    const auto out_format = format_of(opts.output);
    if (const error* e = std::get_if<error>(&out_format)) return *e;
    if (opts.input != "-" && opts.output != "-") {
        std::error_code ec;
        if (fs::equivalent(opts.input, opts.output, ec)) return file_error(errc::same_file, opts.output);
    }

    fs::path plugin_file = opts.plugin;
    if (plugin_file.empty()) plugin_file = executable_path().parent_path() / "Tarvik_Stata.plugin";
    const std::string plugin_name = plugin_file.string();
    auto loaded = load_plugin(plugin_file, plugin_name);
    if (const error* e = std::get_if<error>(&loaded)) return *e;
    host h(*std::get<std::unique_ptr<plugin>>(loaded), plugin_name);
    if (auto e = h.start()) return *e;

    const std::string in_name = shown_name(opts.input, "standard input");
    input_stream input;
    if (auto e = input.open(opts.input)) return *e;
    output_target output(opts.output);
    if (auto e = output.open()) return *e;

    const bool csv_in = std::get<file_format>(in_format) == file_format::csv;
    const bool csv_out = std::get<file_format>(out_format) == file_format::csv;
    stream_source source(input.get());
    if (csv_in && csv_out) {
        auto done = run_csv(source, in_name, output.buffer(), shown_name(opts.output, "standard output"), h, opts);
        if (std::holds_alternative<error>(done)) return done;
        if (auto e = output.commit()) return *e;
        return done;
    }

    // Anything with a .dta file on either side goes through a dataset in memory.
    std::variant<dataset, error> loaded_data;
    column_map map;
    if (csv_in) {
        csv::reader rd(source, in_name);
        loaded_data = load_csv(rd, in_name, opts, map);
    } else {
        std::string bytes;
        if (!read_all(source, bytes)) return file_error(errc::cannot_read_input, in_name, source.error_text());
        loaded_data = dta::read_buffer(bytes, in_name);
    }
    if (const error* e = std::get_if<error>(&loaded_data)) return *e;
    dataset& d = std::get<dataset>(loaded_data);
    if (!csv_in) {
        std::vector<std::string> names;
        for (const column& c : d.columns) names.push_back(c.name);
        if (auto e = map_columns(names, opts, in_name, 0, map)) return *e;
    }
    tally t(opts, csv_in);
    if (auto e = run_dataset(d, map, in_name, h, chunk_rows_of(opts), t)) return *e;
    if (csv_out)
        write_csv(d, output.buffer());
    else if (auto e = dta::write(d, output.buffer(), opts.output))
        return *e;
    if (auto e = output.commit()) return *e;
    return t.finish();
}

}  // namespace

std::variant<summary, error> run_csv(byte_source& in, const std::string& in_name, output_buffer& out,
                                     const std::string& out_name, host& h, const options& opts) {
    tally t(opts, true);
    csv::reader rd(in, in_name);
    csv_stream stream(opts, out_name, chunk_rows_of(opts));
    if (auto e = stream.run(rd, in_name, out, h, t)) return *e;
    return t.finish();
}

std::string summary_line(const summary& s) {
    std::string line = "tarvik: " + std::to_string(s.read) + " observations read, " +
                       std::to_string(s.with_results) + " with results, " + std::to_string(s.without_count) +
                       " without";
    if (s.without_count > 0) {
        line += s.by_line ? " (line" : " (observation";
        line += s.without_count > 1 ? "s " : " ";
        for (std::size_t i = 0; i < s.without.size(); ++i)
            line += (i ? ", " : "") + std::to_string(s.without[i]);
        if (s.without_count > static_cast<std::int64_t>(s.without.size())) line += ", ...";
        line += ")";
    }
    return line;
}

std::variant<summary, error> run(const options& opts) {
    try {
        return run_checked(opts);
    } catch (const std::bad_alloc&) {
        return file_error(errc::out_of_memory, {});
    } catch (const std::exception& e) {
        return file_error(errc::internal, {}, e.what());
    }
}

}  // namespace tarvik::runner
