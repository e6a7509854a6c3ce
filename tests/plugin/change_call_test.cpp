// The module's change call through an in-process host: each test compared
// with the same id's previous one, over observations the host has sorted by
// id and time; what it refuses before storing anything. The z-scores are
// put in the host as an earlier call would have stored them, so every
// expected value is a hand computation from them (written beside each).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "stplugin.h"
#include "module_fixture.h"
#include "test_host.h"

namespace {

using tarvik::testing::test_host;

constexpr double miss = SV_missval;

struct ChangeCall : tarvik::testing::module_test {
    void SetUp() override {
        module_test::SetUp();
        // id, observation, age sex height ethnic fev1 (the 2022 call's
        // inputs), fev1_pred fev1_z fev1_lln fev1_uln, then the seven change
        // results: change_interval fev1_dz fev1_ccs fev1_ccs_change fev1q
        // fev1_ml_per_year fev1q_per_year.
        host.variable_count = 18;
    }
    static ST_retcode call(std::vector<std::string> args) { return call_words(std::move(args)); }
    // A test: its id, observation number, age, sex, FEV1 (litres) and FEV1 z.
    void add(double id, double obs, double age, double sex, double fev1, double z) {
        host.add_values(std::array<double, 11>{id, obs, age, sex, 170, miss, fev1, 3.5, z, 2.8, 4.2}, miss);
    }
    double change(int obs, int column) const { return host.at(12 + column, obs); }
    enum { interval, dz, ccs, ccs_change, fev1q, ml_per_year, fev1q_per_year };
};

TEST_F(ChangeCall, ComparesEachTestWithTheSameIdsPrevious) {
    add(1, 4, 10, 2, 2.0, -1.0);
    add(1, 1, 12, 2, 2.3, -2.5);
    add(2, 3, 40, 1, 4.0, 0.1);
    add(2, 2, 45, 1, 3.8, -0.3);
    add(3, 5, miss, 1, 3.0, 0.0);  // no age: no time
    ASSERT_EQ(call({"change", "stata", "set", "2022", "fev1"}), 0) << host.local("tarvik_error");
    EXPECT_EQ(host.local("tarvik_compared"), "2");
    // The first tests: no change, fev1q only for the adult (4.0 / 0.5).
    for (int c : {interval, dz, ccs, ccs_change, ml_per_year, fev1q_per_year}) {
        EXPECT_EQ(change(1, c), miss) << c;
        EXPECT_EQ(change(3, c), miss) << c;
    }
    EXPECT_EQ(change(1, fev1q), miss);  // a child
    EXPECT_DOUBLE_EQ(change(3, fev1q), 8.0);
    // The girl, 10 then 12 years: interval 2, dz -2.5 - -1.0 = -1.5;
    // r = 0.642 - 0.04 x 2 + 0.020 x 10 = 0.762, ccs = (-2.5 - 0.762 x -1.0) /
    // sqrt(1 - 0.762^2) = -2.6838506305170586 (python3: math), a decline.
    EXPECT_DOUBLE_EQ(change(2, interval), 2.0);
    EXPECT_DOUBLE_EQ(change(2, dz), -1.5);
    EXPECT_NEAR(change(2, ccs), -2.6838506305170586, 1e-12);
    EXPECT_EQ(change(2, ccs_change), -1.0);
    EXPECT_EQ(change(2, fev1q), miss);
    EXPECT_EQ(change(2, ml_per_year), miss);
    // The man, 40 then 45: 1000 x (3.8 - 4.0) / 5 = -40 mL a year; FEV1Q 8.0
    // then 7.6, -0.08 a year; no ccs (an adult).
    EXPECT_DOUBLE_EQ(change(4, interval), 5.0);
    EXPECT_NEAR(change(4, dz), -0.4, 1e-15);
    EXPECT_EQ(change(4, ccs), miss);
    EXPECT_NEAR(change(4, ml_per_year), -40.0, 1e-9);
    EXPECT_DOUBLE_EQ(change(4, fev1q), 7.6);
    EXPECT_NEAR(change(4, fev1q_per_year), -0.08, 1e-12);
    // No age: no time, nothing compared; and no fev1q, which is an adult's.
    EXPECT_EQ(change(5, interval), miss);
    EXPECT_EQ(change(5, fev1q), miss);
}

// The guards of the score, each at its edge: previous age 6 (in) and just
// below (out), 18 (out) and just below (in), intervals 0.25 and 5 (in) and
// just beyond (out).
TEST_F(ChangeCall, GivesTheScoreOnlyWhereItWasDerived) {
    const double below6 = std::nextafter(6.0, 0.0), below18 = std::nextafter(18.0, 0.0);
    const struct {
        double age, interval;
        bool given;
    } cases[] = {
        {6.0, 1.0, true},   {below6, 1.0, false}, {below18, 1.0, true}, {18.0, 1.0, false},
        {10.0, 0.25, true}, {10.0, 0.2499, false}, {10.0, 5.0, true},   {10.0, 5.0001, false},
    };
    int id = 0, obs = 0;
    for (const auto& c : cases) {
        ++id;
        add(id, ++obs, c.age, 1, 2.0, -1.0);
        add(id, ++obs, c.age + c.interval, 1, 2.1, -0.5);
    }
    ASSERT_EQ(call({"change", "stata", "set", "2022", "fev1"}), 0) << host.local("tarvik_error");
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const int second = static_cast<int>(2 * k + 2);
        EXPECT_EQ(std::isfinite(change(second, ccs)) && change(second, ccs) != miss, cases[k].given)
            << "previous age " << cases[k].age << ", interval " << cases[k].interval;
    }
}

