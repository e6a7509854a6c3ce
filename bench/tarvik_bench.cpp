// tarvik_bench: the cost of one subject, from the bare math-library floor up
// through evaluate_subject and stata_call, over one million generated
// subjects. Every benchmark reports items (subjects, ages or rows) per second.
//
//   BM_libm_floor        the 26 math-library calls of each subject, nothing else
//   BM_evaluate_subject  evaluate_subject on every subject (2012 equations;
//                        BM_evaluate_subject_2022 the same, 2022 equations)
//   BM_stata_call_pass   one stata_call over an in-memory 19-variable dataset
//   BM_bracket_scan      the grid's defining linear scan, on every age
//   BM_bracket_direct    find_age_bracket, on the same ages
//   BM_runner_csv        the runner's CSV to CSV path on the subjects as CSV
//                        text in memory, through the module file: rows per second
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "byte_io.h"
#include "host.h"
#include "pipeline.h"
#include "plugin_loader.h"
#include "stplugin.h"
#include "tarvik_reference.h"
#include "subjects.h"
#include "subjects_csv.h"
#include "variable_layout.h"

extern "C" ST_retcode stata_call(int argc, char* argv[]);

namespace {

using tarvik::subject_inputs;

const std::vector<subject_inputs>& subjects() {
    static const std::vector<subject_inputs> all = tarvik::bench::make_subjects();
    return all;
}

void count_items(benchmark::State& state, std::size_t per_iteration) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(per_iteration));
}

// ---------------------------------------------------------------------------
// The floor: the arguments of every math-library call of a subject, taken
// from that subject's own evaluation once, outside the timed loop.

struct measure_call_args {
    double m_sum;     // exp -> M
    double s_sum;     // exp -> S
    double ratio;     // pow(observed / M, L)
    double l;
    double m;         // log(M)
    double one_minus; // log(1 - limit_z L S)
    double one_plus;  // log(1 + limit_z L S)
    double lln_sum;   // exp -> lower limit
    double uln_sum;   // exp -> upper limit
};

struct subject_call_args {
    double age;     // log
    double height;  // log
    measure_call_args by_measure[tarvik::measure_count];
};

// The M and S sums are recovered as log(M) and log(S): equal to the sums the
// evaluation formed to within its last bit, which does not change what the
// exponential costs. Every other argument is the evaluation's own value.
subject_call_args call_args_of(const subject_inputs& in) {
    namespace detail = tarvik::detail;
    const tarvik::sex s = in.sex_value == 1.0 ? tarvik::sex::male : tarvik::sex::female;
    const detail::log_terms x{in.age, std::log(in.age), std::log(in.height)};
    const auto lms = detail::compute_lms(tarvik::equations_2012, s, x, tarvik::decode_group(in.ethnic_value),
                                         detail::find_age_bracket(in.age));
    const double observed[tarvik::measure_count] = {in.fev1, in.fvc, in.fev1_fvc};
    subject_call_args a{};
    a.age = in.age;
    a.height = in.height;
    for (std::size_t i = 0; i < tarvik::measure_count; ++i) {
        const detail::lms_params& p = lms[i];
        const double spread = detail::limit_z * p.l * p.s;
        const double ln_m = std::log(p.m);
        a.by_measure[i] = {ln_m,
                           std::log(p.s),
                           observed[i] / p.m,
                           p.l,
                           p.m,
                           1.0 - spread,
                           1.0 + spread,
                           ln_m + std::log(1.0 - spread) / p.l,
                           ln_m + std::log(1.0 + spread) / p.l};
    }
    return a;
}

void BM_libm_floor(benchmark::State& state) {
    std::vector<subject_call_args> args;
    args.reserve(subjects().size());
    for (const subject_inputs& s : subjects()) args.push_back(call_args_of(s));

    for (auto _ : state) {
        double sink = 0.0;
        for (const subject_call_args& a : args) {
            sink += std::log(a.age);
            sink += std::log(a.height);
            for (const measure_call_args& m : a.by_measure) {
                sink += std::exp(m.m_sum);
                sink += std::exp(m.s_sum);
                sink += std::pow(m.ratio, m.l);
                sink += std::log(m.m);
                sink += std::log(m.one_minus);
                sink += std::log(m.one_plus);
                sink += std::exp(m.lln_sum);
                sink += std::exp(m.uln_sum);
            }
        }
        benchmark::DoNotOptimize(sink);
    }
    count_items(state, args.size());
}
BENCHMARK(BM_libm_floor)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------

template <const tarvik::equation_set& Equations>
void evaluate_subject_benchmark(benchmark::State& state) {
    const std::vector<subject_inputs>& all = subjects();
    for (auto _ : state) {
        for (const subject_inputs& s : all) {
            tarvik::evaluation e = tarvik::evaluate_subject(s, Equations);
            benchmark::DoNotOptimize(e);
        }
    }
    count_items(state, all.size());
}

void BM_evaluate_subject(benchmark::State& state) { evaluate_subject_benchmark<tarvik::equations_2012>(state); }
BENCHMARK(BM_evaluate_subject)->Unit(benchmark::kMillisecond);

void BM_evaluate_subject_2022(benchmark::State& state) { evaluate_subject_benchmark<tarvik::equations_2022>(state); }
BENCHMARK(BM_evaluate_subject_2022)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// stata_call, linked in-process, over a host dataset of nineteen numeric
// variables held observation by observation (nineteen doubles per row),
// served through our service table; every read and store is checked against
// the dataset's bounds, as a host must.

