// The evaluation of one subject under both equation sets: the published
// worked examples, the decoding of the codes, when there are no results (for
// the subject and for each index), the forms near L = 0, and properties that
// hold across the whole grid.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "float_format.h"
#include "tarvik_reference.h"

namespace {

using tarvik::equation_set;
using tarvik::equations_2012;
using tarvik::equations_2022;
using tarvik::evaluate_subject;
using tarvik::evaluation_status;
using tarvik::measure_selection;
using tarvik::subject_inputs;
using tarvik::testing::matches_four_decimals;
using tarvik::testing::show;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double host_missing = 0x1p1023;

// The twelve results of the three default indices, in their order:
// predicted, z-score, lower and upper limit of each.
std::array<double, 12> twelve(const tarvik::evaluation& e) {
    std::array<double, 12> v{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& r = e.results[i];
        v[4 * i] = r.predicted;
        v[4 * i + 1] = r.z_score;
        v[4 * i + 2] = r.lln;
        v[4 * i + 3] = r.uln;
    }
    return v;
}

// The one status of the three default indices (they share their coverage),
// or a text saying they differ.
std::string status_of(const tarvik::evaluation& e) {
    for (int i = 1; i < e.count; ++i)
        if (e.status[static_cast<std::size_t>(i)] != e.status[0]) return "statuses differ";
    return std::to_string(static_cast<int>(e.status[0]));
}
std::string status_of(evaluation_status s) { return std::to_string(static_cast<int>(s)); }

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
        ASSERT_EQ(status_of(e), status_of(evaluation_status::ok)) << ex.source;
        const auto got = twelve(e);
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_TRUE(matches_four_decimals(got[i], ex.expected[i]))
                << ex.source << ", result " << i << ": " << show(got[i]) << ", expected " << ex.expected[i];
        }
    }
}

// When there are no results, and why, under both sets. The status is decided
// in the order sex, age, height; an age that is not a number has a status of
// its own.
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
    {"age just below 3", {std::nextafter(3.0, 0.0), 1, 100, 1, 1, 1.2, 0.85}, evaluation_status::age_below_range},
    {"age 2.99", {2.99, 2, 100, 1, 1, 1.2, 0.85}, evaluation_status::age_below_range},
    {"age 0", {0.0, 1, 100, 1, 1, 1.2, 0.85}, evaluation_status::age_below_range},
    {"age -5", {-5.0, 1, 100, 1, 1, 1.2, 0.85}, evaluation_status::age_below_range},
    {"age -inf", {-inf, 1, 100, 1, 1, 1.2, 0.85}, evaluation_status::age_below_range},
    {"height 0", {40, 1, 0.0, 1, 3, 4, 0.75}, evaluation_status::height_not_positive},
    {"height -0", {40, 2, -0.0, 1, 3, 4, 0.75}, evaluation_status::height_not_positive},
    {"height -99", {40, 1, -99.0, 1, 3, 4, 0.75}, evaluation_status::height_not_positive},
    {"height -inf", {40, 1, -inf, 1, 3, 4, 0.75}, evaluation_status::height_not_positive},
    {"height NaN", {40, 1, nan, 1, 3, 4, 0.75}, evaluation_status::height_not_positive},
    {"height smallest positive", {40, 1, 4.9e-324, 1, 3, 4, 0.75}, evaluation_status::ok},
    {"sex decided before age", {2.0, 3, 100, 1, 1, 1.2, 0.85}, evaluation_status::invalid_sex},
    {"sex decided before height", {40, 0, 0, 1, 1, 1.2, 0.85}, evaluation_status::invalid_sex},
    {"age decided before height", {2.0, 1, 0, 1, 1, 1.2, 0.85}, evaluation_status::age_below_range},
    {"age NaN", {nan, 1, 170, 1, 3, 4, 0.75}, evaluation_status::age_not_a_number},
    {"age -NaN", {-nan, 2, 170, 1, 3, 4, 0.75}, evaluation_status::age_not_a_number},
    {"sex decided before a NaN age", {nan, 3, 170, 1, 3, 4, 0.75}, evaluation_status::invalid_sex},
    {"a NaN age decided before height", {nan, 1, 0, 1, 3, 4, 0.75}, evaluation_status::age_not_a_number},
    {"age +inf", {inf, 1, 170, 1, 3, 4, 0.75}, evaluation_status::ok},
};

