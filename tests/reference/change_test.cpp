// The change between two tests of one subject (reference/detail/change.h),
// at and around every guard. Expected values are worked by hand from the
// definitions:
//   r   = 0.642 - 0.04 x interval + 0.020 x age_previous
//   ccs = (z - r x z_previous) / sqrt(1 - r^2), for age_previous in [6, 18),
//         interval in [0.25, 5], r < 1; decline below -1.96, improvement
//         above 1.96
//   FEV1Q = FEV1 / 0.5 (men), / 0.4 (women), from age 18
//   per year = 1000 x (FEV1 - FEV1_previous) / interval, adults at both tests
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "detail/change.h"

namespace {

namespace change = tarvik::change;
using change::ccs_reason;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
double below(double v) { return std::nextafter(v, -inf); }
double above(double v) { return std::nextafter(v, inf); }

// z = 1, z_previous = 0.5 throughout, so that the score is
// (1 - 0.5 r) / sqrt(1 - r^2).
TEST(Change, ConditionalChangeScoreAtEveryGuard) {
    const struct {
        double interval, previous_age;
        ccs_reason want;
        double score;  // when given
        const char* arithmetic;
    } cases[] = {
        {1.0, 6.0, ccs_reason::given, 0.9235531345295737,
         "r = 0.642 - 0.04 + 0.12 = 0.722; (1 - 0.361) / sqrt(1 - 0.521284) = 0.639 / 0.6918930"},
        {1.0, below(6.0), ccs_reason::age_below, nan, "the youngest age is 6, in"},
        {1.0, 17.999999, ccs_reason::given, 1.9007541803629788,
         "r = 0.642 - 0.04 + 0.35999998 = 0.96199998; 0.51900001 / sqrt(1 - 0.925443961...) = 0.519 / 0.27305"},
        {1.0, below(18.0), ccs_reason::given, nan, "just below 18 is in (r about 0.962)"},
        {1.0, 18.0, ccs_reason::age_above, nan, "18 is out"},
        {1.0, 40.0, ccs_reason::age_above, nan, "adults are out"},
        {0.25, 10.0, ccs_reason::given, 1.0526778179860798,
         "r = 0.642 - 0.01 + 0.2 = 0.832; 0.584 / sqrt(1 - 0.692224) = 0.584 / 0.5547757"},
        {below(0.25), 10.0, ccs_reason::interval_below, nan, "the shortest interval is 0.25, in"},
        {5.0, 10.0, ccs_reason::given, 0.8856083131129655,
         "r = 0.642 - 0.2 + 0.2 = 0.642; 0.679 / sqrt(1 - 0.412164) = 0.679 / 0.7666988"},
        {above(5.0), 10.0, ccs_reason::interval_above, nan, "the longest interval is 5, in"},
        {1.0, nan, ccs_reason::age_missing, nan, "no age at the previous test"},
        {nan, 10.0, ccs_reason::interval_missing, nan, "no interval"},
    };
    for (const auto& c : cases) {
        const change::ccs_outcome got = change::conditional_change_score(1.0, 0.5, c.interval, c.previous_age);
        EXPECT_EQ(got.reason, c.want) << c.arithmetic;
        if (c.want != ccs_reason::given) {
            EXPECT_TRUE(std::isnan(got.score)) << c.arithmetic;
        } else if (!std::isnan(c.score)) {
            EXPECT_NEAR(got.score, c.score, 1e-12) << c.arithmetic;
        } else {
            EXPECT_TRUE(std::isfinite(got.score)) << c.arithmetic;
        }
    }
    // The guards come before the z-scores: a missing z-score is the reason
    // only inside the range.
    EXPECT_EQ(change::conditional_change_score(nan, 0.5, 1.0, 10.0).reason, ccs_reason::z_missing);
    EXPECT_EQ(change::conditional_change_score(1.0, nan, 1.0, 10.0).reason, ccs_reason::z_missing);
    EXPECT_EQ(change::conditional_change_score(nan, 0.5, 1.0, 40.0).reason, ccs_reason::age_above);
    // A large decline: z from 1.0 to -1.5 over 0.25 years at 17.5:
    // r = 0.642 - 0.01 + 0.35 = 0.982; (-1.5 - 0.982) / sqrt(1 - 0.964324)
    // = -2.482 / 0.1888809 = -13.1405547.
    EXPECT_NEAR(change::conditional_change_score(-1.5, 1.0, 0.25, 17.5).score, -13.14055473408894, 1e-10);
}

TEST(Change, TheCorrelationAtOne) {
    // Inside the range of ages and intervals r stays below 1 (at most
    // 0.642 - 0.01 + 0.36 = 0.992); the score from r itself is refused at 1
    // and beyond, and at -1.
    EXPECT_NEAR(change::ccs_correlation(0.25, 17.999), 0.642 - 0.01 + 0.35998, 1e-12);
    const struct {
        double r;
        ccs_reason want;
    } cases[] = {
        {1.0, ccs_reason::correlation_at_1}, {above(1.0), ccs_reason::correlation_at_1},
        {1.5, ccs_reason::correlation_at_1}, {-1.0, ccs_reason::correlation_at_1},
        {nan, ccs_reason::correlation_at_1}, {below(1.0), ccs_reason::given},
        {0.0, ccs_reason::given},
    };
    for (const auto& c : cases) {
        const auto got = change::ccs_with_correlation(1.0, 0.5, c.r);
        EXPECT_EQ(got.reason, c.want) << "r = " << c.r;
        EXPECT_EQ(std::isfinite(got.score), c.want == ccs_reason::given) << "r = " << c.r;
    }
    // r = 0: the score is z itself.
    EXPECT_EQ(change::ccs_with_correlation(-0.7, 2.0, 0.0).score, -0.7);
}

TEST(Change, WhatTheScoreShows) {
    const struct {
        double ccs;
        std::optional<change::ccs_change> want;
    } cases[] = {
        {-1.96, change::ccs_change::none},        {below(-1.96), change::ccs_change::decline},
        {-5.0, change::ccs_change::decline},      {0.0, change::ccs_change::none},
        {1.96, change::ccs_change::none},         {above(1.96), change::ccs_change::improvement},
        {nan, std::nullopt},                      {inf, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(change::ccs_change_of(c.ccs), c.want) << c.ccs;
    // Codes and words: -1 decline, 0 none, 1 improvement.
    EXPECT_EQ(change::ccs_change_words[static_cast<int>(change::ccs_change::decline) + 1], "decline");
    EXPECT_EQ(change::ccs_change_words[static_cast<int>(change::ccs_change::improvement) + 1], "improvement");
}

TEST(Change, Fev1QForMenAndWomen) {
    const struct {
        double fev1, sex, age, want;
    } cases[] = {
        {3.0, 1, 18.0, 6.0},          // 3.0 / 0.5
        {3.0, 2, 18.0, 7.5},          // 3.0 / 0.4
        {2.2, 1.9, 65.0, 4.4},        // sex rounded down: male; 2.2 / 0.5
        {1.0, 2, 80.0, 2.5},          // 1.0 / 0.4
        {3.0, 1, below(18.0), nan},   // a child
        {3.0, 3, 40.0, nan},          // no sex
        {3.0, nan, 40.0, nan},
        {nan, 1, 40.0, nan},
        {3.0, 1, nan, nan},
    };
    for (const auto& c : cases) {
        const double got = change::fev1q(c.fev1, c.sex, c.age);
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << c.fev1 << " " << c.sex << " " << c.age;
        else
            EXPECT_DOUBLE_EQ(got, c.want) << c.fev1 << " " << c.sex << " " << c.age;
    }
}

TEST(Change, PerYearForAdultsOnly) {
    const struct {
        double fev1, previous, interval, age, previous_age, want;
        const char* arithmetic;
    } cases[] = {
        {2.95, 3.0, 2.0, 42, 40, -25.0, "1000 x -0.05 / 2"},
        {3.1, 3.0, 0.5, 30, 29.5, 200.0, "1000 x 0.1 / 0.5"},
        {3.0, 3.0, 1.0, 18, 18 - 1.0, nan, "17 at the previous test"},
        {3.0, 2.9, 1.0, 19, 18, 100.0, "18 at the previous test is an adult: 1000 x 0.1 / 1"},
        {3.0, 2.9, 1.0, 19, below(18.0), nan, "just below 18 is not"},
        {nan, 2.9, 1.0, 40, 39, nan, "a FEV1 missing"},
        {3.0, 2.9, 0.0, 40, 40, nan, "no interval"},
    };
    for (const auto& c : cases) {
        const double got = change::fev1_ml_per_year(c.fev1, c.previous, c.interval, c.age, c.previous_age);
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << c.arithmetic;
        else
            EXPECT_NEAR(got, c.want, 1e-9) << c.arithmetic;
    }
    // FEV1Q 6.0 to 5.9 over 2 years: -0.05 a year.
    EXPECT_NEAR(change::fev1q_per_year(5.9, 6.0, 2.0, 50, 48), -0.05, 1e-12);
    EXPECT_TRUE(std::isnan(change::fev1q_per_year(5.9, 6.0, 2.0, 19, 17)));
}

TEST(Change, IntervalsAndZChanges) {
    EXPECT_EQ(change::interval_from_dates(365.25, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(change::interval_from_dates(22000.0 + 730.0, 22000.0), 730.0 / 365.25);  // 1.99863...
    EXPECT_EQ(change::interval_from_ages(10.5, 10.0), 0.5);
    EXPECT_TRUE(std::isnan(change::interval_from_dates(nan, 0.0)));
    EXPECT_TRUE(std::isnan(change::interval_from_ages(10.0, nan)));
    EXPECT_EQ(change::z_change(-1.25, 0.5), -1.75);
    EXPECT_TRUE(std::isnan(change::z_change(nan, 0.5)));
    EXPECT_TRUE(std::isnan(change::z_change(1.0, inf)));
}

}  // namespace
