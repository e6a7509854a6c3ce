#include "run/pipeline.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

#include "prepare/binding.h"
#include "prepare/run_plan.h"
#include "report/checks.h"
#include "formats/byte_io.h"
#include "run/change.h"
#include "formats/dta/dta.h"
#include "formats/encoding.h"
#include "run/files.h"
#include "prepare/frame.h"
#include "formats/hidden_columns.h"
#include "run/host.h"
#include "run/ordered_pipeline.h"
#include "common/numbers.h"
#include "run/plugin_loader.h"
#include "run/sink.h"
#include "formats/source.h"
#include "report/reclassify.h"

namespace tarvik::runner {
namespace {

namespace fs = std::filesystem;

csv_layout csv_layout_of(const options& opts) {
    return {opts.delimiter, opts.skip_lines, opts.skip_after_header, opts.text_encoding};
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
        e.remarks.push_back(reason_for(src.file(), line.substr(lead.size())));
    }
    return e;
}

// The first error, the others after it, then the remarks of them all and
// the hint.
error joined(std::vector<error> all, std::optional<remark> hint) {
    error first = std::move(all.front());
    for (std::size_t i = 1; i < all.size(); ++i) {
        for (remark& r : all[i].remarks) first.remarks.push_back(std::move(r));
        all[i].remarks.clear();
        first.more.push_back(std::move(all[i]));
    }
    if (hint) first.remarks.push_back(std::move(*hint));
    return first;
}

// One equation set of the run: its options and binding, the module's plan
// and arguments for it, its decoder; its results are the run's result
// columns from first_result on. A run of one set has one; a run of several
// (--equations 2022,2021,2017) calls the module once per set per chunk.
struct set_run {
    set_run(options o, binding bound, const source& src, std::size_t first)
        : opts(std::move(o)), b(std::move(bound)), plan(intake::plan_of(b.layout)), d(opts, b, src),
          args(module_arguments(b.layout)), first_result(first) {
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
    }
    set_run(const set_run&) = delete;
    set_run& operator=(const set_run&) = delete;
    const options opts;
    const binding b;
    const intake::plan plan;  // the module's plan of the same layout: how to word its report
    const decoder d;
    std::vector<std::string> args;  // of stata_call, as the layout's grammar has them
    std::vector<char*> argv;        // args as the module takes them, ending in a null
    const std::size_t first_result;
    // With TLC's z-score as an input: the run's result column it is.
    std::size_t tlc_z_from = binding::absent;
};
using set_runs = std::vector<std::unique_ptr<set_run>>;

// What one set's call makes of a chunk: its inputs (the frame's results are
// the run's, in the task's frame), what decoding found, the module's report
// and the tally of its codes.
struct set_part {
    set_part(std::size_t capacity, const options& opts, const set_run& s, bool by_line)
        : f(capacity, static_cast<std::size_t>(s.b.layout.input_count()), 0),
          counted(opts, s.b, by_line, s.first_result) {}
    frame f;
    chunk_findings found;
    intake::report report;  // what the module found in the chunk, by its lines or observations
    tally counted;          // the chunk's own rows
};

// The findings of decoding one chunk for each set, as one: the sets read the
// same subject columns, so a cell is reported once.
void merge_set_findings(chunk_findings& all, const chunk_findings& one, bool first) {
    if (first) {
        all = one;
        return;
    }
    if (all.ethnic_named.at.count == 0) all.ethnic_named = one.ethnic_named;  // only a set with groups finds these
    for (const error& e : one.bad_cells) {
        const bool seen = std::any_of(all.bad_cells.begin(), all.bad_cells.end(), [&](const error& x) {
            return x.line == e.line && x.column == e.column && x.code == e.code;
        });
        if (!seen && all.bad_cells.size() < reported_bad_cells) all.bad_cells.push_back(e);
    }
}

// One chunk's whole work: read, then (on any thread) decoded, run through
// the module, counted and formatted; then merged and written in input order.
// Its memory is kept from chunk to chunk. Tasks are written by different
// threads at once: each on cache lines of its own.
struct alignas(64) task {
    task(std::size_t capacity, const options& opts, const set_runs& sets, std::size_t results, bool by_line)
        : f(capacity, 0, results) {
        for (const auto& s : sets) parts.emplace_back(capacity, opts, *s, by_line);
    }
    std::unique_ptr<chunk> in;
    std::optional<error> read_failure;  // the input stopped with an error after in's rows
    frame f;                            // the results of every set, as the sink writes them
    std::vector<set_part> parts;        // per set
    chunk_findings found;               // what decoding found, over the sets
    std::optional<error> module_failure;  // the module's status, if not 0
    output_buffer text;                  // the chunk's output, made by the sink's format()
    bool computed = false;               // the module ran over it: it may be written
    std::size_t first_row = 0;  // the input's row (from 0) of the chunk's first
    reclassify::tally reclassified;  // --reclassify: the chunk's own rows
};

// The run once the columns are bound: one ordered pipeline. The reader
// hands each chunk to a task; the task's work (decode, the module, the
// chunk's own tally, format) depends on nothing but the chunk, so tasks run
// on any thread in any order; the merge takes them one at a time in input
// order, adding what each found and writing it while nothing so far stops
// the computing. So the outcome, errors included, is the one of the chunks
// taken in order, for any number of threads: with one, the same steps run
// inline, chunk after chunk.
class chunk_pipeline {
public:
    chunk_pipeline(source& src, sink& out, host& h, const options& opts, const set_runs& sets, std::size_t results,
                   page_plan pages, const change::table* changes = nullptr,
                   reclassify::counted_run* reclassified = nullptr)
        : src_(src), out_(out), h_(h), opts_(opts), chunk_rows_(std::clamp<std::size_t>(opts.chunk_rows, 1, INT_MAX)),
          sets_(sets), results_(results), b_(sets.front()->b), total_reports_(sets.size()), pages_(std::move(pages)), changes_(changes),
          reclassified_(reclassified) {
        for (const auto& s : sets) total_counted_.emplace_back(opts, s->b, src.by_line(), s->first_result);
        // The sets whose results another takes as an input (TLC's z-score)
        // are computed first.
        for (std::size_t i = 0; i < sets.size(); ++i)
            if (sets[i]->tlc_z_from == binding::absent) order_.push_back(i);
        for (std::size_t i = 0; i < sets.size(); ++i)
            if (sets[i]->tlc_z_from != binding::absent) order_.push_back(i);
    }

