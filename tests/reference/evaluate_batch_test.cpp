// evaluate_batch against evaluate_subject, its reference: the same statuses
// and results within 1e-12 on subjects across and beyond every input's
// domain, for every set and several selections, on each path this machine
// runs; a subject's results the same bits whatever the block around it; and
// the records evaluate_batch must leave alone left alone. (The paths are not
// held to each other's bits: the AVX2 path's exp and log use fused
// multiply-adds, the SSE2 path's do not.)
// (The oracle files are run through evaluate_batch in oracle_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "float_format.h"
#include "tarvik_batch.h"
#include "tarvik_reference.h"

namespace {

using tarvik::batch_path;
using tarvik::equation_set;
using tarvik::evaluation;
using tarvik::evaluation_plan;
using tarvik::evaluation_status;
using tarvik::measure_selection;
using tarvik::subject_inputs;
using tarvik::testing::show;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::vector<batch_path> vector_paths() {
    std::vector<batch_path> out;
    for (batch_path p : {batch_path::sse2, batch_path::avx2, batch_path::neon})
        if (tarvik::batch_path_available(p)) out.push_back(p);
    return out;
}

// A small deterministic generator (splitmix64).
struct generator {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1p-53; }
    template <class T, std::size_t N>
    T pick(const T (&values)[N]) {
        return values[next() % N];
    }
};

// Subjects across each input's domain and past its edges: ages on and off
// the quarter-year grid, at every set's coverage limits, above the tables'
// last rows, out of range, NaN and infinite; every sex and group code and
// values between and beyond them; heights across the plausible range,
// zero, negative, NaN, infinite, tiny and subnormal (the vector logarithm's
// second branch); measured values around the prediction, and zero of
// either sign, negative, NaN, infinite, huge, tiny and subnormal ones.
std::vector<subject_inputs> subjects(const equation_set& set, const measure_selection& selection, std::size_t n,
                                     std::uint64_t seed) {
    generator g{seed};
    const double odd_ages[] = {nan,  inf,  -inf, -1.0, 0.0,  2.99, 3.0,  4.9999, 5.0,  7.0,  7.25, 80.0,
                               80.25, 85.0, 85.01, 90.0, 92.0, 95.0, 95.25, 100.0, 120.0, 1e6, 64.75};
    const double sexes[] = {1.0, 2.0, 1.0, 2.0, 1.5, 2.999, 0.0, 3.0, 0.5, -1.0, nan, inf};
    const double odd_heights[] = {0.0, -150.0, nan, inf, 1e-300, 1e-310, 49.0, 251.0, 1e6};
    const double groups[] = {1.0, 2.0, 3.0, 4.0, 5.0, 5.5, 0.0, 6.0, -3.0, nan, inf, 2.5};
    const double odd_measured[] = {0.0, -1.0, -0.5, nan, inf, -inf, 1e300, 1e-300, 1e-310, -0.0};
    std::vector<subject_inputs> out(n);
    for (subject_inputs& s : out) {
        s.age = g.next() % 8 == 0 ? g.pick(odd_ages)
                : g.next() % 4 == 0 ? 3.0 + 0.25 * static_cast<double>(g.next() % 400)
                                    : g.uniform(2.5, 100.0);
        s.sex_value = g.pick(sexes);
        s.height = g.next() % 16 == 0 ? g.pick(odd_heights) : g.uniform(50.0, 250.0);
        s.ethnic_value = g.pick(groups);
        // Measured values around the subject's predictions, where it has any.
        const evaluation e = tarvik::evaluate_subject(s, set, selection);
        for (std::size_t i = 0; i < static_cast<std::size_t>(selection.count); ++i) {
            const double predicted = e.status[i] == evaluation_status::ok ? e.results[i].predicted : 1.0;
            s.measured[i] = g.next() % 12 == 0 ? g.pick(odd_measured) : predicted * g.uniform(0.3, 1.7);
        }
    }
    return out;
}

