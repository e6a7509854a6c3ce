// The evaluation of one subject under both equation sets: the published
// worked examples, the decoding of the codes, when there are no results, and
// properties that hold across the whole grid.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "float_format.h"
#include "tarvik_reference.h"

namespace {

using tarvik::equation_set;
using tarvik::equations_2012;
using tarvik::equations_2022;
using tarvik::evaluate_subject;
using tarvik::evaluation_status;
using tarvik::measure;
using tarvik::subject_inputs;
using tarvik::testing::matches_four_decimals;
using tarvik::testing::show;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double host_missing = 0x1p1023;

struct worked_example {
    const char* source;
    const equation_set& set;
    subject_inputs in;
    std::array<double, 12> expected;
};

// 2012: the published worked examples. The female FEV1/FVC figures of the
// 40.1-year African-American woman (0.8276, 0.0393, 0.7127, 0.9212) follow
// the published equations, whose African-American S coefficient is +0.03072;
// they were computed independently of this code (and agree with the oracle
// of oracle_test.cpp). 2022: the worked examples computed independently from
// the published table and coefficients when the set was added.
const worked_example worked_examples[] = {
    {"2012, male 40.0 175 cm", equations_2012, {40.0, 1, 175, 1, 4.0, 5.0, 0.8},
     {4.0780, -0.1546, 3.2314, 4.8905, 5.0547, -0.0869, 4.0236, 6.0971, 0.8097, -0.1657, 0.7048, 0.8982}},
    {"2012, male 40.0 175 cm, codes 1.9 and 1.7", equations_2012, {40.0, 1.9, 175, 1.7, 4.0, 5.0, 0.8},
     {4.0780, -0.1546, 3.2314, 4.8905, 5.0547, -0.0869, 4.0236, 6.0971, 0.8097, -0.1657, 0.7048, 0.8982}},
    {"2012, female 40.0 163 cm", equations_2012, {40.0, 2, 163, 1, 3.0, 3.6, 0.83},
     {3.0346, -0.0937, 2.4174, 3.6328, 3.7051, -0.2267, 2.9554, 4.4826, 0.8233, 0.1129, 0.7129, 0.9138}},
    {"2012, female 40.1 163 cm group 2", equations_2012, {40.1, 2, 163, 2, 3.0, 3.6, 0.83},
     {2.6140, 1.1086, 2.0240, 3.1839, 3.1699, 0.9861, 2.4753, 3.8926, 0.8276, 0.0393, 0.7127, 0.9212}},
    {"2012, male 94.9 170 cm", equations_2012, {94.9, 1, 170, 1, 2.5, 3.4, 0.73},
     {2.2519, 0.5564, 1.4666, 2.9671, 3.1066, 0.4989, 2.1501, 4.0788, 0.7357, -0.0572, 0.5679, 0.8940}},
    {"2012, male 120 170 cm", equations_2012, {120.0, 1, 170, 1, 2.5, 3.4, 0.73},
     {2.2803, 0.4770, 1.4649, 3.0160, 3.1677, 0.3809, 2.1754, 4.1766, 0.7293, 0.0070, 0.5615, 0.8933}},
    {"2022, male 3.0 96 cm", equations_2022, {3.0, 1, 96.0, 1, 0.73, 0.79, 0.9241},
     {0.7476, -0.1702, 0.5734, 0.9128, 0.7968, -0.0617, 0.6157, 0.9807, 0.9604, -0.5871, 0.8480, 1.0475}},
    {"2022, female 10.0 138 cm", equations_2022, {10.0, 2, 138.0, 1, 1.95, 2.25, 0.8667},
     {1.8493, 0.4296, 1.4517, 2.2292, 2.0759, 0.6311, 1.6295, 2.5324, 0.8954, -0.5076, 0.7874, 0.9717}},
    {"2022, male 17.3 176 cm", equations_2022, {17.3, 1, 176.0, 1, 4.1, 4.9, 0.8367},
     {4.1018, -0.0035, 3.2286, 4.9343, 4.7234, 0.2858, 3.7157, 5.7453, 0.8642, -0.4429, 0.7521, 0.9541}},
    {"2022, female 25.0 165 cm", equations_2022, {25.0, 2, 165.0, 1, 3.3, 3.9, 0.8462},
     {3.1976, 0.2379, 2.4682, 3.8927, 3.6836, 0.4217, 2.8522, 4.5345, 0.8721, -0.4407, 0.7630, 0.9553}},
    {"2022, male 40.1 175 cm", equations_2022, {40.1, 1, 175.0, 1, 3.6, 4.8, 0.75},
     {3.8331, -0.4371, 2.9367, 4.6839, 4.6966, 0.1560, 3.6158, 5.7940, 0.8148, -1.0593, 0.7100, 0.9017}},
    {"2022, female 65.0 160 cm", equations_2022, {65.0, 2, 160.0, 1, 2.1, 2.8, 0.75},
     {2.1747, -0.1994, 1.5391, 2.7723, 2.7470, 0.1104, 1.9708, 3.5463, 0.7958, -0.6506, 0.6705, 0.8967}},
    {"2022, male 94.9 170 cm", equations_2022, {94.9, 1, 170.0, 1, 2.0, 2.9, 0.6897},
     {2.2108, -0.5491, 1.5631, 2.8173, 3.0889, -0.3662, 2.2470, 3.9464, 0.7488, -0.6620, 0.5871, 0.8743}},
    {"2022, female 101.0 155 cm", equations_2022, {101.0, 2, 155.0, 1, 1.4, 2.0, 0.70},
     {1.5176, -0.3744, 0.9828, 2.0140, 2.0410, -0.0963, 1.3532, 2.7536, 0.7707, -0.8340, 0.6231, 0.8928}},
};

TEST(EvaluateSubject, ReproducesTheWorkedExamplesToFourDecimals) {
    for (const auto& ex : worked_examples) {
        const auto e = evaluate_subject(ex.in, ex.set);
        ASSERT_EQ(e.status, evaluation_status::ok) << ex.source;
        const auto got = e.results.values();
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_TRUE(matches_four_decimals(got[i], ex.expected[i]))
                << ex.source << ", result " << i << ": " << show(got[i]) << ", expected " << ex.expected[i];
        }
    }
}

