// The module's intake through a host that plays Stata's part: the version
// request, if and in honoured (only the observations selected are read),
// units converted and results given back in the input's unit, findings that
// refuse an observation under checks and are warnings under warn, and the
// report and messages the host is told. The report's numbers are the same
// whoever the host is, and merge over parts of the data as one call over
// all of it would count.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "intake.h"
#include "layout_expect.h"
#include "stplugin.h"
#include "tarvik_reference.h"
#include "module_fixture.h"
#include "test_host.h"

namespace {

namespace intake = tarvik::intake;
namespace layout = tarvik::layout;
using inputs = std::array<double, 7>;

constexpr double miss = SV_missval;
const inputs male_40 = {40.0, 1, 175, 1, 4.0, 5.0, 0.8};
const inputs female_40_1 = {40.1, 2, 163, 2, 3.0, 3.6, 0.83};

struct Intake : tarvik::testing::module_test {
    static ST_retcode call(std::vector<std::string> args) { return call_words(std::move(args)); }
    std::vector<std::string> messages() const {
        std::vector<std::string> all;
        const int n = std::stoi(host.local("tarvik_nmessages"));
        for (int i = 1; i <= n; ++i) all.push_back(host.local("tarvik_message" + std::to_string(i)));
        return all;
    }
    int reads_of(int obs) const {
        int n = 0;
        for (const auto& r : host.reads) n += r.obs == obs;
        return n;
    }
};

TEST_F(Intake, AnswersItsVersionAndTouchesNoData) {
    host.add(male_40);
    ASSERT_EQ(call({"version"}), 0);
    EXPECT_EQ(host.local("tarvik_version"), TARVIK_VERSION);
    EXPECT_EQ(host.local("tarvik_threads"), "yes");
    EXPECT_TRUE(host.reads.empty());
    EXPECT_TRUE(host.stores.empty());
}

// `in 101/200` and `if` on a large dataset: only the selected observations
// are read, and only they get results.
TEST_F(Intake, ReadsOnlyTheObservationsOfInAndIf) {
    for (int i = 0; i < 10000; ++i) host.add(i % 2 ? male_40 : female_40_1);
    host.in1 = 101;
    host.in2 = 200;
    host.selected.assign(10000, true);
    host.selected[149] = false;  // observation 150 fails the if
    ASSERT_EQ(call({"2012", "stata"}), 0);
    EXPECT_EQ(host.reads.size(), 99u * 7u);
    for (int obs : {1, 100, 150, 201, 10000}) EXPECT_EQ(reads_of(obs), 0) << obs;
    for (int obs : {101, 149, 151, 200}) EXPECT_EQ(reads_of(obs), 7) << obs;
    for (const auto& s : host.stores) EXPECT_TRUE(s.obs >= 101 && s.obs <= 200 && s.obs != 150) << s.obs;
    EXPECT_EQ(host.local("tarvik_read"), "99");
    EXPECT_EQ(host.local("tarvik_with_results"), "99");
}

// A host of an earlier release passes no host word: every observation, no
// locals, whatever its selection (it offers no such services).
TEST_F(Intake, WithoutAHostWordEveryObservationAndNoLocals) {
    for (int i = 0; i < 10; ++i) host.add(male_40);
    host.in1 = 5;
    host.in2 = 6;
    ASSERT_EQ(call({"2012"}), 0);
    EXPECT_EQ(host.reads.size(), 70u);
    EXPECT_TRUE(host.macros.empty());
}

// Volumes in mL converted for the equations; predicted values and limits
// come back in mL, z-scores as for litres.
TEST_F(Intake, UnitsConvertedAndResultsInTheInputsUnit) {
    host.add(male_40);
    host.add(inputs{40.0, 1, 175, 1, 4000, 5000, 80});
    ASSERT_EQ(call({"2012", "volumeml", "ratiopercent", "checks", "stata"}), 0) << host.local("tarvik_error");
    // The first row is in litres: FEV1, FVC and FEV1/FVC below their ranges.
    EXPECT_EQ(host.local("tarvik_refused"), "3");
    const std::vector<std::string> m = messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0].rfind("error {5}: 1 observation below 0.1 (observation 1; the value: 4): FEV1 is 0.1 to 25 litres", 0), 0u)
        << m[0];
    // The second row: the 2012 worked example in mL and percent.
    const layout::call_layout l{&tarvik::equations_2012, tarvik::default_selection(tarvik::equations_2012), false};
    const auto want = tarvik::testing::expected_results(l, {male_40.begin(), male_40.end()});
    for (int j = 0; j < 12; ++j) {
        const bool has_unit = j % 4 != 1;  // every result but the z-score
        const double unit = j < 8 ? 1000 : 100;
        const double expect = *want[static_cast<std::size_t>(j)] * (has_unit ? unit : 1);
        EXPECT_NEAR(host.at(8 + j, 2), expect, 1e-12 * std::fabs(expect)) << j;
    }
    // Nothing stored for the refused row.
    for (const auto& s : host.stores) EXPECT_EQ(s.obs, 2);
}