    std::variant<summary, error> run() {
        ordered_steps<task> steps;
        steps.make = [this] { return new_task(); };
        steps.read = [this](task& t) { return read(t); };
        steps.holds = [](const task& t) { return t.in != nullptr || t.read_failure.has_value(); };
        steps.work = [this](task& t) { work(t); };
        steps.take = [this](task& t) { return merge(t); };
        run_ordered(steps, opts_.threads);
        return outcome();
    }

private:
    std::unique_ptr<task> new_task() const {
        return std::make_unique<task>(chunk_rows_, opts_, sets_, results_, src_.by_line());
    }

    // The next chunk into t: false when none follows it.
    bool read(task& t) {
        t.read_failure.reset();
        t.module_failure.reset();
        t.computed = false;
        t.in = src_.next(chunk_rows_, opts_.chunk_bytes, t.read_failure, std::move(t.in));
        t.first_row = rows_read_;
        if (t.in) rows_read_ += t.in->rows();
        return t.in && !t.read_failure;
    }

    // The chunk's own work. The module is not called when the chunk itself
    // holds a cell that stops the computing (what earlier chunks hold is the
    // merge's to weigh).
    void work(task& t) const {
        t.text.clear();
        if (!t.in) return;
        frame& f = t.f;
        t.in->locate();
        for (std::size_t i = 0; i < sets_.size(); ++i) {
            set_part& part = t.parts[i];
            sets_[i]->d.fill(src_, *t.in, part.f, part.found);
            merge_set_findings(t.found, part.found, i == 0);
        }
        f.age_used.swap(t.parts.front().f.age_used);  // the sinks write the age used
        if (!t.found.bad_cells.empty()) return;
        f.rows = t.in->rows();
        f.clear_results();
        for (const std::size_t i : order_) {
            const set_run& s = *sets_[i];
            set_part& part = t.parts[i];
            part.f.clear_results();
            host_frame hf;
            for (std::size_t j = 0; j < part.f.inputs.size(); ++j) hf.inputs[j] = part.f.inputs[j].data();
            if (s.tlc_z_from != binding::absent)
                hf.inputs[static_cast<std::size_t>(s.b.layout.tlc_z_input())] = f.results[s.tlc_z_from].data();
            const auto outputs = static_cast<std::size_t>(s.b.layout.output_count());
            for (std::size_t k = 0; k < outputs; ++k) hf.outputs[k] = f.results[s.first_result + k].data();
            hf.input_count = static_cast<int>(part.f.inputs.size());
            hf.output_count = static_cast<int>(outputs);
            hf.stored = part.f.stored.data();
            hf.nobs = static_cast<int>(f.rows);
            // The host interface passes the arguments as char**; the module
            // only reads them, so every worker may hand it the same list.
            if ((t.module_failure = h_.call(hf, static_cast<int>(s.args.size()), const_cast<char**>(s.argv.data()))))
                return;
            part.report = {};
            if (!intake::read_report(hf.report, s.plan, part.report)) {
                t.module_failure =
                    file_error(errc::plugin_status, {}, "the module's report of what it found cannot be read");
                return;
            }
            relocate(part.report, s.plan, *t.in);
            part.counted.clear();
            part.counted.count(f, part.f.stored, *t.in);
        }
        // --change: the chunk's change columns, from the first pass's table;
        // the sink of the first pass reads every set's inputs, set after set.
        if (!opts_.change_id.empty()) {
            f.inputs.clear();
            for (const set_part& part : t.parts) f.inputs.insert(f.inputs.end(), part.f.inputs.begin(), part.f.inputs.end());
            f.test_days = t.parts.front().f.test_days;
        }
        if (reclassified_) {  // --reclassify: the chunk's rows counted
            t.reclassified.clear();
            t.reclassified.count(reclassified_->p, f);
        }
        if (changes_ && !changes_->fill(t.first_row, f)) {
            t.module_failure = file_error(errc::cannot_read_input, src_.file(),
                                          "the file changed between the two passes --change makes over it (the "
                                          "second found more rows); nothing was written: run again once it is "
                                          "complete");
            return;
        }
        out_.format(src_, *t.in, f, t.text);
        t.computed = true;
    }

