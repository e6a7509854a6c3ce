// evaluate_subject on seven arbitrary doubles.
//
// Input: one mode byte, then seven 8-byte values (missing bytes read as zero).
// Bits 1 and 2 of the mode select the equation set (neither: 2012, bit 1:
// 2022, bit 2: 2017, both: 2021); bit 0:
//  - even mode: the seven values are used bit for bit, so every double reaches
//    every input: NaN, infinities, subnormals, codes far outside int32;
//  - odd mode: the same bits are mapped into the ranges where results are
//    promised (age 3..120, sex code 1 or 2, height 50..250 cm, observed values
//    any positive finite double), so the checks below run on most inputs
//    rather than on the few raw patterns that land there.
//
// On every input: no crash and no sanitizer report. Where the inputs lie in
// those ranges: status ok, and for each measure predicted, LLN and ULN finite
// with LLN < predicted < ULN, and a finite z-score. The one exception is a
// z-score that overflows to +inf for an observed value absurdly far above
// the predicted one: (observed / M)^L exceeds the double range from about
// 5.6e53 (2012 female FEV1/FVC at age 3, where L is largest; 2.6e55 in the
// 2022 set), so a z-score must be
// finite for every observed value up to 1e50 and may only be +inf beyond.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "tarvik_reference.h"

namespace {

using tarvik::fuzz::byte_reader;

constexpr double z_overflow_floor = 1e50;

// [0, 1] from the top 53 bits, both ends reachable.
double unit_closed(std::uint64_t bits) {
    return static_cast<double>(bits >> 11) / static_cast<double>((std::uint64_t{1} << 53) - 1);
}
// [0, 1) from the top 53 bits.
double unit_open(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1p-53; }

// Every positive finite double, smallest subnormal to the largest value.
double positive_finite(std::uint64_t bits) {
    constexpr std::uint64_t largest = 0x7FEFFFFFFFFFFFFF;
    return byte_reader::bits_to_double(1 + bits % largest);
}

tarvik::subject_inputs read_inputs(byte_reader& in, std::uint8_t mode) {
    const bool in_range = (mode & 1) != 0;
    std::uint64_t b[4 + tarvik::max_measures];
    for (auto& v : b) v = in.u64();
    const auto d = [](std::uint64_t bits) { return byte_reader::bits_to_double(bits); };
    tarvik::subject_inputs s{};
    if (!in_range) {
        s = {d(b[0]), d(b[1]), d(b[2]), d(b[3]), {}};
        for (std::size_t i = 0; i < tarvik::max_measures; ++i) s.measured[i] = d(b[4 + i]);
        return s;
    }
    s = {
        3.0 + 117.0 * unit_closed(b[0]),
        1.0 + 2.0 * unit_open(b[1]),  // codes 1 and 2, with fractions (rounded down)
        50.0 + 200.0 * unit_closed(b[2]),
        d(b[3]),  // any ethnic value: other codes count as group 1
        {},
    };
    for (std::size_t i = 0; i < tarvik::max_measures; ++i) s.measured[i] = positive_finite(b[4 + i]);
    return s;
}

bool positive_finite_value(double v) { return std::isfinite(v) && v > 0.0; }

// The inputs for which results are promised, judged from the values
// themselves (raw inputs that happen to land there are checked too): for
// each index whose coverage holds the age and group.
bool promised(const tarvik::subject_inputs& s, int count) {
    const double code = std::floor(s.sex_value);
    bool measured = true;
    for (int i = 0; i < count; ++i) measured = measured && positive_finite_value(s.measured[static_cast<std::size_t>(i)]);
    return (code == 1.0 || code == 2.0) && s.age >= 3.0 && s.age <= 120.0 && s.height >= 50.0 &&
           s.height <= 250.0 && measured;
}

[[noreturn]] void violated(const char* what, const tarvik::subject_inputs& s, int measure) {
    std::fprintf(stderr, "inputs age=%.17g sex=%.17g height=%.17g ethnic=%.17g measured=%.17g, measure %d\n",
                 s.age, s.sex_value, s.height, s.ethnic_value,
                 measure >= 0 ? s.measured[static_cast<std::size_t>(measure)] : 0.0, measure);
    tarvik::fuzz::violated(what);
}

void check_promised(const tarvik::subject_inputs& s, const tarvik::equation_set& set, const tarvik::evaluation& e) {
    const auto group = tarvik::decode_group(s.ethnic_value);
    for (int i = 0; i < e.count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const tarvik::measure_definition& d = set.measures[i];
        const bool covered = s.age >= d.age_min && s.age <= d.age_max &&
                             tarvik::covers(d, group);
        if (covered != (e.status[at] == tarvik::evaluation_status::ok))
            violated("results exactly where the index covers the subject", s, i);
        if (!covered) continue;
        const tarvik::measure_result& r = e.results[at];
        if (!std::isfinite(r.predicted) || !std::isfinite(r.lln) || !std::isfinite(r.uln))
            violated("predicted or a limit is not finite", s, i);
        if (!(r.lln < r.predicted && r.predicted < r.uln))
            violated("not lln < predicted < uln", s, i);
        const bool z_ok = std::isfinite(r.z_score) ||
                          (r.z_score == INFINITY && s.measured[at] > z_overflow_floor);
        if (!z_ok) violated("z-score not finite", s, i);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    byte_reader in(data, size);
    const std::uint8_t mode = in.u8();
    const tarvik::subject_inputs s = read_inputs(in, mode);
    const tarvik::equation_set* const sets[] = {&tarvik::equations_2012, &tarvik::equations_2022,
                                                &tarvik::equations_2017, &tarvik::equations_2021};
    const tarvik::equation_set& set = *sets[(mode >> 1) & 3];
    // Every index of the set, in its order.
    tarvik::measure_selection all{set.measure_count, {}};
    for (int i = 0; i < set.measure_count; ++i) all.measures[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const tarvik::evaluation e = tarvik::evaluate_subject(s, set, all);
    if (promised(s, set.measure_count)) check_promised(s, set, e);
    return 0;
}
