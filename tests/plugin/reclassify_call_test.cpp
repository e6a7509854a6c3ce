// The module's reclassification call through an in-process host: the pairs
// of the spirometric pattern and of each measure's low, from a first set's
// interpretation to a second's, counted over the host's selection. The
// z-scores are put in the host; the patterns and counts expected are worked
// out by hand from them (beside each observation).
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

constexpr double miss = SV_missval;
constexpr double zc = 1.644853627;

struct ReclassifyCall : tarvik::testing::module_test {
    void SetUp() override {
        module_test::SetUp();
        host.variable_count = 24;  // 2012's twelve results, then 2022's
    }
    static ST_retcode call(std::vector<std::string> args) { return call_words(std::move(args)); }
    // The z-scores of FEV1, FVC, FEV1/FVC under each set (the second of
    // each measure's four results).
    void add(std::array<double, 3> first, std::array<double, 3> second) {
        std::array<double, 24> row{};
        row.fill(1.0);
        for (std::size_t m = 0; m < 3; ++m) {
            row[m * 4 + 1] = first[m];
            row[12 + m * 4 + 1] = second[m];
        }
        host.add_values(row);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        const int n = std::stoi(host.local("tarvik_nreclassify"));
        for (int i = 1; i <= n; ++i) out.push_back(host.local("tarvik_reclassify" + std::to_string(i)));
        return out;
    }
};

TEST_F(ReclassifyCall, CountsEachPairThatOccurs) {
    add({0, 0, -2}, {0, 0, -1.5});            // obstruction (2) -> normal (1); FEV1/FVC low -> not
    add({-1.7, -1.7, 0}, {-1.6, -1.6, 0});    // PRISm (4) -> normal; FEV1 and FVC low -> not
    add({-zc, 0, 0}, {std::nextafter(-zc, -10.0), 0, 0});  // at -ZC not low: normal -> PRISm; FEV1 not -> low
    add({0, miss, 0}, {0, 0, 0});             // no pattern (0) -> normal; FVC unknown (-1) -> not low
    add({-3, -3, -3}, {-3, -3, -3});          // outside the selection
    host.selected = {true, true, true, true, false};
    ASSERT_EQ(call({"reclassify", "stata", "set", "2012", "set", "2022"}), 0) << host.local("tarvik_error");
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "fev1_low 0 0 2", "fev1_low 0 1 1", "fev1_low 1 0 1",
                           "fvc_low 0 0 2", "fvc_low 1 0 1", "fvc_low -1 0 1",
                           "fev1fvc_low 0 0 3", "fev1fvc_low 1 0 1",
                           "spiro_pattern 1 4 1", "spiro_pattern 2 1 1", "spiro_pattern 4 1 1", "spiro_pattern 0 1 1"}));
}

TEST_F(ReclassifyCall, TakesTwoSpirometrySetsOnly) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"reclassify", "stata", "set", "2012"},
          {"reclassify", "stata", "set", "2012", "set", "2021"},
          {"reclassify", "set", "2012", "set", "2022"},
          {"reclassify", "stata", "set", "2012", "set", "2022", "set", "2012"}}) {
        host.macros.clear();
        EXPECT_EQ(call(args), 198) << args.size();
        EXPECT_NE(host.local("tarvik_error").find("reclassify stata set SET"), std::string::npos);
    }
    EXPECT_TRUE(host.stores.empty());
}

}  // namespace