    // Takes the chunk in input order: false when the run stops here.
    bool merge(task& t) {
        if (t.in && seen_rows_ == 0 && t.in->rows() > 0) note_first_row(t);
        if (t.in) seen_rows_ += static_cast<std::int64_t>(t.in->rows());
        if (t.in) total_.merge(t.found);
        if (t.computed)
            for (std::size_t i = 0; i < sets_.size(); ++i) total_reports_[i].merge(t.parts[i].report);
        // At the tenth bad cell the run stops; once a cell is bad or a value
        // looks like another unit, the rest is only read, to report every
        // such row; nothing more is computed or written.
        if (total_.bad_cells.size() >= reported_bad_cells) {
            stopped_at_bad_cells_ = true;
            return false;
        }
        if (t.read_failure) {
            read_failure_ = std::move(t.read_failure);
            return false;
        }
        if (!t.in || !total_.bad_cells.empty() || refused()) return true;
        if (t.module_failure) {
            module_error_ = std::move(t.module_failure);
            return false;
        }
        if (!t.computed) return true;
        for (std::size_t i = 0; i < sets_.size(); ++i) total_counted_[i].merge(t.parts[i].counted);
        if (reclassified_) reclassified_->total.merge(t.reclassified);
        if ((write_error_ = out_.write(src_, *t.in, t.f, t.text))) return false;
        if (opts_.page && (write_error_ = pages(t))) return false;
        done_rows_ += static_cast<std::int64_t>(t.f.rows);
        if (opts_.progress) opts_.progress(done_rows_);
        return true;
    }

    // Each row's page, as the rows are written.
    std::optional<error> pages(const task& t) const {
        std::vector<std::string> cells(src_.names().size());
        std::vector<double> results(t.f.results.size());
        std::vector<std::size_t> wanted = {pages_.id_column, pages_.age_column, pages_.sex_column, pages_.height_column};
        for (const page_set& s : pages_.sets) {
            wanted.insert(wanted.end(), s.measured_column.begin(), s.measured_column.end());
            for (const page_set::quotient& q : s.computed) wanted.insert(wanted.end(), {q.numerator, q.denominator});
        }
        std::string scratch;
        std::vector<std::vector<double>> raw(pages_.sets.size());
        std::vector<const double*> set_inputs(pages_.sets.size());
        for (std::size_t r = 0; r < t.f.rows; ++r) {
            for (const std::size_t c : wanted) {
                if (c == binding::absent) continue;
                const cell v = t.in->at(r, c, scratch);
                if (v.is_text) {
                    cells[c] = std::string(v.text);
                } else {
                    char buf[32];
                    cells[c] = is_missing(v.number) ? std::string() : std::string(buf, format_number(buf, v.number));
                }
            }
            for (std::size_t k = 0; k < results.size(); ++k) results[k] = t.f.results[k][r];
            // Each set's inputs as its call read them (the post-bronchodilator z-scores are computed from them).
            for (std::size_t i = 0; i < pages_.sets.size(); ++i) {
                const frame& from = t.parts[pages_.sets[i].source].f;
                raw[i].resize(from.inputs.size());
                for (std::size_t j = 0; j < from.inputs.size(); ++j) raw[i][j] = from.inputs[j][r];
                set_inputs[i] = raw[i].data();
            }
            const subject_page p = page_of(pages_, cells, results, done_rows_ + static_cast<std::int64_t>(r) + 1, t.in->where(r), set_inputs);
            if (auto e = opts_.page(p)) return e;
        }
        return std::nullopt;
    }

