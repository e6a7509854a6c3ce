// The intake over a block of observations at once, as the module's pass
// makes it: what a block counts is what its observations count one by one,
// in order, whatever the block's size and whichever observations share a
// block (a block whose values all fit is counted without looking at each
// check); the counts themselves against a hand count; and through
// stata_call, findings on the observations at the blocks' edges refuse
// those observations only.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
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

constexpr double miss = SV_missval;
constexpr double extended_miss = 0x1.0000000000001p1023;  // one of the host's .a ... .z
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

layout::call_layout parsed(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    const auto l = layout::parse_arguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_TRUE(l.has_value());
    return l.value_or(layout::default_layout());
}

using row = std::array<double, intake::max_inputs>;

// The subject of served inputs, as the pass hands it to the equations.
tarvik::subject_inputs subject_of(const intake::plan& p, const row& served) {
    const auto nan_of = [](double v) { return intake::is_missing(v) ? nan : v; };
    tarvik::subject_inputs s{nan_of(served[0]), served[1], nan_of(served[2]), served[3], {}};
    for (int i = 0; i < p.layout.measure_count(); ++i)
        s.measured[static_cast<std::size_t>(i)] = nan_of(served[static_cast<std::size_t>(intake::measured_input(i))]);
    return s;
}

struct counted {
    std::string report;
    std::vector<bool> own, far;
};

// The intake of the rows, in blocks of the given size (0: one by one,
// through examine and examine_results).
counted count_in_blocks(const intake::plan& p, const std::vector<row>& raw, std::size_t size) {
    const tarvik::evaluation_plan equations = tarvik::plan_of(*p.layout.set, p.layout.selection);
    std::vector<row> served(raw.size());
    std::vector<tarvik::evaluation> e(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        intake::serve(p, raw[i].data(), served[i].data());
        e[i] = tarvik::evaluate_subject(subject_of(p, served[i]), equations);
    }
    const auto rescore = [&](std::size_t i, int m, double factor) {
        tarvik::subject_inputs s = subject_of(p, served[i]);
        s.measured[static_cast<std::size_t>(m)] *= factor;
        const tarvik::evaluation other = tarvik::evaluate_subject(s, equations);
        return other.status[static_cast<std::size_t>(m)] == tarvik::evaluation_status::ok
                   ? other.results[static_cast<std::size_t>(m)].z_score
                   : nan;
    };
    intake::report r;
    counted out;
    std::vector<std::int64_t> where(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) where[i] = static_cast<std::int64_t>(i + 1);
    std::array<bool, 256> own{}, far{};
    if (size == 0) {
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const bool mine = intake::examine(p, raw[i].data(), served[i].data(), where[i], r);
            out.own.push_back(mine);
            out.far.push_back(intake::examine_results(p, raw[i].data(), e[i], mine, where[i], r,
                                                      [&](int m, double f) { return rescore(i, m, f); }));
            intake::count_outcome(p, raw[i].data(), served[i].data(), e[i], true, where[i], r);
        }
    } else {
        for (std::size_t from = 0; from < raw.size(); from += size) {
            const int n = static_cast<int>(std::min(size, raw.size() - from));
            intake::examine_rows(p, raw[from].data(), served[from].data(), intake::max_inputs, n, &where[from], r,
                                 own.data());
            intake::examine_results_rows(p, raw[from].data(), intake::max_inputs, &e[from], n, own.data(), &where[from], r,
                                         far.data(),
                                         [&](int b, int m, double f) { return rescore(from + static_cast<std::size_t>(b), m, f); });
            for (int b = 0; b < n; ++b) {
                out.own.push_back(own[static_cast<std::size_t>(b)]);
                out.far.push_back(far[static_cast<std::size_t>(b)]);
                const std::size_t i = from + static_cast<std::size_t>(b);
                intake::count_outcome(p, raw[i].data(), served[i].data(), e[i], true, where[i], r);
            }
        }
    }
    intake::report_text text;
    intake::write_report(text, p, r);
    out.report = text.view();
    return out;
}