TEST(EvaluateSubject, HasNoResultsForSexAgeOrHeightOutsideTheEquations) {
    for (const equation_set* set : {&equations_2012, &equations_2022}) {
        for (const auto& c : status_cases) {
            EXPECT_EQ(status_of(evaluate_subject(c.in, *set)), status_of(c.expected)) << set->name << ": " << c.what;
        }
    }
}

TEST(EvaluateSubject, DecodesEthnicCodesByRoundingDown2012) {
    const subject_inputs base{40, 2, 163, 1, 3, 3.6, 0.83};
    const auto with_code = [&](double v) {
        subject_inputs in = base;
        in.ethnic_value = v;
        return twelve(evaluate_subject(in, equations_2012));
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
    const auto reference = twelve(evaluate_subject(base, equations_2022));
    for (double v : {2.0, 3.0, 4.0, 5.0, 0.0, nan, host_missing}) {
        subject_inputs in = base;
        in.ethnic_value = v;
        EXPECT_EQ(twelve(evaluate_subject(in, equations_2022)), reference) << show(v);
    }
}

// Above 95 the offsets stay at their 95-year values while ln(age) keeps
// moving: the predictions keep changing with age (by the log-age terms only).
TEST(EvaluateSubject, AgesAboveNinetyFiveKeepTheirOwnLogAge) {
    for (const equation_set* set : {&equations_2012, &equations_2022}) {
        double previous = nan;
        for (double age : {95.0, 101.0, 120.0}) {
            const auto e = evaluate_subject({age, 1, 170, 1, 2.5, 3.4, 0.73}, *set);
            ASSERT_EQ(status_of(e), status_of(evaluation_status::ok));
            EXPECT_NE(e.results[0].predicted, previous) << set->name << " age " << age;
            previous = e.results[0].predicted;
        }
    }
}

// An infinite height or age enters every term of every sum, those whose
// coefficient is 0.0 included: infinity x 0.0 is NaN (IEEE 754), so each
// sum, and every result of the index, is NaN. The 2012 and 2022 equations
// have no height or age term, so a shortcut that left out zero terms for
// an infinite value would give +-inf or 0 instead.
TEST(EvaluateSubject, AnInfiniteHeightOrAgeGivesNaNResults) {
    const struct {
        const char* what;
        subject_inputs in;
    } cases[] = {
        {"height +inf", {40, 1, inf, 1, 3, 4, 0.75}},
        {"age +inf", {inf, 2, 170, 1, 3, 4, 0.75}},
        {"both +inf", {inf, 1, inf, 1, 3, 4, 0.75}},
    };
    for (const equation_set* set : {&equations_2012, &equations_2022}) {
        for (const auto& c : cases) {
            const auto e = evaluate_subject(c.in, *set);
            for (int i = 0; i < e.count; ++i) {
                const auto& r = e.results[static_cast<std::size_t>(i)];
                ASSERT_EQ(e.status[static_cast<std::size_t>(i)], evaluation_status::ok) << set->name << ": " << c.what;
                for (double v : {r.predicted, r.z_score, r.lln, r.uln, r.percent_predicted})
                    EXPECT_TRUE(std::isnan(v)) << set->name << ": " << c.what << ", index " << i << ": " << show(v);
            }
        }
    }
}

// A measured value equal to its prediction has a z-score of exactly 0.
TEST(EvaluateSubject, ObservedEqualToPredictedHasZScoreZero) {
    for (const auto& ex : worked_examples) {
        const auto first = evaluate_subject(ex.in, ex.set).results;
        subject_inputs at_median = ex.in;
        for (std::size_t i = 0; i < 3; ++i) at_median.measured[i] = first[i].predicted;
        const auto r = evaluate_subject(at_median, ex.set).results;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(r[i].z_score, 0.0) << ex.source << " measure " << i;
            EXPECT_EQ(r[i].percent_predicted, 100.0) << ex.source << " measure " << i;
        }
    }
}