    // Whether what the chunks taken so far hold refuses the run (what only
    // the whole column can tell is weighed at the end).
    bool refused() const {
        return !opts_.no_checks &&
               (total_.refuses() ||
                std::any_of(total_reports_.begin(), total_reports_.end(), [](const intake::report& r) { return r.refuses(false); }));
    }

    // Whether the first data row has a number in any column read: a row of
    // units under the header has none.
    void note_first_row(const task& t) {
        first_line_ = t.in->where(0);
        first_row_blank_ = true;
        for (std::size_t j = 0; j < b_.input_count(); ++j)
            if (b_.inputs[j].column != binding::absent && !is_missing(t.parts.front().f.inputs[j][0])) first_row_blank_ = false;
    }

    // The hint when the first data line is the one that fails, with no
    // number in it: a row of units, most likely.
    std::optional<remark> units_row_hint(const std::vector<error>& errors) const {
        const bool on_first_line = std::any_of(errors.begin(), errors.end(), [&](const error& e) {
            return e.code == errc::not_a_number && e.line == first_line_;
        });
        if (!src_.by_line() || !first_row_blank_ || !on_first_line) return std::nullopt;
        return hint_for(src_.file(),
                          "line " + std::to_string(first_line_) +
                              " has no number in any column read: if it is a row of units under the header, "
                              "give --skip-after-header 1");
    }

    // After cells that are not numbers, the way out: correct them, or name
    // a text that marks a value not measured with --missing (the first such
    // text as the example). None where the first line reads as a units row,
    // whose own hint says what to do.
    std::optional<remark> missing_code_hint(const std::vector<error>& errors) const {
        const auto first = std::find_if(errors.begin(), errors.end(),
                                        [](const error& e) { return e.code == errc::not_a_number; });
        if (first == errors.end()) return std::nullopt;
        return hint_for(src_.file(),
                          "correct the cells that are not numbers, or, where a text marks a value not measured, "
                          "give it with --missing (e.g. --missing " + quoted_value(first->value) + ")");
    }

