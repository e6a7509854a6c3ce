#include "pipeline.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "binding.h"
#include "byte_io.h"
#include "dta/dta.h"
#include "files.h"
#include "frame.h"
#include "host.h"
#include "plugin_loader.h"
#include "sink.h"
#include "source.h"

namespace tarvik::runner {
namespace {

namespace fs = std::filesystem;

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

std::string delimiter_name(char d) {
    switch (d) {
        case ';': return "semicolons";
        case '\t': return "tabs";
        case '|': return "'|'";
        default: return std::string("'") + d + "'";
    }
}

// The unit check's findings as errors (or, with --no-unit-check, warnings).
error unit_error(const source& src, const unit_finding& u) {
    const auto& k = decoder::kind_of(u);
    error e{errc::implausible_units, src.file(), 0, static_cast<int>(u.column) + 1, src.names()[u.column],
            {}, {}, {}};
    e.detail = observations(u.count) + " " + k.bound + " (" + positions(u.first, u.count, src.by_line()) +
               "): " + k.expected + "; if these are " + k.other + ", give " + k.option +
               " (or --no-unit-check to compute them as they are)";
    return e;
}

std::string unit_warning(const source& src, const unit_finding& u) {
    const auto& k = decoder::kind_of(u);
    return "tarvik: warning: column \"" + src.names()[u.column] + "\" (" + std::to_string(u.column + 1) +
           "): " + observations(u.count) + " " + k.bound + " (" + positions(u.first, u.count, src.by_line()) +
           "), computed as they are: " + k.expected + " (" + k.option + " converts " + k.other + ")";
}

// The first error, the others after it.
error joined(std::vector<error> all) {
    error first = std::move(all.front());
    for (std::size_t i = 1; i < all.size(); ++i) first.more.push_back(std::move(all[i]));
    return first;
}

// The arguments of stata_call: none for the 2012 equations, "2022" for the
// 2022 ones.
char year_2022_argument[] = "2022";

std::variant<summary, error> run_pipeline(source& src, sink& out, host& h, const options& opts) {
    std::optional<binding> bound;
    if (auto e = src.open([&]() -> std::optional<error> {
            if (src.has_raw() && src.delimiter() != ',' && opts.tell && opts.delimiter == 0)
                opts.tell("tarvik: " + src.file() + ": fields separated by " + delimiter_name(src.delimiter()) +
                          " (found in the header line; --delimiter chooses another)");
            auto b = bind_columns(src, opts);
            if (error* be = std::get_if<error>(&b)) return std::move(*be);
            bound = std::get<binding>(std::move(b));
            return out.begin(src, *bound);
        }))
        return *e;

    // Rows per stata_call: at least one, and no more than an int can count.
    const std::size_t chunk = std::clamp<std::size_t>(opts.chunk_rows, 1, INT_MAX);
    frame f(chunk);
    decoder d(opts, *bound, src);
    tally t(opts, src.by_line());
    char* args[] = {year_2022_argument, nullptr};
    const int argc = opts.equations == "2022" ? 1 : 0;

    std::optional<error> read_failure;
    while (src.next(chunk, read_failure)) {
        d.fill(src, f);
        if (d.bad_cells().size() >= reported_bad_cells) break;
        // Once a cell is bad or a value looks like another unit, the rest is
        // only read, to report every such row; nothing more is computed or written.
        if (!d.bad_cells().empty() || (!opts.no_unit_check && !d.findings().empty())) continue;
        f.clear_results();
        host_frame hf;
        for (std::size_t j = 0; j < hf.inputs.size(); ++j) hf.inputs[j] = f.inputs[j].data();
        for (std::size_t k = 0; k < hf.outputs.size(); ++k) hf.outputs[k] = f.results[k].data();
        hf.stored = f.stored.data();
        hf.nobs = static_cast<int>(f.rows);
        if (auto e = h.call(hf, argc, argc ? args : nullptr)) return *e;
        t.count(f, src, d);
        if (auto e = out.write(src, f)) return *e;
    }

    std::vector<error> errors = d.bad_cells();
    if (errors.size() >= reported_bad_cells) {
        error stop = file_error(errc::usage, src.file(),
                                "stopped at the " + std::to_string(reported_bad_cells) +
                                    "th cell that is not a number");
        errors.push_back(std::move(stop));
    } else if (read_failure) {
        errors.push_back(std::move(*read_failure));
    }
    std::vector<std::string> warnings;
    for (const unit_finding* u : d.findings()) {
        if (opts.no_unit_check)
            warnings.push_back(unit_warning(src, *u));
        else if (errors.empty() || errors.front().code != errc::not_a_number)
            errors.push_back(unit_error(src, *u));
    }
    if (!errors.empty()) return joined(std::move(errors));
    if (auto e = out.finish(src)) return *e;
    return t.finish(std::move(warnings));
}

std::variant<summary, error> run_checked(const options& opts) {
    const auto in_format = format_of(opts.input);
    if (const error* e = std::get_if<error>(&in_format)) return *e;
    const auto out_format = format_of(opts.output);
    if (const error* e = std::get_if<error>(&out_format)) return *e;
    if (opts.input != "-" && opts.output != "-") {
        std::error_code ec;
        if (fs::equivalent(opts.input, opts.output, ec)) return file_error(errc::same_file, opts.output);
    }
    const bool csv_in = std::get<file_format>(in_format) == file_format::csv;
    const bool csv_out = std::get<file_format>(out_format) == file_format::csv;
    if (opts.digits != 0 && !csv_out)
        return file_error(errc::usage, opts.output, "--digits applies to CSV output; a .dta file keeps every digit");
    if (std::find(layout::equation_set_years.begin(), layout::equation_set_years.end(), opts.equations) ==
        layout::equation_set_years.end())
        return file_error(errc::usage, {}, "--equations is 2012 or 2022, not \"" + opts.equations + "\"");

    fs::path plugin_file = opts.plugin;
    if (plugin_file.empty()) plugin_file = executable_path().parent_path() / "Tarvik_Stata.plugin";
    const std::string plugin_name = plugin_file.string();
    auto loaded = load_plugin(plugin_file, plugin_name);
    if (const error* e = std::get_if<error>(&loaded)) return *e;
    host h(*std::get<std::unique_ptr<plugin>>(loaded), plugin_name);
    if (auto e = h.start()) return *e;

    const std::string in_name = shown_name(opts.input, "standard input");
    const std::string out_name = shown_name(opts.output, "standard output");
    input_stream input;
    if (auto e = input.open(opts.input)) return *e;
    output_target output(opts.output);
    if (auto e = output.open()) return *e;

    stream_source bytes(input.get());
    const auto src = csv_in ? make_csv_source(bytes, in_name, opts.delimiter) : make_dta_source(bytes, in_name);
    const auto out = csv_out ? make_csv_sink(output.buffer(), out_name, opts)
                             : make_dta_sink(output.buffer(), out_name, opts);
    auto done = run_pipeline(*src, *out, h, opts);
    if (std::holds_alternative<error>(done)) return done;
    if (auto e = output.commit()) return *e;
    return done;
}

}  // namespace

std::variant<summary, error> run_csv(byte_source& in, const std::string& in_name, output_buffer& out,
                                     const std::string& out_name, host& h, const options& opts) {
    const auto src = make_csv_source(in, in_name, opts.delimiter);
    const auto sink = make_csv_sink(out, out_name, opts);
    return run_pipeline(*src, *sink, h, opts);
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
