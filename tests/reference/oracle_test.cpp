// evaluate_subject, and evaluate_batch on each of its paths this machine
// runs, against an independent oracle: expected results computed by
// tests/reference/oracle/make_oracle.py from the project's copies of the
// published offset tables and the published coefficients, in 40-digit
// decimal arithmetic (see that script for how, and for the subjects chosen).
// Regenerate the CSVs with the script; never from this code's output.
// Each test prints the largest error it saw by way of evaluation, in units
// in the last place of the oracle's value (of 1.0 for a value below 1 in
// magnitude, as the comparison takes it).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "float_format.h"
#include "offsets_csv.h"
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
// expected is smaller (as agrees measures it).
double ulps(double got, double expected) {
    const double e = std::max(std::fabs(expected), 1.0);
    const double ulp = std::nextafter(e, std::numeric_limits<double>::infinity()) - e;
    return std::fabs(got - expected) / ulp;
}

// How a test's subjects are evaluated: evaluate_subject one by one, or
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

// The largest error of each way, printed at the end of a test.
struct largest_errors {
    std::vector<std::pair<std::string, double>> by_way;
    void add(const std::string& name, double e) {
        for (auto& [n, v] : by_way)
            if (n == name) {
                v = std::max(v, e);
                return;
            }
        by_way.emplace_back(name, e);
    }
    ~largest_errors() {
        for (const auto& [n, v] : by_way) std::printf("  largest error, %s: %.1f ulp\n", n.c_str(), v);
    }
};

void expect_oracle(const char* file, const tarvik::equation_set& set) {
    const auto csv = tarvik::testing::read_offsets_csv(std::string(TARVIK_ORACLE_DIR "/") + file);
    ASSERT_TRUE(csv.error.empty()) << csv.error;
    ASSERT_EQ(csv.header.size(), 19u);
    ASSERT_FALSE(csv.rows.empty());
    std::vector<tarvik::subject_inputs> subjects;
    for (std::size_t r = 0; r < csv.rows.size(); ++r) {
        const auto& row = csv.rows[r];
        ASSERT_EQ(row.size(), 19u) << file << " line " << r + 2;
        subjects.push_back({row[0], row[1], row[2], row[3], {row[4], row[5], row[6]}});
    }
    const tarvik::evaluation_plan plan = tarvik::plan_of(set, tarvik::default_selection(set));
    largest_errors largest;
    for (const way& w : ways()) {
      const std::vector<tarvik::evaluation> all = evaluate_all(w, subjects, plan);
      for (std::size_t r = 0; r < csv.rows.size(); ++r) {
        const auto& row = csv.rows[r];
        const tarvik::subject_inputs& in = subjects[r];
        const auto& e = all[r];
        std::array<double, 12> got{};
        for (std::size_t m = 0; m < 3; ++m) {
            ASSERT_EQ(e.status[m], tarvik::evaluation_status::ok) << file << " line " << r + 2;
            const auto& v = e.results[m];
            got[4 * m] = v.predicted;
            got[4 * m + 1] = v.z_score;
            got[4 * m + 2] = v.lln;
            got[4 * m + 3] = v.uln;
        }
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_TRUE(agrees(got[i], row[7 + i]))
                << w.name << ", " << file << " line " << r + 2 << " (age " << show(in.age) << "), "
                << csv.header[7 + i] << ": " << show(got[i]) << ", oracle " << show(row[7 + i]);
            largest.add(w.name, ulps(got[i], row[7 + i]));
        }
      }
    }
}

// The long files: one line per subject and index (its name in the first
// column, which the reader of numbers takes as NaN), every index of the set
// with its percent predicted.
void expect_oracle_indices(const char* file, const tarvik::equation_set& set) {
    const std::string path = std::string(TARVIK_ORACLE_DIR "/") + file;
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::string line;
    std::getline(in, line);
    ASSERT_EQ(line, "measure,age,sex,height,ethnic,measured,pred,z,lln,uln,pctpred");
    const char* results[] = {"pred", "z", "lln", "uln", "pctpred"};
    std::set<std::string> seen;
    // The lines by index, for one block per index.
    struct oracle_line {
        int n;
        std::string measure;
        double v[11];
    };
    std::vector<std::vector<oracle_line>> by_measure(static_cast<std::size_t>(set.measure_count));
    for (int n = 2; std::getline(in, line); ++n) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
        ASSERT_EQ(f.size(), 11u) << file << " line " << n;
        double v[11] = {};
        for (std::size_t i = 1; i < 11; ++i) v[i] = std::stod(f[i]);
        const int m = tarvik::find_measure(set, f[0]);
        ASSERT_GE(m, 0) << file << " line " << n << ": " << f[0];
        seen.insert(f[0]);
        oracle_line l{n, f[0], {}};
        std::copy(std::begin(v), std::end(v), l.v);
        by_measure[static_cast<std::size_t>(m)].push_back(l);
    }
    largest_errors largest;
    for (std::size_t m = 0; m < by_measure.size(); ++m) {
        const tarvik::evaluation_plan plan = tarvik::plan_of(set, {1, {static_cast<std::uint8_t>(m)}});
        std::vector<tarvik::subject_inputs> subjects;
        for (const oracle_line& l : by_measure[m]) subjects.push_back({l.v[1], l.v[2], l.v[3], l.v[4], {l.v[5]}});
        for (const way& w : ways()) {
            const std::vector<tarvik::evaluation> all = evaluate_all(w, subjects, plan);
            for (std::size_t k = 0; k < subjects.size(); ++k) {
                const oracle_line& l = by_measure[m][k];
                const auto& e = all[k];
                ASSERT_EQ(e.status[0], tarvik::evaluation_status::ok) << w.name << ", " << file << " line " << l.n;
                const auto& r = e.results[0];
                const double got[] = {r.predicted, r.z_score, r.lln, r.uln, r.percent_predicted};
                for (std::size_t i = 0; i < 5; ++i) {
                    EXPECT_TRUE(agrees(got[i], l.v[6 + i]))
                        << w.name << ", " << file << " line " << l.n << " (" << l.measure << ", age "
                        << show(subjects[k].age) << "), " << results[i] << ": " << show(got[i]) << ", oracle "
                        << show(l.v[6 + i]);
                    largest.add(w.name, ulps(got[i], l.v[6 + i]));
                }
            }
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(set.measure_count)) << file << ": not every index of the set";
}

TEST(Oracle, Equations2012AgreeToOnePartInATrillion) { expect_oracle("oracle_2012.csv", tarvik::equations_2012); }

TEST(Oracle, Equations2022AgreeToOnePartInATrillion) { expect_oracle("oracle_2022.csv", tarvik::equations_2022); }

TEST(Oracle, EveryIndexOf2012AgreesToOnePartInATrillion) {
    expect_oracle_indices("oracle_2012_indices.csv", tarvik::equations_2012);
}

TEST(Oracle, EveryIndexOf2022AgreesToOnePartInATrillion) {
    expect_oracle_indices("oracle_2022_indices.csv", tarvik::equations_2022);
}

TEST(Oracle, EveryIndexOf2017AgreesToOnePartInATrillion) {
    expect_oracle_indices("oracle_2017_indices.csv", tarvik::equations_2017);
}

TEST(Oracle, EveryIndexOf2021AgreesToOnePartInATrillion) {
    expect_oracle_indices("oracle_2021_indices.csv", tarvik::equations_2021);
}

}  // namespace