    // What the run comes to, as the chunks taken in order make it: an error
    // in writing comes first (the chunks it concerns were all computed before
    // any other error was found), then the module's, then the cells and the
    // input's.
    std::variant<summary, error> outcome() {
        if (write_error_) return *write_error_;
        if (module_error_) return *module_error_;
        std::vector<error> errors = total_.bad_cells;
        std::optional<remark> hint = units_row_hint(errors);
        if (!hint) hint = missing_code_hint(errors);
        if (stopped_at_bad_cells_) {
            error stop = file_error(errc::too_many_bad_cells, src_.file(),
                                    "stopped at the " + std::to_string(reported_bad_cells) +
                                        "th cell that is not a number");
            errors.push_back(std::move(stop));
        } else if (read_failure_) {
            errors.push_back(std::move(*read_failure_));
        }
        // What the checks found, once no cell stopped the run (a row with a
        // bad cell is not computed, and its other values not judged).
        // Each set's, told once where sets find the same (an age above 120).
        std::vector<std::string> warnings;
        std::vector<std::string> said;
        for (std::size_t i = 0; i < sets_.size(); ++i) {
            const set_run& s = *sets_[i];
            if (opts_.no_checks) {
                for (std::string& w : finding_warnings(src_, s.b, s.plan, total_reports_[i], total_))
                    if (std::find(warnings.begin(), warnings.end(), w) == warnings.end()) warnings.push_back(std::move(w));
            } else if (total_.bad_cells.empty()) {
                for (error& e : finding_errors(src_, s.b, s.plan, total_reports_[i], total_)) {
                    const std::string text = message(e);
                    if (std::find(said.begin(), said.end(), text) != said.end()) continue;
                    said.push_back(text);
                    errors.push_back(std::move(e));
                }
            }
        }
        if (!errors.empty()) return joined(std::move(errors), std::move(hint));
        // A header and nothing under it is no dataset to compute: refused
        // rather than a success with no observations.
        if (seen_rows_ == 0)
            return file_error(errc::no_data, src_.file(),
                              src_.by_line() ? "a header line and no data lines under it" : "no observations");
        summary done = total_counted_.front().finish(sets_.front()->plan, total_reports_.front(), total_, std::move(warnings));
        for (std::size_t i = 1; i < sets_.size(); ++i)
            done.more_sets.push_back(total_counted_[i].finish(sets_[i]->plan, total_reports_[i], total_, {}));
        // Any set without a single result is the error a run of it alone
        // would be.
        for (std::size_t i = 0; i < sets_.size(); ++i) {
            const summary& one = i == 0 ? done : done.more_sets[i - 1];
            if (one.with_results > 0) continue;
            error none = no_results(src_, one);
            if (sets_.size() > 1) none.detail = sets_[i]->b.layout.set->name + std::string(" equations: ") + none.detail;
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
    const set_runs& sets_;
    const std::size_t results_;       // the result columns of every set
    const binding& b_;                // the first set's
    std::vector<std::size_t> order_;  // the sets in the order they are computed
    std::vector<tally> total_counted_;  // per set, merged over the chunks written so far
    chunk_findings total_;            // merged over the chunks taken so far
    std::vector<intake::report> total_reports_;  // per set, the module's, merged over the chunks computed so far
    const page_plan pages_;           // where a row's page takes its values from
    bool stopped_at_bad_cells_ = false;
    std::optional<error> read_failure_, module_error_, write_error_;
    std::int64_t done_rows_ = 0;
    std::int64_t seen_rows_ = 0;      // rows of the chunks taken so far
    std::int64_t first_line_ = 0;     // the first data row's line
    bool first_row_blank_ = false;    // no number in any column read on it
    const change::table* changes_;    // --change: the first pass's table, else null
    reclassify::counted_run* reclassified_;  // --reclassify: the run's tally, else null
    std::size_t rows_read_ = 0;       // rows of the chunks read so far (by the reading thread)
};

// With --replace, the result columns an input already has (an earlier
// run's: by name, and in .dta by the characteristic that marks them): the
// source without them, and what to tell; null when there are none.
std::unique_ptr<source> without_earlier_results(source& src, const options& opts, const std::vector<set_plan>& plan) {
    if (!opts.replace) return nullptr;
    std::vector<std::string> results = every_result_name(opts, src.names());
    for (const set_plan& s : plan)
        for (int k = 0; k < s.layout.output_count(); ++k)
            results.push_back(s.opts.prefix + layout::result_name(s.layout, k) + s.opts.result_suffix);
    if (!opts.change_id.empty())
        for (const host_result& r : change::run_columns(plan)) results.push_back(r.name);
    // Named as a result, or a .dta variable marked as one (whatever its name).
    const std::vector<bool> marked = marked_results(src);
    std::vector<bool> hidden(src.names().size(), false);
    std::string listed;
    for (std::size_t i = 0; i < hidden.size(); ++i)
        if (marked[i] || std::find(results.begin(), results.end(), src.names()[i]) != results.end()) {
            hidden[i] = true;
            listed += (listed.empty() ? "" : ", ") + src.names()[i];
        }
    if (listed.empty()) return nullptr;
    if (opts.tell)
        opts.tell("tarvik: " + src.file() + ": the result columns already there replaced (--replace): " + listed);
    return without_columns(src, hidden);
}

std::variant<summary, error> run_pipeline(source& inner, sink& out, host& h, const options& opts,
                                          const std::vector<set_plan>& plan, const change::table* changes = nullptr,
                                          reclassify::counted_run* reclassified = nullptr) {
    auto opened = inner.open();
    if (error* e = std::get_if<error>(&opened)) return std::move(*e);
    const std::unique_ptr<source> replaced = without_earlier_results(inner, opts, plan);
    source& src = replaced ? *replaced : inner;
    const header& head = src.head();
    if (head.text && head.text->delimiter != ',' && opts.tell && opts.delimiter == 0)
        opts.tell("tarvik: " + src.file() + ": fields separated by " + delimiter_name(head.text->delimiter) +
                  (head.text->separator_line.empty() ? " (found in the header line; --delimiter chooses another)"
                                                     : " (named by the file's sep= line)"));
    const auto tell = [&](const std::vector<std::string>& notes) {
        if (opts.tell)
            for (const std::string& n : notes) opts.tell(n);
    };
    // Each set bound on its own, as a run of it alone binds it; the sink
    // writes the results of them all, in the order named.
    set_runs sets;
    binding all;
    std::vector<std::string> told;
    for (const set_plan& planned : plan) {
        auto bound = bind_columns(src, planned.opts, planned.layout);
        if (error* e = std::get_if<error>(&bound)) return std::move(*e);
        binding& b = std::get<binding>(bound);
        for (const std::string& n : b.notes)
            if (std::find(told.begin(), told.end(), n) == told.end()) told.push_back(n);
        const std::size_t first = all.result_names.size();
        if (sets.empty()) all = b;
        else {
            all.result_names.insert(all.result_names.end(), b.result_names.begin(), b.result_names.end());
            all.result_labels.insert(all.result_labels.end(), b.result_labels.begin(), b.result_labels.end());
            all.result_codings.insert(all.result_codings.end(), b.result_codings.begin(), b.result_codings.end());
        }
        sets.push_back(std::make_unique<set_run>(planned.opts, std::move(b), src, first));
    }
    if (!opts.change_id.empty()) all.extra = change::run_columns(plan);  // every set's change columns
    // Two sets' results of one name (a suffix or prefix that makes them so).
    for (std::size_t k = 0; k < all.result_names.size(); ++k)
        for (std::size_t j = 0; j < k; ++j)
            if (all.result_names[j] == all.result_names[k])
                return file_error(errc::usage, {}, "two result columns would be named " + all.result_names[k]);
    for (std::size_t i = 0; i < head.names.size(); ++i)
        if (std::find(all.result_names.begin(), all.result_names.end(), head.names[i]) != all.result_names.end()) {
            error e = file_error(errc::result_column_exists, src.file());
            e.line = src.header_line();
            e.column = static_cast<int>(src.position(i));
            e.column_name = head.names[i];
            return e;
        }
    // TLC's z-score, for the sets that take it, from the set that has TLC.
    for (const auto& s : sets) {
        if (!s->b.layout.tlcz) continue;
        for (const auto& from : sets) {
            const int tlc = from->b.layout.position_of(layout::tlc_measure);
            if (tlc >= 0) s->tlc_z_from = from->first_result + static_cast<std::size_t>(tlc * from->b.layout.results_per_measure() + 1);
        }
    }
    // The pages: spirometry, then lung volumes, then transfer factor.
    page_plan pages;
    if (opts.page) {
        pages.result_names = all.result_names;
        const auto rank = [](const set_run& s) {
            const equation_set& set = *s.b.layout.set;
            return find_measure(set, "fev1") >= 0 ? 0 : find_measure(set, layout::tlc_measure) >= 0 ? 1 : 2;
        };
        for (int r = 0; r < 3; ++r)
            for (const auto& s : sets) {
                if (rank(*s) != r) continue;
                page_set p{s->b.layout, s->first_result, {}, s->b.result_units, {}};
                p.source = static_cast<std::size_t>(&s - sets.data());
                for (int i = 0; i < s->b.layout.measure_count(); ++i) {
                    p.measured_column.push_back(s->b.inputs[first_measured_var + static_cast<std::size_t>(i)].column);
                    page_set::quotient q;
                    for (const binding::quotient& c : s->b.computed)
                        if (c.ratio == first_measured_var + static_cast<std::size_t>(i)) {
                            q.numerator = s->b.inputs[c.numerator].column;
                            q.denominator = s->b.inputs[c.denominator].column;
                            if (const words::relation* rel = intake::relation_of(s->b.layout, i)) q.scale = rel->scale;
                        }
                    p.computed.push_back(q);
                }
                pages.sets.push_back(std::move(p));
            }
        const binding& first = sets.front()->b;
        pages.age_column = first.inputs[age_var].column;
        pages.sex_column = first.inputs[sex_var].column;
        pages.height_column = first.inputs[height_var].column;
        if (!opts.id_column.empty()) {
            const auto at = std::find(head.names.begin(), head.names.end(), opts.id_column);
            if (at == head.names.end()) {
                error e = file_error(errc::missing_column, src.file(), "--id names no column of the input");
                e.column_name = opts.id_column;
                return e;
            }
            pages.id_column = static_cast<std::size_t>(at - head.names.begin());
        }
    }
    tell(told);
    std::vector<std::string> notes;
    if (auto e = out.begin(src, all, notes)) return *e;
    tell(notes);
    // The cells decoded: the bound columns', or every one the sink reads.
    std::vector<bool> kept(head.names.size(), out.reads_every_cell(src));
    for (const auto& s : sets) {
        for (const bound_input& in : s->b.inputs)
            if (in.column != binding::absent) kept[in.column] = true;
        if (s->b.dates()) kept[s->b.birth_column] = kept[s->b.test_column] = true;
    }
    if (pages.id_column != binding::absent) kept[pages.id_column] = true;
    if (sets.front()->b.id_column != binding::absent) kept[sets.front()->b.id_column] = true;
    src.keep_cells(kept);
    chunk_pipeline p(src, out, h, opts, sets, all.result_names.size(), std::move(pages), changes, reclassified);
    return p.run();
}

// The module to load: --plugin's, else the one beside the runner or where
// it was installed. Whether it may be called on several threads at once is
// the module's to say (host::start asks it), wherever its file lies.
std::variant<fs::path, error> chosen_module(const options& opts) {
    fs::path plugin_file = opts.plugin;
    if (plugin_file.empty()) {
        auto found = default_plugin_file(opts.installed_module_folder);
        if (const error* e = std::get_if<error>(&found)) return *e;
        plugin_file = std::get<fs::path>(std::move(found));
    }
    return plugin_file;
}

std::variant<summary, error> run_checked(const options& opts) {
    auto planned = plan_run(opts);
    if (error* e = std::get_if<error>(&planned)) return std::move(*e);
    const run_plan& plan = std::get<run_plan>(planned);
    const bool csv_in = plan.csv_in();
    const bool csv_out = plan.csv_out();

    // --reclassify: the run's two spirometry sets compared, counted as the run goes.
    std::optional<reclassify::counted_run> reclassified;
    if (!opts.reclassify.empty()) {
        auto compared = reclassify::plan_of(opts, plan.sets);
        if (error* e = std::get_if<error>(&compared)) return std::move(*e);
        reclassified.emplace(reclassify::counted_run{std::get<reclassify::plan>(std::move(compared)), {}});
    }

    auto chosen = chosen_module(opts);
    if (const error* e = std::get_if<error>(&chosen)) return *e;
    const fs::path plugin_file = std::get<fs::path>(std::move(chosen));
    const std::string plugin_name = plugin_file.string();
    auto loaded = load_plugin(plugin_file, plugin_name);
    if (const error* e = std::get_if<error>(&loaded)) return *e;
    host h(*std::get<std::unique_ptr<plugin>>(loaded), plugin_name, /*concurrent=*/true);
    if (auto e = h.start()) return *e;

    const std::string in_name = shown_name(opts.input, "standard input");
    const std::string out_name = shown_name(opts.output, "standard output");
    // --change: a first pass over the input makes the table of its tests.
    std::optional<change::table> changes;
    if (!opts.change_id.empty()) {
        options first = opts;
        first.tell = nullptr;
        first.progress = nullptr;
        input_stream again;
        if (auto e = again.open(opts.input)) return *e;
        stream_source first_bytes(again.get());
        const std::unique_ptr<byte_source> first_text =
            csv_in ? decoded(first_bytes, opts.text_encoding, !csv_out) : nullptr;
        byte_source& bytes = first_text ? *first_text : first_bytes;
        const auto first_src =
            csv_in ? make_csv_source(bytes, in_name, csv_layout_of(opts)) : make_dta_source(bytes, in_name);
        const auto collect = change::make_collector(changes, plan.sets);
        auto done = run_pipeline(*first_src, *collect, h, first, plan.sets);
        const error* failed = std::get_if<error>(&done);
        if (failed && failed->code == errc::cannot_read_input) return done;
        if (auto e = again.unchanged()) return *e;
        if (failed) return done;
    }
    input_stream input;
    if (auto e = input.open(opts.input)) return *e;
    output_target output(opts.output);
    if (auto e = output.open()) return *e;

    stream_source file_bytes(input.get());
    // CSV text decoded where it must be: UTF-16 always, the single-byte
    // encodings only for a .dta OUTPUT (CSV to CSV copies their bytes).
    const std::unique_ptr<byte_source> text = csv_in ? decoded(file_bytes, opts.text_encoding, !csv_out) : nullptr;
    byte_source& bytes = text ? *text : file_bytes;
    const auto src = csv_in ? make_csv_source(bytes, in_name, csv_layout_of(opts)) : make_dta_source(bytes, in_name);
    const auto out = csv_out ? make_csv_sink(output.buffer(), out_name, opts)
                             : make_dta_sink(output.buffer(), out_name, opts);
    auto done = run_pipeline(*src, *out, h, opts, plan.sets, changes ? &*changes : nullptr,
                             reclassified ? &*reclassified : nullptr);
    if (summary* s = std::get_if<summary>(&done); s && changes) {
        if (static_cast<std::size_t>(s->read) != changes->tests())
            return file_error(errc::cannot_read_input, in_name,
                              "the file changed between the two passes --change makes over it (the second found "
                              "fewer rows); nothing was written: run again once it is complete");
        s->change_lines = changes->summary_lines();
    }
    // An input that changed while it was read is the error, whatever else
    // the run made of it (values that fail the checks, no results), unless
    // the run found the change itself and says how.
    const error* failed = std::get_if<error>(&done);
    if (failed && failed->code == errc::cannot_read_input) return done;
    if (auto e = input.unchanged()) return *e;
    if (failed) return done;
    if (auto e = output.commit()) return *e;
    // --reclassify: FILE after OUTPUT, as the report's folder is, through a
    // temporary file of its own.
    if (reclassified) {
        output_target table(opts.reclassify);
        if (auto e = table.open()) return *e;
        table.buffer().put(reclassify::csv_of(reclassified->p, reclassified->total));
        if (auto e = table.commit()) return *e;
        std::get<summary>(done).reclassify_lines = reclassify::summary_lines(
            reclassified->p, reclassified->total, shown_name(opts.reclassify, "standard output"));
    }
    return done;
}

}  // namespace

namespace {

std::variant<summary, error> run_csv_planned(byte_source& in, const std::string& in_name, output_buffer& out,
                                             const std::string& out_name, host& h, const options& opts,
                                             const std::vector<set_plan>& sets) {
    const auto src = make_csv_source(in, in_name, csv_layout_of(opts));
    const auto sink = make_csv_sink(out, out_name, opts);
    return run_pipeline(*src, *sink, h, opts, sets);
}

}  // namespace

std::variant<summary, error> run_csv(byte_source& in, const std::string& in_name, output_buffer& out,
                                     const std::string& out_name, host& h, const options& opts) {
    auto sets = plan_sets(opts);
    if (error* e = std::get_if<error>(&sets)) return std::move(*e);
    return run_csv_planned(in, in_name, out, out_name, h, opts, std::get<std::vector<set_plan>>(sets));
}

std::variant<subject_page, error> run_subject(const std::string& csv, const options& opts) {
    try {
        auto chosen = chosen_module(opts);
        if (const error* e = std::get_if<error>(&chosen)) return *e;
        const fs::path file = std::get<fs::path>(chosen);
        auto loaded = load_plugin(file, file.string());
        if (const error* e = std::get_if<error>(&loaded)) return *e;
        host h(*std::get<std::unique_ptr<plugin>>(loaded), file.string());
        if (auto e = h.start()) return *e;
        const auto sets = plan_sets(opts);
        if (const error* e = std::get_if<error>(&sets)) return *e;
        options one = opts;
        std::optional<subject_page> page;
        one.page = [&](const subject_page& p) -> std::optional<error> {
            page = p;
            return std::nullopt;
        };
        memory_source in(csv);
        output_buffer out;
        auto done = run_csv_planned(in, "subject", out, "(none)", h, one, std::get<std::vector<set_plan>>(sets));
        if (error* e = std::get_if<error>(&done)) return std::move(*e);
        if (!page) return file_error(errc::internal, "subject", "no page was made");
        return *page;
    } catch (const std::bad_alloc&) {
        return file_error(errc::out_of_memory, {});
    } catch (const std::exception& e) {
        return file_error(errc::internal, {}, e.what());
    }
}

std::string module_version_line(const options& opts) {
    try {
        auto chosen = chosen_module(opts);
        if (const error* e = std::get_if<error>(&chosen)) return "module: " + message(*e);
        const fs::path file = std::get<fs::path>(chosen);
        auto loaded = load_plugin(file, file.string());
        if (const error* e = std::get_if<error>(&loaded)) return "module: " + message(*e);
        host h(*std::get<std::unique_ptr<plugin>>(loaded), file.string());
        if (auto e = h.start()) return "module: " + message(*e);
        return "module " + h.module_version() + " (" + file.string() + ")";
    } catch (const std::exception& e) {
        return std::string("module: ") + e.what();
    }
}

std::variant<summary, error> run(const options& opts) {
    try {
        if (!opts.report_dir.empty()) {
            // The report beside the output: both, or neither.
            if (is_null_device(opts.report_dir)) return file_error(errc::usage, opts.report_dir, "--report names a folder");
            auto opened = report_folder::open(opts.report_dir, opts.report_rows, opts.report_all);
            if (error* e = std::get_if<error>(&opened)) return std::move(*e);
            const std::unique_ptr<report_folder> folder = std::move(std::get<std::unique_ptr<report_folder>>(opened));
            options with_pages = opts;
            with_pages.page = [&](const subject_page& p) { return folder->add(p); };
            auto done = run_checked(with_pages);
            if (std::holds_alternative<error>(done)) return done;
            if (auto e = folder->finish()) return *e;
            return done;
        }
        if (!opts.report_rows.empty() || opts.report_all || !opts.id_column.empty())
            return file_error(errc::usage, {}, "--report-rows, --report-all and --id go with --report DIR");
        return run_checked(opts);
    } catch (const std::bad_alloc&) {
        return file_error(errc::out_of_memory, {});
    } catch (const std::exception& e) {
        return file_error(errc::internal, {}, e.what());
    }
}

}  // namespace tarvik::runner
