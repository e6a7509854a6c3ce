// tarvik_bench: the cost of one subject, from the bare math-library floor up
// through evaluate_subject and stata_call, over one million generated
// subjects. Every benchmark reports items (subjects, ages or rows) per second.
//
//   BM_libm_floor        the 26 math-library calls of each subject, nothing else
//   BM_evaluate_subject  evaluate_subject on every subject (2012 equations;
//                        BM_evaluate_subject_2022 the same, 2022 equations)
//   BM_evaluate_subject_all_2012, BM_libm_floor_all_2012
//                        all seven 2012 indices per subject, and the floor
//                        of the same math-library calls
//   BM_evaluate_batch    evaluate_batch on every subject, in blocks of 256
//                        (2012 equations; _2022 the 2022 equations; _all_2012
//                        all seven 2012 indices); BM_evaluate_batch_sse2 the
//                        same on the baseline path alone; _blocks_of_64 in
//                        the module's blocks
//   BM_xsimd_floor, BM_xsimd_floor_all_2012
//                        the vector library's exp, log, expm1, log1p (AVX2,
//                        FMA) on the floor's arguments, nothing else
//   BM_vector_floor, BM_vector_floor_all_2012
//                        the same with evaluate_batch's own functions, the
//                        ones it calls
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
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "formats/byte_io.h"
#include "run/host.h"
#include "run/pipeline.h"
#include "run/plugin_loader.h"
#include "stplugin.h"
#include "tarvik_batch.h"
#include "vector_floor.h"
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
    bool exact;       // the exact form (expm1, log1p) instead of the power form
    double m_sum;     // exp -> M
    double s_sum;     // exp -> S
    double ratio;     // power: pow(observed / M, L); exact: log(observed / M)
    double l;
    double m;         // power: log(M); exact: expm1(L log(observed / M))
    double one_minus; // power: log(1 - limit_z L S); exact: log1p(-limit_z L S)
    double one_plus;  // power: log(1 + limit_z L S); exact: log1p(limit_z L S)
    double lln_sum;   // exp -> lower limit
    double uln_sum;   // exp -> upper limit
};

struct subject_call_args {
    double age;     // log
    double height;  // log
    int count;      // the measures with results
    measure_call_args by_measure[tarvik::max_measures];
};

// The M and S sums are recovered as log(M) and log(S): equal to the sums the
// evaluation formed to within its last bit, which does not change what the
// exponential costs. Every other argument is the evaluation's own value.
subject_call_args call_args_of(const subject_inputs& in, const tarvik::equation_set& set,
                               const tarvik::measure_selection& selection) {
    namespace detail = tarvik::detail;
    const tarvik::evaluation e = tarvik::evaluate_subject(in, set, selection);
    subject_call_args a{};
    a.age = in.age;
    a.height = in.height;
    const tarvik::detail::covariates x{1.0, std::log(in.height), in.height, std::log(in.age), in.age};
    const auto sx = in.sex_value == 1.0 ? 0 : 1;
    for (int i = 0; i < selection.count; ++i) {
        if (e.status[static_cast<std::size_t>(i)] != tarvik::evaluation_status::ok) continue;
        const tarvik::measure_definition& d = set.measures[selection.measures[static_cast<std::size_t>(i)]];
        const auto g = static_cast<std::size_t>(tarvik::decode_group(in.ethnic_value));
        const auto bracket = detail::find_age_bracket(in.age, d.grid);
        const double l = detail::sum_of(d.equations[sx].l, x, g, d.grid, bracket, in.age);
        const double m = e.results[static_cast<std::size_t>(i)].predicted;
        const double sv = std::exp(detail::sum_of(d.equations[sx].s, x, g, d.grid, bracket, in.age));
        const double observed = in.measured[static_cast<std::size_t>(i)];
        const double spread = detail::limit_z * l * sv;
        const bool exact = d.form == tarvik::lms_form::exact;
        const double ln_m = std::log(m);
        a.by_measure[a.count++] = {exact,
                                   ln_m,
                                   std::log(sv),
                                   exact ? std::log(observed / m) : observed / m,
                                   l,
                                   exact ? l * std::log(observed / m) : m,
                                   exact ? -spread : 1.0 - spread,
                                   exact ? spread : 1.0 + spread,
                                   exact ? std::log1p(-spread) / l : ln_m + std::log(1.0 - spread) / l,
                                   exact ? std::log1p(spread) / l : ln_m + std::log(1.0 + spread) / l};
    }
    return a;
}

