// The six equations and the evaluation of one subject.
//
// Expected figures are the published worked examples, to four decimals. The
// female FEV1/FVC results of the 40.1-year African-American woman follow the
// published equations, whose African-American S coefficient is +0.03072;
// those four figures (0.8276, 0.0393, 0.7127, 0.9212) were computed
// independently from the published equations.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "float_format.h"
#include "subject.h"

namespace {

using tarvik::evaluate_subject;
using tarvik::evaluation_status;
using tarvik::measure;
using tarvik::subject_inputs;
using tarvik::testing::matches_four_decimals;
using tarvik::testing::show;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct worked_example {
    const char* name;
    subject_inputs in;
    std::array<double, 12> expected;
};

const worked_example worked_examples[] = {
    {"male 40.0 175 cm", {40.0, 1, 175, 1, 4.0, 5.0, 0.8},
     {4.0780, -0.1546, 3.2314, 4.8905, 5.0547, -0.0869, 4.0236, 6.0971, 0.8097, -0.1657, 0.7048, 0.8982}},
    {"male 40.0 175 cm, codes 1.9 and 1.7", {40.0, 1.9, 175, 1.7, 4.0, 5.0, 0.8},
     {4.0780, -0.1546, 3.2314, 4.8905, 5.0547, -0.0869, 4.0236, 6.0971, 0.8097, -0.1657, 0.7048, 0.8982}},
    {"female 40.0 163 cm", {40.0, 2, 163, 1, 3.0, 3.6, 0.83},
     {3.0346, -0.0937, 2.4174, 3.6328, 3.7051, -0.2267, 2.9554, 4.4826, 0.8233, 0.1129, 0.7129, 0.9138}},
    {"female 40.1 163 cm group 2", {40.1, 2, 163, 2, 3.0, 3.6, 0.83},
     {2.6140, 1.1086, 2.0240, 3.1839, 3.1699, 0.9861, 2.4753, 3.8926, 0.8276, 0.0393, 0.7127, 0.9212}},
    {"male 94.9 170 cm", {94.9, 1, 170, 1, 2.5, 3.4, 0.73},
     {2.2519, 0.5564, 1.4666, 2.9671, 3.1066, 0.4989, 2.1501, 4.0788, 0.7357, -0.0572, 0.5679, 0.8940}},
    {"male 120 170 cm", {120.0, 1, 170, 1, 2.5, 3.4, 0.73},
     {2.2803, 0.4770, 1.4649, 3.0160, 3.1677, 0.3809, 2.1754, 4.1766, 0.7293, 0.0070, 0.5615, 0.8933}},
};

TEST(EvaluateSubject, ReproducesTheWorkedExamplesToFourDecimals) {
    for (const auto& ex : worked_examples) {
        const auto e = evaluate_subject(ex.in);
        ASSERT_EQ(e.status, evaluation_status::ok) << ex.name;
        const auto got = e.results.values();
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_TRUE(matches_four_decimals(got[i], ex.expected[i]))
                << ex.name << ", result " << i << ": " << show(got[i]) << ", expected " << ex.expected[i];
        }
    }
}

// Above 95 the offsets stay at their 95-year values but ln(age) keeps
// moving: 95, 120 and 1e300 all read row 368, and give different predictions.
TEST(EvaluateSubject, AgesAboveTheGridUseRow368WithTheirOwnLogAge) {
    const double ages[] = {95.0, 120.0, 1e300};
    double previous = nan;
    for (double age : ages) {
        const auto e = evaluate_subject({age, 1, 170, 1, 2.5, 3.4, 0.73});
        ASSERT_EQ(e.status, evaluation_status::ok);
        const auto& eq = tarvik::equation_for(tarvik::sex::male, measure::fev1);
        const double m_sum = std::log(170.0) * eq.m.ln_height + eq.m.constant + std::log(age) * eq.m.ln_age +
                             0.0 + 0.0 + 0.0 + 0.0 + tarvik::column_values(eq.m.offset)[368];
        EXPECT_EQ(e.results[measure::fev1].predicted, std::exp(m_sum)) << "age " << age;
        EXPECT_NE(e.results[measure::fev1].predicted, previous) << "age " << age;
        previous = e.results[measure::fev1].predicted;
    }
}

