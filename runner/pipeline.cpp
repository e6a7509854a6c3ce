#include "pipeline.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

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

// A run without any results: the reasons of the summary, each its own line.
error no_results(const source& src, const summary& s) {
    error e = file_error(errc::no_results, src.file());
    e.detail = observations(s.read) + " read; check the columns, their units and codes (or --no-checks to write "
                                      "the output without results)";
    if (s.read == 0) e.detail = "the input has no observations";
    for (const std::string& line : summary_lines(s)) {
        const std::string lead = "tarvik:   ";
        if (line.rfind(lead + "without results, ", 0) != 0) continue;
        error why = file_error(errc::implausible_units, src.file(), line.substr(lead.size()));
        e.more.push_back(std::move(why));
    }
    return e;
}

// The first error, the others after it.
error joined(std::vector<error> all) {
    error first = std::move(all.front());
    for (std::size_t i = 1; i < all.size(); ++i) first.more.push_back(std::move(all[i]));
    return first;
}

// One chunk on its way through: read, decoded, run through the module,
// formatted, written. The frame and buffers are kept from chunk to chunk.
struct slot {
    slot(std::size_t capacity, const layout::call_layout& l) : f(capacity, l) {}
    std::unique_ptr<chunk> in;
    std::optional<error> read_failure;  // the input stopped with an error after in's rows
    frame f;
    chunk_findings found;
    output_buffer text;     // the chunk's output, made by the sink's format()
    bool computed = false;  // the module ran over it: it is to be written
    // An exception in reading, decoding or formatting the chunk: raised
    // again by the step that takes the chunks in order, when it comes to it,
    // so that a chunk after the one that stopped the run is no part of it.
    std::exception_ptr thrown;
    enum class stage { free, read, decoded, sequenced, formatted } at = stage::free;
};

// A fixed set of threads running tasks in the order they were given.
class workers {
public:
    explicit workers(int n) {
        try {
            for (int i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
        } catch (...) {  // a thread the system would not start: end the others
            finish();
            throw;
        }
    }
    workers(const workers&) = delete;
    workers& operator=(const workers&) = delete;
    ~workers() { finish(); }
    void submit(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(m_);
            tasks_.push_back(std::move(task));
        }
        cv_.notify_one();
    }
    // Runs the tasks left, then ends the threads.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] { return done_ || !tasks_.empty(); });
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    bool done_ = false;
};