// One index's results from L, M and S in the given form.
tarvik::measure_result derive(tarvik::lms_form form, tarvik::detail::lms_params p, double observed) {
    tarvik::measure_result r{};
    tarvik::measure_result* out = &r;
    const double ln_m = std::log(p.m);  // the M sum that M is the exponential of
    if (form == tarvik::lms_form::power)
        tarvik::detail::derive_power(1, &p, &ln_m, &observed, &out);
    else
        tarvik::detail::derive_exact(1, &p, &observed, &out);
    return r;
}

TEST(DeriveResult, NonPositiveAndMissingObservedValues) {
    const tarvik::detail::lms_params p{1.1, 3.0, 0.12};
    for (const auto form : {tarvik::lms_form::power, tarvik::lms_form::exact}) {
        const std::string what = form == tarvik::lms_form::power ? "power" : "exact";
        // (0 - 1) / (L x S), to the last bit in the power form
        EXPECT_NEAR(derive(form, p, 0.0).z_score, -1.0 / (1.1 * 0.12), 1e-15) << what;
        EXPECT_TRUE(std::isnan(derive(form, p, -1.0).z_score)) << what;
        EXPECT_TRUE(std::isnan(derive(form, p, nan).z_score)) << what;
        EXPECT_TRUE(std::isnan(derive(form, p, nan).percent_predicted)) << what;
        EXPECT_EQ(derive(form, p, 1.5).percent_predicted, 50.0) << what;
        EXPECT_FALSE(std::isnan(derive(form, p, nan).lln)) << what;
    }
    EXPECT_EQ(derive(tarvik::lms_form::power, p, 0.0).z_score, -1.0 / (1.1 * 0.12));
}

TEST(DeriveResult, ASpreadOfOneGivesALowerLimitOfZero) {
    // An L and S (found by search) whose (limit_z x L) x S is exactly 1 in
    // doubles; 1 - spread is then 0 and ln(0) is -inf.
    const tarvik::detail::lms_params edge{0x1.84b423a27fbb6p+2, 2.0, 0x1.9a027525460abp-4};
    ASSERT_EQ(tarvik::detail::limit_z * edge.l * edge.s, 1.0);
    EXPECT_EQ(derive(tarvik::lms_form::power, edge, 1.0).lln, 0.0);
    EXPECT_EQ(derive(tarvik::lms_form::exact, edge, 1.0).lln, 0.0);
}

// The exact form at L = 0 takes the limits of the LMS forms: z = ln(x/M)/S,
// limits M exp(-/+ limit_z S); and as L goes to 0 its results go smoothly
// to those, where the power form loses its digits. The expected values are
// the limits written out (log and exp of the C library, to 1e-13).
TEST(DeriveResult, TheExactFormAtAndNearLZero) {
    const double m = 0.61, s = 0.55, x = 0.42;
    const auto at0 = derive(tarvik::lms_form::exact, {0.0, m, s}, x);
    EXPECT_DOUBLE_EQ(at0.z_score, std::log(x / m) / s);
    EXPECT_DOUBLE_EQ(at0.lln, m * std::exp(-1.644853627 * s));
    EXPECT_DOUBLE_EQ(at0.uln, m * std::exp(1.644853627 * s));
    EXPECT_TRUE(std::isfinite(at0.z_score) && std::isfinite(at0.lln));
    for (const double l : {1e-300, -1e-300, 1e-12, -1e-12, 1e-9, -1e-9}) {
        const auto near = derive(tarvik::lms_form::exact, {l, m, s}, x);
        EXPECT_NEAR(near.z_score, at0.z_score, 1e-8) << "L " << show(l);
        EXPECT_NEAR(near.lln, at0.lln, 1e-8) << "L " << show(l);
        EXPECT_NEAR(near.uln, at0.uln, 1e-8) << "L " << show(l);
    }
    // The power form divides 0 by 0 at L = 0: the reason for the exact one.
    EXPECT_TRUE(std::isnan(derive(tarvik::lms_form::power, {0.0, m, s}, x).z_score));
}

// A plausible standing height for an age, in centimetres.
double typical_height(double age, bool male) {
    const double adult = male ? 176.0 : 163.0;
    if (age >= 18) return adult - (age > 50 ? (age - 50) * 0.1 : 0.0);
    return 95.0 + (adult - 95.0) * (age - 3.0) / 15.0;
}