// When there are no results, and why, under both sets. The status is decided
// in the order sex, age, height.
struct status_case {
    const char* what;
    subject_inputs in;
    evaluation_status expected;
};

const status_case status_cases[] = {
    {"sex 1", {40, 1, 170, 1, 3, 4, 0.75}, evaluation_status::ok},
    {"sex 1.9 is male", {40, 1.9, 170, 1, 3, 4, 0.75}, evaluation_status::ok},
    {"sex 2.5 is female", {40, 2.5, 170, 1, 3, 4, 0.75}, evaluation_status::ok},
    {"sex 0.999999", {40, 0.999999, 170, 1, 3, 4, 0.75}, evaluation_status::invalid_sex},
    {"sex 0.5", {40, 0.5, 170, 1, 3, 4, 0.75}, evaluation_status::invalid_sex},
    {"sex 3", {40, 3, 170, 1, 3, 4, 0.75}, evaluation_status::invalid_sex},
    {"sex -1", {40, -1, 170, 1, 3, 4, 0.75}, evaluation_status::invalid_sex},
    {"sex 2^32 + 1", {40, 4294967297.0, 170, 1, 3, 4, 0.75}, evaluation_status::invalid_sex},
    {"sex 1e300", {40, 1e300, 170, 1, 3, 4, 0.75}, evaluation_status::invalid_sex},
    {"sex -1e10", {40, -1e10, 170, 1, 3, 4, 0.75}, evaluation_status::invalid_sex},
    {"sex inf", {40, inf, 170, 1, 3, 4, 0.75}, evaluation_status::invalid_sex},
    {"sex -inf", {40, -inf, 170, 1, 3, 4, 0.75}, evaluation_status::invalid_sex},
    {"sex NaN", {40, nan, 170, 1, 3, 4, 0.75}, evaluation_status::invalid_sex},
    {"sex the host's missing value", {40, host_missing, 170, 1, 3, 4, 0.75}, evaluation_status::invalid_sex},
    {"age 3.0", {3.0, 1, 100, 1, 1, 1.2, 0.85}, evaluation_status::ok},
    {"age just below 3", {std::nextafter(3.0, 0.0), 1, 100, 1, 1, 1.2, 0.85}, evaluation_status::age_below_3},
    {"age 2.99", {2.99, 2, 100, 1, 1, 1.2, 0.85}, evaluation_status::age_below_3},
    {"age 0", {0.0, 1, 100, 1, 1, 1.2, 0.85}, evaluation_status::age_below_3},
    {"age -5", {-5.0, 1, 100, 1, 1, 1.2, 0.85}, evaluation_status::age_below_3},
    {"age -inf", {-inf, 1, 100, 1, 1, 1.2, 0.85}, evaluation_status::age_below_3},
    {"height 0", {40, 1, 0.0, 1, 3, 4, 0.75}, evaluation_status::height_not_positive},
    {"height -0", {40, 2, -0.0, 1, 3, 4, 0.75}, evaluation_status::height_not_positive},
    {"height -99", {40, 1, -99.0, 1, 3, 4, 0.75}, evaluation_status::height_not_positive},
    {"height -inf", {40, 1, -inf, 1, 3, 4, 0.75}, evaluation_status::height_not_positive},
    {"height NaN", {40, 1, nan, 1, 3, 4, 0.75}, evaluation_status::height_not_positive},
    {"height smallest positive", {40, 1, 4.9e-324, 1, 3, 4, 0.75}, evaluation_status::ok},
    {"sex decided before age", {2.0, 3, 100, 1, 1, 1.2, 0.85}, evaluation_status::invalid_sex},
    {"sex decided before height", {40, 0, 0, 1, 1, 1.2, 0.85}, evaluation_status::invalid_sex},
    {"age decided before height", {2.0, 1, 0, 1, 1, 1.2, 0.85}, evaluation_status::age_below_3},
};