struct code_case {
    double value;
    bool valid_male;
    bool valid_female;
};

TEST(EvaluateSubject, DecodesSexByFloorIntoInt32) {
    const code_case cases[] = {
        {1, true, false},      {1.9, true, false},   {2, false, true},     {2.5, false, true},
        {0.5, false, false},   {3, false, false},    {-1, false, false},   {0.999999, false, false},
        {1e10, false, false},  {-1e10, false, false}, {1e300, false, false}, {inf, false, false},
        {-inf, false, false},  {nan, false, false},  {4294967297.0, false, false},  // 2^32 + 1
        {0x1p1023, false, false},
    };
    for (const auto& c : cases) {
        const auto s = tarvik::decode_sex(c.value);
        EXPECT_EQ(s == tarvik::sex::male, c.valid_male) << show(c.value);
        EXPECT_EQ(s == tarvik::sex::female, c.valid_female) << show(c.value);
        const auto e = evaluate_subject({40, c.value, 170, 1, 3, 4, 0.75});
        EXPECT_EQ(e.status == evaluation_status::ok, c.valid_male || c.valid_female) << show(c.value);
    }
}

TEST(EvaluateSubject, OtherEthnicCodesAreTheReferenceGroup) {
    const auto reference = evaluate_subject({40, 2, 163, 1, 3, 3.6, 0.83}).results.values();
    const double as_reference[] = {1, 1.99, 0, 6, -2, 2147483648.0, 1e300, -1e300, inf, nan, 0x1p1023};
    for (double v : as_reference) {
        EXPECT_EQ(evaluate_subject({40, 2, 163, v, 3, 3.6, 0.83}).results.values(), reference) << show(v);
    }
    // 5.5 is group 5, and each of 2..5 differs from the reference group.
    const auto group5 = evaluate_subject({40, 2, 163, 5, 3, 3.6, 0.83}).results.values();
    EXPECT_EQ(evaluate_subject({40, 2, 163, 5.5, 3, 3.6, 0.83}).results.values(), group5);
    for (double code : {2.0, 3.0, 4.0, 5.0}) {
        EXPECT_NE(evaluate_subject({40, 2, 163, code, 3, 3.6, 0.83}).results.values(), reference) << code;
    }
    const auto g = tarvik::decode_groups(4.2);
    EXPECT_EQ(g.african_american + g.ne_asian + g.se_asian + g.other_mixed, 1);
    EXPECT_EQ(g.se_asian, 1);
}

TEST(EvaluateSubject, AgesBelowThreeGiveNoResults) {
    const double ages[] = {2.99, std::nextafter(3.0, 0.0), 0.0, -5.0, -inf};
    for (double age : ages) {
        EXPECT_EQ(evaluate_subject({age, 1, 100, 1, 1, 1.2, 0.85}).status, evaluation_status::age_below_3)
            << show(age);
    }
    EXPECT_EQ(evaluate_subject({3.0, 1, 100, 1, 1, 1.2, 0.85}).status, evaluation_status::ok);
    // An invalid sex code takes precedence: it is decided first.
    EXPECT_EQ(evaluate_subject({2.0, 3, 100, 1, 1, 1.2, 0.85}).status, evaluation_status::invalid_sex);
}

TEST(EvaluateSubject, AnAgeThatIsNotANumberGivesNaNResults) {
    const auto e = evaluate_subject({nan, 1, 170, 1, 3, 4, 0.75});
    ASSERT_EQ(e.status, evaluation_status::ok);
    for (double v : e.results.values()) EXPECT_TRUE(std::isnan(v)) << show(v);
}

