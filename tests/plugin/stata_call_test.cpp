// stata_call through an in-process host: the pass over the dataset, the
// failure statuses and the handling of the host's missing values.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "float_format.h"
#include "stplugin.h"
#include "tarvik_reference.h"
#include "layout_expect.h"
#include "test_host.h"

// Runs stata_call against an in-process host that logs each cell read and stored, and checks what
// a pass over the dataset leaves in the cells. Every test puts observations in the host, calls the
// module, then inspects cells, logs and return status. An observation takes variables 1 to 7 as
// inputs and 8 to 19 as results, four per measure. Expected results come from the library's own
// evaluation under the same equations, so the tests check the hosted pass and not the equations
// themselves.
extern "C" ST_retcode stata_call(int argc, char* argv[]);

namespace {

using tarvik::testing::cell_event;
using tarvik::testing::show;
using tarvik::testing::test_host;
using inputs = std::array<double, 7>;

constexpr double miss = SV_missval;
// The next double above 2^1023, the host's plain missing value. Missing values are thus ordinary
// finite numbers, and a test for equality with miss alone would take this one for a measurement.
constexpr double extended_miss = 0x1.0000000000001p1023;  // one of the host's .a ... .z

// The order is age, sex, height, ethnic group, FEV1, FVC, FEV1/FVC, matching variables 1 to 7.
const inputs male_40 = {40.0, 1, 175, 1, 4.0, 5.0, 0.8};
const inputs female_40_1 = {40.1, 2, 163, 2, 3.0, 3.6, 0.83};
const inputs male_94_9 = {94.9, 1, 170, 1, 2.5, 3.4, 0.73};

struct HostedCall : ::testing::Test {
    test_host host;
    void SetUp() override {
        tarvik::testing::current_host = &host;
        // pginit hands the module the table of host services, so it has to run before any
        // stata_call.
        ASSERT_EQ(pginit(&tarvik::testing::test_services), 3);
    }
    // The host is a member of the fixture and dies with it, so the global pointer must not outlive
    // the test.
    void TearDown() override { tarvik::testing::current_host = nullptr; }
    // With no arguments the module uses its default layout, whose results expect_results_of checks
    // against the 2012 equations.
    ST_retcode call() { return stata_call(0, nullptr); }

