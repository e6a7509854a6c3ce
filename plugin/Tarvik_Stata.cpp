// stata_call: one pass over the dataset, one evaluate_subject per observation.
//
// The arguments name the equation set, the measures, the options and the
// host (variable_layout.h); an argument list that does not fit that grammar
// is refused with 198 before anything is read or stored, so that a command
// of another version never gets results in a layout it did not ask for.
// "version" alone answers the module's version in the local tarvik_version.
//
// A call without arguments, or one that names no host, is the call of a host
// of an earlier release: every observation 1 to N, the first three services
// only, no checks. A call that names its host ("stata" or "runner") reads
// only the observations of the host's in-range and if-selection, runs them
// through the intake (intake.h: units, checks, reasons) and tells the host
// what it found in locals (tarvik_read, tarvik_with_results, tarvik_refused,
// tarvik_nmessages and tarvik_message1..., tarvik_report).
//
// Per observation: read the subject's variables and one measured variable
// per measure, convert them, check them, evaluate, store each measure's
// results in the input's unit. A read or store that fails stops the pass and
// its status is returned, so no observation is computed from stale values.
// The host's missing values are huge doubles, not NaN, so the binding turns
// them into NaN before the formulas see them: a missing age or height gives
// no results (nothing stored), as does every subject or measure
// evaluate_subject has none for; a missing measured value gives a missing
// z-score and percent predicted for that measure only; any result that is
// not finite is stored as missing, since the host has no NaN. Under checks
// an observation with a finding of its own gets no results.
//
// With interpret, each measure's grade is stored with its results, and
// (under a set with FEV1, FVC and FEV1/FVC) the pattern whenever the subject
// has any result (missing when one of the three z-scores is); with bdr,
// likewise the FEV1 and FVC changes and the response.
//
// It keeps nothing between calls but the service table (_stata_, written
// once by pginit before any call): every value of a call is a local of it,
// so calls on several threads at once are safe where the host's services
// serve each thread its own dataset.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "intake.h"
#include "stplugin.h"
#include "tarvik_export.h"
#include "tarvik_reference.h"
#include "variable_layout.h"

#ifndef TARVIK_VERSION
#error "TARVIK_VERSION must name the module's version"
#endif

