// evaluate_subject against an independent oracle: expected results computed
// by tests/reference/oracle/make_oracle.py from the project's copies of the
// two published offset tables and the published coefficients, in 40-digit
// decimal arithmetic (see that script for how, and for the subjects chosen).
// Regenerate the CSVs with the script; never from this code's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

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
        const tarvik::subject_inputs in{row[0], row[1], row[2], row[3], row[4], row[5], row[6]};
        const auto e = tarvik::evaluate_subject(in, set);
        ASSERT_EQ(e.status, tarvik::evaluation_status::ok) << file << " line " << r + 2;
        const auto got = e.results.values();
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_TRUE(agrees(got[i], row[7 + i]))
                << file << " line " << r + 2 << " (age " << show(in.age) << "), " << csv.header[7 + i] << ": "
                << show(got[i]) << ", oracle " << show(row[7 + i]);
        }
    }
}

TEST(Oracle, Equations2012AgreeToOnePartInATrillion) { expect_oracle("oracle_2012.csv", tarvik::equations_2012); }

TEST(Oracle, Equations2022AgreeToOnePartInATrillion) { expect_oracle("oracle_2022.csv", tarvik::equations_2022); }

}  // namespace