// Two tests of one id at one time, and a test before the birth: refused,
// naming the id and the user's observations, nothing stored.
TEST_F(ChangeCall, RefusesWhatCannotBeOrdered) {
    add(7, 1, 30, 1, 4.0, 0.0);
    add(8, 3, 40, 1, 4.0, 0.0);
    add(8, 2, 40, 1, 3.9, 0.1);
    EXPECT_EQ(call({"change", "stata", "set", "2022", "fev1"}), 459);
    EXPECT_NE(host.local("tarvik_error").find("id 8 has two tests at the same time, age 40 (observations 3 and 2)"),
              std::string::npos)
        << host.local("tarvik_error");
    EXPECT_TRUE(host.stores.empty());

    // With dates: id, observation, test date, birth date, then the inputs.
    host = test_host{};
    host.variable_count = 20;
    host.add_values(std::array<double, 13>{5, 9, 21000, 21500, 40, 1, 170, miss, 4.0, 3.5, 0.0, 2.8, 4.2}, miss);
    EXPECT_EQ(call({"change", "dates", "stata", "set", "2022", "fev1"}), 459);
    EXPECT_NE(host.local("tarvik_error").find("observation 9, id 5: the test date is before the birth date"),
              std::string::npos)
        << host.local("tarvik_error");
    EXPECT_TRUE(host.stores.empty());
    host.macros.clear();
    EXPECT_EQ(call({"change", "stata", "set", "2022", "tlc"}), 198);
    EXPECT_NE(host.local("tarvik_error").find("change [idtext]"), std::string::npos);
}

// A string id, read through the host's string service, its spaces around
// ignored.
TEST_F(ChangeCall, ComparesTestsOfAStringId) {
    add(0, 1, 40, 1, 4.0, 0.1);
    add(0, 2, 45, 1, 3.8, -0.3);
    host.texts[{1, 1}] = "A-17";
    host.texts[{1, 2}] = " A-17 ";
    ASSERT_EQ(call({"change", "idtext", "stata", "set", "2022", "fev1"}), 0) << host.local("tarvik_error");
    EXPECT_DOUBLE_EQ(change(2, interval), 5.0);
}

}  // namespace