// The same data under checks refuse and get no results where a finding is
// the observation's own; under warn they are computed, and the same
// findings are warnings.
TEST_F(Intake, ChecksRefuseWarnComputes) {
    host.add(male_40);
    host.add(inputs{40.0, 1, 175, 1, 5.2, 5.0, 1.04});  // FEV1 above FVC
    host.add(inputs{40.0, 1, 175, 7, 4.0, 5.0, 0.8});  // ethnic group 7
    ASSERT_EQ(call({"2012", "checks", "stata"}), 0);
    EXPECT_EQ(host.local("tarvik_refused"), "2");
    for (const auto& s : host.stores) EXPECT_EQ(s.obs, 1);
    const std::vector<std::string> refused = messages();
    ASSERT_EQ(refused.size(), 3u);  // two findings and the reason
    EXPECT_EQ(refused[0],
              "error {5}: 1 observation with FEV1 above FVC (observation 2; the first: 5.2 against 5): FEV1 cannot "
              "exceed FVC; correct those observations (or nochecks to compute them as they are)");
    EXPECT_NE(refused[1].find("error {4}: 1 observation with an ethnic group other than 1 to 5 (observation 3): 7"),
              std::string::npos)
        << refused[1];
    EXPECT_EQ(refused[2], "reason without results, refused by the checks: 2 observations (observations 2, 3)");
    const std::string report = host.local("tarvik_report");

    host.stores.clear();
    host.macros.clear();
    ASSERT_EQ(call({"2012", "warn", "runner"}), 0);
    EXPECT_EQ(host.local("tarvik_refused"), "0");
    EXPECT_EQ(host.stores.size(), 36u);
    const std::vector<std::string> warned = messages();
    ASSERT_GE(warned.size(), 2u);
    EXPECT_EQ(warned[0].rfind("warning {5}: 1 observation with FEV1 above FVC (observation 2; the first: 5.2 against "
                              "5), computed as they are (--no-checks): FEV1 cannot exceed FVC; correct those rows",
                              0),
              0u)
        << warned[0];
    // The findings as numbers are the same whoever words them; only what
    // was stored differs.
    intake::report a, b;
    const auto p_refuse = intake::plan_of(*layout::parse_arguments(3, std::array<const char*, 3>{"2012", "checks", "stata"}.data()));
    ASSERT_TRUE(intake::read_report(report, p_refuse, a));
    ASSERT_TRUE(intake::read_report(host.local("tarvik_report"), p_refuse, b));
    for (int i = 0; i < p_refuse.check_count; ++i) {
        EXPECT_EQ(a.found[static_cast<std::size_t>(i)].at.count, b.found[static_cast<std::size_t>(i)].at.count) << i;
        EXPECT_EQ(a.found[static_cast<std::size_t>(i)].checked, b.found[static_cast<std::size_t>(i)].checked) << i;
    }
    EXPECT_EQ(a.ethnic_codes.at.count, 1);
    EXPECT_EQ(b.ethnic_codes.at.count, 1);
    EXPECT_EQ(a.with_results, 1);
    EXPECT_EQ(b.with_results, 3);
}

// A list the module does not take is refused with its reason, for a host
// that names itself; nothing is read.
TEST_F(Intake, RefusedArgumentsSayWhy) {
    host.add(male_40);
    struct refusal {
        std::vector<std::string> args;
        const char* why;
    };
    for (const refusal& r : std::vector<refusal>{
             {{"2017", "ratiopercent", "stata"}, "ratiopercent converts fractions given in percent"},
             {{"2021", "rvtlc", "volumeml", "stata"}, "volumeml converts volumes and flows"},
             {{"2012", "checks", "warn", "stata"}, "the arguments are not SET"},
             {{"1999", "stata"}, "the first argument names no equation set"}}) {
        host.macros.clear();
        EXPECT_EQ(call(r.args), 198) << r.args[0];
        EXPECT_EQ(host.local("tarvik_error").rfind(r.why, 0), 0u) << host.local("tarvik_error");
    }
    EXPECT_TRUE(host.reads.empty());
    // checks without a host to tell is refused too (and nothing is saved).
    host.macros.clear();
    EXPECT_EQ(call({"2012", "checks"}), 198);
    EXPECT_TRUE(host.macros.empty());
}

