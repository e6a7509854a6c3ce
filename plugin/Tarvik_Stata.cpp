// stata_call: one pass over the dataset, one evaluate_subject per observation.
//
// The arguments name the equation set, the measures, the options and the
// host (variable_layout.h); an argument list that does not fit that grammar
// is refused with 198 before anything is read or stored, so that a command
// of another version never gets results in a layout it did not ask for.
// "version" alone answers the module's version in the local tarvik_version,
// and in tarvik_threads whether it may be called on several threads at once.
// Three calls work on results an earlier call stored, each described where
// it is defined: "report" writes the report's pages (report_pages.h),
// "change" compares each test with the same id's previous one, and
// "reclassify" counts what changes between two spirometry sets.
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
// likewise the FEV1 and FVC changes and the response; with flags, the high
// flags and the set's findings; with tlcz, the lung pattern from the TLC
// z-score the host serves; with hb, the Hb-corrected values.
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

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "detail/change.h"
#include "intake.h"
#include "report_pages.h"
#include "stplugin.h"
#include "tarvik_export.h"
#include "tarvik_batch.h"
#include "tarvik_reference.h"
#include "variable_layout.h"

#ifndef TARVIK_VERSION
#error "TARVIK_VERSION must name the module's version"
#endif

namespace {

namespace layout = tarvik::layout;
namespace intake = tarvik::intake;
namespace report = tarvik::report;
using tarvik::measure_definition;
using tarvik::unit_kind;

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

// The positions in the selection of the measures the tail's results are
// made of, found once per call (-1 where not selected).
struct tail_sources {
    layout::call_layout::tail_list tail;
    int fev1, fvc, fev1fvc, tlc, rvtlc, tlco, kco;
    int bdr_at[layout::post_count];
};

tail_sources tail_sources_of(const layout::call_layout& l) {
    tail_sources t{l.tail(),
                   l.position_of("fev1"),
                   l.position_of("fvc"),
                   l.position_of("fev1fvc"),
                   l.position_of(layout::tlc_measure),
                   l.position_of(layout::rvtlc_measure),
                   l.first_of(layout::tlco_measures),
                   l.first_of(layout::kco_measures),
                   {}};
    for (std::size_t i = 0; i < layout::post_count; ++i) t.bdr_at[i] = l.position_of(layout::bdr_measures[i]);
    return t;
}

double code_or_nan(std::optional<bool> b) {
    return b ? (*b ? 1.0 : 0.0) : std::numeric_limits<double>::quiet_NaN();
}
template <class Code>
double code_or_nan(std::optional<Code> c) {
    return c ? static_cast<double>(*c) : std::numeric_limits<double>::quiet_NaN();
}

// The tail's values of one observation, in the layout's order; NaN where
// there is none. post: the post-bronchodilator values as served; tlc_z:
// TLC's z-score as served; corrected: each measure's Hb-corrected value.
void tail_values(const tail_sources& t, const tarvik::subject_inputs& in, const tarvik::evaluation& e,
                 const double* post, double tlc_z, const double* corrected, double* out) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto z_at = [&](int m) {
        return m >= 0 && e.status[static_cast<std::size_t>(m)] == tarvik::evaluation_status::ok
                   ? e.results[static_cast<std::size_t>(m)].z_score
                   : nan;
    };
    double change[layout::post_count];
    for (std::size_t i = 0; i < layout::post_count; ++i) {
        const int m = t.bdr_at[i];
        change[i] = post != nullptr && m >= 0 && e.status[static_cast<std::size_t>(m)] == tarvik::evaluation_status::ok
                        ? tarvik::change_percent_predicted(in.measured[static_cast<std::size_t>(m)],
                                                           missing_to_nan(post[i]),
                                                           e.results[static_cast<std::size_t>(m)].predicted)
                        : nan;
    }
    for (int k = 0; k < t.tail.count; ++k) {
        const layout::result_ref r = t.tail.at[static_cast<std::size_t>(k)];
        double& v = out[k];
        if (r.measure >= 0) {  // an Hb-corrected value
            v = corrected[r.measure];
        } else if (!r.more) {
            switch (r.kind) {
                case 0: v = code_or_nan(tarvik::pattern_of(z_at(t.fev1), z_at(t.fvc), z_at(t.fev1fvc))); break;
                case 1: v = change[0]; break;
                case 2: v = change[1]; break;
                default: v = code_or_nan(tarvik::bronchodilator_response(change[0], change[1])); break;
            }
        } else {
            switch (r.kind) {
                case layout::lung_pattern_tail:
                    v = code_or_nan(tarvik::lung_pattern_of(z_at(t.fev1), z_at(t.fvc), z_at(t.fev1fvc), tlc_z));
                    break;
                case layout::restriction_tail: v = code_or_nan(tarvik::restriction_of(z_at(t.tlc))); break;
                case layout::hyperinflation_tail: v = code_or_nan(tarvik::hyperinflation_of(z_at(t.tlc))); break;
                case layout::air_trapping_tail: v = code_or_nan(tarvik::air_trapping_of(z_at(t.rvtlc))); break;
                default: v = code_or_nan(tarvik::kco_low_of(z_at(t.tlco), z_at(t.kco))); break;
            }
        }
    }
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

// The report call: the pages of the observations of the host's selection,
// from their inputs and the results an earlier call stored.
//
// Arguments: report DIR [all] [id|idtext] HOST set SET ... [set SET ...].
// DIR is the folder to make, a space in it written %20 and a per cent sign
// %25 (the host splits its arguments at spaces); all allows more than
// report::folder::max_pages pages; id names a numeric id, idtext a string
// one, as the first variable; HOST is stata or runner. Each set's words are
// those of the call that computed its results (SET MEASURE ... OPTION ...).
//
// Variables: [id], then per set in the order named the inputs of its
// computing call and its results, each in the layout's order. The page
// shows the first set's age, sex (1 male, 2 female) and height, each set's
// measured values, and with bdr the z-scores of the post-bronchodilator
// values, computed from the set's inputs.
struct report_request {
    std::string dir;
    bool all = false;
    int id = 0;  // 0 none, 1 numeric, 2 text
    std::vector<layout::call_layout> sets;
};

std::string decoded_path(std::string_view word) {
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '%' && i + 2 < word.size()) {
            const std::string hex(word.substr(i + 1, 2));
            char* end = nullptr;
            const long c = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2 && c > 0) {
                out.push_back(static_cast<char>(c));
                i += 2;
                continue;
            }
        }
        out.push_back(word[i]);
    }
    return out;
}