TEST(EvaluateSubject, HasNoResultsForSexAgeOrHeightOutsideTheEquations) {
    for (const equation_set* set : {&equations_2012, &equations_2022}) {
        for (const auto& c : status_cases) {
            EXPECT_EQ(evaluate_subject(c.in, *set).status, c.expected) << set->name << ": " << c.what;
        }
    }
}

TEST(EvaluateSubject, DecodesEthnicCodesByRoundingDown2012) {
    const subject_inputs base{40, 2, 163, 1, 3, 3.6, 0.83};
    const auto with_code = [&](double v) {
        subject_inputs in = base;
        in.ethnic_value = v;
        return evaluate_subject(in, equations_2012).results.values();
    };
    const auto reference = with_code(1);
    for (double v : {1.99, 0.0, 6.0, -2.0, 2147483648.0, 1e300, -1e300, inf, nan, host_missing}) {
        EXPECT_EQ(with_code(v), reference) << show(v);
    }
    EXPECT_EQ(with_code(5.5), with_code(5));
    EXPECT_EQ(with_code(std::nextafter(3.0, 0.0)), with_code(2));
    // Each of the four groups has its own equations, different from group 1
    // and from each other.
    for (double a : {2.0, 3.0, 4.0, 5.0}) {
        EXPECT_NE(with_code(a), reference) << a;
        for (double b : {2.0, 3.0, 4.0, 5.0}) {
            if (a < b) {
                EXPECT_NE(with_code(a), with_code(b)) << a << " vs " << b;
            }
        }
    }
}

TEST(EvaluateSubject, The2022EquationsDoNotUseTheEthnicValue) {
    const subject_inputs base{52.3, 1, 171, 1, 3.1, 4.0, 0.77};
    const auto reference = evaluate_subject(base, equations_2022).results.values();
    for (double v : {2.0, 3.0, 4.0, 5.0, 0.0, nan, host_missing}) {
        subject_inputs in = base;
        in.ethnic_value = v;
        EXPECT_EQ(evaluate_subject(in, equations_2022).results.values(), reference) << show(v);
    }
}

// Above 95 the offsets stay at their 95-year values while ln(age) keeps
// moving: the predictions keep changing with age (by the log-age terms only).
TEST(EvaluateSubject, AgesAboveNinetyFiveKeepTheirOwnLogAge) {
    for (const equation_set* set : {&equations_2012, &equations_2022}) {
        double previous = nan;
        for (double age : {95.0, 101.0, 120.0}) {
            const auto e = evaluate_subject({age, 1, 170, 1, 2.5, 3.4, 0.73}, *set);
            ASSERT_EQ(e.status, evaluation_status::ok);
            EXPECT_NE(e.results[measure::fev1].predicted, previous) << set->name << " age " << age;
            previous = e.results[measure::fev1].predicted;
        }
    }
}

