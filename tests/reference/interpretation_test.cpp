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

// The definitions are constant expressions: usable in the module's tables
// and checked by the compiler.
static_assert(tarvik::grade_of(-2.5) == grade::mild);
static_assert(tarvik::pattern_of(0.0, 0.0, -2.0) == pattern::obstruction);
static_assert(!tarvik::bronchodilator_response(10.0, 10.0).value());

}  // namespace