namespace {

namespace layout = tarvik::layout;
namespace intake = tarvik::intake;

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
                const double* post, double* out) {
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

// A local of the calling program, through the host (whose service takes
// the text as char*: it is copied into a buffer of the call).
template <std::size_t N = 2048>
ST_retcode save_local(const char* name, std::string_view value) {
    char macro[64] = "_";
    std::strncat(macro, name, sizeof macro - 2);
    intake::text_buffer<N> copy;
    copy.add(value);
    return SF_macro_save(macro, copy.data.data());
}

ST_retcode save_count(const char* name, long long n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", n);
    return save_local<32>(name, buf);
}

// What the call found, told to the host: the counts, the report as numbers,
// and each finding, reason and note as a message in the host's words
// ("KIND TEXT"), the inputs named {1}, {2}, ... for the host to fill in.
ST_retcode tell_host(const intake::plan& p, const intake::report& r) {
    const layout::call_layout& l = p.layout;
    const bool warning = l.intake.checks == layout::checking::warn;
    intake::places at;
    at.words = l.intake.words;
    at.by_line = false;
    char names[intake::max_inputs][16];
    for (int j = 0; j < p.inputs; ++j) {
        std::snprintf(names[j], sizeof names[j], "{%d}", j + 1);
        at.names[static_cast<std::size_t>(j)] = names[j];
    }
    int n = 0;
    ST_retcode rc = 0;
    const auto message = [&](std::string_view kind, std::string_view text) {
        if (rc != 0) return;
        char name[32];
        std::snprintf(name, sizeof name, "tarvik_message%d", ++n);
        intake::text out;
        out.add(kind);
        out.add(' ');
        out.add(text);
        rc = save_local(name, out.view());
    };
    const std::string_view kind = warning ? "warning" : "error";
    const auto with_name = [&](int j, auto&& body) {
        intake::text t;
        t.add(at.names[static_cast<std::size_t>(j)]);
        t.add(": ");
        body(t);
        message(kind, t.view());
    };
    for (int i = 0; i < p.check_count; ++i) {
        const intake::finding& f = r.found[static_cast<std::size_t>(i)];
        if (!f.holds()) continue;
        with_name(p.checks[static_cast<std::size_t>(i)].var,
                  [&](intake::text& t) { intake::render_check(t, p, i, f, at, warning); });
    }
    if (r.zero_one_sex()) with_name(intake::sex_in, [&](intake::text& t) { intake::render_zero_one(t, r, at, warning); });
    if (r.ethnic_codes.at.count > 0)
        with_name(intake::ethnic_in, [&](intake::text& t) { intake::render_ethnic(t, p, r, at, warning); });
    // The observations without results, by reason, then the notes, as the
    // runner's summary has them.
    const auto counted = [&](std::string_view kind_word, std::string_view lead, auto&& what, const intake::rows& rows,
                             const double* value) {
        intake::text t;
        t.add(lead);
        what(t);
        t.add(": ");
        intake::add_observations(t, rows.count);
        t.add(" (");
        intake::add_positions(t, rows, false);
        if (value != nullptr) {
            t.add("; the first value: ");
            t.add(intake::value_text(*value).view());
        }
        t.add(')');
        message(kind_word, t.view());
    };
    for (int k = 0; k < intake::reason_count; ++k) {
        const intake::reason_rows& x = r.reasons[static_cast<std::size_t>(k)];
        if (x.at.count == 0) continue;
        counted("reason", "without results, ",
                [&](intake::text& t) { intake::render_reason(t, p, static_cast<intake::reason>(k)); }, x.at,
                k == intake::sex_code ? &x.value : nullptr);
    }
    for (int m = 0; m < l.measure_count(); ++m)
        for (int k = 0; k < intake::own_count; ++k) {
            const intake::rows& x = r.owns[static_cast<std::size_t>(m)][static_cast<std::size_t>(k)];
            if (x.count > 0)
                counted("reason", "without results, ",
                        [&](intake::text& t) { intake::render_own(t, p, m, static_cast<intake::own>(k)); }, x, nullptr);
        }
    for (int k = 0; k < intake::note_count; ++k) {
        const intake::rows& x = r.notes[static_cast<std::size_t>(k)];
        if (x.count > 0)
            counted("note", "note, ", [&](intake::text& t) { intake::render_note(t, p, static_cast<intake::note>(k)); },
                    x, nullptr);
    }
    intake::text units;
    intake::render_result_units(units, p);
    if (units.size > 0) {
        intake::text t;
        intake::render(t, intake::words_of(tarvik::words::msg::units_note, at.words),
                       std::array{intake::field{"units", units.view()}});
        message("units", t.view());
    }
    if (rc != 0) return rc;
    const bool refuses = l.intake.checks == layout::checking::refuse && r.refuses(true);
    if ((rc = save_count("tarvik_read", r.read)) != 0) return rc;
    if ((rc = save_count("tarvik_with_results", r.with_results)) != 0) return rc;
    if ((rc = save_count("tarvik_refused", refuses ? r.finding_count(p) : 0)) != 0) return rc;
    if ((rc = save_count("tarvik_nmessages", n)) != 0) return rc;
    intake::report_text numbers;
    intake::write_report(numbers, p, r);
    char name[] = "_tarvik_report";
    return SF_macro_save(name, numbers.data.data());
}

// Whether the arguments come from a host of this release, which offers the
// services beyond the first three.
bool names_a_host(int argc, char* argv[]) {
    for (int i = 0; argv != nullptr && i < argc; ++i)
        if (argv[i] != nullptr && (argv[i] == layout::stata_word || argv[i] == layout::runner_word)) return true;
    return false;
}

}  // namespace