// Every index of each set, at every grid age it covers, both sexes and every
// group it covers: lln < predicted < uln.
TEST(EvaluateSubject, LimitsBracketThePredictionAcrossTheWholeGrid) {
    for (const equation_set* set : tarvik::equation_sets) {
        measure_selection all{set->measure_count, {}};
        for (int i = 0; i < set->measure_count; ++i) all.measures[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        int checked = 0;
        for (int k = 0; k < 369; ++k) {
            const double age = 3.0 + 0.25 * k;
            for (double sex_value : {1.0, 2.0}) {
                for (double group = 1; group <= 5; ++group) {
                    subject_inputs in{age, sex_value, typical_height(age, sex_value == 1.0), group, {}};
                    in.measured.fill(1.0);
                    const auto e = evaluate_subject(in, *set, all);
                    for (std::size_t m = 0; m < static_cast<std::size_t>(set->measure_count); ++m) {
                        const auto& d = set->measures[m];
                        const bool covered = d.age_min <= age && age <= d.age_max && (group == 1 || d.groups == 0x1f);
                        ASSERT_EQ(e.status[m] == evaluation_status::ok, covered)
                            << set->name << " " << d.name << " age " << age << " group " << group;
                        if (!covered) continue;
                        ++checked;
                        const auto& r = e.results[m];
                        EXPECT_TRUE(r.lln < r.predicted && r.predicted < r.uln)
                            << set->name << " age " << age << " sex " << sex_value << " group " << group << " "
                            << d.name << ": " << r.lln << " " << r.predicted << " " << r.uln;
                    }
                }
            }
        }
        // Every set has at least three indices covering at least 300 grid ages.
        EXPECT_GE(checked, 300 * 2 * 5 * 3) << set->name;
    }
}

// The other indices of the 2012 set, one at a time: the worked examples
// computed independently from the published table and coefficients (four
// decimals; percent predicted to two). expected_status other than ok: no
// results for that index.
struct index_example {
    subject_inputs in;  // measured[0]: the index's measured value
    const char* measure;
    evaluation_status expected_status;
    std::array<double, 5> expected;  // predicted, z, lln, uln, percent predicted
};

const index_example index_examples[] = {
    {{4.5, 1, 104.0, 1, {1.3}}, "fef2575", evaluation_status::ok, {1.4272, -0.3373, 0.8633, 2.1325, 91.09}},
    {{4.5, 1, 104.0, 1, {0.8}}, "fef75", evaluation_status::ok, {0.7661, 0.1273, 0.4012, 1.2711, 104.43}},
    {{4.5, 1, 104.0, 1, {0.85}}, "fev075", evaluation_status::ok, {0.9205, -0.6219, 0.7340, 1.1069, 92.34}},
    {{4.5, 1, 104.0, 1, {0.88}}, "fev075fvc", evaluation_status::ok, {0.8884, -0.1096, 0.7427, 1.0005, 99.05}},
    {{6.8, 2, 118.5, 1, {1.02}}, "fev075", evaluation_status::ok, {1.2142, -1.4283, 0.9906, 1.4378, 84.01}},
    {{6.8, 2, 118.5, 1, {0.9}}, "fev075fvc", evaluation_status::ok, {0.8545, 0.7261, 0.7188, 0.9502, 105.32}},
    {{6.0, 1, 115.0, 3, {0.95}}, "fev075", evaluation_status::group_not_covered, {}},
    {{15.2, 2, 161.0, 2, {3.4}}, "fef2575", evaluation_status::ok, {3.3538, 0.0536, 2.0230, 4.8460, 101.38}},
    {{38.7, 1, 179.0, 4, {1.55}}, "fef75", evaluation_status::ok, {1.8642, -0.5255, 1.0290, 3.2283, 83.14}},
    {{72.4, 2, 158.0, 5, {1.6}}, "fef2575", evaluation_status::ok, {1.6287, -0.0435, 0.7318, 2.9249, 98.24}},
    {{90.0, 1, 170.0, 1, {0.4}}, "fef75", evaluation_status::ok, {0.3538, 0.1737, 0.1087, 1.1136, 113.05}},
    {{90.25, 2, 155.0, 1, {1.2}}, "fef2575", evaluation_status::age_above_range, {}},
};

measure_selection only(const equation_set& set, const char* measure) {
    return {1, {static_cast<std::uint8_t>(tarvik::find_measure(set, measure))}};
}

// Predicted, z-score and limits as the four-decimal figures of a worked example.
void expect_four_decimals(const tarvik::measure_result& r, const std::array<double, 4>& expected,
                          const std::string& what) {
    const double got[] = {r.predicted, r.z_score, r.lln, r.uln};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(matches_four_decimals(got[i], expected[i]))
            << what << ", result " << i << ": " << show(got[i]) << ", expected " << expected[i];
}

TEST(EvaluateSubject, ReproducesTheWorkedExamplesOfTheOtherIndices) {
    for (const auto& ex : index_examples) {
        const std::string what = std::string(ex.measure) + " age " + show(ex.in.age);
        ASSERT_GE(tarvik::find_measure(equations_2012, ex.measure), 0) << what;
        const auto e = evaluate_subject(ex.in, equations_2012, only(equations_2012, ex.measure));
        ASSERT_EQ(status_of(e.status[0]), status_of(ex.expected_status)) << what;
        if (ex.expected_status != evaluation_status::ok) continue;
        expect_four_decimals(e.results[0], {ex.expected[0], ex.expected[1], ex.expected[2], ex.expected[3]}, what);
        EXPECT_NEAR(e.results[0].percent_predicted, ex.expected[4], 0.005) << what;
    }
}

// The transfer-factor (2017, as corrected in 2020) and lung-volume (2021)
// sets: the worked examples computed independently from the published
// tables and coefficients (four decimals; percent predicted is 100 x measured
// / the predicted value shown), at the edges of their coverage too
// (2017: 5 to 85, the table running on to 90; 2021: 5 to 80, its table's
// last row). Neither set reads the ethnic value: each example runs with
// several.
struct set_example {
    const equation_set& set;
    subject_inputs in;
    const char* measure;
    evaluation_status expected_status;
    std::array<double, 4> expected;  // predicted, z, lln, uln
};

const set_example set_examples[] = {
    {tarvik::equations_2017, {8.3, 1, 131.0, 1, {5.2}}, "tlco", evaluation_status::ok, {4.7223, 0.5700, 3.4965, 6.1776}},
    {tarvik::equations_2017, {47.3, 2, 166.0, 1, {7.4}}, "tlco", evaluation_status::ok, {7.2247, 0.1672, 5.6630, 9.0931}},
    {tarvik::equations_2017, {47.3, 2, 166.0, 1, {22.0}}, "dlco", evaluation_status::ok, {21.5802, 0.1343, 16.9154, 27.1612}},
    {tarvik::equations_2017, {62.0, 1, 178.0, 1, {1.35}}, "kcosi", evaluation_status::ok, {1.4074, -0.2627, 1.0615, 1.7836}},
    {tarvik::equations_2017, {62.0, 1, 178.0, 1, {4.1}}, "kcotr", evaluation_status::ok, {4.2038, -0.1587, 3.1707, 5.3277}},
    {tarvik::equations_2017, {25.0, 2, 170.0, 1, {5.0}}, "va", evaluation_status::ok, {5.2423, -0.4289, 4.3432, 6.2224}},
    {tarvik::equations_2017, {85.0, 1, 170, 1, {6.0}}, "tlco", evaluation_status::ok, {7.2469, -0.9577, 5.1917, 9.7304}},
    {tarvik::equations_2017, {86.0, 1, 170, 1, {6.0}}, "tlco", evaluation_status::age_above_range, {}},
    {tarvik::equations_2017, {std::nextafter(85.0, 90.0), 2, 160, 1, {6.0}}, "va", evaluation_status::age_above_range, {}},
    {tarvik::equations_2017, {4.99, 2, 110, 1, {2.0}}, "kcosi", evaluation_status::age_below_range, {}},
    {tarvik::equations_2021, {10.5, 2, 142.0, 1, {3.1}}, "tlc", evaluation_status::ok, {3.0392, 0.1459, 2.3981, 3.7623}},
    {tarvik::equations_2021, {35.0, 1, 180.0, 1, {3.6}}, "frc", evaluation_status::ok, {3.4128, 0.2454, 2.3210, 4.7977}},
    {tarvik::equations_2021, {35.0, 1, 180.0, 1, {1.9}}, "rv", evaluation_status::ok, {1.5983, 0.5393, 0.8147, 2.5832}},
    {tarvik::equations_2021, {35.0, 1, 180.0, 1, {25.0}}, "rvtlc", evaluation_status::ok, {21.5773, 0.5714, 12.1632, 31.6009}},
    {tarvik::equations_2021, {70.0, 2, 160.0, 1, {0.7}}, "erv", evaluation_status::ok, {0.6917, 0.0209, 0.1892, 1.4785}},
    {tarvik::equations_2021, {70.0, 2, 160.0, 1, {2.2}}, "ic", evaluation_status::ok, {2.1499, 0.1141, 1.4312, 2.8754}},
    {tarvik::equations_2021, {70.0, 2, 160.0, 1, {2.9}}, "vc", evaluation_status::ok, {2.9053, -0.0136, 2.2642, 3.5409}},
    {tarvik::equations_2021, {80.25, 2, 160, 1, {4.5}}, "tlc", evaluation_status::age_above_range, {}},
    {tarvik::equations_2021, {4.75, 1, 105, 1, {0.4}}, "rv", evaluation_status::age_below_range, {}},
};

TEST(EvaluateSubject, ReproducesTheWorkedExamplesOfTheTransferFactorAndLungVolumeSets) {
    for (const auto& ex : set_examples) {
        for (const double ethnic : {1.0, 2.0, 5.0, 0.0, nan}) {
            const std::string what = std::string(ex.set.name) + " " + ex.measure + " age " + show(ex.in.age) +
                                     " ethnic " + show(ethnic);
            ASSERT_GE(tarvik::find_measure(ex.set, ex.measure), 0) << what;
            subject_inputs in = ex.in;
            in.ethnic_value = ethnic;
            const auto e = evaluate_subject(in, ex.set, only(ex.set, ex.measure));
            ASSERT_EQ(status_of(e.status[0]), status_of(ex.expected_status)) << what;
            if (ex.expected_status != evaluation_status::ok) continue;
            const auto& r = e.results[0];
            expect_four_decimals(r, ex.expected, what);
            // The predicted value shown is rounded to 5e-5: percent predicted
            // from it is good to 100 x measured x 5e-5 / predicted^2.
            const double x = ex.in.measured[0], p = ex.expected[0];
            EXPECT_NEAR(r.percent_predicted, 100.0 * x / p, 100.0 * x * 5e-5 / (p * p) + 1e-9) << what;
        }
    }
}

// Each index's coverage: FEF25-75 and FEF75 ages 3 to 90, every group;
// FEV0.75 and FEV0.75/FVC ages 3 to 7, group 1 only (a code that is not 1 to
// 5 counts as group 1); FEV1, FVC and FEV1/FVC from 3 with no upper age.
// Outside its coverage an index has no results, and the others still do.
TEST(EvaluateSubject, EachIndexHasResultsOnlyInsideItsCoverage) {
    struct coverage_case {
        double age;
        double ethnic;
        const char* measure;
        evaluation_status expected;
    };
    using st = evaluation_status;
    const coverage_case cases[] = {
        {3.0, 1, "fef2575", st::ok},       {90.0, 5, "fef2575", st::ok},
        {std::nextafter(90.0, 100.0), 1, "fef2575", st::age_above_range},
        {std::nextafter(3.0, 0.0), 1, "fef75", st::age_below_range},
        {89.99, 2, "fef75", st::ok},       {95.5, 1, "fef75", st::age_above_range},
        {3.0, 1, "fev075", st::ok},        {7.0, 1, "fev075fvc", st::ok},
        {std::nextafter(7.0, 8.0), 1, "fev075", st::age_above_range},
        {5.0, 2, "fev075", st::group_not_covered}, {5.0, 5, "fev075fvc", st::group_not_covered},
        {5.0, 0, "fev075", st::ok},        {5.0, nan, "fev075fvc", st::ok},
        {5.0, 1.5, "fev075", st::ok},      {120.0, 3, "fev1", st::ok},
        {2.5, 1, "fev075", st::age_below_range},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.measure) + " age " + show(c.age) + " group " + show(c.ethnic);
        const subject_inputs in{c.age, 1, 110, c.ethnic, {1.0, 1.0}};
        // The index alone, and after FVC, which has results wherever the age is 3 or more.
        const measure_selection pair{2, {static_cast<std::uint8_t>(tarvik::find_measure(equations_2012, "fvc")),
                                         static_cast<std::uint8_t>(tarvik::find_measure(equations_2012, c.measure))}};
        const auto alone = evaluate_subject(in, equations_2012, only(equations_2012, c.measure));
        const auto both = evaluate_subject(in, equations_2012, pair);
        EXPECT_EQ(status_of(alone.status[0]), status_of(c.expected)) << what;
        EXPECT_EQ(status_of(both.status[1]), status_of(c.expected)) << what;
        EXPECT_EQ(status_of(both.status[0]), status_of(c.age >= 3 ? st::ok : st::age_below_range)) << what;
    }
}

