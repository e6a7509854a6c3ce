// evaluate_subject, and evaluate_batch on each of its paths this machine
// runs, against an independent oracle: expected results computed by
// tests/reference/oracle/make_oracle.py from the project's copies of the
// published offset tables and the published coefficients, in 40-digit
// decimal arithmetic (see that script for how, and for the subjects chosen).
// Regenerate the CSVs with the script; never from this code's output.
//
// One test, run for every equation set of the registry. A set's oracle is
// oracle_<set>_indices.csv (one line per subject and index, every index of
// the set), which every set must have, and, where the script writes one,
// oracle_<set>.csv (the set's default indices of each subject on one line).
// Every subject is evaluated under three selections: each index alone,
// every index of the set in the registry's order, and the same reversed (so
// that a subject's results are checked in plans of one slot and of many,
// with the other subjects of a block having results for other indices).
// The test prints, per index, the largest error of each way of evaluating,
// in units in the last place of the oracle's value (of 1.0 for a value
// below 1 in magnitude, as the comparison takes it), and fails beyond 1e-12
// relative.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "float_format.h"
#include "tarvik_batch.h"
#include "tarvik_reference.h"

namespace {

using tarvik::testing::show;

// Results agree to 1e-12 relative. A z-score is the difference of two
// numbers near 1 divided by L x S, so near 0 its error is absolute: every
// value is compared relative to its magnitude, but never to less than 1.
bool agrees(double got, double expected) {
    return std::fabs(got - expected) <= 1e-12 * std::max(std::fabs(expected), 1.0);
}

// The error of got in units in the last place of expected, or of 1.0 where
// expected is smaller (as agrees measures it). A NaN result counts as
// infinitely wrong.
double ulps(double got, double expected) {
    const double e = std::max(std::fabs(expected), 1.0);
    const double ulp = std::nextafter(e, std::numeric_limits<double>::infinity()) - e;
    const double err = std::fabs(got - expected) / ulp;
    return err == err ? err : std::numeric_limits<double>::infinity();
}

constexpr const char* result_names[5] = {"pred", "z", "lln", "uln", "pctpred"};

// One index of a subject as the oracle has it: the measured value and the
// five results (percent predicted NaN where the file has none).
struct oracle_index {
    int measure;  // position in the set
    double measured;
    std::array<double, 5> expected;
};

struct oracle_subject {
    std::string where;  // file and line
    double age, sex, height, ethnic;
    std::vector<oracle_index> indices;
};

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
    return f;
}

std::string oracle_path(const std::string& file) { return std::string(TARVIK_ORACLE_DIR "/") + file; }

// oracle_<set>_indices.csv: measure,age,sex,height,ethnic,measured,pred,z,lln,uln,pctpred.
::testing::AssertionResult read_indices(const tarvik::equation_set& set, std::vector<oracle_subject>& out) {
    const std::string file = std::string("oracle_") + set.name + "_indices.csv";
    std::ifstream in(oracle_path(file));
    if (!in)
        return ::testing::AssertionFailure() << "the set " << set.name << " has no oracle file " << oracle_path(file)
                                             << ": add its indices to make_oracle.py and run it";
    std::string line;
    std::getline(in, line);
    if (line != "measure,age,sex,height,ethnic,measured,pred,z,lln,uln,pctpred")
        return ::testing::AssertionFailure() << file << " line 1: unexpected header " << line;
    std::vector<bool> seen(static_cast<std::size_t>(set.measure_count), false);
    for (int n = 2; std::getline(in, line); ++n) {
        const std::vector<std::string> f = split(line);
        const std::string where = file + " line " + std::to_string(n);
        if (f.size() != 11u) return ::testing::AssertionFailure() << where << ": " << f.size() << " fields, not 11";
        const int m = tarvik::find_measure(set, f[0]);
        if (m < 0) return ::testing::AssertionFailure() << where << ": no index " << f[0] << " in the set";
        seen[static_cast<std::size_t>(m)] = true;
        double v[11] = {};
        for (std::size_t i = 1; i < 11; ++i) v[i] = std::stod(f[i]);
        out.push_back({where, v[1], v[2], v[3], v[4], {{m, v[5], {v[6], v[7], v[8], v[9], v[10]}}}});
    }
    for (int m = 0; m < set.measure_count; ++m)
        if (!seen[static_cast<std::size_t>(m)])
            return ::testing::AssertionFailure() << file << ": no line for the index " << set.measures[m].name;
    return ::testing::AssertionSuccess();
}