    // The twelve stored results of an observation against evaluate_subject.
    void expect_results_of(int obs, const inputs& in,
                           const tarvik::equation_set& equations = tarvik::equations_2012) {
        const tarvik::layout::call_layout l{&equations, tarvik::default_selection(equations), false};
        const auto want = tarvik::testing::expected_results(l, {in.begin(), in.end()});
        ASSERT_EQ(want.size(), 12u);
        for (int j = 0; j < 12; ++j) {
            ASSERT_TRUE(want[static_cast<std::size_t>(j)].has_value()) << "obs " << obs;
            // Exact equality is meant: the call must store the very doubles the library computes,
            // with no rounding on the way. Result j is in variable 8 + j, so j = 5 is variable 13,
            // the z-score of FVC.
            EXPECT_EQ(host.at(8 + j, obs), *want[static_cast<std::size_t>(j)])
                << "obs " << obs << " var " << 8 + j << ": " << show(host.at(8 + j, obs));
        }
    }
    int stores_for(int obs) const {
        int n = 0;
        for (const auto& s : host.stores) n += s.obs == obs;
        return n;
    }
};

TEST_F(HostedCall, StoresTheResultsOfEveryObservationInOrder) {
    host.add(male_40);
    host.add(female_40_1);
    host.add(male_94_9);
    ASSERT_EQ(call(), 0);
    expect_results_of(1, male_40);
    expect_results_of(2, female_40_1);
    expect_results_of(3, male_94_9);
    // Seven reads of variables 1..7, then twelve stores of 8..19, per observation.
    ASSERT_EQ(host.reads.size(), 21u);
    ASSERT_EQ(host.stores.size(), 36u);
    for (std::size_t i = 0; i < host.reads.size(); ++i) {
        // Read 9, for example, must be observation 2 (9 / 7 + 1), variable 3 (9 % 7 + 1). Reads
        // and stores are logged apart, so how the two interleave is left open.
        EXPECT_EQ(host.reads[i].obs, static_cast<int>(i / 7) + 1);
        EXPECT_EQ(host.reads[i].var, static_cast<int>(i % 7) + 1);
    }
    for (std::size_t i = 0; i < host.stores.size(); ++i) {
        EXPECT_EQ(host.stores[i].obs, static_cast<int>(i / 12) + 1);
        EXPECT_EQ(host.stores[i].var, static_cast<int>(i % 12) + 8);
    }
}

TEST_F(HostedCall, ZeroOrNegativeObservationCountsDoNothing) {
    for (int n : {0, -1, -2147483647}) {
        host.reported_nobs = n;
        EXPECT_EQ(call(), 0) << n;
        EXPECT_TRUE(host.reads.empty()) << n;
        EXPECT_TRUE(host.stores.empty()) << n;
    }
}

// Observations without results get no store at all: their cells keep what
// they held before the call.
struct no_result_case {
    const char* why;
    inputs in;
};

TEST_F(HostedCall, ObservationsWithoutResultsAreLeftUntouched) {
    const no_result_case cases[] = {
        {"sex 3", {40, 3, 170, 1, 3, 4, 0.75}},
        {"sex missing", {40, miss, 170, 1, 3, 4, 0.75}},
        {"sex .a", {40, extended_miss, 170, 1, 3, 4, 0.75}},
        {"age missing", {miss, 1, 170, 1, 3, 4, 0.75}},
        {"age .a", {extended_miss, 1, 170, 1, 3, 4, 0.75}},
        {"height missing", {40, 1, miss, 1, 3, 4, 0.75}},
        {"age below 3", {2.5, 2, 90, 1, 1, 1.1, 0.9}},
        {"height 0", {40, 1, 0, 1, 3, 4, 0.75}},
        {"height -99", {40, 2, -99, 1, 3, 4, 0.75}},
        {"age NaN", {std::numeric_limits<double>::quiet_NaN(), 1, 170, 1, 3, 4, 0.75}},
    };
    // argv takes char*, which a string literal does not convert to, hence the writable array.
    char arg_2022[] = "2022";
    char* argv_2022[] = {arg_2022, nullptr};
    for (const tarvik::equation_set* set : {&tarvik::equations_2012, &tarvik::equations_2022}) {
        const bool use_2022 = set == &tarvik::equations_2022;
        for (const auto& c : cases) {
            // Assigning a fresh host empties rows and logs but keeps the object's address, so
            // current_host stays valid.
            host = test_host{};
            host.add(male_40);
            // 123 fills the result cells beforehand, so even a store of missing would show. The
            // valid observations on either side prove that the pass goes on after a skipped one.
            host.add(c.in, 123.0);
            host.add(female_40_1);
            ASSERT_EQ(use_2022 ? stata_call(1, argv_2022) : call(), 0) << c.why;
            expect_results_of(1, male_40, *set);
            expect_results_of(3, female_40_1, *set);
            EXPECT_EQ(stores_for(2), 0) << set->name << ": " << c.why;
            for (int var = 8; var <= 19; ++var) EXPECT_EQ(host.at(var, 2), 123.0) << set->name << ": " << c.why;
        }
    }
}

TEST_F(HostedCall, AMissingMeasuredValueGivesAMissingZScoreOnly) {
    const tarvik::layout::call_layout l = tarvik::layout::default_layout();
    const auto reference = tarvik::testing::expected_results(l, {40, 1, 175, 1, 4.0, 5.0, 0.8});
    // For each measure in turn, the measured value missing (. or .a).
    for (int m = 0; m < 3; ++m) {
        for (double missing : {miss, extended_miss}) {
            host = test_host{};
            inputs in = male_40;
            in[static_cast<std::size_t>(4 + m)] = missing;
            host.add(in);
            ASSERT_EQ(call(), 0);
            EXPECT_EQ(stores_for(1), 12);
            for (int j = 0; j < 12; ++j) {
                // The z-score is the second of a measure's four results: for m = 1 it is j = 5. It
                // is stored as plain missing even when the input was .a, while the other eleven
                // results must not change, since they do not depend on this measured value.
                const double want = j == 4 * m + 1 ? miss : *reference[static_cast<std::size_t>(j)];
                EXPECT_EQ(host.at(8 + j, 1), want) << "measure " << m << " result " << j;
            }
        }
    }
}

TEST_F(HostedCall, AMissingEthnicGroupIsTheReferenceGroup) {
    host.add({40, 1, 175, miss, 4.0, 5.0, 0.8});
    ASSERT_EQ(call(), 0);
    // male_40 differs from the input above only in its ethnic group, 1, so equal results show that
    // missing is treated as group 1.
    expect_results_of(1, male_40);
}

TEST_F(HostedCall, ResultsThatAreNotFiniteAreStoredAsMissing) {
    // A negative measured value gives a NaN z-score; an absurdly large one an
    // infinite z-score (its power overflows); an age that is not a number
    // gives no results at all.
    host.add({40, 1, 175, 1, -1.0, 5.0, 0.8});
    host.add({40, 1, 175, 1, 1e300, 5.0, 0.8});
    host.add({std::numeric_limits<double>::quiet_NaN(), 1, 175, 1, 4.0, 5.0, 0.8});
    ASSERT_EQ(call(), 0);
    EXPECT_EQ(host.at(9, 1), miss);
    EXPECT_TRUE(std::isfinite(host.at(8, 1)));
    for (const cell_event& s : host.stores) {
        // A stored missing value passes this check, being a finite double; only a NaN or an
        // infinity reaching the host fails it.
        EXPECT_TRUE(std::isfinite(s.value)) << "var " << s.var << " obs " << s.obs << ": " << show(s.value);
    }
    EXPECT_EQ(stores_for(2), 12);
    EXPECT_TRUE(std::isfinite(host.at(8, 2)));
    EXPECT_EQ(host.at(9, 2), miss);
    EXPECT_EQ(stores_for(3), 0);
}

TEST_F(HostedCall, AFailingReadStopsThePassWithItsStatus) {
    for (int failing_var = 1; failing_var <= 7; ++failing_var) {
        host = test_host{};
        for (int i = 0; i < 4; ++i) host.add(male_40, 7.0);
        host.fail_read_var = failing_var;
        // The third of four observations fails, so there are complete observations before it and
        // one after it that must not be touched.
        host.fail_read_obs = 3;
        host.fail_status = 102;
        EXPECT_EQ(call(), 102) << failing_var;
        // Observations read in full before the failure still get all their results; the failing
        // read does not discard them.
        EXPECT_EQ(stores_for(1), 12);
        EXPECT_EQ(stores_for(2), 12);
        EXPECT_EQ(stores_for(3), 0) << failing_var;
        EXPECT_EQ(stores_for(4), 0) << failing_var;
        for (const auto& r : host.reads) EXPECT_LE(r.obs, 3) << failing_var;
    }
}

TEST_F(HostedCall, AFailingStoreStopsThePassWithItsStatus) {
    for (int i = 0; i < 3; ++i) host.add(male_40);
    // Variable 13 is in the middle of the twelve results, so the failing observation is left
    // partly written: what was stored before the failure is not undone.
    host.fail_store_var = 13;
    host.fail_store_obs = 2;
    host.fail_status = 610;
    EXPECT_EQ(call(), 610);
    EXPECT_EQ(stores_for(1), 12);
    EXPECT_EQ(stores_for(2), 5);  // variables 8..12 before 13 failed
    EXPECT_EQ(stores_for(3), 0);
    // The block the failing observation is in was read before any of it
    // was stored (the module reads, evaluates and stores block by block);
    // nothing after the failure is stored.
    for (const auto& r : host.reads) EXPECT_LE(r.obs, 3);
}

}  // namespace
