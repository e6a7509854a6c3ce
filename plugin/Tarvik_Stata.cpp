// stata_call: one pass over the dataset, one evaluate_subject per observation.
//
// Equation set: exactly one argument "2022" selects the 2022 race-neutral
// equations (variable 4, the ethnic group, is then read and not used); no
// argument, or any other arguments, the 2012 multi-ethnic equations.
//
// Per observation: read variables 1..7, evaluate, store variables 8..19. A
// read or store that fails stops the pass and its status is returned, so no
// observation is computed from stale values. The host's missing values are
// huge doubles, not NaN, so the binding handles them before the formulas see
// them: a missing age or height gives no results (nothing stored), as does
// every subject evaluate_subject has none for (sex not 1 or 2, age below 3,
// height not above 0); a missing measured value gives a missing z-score for that measure only; any result
// that is not finite is stored as missing, since the host has no NaN.
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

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

// Calls step(0), step(1), ... in turn, stopping at the first that returns a
// non-zero status, and returns that status (0 when every step succeeded).
// Written out by the compiler, one call after the other, with no loop
// counter between the host's services.
template <class Step, int... J>
ST_retcode each_until_failure(std::integer_sequence<int, J...>, Step step) {
    ST_retcode rc = 0;
    static_cast<void>((((rc = step(J)) == 0) && ...));
    return rc;
}

const tarvik::equation_set& equations_named_by(int argc, char* argv[]) {
    if (argc == 1 && argv != nullptr && argv[0] != nullptr && std::strcmp(argv[0], "2022") == 0) {
        return tarvik::equations_2022;
    }
    return tarvik::equations_2012;
}

}  // namespace

extern "C" TARVIK_EXPORT ST_retcode stata_call(int argc, char* argv[]) {
    const tarvik::equation_set& equations = equations_named_by(argc, argv);
    const ST_int n = SF_nobs();
    // Counted in a wider type than the host's int, so that stepping past the
    // last observation cannot overflow when the host answers INT_MAX.
    for (long long i = 1; i <= n; ++i) {
        const auto obs = static_cast<ST_int>(i);
        ST_double in[layout::input_count];
        const ST_retcode read = each_until_failure(std::make_integer_sequence<int, layout::input_count>{},
                                                   [&](int j) { return SF_vdata(layout::first_input + j, obs, &in[j]); });
        if (read != 0) return read;
        const double age = in[0];
        const double height = in[2];
        if (SF_is_missing(age) || SF_is_missing(height)) continue;
        const tarvik::subject_inputs subject{
            age,    in[1], height, in[3], missing_to_nan(in[4]), missing_to_nan(in[5]),
            missing_to_nan(in[6]),
        };
        const tarvik::evaluation e = tarvik::evaluate_subject(subject, equations);
        if (e.status != tarvik::evaluation_status::ok) continue;
        const auto values = e.results.values();
        const ST_retcode stored = each_until_failure(
            std::make_integer_sequence<int, layout::output_count>{}, [&](int j) {
                return SF_vstore(layout::first_output + j, obs, to_host(values[static_cast<std::size_t>(j)]));
            });
        if (stored != 0) return stored;
    }
    return 0;
}
