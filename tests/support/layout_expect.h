// What a call of the module stores for one observation, from the call's
// layout and the reference computation: the tests' account of the binding,
// to hold the module to. The module evaluates its observations in blocks
// (evaluate_batch), whose results agree with evaluate_subject's to about one
// part in 10^15 and depend on each subject's inputs alone, so this account
// evaluates the subject the same way, alone in its block, and the module's
// results are held to it digit for digit. (Both paths are held to the
// 40-digit oracle in oracle_test.cpp.)
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "stplugin.h"
#include "tarvik_batch.h"
#include "tarvik_reference.h"
#include "variable_layout.h"

namespace tarvik::testing {

// One subject and a measured value for each measure, by the measure's name
// (and the post-bronchodilator values as "post_fev1", "post_fvc").
struct layout_subject {
    double age, sex, height, ethnic;
    std::vector<std::pair<const char*, double>> measured;

    double measured_value(const char* name) const {
        for (const auto& [n, v] : measured)
            if (std::string_view(n) == name) return v;
        return 1.0;
    }
    // The values of the layout's inputs, in variable order.
    std::vector<double> inputs(const layout::call_layout& l) const {
        std::vector<double> v{age, sex, height, ethnic};
        for (int i = 0; i < l.measure_count(); ++i) v.push_back(measured_value(l.measure(i).name));
        if (l.bdr)
            for (const std::string_view post : layout::post_names) v.push_back(measured_value(post.data()));
        return v;
    }
};

// The value stored in each result variable, in order; nothing where the
// module is to store nothing. The host's missing values become NaN for the
// computation, and a result that is not finite is stored as missing. The
// grades, the pattern and the response are the core's (their definitions
// are tested on their own); this is the account of where they go.
inline std::vector<std::optional<double>> expected_results(const layout::call_layout& l,
                                                           const std::vector<double>& in) {
    const auto nan_for_missing = [](double v) {
        return v >= SV_missval ? std::numeric_limits<double>::quiet_NaN() : v;
    };
    subject_inputs s{nan_for_missing(in[0]), in[1], nan_for_missing(in[2]), in[3], {}};
    for (int i = 0; i < l.measure_count(); ++i)
        s.measured[static_cast<std::size_t>(i)] = nan_for_missing(in[static_cast<std::size_t>(4 + i)]);
    evaluation e{};
    const evaluation_plan plan = plan_of(*l.set, l.selection);
    evaluate_batch(&s, 1, plan, &e);
    std::vector<std::optional<double>> out;
    const auto stored = [](double v) { return std::isfinite(v) ? v : SV_missval; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto ok = [&](int i) { return i >= 0 && e.status[static_cast<std::size_t>(i)] == evaluation_status::ok; };
    for (int i = 0; i < l.measure_count(); ++i) {
        const auto& r = e.results[static_cast<std::size_t>(i)];
        std::vector<double> values{r.predicted, r.z_score, r.lln, r.uln};
        if (l.percent_predicted) values.push_back(r.percent_predicted);
        if (l.interpret) {
            const auto g = grade_of(r.z_score);
            values.push_back(g ? static_cast<double>(*g) : nan);
        }
        // High: above the upper limit of normal, z > 1.644853627.
        if (l.flags) values.push_back(std::isfinite(r.z_score) ? (r.z_score > 1.644853627 ? 1.0 : 0.0) : nan);
        for (const double v : values) {
            if (ok(i))
                out.emplace_back(stored(v));
            else
                out.emplace_back();
        }
    }
    const auto z_of = [&](const char* name) {
        const int i = l.position_of(name);
        return ok(i) ? e.results[static_cast<std::size_t>(i)].z_score : nan;
    };
    const auto change_of = [&](const char* name, std::size_t post) {
        const int i = l.position_of(name);
        if (!ok(i)) return nan;
        const auto at = static_cast<std::size_t>(i);
        return change_percent_predicted(s.measured[at], nan_for_missing(in[static_cast<std::size_t>(l.first_post_input()) + post]),
                                        e.results[at].predicted);
    };
    std::vector<double> tail;
    if (l.has_pattern()) {
        const auto p = pattern_of(z_of("fev1"), z_of("fvc"), z_of("fev1fvc"));
        tail.push_back(p ? static_cast<double>(*p) : nan);
    }
    // The later findings, each a flag of a z-score: low z < -ZC, high z > ZC.
    const auto flag = [&](double z, bool high) {
        return std::isfinite(z) ? ((high ? z > 1.644853627 : z < -1.644853627) ? 1.0 : 0.0) : nan;
    };
    const auto z_first = [&](const auto& names) {
        for (const auto name : names)
            if (l.position_of(name) >= 0) return z_of(std::string(name).c_str());
        return nan;
    };
    if (l.tlcz && l.has_pattern()) {
        const double tlc = nan_for_missing(in[static_cast<std::size_t>(l.tlc_z_input())]);
        const auto p = lung_pattern_of(z_of("fev1"), z_of("fvc"), z_of("fev1fvc"), tlc);
        tail.push_back(p ? static_cast<double>(*p) : nan);
    }
    if (l.flags && l.position_of("tlc") >= 0) {
        tail.push_back(flag(z_of("tlc"), false));
        tail.push_back(flag(z_of("tlc"), true));
    }
    if (l.flags && l.position_of("rvtlc") >= 0) tail.push_back(flag(z_of("rvtlc"), true));
    if (l.flags && l.first_of(layout::tlco_measures) >= 0 && l.first_of(layout::kco_measures) >= 0) {
        const double tlco = z_first(layout::tlco_measures), kco = z_first(layout::kco_measures);
        tail.push_back(std::isfinite(tlco) && tlco < -1.644853627 ? flag(kco, false) : nan);
    }
    if (l.bdr) {
        const double fev1 = change_of("fev1", 0), fvc = change_of("fvc", 1);
        const auto response = bronchodilator_response(fev1, fvc);
        tail.push_back(fev1);
        tail.push_back(fvc);
        tail.push_back(response ? (*response ? 1.0 : 0.0) : nan);
    }
    for (const double v : tail) {
        if (e.any_ok())
            out.emplace_back(stored(v));
        else
            out.emplace_back();
    }
    return out;
}

}  // namespace tarvik::testing