// Rows of the layout's inputs: a plausible subject, and from row 40 on a
// value out of the ordinary in one input after another, with runs of
// plausible rows between them so that some blocks hold none.
std::vector<row> rows_for(const intake::plan& p, const row& plausible) {
    const std::vector<double> odd = {miss, extended_miss, nan, 0, -1, 1e-300, 1e300, inf, -inf, 0.05, 30,
                                     2.5, 1.5, 3, 7, 90, 135, 300, 1000, 4.0, 5.5, 0.3, 16.1};
    std::vector<row> rows;
    std::size_t next = 0;
    for (int i = 0; i < 150; ++i) {
        row r = plausible;
        // A child of 8 now and then, its height its age's.
        if (i % 11 == 5) {
            r[intake::age_in] = 8;
            r[intake::height_in] = 128;
        }
        if (i == 40 || (i >= 70 && i % 3 == 0) || (i >= 120 && i % 3 == 1)) {
            const std::size_t j = next % static_cast<std::size_t>(p.inputs);
            r[j] = odd[(next / static_cast<std::size_t>(p.inputs)) % odd.size()];
            ++next;
        }
        // FEV1 above FVC, and a ratio that is not theirs, now and then.
        if (i % 17 == 9 && p.inputs > 6) std::swap(r[4], r[5]);
        rows.push_back(r);
    }
    return rows;
}

TEST(IntakeBlocks, CountWhatTheRowsCountOneByOne) {
    struct layout_case {
        std::vector<std::string> args;
        row plausible;
    };
    const std::vector<layout_case> cases = {
        {{"2012", "fev1", "fvc", "fev1fvc", "fef2575", "bdr", "checks", "runner"},
         {40, 1, 175, 1, 4.0, 5.0, 0.8, 4.1, 4.2, 5.1}},
        {{"2012", "ethnicother", "warn", "stata"}, {40, 1, 175, 1, 4.0, 5.0, 0.8}},
        {{"2012", "fev1:ml", "fvc:ml", "fev1fvc:computed", "agemonths", "heightinches", "checks", "runner"},
         {480, 2, 65, 2, 3000, 3600, miss}},
        {{"2022", "checks", "runner"}, {40, 2, 163, miss, 3.0, 3.6, 0.83}},
        {{"2017", "tlco", "dlco", "kcosi", "va", "hb", "checks", "runner"},
         {47.3, 2, 166, miss, 7.4, 7.4 * 2.987, 1.48, 5.0, 13.5}},
        {{"2021", "tlc", "rv", "rvtlc", "warn", "runner"}, {50, 1, 178, miss, 6.8, 2.0, 29.4}},
    };
    for (const layout_case& c : cases) {
        const intake::plan p = intake::plan_of(parsed(c.args));
        const std::vector<row> rows = rows_for(p, c.plausible);
        ASSERT_LE(rows.size(), 256u);
        const counted one_by_one = count_in_blocks(p, rows, 0);
        for (const std::size_t size : {std::size_t{64}, std::size_t{5}, std::size_t{1}, rows.size()}) {
            const counted blocks = count_in_blocks(p, rows, size);
            EXPECT_EQ(blocks.report, one_by_one.report) << c.args[0] << " " << c.args[1] << ", blocks of " << size;
            EXPECT_EQ(blocks.own, one_by_one.own) << c.args[0] << " " << c.args[1] << ", blocks of " << size;
            EXPECT_EQ(blocks.far, one_by_one.far) << c.args[0] << " " << c.args[1] << ", blocks of " << size;
        }
        // The rows do reach the findings: some of each kind the set has.
        EXPECT_NE(std::count(one_by_one.own.begin(), one_by_one.own.end(), true), 0) << c.args[0];
    }
}

// Every check of a plan is made by exactly one of examine's ways: the range
// of its input, not_whole, one by one, or after the evaluation.
TEST(IntakeBlocks, EveryCheckIsMadeOnce) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"2012", "fev1", "fvc", "fev1fvc", "fef2575", "fef75", "fev075", "fev075fvc", "bdr", "interpret", "checks",
              "runner"},
             {"2012", "ethnicother", "warn", "stata"},
             {"2017", "tlco", "dlco", "kcosi", "kcotr", "va", "hb", "checks", "runner"},
             {"2021", "tlc", "frc", "rv", "rvtlc", "erv", "ic", "vc", "checks", "runner"},
             {"2022", "fev1", "fvc", "fev1fvc:computed", "bdr", "interpret", "checks", "stata"}}) {
        const intake::plan p = intake::plan_of(parsed(args));
        std::vector<int> made(static_cast<std::size_t>(p.check_count), 0);
        const auto count = [&](int i) {
            ASSERT_TRUE(i >= 0 && i < p.check_count) << i;
            ++made[static_cast<std::size_t>(i)];
        };
        for (int j = 0; j < p.inputs; ++j) {
            const auto& c = p.range[static_cast<std::size_t>(j)];
            for (const int i : {c.above, c.below, c.not_positive})
                if (i >= 0) {
                    count(i);
                    EXPECT_EQ(p.checks[static_cast<std::size_t>(i)].var, j);
                    EXPECT_FALSE(p.checks[static_cast<std::size_t>(i)].column);
                }
            const bool ranged = std::find(p.ranged.begin(), p.ranged.end(), j) != p.ranged.end();
            EXPECT_EQ(ranged, c.above >= 0 || c.below >= 0 || c.not_positive >= 0) << j;
        }
        for (const auto* list : {&p.not_whole, &p.others, &p.scores})
            for (const int i : *list) count(i);
        for (int i = 0; i < p.check_count; ++i) EXPECT_EQ(made[static_cast<std::size_t>(i)], 1) << args[0] << " check " << i;
    }
}