// An index's results depend neither on which other indices are asked for nor
// on their order, and a selection resolved once into a plan serves every
// subject after it: under each set, all its indices in reverse order through
// one plan (exact and power forms, every table of the set, indices without
// offsets) give for each index, subject after subject, exactly its results
// when asked for alone.
TEST(EvaluateSubject, AnIndexGivesTheSameResultsInAnySelectionAndPlan) {
    for (const equation_set* set : tarvik::equation_sets) {
        measure_selection reversed{set->measure_count, {}};
        for (int i = 0; i < set->measure_count; ++i)
            reversed.measures[static_cast<std::size_t>(set->measure_count - 1 - i)] = static_cast<std::uint8_t>(i);
        const tarvik::evaluation_plan plan = tarvik::plan_of(*set, reversed);
        // Each index once, in its own form: the power form's first.
        ASSERT_EQ(plan.count, set->measure_count);
        std::array<int, tarvik::max_measures> seen{};
        for (int j = 0; j < plan.count; ++j) {
            const auto& slot = plan.slots[static_cast<std::size_t>(j)];
            ++seen[slot.position];
            EXPECT_EQ(slot.measure, &set->measures[reversed.measures[slot.position]]) << set->name << " slot " << j;
            EXPECT_EQ(slot.measure->form == tarvik::lms_form::power, j < plan.power_count) << set->name << " slot " << j;
        }
        for (int i = 0; i < plan.count; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], 1) << set->name << " index " << i;
        for (const double age : {3.0, 4.6, 5.0, 6.5, 6.99, 12.3, 40.1, 78.4, 79.9, 84.75, 90.0, 91.0, 96.0, 101.0})
            for (const double sex_value : {1.0, 2.0, 3.0})
                for (const double ethnic : {1.0, 2.0, 4.0}) {
                    subject_inputs in{age, sex_value, typical_height(age, sex_value == 1.0), ethnic, {}};
                    for (int i = 0; i < set->measure_count; ++i)
                        in.measured[static_cast<std::size_t>(i)] = 0.6 + 0.25 * i;
                    const auto e = evaluate_subject(in, plan);
                    ASSERT_EQ(e.count, set->measure_count);
                    for (int i = 0; i < set->measure_count; ++i) {
                        const auto at = static_cast<std::size_t>(i);
                        subject_inputs one = in;
                        one.measured = {in.measured[at]};
                        const auto single = evaluate_subject(one, *set, {1, {reversed.measures[at]}});
                        const std::string what = std::string(set->name) + " " +
                                                 set->measures[reversed.measures[at]].name + " age " + show(age) +
                                                 " sex " + show(sex_value) + " group " + show(ethnic);
                        ASSERT_EQ(status_of(e.status[at]), status_of(single.status[0])) << what;
                        if (single.status[0] != evaluation_status::ok) continue;
                        const auto& a = e.results[at];
                        const auto& b = single.results[0];
                        EXPECT_EQ(std::make_tuple(a.predicted, a.z_score, a.lln, a.uln, a.percent_predicted),
                                  std::make_tuple(b.predicted, b.z_score, b.lln, b.uln, b.percent_predicted))
                            << what;
                    }
                }
    }
}