// oracle_<set>.csv, where there is one: age,sex,height,ethnic, the default
// indices' measured columns (by their input names), then <index>_pred, _z,
// _lln, _uln for each default index.
::testing::AssertionResult read_defaults(const tarvik::equation_set& set, std::vector<oracle_subject>& out) {
    const std::string file = std::string("oracle_") + set.name + ".csv";
    std::ifstream in(oracle_path(file));
    if (!in) return ::testing::AssertionSuccess();
    const tarvik::measure_selection d = tarvik::default_selection(set);
    const auto n = static_cast<std::size_t>(d.count);
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = split(line);
    std::vector<std::string> want{"age", "sex", "height", "ethnic"};
    for (std::size_t i = 0; i < n; ++i) want.emplace_back(set.measures[d.measures[i]].input);
    for (std::size_t i = 0; i < n; ++i)
        for (const char* r : {"_pred", "_z", "_lln", "_uln"})
            want.push_back(std::string(set.measures[d.measures[i]].name) + r);
    if (header != want) return ::testing::AssertionFailure() << file << " line 1: unexpected header " << line;
    const double none = std::numeric_limits<double>::quiet_NaN();
    for (int k = 2; std::getline(in, line); ++k) {
        const std::vector<std::string> f = split(line);
        const std::string where = file + " line " + std::to_string(k);
        if (f.size() != want.size())
            return ::testing::AssertionFailure() << where << ": " << f.size() << " fields, not " << want.size();
        std::vector<double> v;
        for (const std::string& x : f) v.push_back(std::stod(x));
        oracle_subject s{where, v[0], v[1], v[2], v[3], {}};
        for (std::size_t i = 0; i < n; ++i) {
            const double* r = &v[4 + n + 4 * i];
            s.indices.push_back({d.measures[i], v[4 + i], {r[0], r[1], r[2], r[3], none}});
        }
        out.push_back(s);
    }
    return ::testing::AssertionSuccess();
}

// How subjects are evaluated: evaluate_subject one by one, or
// evaluate_batch on a path, all of a plan's subjects as one block.
struct way {
    const char* name;
    bool batch;
    tarvik::batch_path path;
};

std::vector<way> ways() {
    std::vector<way> out{{"evaluate_subject", false, tarvik::batch_path::scalar}};
    for (auto p : {tarvik::batch_path::sse2, tarvik::batch_path::avx2, tarvik::batch_path::neon})
        if (tarvik::batch_path_available(p)) out.push_back({tarvik::batch_path_name(p), true, p});
    return out;
}

std::vector<tarvik::evaluation> evaluate_all(const way& w, const std::vector<tarvik::subject_inputs>& in,
                                             const tarvik::evaluation_plan& plan) {
    std::vector<tarvik::evaluation> out(in.size());
    if (!w.batch) {
        for (std::size_t i = 0; i < in.size(); ++i) out[i] = tarvik::evaluate_subject(in[i], plan);
    } else {
        EXPECT_TRUE(tarvik::evaluate_batch_on(w.path, in.data(), in.size(), plan, out.data()));
    }
    return out;
}

class Oracle : public ::testing::TestWithParam<const tarvik::equation_set*> {};