// Agreement to 1e-12 of the larger of |expected| and 1 (as the oracle tests
// measure it); a value that is not finite must be the same non-finite value.
bool agrees(double got, double expected) {
    if (!std::isfinite(expected) || !std::isfinite(got))
        return (std::isnan(got) && std::isnan(expected)) || got == expected;
    return std::fabs(got - expected) <= 1e-12 * std::max(std::fabs(expected), 1.0);
}

// The selections a test runs for a set: its defaults, every index alone,
// all of them, and all of them in reverse order.
std::vector<measure_selection> selections(const equation_set& set) {
    std::vector<measure_selection> out{tarvik::default_selection(set)};
    measure_selection all{set.measure_count, {}}, reversed{set.measure_count, {}};
    for (int i = 0; i < set.measure_count; ++i) {
        out.push_back({1, {static_cast<std::uint8_t>(i)}});
        all.measures[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        reversed.measures[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(set.measure_count - 1 - i);
    }
    out.push_back(all);
    out.push_back(reversed);
    return out;
}

std::string describe(const equation_set& set, const measure_selection& selection, const subject_inputs& s) {
    std::string d = std::string("set ") + set.name + ", indices";
    for (int i = 0; i < selection.count; ++i)
        d += std::string(" ") + set.measures[selection.measures[static_cast<std::size_t>(i)]].name;
    return d + "; age " + show(s.age) + ", sex " + show(s.sex_value) + ", height " + show(s.height) + ", group " +
           show(s.ethnic_value);
}

TEST(EvaluateBatch, AgreesWithEvaluateSubjectOnEverySetAndPath) {
    const auto paths = vector_paths();
    for (const equation_set* set : tarvik::equation_sets) {
        for (const measure_selection& selection : selections(*set)) {
            const std::vector<subject_inputs> in = subjects(*set, selection, 3000, 17 + selection.measures[0]);
            const evaluation_plan plan = tarvik::plan_of(*set, selection);
            std::vector<evaluation> batch(in.size());
            for (batch_path path : paths) {
                ASSERT_TRUE(tarvik::evaluate_batch_on(path, in.data(), in.size(), plan, batch.data()));
                int failures = 0;
                for (std::size_t k = 0; k < in.size() && failures < 10; ++k) {
                    const evaluation want = tarvik::evaluate_subject(in[k], plan);
                    const evaluation& got = batch[k];
                    ASSERT_EQ(got.count, want.count);
                    for (std::size_t i = 0; i < static_cast<std::size_t>(want.count); ++i) {
                        const std::string where = std::string(tarvik::batch_path_name(path)) + ", " +
                                                  describe(*set, selection, in[k]) + ", index " + std::to_string(i);
                        if (got.status[i] != want.status[i]) {
                            ADD_FAILURE() << where << ": status " << static_cast<int>(got.status[i]) << ", expected "
                                          << static_cast<int>(want.status[i]);
                            ++failures;
                            continue;
                        }
                        if (want.status[i] != evaluation_status::ok) continue;
                        const auto& g = got.results[i];
                        const auto& w = want.results[i];
                        const double pairs[5][2] = {{g.predicted, w.predicted},
                                                    {g.z_score, w.z_score},
                                                    {g.lln, w.lln},
                                                    {g.uln, w.uln},
                                                    {g.percent_predicted, w.percent_predicted}};
                        const char* names[] = {"predicted", "z-score", "lln", "uln", "percent predicted"};
                        for (std::size_t r = 0; r < 5; ++r) {
                            if (agrees(pairs[r][0], pairs[r][1])) continue;
                            ADD_FAILURE() << where << ", measured " << show(in[k].measured[i]) << ": " << names[r]
                                          << " " << show(pairs[r][0]) << ", evaluate_subject " << show(pairs[r][1]);
                            ++failures;
                        }
                    }
                }
            }
        }
    }
}

// The statuses and the results where they are ok, byte for byte.
bool same_bytes(const evaluation& a, const evaluation& b) {
    if (a.count != b.count) return false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(a.count); ++i) {
        if (a.status[i] != b.status[i]) return false;
        if (a.status[i] != evaluation_status::ok) continue;
        const auto& x = a.results[i];
        const auto& y = b.results[i];
        const double pairs[5][2] = {{x.predicted, y.predicted}, {x.z_score, y.z_score}, {x.lln, y.lln},
                                    {x.uln, y.uln}, {x.percent_predicted, y.percent_predicted}};
        for (const auto& p : pairs)
            if (std::memcmp(&p[0], &p[1], sizeof(double)) != 0) return false;
    }
    return true;
}

// Where two records differ, for a failure message.
std::string difference(const evaluation& a, const evaluation& b) {
    std::string d;
    for (std::size_t i = 0; i < static_cast<std::size_t>(a.count); ++i) {
        if (a.status[i] != b.status[i]) d += "index " + std::to_string(i) + ": statuses differ; ";
        if (a.status[i] != evaluation_status::ok) continue;
        const double x[] = {a.results[i].predicted, a.results[i].z_score, a.results[i].lln, a.results[i].uln,
                            a.results[i].percent_predicted};
        const double y[] = {b.results[i].predicted, b.results[i].z_score, b.results[i].lln, b.results[i].uln,
                            b.results[i].percent_predicted};
        for (std::size_t r = 0; r < 5; ++r)
            if (std::memcmp(&x[r], &y[r], sizeof(double)) != 0)
                d += "index " + std::to_string(i) + " result " + std::to_string(r) + ": " + show(x[r]) + " and " +
                     show(y[r]) + "; ";
    }
    return d;
}

TEST(EvaluateBatch, ASubjectsResultsDoNotDependOnItsBlock) {
    const equation_set& set = tarvik::equations_2012;
    const measure_selection all = selections(set)[static_cast<std::size_t>(set.measure_count) + 1];
    const std::vector<subject_inputs> in = subjects(set, all, 1000, 5);
    const evaluation_plan plan = tarvik::plan_of(set, all);
    for (batch_path path : vector_paths()) {
        std::vector<evaluation> whole(in.size());
        ASSERT_TRUE(tarvik::evaluate_batch_on(path, in.data(), in.size(), plan, whole.data()));
        // In blocks of every size that splits chunks and vectors differently.
        for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{63},
                                  std::size_t{64}, std::size_t{65}, std::size_t{257}}) {
            std::vector<evaluation> parts(in.size());
            for (std::size_t base = 0; base < in.size(); base += block)
                tarvik::evaluate_batch_on(path, in.data() + base, std::min(block, in.size() - base), plan,
                                          parts.data() + base);
            for (std::size_t k = 0; k < in.size(); ++k)
                ASSERT_TRUE(same_bytes(parts[k], whole[k]))
                    << tarvik::batch_path_name(path) << ", blocks of " << block << ", subject " << k << " ("
                    << describe(set, all, in[k]) << "): " << difference(parts[k], whole[k]);
        }
        // Each subject alone among copies of another subject, and the block
        // in reverse order.
        std::vector<subject_inputs> reversed(in.rbegin(), in.rend());
        std::vector<evaluation> out(in.size());
        ASSERT_TRUE(tarvik::evaluate_batch_on(path, reversed.data(), reversed.size(), plan, out.data()));
        for (std::size_t k = 0; k < in.size(); ++k)
            ASSERT_TRUE(same_bytes(out[in.size() - 1 - k], whole[k])) << tarvik::batch_path_name(path) << ", reversed, subject " << k;
        for (std::size_t k = 0; k < in.size(); k += 37) {
            std::vector<subject_inputs> among(70, in[(k + 1) % in.size()]);
            among[k % among.size()] = in[k];
            std::vector<evaluation> e(among.size());
            ASSERT_TRUE(tarvik::evaluate_batch_on(path, among.data(), among.size(), plan, e.data()));
            ASSERT_TRUE(same_bytes(e[k % among.size()], whole[k])) << tarvik::batch_path_name(path) << ", among others, subject " << k;
        }
    }
}

