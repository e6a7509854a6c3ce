// evaluate_subject against an independent oracle: expected results computed
// by tests/reference/oracle/make_oracle.py from the project's copies of the
// published offset tables and the published coefficients, in 40-digit
// decimal arithmetic (see that script for how, and for the subjects chosen).
// Regenerate the CSVs with the script; never from this code's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "float_format.h"
#include "offsets_csv.h"
#include "tarvik_reference.h"

namespace {

using tarvik::testing::show;

// Results agree to 1e-12 relative. A z-score is the difference of two
// numbers near 1 divided by L x S, so near 0 its error is absolute: every
// value is compared relative to its magnitude, but never to less than 1.
bool agrees(double got, double expected) {
    return std::fabs(got - expected) <= 1e-12 * std::max(std::fabs(expected), 1.0);
}

void expect_oracle(const char* file, const tarvik::equation_set& set) {
    const auto csv = tarvik::testing::read_offsets_csv(std::string(TARVIK_ORACLE_DIR "/") + file);
    ASSERT_TRUE(csv.error.empty()) << csv.error;
    ASSERT_EQ(csv.header.size(), 19u);
    ASSERT_FALSE(csv.rows.empty());
    for (std::size_t r = 0; r < csv.rows.size(); ++r) {
        const auto& row = csv.rows[r];
        ASSERT_EQ(row.size(), 19u) << file << " line " << r + 2;
        const tarvik::subject_inputs in{row[0], row[1], row[2], row[3], {row[4], row[5], row[6]}};
        const auto e = tarvik::evaluate_subject(in, set);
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
                << file << " line " << r + 2 << " (age " << show(in.age) << "), " << csv.header[7 + i] << ": "
                << show(got[i]) << ", oracle " << show(row[7 + i]);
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
        const tarvik::subject_inputs subject{v[1], v[2], v[3], v[4], {v[5]}};
        const auto e = tarvik::evaluate_subject(subject, set, {1, {static_cast<std::uint8_t>(m)}});
        ASSERT_EQ(e.status[0], tarvik::evaluation_status::ok) << file << " line " << n;
        const auto& r = e.results[0];
        const double got[] = {r.predicted, r.z_score, r.lln, r.uln, r.percent_predicted};
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_TRUE(agrees(got[i], v[6 + i]))
                << file << " line " << n << " (" << f[0] << ", age " << show(subject.age) << "), " << results[i]
                << ": " << show(got[i]) << ", oracle " << show(v[6 + i]);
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
