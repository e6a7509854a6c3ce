// evaluate_batch against evaluate_subject on a block of arbitrary subjects.
//
// Input: one mode byte, then subjects of twelve 8-byte values each (age, sex,
// height, ethnic value, eight measured values; missing bytes read as zero),
// at most 70 of them (a whole chunk and more). Bits 1 and 2 of the mode
// select the equation set as in fuzz_evaluate_subject (neither: 2012, bit 1:
// 2022, bit 2: 2017, both: 2021), bit 3 the selection (all the set's indices,
// or its defaults).
//
// On every input, on every path this machine runs: no crash and no sanitizer
// report, and each subject's statuses those of evaluate_subject. Where a
// subject's age and height are finite and its sums stay far from the
// double's limits (ages 0.5 to 1000, heights 1 to 10000 cm, measured values
// 1e-100 to 1e100 or zero, as evaluate_subject also forms them), each result
// agrees with evaluate_subject's to 1e-12 of the larger of its magnitude and
// 1, a non-finite one being the same value. Outside that the two libraries'
// exp may differ where the C library's gives a subnormal.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "tarvik_batch.h"
#include "tarvik_reference.h"

namespace {

using tarvik::fuzz::byte_reader;

constexpr std::size_t most = 70;

bool agrees(double got, double expected) {
    if (!std::isfinite(expected) || !std::isfinite(got))
        return (std::isnan(got) && std::isnan(expected)) || got == expected;
    return std::fabs(got - expected) <= 1e-12 * std::fmax(std::fabs(expected), 1.0);
}

bool compared(const tarvik::subject_inputs& s, int count) {
    bool measured = true;
    for (int i = 0; i < count; ++i) {
        const double m = std::fabs(s.measured[static_cast<std::size_t>(i)]);
        measured = measured && (m == 0.0 || (m >= 1e-100 && m <= 1e100));
    }
    return s.age >= 0.5 && s.age <= 1000.0 && s.height >= 1.0 && s.height <= 10000.0 && measured;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    byte_reader in(data, size);
    const std::uint8_t mode = in.u8();
    const tarvik::equation_set* const sets[] = {&tarvik::equations_2012, &tarvik::equations_2022,
                                                &tarvik::equations_2017, &tarvik::equations_2021};
    const tarvik::equation_set& set = *sets[(mode >> 1) & 3];
    tarvik::measure_selection selection = tarvik::default_selection(set);
    if ((mode & 8) != 0) {
        selection.count = set.measure_count;
        for (int i = 0; i < set.measure_count; ++i)
            selection.measures[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    const tarvik::evaluation_plan plan = tarvik::plan_of(set, selection);

    static tarvik::subject_inputs subjects[most];
    std::size_t n = 0;
    const std::size_t values = 4 + tarvik::max_measures;
    while (n < most && (n == 0 || size > 1 + n * values * 8)) {
        tarvik::subject_inputs& s = subjects[n++];
        s.age = in.any_double();
        s.sex_value = in.any_double();
        s.height = in.any_double();
        s.ethnic_value = in.any_double();
        for (double& m : s.measured) m = in.any_double();
    }
    static tarvik::evaluation out[most];
    for (tarvik::batch_path path :
         {tarvik::batch_path::scalar, tarvik::batch_path::sse2, tarvik::batch_path::avx2, tarvik::batch_path::neon}) {
        if (!tarvik::evaluate_batch_on(path, subjects, n, plan, out)) continue;
        for (std::size_t k = 0; k < n; ++k) {
            const tarvik::subject_inputs& s = subjects[k];
            const tarvik::evaluation e = tarvik::evaluate_subject(s, plan);
            for (std::size_t i = 0; i < static_cast<std::size_t>(e.count); ++i) {
                if (out[k].status[i] != e.status[i]) {
                    std::fprintf(stderr, "%s, subject %zu, index %zu\n", tarvik::batch_path_name(path), k, i);
                    tarvik::fuzz::violated("the statuses of evaluate_subject");
                }
                if (e.status[i] != tarvik::evaluation_status::ok || !compared(s, e.count)) continue;
                const tarvik::measure_result& g = out[k].results[i];
                const tarvik::measure_result& w = e.results[i];
                if (!agrees(g.predicted, w.predicted) || !agrees(g.z_score, w.z_score) || !agrees(g.lln, w.lln) ||
                    !agrees(g.uln, w.uln) || !agrees(g.percent_predicted, w.percent_predicted)) {
                    std::fprintf(stderr,
                                 "%s, subject %zu (age %.17g sex %.17g height %.17g ethnic %.17g measured %.17g), "
                                 "index %zu: %.17g %.17g %.17g %.17g %.17g, evaluate_subject %.17g %.17g %.17g "
                                 "%.17g %.17g\n",
                                 tarvik::batch_path_name(path), k, s.age, s.sex_value, s.height, s.ethnic_value,
                                 s.measured[i], i, g.predicted, g.z_score, g.lln, g.uln, g.percent_predicted,
                                 w.predicted, w.z_score, w.lln, w.uln, w.percent_predicted);
                    tarvik::fuzz::violated("the results of evaluate_subject to 1e-12");
                }
            }
        }
    }
    return 0;
}