// The run once the columns are bound: chunk by chunk, read from the source,
// decoded into a frame, run through the module, formatted and written to the
// sink. With one thread each chunk goes through every step before the next
// is read. With more, the steps overlap: one thread reads, the calling
// thread merges what decoding found and calls the module, one thread writes,
// and the workers decode and format, for a fixed number of chunks in flight.
// Each step that keeps state (merging the findings, the module, the tally,
// the writing) takes the chunks one at a time in input order, so the outcome
// is the same for any number of threads.
class chunk_pipeline {
public:
    chunk_pipeline(source& src, sink& out, host& h, const options& opts, const binding& b)
        : src_(src), out_(out), h_(h), opts_(opts), chunk_rows_(std::clamp<std::size_t>(opts.chunk_rows, 1, INT_MAX)),
          b_(b), d_(opts, b, src), t_(opts, b, src.by_line()), args_(module_arguments(b.layout)) {
        for (std::string& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
    }

    std::variant<summary, error> run() {
        if (opts_.threads > 1)
            run_threaded(opts_.threads);
        else
            run_serial();
        return outcome();
    }

private:
    enum class verdict { go_on, stop };

    // The next chunk into s: false when none follows it.
    bool read(slot& s) {
        s.read_failure.reset();
        s.computed = false;
        s.thrown = nullptr;
        s.in = src_.next(chunk_rows_, s.read_failure, std::move(s.in));
        return s.in && !s.read_failure;
    }

    // The frame's inputs from the chunk, its results made ready for the
    // module (here rather than on the module's thread, which is the one that
    // takes the chunks one at a time).
    void decode(slot& s) const {
        if (!s.in) return;
        d_.fill(src_, *s.in, s.f, s.found);
        s.f.clear_results();
    }

    // Merges what decoding found, then runs the module over the chunk if no
    // cell so far stops the computing.
    verdict sequence(slot& s) {
        if (s.in) total_.merge(s.found);
        // At the tenth bad cell the run stops; once a cell is bad or a value
        // looks like another unit, the rest is only read, to report every
        // such row; nothing more is computed or written.
        if (total_.bad_cells.size() >= reported_bad_cells) {
            stopped_at_bad_cells_ = true;
            return verdict::stop;
        }
        if (s.read_failure) {
            read_failure_ = std::move(s.read_failure);
            return verdict::stop;
        }
        if (!s.in || !total_.bad_cells.empty() || (!opts_.no_checks && total_.checks.refuses(false)))
            return verdict::go_on;
        frame& f = s.f;
        f.decimal_comma = total_.decimal_comma;
        host_frame hf;
        for (std::size_t j = 0; j < f.inputs.size(); ++j) hf.inputs[j] = f.inputs[j].data();
        for (std::size_t k = 0; k < f.results.size(); ++k) hf.outputs[k] = f.results[k].data();
        hf.input_count = static_cast<int>(f.inputs.size());
        hf.output_count = static_cast<int>(f.results.size());
        hf.stored = f.stored.data();
        hf.nobs = static_cast<int>(f.rows);
        if (auto e = h_.call(hf, static_cast<int>(args_.size()), argv_.data())) {
            module_error_ = std::move(e);
            return verdict::stop;
        }
        t_.count(f, *s.in, total_);
        d_.to_input_units(f);
        s.computed = true;
        done_rows_ += static_cast<std::int64_t>(f.rows);
        if (opts_.progress) opts_.progress(done_rows_);
        return verdict::go_on;
    }

    void format(slot& s) const {
        s.text.clear();
        out_.format(src_, *s.in, s.f, s.text);
    }

    std::optional<error> write(slot& s) { return out_.write(src_, *s.in, s.f, s.text); }

    void run_serial() {
        slot s(chunk_rows_, b_.layout);
        for (;;) {
            const bool more = read(s);
            if (!s.in && !s.read_failure) return;
            decode(s);
            const verdict v = sequence(s);
            if (s.computed) {
                format(s);
                if ((write_error_ = write(s))) return;
            }
            if (v == verdict::stop || !more) return;
        }
    }

    void run_threaded(int threads) {
        const std::size_t in_flight = std::min<std::size_t>(static_cast<std::size_t>(threads) + 3, 8);
        std::vector<std::unique_ptr<slot>> slots;
        for (std::size_t i = 0; i < in_flight; ++i) slots.push_back(std::make_unique<slot>(chunk_rows_, b_.layout));

        std::mutex m;
        std::condition_variable cv;
        std::size_t read_count = 0, sequenced_count = 0, written_count = 0;
        bool input_done = false, sequencing_done = false, stop = false, aborted = false;
        std::exception_ptr failure;
        // A step's exception ends the run: kept, and thrown again once every
        // thread has ended.
        const auto guarded = [&](auto step) {
            try {
                step();
            } catch (...) {
                std::lock_guard<std::mutex> lock(m);
                if (!failure) failure = std::current_exception();
                stop = true;
                aborted = true;
            }
            cv.notify_all();
        };
        // A worker's step on one chunk: its exception kept in the chunk.
        const auto on_worker = [&](slot& s, auto step, slot::stage at) {
            try {
                step();
            } catch (...) {
                s.thrown = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(m);
                s.at = at;
            }
            cv.notify_all();
        };

        workers pool(threads);
        const auto read_all_chunks = [&] {
            guarded([&] {
                for (std::size_t i = 0;; ++i) {
                    slot& s = *slots[i % in_flight];
                    {
                        std::unique_lock<std::mutex> lock(m);
                        cv.wait(lock, [&] { return stop || i - written_count < in_flight; });
                        if (stop) break;
                    }
                    bool more = false;
                    try {
                        more = read(s);
                    } catch (...) {
                        s.thrown = std::current_exception();
                    }
                    const bool got = s.in || s.read_failure || s.thrown;
                    {
                        std::lock_guard<std::mutex> lock(m);
                        if (got) {
                            s.at = slot::stage::read;
                            ++read_count;
                        }
                        if (!more) input_done = true;
                    }
                    cv.notify_all();
                    if (got) pool.submit([&, sp = &s] { on_worker(*sp, [&] { decode(*sp); }, slot::stage::decoded); });
                    if (!more) break;
                }
            });
        };
        const auto write_all_chunks = [&] {
            guarded([&] {
                bool failed = false;
                for (std::size_t i = 0;; ++i) {
                    slot& s = *slots[i % in_flight];
                    {
                        std::unique_lock<std::mutex> lock(m);
                        cv.wait(lock, [&] {
                            return aborted || (i < sequenced_count && s.at == slot::stage::formatted) ||
                                   (sequencing_done && i == sequenced_count);
                        });
                        if (aborted || i == sequenced_count) break;
                    }
                    if (!failed && s.thrown) std::rethrow_exception(s.thrown);
                    if (s.computed && !failed && (write_error_ = write(s))) {
                        failed = true;
                        std::lock_guard<std::mutex> lock(m);
                        stop = true;
                    }
                    {
                        std::lock_guard<std::mutex> lock(m);
                        s.at = slot::stage::free;
                        ++written_count;
                    }
                    cv.notify_all();
                }
            });
        };
        std::thread reader, writer;
        try {
            reader = std::thread(read_all_chunks);
            writer = std::thread(write_all_chunks);
        } catch (...) {  // a thread the system would not start
            {
                std::lock_guard<std::mutex> lock(m);
                stop = true;
                aborted = true;
            }
            cv.notify_all();
            if (reader.joinable()) reader.join();
            pool.finish();
            throw;
        }
        guarded([&] {
            for (std::size_t i = 0;; ++i) {
                slot& s = *slots[i % in_flight];
                {
                    std::unique_lock<std::mutex> lock(m);
                    cv.wait(lock, [&] {
                        return stop || (i < read_count && s.at == slot::stage::decoded) ||
                               (input_done && i == read_count);
                    });
                    if (stop || i == read_count) break;
                    if (s.thrown) {  // the run ends here; the writer takes the chunks before it
                        if (!failure) failure = s.thrown;
                        stop = true;
                        break;
                    }
                }
                const verdict v = sequence(s);
                {
                    std::lock_guard<std::mutex> lock(m);
                    s.at = s.computed ? slot::stage::sequenced : slot::stage::formatted;
                    ++sequenced_count;
                    if (v == verdict::stop) stop = true;
                }
                cv.notify_all();
                if (s.computed) pool.submit([&, sp = &s] { on_worker(*sp, [&] { format(*sp); }, slot::stage::formatted); });
                if (v == verdict::stop) break;
            }
        });
        {
            std::lock_guard<std::mutex> lock(m);
            sequencing_done = true;
        }
        cv.notify_all();
        writer.join();
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        cv.notify_all();
        reader.join();
        pool.finish();
        // A write error concerns an earlier chunk than any exception raised
        // in order after it.
        if (failure && !write_error_) std::rethrow_exception(failure);
    }

    // What the run comes to, as the chunks taken in order make it: an error
    // in writing comes first (the chunks it concerns were all computed before
    // any other error was found), then the module's, then the cells and the
    // input's.
    std::variant<summary, error> outcome() {
        if (write_error_) return *write_error_;
        if (module_error_) return *module_error_;
        std::vector<error> errors = total_.bad_cells;
        if (stopped_at_bad_cells_) {
            error stop = file_error(errc::usage, src_.file(),
                                    "stopped at the " + std::to_string(reported_bad_cells) +
                                        "th cell that is not a number");
            errors.push_back(std::move(stop));
        } else if (read_failure_) {
            errors.push_back(std::move(*read_failure_));
        }
        // What the checks found, once no cell stopped the run (a row with a
        // bad cell is not computed, and its other values not judged).
        std::vector<std::string> warnings;
        if (opts_.no_checks) {
            warnings = d_.checks().warnings(src_, total_.checks);
        } else if (total_.bad_cells.empty()) {
            for (error& e : d_.checks().errors(src_, total_.checks)) errors.push_back(std::move(e));
        }
        if (!errors.empty()) return joined(std::move(errors));
        summary done = t_.finish(std::move(warnings));
        if (done.with_results == 0) {
            error none = no_results(src_, done);
            if (!opts_.no_checks) return none;
            done.warnings.push_back("tarvik: warning: " + message(none) + " (--no-checks)");
        }
        if (auto e = out_.finish(src_)) return *e;
        return done;
    }

    source& src_;
    sink& out_;
    host& h_;
    const options& opts_;
    const std::size_t chunk_rows_;  // rows per stata_call: at least one, and no more than an int can count
    const binding& b_;
    const decoder d_;
    tally t_;
    std::vector<std::string> args_;  // of stata_call, as the layout's grammar has them
    std::vector<char*> argv_;
    chunk_findings total_;  // merged over the chunks sequenced so far
    bool stopped_at_bad_cells_ = false;
    std::optional<error> read_failure_, module_error_, write_error_;
    std::int64_t done_rows_ = 0;
};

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
    chunk_pipeline p(src, out, h, opts, *bound);
    return p.run();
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
    if (auto l = layout_for(opts); const error* e = std::get_if<error>(&l)) return *e;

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