// The reasons without results as the module decides them, and a column of
// only 0 and 1 refused as a whole.
TEST_F(Intake, ReasonsAndTheZeroOneSexColumn) {
    host.add(inputs{miss, 1, 175, 1, 4, 5, 0.8});
    host.add(inputs{40, intake::sex_neither, 175, 1, 4, 5, 0.8});
    host.add(inputs{2.5, 1, 90, 1, 1, 1.2, 0.8});
    host.add(inputs{40, 0, 175, 1, 4, 5, 0.8});
    ASSERT_EQ(call({"2012", "warn", "stata"}), 0);
    const std::vector<std::string> m = messages();
    const std::vector<std::string> want = {
        "warning {2}: only 0 and 1, computed with 1 as male and no results for 0 (nochecks)",
        "reason without results, age missing: 1 observation (observation 1)",
        "reason without results, sex not 1 or 2: 1 observation (observation 4; the first value: 0)",
        "reason without results, sex neither male nor female: 1 observation (observation 2)",
        "reason without results, age below 3: 1 observation (observation 3)",
    };
    EXPECT_EQ(m, want);
    EXPECT_EQ(host.local("tarvik_with_results"), "0");
}

// Reports of parts of the data, merged in order, are the report of one call
// over all of it (as the runner merges its chunks).
TEST(IntakeReport, PartsMergeToTheWhole) {
    const char* args[] = {"2012", "fev1", "fvc", "fev1fvc", "fef2575", "warn", "runner"};
    const intake::plan p = intake::plan_of(*layout::parse_arguments(7, args));
    std::vector<std::array<double, 8>> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back({i % 7 == 0 ? 130.0 : 2.0 + i * 2.4, static_cast<double>(1 + i % 3), 150.0 + i, 1.0 + i % 6,
                        i % 5 == 0 ? 6.0 : 3.0, 4.0, i % 9 == 0 ? 0.5 : 0.75, i % 4 == 0 ? 0.0 : 3.0});
    const auto count = [&](std::size_t from, std::size_t to, intake::report& r) {
        for (std::size_t i = from; i < to; ++i) {
            double served[intake::max_inputs];
            intake::serve(p, rows[i].data(), served);
            const bool own = intake::examine(p, rows[i].data(), served, static_cast<std::int64_t>(i + 1), r);
            tarvik::subject_inputs s{served[0], served[1], served[2], served[3], {served[4], served[5], served[6], served[7]}};
            const auto plan = tarvik::plan_of(*p.layout.set, p.layout.selection);
            const auto e = tarvik::evaluate_subject(s, plan);
            intake::examine_results(p, rows[i].data(), e, own, static_cast<std::int64_t>(i + 1), r, [&](int m, double f) {
                tarvik::subject_inputs t = s;
                t.measured[static_cast<std::size_t>(m)] *= f;
                return tarvik::evaluate_subject(t, plan).results[static_cast<std::size_t>(m)].z_score;
            });
            intake::count_outcome(p, rows[i].data(), served, e, true, static_cast<std::int64_t>(i + 1), r);
        }
    };
    intake::report whole, merged, part;
    count(0, rows.size(), whole);
    for (std::size_t from = 0; from < rows.size(); from += 7) {
        part = {};
        count(from, std::min(rows.size(), from + 7), part);
        // Through the text a host is told.
        intake::report_text t;
        intake::write_report(t, p, part);
        intake::report read;
        ASSERT_TRUE(intake::read_report(t.view(), p, read)) << t.view();
        merged.merge(read);
    }
    intake::report_text a, b;
    intake::write_report(a, p, whole);
    intake::write_report(b, p, merged);
    EXPECT_EQ(a.view(), b.view());
    EXPECT_GT(whole.read, 0);
    EXPECT_TRUE(whole.refuses(true));
}