// The calls of the evaluations of the subjects: per subject two logarithms,
// per measure with results two exponentials for S and M, then for the power
// form a power and three logarithms, for the exact form a logarithm, an
// expm1 and two log1p, and two exponentials for the limits.
void libm_floor(benchmark::State& state, const std::vector<subject_inputs>& all, const tarvik::equation_set& set,
                const tarvik::measure_selection& selection) {
    std::vector<subject_call_args> args;
    args.reserve(all.size());
    for (const subject_inputs& s : all) args.push_back(call_args_of(s, set, selection));

    for (auto _ : state) {
        double sink = 0.0;
        for (const subject_call_args& a : args) {
            sink += std::log(a.age);
            sink += std::log(a.height);
            for (int i = 0; i < a.count; ++i) {
                const measure_call_args& m = a.by_measure[i];
                sink += std::exp(m.m_sum);
                sink += std::exp(m.s_sum);
                if (m.exact) {
                    sink += std::log(m.ratio);
                    sink += std::expm1(m.m);
                    sink += std::log1p(m.one_minus);
                    sink += std::log1p(m.one_plus);
                } else {
                    sink += std::pow(m.ratio, m.l);
                    sink += std::log(m.m);
                    sink += std::log(m.one_minus);
                    sink += std::log(m.one_plus);
                }
                sink += std::exp(m.lln_sum);
                sink += std::exp(m.uln_sum);
            }
        }
        benchmark::DoNotOptimize(sink);
    }
    count_items(state, args.size());
}

void BM_libm_floor(benchmark::State& state) {
    libm_floor(state, subjects(), tarvik::equations_2012, tarvik::default_selection(tarvik::equations_2012));
}
BENCHMARK(BM_libm_floor)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------

