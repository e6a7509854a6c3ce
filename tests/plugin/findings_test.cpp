// The results the later option words add, through stata_call: flags (a high
// flag per measure, the lung-volume findings, kco_low), tlcz (the pattern of
// spirometry with TLC, from a TLC z-score the host serves) and hb (the
// transfer factor and KCO corrected for haemoglobin). Where each goes is
// read off the layout's names; the values are checked against hand-written
// expectations or the definitions' rules applied by hand to the stored
// z-scores.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "stplugin.h"
#include "tarvik_reference.h"
#include "test_host.h"
#include "variable_layout.h"

extern "C" ST_retcode stata_call(int argc, char* argv[]);

namespace {

namespace layout = tarvik::layout;
using tarvik::testing::test_host;

constexpr double miss = SV_missval;
constexpr double zc = 1.644853627;
constexpr double inf = std::numeric_limits<double>::infinity();
double below(double v) { return std::nextafter(v, -inf); }
double above(double v) { return std::nextafter(v, inf); }

layout::call_layout parsed(std::vector<std::string> args) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    const auto l = layout::parse_arguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_TRUE(l.has_value());
    return l.value_or(layout::default_layout());
}

std::vector<std::string> names_of(const layout::call_layout& l) {
    std::vector<std::string> names;
    for (int j = 0; j < l.input_count(); ++j) names.push_back(layout::input_name(l, j));
    for (int k = 0; k < l.output_count(); ++k) names.push_back(layout::result_name(l, k));
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : " ") + n;
    return s;
}