// The units a header states, passed as words: the ages in months, the
// height in inches, the volumes in mL give the results of the same subject
// in years, cm and litres (predicted values and limits in mL).
TEST_F(Intake, UnitsTheHostReadInTheHeaders) {
    host.add(inputs{480, 1, 175 / 2.54, 1, 4000, 5000, 0.8});
    ASSERT_EQ(call({"2012", "fev1:ml:stated", "fvc:ml:stated", "fev1fvc", "agemonths", "agestated", "heightinches",
                    "heightstated", "checks", "stata"}),
              0)
        << host.local("tarvik_error");
    EXPECT_EQ(host.local("tarvik_refused"), "0");
    const layout::call_layout l{&tarvik::equations_2012, tarvik::default_selection(tarvik::equations_2012), false};
    const auto want = tarvik::testing::expected_results(l, {male_40.begin(), male_40.end()});
    for (int j = 0; j < 12; ++j) {
        const double unit = j < 8 && j % 4 != 1 ? 1000 : 1;
        const double expect = *want[static_cast<std::size_t>(j)] * unit;
        EXPECT_NEAR(host.at(8 + j, 1), expect, 1e-9 * std::fabs(expect)) << j;
    }
    // Two units of one height, and a stated unit on a computed ratio, are no call.
    EXPECT_EQ(call({"2012", "heightmetres", "heightinches", "stata"}), 198);
    EXPECT_EQ(host.local("tarvik_error").rfind("heightmetres and heightinches", 0), 0u) << host.local("tarvik_error");
    EXPECT_EQ(call({"2012", "fev1", "fvc", "fev1fvc:computed:stated", "stata"}), 198);
}

// The rules on z-scores, counted in the module's pass: TLCO's values in the
// DLCO column (the 2017 equations; each subject's TLCO near its predicted
// value) refused as a column, naming tlco; fewer than five observations are
// no distribution; a single z-score beyond 10 is the observation's own.
TEST_F(Intake, ZScoresFarFromTheReferencePopulation) {
    const std::array<std::array<double, 6>, 6> tl = {{{47.3, 2, 166, miss, 7.4, 5.0},
                                                      {30, 1, 180, miss, 11.0, 6.7},
                                                      {60, 2, 160, miss, 6.5, 4.5},
                                                      {25, 2, 170, miss, 8.0, 5.2},
                                                      {70, 1, 172, miss, 8.0, 5.9},
                                                      {12, 1, 150, miss, 6.5, 3.6}}};
    for (const auto& r : tl) host.add_values(r);
    ASSERT_EQ(call({"2017", "dlco", "va", "checks", "stata"}), 0) << host.local("tarvik_error");
    EXPECT_NE(host.local("tarvik_refused"), "0");
    const std::vector<std::string> m = messages();
    bool far = false;
    for (const std::string& line : m)
        far = far || (line.rfind("error {5}: 6 observations most with a z-score beyond -4 or +4 (6 of 6:", 0) == 0 &&
                      line.find("they are tlco: compute them as tlco (the measure tlco in place of dlco)") != std::string::npos);
    EXPECT_TRUE(far) << ::testing::PrintToString(m);

    // As TLCO the same values are near; four rows in the DLCO column are no
    // distribution, and only the single z-scores beyond 10 are refused.
    host = {};
    tarvik::testing::current_host = &host;
    for (const auto& r : tl) host.add_values(r);
    ASSERT_EQ(call({"2017", "tlco", "va", "checks", "stata"}), 0);
    EXPECT_EQ(host.local("tarvik_refused"), "0");
    host = {};
    tarvik::testing::current_host = &host;
    for (std::size_t i = 0; i < 4; ++i) host.add_values(tl[i]);
    ASSERT_EQ(call({"2017", "dlco", "va", "checks", "stata"}), 0);
    for (const std::string& line : messages()) EXPECT_EQ(line.find("most with a z-score"), std::string::npos) << line;

    // FEV1 9.6 L at 175 cm: z +12, refused on its own (nothing stored), and
    // a warning that computes it under warn.
    host = {};
    tarvik::testing::current_host = &host;
    host.add(inputs{40, 1, 175, 1, 9.6, 10, 0.96});
    host.add(male_40);
    ASSERT_EQ(call({"2012", "checks", "stata"}), 0);
    for (const auto& st : host.stores) EXPECT_EQ(st.obs, 2);
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages()[0].rfind("error {5}: 1 observation with a z-score beyond -10 or +10 (observation 1; the first: "
                                  "9.6, z-score +12.",
                                  0),
              0u)
        << messages()[0];
}