// Women's FEF75: L crosses 0 near 78.4 years. Across 78.3 to 78.5 the
// z-score and limits change smoothly (no step of more than 1e-4 per 0.001
// years) and stay finite with lln < predicted < uln; the oracle holds their
// values to 1e-12 (oracle_test.cpp).
TEST(EvaluateSubject, FemaleFef75IsSmoothWhereItsLCrossesZero) {
    const auto sel = only(equations_2012, "fef75");
    double previous[3] = {nan, nan, nan};
    bool crossed = false;
    double previous_l = nan;
    const auto& d = equations_2012.measures[sel.measures[0]];
    for (int k = 0; k <= 200; ++k) {
        const double age = 78.3 + 0.001 * k;
        const auto e = evaluate_subject({age, 2, 160, 1, {0.35}}, equations_2012, sel);
        ASSERT_EQ(status_of(e.status[0]), status_of(evaluation_status::ok));
        const auto& r = e.results[0];
        ASSERT_TRUE(std::isfinite(r.z_score) && r.lln < r.predicted && r.predicted < r.uln) << show(age);
        const double now[3] = {r.z_score, r.lln, r.uln};
        for (int i = 0; i < 3; ++i) {
            if (k > 0) {
                EXPECT_LT(std::fabs(now[i] - previous[i]), 1e-4) << "age " << show(age) << " result " << i;
            }
            previous[i] = now[i];
        }
        const tarvik::detail::covariates x{1.0, std::log(160.0), 160.0, std::log(age), age};
        const double l = tarvik::detail::sum_of(d.equations[1].l, x, 0, d.grid,
                                                tarvik::detail::find_age_bracket(age, d.grid), age);
        if (k > 0 && (l < 0) != (previous_l < 0)) crossed = true;
        previous_l = l;
    }
    EXPECT_TRUE(crossed) << "L does not change sign between 78.3 and 78.5";
}