TEST(DeriveResult, ObservedEqualToPredictedHasZScoreZero) {
    for (const auto& ex : worked_examples) {
        const auto first = evaluate_subject(ex.in).results;
        subject_inputs at_median = ex.in;
        at_median.fev1 = first[measure::fev1].predicted;
        at_median.fvc = first[measure::fvc].predicted;
        at_median.fev1_fvc = first[measure::fev1_fvc].predicted;
        const auto r = evaluate_subject(at_median).results;
        for (auto m : {measure::fev1, measure::fvc, measure::fev1_fvc}) {
            EXPECT_EQ(r[m].z_score, 0.0) << ex.name << " measure " << static_cast<int>(m);
        }
    }
}

TEST(DeriveResult, NonPositiveObservedValues) {
    const tarvik::lms_params p{1.1, 3.0, 0.12};
    // Observed 0: (0 - 1) / (L x S).
    EXPECT_EQ(tarvik::derive_result(p, 0.0).z_score, -1.0 / (1.1 * 0.12));
    EXPECT_TRUE(std::isnan(tarvik::derive_result(p, -1.0).z_score));
    // limit_z x L x S of exactly 1 gives a lower limit of 0.
    const tarvik::lms_params edge{1.0, 2.0, 1.0 / tarvik::limit_z};
    if (tarvik::limit_z * edge.l * edge.s == 1.0) {
        EXPECT_EQ(tarvik::derive_result(edge, 1.0).lln, 0.0);
    }
}

// L depends on age only in male FEV1, male FEV1/FVC and female FEV1/FVC.
TEST(ComputeLms, LIsConstantExactlyWhereTheEquationHasNoAgeTerm) {
    using tarvik::sex;
    struct l_case {
        sex s;
        measure m;
        bool varies;
        double constant;
    };
    const l_case cases[] = {
        {sex::male, measure::fev1, true, 0},       {sex::male, measure::fvc, false, 0.9481},
        {sex::male, measure::fev1_fvc, true, 0},   {sex::female, measure::fev1, false, 1.154},
        {sex::female, measure::fvc, false, 0.8236}, {sex::female, measure::fev1_fvc, true, 0},
    };
    const tarvik::group_flags none{0, 0, 0, 0};
    for (const auto& c : cases) {
        const auto& eq = tarvik::equation_for(c.s, c.m);
        const double at10 = tarvik::compute_lms(eq, 10.0, 140, none, tarvik::find_age_bracket(10.0)).l;
        const double at60 = tarvik::compute_lms(eq, 60.0, 170, none, tarvik::find_age_bracket(60.0)).l;
        EXPECT_EQ(at10 != at60, c.varies) << static_cast<int>(c.s) << "/" << static_cast<int>(c.m);
        if (!c.varies) {
            EXPECT_EQ(at10, c.constant);
        }
    }
}

// A plausible standing height for an age, in centimetres, for the property
// sweep below.
double typical_height(double age, tarvik::sex s) {
    const double adult = s == tarvik::sex::male ? 176.0 : 163.0;
    if (age >= 18) return adult - (age > 50 ? (age - 50) * 0.1 : 0.0);
    return 95.0 + (adult - 95.0) * (age - 3.0) / 15.0;
}

TEST(EvaluateSubject, LimitsBracketThePredictionAcrossTheWholeGrid) {
    for (int k = 0; k < tarvik::age_grid_rows; ++k) {
        const double age = tarvik::age_grid.age[k];
        for (double sex_value : {1.0, 2.0}) {
            const auto s = sex_value == 1.0 ? tarvik::sex::male : tarvik::sex::female;
            for (double group = 1; group <= 5; ++group) {
                const auto e = evaluate_subject({age, sex_value, typical_height(age, s), group, 2, 2.5, 0.8});
                ASSERT_EQ(e.status, evaluation_status::ok);
                for (auto m : {measure::fev1, measure::fvc, measure::fev1_fvc}) {
                    const auto& r = e.results[m];
                    EXPECT_TRUE(r.lln < r.predicted && r.predicted < r.uln)
                        << "age " << age << " sex " << sex_value << " group " << group << " measure "
                        << static_cast<int>(m) << ": " << r.lln << " " << r.predicted << " " << r.uln;
                }
            }
        }
    }
}

}  // namespace