std::optional<report_request> report_request_of(int argc, char* argv[], std::string& why) {
    why = "the report call is report DIR [all] [id|idtext] stata set SET ... [set SET ...]";
    if (argc < 5 || argv == nullptr) return std::nullopt;
    for (int i = 0; i < argc; ++i)
        if (argv[i] == nullptr) return std::nullopt;
    report_request r;
    r.dir = decoded_path(argv[1]);
    int i = 2;
    bool host = false;
    for (; i < argc && argv[i] != layout::report_set_word; ++i) {
        const std::string_view w = argv[i];
        if (w == layout::report_all_word && !r.all) r.all = true;
        else if (w == layout::report_id_word && r.id == 0) r.id = 1;
        else if (w == layout::report_id_text_word && r.id == 0) r.id = 2;
        else if ((w == layout::stata_word || w == layout::runner_word) && !host) host = true;
        else return std::nullopt;
    }
    if (!host) return std::nullopt;
    while (i < argc) {
        const int from = ++i;  // after "set"
        while (i < argc && argv[i] != layout::report_set_word) ++i;
        const std::optional<layout::call_layout> l = layout::parse_arguments(i - from, argv + from);
        if (i == from || !l) {
            why = "a set of the report call is not SET [MEASURE ...] [OPTION ...]";
            if (i > from) {
                why += ": ";
                why += layout::argument_error(i - from, argv + from);
            }
            return std::nullopt;
        }
        r.sets.push_back(*l);
    }
    if (r.sets.empty()) return std::nullopt;
    return r;
}