TEST(EvaluateSubject, AnAgeThatIsNotANumberGivesNaNResults) {
    for (const equation_set* set : {&equations_2012, &equations_2022}) {
        const auto e = evaluate_subject({nan, 1, 170, 1, 3, 4, 0.75}, *set);
        ASSERT_EQ(e.status, evaluation_status::ok);
        for (double v : e.results.values()) EXPECT_TRUE(std::isnan(v)) << set->name << " " << show(v);
    }
}

// A measured value equal to its prediction has a z-score of exactly 0.
TEST(EvaluateSubject, ObservedEqualToPredictedHasZScoreZero) {
    for (const auto& ex : worked_examples) {
        const auto first = evaluate_subject(ex.in, ex.set).results;
        subject_inputs at_median = ex.in;
        at_median.fev1 = first[measure::fev1].predicted;
        at_median.fvc = first[measure::fvc].predicted;
        at_median.fev1_fvc = first[measure::fev1_fvc].predicted;
        const auto r = evaluate_subject(at_median, ex.set).results;
        for (auto m : {measure::fev1, measure::fvc, measure::fev1_fvc}) {
            EXPECT_EQ(r[m].z_score, 0.0) << ex.source << " measure " << static_cast<int>(m);
        }
    }
}

TEST(DeriveResult, NonPositiveAndMissingObservedValues) {
    const tarvik::detail::lms_params p{1.1, 3.0, 0.12};
    const auto z = [&](double observed) {
        return tarvik::detail::derive_result({p, p, p}, {observed, observed, observed}).by_measure[0].z_score;
    };
    EXPECT_EQ(z(0.0), -1.0 / (1.1 * 0.12));  // (0 - 1) / (L x S)
    EXPECT_TRUE(std::isnan(z(-1.0)));
    EXPECT_TRUE(std::isnan(z(nan)));
}

TEST(DeriveResult, ASpreadOfOneGivesALowerLimitOfZero) {
    // An L and S (found by search) whose (limit_z x L) x S is exactly 1 in
    // doubles; 1 - spread is then 0 and ln(0) is -inf.
    const tarvik::detail::lms_params edge{0x1.84b423a27fbb6p+2, 2.0, 0x1.9a027525460abp-4};
    ASSERT_EQ(tarvik::detail::limit_z * edge.l * edge.s, 1.0);
    EXPECT_EQ(tarvik::detail::derive_result({edge, edge, edge}, {1.0, 1.0, 1.0}).by_measure[0].lln, 0.0);
}

// A plausible standing height for an age, in centimetres.
double typical_height(double age, bool male) {
    const double adult = male ? 176.0 : 163.0;
    if (age >= 18) return adult - (age > 50 ? (age - 50) * 0.1 : 0.0);
    return 95.0 + (adult - 95.0) * (age - 3.0) / 15.0;
}

TEST(EvaluateSubject, LimitsBracketThePredictionAcrossTheWholeGrid) {
    for (const equation_set* set : {&equations_2012, &equations_2022}) {
        for (int k = 0; k < tarvik::detail::age_grid_rows; ++k) {
            const double age = tarvik::detail::grid_age(k);
            for (double sex_value : {1.0, 2.0}) {
                for (double group = 1; group <= 5; ++group) {
                    const subject_inputs in{age, sex_value, typical_height(age, sex_value == 1.0), group, 2, 2.5, 0.8};
                    const auto e = evaluate_subject(in, *set);
                    ASSERT_EQ(e.status, evaluation_status::ok);
                    for (auto m : {measure::fev1, measure::fvc, measure::fev1_fvc}) {
                        const auto& r = e.results[m];
                        EXPECT_TRUE(r.lln < r.predicted && r.predicted < r.uln)
                            << set->name << " age " << age << " sex " << sex_value << " group " << group
                            << " measure " << static_cast<int>(m) << ": " << r.lln << " " << r.predicted << " "
                            << r.uln;
                    }
                }
            }
        }
    }
}

}  // namespace