namespace host {

constexpr unsigned variables = tarvik::layout::variable_count;

// The dataset of the call in progress (the service table carries no context).
double* cells = nullptr;  // (obs - 1) * variables + (var - 1)
unsigned observations = 0;

// The cell of (var, obs), or null outside the dataset.
double* cell(ST_int var, ST_int obs) {
    const auto v = static_cast<unsigned>(var - 1);
    const auto o = static_cast<unsigned>(obs - 1);
    if (v >= variables || o >= observations) return nullptr;
    return cells + std::size_t{o} * variables + v;
}

ST_int nobs() { return static_cast<ST_int>(observations); }

ST_retcode vdata(ST_int var, ST_int obs, ST_double* value) {
    const double* c = cell(var, obs);
    if (c == nullptr) return 198;
    *value = *c;
    return 0;
}

ST_retcode vstore(ST_int var, ST_int obs, ST_double value) {
    double* c = cell(var, obs);
    if (c == nullptr) return 198;
    *c = value;
    return 0;
}

tarvik_host_services services = {nobs, vdata, vstore};

}  // namespace host

void BM_stata_call_pass(benchmark::State& state) {
    const std::vector<subject_inputs>& all = subjects();
    std::vector<double> data(all.size() * host::variables, SV_missval);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const subject_inputs& s = all[i];
        const double inputs[] = {s.age, s.sex_value, s.height, s.ethnic_value, s.fev1, s.fvc, s.fev1_fvc};
        std::copy(std::begin(inputs), std::end(inputs), data.begin() + static_cast<std::ptrdiff_t>(i * host::variables));
    }
    host::cells = data.data();
    host::observations = static_cast<unsigned>(all.size());
    pginit(&host::services);

    for (auto _ : state) {
        const ST_retcode rc = stata_call(0, nullptr);
        if (rc != 0) {
            state.SkipWithError("stata_call failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    host::cells = nullptr;
    host::observations = 0;
    count_items(state, all.size());
}
BENCHMARK(BM_stata_call_pass)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The bracket of an age: the linear scan that defines it (the first grid row
// strictly above the age, minus one; 95 and above held at the top), against
// the constant-time find_age_bracket the module uses.

tarvik::detail::age_bracket scan_bracket(double age) {
    using tarvik::detail::bracket_kind;
    if (age >= tarvik::detail::age_grid_top) return {bracket_kind::top, 0};
    for (int p = 0; p < tarvik::detail::age_grid_rows; ++p) {
        if (tarvik::detail::grid_age(p) > age) {
            if (p == 0) return {bracket_kind::below, 0};
            return {bracket_kind::row, p - 1};
        }
    }
    return {bracket_kind::row, 0};
}

std::vector<double> ages() {
    std::vector<double> out;
    out.reserve(subjects().size());
    for (const subject_inputs& s : subjects()) out.push_back(s.age);
    return out;
}

template <tarvik::detail::age_bracket (*find)(double)>
void bracket_benchmark(benchmark::State& state) {
    const std::vector<double> all = ages();
    for (auto _ : state) {
        for (double age : all) {
            tarvik::detail::age_bracket b = find(age);
            benchmark::DoNotOptimize(b);
        }
    }
    count_items(state, all.size());
}

void BM_bracket_scan(benchmark::State& state) { bracket_benchmark<scan_bracket>(state); }
BENCHMARK(BM_bracket_scan)->Unit(benchmark::kMillisecond);

void BM_bracket_direct(benchmark::State& state) { bracket_benchmark<tarvik::detail::find_age_bracket>(state); }
BENCHMARK(BM_bracket_direct)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The runner's CSV path: the subjects as CSV text (the runner's input format)
// read from memory, parsed, run through the module file as the runner loads
// it, and formatted as the runner's output CSV into its output buffer, which
// writes to the null device. Each iteration is one whole run of the text.

void BM_runner_csv(benchmark::State& state) {
    namespace runner = tarvik::runner;
    std::string text;
    tarvik::bench::append_csv_header(text);
    for (const subject_inputs& s : subjects()) tarvik::bench::append_csv_row(text, s);

    auto loaded = runner::load_plugin(TARVIK_PLUGIN_FILE, TARVIK_PLUGIN_FILE);
    if (const runner::error* e = std::get_if<runner::error>(&loaded)) {
        state.SkipWithError(runner::message(*e).c_str());
        return;
    }
    runner::host h(*std::get<std::unique_ptr<runner::plugin>>(loaded), TARVIK_PLUGIN_FILE);
    if (auto e = h.start()) {
        state.SkipWithError(runner::message(*e).c_str());
        return;
    }
    std::FILE* sink = std::fopen("/dev/null", "wb");
    if (sink == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    const runner::options opts;
    for (auto _ : state) {
        runner::memory_source in(text);
        runner::output_buffer out(sink);
        auto done = runner::run_csv(in, "subjects.csv", out, "/dev/null", h, opts);
        if (const runner::error* e = std::get_if<runner::error>(&done)) {
            state.SkipWithError(runner::message(*e).c_str());
            break;
        }
    }
    std::fclose(sink);
    count_items(state, subjects().size());
}
BENCHMARK(BM_runner_csv)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
