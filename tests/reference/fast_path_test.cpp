// evaluate_subject works through the three measures interleaved, adds only
// the coefficient of the subject's own ethnic group, and decodes the codes by
// comparison, for speed. These checks hold it to the plain evaluation (codes
// rounded down into int32, one measure after the other, the group term as the
// equations define it), bit for bit, on the benchmarks'
// population and on the inputs at the edges of the tables. A result that is
// not a number only has to be one in both: which NaN an operation on two NaNs
// gives depends on the order the compiler puts its operands in, and the
// module stores every NaN as the host's missing value.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "float_format.h"
#include "subject.h"
#include "subjects.h"

namespace {

using tarvik::age_bracket;
using tarvik::bracket_kind;
using tarvik::evaluation;
using tarvik::evaluation_status;
using tarvik::measure_count;
using tarvik::subject_inputs;
using tarvik::testing::show;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// L, M and S as the equations define them: the group term is the four
// products flag x coefficient added one after the other (compute_lms adds only
// the coefficient of the flag that is set).
tarvik::lms_params plain_lms(const tarvik::lms_equation& eq, const subject_inputs& in, const tarvik::group_flags& g,
                             age_bracket bracket) {
    const tarvik::log_terms x = tarvik::make_log_terms(in.age, in.height);
    const auto flag = [](int f) { return static_cast<double>(f); };
    const double m_sum = x.ln_height * eq.m.ln_height + eq.m.constant + x.ln_age * eq.m.ln_age +
                         flag(g.african_american) * eq.m.groups.african_american +
                         flag(g.ne_asian) * eq.m.groups.ne_asian + flag(g.se_asian) * eq.m.groups.se_asian +
                         flag(g.other_mixed) * eq.m.groups.other_mixed +
                         tarvik::column_offset(eq.m.offset, bracket, x.age);
    const double s_sum = x.ln_age * eq.s.ln_age + eq.s.constant +
                         flag(g.african_american) * eq.s.groups.african_american +
                         flag(g.ne_asian) * eq.s.groups.ne_asian + flag(g.se_asian) * eq.s.groups.se_asian +
                         flag(g.other_mixed) * eq.s.groups.other_mixed +
                         tarvik::column_offset(eq.s.offset, bracket, x.age);
    const double l_offset = eq.l.has_offset ? tarvik::column_offset(eq.l.offset, bracket, x.age) : 0.0;
    const double l = x.ln_age * eq.l.ln_age + eq.l.constant + l_offset;
    return {l, std::exp(m_sum), std::exp(s_sum)};
}

// A code as defined: the value rounded down, when that lies in the int32
// range (checked before converting, which is otherwise undefined).
std::optional<std::int32_t> floor_code(double value) {
    const double f = std::floor(value);
    if (!(f >= -2147483648.0 && f <= 2147483647.0)) return std::nullopt;
    return static_cast<std::int32_t>(f);
}

// The plain evaluation: status as evaluate_subject decides it, then each
// measure computed on its own, one after the other.
evaluation plain_evaluation(const subject_inputs& in) {
    const auto sex_code = floor_code(in.sex_value);
    const age_bracket bracket = tarvik::find_age_bracket(in.age);
    if (sex_code != 1 && sex_code != 2) return {evaluation_status::invalid_sex, {}};
    if (bracket.kind == bracket_kind::below) return {evaluation_status::age_below_3, {}};
    const tarvik::sex s = sex_code == 1 ? tarvik::sex::male : tarvik::sex::female;
    const auto ethnic_code = floor_code(in.ethnic_value);
    const tarvik::group_flags groups{ethnic_code == 2, ethnic_code == 3, ethnic_code == 4, ethnic_code == 5};
    const double observed[measure_count] = {in.fev1, in.fvc, in.fev1_fvc};
    evaluation out{evaluation_status::ok, {}};
    for (int i = 0; i < measure_count; ++i) {
        const auto& eq = tarvik::equation_for(s, static_cast<tarvik::measure>(i));
        const tarvik::lms_params p = plain_lms(eq, in, groups, bracket);
        out.results.by_measure[static_cast<std::size_t>(i)] = tarvik::derive_result(p, observed[i]);
    }
    return out;
}

std::string describe(const subject_inputs& in) {
    const double v[] = {in.age, in.sex_value, in.height, in.ethnic_value, in.fev1, in.fvc, in.fev1_fvc};
    std::string out = "subject {";
    for (std::size_t j = 0; j < std::size(v); ++j) out += (j == 0 ? "" : ", ") + show(v[j]);
    return out + "}";
}

// Empty when the two agree bit for bit, else the first difference.
std::string difference(const subject_inputs& in) {
    const evaluation got = tarvik::evaluate_subject(in);
    const evaluation want = plain_evaluation(in);
    if (got.status != want.status) return describe(in) + ": status differs";
    if (got.status != evaluation_status::ok) return {};
    const auto g = got.results.values();
    const auto w = want.results.values();
    for (std::size_t j = 0; j < g.size(); ++j) {
        const bool same = std::isnan(g[j]) ? std::isnan(w[j])
                                            : std::bit_cast<std::uint64_t>(g[j]) == std::bit_cast<std::uint64_t>(w[j]);
        if (!same) {
            return describe(in) + ", result " + std::to_string(j) + ": " + show(g[j]) + " vs " + show(w[j]);
        }
    }
    return {};
}

TEST(FastPath, EqualsThePlainEvaluationOnTheBenchmarkPopulation) {
    for (const subject_inputs& s : tarvik::bench::make_subjects(100'000)) {
        const std::string d = difference(s);
        ASSERT_TRUE(d.empty()) << d;
    }
}

// Every grid age and its neighbours, the top of the grid and beyond, ages
// that are not numbers; every sex and group code; measured values that are
// zero, negative, infinite or not numbers; heights at the extremes.
TEST(FastPath, EqualsThePlainEvaluationAtTheEdges) {
    std::vector<double> ages = {95.0, 120.0, 1e300, inf, nan, 2.99, -inf};
    for (int k = 0; k < tarvik::age_grid_rows; ++k) {
        const double g = tarvik::age_grid.age[k];
        ages.insert(ages.end(), {g, std::nextafter(g, 0.0), std::nextafter(g, 200.0), g + 0.1});
    }
    const double sexes[] = {1, 2, 1.9, std::nextafter(1.0, 0.0), std::nextafter(3.0, 0.0), 3, 0, -1, nan,
                            inf, -inf, 2147483648.0, -2147483649.0, 4294967297.0, 1e300, 0x1p1023};
    const double groups[] = {1, 2, 3, 4, 5, 5.5, std::nextafter(6.0, 0.0), 6, 0, -2, nan, inf,
                             2147483650.0, -4294967294.0, 0x1p1023};
    const std::array<double, 3> measured[] = {
        {4.0, 5.0, 0.8}, {0.0, 0.0, 0.0}, {-1.0, -2.0, -0.5}, {nan, nan, nan}, {inf, inf, inf}, {1e-300, 1e300, 1.0},
    };
    const double heights[] = {170.0, 50.0, 0.0, -1.0, inf, nan};
    int compared = 0;
    for (double age : ages) {
        for (double sex_value : sexes) {
            for (double group : groups) {
                const subject_inputs in{age, sex_value, 170.0, group, 4.0, 5.0, 0.8};
                const std::string d = difference(in);
                ASSERT_TRUE(d.empty()) << d;
                ++compared;
            }
        }
        for (const auto& m : measured) {
            for (double height : heights) {
                const subject_inputs in{age, 2.0, height, 3.0, m[0], m[1], m[2]};
                const std::string d = difference(in);
                ASSERT_TRUE(d.empty()) << d;
            }
        }
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