// The registry: each set by its name, each index by its name, each set's
// default indices (the usual report of its kind of test).
TEST(Registry, FindsSetsAndIndicesByName) {
    EXPECT_EQ(tarvik::find_equation_set("2012"), &equations_2012);
    EXPECT_EQ(tarvik::find_equation_set("2017"), &tarvik::equations_2017);
    EXPECT_EQ(tarvik::find_equation_set("2021"), &tarvik::equations_2021);
    EXPECT_EQ(tarvik::find_equation_set("2022"), &equations_2022);
    EXPECT_EQ(&tarvik::default_equation_set, &equations_2012);
    for (const char* name : {"", "2012 ", "2019", "20122", "fev1"}) EXPECT_EQ(tarvik::find_equation_set(name), nullptr) << name;
    const char* names_2012[] = {"fev1", "fvc", "fev1fvc", "fef2575", "fef75", "fev075", "fev075fvc"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(tarvik::find_measure(equations_2012, names_2012[i]), i);
    EXPECT_EQ(tarvik::find_measure(equations_2022, "fef2575"), -1);
    EXPECT_EQ(tarvik::find_measure(equations_2022, "FEV1"), -1);
    EXPECT_EQ(tarvik::find_measure(tarvik::equations_2017, "tlc"), -1);
    EXPECT_EQ(tarvik::find_measure(tarvik::equations_2021, "tlco"), -1);
    const struct {
        const equation_set* set;
        std::vector<std::string> defaults;
    } cases[] = {
        {&equations_2012, {"fev1", "fvc", "fev1fvc"}},
        {&tarvik::equations_2017, {"tlco", "kcosi", "va"}},
        {&tarvik::equations_2021, {"tlc", "frc", "rv", "rvtlc"}},
        {&equations_2022, {"fev1", "fvc", "fev1fvc"}},
    };
    for (const auto& c : cases) {
        const auto d = tarvik::default_selection(*c.set);
        std::vector<std::string> got;
        for (int i = 0; i < d.count; ++i) got.emplace_back(c.set->measures[d.measures[static_cast<std::size_t>(i)]].name);
        EXPECT_EQ(got, c.defaults) << c.set->name;
    }
}

}  // namespace