// Heights for the age: a children's file with the ages in months is a column
// of short adults, refused naming agemonths; a child's height in inches
// names the inches.
TEST_F(Intake, HeightsForTheAge) {
    for (const inputs& r : {inputs{78, 2, 118, 1, 1.26, 1.39, 0.91}, inputs{84, 1, 121, 1, 1.35, 1.55, 0.87},
                            inputs{100.8, 1, 129.6, 1, 1.65, 1.89, 0.87}, inputs{114, 2, 134, 1, 1.75, 1.98, 0.88}})
        host.add(r);
    ASSERT_EQ(call({"2012", "checks", "stata"}), 0);
    ASSERT_EQ(messages().size(), 2u) << ::testing::PrintToString(messages());  // the finding, and the note on ages above 95
    EXPECT_EQ(messages()[0],
              "error {3}: 4 observations of age 18 or more, most below 140 cm (4 of 4: observations 1, 2, 3, 4; the "
              "first: 118 at age 78): a column of adults' heights is mostly 140 cm or more; if the ages are in months, "
              "specify agemonths (or nochecks to compute them as they are)");
    // With agemonths they are the children they are.
    ASSERT_EQ(call({"2012", "agemonths", "checks", "stata"}), 0);
    EXPECT_EQ(host.local("tarvik_refused"), "0");

    host = {};
    tarvik::testing::current_host = &host;
    host.add(inputs{8.4, 1, 129.6 / 2.54, 1, 1.65, 1.89, 0.87});
    ASSERT_EQ(call({"2012", "checks", "runner"}), 0);
    EXPECT_NE(host.local("tarvik_message1").find("where 87 to 153 cm is plausible): a child's height is 45 + 5 x age to "
                                                 "90 + 7.5 x age cm; if the heights are in inches"),
              std::string::npos)
        << host.local("tarvik_message1");
}

// A code that is not a whole number is refused rather than rounded: sex
// 1.9 (read as male), an ethnic group 2.5 where ethnicother computes other
// codes as group 1.
TEST_F(Intake, CodesThatAreNotWholeNumbers) {
    host.add(inputs{40, 1.9, 175, 1, 4.0, 5.0, 0.8});
    host.add(inputs{40, 1, 175, 2.5, 4.0, 5.0, 0.8});
    host.add(male_40);
    ASSERT_EQ(call({"2012", "ethnicother", "checks", "stata"}), 0);
    EXPECT_EQ(host.local("tarvik_refused"), "2");
    for (const auto& st : host.stores) EXPECT_EQ(st.obs, 3);
    const std::vector<std::string> m = messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0].rfind("error {2}: 1 observation that is not a whole number (observation 1; the value: 1.9)", 0), 0u) << m[0];
    EXPECT_EQ(m[1].rfind("error {4}: 1 observation that is not a whole number (observation 2; the value: 2.5)", 0), 0u) << m[1];
}

// With ethnicother, a code other than 1 to 5 is group 1: 2.5 (which alone
// would round down to group 2) and 7 get the results of the same subject
// in group 1, under warn as well as without checks.
TEST_F(Intake, OtherEthnicCodesAreGroupOne) {
    const layout::call_layout l = layout::default_layout();
    const auto want = tarvik::testing::expected_results(l, {40, 2, 163, 1, 3.0, 3.6, 0.83});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"2012", "ethnicother", "warn", "stata"}, {"2012", "ethnicother", "stata"}}) {
        host = {};
        tarvik::testing::current_host = &host;
        host.add(inputs{40, 2, 163, 2.5, 3.0, 3.6, 0.83});
        host.add(inputs{40, 2, 163, 7, 3.0, 3.6, 0.83});
        ASSERT_EQ(call(args), 0) << args[2];
        for (int obs = 1; obs <= 2; ++obs)
            for (int j = 0; j < 12; ++j)
                EXPECT_EQ(host.at(8 + j, obs), want[static_cast<std::size_t>(j)].value_or(miss))
                    << args[2] << " obs " << obs << " var " << 8 + j;
    }
}

TEST(IntakeReport, TextItDidNotWriteIsRefused) {
    const intake::plan p = intake::plan_of(layout::default_layout());
    intake::report r;
    for (const char* bad : {"x 1\n", "s 1 1 0 0 junk\n", "f 99 1 1 1 1 1 1 0 0\n", "s 1 1 3 11 1 2 3 4 5 6 7 8 9 10 11\n",
                            "r 3 1.5 1 1\n"})
        EXPECT_FALSE(intake::read_report(bad, p, r)) << bad;
    EXPECT_TRUE(intake::read_report("", p, r));
}

}  // namespace