// Where a status is not ok the record's results stay as they were, so do
// the statuses past the selection's count (all seven 2012 indices, and the
// three of the defaults), and nothing past the block is written; an empty
// block writes nothing.
TEST(EvaluateBatch, WritesOnlyTheResultsThatAreOk) {
    const equation_set& set = tarvik::equations_2012;
    const measure_selection all = selections(set)[static_cast<std::size_t>(set.measure_count) + 1];
    const std::vector<subject_inputs> in = subjects(set, all, 300, 11);
    std::vector<batch_path> paths = vector_paths();
    paths.push_back(batch_path::scalar);
    for (const measure_selection& selection : {all, tarvik::default_selection(set)}) {
        for (batch_path path : paths) {
            const evaluation_plan plan = tarvik::plan_of(set, selection);
            evaluation marked;
            std::memset(&marked, 0xa5, sizeof marked);
            std::vector<evaluation> out(in.size() + 1, marked);
            ASSERT_TRUE(tarvik::evaluate_batch_on(path, in.data(), 0, plan, out.data()));
            EXPECT_EQ(std::memcmp(&out[0], &marked, sizeof marked), 0) << "an empty block wrote a record";
            ASSERT_TRUE(tarvik::evaluate_batch_on(path, in.data(), in.size(), plan, out.data()));
            EXPECT_EQ(std::memcmp(&out.back(), &marked, sizeof marked), 0) << "the record past the block was written";
            std::size_t untouched = 0;
            for (std::size_t k = 0; k < in.size(); ++k) {
                for (std::size_t i = static_cast<std::size_t>(plan.count); i < out[k].status.size(); ++i)
                    EXPECT_EQ(static_cast<int>(out[k].status[i]), 0xa5)
                        << tarvik::batch_path_name(path) << ", subject " << k << ": status " << i << " past the count written";
                for (std::size_t i = 0; i < static_cast<std::size_t>(plan.count); ++i)
                    if (out[k].status[i] != evaluation_status::ok) {
                        EXPECT_EQ(std::memcmp(&out[k].results[i], &marked.results[i], sizeof(tarvik::measure_result)), 0)
                            << tarvik::batch_path_name(path) << ", subject " << k << ", index " << i;
                        ++untouched;
                    }
            }
            EXPECT_GT(untouched, 100u) << "too few subjects without results to show anything";
        }
    }
}