TEST_P(Oracle, EveryIndexOnEveryPathAgreesToOnePartInATrillion) {
    const tarvik::equation_set& set = *GetParam();
    std::vector<oracle_subject> subjects;
    ASSERT_TRUE(read_indices(set, subjects));
    ASSERT_TRUE(read_defaults(set, subjects));

    // The selections: each index alone, then all of them in the registry's
    // order and reversed.
    std::vector<tarvik::measure_selection> selections;
    tarvik::measure_selection all{set.measure_count, {}}, reversed{set.measure_count, {}};
    for (int m = 0; m < set.measure_count; ++m) {
        selections.push_back({1, {static_cast<std::uint8_t>(m)}});
        all.measures[static_cast<std::size_t>(m)] = static_cast<std::uint8_t>(m);
        reversed.measures[static_cast<std::size_t>(set.measure_count - 1 - m)] = static_cast<std::uint8_t>(m);
    }
    selections.push_back(all);
    selections.push_back(reversed);

    const std::vector<way> by_way = ways();
    // Largest error by index and way.
    std::vector<std::vector<double>> largest(static_cast<std::size_t>(set.measure_count),
                                             std::vector<double>(by_way.size(), 0.0));
    for (const tarvik::measure_selection& sel : selections) {
        const tarvik::evaluation_plan plan = tarvik::plan_of(set, sel);
        // The subjects with an oracle value for some index of the selection,
        // and where in the selection each of theirs stands.
        std::vector<tarvik::subject_inputs> in;
        std::vector<const oracle_subject*> of;
        for (const oracle_subject& s : subjects) {
            tarvik::subject_inputs x{s.age, s.sex, s.height, s.ethnic, {}};
            x.measured.fill(1.0);
            bool any = false;
            for (const oracle_index& o : s.indices)
                for (std::size_t p = 0; p < static_cast<std::size_t>(sel.count); ++p)
                    if (sel.measures[p] == o.measure) {
                        x.measured[p] = o.measured;
                        any = true;
                    }
            if (!any) continue;
            in.push_back(x);
            of.push_back(&s);
        }
        for (std::size_t w = 0; w < by_way.size(); ++w) {
            const std::vector<tarvik::evaluation> got = evaluate_all(by_way[w], in, plan);
            for (std::size_t k = 0; k < in.size(); ++k)
                for (const oracle_index& o : of[k]->indices)
                    for (std::size_t p = 0; p < static_cast<std::size_t>(sel.count); ++p) {
                        if (sel.measures[p] != o.measure) continue;
                        const std::string context = std::string(by_way[w].name) + ", " + of[k]->where + " (" +
                                                    set.measures[o.measure].name + ", age " + show(in[k].age) +
                                                    ", " + std::to_string(sel.count) + " indices selected)";
                        ASSERT_EQ(got[k].status[p], tarvik::evaluation_status::ok) << context;
                        const tarvik::measure_result& r = got[k].results[p];
                        const double v[5] = {r.predicted, r.z_score, r.lln, r.uln, r.percent_predicted};
                        for (std::size_t i = 0; i < 5; ++i) {
                            if (o.expected[i] != o.expected[i]) continue;  // not in the file
                            EXPECT_TRUE(agrees(v[i], o.expected[i]))
                                << context << ", " << result_names[i] << ": " << show(v[i]) << ", oracle "
                                << show(o.expected[i]);
                            double& e = largest[static_cast<std::size_t>(o.measure)][w];
                            e = std::max(e, ulps(v[i], o.expected[i]));
                        }
                    }
        }
    }

    std::printf("  %s: largest error, units in the last place\n  %-10s", set.name, "index");
    for (const way& w : by_way) std::printf(" %16s", w.name);
    std::printf("\n");
    for (int m = 0; m < set.measure_count; ++m) {
        std::printf("  %-10s", set.measures[m].name);
        for (double e : largest[static_cast<std::size_t>(m)]) std::printf(" %16.1f", e);
        std::printf("\n");
    }
}

std::string set_name(const ::testing::TestParamInfo<const tarvik::equation_set*>& info) {
    return std::string("Set") + info.param->name;
}

INSTANTIATE_TEST_SUITE_P(EverySet, Oracle, ::testing::ValuesIn(tarvik::equation_sets), set_name);

}  // namespace