template <const tarvik::equation_set& Equations>
void evaluate_subject_benchmark(benchmark::State& state) {
    const std::vector<subject_inputs>& all = subjects();
    // The set's default indices, resolved once, as stata_call resolves its
    // arguments once per pass.
    const tarvik::evaluation_plan plan = tarvik::plan_of(Equations, tarvik::default_selection(Equations));
    for (auto _ : state) {
        for (const subject_inputs& s : all) {
            tarvik::evaluation e = tarvik::evaluate_subject(s, plan);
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
// All seven indices of the 2012 set per subject, with their measured values
// (each around its own prediction, where the subject has one), against the
// floor of the same math-library calls.

const tarvik::measure_selection& all_2012() {
    static const tarvik::measure_selection all = [] {
        tarvik::measure_selection s{tarvik::equations_2012.measure_count, {}};
        for (int i = 0; i < s.count; ++i) s.measures[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        return s;
    }();
    return all;
}

const std::vector<subject_inputs>& subjects_all_2012() {
    static const std::vector<subject_inputs> all = [] {
        std::vector<subject_inputs> out = tarvik::bench::make_subjects();
        for (std::size_t k = 0; k < out.size(); ++k) {
            subject_inputs& s = out[k];
            const tarvik::evaluation e = tarvik::evaluate_subject(s, tarvik::equations_2012, all_2012());
            for (std::size_t i = 3; i < static_cast<std::size_t>(e.count); ++i)
                s.measured[i] = e.status[i] == tarvik::evaluation_status::ok
                                    ? e.results[i].predicted * (0.8 + 0.4 * static_cast<double>(k % 97) / 96.0)
                                    : 1.0;
        }
        return out;
    }();
    return all;
}

void BM_libm_floor_all_2012(benchmark::State& state) {
    libm_floor(state, subjects_all_2012(), tarvik::equations_2012, all_2012());
}
BENCHMARK(BM_libm_floor_all_2012)->Unit(benchmark::kMillisecond);

void BM_evaluate_subject_all_2012(benchmark::State& state) {
    const std::vector<subject_inputs>& all = subjects_all_2012();
    // Resolved once, as stata_call resolves its arguments once per pass.
    const tarvik::evaluation_plan plan = tarvik::plan_of(tarvik::equations_2012, all_2012());
    for (auto _ : state) {
        for (const subject_inputs& s : all) {
            tarvik::evaluation e = tarvik::evaluate_subject(s, plan);
            benchmark::DoNotOptimize(e);
        }
    }
    count_items(state, all.size());
}
BENCHMARK(BM_evaluate_subject_all_2012)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// evaluate_batch over the same subjects, in blocks of 256 (as a host reads a
// block of observations, evaluates it and stores it), on the path it takes
// on this machine, or on a path named.

constexpr std::size_t batch_block = 256;

void evaluate_batch_benchmark(benchmark::State& state, const std::vector<subject_inputs>& all,
                              const tarvik::evaluation_plan& plan, std::optional<tarvik::batch_path> path = {},
                              std::size_t block = batch_block) {
    if (path && !tarvik::batch_path_available(*path)) {
        state.SkipWithError("this path does not run here");
        return;
    }
    std::vector<tarvik::evaluation> out(block);
    for (auto _ : state) {
        for (std::size_t base = 0; base < all.size(); base += block) {
            const std::size_t n = std::min(block, all.size() - base);
            if (path)
                tarvik::evaluate_batch_on(*path, all.data() + base, n, plan, out.data());
            else
                tarvik::evaluate_batch(all.data() + base, n, plan, out.data());
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetLabel(tarvik::batch_path_name(path ? *path : tarvik::active_batch_path()));
    count_items(state, all.size());
}

void BM_evaluate_batch(benchmark::State& state) {
    evaluate_batch_benchmark(state, subjects(),
                             tarvik::plan_of(tarvik::equations_2012, tarvik::default_selection(tarvik::equations_2012)));
}
BENCHMARK(BM_evaluate_batch)->Unit(benchmark::kMillisecond);

void BM_evaluate_batch_2022(benchmark::State& state) {
    evaluate_batch_benchmark(state, subjects(),
                             tarvik::plan_of(tarvik::equations_2022, tarvik::default_selection(tarvik::equations_2022)));
}
BENCHMARK(BM_evaluate_batch_2022)->Unit(benchmark::kMillisecond);

void BM_evaluate_batch_all_2012(benchmark::State& state) {
    evaluate_batch_benchmark(state, subjects_all_2012(), tarvik::plan_of(tarvik::equations_2012, all_2012()));
}
BENCHMARK(BM_evaluate_batch_all_2012)->Unit(benchmark::kMillisecond);

// In blocks of 64, as the module's pass over the observations calls it:
// the cost of each call's set-up shows here.
void BM_evaluate_batch_blocks_of_64(benchmark::State& state) {
    evaluate_batch_benchmark(state, subjects(),
                             tarvik::plan_of(tarvik::equations_2012, tarvik::default_selection(tarvik::equations_2012)),
                             {}, 64);
}
BENCHMARK(BM_evaluate_batch_blocks_of_64)->Unit(benchmark::kMillisecond);

// The baseline path (x86-64: SSE2), which a processor without AVX2 takes.
void BM_evaluate_batch_sse2(benchmark::State& state) {
    evaluate_batch_benchmark(state, subjects(),
                             tarvik::plan_of(tarvik::equations_2012, tarvik::default_selection(tarvik::equations_2012)),
                             tarvik::batch_path::sse2);
}
#if defined(__x86_64__)
BENCHMARK(BM_evaluate_batch_sse2)->Unit(benchmark::kMillisecond);
#endif

// The floor of evaluate_batch's vector math (vector_floor.h): the vector
// calls of every subject on the arguments BM_libm_floor takes, by function,
// a vector at a time, on AVX2 with FMA: the vector library's functions, and
// evaluate_batch's own, which it calls.

tarvik::bench::vector_floor_args vector_floor_args_of(const std::vector<subject_inputs>& all,
                                                      const tarvik::equation_set& set,
                                                      const tarvik::measure_selection& selection) {
    tarvik::bench::vector_floor_args v;
    v.subjects = all.size();
    for (const subject_inputs& s : all) {
        const subject_call_args a = call_args_of(s, set, selection);
        v.log.push_back(a.age);
        v.log.push_back(a.height);
        for (int i = 0; i < a.count; ++i) {
            const measure_call_args& m = a.by_measure[i];
            v.exp.insert(v.exp.end(), {m.m_sum, m.s_sum, m.lln_sum, m.uln_sum});
            if (m.exact) {
                v.log.push_back(std::exp(m.ratio));  // observed / M
                v.expm1.push_back(m.m);
                v.log1p.insert(v.log1p.end(), {m.one_minus, m.one_plus});
            } else {
                // The power as evaluate_batch takes it: exp(L ln(observed / M)).
                v.log.insert(v.log.end(), {m.ratio, m.one_minus, m.one_plus});
                v.exp.push_back(m.l * std::log(m.ratio));
            }
        }
    }
    for (std::vector<double>* list : {&v.exp, &v.log, &v.expm1, &v.log1p})
        while (list->size() % 8 != 0) list->push_back(1.0);
    return v;
}

void vector_floor(benchmark::State& state, const std::vector<subject_inputs>& all, const tarvik::equation_set& set,
                  const tarvik::measure_selection& selection, tarvik::bench::vector_math math) {
#if defined(TARVIK_BENCH_VECTOR_FLOOR)
    const tarvik::bench::vector_floor_args args = vector_floor_args_of(all, set, selection);
    double sink = 0.0;
    if (!tarvik::bench::vector_floor_avx2(args, math, sink)) {
        state.SkipWithError("this processor does not run AVX2 and FMA");
        return;
    }
    for (auto _ : state) {
        tarvik::bench::vector_floor_avx2(args, math, sink);
        benchmark::DoNotOptimize(sink);
    }
    count_items(state, args.subjects);
#else
    (void)all;
    (void)set;
    (void)selection;
    (void)math;
    state.SkipWithError("built without the AVX2 kernel");
#endif
}

// The vector library's functions.
void BM_xsimd_floor(benchmark::State& state) {
    vector_floor(state, subjects(), tarvik::equations_2012, tarvik::default_selection(tarvik::equations_2012),
                 tarvik::bench::vector_math::library);
}
BENCHMARK(BM_xsimd_floor)->Unit(benchmark::kMillisecond);

void BM_xsimd_floor_all_2012(benchmark::State& state) {
    vector_floor(state, subjects_all_2012(), tarvik::equations_2012, all_2012(), tarvik::bench::vector_math::library);
}
BENCHMARK(BM_xsimd_floor_all_2012)->Unit(benchmark::kMillisecond);

// evaluate_batch's own functions, which it calls.
void BM_vector_floor(benchmark::State& state) {
    vector_floor(state, subjects(), tarvik::equations_2012, tarvik::default_selection(tarvik::equations_2012),
                 tarvik::bench::vector_math::own);
}
BENCHMARK(BM_vector_floor)->Unit(benchmark::kMillisecond);

void BM_vector_floor_all_2012(benchmark::State& state) {
    vector_floor(state, subjects_all_2012(), tarvik::equations_2012, all_2012(), tarvik::bench::vector_math::own);
}
BENCHMARK(BM_vector_floor_all_2012)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// stata_call, linked in-process, over a host dataset of nineteen numeric
// variables held observation by observation (nineteen doubles per row),
// served through our service table; every read and store is checked against
// the dataset's bounds, as a host must.

namespace host {

constexpr unsigned variables = static_cast<unsigned>(tarvik::layout::default_layout().variable_count());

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

tarvik_host_services services = {nobs, vdata, vstore, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace host

void BM_stata_call_pass(benchmark::State& state) {
    const std::vector<subject_inputs>& all = subjects();
    std::vector<double> data(all.size() * host::variables, SV_missval);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const subject_inputs& s = all[i];
        const double inputs[] = {s.age, s.sex_value, s.height, s.ethnic_value, s.measured[0], s.measured[1], s.measured[2]};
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

constexpr tarvik::detail::offset_grid main_grid{3.0, 369};

tarvik::detail::age_bracket scan_bracket(double age) {
    using tarvik::detail::bracket_kind;
    if (age >= main_grid.top()) return {bracket_kind::top, 0};
    for (int p = 0; p < main_grid.rows; ++p) {
        if (main_grid.age(p) > age) {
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

tarvik::detail::age_bracket direct_bracket(double age) { return tarvik::detail::find_age_bracket(age, main_grid); }

void BM_bracket_direct(benchmark::State& state) { bracket_benchmark<direct_bracket>(state); }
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