TEST(EvaluateBatch, PathsThisMachineDoesNotRunComputeNothing) {
    EXPECT_TRUE(tarvik::batch_path_available(batch_path::scalar));
    EXPECT_TRUE(tarvik::batch_path_available(tarvik::active_batch_path()));
    // x86-64 and arm64 have one baseline path, never both.
    EXPECT_FALSE(tarvik::batch_path_available(batch_path::sse2) && tarvik::batch_path_available(batch_path::neon));
    const subject_inputs in{40.0, 1.0, 175.0, 1.0, {3.5, 4.5, 0.78}};
    const evaluation_plan plan = tarvik::plan_of(tarvik::equations_2012, tarvik::default_selection(tarvik::equations_2012));
    for (batch_path path : {batch_path::sse2, batch_path::avx2, batch_path::neon}) {
        if (tarvik::batch_path_available(path)) continue;
        evaluation out;
        std::memset(&out, 0x5a, sizeof out);
        evaluation before = out;
        EXPECT_FALSE(tarvik::evaluate_batch_on(path, &in, 1, plan, &out)) << tarvik::batch_path_name(path);
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << tarvik::batch_path_name(path);
    }
    // evaluate_batch takes the active path.
    evaluation via_batch, via_path;
    tarvik::evaluate_batch(&in, 1, plan, &via_batch);
    ASSERT_TRUE(tarvik::evaluate_batch_on(tarvik::active_batch_path(), &in, 1, plan, &via_path));
    EXPECT_TRUE(same_bytes(via_batch, via_path));
    std::printf("  evaluate_batch takes the %s path here\n", tarvik::batch_path_name(tarvik::active_batch_path()));
}

}  // namespace