TEST(LaterOptions, LayOutTheirInputsAndResults) {
    const struct {
        std::vector<std::string> args;
        const char* names;
    } cases[] = {
        {{"2021", "tlc", "rvtlc", "interpret", "flags"},
         "age sex height ethnic tlc rvtlc tlc_pred tlc_z tlc_lln tlc_uln tlc_grade tlc_high rvtlc_pred rvtlc_z "
         "rvtlc_lln rvtlc_uln rvtlc_grade rvtlc_high restriction hyperinflation air_trapping"},
        {{"2021", "frc", "interpret", "flags", "pctpred"},
         "age sex height ethnic frc frc_pred frc_z frc_lln frc_uln frc_pctpred frc_grade frc_high"},
        {{"2022", "interpret", "tlcz", "bdr"},
         "age sex height ethnic fev1 fvc fev1_fvc post_fev1 post_fvc tlc_z fev1_pred fev1_z fev1_lln fev1_uln "
         "fev1_grade fvc_pred fvc_z fvc_lln fvc_uln fvc_grade fev1fvc_pred fev1fvc_z fev1fvc_lln fev1fvc_uln "
         "fev1fvc_grade spiro_pattern lung_pattern fev1_bdr fvc_bdr bdr_response"},
        {{"2017", "tlco", "kcosi", "va", "interpret", "flags", "hb"},
         "age sex height ethnic tlco kcosi va hb tlco_pred tlco_z tlco_lln tlco_uln tlco_grade tlco_high kcosi_pred "
         "kcosi_z kcosi_lln kcosi_uln kcosi_grade kcosi_high va_pred va_z va_lln va_uln va_grade va_high kco_low "
         "tlco_hbcorr kcosi_hbcorr"},
        {{"2017", "va", "dlco", "hb"},
         "age sex height ethnic va dlco hb va_pred va_z va_lln va_uln dlco_pred dlco_z dlco_lln dlco_uln dlco_hbcorr"},
    };
    for (const auto& c : cases) {
        const layout::call_layout l = parsed(c.args);
        EXPECT_EQ(joined(names_of(l)), c.names) << joined(c.args);
    }
    // The labels say what the correction changes.
    const layout::call_layout hb = parsed({"2017", "tlco", "va", "interpret", "hb"});
    EXPECT_EQ(layout::result_label(hb, 1), "TLCO z-score (Hb-corrected), 2017 equations");
    EXPECT_EQ(layout::result_label(hb, 5), "VA predicted, L, 2017 equations");
    EXPECT_EQ(layout::result_label(hb, 10), "TLCO measured, Hb-corrected, mmol/min/kPa, 2017 equations");
    // Every name is a valid Stata name.
    for (const auto& c : cases)
        for (const std::string& n : names_of(parsed(c.args))) {
            EXPECT_LE(n.size(), 32u) << n;
            EXPECT_EQ(n.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << n;
        }
}

TEST(LaterOptions, AreRefusedWithoutWhatTheyNeed) {
    const std::vector<std::vector<std::string>> refused = {
        {"2021", "flags"},                            // flags without interpret
        {"2022", "tlcz"},                             // tlcz without interpret
        {"2021", "interpret", "tlcz"},                // no spirometric pattern to add TLC to
        {"2012", "fev1", "fvc", "interpret", "tlcz"},  // nor without FEV1/FVC
        {"2021", "hb"},                               // nothing to correct
        {"2017", "va", "hb"},
        {"2017", "interpret", "flags", "flags"},
        {"2017", "hb", "hb"},
    };
    for (const auto& args : refused) {
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        EXPECT_FALSE(layout::parse_arguments(static_cast<int>(argv.size()), argv.data())) << joined(args);
        EXPECT_FALSE(layout::argument_error(static_cast<int>(argv.size()), argv.data()).empty()) << joined(args);
    }
}

struct Later : ::testing::Test {
    test_host host;
    layout::call_layout l = layout::default_layout();
    std::vector<std::string> names;
    void SetUp() override {
        tarvik::testing::current_host = &host;
        ASSERT_EQ(pginit(&tarvik::testing::test_services), 3);
    }
    void TearDown() override { tarvik::testing::current_host = nullptr; }
    ST_retcode call(std::vector<std::string> args) {
        l = parsed(args);
        names = names_of(l);
        host.variable_count = l.variable_count();
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return stata_call(static_cast<int>(argv.size()), argv.data());
    }
    // The value of the variable of that name in observation obs.
    double at(const std::string& name, int obs) const {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return host.at(static_cast<int>(i) + 1, obs);
        ADD_FAILURE() << "no variable " << name;
        return miss;
    }
    template <std::size_t N>
    void add(const std::array<double, N>& row) {
        host.add_values(row, miss);
    }
};

// Spirometry whose z-scores lie far from every boundary (asserted below),
// with TLC z-scores at and beside the lower limit: the pattern turns on TLC
// exactly where "low" begins.
TEST_F(Later, TheLungPatternTurnsOnTheTlcZScoreServed) {
    const double normal_fev1 = 3.9, normal_fvc = 4.9, obstructed_fev1 = 1.5;
    const struct {
        double fev1, tlc_z, want;  // want: the code, or miss
    } cases[] = {
        {normal_fev1, -zc, 1},              // normal
        {normal_fev1, below(-zc), 3},       // restriction
        {normal_fev1, above(zc), 1},        // a high TLC is not low
        {obstructed_fev1, -zc, 2},          // obstruction
        {obstructed_fev1, below(-zc), 4},   // mixed
        {obstructed_fev1, miss, miss},      // no TLC z-score: no lung pattern
    };
    for (const auto& c : cases) add(std::array<double, 8>{40, 1, 175, 1, c.fev1, normal_fvc, c.fev1 / normal_fvc, c.tlc_z});
    ASSERT_EQ(call({"2022", "interpret", "tlcz"}), 0);
    for (int obs = 1; obs <= static_cast<int>(std::size(cases)); ++obs) {
        const auto& c = cases[obs - 1];
        // The spirometry is what it is meant to be: FEV1, FVC normal, the
        // ratio normal or clearly low.
        ASSERT_GT(at("fvc_z", obs), -1.0);
        ASSERT_TRUE(c.fev1 == normal_fev1 ? at("fev1fvc_z", obs) > -1.0 : at("fev1fvc_z", obs) < -3.0) << obs;
        ASSERT_EQ(at("spiro_pattern", obs), c.fev1 == normal_fev1 ? 1.0 : 2.0) << obs;
        EXPECT_EQ(at("lung_pattern", obs), c.want) << "observation " << obs;
    }
}

// The flags follow the stored z-scores by the rule (high: z > ZC; TLC low:
// restriction; TLC high: hyperinflation; RV/TLC high: air trapping) for
// measured values from far below to far above the limits, their limits
// themselves included.
TEST_F(Later, TheFlagsFollowTheStoredZScores) {
    // A man of 50, 175 cm: TLC about 7 L, RV/TLC about 30 %.
    const double tlc[] = {3.0, 5.2, 6.9, 8.5, 9.5, miss};
    const double rvtlc[] = {20.0, 30.0, 38.0, 45.0, 60.0, 30.0};
    for (std::size_t i = 0; i < std::size(tlc); ++i) add(std::array<double, 6>{50, 1, 175, 1, tlc[i], rvtlc[i]});
    ASSERT_EQ(call({"2021", "tlc", "rvtlc", "interpret", "flags"}), 0);
    // And each measure at its own limits, from a second call.
    const double lln = at("tlc_lln", 3), uln = at("tlc_uln", 3);
    host.rows.clear();
    for (const double v : {lln, below(lln), above(lln), uln, below(uln), above(uln)})
        add(std::array<double, 6>{50, 1, 175, 1, v, 30.0});
    for (std::size_t i = 0; i < std::size(tlc); ++i) add(std::array<double, 6>{50, 1, 175, 1, tlc[i], rvtlc[i]});
    ASSERT_EQ(call({"2021", "tlc", "rvtlc", "interpret", "flags"}), 0);
    const auto flag = [](double z, bool high) {
        if (z >= miss) return miss;
        return (high ? z > zc : z < -zc) ? 1.0 : 0.0;
    };
    bool saw_high = false, saw_low = false, saw_trapping = false;
    for (int obs = 1; obs <= static_cast<int>(host.rows.size()); ++obs) {
        const double tz = at("tlc_z", obs), rz = at("rvtlc_z", obs);
        EXPECT_EQ(at("tlc_high", obs), flag(tz, true)) << obs;
        EXPECT_EQ(at("rvtlc_high", obs), flag(rz, true)) << obs;
        EXPECT_EQ(at("restriction", obs), flag(tz, false)) << obs;
        EXPECT_EQ(at("hyperinflation", obs), flag(tz, true)) << obs;
        EXPECT_EQ(at("air_trapping", obs), flag(rz, true)) << obs;
        saw_high = saw_high || at("hyperinflation", obs) == 1;
        saw_low = saw_low || at("restriction", obs) == 1;
        saw_trapping = saw_trapping || at("air_trapping", obs) == 1;
    }
    EXPECT_TRUE(saw_high && saw_low && saw_trapping);
    // A missing TLC: its z-score, its flag and the TLC findings missing;
    // the RV/TLC ones still there.
    const int last = static_cast<int>(host.rows.size());
    EXPECT_EQ(at("tlc_z", last), miss);
    EXPECT_EQ(at("tlc_high", last), miss);
    EXPECT_EQ(at("restriction", last), miss);
    EXPECT_EQ(at("air_trapping", last), 0.0);
}

// kco_low is there for a low TLCO only: a low TLCO with a low KCO (yes),
// with a normal KCO (no), a normal TLCO (missing).
TEST_F(Later, KcoLowTellsTheTwoLowTransferFactorsApart) {
    // A woman of 45, 165 cm: TLCO about 7.6 mmol/min/kPa, KCO about 1.5.
    add(std::array<double, 7>{45, 2, 165, 1, 3.0, 0.8, 4.8});   // both low
    add(std::array<double, 7>{45, 2, 165, 1, 3.5, 1.5, 2.3});   // TLCO low, KCO normal (small VA)
    add(std::array<double, 7>{45, 2, 165, 1, 7.6, 1.5, 5.0});   // normal
    add(std::array<double, 7>{45, 2, 165, 1, 3.0, miss, 4.8});  // KCO missing
    ASSERT_EQ(call({"2017", "interpret", "flags"}), 0);
    ASSERT_LT(at("tlco_z", 1), -zc);
    ASSERT_LT(at("kcosi_z", 1), -zc);
    ASSERT_LT(at("tlco_z", 2), -zc);
    ASSERT_GT(at("kcosi_z", 2), -zc);
    ASSERT_GT(at("tlco_z", 3), -zc);
    EXPECT_EQ(at("kco_low", 1), 1.0);
    EXPECT_EQ(at("kco_low", 2), 0.0);
    EXPECT_EQ(at("kco_low", 3), miss);
    EXPECT_EQ(at("kco_low", 4), miss);
    EXPECT_EQ(at("tlco_high", 3), 0.0);
}

// The corrected values by hand: measured x (10.22 + Hb) / (1.7 Hb) for a man
// or a boy from 15, x (9.38 + Hb) / (1.7 Hb) for a woman or a child under 15;
// the z-scores those of the corrected values; VA as measured.
TEST_F(Later, HaemoglobinCorrectsTheTransferFactorAndKcoBeforeTheirZScores) {
    const struct {
        double age, sex, height, hb, factor;
    } cases[] = {
        {40, 1, 178, 10.0, 20.22 / 17.0},
        {40, 2, 165, 10.0, 19.38 / 17.0},
        {15, 1, 170, 12.0, 22.22 / 20.4},
        {14.9, 1, 165, 12.0, 21.38 / 20.4},
        {60, 2, 160, 13.4, 1.0},
    };
    const double tlco = 6.0, kco = 1.3, va = 4.6;
    for (const auto& c : cases) add(std::array<double, 8>{c.age, c.sex, c.height, 1, tlco, kco, va, c.hb});
    add(std::array<double, 8>{40, 1, 178, 1, tlco, kco, va, miss});
    ASSERT_EQ(call({"2017", "tlco", "kcosi", "va", "hb"}), 0);
    for (int obs = 1; obs <= static_cast<int>(std::size(cases)); ++obs) {
        const auto& c = cases[obs - 1];
        EXPECT_NEAR(at("tlco_hbcorr", obs), tlco * c.factor, 1e-12) << obs;
        EXPECT_NEAR(at("kcosi_hbcorr", obs), kco * c.factor, 1e-12) << obs;
        const tarvik::subject_inputs s{c.age, c.sex, c.height, 1, {tlco * c.factor, kco * c.factor, va}};
        const auto e = tarvik::evaluate_subject(s, tarvik::equations_2017, l.selection);
        EXPECT_NEAR(at("tlco_z", obs), e.results[0].z_score, 1e-12) << obs;
        EXPECT_NEAR(at("kcosi_z", obs), e.results[1].z_score, 1e-12) << obs;
        EXPECT_NEAR(at("va_z", obs), e.results[2].z_score, 1e-12) << obs;
        EXPECT_EQ(at("tlco_pred", obs), e.results[0].predicted) << obs;
    }
    // Without a haemoglobin: no corrected value, no z-score of TLCO or KCO;
    // their predicted values, and VA's results, as always.
    const int last = static_cast<int>(host.rows.size());
    EXPECT_EQ(at("tlco_hbcorr", last), miss);
    EXPECT_EQ(at("tlco_z", last), miss);
    EXPECT_EQ(at("kcosi_z", last), miss);
    EXPECT_NE(at("tlco_pred", last), miss);
    EXPECT_NE(at("va_z", last), miss);
}

// Haemoglobin outside 3 to 25 g/dL refuses the observation; where most
// values are, with the unit they look to be in.
TEST_F(Later, ImplausibleHaemoglobinIsRefusedWithItsLikelyUnit) {
    const struct {
        double hb1, hb2;
        const char* way;
    } cases[] = {
        {135.0, 120.0, "if these are g/L, divide the column by 10 for g/dL"},
        {2.0, 2.5, "if these are mmol/L, multiply the column by 1.611 for g/dL"},
    };
    for (const auto& c : cases) {
        host.rows.clear();
        host.macros.clear();
        add(std::array<double, 8>{40, 1, 178, 1, 8.0, 1.4, 5.5, c.hb1});
        add(std::array<double, 8>{40, 1, 178, 1, 8.0, 1.4, 5.5, c.hb2});
        add(std::array<double, 8>{40, 1, 178, 1, 8.0, 1.4, 5.5, 14.0});
        ASSERT_EQ(call({"2017", "hb", "checks", "runner"}), 0);
        const std::string m = host.local("tarvik_message1");
        EXPECT_EQ(m.rfind("error {8}: 2 observations", 0), 0u) << m;
        EXPECT_NE(m.find("haemoglobin is 3 to 25 g/dL"), std::string::npos) << m;
        EXPECT_NE(m.find(c.way), std::string::npos) << m;
        EXPECT_EQ(at("tlco_z", 1), miss) << "refused";
        EXPECT_EQ(at("tlco_z", 2), miss) << "refused";
        EXPECT_NE(at("tlco_z", 3), miss);
    }
}

}  // namespace