extern "C" TARVIK_EXPORT ST_retcode stata_call(int argc, char* argv[]) {
    if (argc == 1 && argv != nullptr && argv[0] != nullptr && argv[0] == layout::version_word)
        return save_local<32>("tarvik_version", TARVIK_VERSION);
    const std::optional<layout::call_layout> parsed = layout::parse_arguments(argc, argv);
    if (!parsed) {
        if (names_a_host(argc, argv)) save_local("tarvik_error", layout::argument_error(argc, argv));
        return layout::invalid_arguments;
    }
    const layout::call_layout& l = *parsed;
    const bool new_host = l.intake.words != layout::wording::none;
    const int inputs = l.input_count();
    const int per = l.results_per_measure();
    const int measures_end = l.measure_count() * per;
    const tarvik::evaluation_plan plan = tarvik::plan_of(*l.set, l.selection);
    const intake::plan checks = intake::plan_of(l);
    const tail_sources tail_from = tail_sources_of(l);
    intake::report found;
    // Every observation for a host of an earlier release; the in-range and
    // if-selection of one that names itself.
    long long first = 1, last = SF_nobs();
    if (new_host) {
        first = std::max<long long>(1, SF_in1());
        last = std::min<long long>(last, SF_in2());
    }
    // Counted in a wider type than the host's int, so that stepping past the
    // last observation cannot overflow when the host answers INT_MAX.
    for (long long k = first; k <= last; ++k) {
        const auto obs = static_cast<ST_int>(k);
        if (new_host && !SF_ifobs(obs)) continue;
        ST_double raw[layout::max_inputs];
        const ST_retcode read =
            each_until_failure(inputs, [&](int j) { return SF_vdata(layout::first_input + j, obs, &raw[j]); });
        if (read != 0) return read;
        double in[layout::max_inputs];
        intake::serve(checks, raw, in);
        const bool own = intake::examine(checks, raw, in, k, found);
        tarvik::subject_inputs subject{missing_to_nan(in[0]), in[1], missing_to_nan(in[2]), in[3], {}};
        for (int i = 0; i < l.measure_count(); ++i)
            subject.measured[static_cast<std::size_t>(i)] = missing_to_nan(in[layout::subject_count + i]);
        const tarvik::evaluation e = tarvik::evaluate_subject(subject, plan);
        // The z-score of measure i were its value in another unit.
        const auto rescore = [&](int i, double factor) {
            tarvik::subject_inputs other = subject;
            other.measured[static_cast<std::size_t>(i)] *= factor;
            const tarvik::evaluation e2 = tarvik::evaluate_subject(other, plan);
            return e2.status[static_cast<std::size_t>(i)] == tarvik::evaluation_status::ok
                       ? e2.results[static_cast<std::size_t>(i)].z_score
                       : std::numeric_limits<double>::quiet_NaN();
        };
        const bool far = intake::examine_results(checks, raw, e, own, k, found, rescore);
        const bool refused = (own || far) && l.intake.checks == layout::checking::refuse;
        if (new_host) intake::count_outcome(checks, raw, in, e, !refused, k, found);
        if (refused) continue;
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
            // Predicted values and limits in the unit the measured value came in.
            const double unit = checks.divisor[static_cast<std::size_t>(intake::measured_input(i))];
            if (unit != 1)
                for (int j = 0; j < per; ++j)
                    if (layout::result_kinds[l.result(i * per + j).kind].has_unit) values[j] *= unit;
            const int first_result = l.first_output() + i * per;
            const ST_retcode stored =
                each_until_failure(per, [&](int j) { return SF_vstore(first_result + j, obs, to_host(values[j])); });
            if (stored != 0) return stored;
        }
        if (!e.any_ok()) continue;
        double tail[layout::tail_count];
        const int count = tail_values(tail_from, subject, e, &in[l.first_post_input()], tail);
        const int first_tail = l.first_output() + measures_end;
        const ST_retcode stored =
            each_until_failure(count, [&](int j) { return SF_vstore(first_tail + j, obs, to_host(tail[j])); });
        if (stored != 0) return stored;
    }
    return new_host ? tell_host(checks, found) : 0;
}