// The rows each check looks at and those it finds, counted by hand from the
// rules: a missing value is looked at by no check; a measured value of 0
// only by not_positive (which finds it) and above; a height of 0 (a code for
// "not measured") by none of the height's ranges; a value that is not a
// number by each range of its own, which find nothing, and by no rule that
// needs a plausible value; FEV1 above FVC and the ratio only where every
// value they take is plausible.
TEST(IntakeBlocks, CountTheRowsEachCheckLooksAt) {
    const intake::plan p = intake::plan_of(parsed({"2012", "checks", "runner"}));
    const std::vector<row> rows = {
        {40, 1, 175, 1, 4.0, 5.0, 0.8},   // plausible
        {40, 1, 175, 1, 0, 5.0, 0.8},     // FEV1 0
        {40, 1, 175, 1, miss, 5.0, 0.8},  // FEV1 missing
        {40, 1, 0, 1, 4.0, 5.0, 0.8},     // height 0
        {40, 1, 175, 1, nan, 5.0, 0.8},   // FEV1 not a number
        {40, 1, 175, 1, 5.2, 5.0, 0.8},   // FEV1 above FVC, and not 0.8 of it
        {130, 1, 175, 1, 4.0, 5.0, 0.8},  // age above 120
    };
    const auto check_of = [&](intake::check_kind what, int var) {
        for (int i = 0; i < p.check_count; ++i)
            if (p.checks[static_cast<std::size_t>(i)].what == what && p.checks[static_cast<std::size_t>(i)].var == var)
                return i;
        ADD_FAILURE() << "no such check";
        return 0;
    };
    struct expected {
        intake::check_kind what;
        int var;
        std::int64_t checked, found;
    };
    using k = intake::check_kind;
    const int fev1 = 4, fvc = 5, ratio = 6;
    const std::vector<expected> want = {
        {k::not_positive, fev1, 6, 1}, {k::below, fev1, 5, 0},       {k::above, fev1, 6, 0},
        {k::not_positive, fvc, 7, 0},  {k::above, fvc, 7, 0},        {k::below, intake::height_in, 6, 0},
        {k::above, intake::height_in, 6, 0}, {k::above, intake::age_in, 7, 1}, {k::exceeds, fev1, 4, 1},
        {k::ratio_differs, ratio, 4, 1},     {k::not_whole, intake::sex_in, 7, 0},
    };
    for (const std::size_t size : {std::size_t{1}, rows.size()}) {
        intake::report r;
        std::vector<row> served(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) intake::serve(p, rows[i].data(), served[i].data());
        std::vector<std::int64_t> where = {1, 2, 3, 4, 5, 6, 7};
        bool own[7];
        for (std::size_t from = 0; from < rows.size(); from += size)
            intake::examine_rows(p, rows[from].data(), served[from].data(), intake::max_inputs,
                                 static_cast<int>(std::min(size, rows.size() - from)), &where[from], r, &own[from]);
        for (const expected& w : want) {
            const intake::finding& f = r.found[static_cast<std::size_t>(check_of(w.what, w.var))];
            EXPECT_EQ(f.checked, w.checked) << static_cast<int>(w.what) << " on " << w.var << ", blocks of " << size;
            EXPECT_EQ(f.at.count, w.found) << static_cast<int>(w.what) << " on " << w.var << ", blocks of " << size;
        }
        EXPECT_EQ(std::vector<bool>(own, own + 7), (std::vector<bool>{false, true, false, false, false, true, true}))
            << "blocks of " << size;
    }
}