// A number as a cell shows it: the shortest of up to 15 significant digits,
// empty where missing.
std::string cell_text(ST_double v) {
    if (SF_is_missing(v) || !std::isfinite(v)) return {};
    char buf[40];
    for (int digits = 6; digits <= 15; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

ST_retcode report_call(int argc, char* argv[]) {
    std::string why;
    const std::optional<report_request> req = report_request_of(argc, argv, why);
    if (!req) {
        save_local("tarvik_error", why);
        return layout::invalid_arguments;
    }
    // The plan: cell c of an observation is its variable c + 1.
    report::page_plan plan;
    int var = 1;
    if (req->id != 0) plan.id_column = static_cast<std::size_t>(var++ - 1);
    plan.age_column = static_cast<std::size_t>(var - 1);
    plan.sex_column = static_cast<std::size_t>(var);
    plan.height_column = static_cast<std::size_t>(var + 1);
    std::vector<int> wanted;  // the cells the pages show, by variable - 1
    if (req->id == 1) wanted.push_back(0);
    std::vector<int> input_vars, result_vars;  // every set's, in the order of the sets named
    std::vector<std::size_t> first_input;      // per set, its first among input_vars
    for (const layout::call_layout& l : req->sets) {
        report::page_set s{l, result_vars.size(), {}, {}, {}};
        s.source = first_input.size();
        first_input.push_back(input_vars.size());
        for (int j = 0; j < l.input_count(); ++j) input_vars.push_back(var + j);
        if (s.source == 0)
            for (int j = 0; j < 3; ++j) wanted.push_back(var - 1 + j);
        const intake::plan units = intake::plan_of(l);
        for (int m = 0; m < l.measure_count(); ++m) {
            const int at = var - 1 + layout::subject_count + m;
            s.measured_column.push_back(static_cast<std::size_t>(at));
            wanted.push_back(at);
            const double d = units.divisor[static_cast<std::size_t>(intake::measured_input(m))];
            const measure_definition& def = l.measure(m);
            s.units.emplace_back(d == 1                                 ? def.unit
                                 : def.kind == unit_kind::fraction ? "percent"
                                 : def.kind == unit_kind::flow     ? "mL/s"
                                                                   : "mL");
            s.computed.emplace_back();
        }
        var += l.input_count();
        for (int k = 0; k < l.output_count(); ++k) result_vars.push_back(var++);
        plan.sets.push_back(std::move(s));
    }
    // Spirometry, then lung volumes, then transfer factor, each kind in the
    // order given (an insertion sort: a handful of sets, and no temporary
    // buffer as std::stable_sort would take).
    for (std::size_t k = 1; k < plan.sets.size(); ++k)
        for (std::size_t j = k; j > 0 && report::page_rank(*plan.sets[j].layout.set) <
                                             report::page_rank(*plan.sets[j - 1].layout.set);
             --j)
            std::swap(plan.sets[j], plan.sets[j - 1]);
    const auto refuse = [](const report::folder_error& e) {
        std::string text = e.path.empty() ? std::string() : e.path + ": ";
        text += e.message;
        save_local("tarvik_error", text);
        return e.usage ? layout::invalid_arguments : 603;
    };
    auto opened = report::folder::open(req->dir, {}, req->all, {"reportall", "if or in (a selection of observations)"});
    if (auto* e = std::get_if<report::folder_error>(&opened)) return refuse(*e);
    const std::unique_ptr<report::folder> out = std::move(std::get<std::unique_ptr<report::folder>>(opened));
    std::vector<std::string> cells(static_cast<std::size_t>(var - 1));
    std::vector<double> results(result_vars.size()), inputs(input_vars.size());
    std::vector<const double*> set_inputs(plan.sets.size());
    for (std::size_t i = 0; i < plan.sets.size(); ++i) set_inputs[i] = inputs.data() + first_input[plan.sets[i].source];
    long long pages = 0;
    const long long first = std::max<long long>(1, SF_in1()), last = std::min<long long>(SF_nobs(), SF_in2());
    for (long long k = first; k <= last; ++k) {
        const auto obs = static_cast<ST_int>(k);
        if (!SF_ifobs(obs)) continue;
        for (const int c : wanted) {
            ST_double v = 0;
            if (const ST_retcode rc = SF_vdata(c + 1, obs, &v); rc != 0) return rc;
            cells[static_cast<std::size_t>(c)] = cell_text(v);
        }
        if (req->id == 2) {
            char text[2048] = "";
            if (const ST_retcode rc = SF_sdata(1, obs, text); rc != 0) return rc;
            cells[0] = text;
        }
        for (std::size_t j = 0; j < input_vars.size(); ++j)
            if (const ST_retcode rc = SF_vdata(input_vars[j], obs, &inputs[j]); rc != 0) return rc;
        for (std::size_t j = 0; j < result_vars.size(); ++j)
            if (const ST_retcode rc = SF_vdata(result_vars[j], obs, &results[j]); rc != 0) return rc;
        if (auto e = out->add(report::subject_page_of(plan, cells, results, k, k, set_inputs))) return refuse(*e);
        ++pages;
    }
    if (auto e = out->finish()) return refuse(*e);
    return save_count("tarvik_pages", pages);
}

// The change call: each test compared with the same id's previous test,
// over observations the host has sorted by id and then time (the
// formulas: reference/detail/change.h).
//
// Arguments: change [idtext] [dates] HOST set SET ..., the set's words those
// of the call that computed its results.
//
// Variables: the id (numeric, or with idtext a string), the observation's
// number as the user knows it (for the messages), with dates the test date
// and the birth date (days), then the inputs of the set's computing call
// and its results, then the change results: change_interval, each measure's
// z-score change, and with FEV1 among the measures fev1_ccs,
// fev1_ccs_change, fev1q, fev1_ml_per_year, fev1q_per_year. The time of a
// test is its test date, or without dates its age (as the module reads
// it). A test without an id or a time gets no change results; the first
// test of an id only fev1q. Two tests of one id at the same time, and a
// test date before the birth date, are refused (459, tarvik_error naming
// the id and the observations) before anything is stored.
ST_retcode change_call(int argc, char* argv[]) {
    namespace formulas = tarvik::change;
    const char* const form = "the change call is change [idtext] [dates] stata set SET ...";
    bool text_id = false, dates = false, host = false;
    int i = 1;
    for (; argv != nullptr && i < argc && argv[i] != nullptr && argv[i] != layout::report_set_word; ++i) {
        const std::string_view w = argv[i];
        if (w == layout::report_id_text_word && !text_id) text_id = true;
        else if (w == layout::change_dates_word && !dates) dates = true;
        else if ((w == layout::stata_word || w == layout::runner_word) && !host) host = true;
        else break;
    }
    if (!host || argv == nullptr || i >= argc || argv[i] != layout::report_set_word) {
        save_local("tarvik_error", form);
        return layout::invalid_arguments;
    }
    const std::optional<layout::call_layout> parsed = layout::parse_arguments(argc - i - 1, argv + i + 1);
    if (!parsed) {
        save_local("tarvik_error", std::string(form) + ": " +
                                       std::string(layout::argument_error(argc - i - 1, argv + i + 1)));
        return layout::invalid_arguments;
    }
    const layout::call_layout& l = *parsed;
    const intake::plan p = intake::plan_of(l);
    const int measures = l.measure_count(), fev1 = l.position_of("fev1"), per = l.results_per_measure();
    const int time_vars = dates ? 2 : 0;
    const int first_input = 3 + time_vars, first_result = first_input + l.input_count();
    const int first_change = first_result + l.output_count();
    const int columns = 1 + measures + (fev1 >= 0 ? 5 : 0);

    // One test as the formulas take it.
    struct test {
        bool known = false;  // an id and a time
        std::string id;
        double obs = 0, time = 0, birth = 0, age = 0, sex = 0, fev1_litres = 0;
        double z[tarvik::max_measures] = {};
    };
    const auto nan_of = [](ST_double v) { return SF_is_missing(v) ? std::numeric_limits<double>::quiet_NaN() : v; };
    const auto read = [&](ST_int obs, test& t) -> ST_retcode {
        ST_retcode rc = 0;
        ST_double v = 0;
        if (text_id) {
            char text[2048] = "";
            if ((rc = SF_sdata(1, obs, text)) != 0) return rc;
            t.id = text;
            while (!t.id.empty() && t.id.back() == ' ') t.id.pop_back();
            while (!t.id.empty() && t.id.front() == ' ') t.id.erase(0, 1);
        } else {
            if ((rc = SF_vdata(1, obs, &v)) != 0) return rc;
            t.id = SF_is_missing(v) ? std::string() : cell_text(v);
        }
        if ((rc = SF_vdata(2, obs, &v)) != 0) return rc;
        t.obs = v;
        double raw[layout::max_inputs], served[layout::max_inputs];
        for (int j = 0; j < l.input_count(); ++j)
            if ((rc = SF_vdata(first_input + j, obs, &raw[j])) != 0) return rc;
        intake::serve(p, raw, served);
        t.age = nan_of(served[intake::age_in]);
        const auto sex = tarvik::decode_sex(served[intake::sex_in]);
        t.sex = !sex ? std::numeric_limits<double>::quiet_NaN() : *sex == tarvik::sex::male ? 1.0 : 2.0;
        t.fev1_litres = fev1 >= 0 ? nan_of(served[intake::measured_input(fev1)]) : 0;
        t.time = t.age;
        if (dates) {
            if ((rc = SF_vdata(3, obs, &v)) != 0) return rc;
            t.time = nan_of(v);
            if ((rc = SF_vdata(4, obs, &v)) != 0) return rc;
            t.birth = nan_of(v);
        }
        for (int m = 0; m < measures; ++m) {
            if ((rc = SF_vdata(first_result + m * per + 1, obs, &v)) != 0) return rc;
            t.z[m] = std::isfinite(nan_of(v)) ? nan_of(v) : std::numeric_limits<double>::quiet_NaN();
        }
        t.known = !t.id.empty() && formulas::known(t.time);
        return 0;
    };
    const long long first = std::max<long long>(1, SF_in1()), last = std::min<long long>(SF_nobs(), SF_in2());
    // First the refusals, so that nothing is stored where one holds.
    {
        test prev, now;
        bool have = false;
        for (long long k = first; k <= last; ++k) {
            const auto obs = static_cast<ST_int>(k);
            if (!SF_ifobs(obs)) continue;
            if (const ST_retcode rc = read(obs, now); rc != 0) return rc;
            if (dates && formulas::known(now.time) && formulas::known(now.birth) && now.time < now.birth) {
                std::string e = "observation " + cell_text(now.obs) + ", id " + now.id +
                                 ": the test date is before the birth date; correct either date";
                save_local("tarvik_error", e);
                return 459;
            }
            if (now.known && have && prev.known && prev.id == now.id && prev.time == now.time) {
                std::string e = "id " + now.id + " has two tests at the same time, " +
                                (dates ? std::string("the same test date") : "age " + cell_text(now.time)) +
                                " (observations " + cell_text(prev.obs) + " and " + cell_text(now.obs) +
                                "): the tests of one id are ordered by time; correct the " +
                                (dates ? "test dates" : "ages") + ", or give tests of different subjects their own ids";
                save_local("tarvik_error", e);
                return 459;
            }
            prev = now;
            have = true;
        }
    }
    test prev, now;
    bool have = false;
    long long compared = 0;
    for (long long k = first; k <= last; ++k) {
        const auto obs = static_cast<ST_int>(k);
        if (!SF_ifobs(obs)) continue;
        if (const ST_retcode rc = read(obs, now); rc != 0) return rc;
        double out[1 + tarvik::max_measures + 5];
        for (double& v : out) v = std::numeric_limits<double>::quiet_NaN();
        const std::size_t at = 1 + static_cast<std::size_t>(measures);
        const auto fev1q_of = [&](const test& t) { return formulas::fev1q(t.fev1_litres, t.sex, t.age); };
        if (fev1 >= 0) out[at + 2] = fev1q_of(now);  // every adult's test, compared or not
        if (now.known) {
            if (have && prev.known && prev.id == now.id) {
                ++compared;
                const double interval = dates ? formulas::interval_from_dates(now.time, prev.time)
                                              : formulas::interval_from_ages(now.time, prev.time);
                out[0] = interval;
                for (int m = 0; m < measures; ++m) out[1 + m] = formulas::z_change(now.z[m], prev.z[m]);
                if (fev1 >= 0) {
                    const formulas::ccs_outcome o =
                        formulas::conditional_change_score(now.z[fev1], prev.z[fev1], interval, prev.age);
                    out[at] = o.score;
                    if (const auto c = formulas::ccs_change_of(o.score)) out[at + 1] = static_cast<double>(*c);
                    out[at + 3] = formulas::fev1_ml_per_year(now.fev1_litres, prev.fev1_litres, interval, now.age, prev.age);
                    out[at + 4] = formulas::fev1q_per_year(fev1q_of(now), fev1q_of(prev), interval, now.age, prev.age);
                }
            }
        }
        for (int c = 0; c < columns; ++c)
            if (const ST_retcode rc = SF_vstore(first_change + c, obs, to_host(out[c])); rc != 0) return rc;
        if (now.known) {
            prev = now;
            have = true;
        }
    }
    return save_count("tarvik_compared", compared);
}

// The reclassification call: what changes between two spirometry sets'
// interpretation of the same observations.
//
// Arguments: reclassify HOST set SET ... set SET ..., each set's words
// those of the call that computed its results; both sets with FEV1, FVC and
// FEV1/FVC among their measures. Variables: the first set's results, then
// the second's. It counts, over the host's selection, each pair (from the
// first set, to the second) of the spirometric pattern (pattern_of of the
// three z-scores: code 1 to 5, 0 where a z-score is missing), and of each
// measure both sets have, whether its z-score is low (z < -limit_z: 1 yes,
// 0 no, -1 where the z-score is missing); and tells the pairs with a count above 0 in
// the locals tarvik_nreclassify and tarvik_reclassify1 ...: "WHAT FROM TO
// COUNT", WHAT each <measure>_low in the first set's order, then
// spiro_pattern (the runner's --reclassify table has the same lines in the
// same order), each by its codes from, then to, ascending with missing last.
ST_retcode reclassify_call(int argc, char* argv[]) {
    const char* const form = "the reclassification call is reclassify stata set SET ... set SET ...";
    std::vector<layout::call_layout> sets;
    int i = 1;
    const bool host = argv != nullptr && argc > 1 && argv[1] != nullptr &&
                      (argv[1] == layout::stata_word || argv[1] == layout::runner_word);
    for (i = 2; host && i < argc && argv[i] != nullptr && argv[i] == layout::report_set_word;) {
        const int from = ++i;
        while (i < argc && argv[i] != nullptr && argv[i] != layout::report_set_word) ++i;
        const std::optional<layout::call_layout> l = layout::parse_arguments(i - from, argv + from);
        if (!l) break;
        sets.push_back(*l);
    }
    if (!host || i != argc || sets.size() != 2 || !sets[0].has_all(layout::pattern_measures) ||
        !sets[1].has_all(layout::pattern_measures)) {
        save_local("tarvik_error", std::string(form) + ", each set with fev1, fvc and fev1fvc");
        return layout::invalid_arguments;
    }
    // What is compared: the pattern, then each measure of the first set that
    // the second has, by its z-score's position in each set's results.
    struct compared {
        std::string what;
        int from_z = -1, to_z = -1;  // variables of the z-scores (a measure's low)
    };
    const auto z_var = [&](std::size_t s, int m) {
        int first = 1;
        for (std::size_t k = 0; k < s; ++k) first += sets[k].output_count();
        return first + m * sets[s].results_per_measure() + 1;
    };
    std::vector<compared> whats;
    for (int m = 0; m < sets[0].measure_count(); ++m) {
        const int other = sets[1].position_of(sets[0].measure(m).name);
        if (other >= 0) whats.push_back({std::string(sets[0].measure(m).name) + "_low", z_var(0, m), z_var(1, other)});
    }
    const std::size_t pattern_what = whats.size();
    whats.push_back({"spiro_pattern"});
    int pattern_z[2][3];
    for (std::size_t s = 0; s < 2; ++s)
        for (std::size_t k = 0; k < 3; ++k) pattern_z[s][k] = z_var(s, sets[s].position_of(layout::pattern_measures[k]));
    // Codes: the pattern's 0 (none) to 5; a low's -1 (unknown), 0, 1.
    constexpr int codes = 6;
    std::vector<std::array<long long, codes * codes>> counts(whats.size());
    for (auto& c : counts) c.fill(0);
    const long long first = std::max<long long>(1, SF_in1()), last = std::min<long long>(SF_nobs(), SF_in2());
    for (long long k = first; k <= last; ++k) {
        const auto obs = static_cast<ST_int>(k);
        if (!SF_ifobs(obs)) continue;
        const auto z_at = [&](int var, double& z) -> ST_retcode {
            ST_double v = 0;
            const ST_retcode rc = SF_vdata(var, obs, &v);
            z = missing_to_nan(v);
            return rc;
        };
        int code[2] = {0, 0};
        for (std::size_t s = 0; s < 2; ++s) {
            double z[3];
            for (std::size_t j = 0; j < 3; ++j)
                if (const ST_retcode rc = z_at(pattern_z[s][j], z[j]); rc != 0) return rc;
            const auto pattern = tarvik::pattern_of(z[0], z[1], z[2]);
            code[s] = pattern ? static_cast<int>(*pattern) : 0;
        }
        ++counts[pattern_what][static_cast<std::size_t>(code[0] * codes + code[1])];
        for (std::size_t w = 0; w < pattern_what; ++w) {
            double from = 0, to = 0;
            if (const ST_retcode rc = z_at(whats[w].from_z, from); rc != 0) return rc;
            if (const ST_retcode rc = z_at(whats[w].to_z, to); rc != 0) return rc;
            const auto low = [](double z) {
                const auto l = tarvik::low_of(z);
                return l ? (*l ? 2 : 1) : 0;  // stored as code + 1
            };
            ++counts[w][static_cast<std::size_t>(low(from) * codes + low(to))];
        }
    }
    // The stored codes in the order told: a low's no, yes, then unknown; the
    // pattern's 1 to 5, then none.
    constexpr int low_order[] = {1, 2, 0}, pattern_order[] = {1, 2, 3, 4, 5, 0};
    int n = 0;
    for (std::size_t w = 0; w < whats.size(); ++w) {
        const bool pattern = w == pattern_what;
        const int* const order = pattern ? pattern_order : low_order;
        const int sides = pattern ? 6 : 3;
        for (int fi = 0; fi < sides; ++fi)
            for (int ti = 0; ti < sides; ++ti) {
                const int a = order[fi], b = order[ti];
                const long long c = counts[w][static_cast<std::size_t>(a * codes + b)];
                if (c == 0) continue;
                const int shift = pattern ? 0 : -1;  // a low's codes were stored one up
                char name[40], line[96];
                std::snprintf(name, sizeof name, "tarvik_reclassify%d", ++n);
                std::snprintf(line, sizeof line, "%s %d %d %lld", whats[w].what.c_str(), a + shift, b + shift, c);
                if (const ST_retcode rc = save_local(name, line); rc != 0) return rc;
            }
    }
    return save_count("tarvik_nreclassify", n);
}

// How one call stores a measure's results, resolved once per call from the
// layout: after the predicted value, z-score and limits (always the first
// four), the extra results in order; which results carry the measure's
// unit; the unit each measure's results go back in; and for the tail, the
// unit of each Hb-corrected value.
struct store_plan {
    enum class extra : std::uint8_t { percent_predicted, grade, high };
    int measures = 0, per = 0, first_output = 0;
    int extra_count = 0;
    extra extras[layout::max_values_per_measure - 4] = {};
    bool has_unit[layout::max_values_per_measure] = {};
    double unit[tarvik::max_measures] = {};  // 1: the measure's own
    bool hb_corrects[tarvik::max_measures] = {};
    double tail_unit[layout::max_tail] = {};  // an Hb-corrected value's; else 1
};

store_plan store_plan_of(const layout::call_layout& l, const intake::plan& checks, const tail_sources& tail) {
    store_plan s;
    s.measures = l.measure_count();
    s.per = l.results_per_measure();
    s.first_output = l.first_output();
    for (int j = 0; j < s.per; ++j) {
        s.has_unit[j] = l.has_unit(j);
        const layout::result_ref ref = l.result(j);
        if (j < 4) continue;  // predicted, z-score, lower and upper limit
        s.extras[s.extra_count++] = ref.more                          ? store_plan::extra::high
                                    : ref.kind == layout::pctpred_kind ? store_plan::extra::percent_predicted
                                                                       : store_plan::extra::grade;
    }
    for (int i = 0; i < s.measures; ++i) {
        s.unit[i] = checks.divisor[static_cast<std::size_t>(intake::measured_input(i))];
        s.hb_corrects[i] = layout::is_hb_measure(l.measure(i).name);
    }
    for (int j = 0; j < tail.tail.count; ++j) {
        const layout::result_ref ref = tail.tail.at[static_cast<std::size_t>(j)];
        s.tail_unit[j] = ref.measure >= 0 ? checks.divisor[static_cast<std::size_t>(intake::measured_input(ref.measure))] : 1;
    }
    return s;
}

// The pass over the observations of one call of the layout l.
ST_retcode compute_pass(const layout::call_layout& l) {
    const bool new_host = l.intake.words != layout::wording::none;
    const bool refusing = l.intake.checks == layout::checking::refuse;
    const int inputs = l.input_count();
    const tarvik::evaluation_plan plan = tarvik::plan_of(*l.set, l.selection);
    const intake::plan checks = intake::plan_of(l);
    const tail_sources tail_from = tail_sources_of(l);
    const store_plan to = store_plan_of(l, checks, tail_from);
    // The inputs as the host holds them are the served ones where serve
    // would change none.
    const bool as_held = intake::serves_as_held(checks);
    const int per = to.per;
    const int first_tail = to.first_output + to.measures * per;
    intake::report found;
    // Every observation for a host of an earlier release; the in-range and
    // if-selection of one that names itself.
    long long first = 1, last = SF_nobs();
    if (new_host) {
        first = std::max<long long>(1, SF_in1());
        last = std::min<long long>(last, SF_in2());
    }
    // The observations go in blocks: read one by one, checked together,
    // evaluated together (evaluate_batch: the vector unit's math over
    // several subjects at once, each subject's results its own whatever the
    // block), then stored one by one. A read that fails stops the pass once
    // the observations read before it are stored; its status is returned.
    // Counted in a wider type than the host's int, so that stepping past the
    // last observation cannot overflow when the host answers INT_MAX.
    // Each block's arrays are written before they are read; the subjects'
    // measured values beyond the call's measures, and the corrected values
    // without hb, are never written and stay 0.
    constexpr int block = 64;
    ST_int at[block];
    std::int64_t where[block];
    ST_double raws[block][layout::max_inputs];
    double in[block][layout::max_inputs];
    bool own[block], far[block];
    tarvik::subject_inputs subjects[block] = {};
    // With hb, the transfer factor and KCO as they enter the equations.
    double corrected[block][tarvik::max_measures] = {};
    tarvik::evaluation evaluated[block];
    long long k = first;
    while (k <= last) {
        int n = 0;
        ST_retcode read = 0;
        for (; k <= last && n < block; ++k) {
            const auto obs = static_cast<ST_int>(k);
            if (new_host && !SF_ifobs(obs)) continue;
            ST_double* raw = raws[n];
            read = each_until_failure(inputs, [&](int j) { return SF_vdata(layout::first_input + j, obs, &raw[j]); });
            if (read != 0) break;
            double* served = as_held ? raw : in[n];
            if (!as_held) intake::serve(checks, raw, served);
            tarvik::subject_inputs& subject = subjects[n];
            subject.age = missing_to_nan(served[0]);
            subject.sex_value = served[1];
            subject.height = missing_to_nan(served[2]);
            subject.ethnic_value = served[3];
            for (int i = 0; i < to.measures; ++i)
                subject.measured[static_cast<std::size_t>(i)] = missing_to_nan(served[layout::subject_count + i]);
            // With hb, the transfer factor and KCO enter the equations
            // corrected to a standard haemoglobin; unknown without a
            // haemoglobin.
            if (l.hb) {
                const double factor =
                    tarvik::hb_correction_factor(served[1], subject.age, missing_to_nan(served[l.hb_input()]));
                for (int i = 0; i < to.measures; ++i) {
                    double& m = subject.measured[static_cast<std::size_t>(i)];
                    if (to.hb_corrects[i]) m *= factor;
                    corrected[n][i] = m;
                }
            }
            where[n] = k;
            at[n++] = obs;
        }
        intake::examine_rows(checks, &raws[0][0], as_held ? &raws[0][0] : &in[0][0], layout::max_inputs, n, where,
                             found, own);
        tarvik::evaluate_batch(subjects, static_cast<std::size_t>(n), plan, evaluated);
        // The z-scores, which only the evaluation gives: one far beyond any
        // subject's, or (counted over the column) in another unit. The
        // z-score of measure i of observation b were its value in another
        // unit:
        const auto rescore = [&](int b, int i, double factor) {
            tarvik::subject_inputs other = subjects[b];
            other.measured[static_cast<std::size_t>(i)] *= factor;
            const tarvik::evaluation e2 = tarvik::evaluate_subject(other, plan);
            return e2.status[static_cast<std::size_t>(i)] == tarvik::evaluation_status::ok
                       ? e2.results[static_cast<std::size_t>(i)].z_score
                       : std::numeric_limits<double>::quiet_NaN();
        };
        intake::examine_results_rows(checks, &raws[0][0], layout::max_inputs, evaluated, n, own, where, found, far,
                                     rescore);
        for (int b = 0; b < n; ++b) {
            const ST_int obs = at[b];
            const tarvik::evaluation& e = evaluated[b];
            const double* served = as_held ? raws[b] : in[b];
            const bool refused = (own[b] || far[b]) && refusing;
            if (new_host) intake::count_outcome(checks, raws[b], served, e, !refused, obs, found);
            if (refused) continue;
            // Each measure's results in the layout's order, after the
            // measures before it.
            double values[tarvik::max_measures * layout::max_values_per_measure];
            bool any = false, all = true;
            double finite = 0;
            for (int i = 0; i < to.measures; ++i) {
                const auto m = static_cast<std::size_t>(i);
                if (e.status[m] != tarvik::evaluation_status::ok) {
                    all = false;
                    continue;
                }
                any = true;
                const tarvik::measure_result& r = e.results[m];
                double* const v = values + i * per;
                v[0] = r.predicted;
                v[1] = r.z_score;
                v[2] = r.lln;
                v[3] = r.uln;
                for (int x = 0; x < to.extra_count; ++x) {
                    double& w = v[4 + x];
                    switch (to.extras[x]) {
                        case store_plan::extra::percent_predicted: w = r.percent_predicted; break;
                        case store_plan::extra::grade: w = code_or_nan(tarvik::grade_of(r.z_score)); break;
                        case store_plan::extra::high: w = code_or_nan(tarvik::high_of(r.z_score)); break;
                    }
                }
                // Predicted values and limits in the unit the measured value came in.
                const double unit = to.unit[i];
                if (unit != 1)
                    for (int j = 0; j < per; ++j)
                        if (to.has_unit[j]) v[j] *= unit;
                // 0 where every value is finite (x - x is 0 for a finite x
                // only), else not a number.
                finite += (v[0] - v[0]) + (v[1] - v[1]) + (v[2] - v[2]) + (v[3] - v[3]);
                for (int j = 4; j < per; ++j) finite += v[j] - v[j];
            }
            if (all) {
                // Every measure's: in one run of variables, each stored as it
                // is where every value is finite.
                const int count = to.measures * per;
                const ST_retcode stored =
                    finite == 0 ? each_until_failure(
                                      count, [&](int j) { return SF_vstore(to.first_output + j, obs, values[j]); })
                                : each_until_failure(count, [&](int j) {
                                      return SF_vstore(to.first_output + j, obs, to_host(values[j]));
                                  });
                if (stored != 0) return stored;
            } else {
                for (int i = 0; i < to.measures; ++i) {
                    if (e.status[static_cast<std::size_t>(i)] != tarvik::evaluation_status::ok) continue;
                    const int first_result = to.first_output + i * per;
                    const double* const v = values + i * per;
                    const ST_retcode stored = each_until_failure(
                        per, [&](int j) { return SF_vstore(first_result + j, obs, to_host(v[j])); });
                    if (stored != 0) return stored;
                }
            }
            if (!any || tail_from.tail.count == 0) continue;
            double tail[layout::max_tail];
            tail_values(tail_from, subjects[b], e, l.bdr ? &served[l.first_post_input()] : nullptr,
                        l.tlcz ? missing_to_nan(served[l.tlc_z_input()]) : std::numeric_limits<double>::quiet_NaN(),
                        corrected[b], tail);
            for (int j = 0; j < tail_from.tail.count; ++j)
                if (tail_from.tail.at[static_cast<std::size_t>(j)].measure >= 0) tail[j] *= to.tail_unit[j];
            const ST_retcode stored = each_until_failure(
                tail_from.tail.count, [&](int j) { return SF_vstore(first_tail + j, obs, to_host(tail[j])); });
            if (stored != 0) return stored;
        }
        if (read != 0) return read;
    }
    return new_host ? tell_host(checks, found) : 0;
}

}  // namespace

extern "C" TARVIK_EXPORT ST_retcode stata_call(int argc, char* argv[]) {
    // The version request: the version, and that calls on several threads
    // at once are safe (the module keeps nothing between calls but the
    // service table, which pginit wrote once).
    if (argc == 1 && argv != nullptr && argv[0] != nullptr && argv[0] == layout::version_word) {
        if (const ST_retcode rc = save_local<32>("tarvik_threads", "yes"); rc != 0) return rc;
        return save_local<32>("tarvik_version", TARVIK_VERSION);
    }
    if (argc > 0 && argv != nullptr && argv[0] != nullptr && argv[0] == layout::report_word) return report_call(argc, argv);
    if (argc > 0 && argv != nullptr && argv[0] != nullptr && argv[0] == layout::change_word) return change_call(argc, argv);
    if (argc > 0 && argv != nullptr && argv[0] != nullptr && argv[0] == layout::reclassify_word)
        return reclassify_call(argc, argv);
    const std::optional<layout::call_layout> parsed = layout::parse_arguments(argc, argv);
    if (!parsed) {
        if (names_a_host(argc, argv)) save_local("tarvik_error", layout::argument_error(argc, argv));
        return layout::invalid_arguments;
    }
    return compute_pass(*parsed);
}
