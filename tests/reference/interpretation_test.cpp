// The grade of a z-score, the spirometric pattern and the bronchodilator
// response, at and around every boundary. The expected values are read off
// the definitions as the 2022 technical standard on interpreting
// lung-function tests frames them, with this project's exact boundaries:
// normal z >= -1.644853627, mild -2.5 <= z < -1.644853627, moderate
// -4 <= z < -2.5, severe z < -4; "low" is z < -1.644853627; a response is a
// change above 10 % of predicted in FEV1 or FVC.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <array>
#include <optional>

#include "tarvik_reference.h"

namespace {

using tarvik::grade;
using tarvik::pattern;

constexpr double zc = 1.644853627;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

double below(double v) { return std::nextafter(v, -inf); }
double above(double v) { return std::nextafter(v, inf); }

// Each value is its own case, so that the boundaries' neighbouring doubles
// are the closest values on either side.
TEST(Interpretation, GradesAtAndAroundEveryBoundary) {
    const struct {
        double z;
        std::optional<grade> want;
    } cases[] = {
        {3.0, grade::normal},
        {0.0, grade::normal},
        {-0.0, grade::normal},
        {above(-zc), grade::normal},
        {-zc, grade::normal},  // the lower limit of normal itself is normal
        {below(-zc), grade::mild},
        {-1.65, grade::mild},  // the standard's "-1.65" lies inside mild either way
        {above(-2.5), grade::mild},
        {-2.5, grade::mild},
        {below(-2.5), grade::moderate},
        {-2.51, grade::moderate},
        {above(-4.0), grade::moderate},
        {-4.0, grade::moderate},
        {below(-4.0), grade::severe},
        {-4.05, grade::severe},  // in the standard's gap between -4.0 and -4.1
        {-12.0, grade::severe},
        // No grade where there is no z-score: NaN, and the infinities the
        // module stores as missing.
        {nan, std::nullopt},
        {-inf, std::nullopt},
        {inf, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = tarvik::grade_of(c.z);
        EXPECT_EQ(got, c.want) << "z = " << c.z << " (" << std::hexfloat << c.z << std::defaultfloat << ")";
    }
    // Codes and words.
    EXPECT_EQ(static_cast<int>(grade::normal), 0);
    EXPECT_EQ(static_cast<int>(grade::severe), 3);
    EXPECT_EQ(tarvik::grade_words[static_cast<int>(grade::moderate)], "moderate");
}

TEST(Interpretation, EveryPatternFromItsZScores) {
    const double low = below(-zc), not_low = -zc;  // the closest values on either side
    const struct {
        double fev1, fvc, ratio;
        std::optional<pattern> want;
    } cases[] = {
        {0.2, -0.4, 0.1, pattern::normal},
        {not_low, not_low, not_low, pattern::normal},
        {-1.0, 0.5, low, pattern::obstruction},
        {-3.0, not_low, -3.0, pattern::obstruction},
        {-3.0, low, -2.0, pattern::obstruction_low_fvc},
        {0.5, -5.0, low, pattern::obstruction_low_fvc},  // FEV1 not low, both others low
        {low, 0.3, not_low, pattern::prism},
        {-3.0, low, 0.5, pattern::prism},  // FEV1 low and FVC low with a preserved ratio
        {not_low, low, 1.0, pattern::low_fvc},
        {0.0, -2.2, 0.8, pattern::low_fvc},
        // Missing when any of the three is.
        {nan, 0.0, 0.0, std::nullopt},
        {0.0, nan, -3.0, std::nullopt},
        {-3.0, 0.0, nan, std::nullopt},
        {0.0, -inf, 0.0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarvik::pattern_of(c.fev1, c.fvc, c.ratio), c.want)
            << "z FEV1 " << c.fev1 << ", FVC " << c.fvc << ", FEV1/FVC " << c.ratio;
    EXPECT_EQ(static_cast<int>(pattern::normal), 1);
    EXPECT_EQ(static_cast<int>(pattern::low_fvc), 5);
    EXPECT_EQ(tarvik::pattern_words[static_cast<int>(pattern::obstruction_low_fvc) - 1], "obstruction with low FVC");
    EXPECT_EQ(tarvik::pattern_words[static_cast<int>(pattern::prism) - 1], "PRISm");
}

// Changes chosen so that the arithmetic is exact in binary: 100 x 0.25 / 2.5
// is 10 exactly, which is not above 10.
TEST(Interpretation, TheChangeInPercentOfPredicted) {
    EXPECT_EQ(tarvik::change_percent_predicted(2.0, 2.25, 2.5), 10.0);
    EXPECT_EQ(tarvik::change_percent_predicted(2.0, 2.5, 2.5), 20.0);
    EXPECT_EQ(tarvik::change_percent_predicted(3.0, 2.5, 2.5), -20.0);
    EXPECT_TRUE(std::isnan(tarvik::change_percent_predicted(nan, 2.5, 2.5)));
    EXPECT_TRUE(std::isnan(tarvik::change_percent_predicted(2.0, nan, 2.5)));
}

TEST(Interpretation, TheResponseFromEitherBothNeitherOrMissingChanges) {
    const double just_above = above(10.0);
    const struct {
        double fev1, fvc;
        std::optional<bool> want;
    } cases[] = {
        {12.0, 3.0, true},  // FEV1 alone
        {3.0, 12.0, true},  // FVC alone
        {15.0, 11.0, true},  // both
        {just_above, 10.0, true},
        {10.0, 10.0, false},  // 10 is not above 10
        {4.0, -2.0, false},
        {-30.0, -30.0, false},
        // One unknown: yes if the other is above 10, else unknown.
        {12.0, nan, true},
        {nan, 12.0, true},
        {4.0, nan, std::nullopt},
        {nan, 10.0, std::nullopt},
        {nan, nan, std::nullopt},
        {inf, 2.0, std::nullopt},  // an infinite change is stored as missing: unknown
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarvik::bronchodilator_response(c.fev1, c.fvc), c.want)
            << "FEV1 change " << c.fev1 << ", FVC change " << c.fvc;
    EXPECT_EQ(tarvik::response_words[0], "no");
    EXPECT_EQ(tarvik::response_words[1], "yes");
}

// The flags of one z-score: high is z > ZC (the upper limit of normal itself
// is not high), low is z < -ZC; the lung-volume findings are those flags of
// TLC and RV/TLC.
TEST(Interpretation, HighAndLowFlagsAndTheLungVolumeFindingsAtTheirBoundaries) {
    const struct {
        double z;
        std::optional<bool> high, low;
    } cases[] = {
        {above(zc), true, false},
        {zc, false, false},
        {below(zc), false, false},
        {0.0, false, false},
        {above(-zc), false, false},
        {-zc, false, false},
        {below(-zc), false, true},
        {8.0, true, false},
        {-8.0, false, true},
        {nan, std::nullopt, std::nullopt},
        {inf, std::nullopt, std::nullopt},
        {-inf, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto where = [&] { return ::testing::Message() << "z = " << std::hexfloat << c.z; };
        EXPECT_EQ(tarvik::high_of(c.z), c.high) << where();
        EXPECT_EQ(tarvik::low_of(c.z), c.low) << where();
        EXPECT_EQ(tarvik::restriction_of(c.z), c.low) << where();
        EXPECT_EQ(tarvik::hyperinflation_of(c.z), c.high) << where();
        EXPECT_EQ(tarvik::air_trapping_of(c.z), c.high) << where();
    }
}

// kco_low only for a low TLCO: missing for a TLCO that is not low, whatever
// KCO is, and for a missing z-score of either.
TEST(Interpretation, KcoLowOnlyForALowTransferFactor) {
    const double low = below(-zc), not_low = -zc;
    const struct {
        double tlco, kco;
        std::optional<bool> want;
    } cases[] = {
        {low, low, true},
        {low, not_low, false},
        {-3.0, -4.5, true},
        {-3.0, 0.5, false},
        {-3.0, above(zc), false},  // a high KCO is not low
        {not_low, low, std::nullopt},
        {0.0, -3.0, std::nullopt},
        {2.5, 2.5, std::nullopt},
        {low, nan, std::nullopt},
        {nan, low, std::nullopt},
        {-inf, low, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarvik::kco_low_of(c.tlco, c.kco), c.want) << "z TLCO " << c.tlco << ", KCO " << c.kco;
}

TEST(Interpretation, EveryLungPatternFromSpirometryAndTlc) {
    using tarvik::lung_pattern;
    const double low = below(-zc), not_low = -zc;
    const struct {
        double fev1, fvc, ratio, tlc;
        std::optional<lung_pattern> want;
    } cases[] = {
        {0.0, 0.0, 0.0, 0.0, lung_pattern::normal},
        {not_low, not_low, not_low, not_low, lung_pattern::normal},
        {not_low, not_low, not_low, above(zc), lung_pattern::normal},  // a high TLC is not low
        {-1.0, 0.0, low, not_low, lung_pattern::obstruction},
        {-3.0, -2.0, -3.0, 2.0, lung_pattern::obstruction},  // low FVC, TLC not low: obstruction
        {-3.0, -3.0, low, low, lung_pattern::mixed},
        {0.0, 0.0, low, low, lung_pattern::mixed},
        {-2.0, -2.0, 0.5, low, lung_pattern::restriction},
        {0.0, 0.0, not_low, low, lung_pattern::restriction},  // TLC low alone
        {low, 0.0, not_low, not_low, lung_pattern::non_specific},
        {0.0, low, 0.0, not_low, lung_pattern::non_specific},
        {-3.0, -3.0, 0.0, 0.0, lung_pattern::non_specific},
        // Missing when any of the four is.
        {nan, 0.0, 0.0, 0.0, std::nullopt},
        {0.0, nan, 0.0, 0.0, std::nullopt},
        {0.0, 0.0, nan, 0.0, std::nullopt},
        {0.0, 0.0, low, nan, std::nullopt},
        {0.0, 0.0, 0.0, -inf, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarvik::lung_pattern_of(c.fev1, c.fvc, c.ratio, c.tlc), c.want)
            << "z FEV1 " << c.fev1 << ", FVC " << c.fvc << ", FEV1/FVC " << c.ratio << ", TLC " << c.tlc;
    EXPECT_EQ(tarvik::lung_pattern_words[static_cast<int>(lung_pattern::mixed) - 1], "mixed");
    EXPECT_EQ(tarvik::lung_pattern_words[static_cast<int>(lung_pattern::non_specific) - 1], "non-specific");
}

// The haemoglobin factor, computed by hand from (10.22 + Hb) / (1.7 Hb) for
// men and boys from 15, (9.38 + Hb) / (1.7 Hb) for women and children under
// 15: at Hb 14.6 (men) and 13.4 (women) it is 1; at 10 g/dL, 20.22 / 17 and
// 19.38 / 17; at 20 g/dL, 30.22 / 34 and 29.38 / 34.
TEST(Interpretation, TheHaemoglobinFactorBySexAndAge) {
    const struct {
        double sex, age, hb, want;
    } cases[] = {
        {1, 40, 14.6, 1.0},
        {2, 40, 13.4, 1.0},
        {1, 40, 10.0, 20.22 / 17.0},
        {2, 40, 10.0, 19.38 / 17.0},
        {1, 40, 20.0, 30.22 / 34.0},
        {2, 70, 20.0, 29.38 / 34.0},
        {1, 15.0, 10.0, 20.22 / 17.0},          // a boy of 15: the men's factor
        {1, below(15.0), 10.0, 19.38 / 17.0},   // under 15: the children's
        {2, 15.0, 10.0, 19.38 / 17.0},          // a girl of 15: the women's
        {1.5, 40, 10.0, 20.22 / 17.0},          // sex codes round down
    };
    for (const auto& c : cases)
        EXPECT_NEAR(tarvik::hb_correction_factor(c.sex, c.age, c.hb), c.want, 1e-12)
            << "sex " << c.sex << ", age " << c.age << ", Hb " << c.hb;
    for (const auto& [sex, age, hb] : {std::array{3.0, 40.0, 10.0}, {1.0, nan, 10.0}, {1.0, 40.0, nan},
                                        {1.0, 40.0, 0.0}, {2.0, 40.0, -5.0}, {1.0, 40.0, inf}})
        EXPECT_TRUE(std::isnan(tarvik::hb_correction_factor(sex, age, hb))) << sex << " " << age << " " << hb;
}

// The definitions are constant expressions: usable in the module's tables
// and checked by the compiler.
static_assert(tarvik::grade_of(-2.5) == grade::mild);
static_assert(tarvik::pattern_of(0.0, 0.0, -2.0) == pattern::obstruction);
static_assert(!tarvik::bronchodilator_response(10.0, 10.0).value());

}  // namespace
