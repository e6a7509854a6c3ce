// stata_call: one pass over the dataset, one evaluate_subject per observation.
//
// The arguments name the equation set, the measures and whether percent
// predicted is wanted (variable_layout.h); an argument list that does not
// fit that grammar is refused with 198 before anything is read or stored, so
// that a command of another version never gets results in a layout it did
// not ask for.
//
// Per observation: read the four subject variables and one measured variable
// per measure, evaluate, store each measure's results. A read or store that
// fails stops the pass and its status is returned, so no observation is
// computed from stale values. The host's missing values are huge doubles,
// not NaN, so the binding turns them into NaN before the formulas see them:
// a missing age or height gives no results (nothing stored), as does every
// subject or measure evaluate_subject has none for (sex not 1 or 2, age
// outside the measure's range, height not above 0, an ethnic group the
// measure was not published for); a missing measured value gives a missing
// z-score and percent predicted for that measure only; any result that is
// not finite is stored as missing, since the host has no NaN.
//
// With interpret, each measure's grade is stored with its results, and
// (under a set with FEV1, FVC and FEV1/FVC) the pattern whenever the subject
// has any result (missing when one of the three z-scores is); with bdr, likewise the FEV1 and FVC changes and the
// response (missing where a value they need is). The grades, pattern and
// response are those of interpretation.h, stored as their codes.
//
// It keeps nothing between calls but the service table (_stata_, written
// once by pginit before any call): every value of a call is a local of it,
// so calls on several threads at once are safe where the host's services
// serve each thread its own dataset.
#include <cmath>
#include <limits>
#include <optional>

#include "stplugin.h"
#include "tarvik_export.h"
#include "tarvik_reference.h"
#include "variable_layout.h"

namespace {

namespace layout = tarvik::layout;

double missing_to_nan(ST_double value) {
    return SF_is_missing(value) ? std::numeric_limits<double>::quiet_NaN() : value;
}

ST_double to_host(double value) { return std::isfinite(value) ? value : SV_missval; }

// Calls step(0), step(1), ..., step(count - 1) in turn, stopping at the
// first that returns a non-zero status, and returns that status (0 when
// every step succeeded).
template <class Step>
ST_retcode each_until_failure(int count, Step step) {
    for (int j = 0; j < count; ++j)
        if (const ST_retcode rc = step(j); rc != 0) return rc;
    return 0;
}

// Where the tail's values come from, found once per call: the positions in
// the selection of FEV1, FVC and FEV1/FVC (with the pattern) and of the
// bronchodilator measures (with bdr).
struct tail_sources {
    bool pattern;
    std::size_t pattern_at[layout::pattern_measures.size()];
    bool bdr;
    std::size_t bdr_at[layout::post_count];
};

tail_sources tail_sources_of(const layout::call_layout& l) {
    const auto at = [&](std::string_view name) { return static_cast<std::size_t>(l.position_of(name)); };
    tail_sources t{l.has_pattern(), {}, l.bdr, {}};
    if (t.pattern)
        for (std::size_t i = 0; i < layout::pattern_measures.size(); ++i) t.pattern_at[i] = at(layout::pattern_measures[i]);
    if (t.bdr)
        for (std::size_t i = 0; i < layout::post_count; ++i) t.bdr_at[i] = at(layout::bdr_measures[i]);
    return t;
}

// The interpretation results of one observation, in the order of the
// layout's tail: the pattern (where the layout has it), then the FEV1 and FVC changes
// and the response (with bdr); NaN where there is none.
int tail_values(const tail_sources& t, const tarvik::subject_inputs& in, const tarvik::evaluation& e,
                const ST_double* post, double* out) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto z_at = [&](std::size_t m) {
        return e.status[m] == tarvik::evaluation_status::ok ? e.results[m].z_score : nan;
    };
    int n = 0;
    if (t.pattern) {
        const auto p = tarvik::pattern_of(z_at(t.pattern_at[0]), z_at(t.pattern_at[1]), z_at(t.pattern_at[2]));
        out[n++] = p ? static_cast<double>(*p) : nan;
    }
    if (t.bdr) {
        double change[layout::post_count];
        for (std::size_t i = 0; i < layout::post_count; ++i) {
            const std::size_t m = t.bdr_at[i];
            change[i] = e.status[m] == tarvik::evaluation_status::ok
                            ? tarvik::change_percent_predicted(in.measured[m], missing_to_nan(post[i]),
                                                               e.results[m].predicted)
                            : nan;
            out[n++] = change[i];
        }
        const auto response = tarvik::bronchodilator_response(change[0], change[1]);
        out[n++] = response ? (*response ? 1.0 : 0.0) : nan;
    }
    return n;
}

}  // namespace

extern "C" TARVIK_EXPORT ST_retcode stata_call(int argc, char* argv[]) {
    const std::optional<layout::call_layout> parsed = layout::parse_arguments(argc, argv);
    if (!parsed) return layout::invalid_arguments;
    const layout::call_layout& l = *parsed;
    const int inputs = l.input_count();
    const int per = l.results_per_measure();
    const int measures_end = l.measure_count() * per;
    const tarvik::evaluation_plan plan = tarvik::plan_of(*l.set, l.selection);
    const tail_sources tail_from = tail_sources_of(l);
    const ST_int n = SF_nobs();
    // Counted in a wider type than the host's int, so that stepping past the
    // last observation cannot overflow when the host answers INT_MAX.
    for (long long k = 1; k <= n; ++k) {
        const auto obs = static_cast<ST_int>(k);
        ST_double in[layout::max_inputs];
        const ST_retcode read =
            each_until_failure(inputs, [&](int j) { return SF_vdata(layout::first_input + j, obs, &in[j]); });
        if (read != 0) return read;
        tarvik::subject_inputs subject{missing_to_nan(in[0]), in[1], missing_to_nan(in[2]), in[3], {}};
        for (int i = 0; i < l.measure_count(); ++i)
            subject.measured[static_cast<std::size_t>(i)] = missing_to_nan(in[layout::subject_count + i]);
        const tarvik::evaluation e = tarvik::evaluate_subject(subject, plan);
        for (int i = 0; i < l.measure_count(); ++i) {
            const auto at = static_cast<std::size_t>(i);
            if (e.status[at] != tarvik::evaluation_status::ok) continue;
            const tarvik::measure_result& r = e.results[at];
            double values[layout::max_results_per_measure] = {r.predicted, r.z_score, r.lln, r.uln,
                                                              r.percent_predicted};
            // The grade follows percent predicted, or takes its place.
            if (l.interpret) {
                const auto grade = tarvik::grade_of(r.z_score);
                values[l.percent_predicted ? layout::grade_kind : layout::pctpred_kind] =
                    grade ? static_cast<double>(*grade) : std::numeric_limits<double>::quiet_NaN();
            }
            const int first = l.first_output() + i * per;
            const ST_retcode stored =
                each_until_failure(per, [&](int j) { return SF_vstore(first + j, obs, to_host(values[j])); });
            if (stored != 0) return stored;
        }
        if (!e.any_ok()) continue;
        double tail[layout::tail_count];
        const int count = tail_values(tail_from, subject, e, &in[l.first_post_input()], tail);
        const int first = l.first_output() + measures_end;
        const ST_retcode stored =
            each_until_failure(count, [&](int j) { return SF_vstore(first + j, obs, to_host(tail[j])); });
        if (stored != 0) return stored;
    }
    return 0;
}