// The z-scores each rule looks at and those it finds, from the z-scores of
// the equations and the rules' limits (beyond 4 far, beyond 10 implausible):
// every finite z-score is looked at, a missing or not-a-number FEV1 has none.
TEST(IntakeBlocks, CountTheZScoresEachRuleLooksAt) {
    const intake::plan p = intake::plan_of(parsed({"2012", "fev1", "fvc", "warn", "runner"}));
    const tarvik::evaluation_plan equations = tarvik::plan_of(*p.layout.set, p.layout.selection);
    std::vector<row> rows;
    for (const double fev1 : {4.0, 5.6, 6.2, 7.0, 7.6, 9.6, 12.0, miss, nan, 4.1, 4.2})
        rows.push_back({40, 1, 175, 1, fev1, 9.9});
    std::vector<tarvik::evaluation> e;
    std::int64_t finite = 0, far = 0, implausible = 0;
    for (const row& r : rows) {
        e.push_back(tarvik::evaluate_subject(subject_of(p, r), equations));
        const double z = e.back().results[0].z_score;
        if (e.back().status[0] != tarvik::evaluation_status::ok || !std::isfinite(z)) continue;
        ++finite;
        far += std::fabs(z) > 4;
        implausible += std::fabs(z) > 10;
    }
    ASSERT_GT(far, implausible);  // the rows reach both limits
    ASSERT_GT(implausible, 0);
    const auto check_of = [&](intake::check_kind what) {
        for (int i = 0; i < p.check_count; ++i)
            if (p.checks[static_cast<std::size_t>(i)].what == what && p.checks[static_cast<std::size_t>(i)].var == 4)
                return static_cast<std::size_t>(i);
        ADD_FAILURE() << "no such check";
        return std::size_t{0};
    };
    for (const std::size_t size : {std::size_t{1}, std::size_t{3}, rows.size()}) {
        intake::report r;
        std::vector<std::int64_t> where(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) where[i] = static_cast<std::int64_t>(i + 1);
        std::array<bool, 16> own{}, beyond{};
        for (std::size_t from = 0; from < rows.size(); from += size)
            intake::examine_results_rows(p, rows[from].data(), intake::max_inputs, &e[from],
                                         static_cast<int>(std::min(size, rows.size() - from)), own.data(), &where[from],
                                         r, beyond.data(), [](int, int, double) { return nan; });
        const intake::finding& f = r.found[check_of(intake::check_kind::z_far)];
        const intake::finding& i = r.found[check_of(intake::check_kind::z_implausible)];
        EXPECT_EQ(f.checked, finite) << "blocks of " << size;
        EXPECT_EQ(f.at.count, far) << "blocks of " << size;
        EXPECT_TRUE(f.column) << "blocks of " << size;
        EXPECT_EQ(i.checked, finite) << "blocks of " << size;
        EXPECT_EQ(i.at.count, implausible) << "blocks of " << size;
    }
}

struct BlocksThroughTheCall : tarvik::testing::module_test {
    static ST_retcode call(std::vector<std::string> args) { return call_words(std::move(args)); }
    int stores_for(int obs) const {
        int n = 0;
        for (const auto& s : host.stores) n += s.obs == obs;
        return n;
    }
};

// 150 observations, three blocks of the pass: those with FEV1 above FVC at
// the first and last of a block and beside them get nothing under checks,
// every other its own results; under warn every observation its results.
TEST_F(BlocksThroughTheCall, FindingsAtTheEdgesOfBlocksRefuseThoseObservationsOnly) {
    const std::vector<int> refused = {1, 63, 64, 65, 66, 128, 129, 150};
    const auto inputs_of = [&](int obs) {
        const bool bad = std::find(refused.begin(), refused.end(), obs) != refused.end();
        const double age = 20 + obs * 0.37, height = 150 + obs % 40;
        return std::array<double, 7>{age, static_cast<double>(1 + obs % 2), height, static_cast<double>(1 + obs % 5),
                                     bad ? 4.4 : 3.1, bad ? 4.2 : 4.0, bad ? 4.4 / 4.2 : 3.1 / 4.0};
    };
    const layout::call_layout l = layout::default_layout();
    for (const char* mode : {"checks", "warn"}) {
        host = {};
        tarvik::testing::current_host = &host;
        for (int obs = 1; obs <= 150; ++obs) host.add(inputs_of(obs));
        ASSERT_EQ(call({"2012", mode, "stata"}), 0) << host.local("tarvik_error");
        const bool refusing = std::string(mode) == "checks";
        EXPECT_EQ(host.local("tarvik_read"), "150");
        EXPECT_EQ(host.local("tarvik_with_results"), refusing ? "142" : "150") << mode;
        for (int obs = 1; obs <= 150; ++obs) {
            const bool bad = std::find(refused.begin(), refused.end(), obs) != refused.end();
            if (refusing && bad) {
                EXPECT_EQ(stores_for(obs), 0) << obs;
                continue;
            }
            ASSERT_EQ(stores_for(obs), 12) << mode << " " << obs;
            const std::array<double, 7> in = inputs_of(obs);
            const auto want = tarvik::testing::expected_results(l, {in.begin(), in.end()});
            for (int j = 0; j < 12; ++j)
                EXPECT_EQ(host.at(8 + j, obs), want[static_cast<std::size_t>(j)].value_or(miss))
                    << mode << " obs " << obs << " var " << 8 + j;
        }
    }
}

}  // namespace
