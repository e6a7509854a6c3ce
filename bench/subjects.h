// A deterministic population of realistic subjects for the benchmarks and the
// runner's input files: ages spread over 3 to 95 years off the quarter-year
// grid (and a few above 95), both sexes, all five ethnic groups, heights
// plausible for age and sex, and measured values scattered around each
// subject's own predicted values.
//
// The same seed always gives the same subjects: the generator draws from its
// own 64-bit mixer and builds normal deviates by hand, so no library
// distribution (whose output may differ between standard libraries) is used.
#pragma once

#include <algorithm>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarvik_reference.h"

namespace tarvik::bench {

inline constexpr std::size_t default_subject_count = 1'000'000;
inline constexpr std::uint64_t default_seed = 20120601;

class subject_source {
public:
    explicit subject_source(std::uint64_t seed) : state_(seed) {}

    subject_inputs next() {
        subject_inputs s{};
        // One subject in fifty is older than the tables (held at 95).
        s.age = uniform() < 0.02 ? 95.0 + 10.0 * uniform() : 3.0 + 92.0 * uniform();
        const bool male = uniform() < 0.5;
        s.sex_value = male ? 1.0 : 2.0;
        s.ethnic_value = static_cast<double>(1 + static_cast<int>(5.0 * uniform()));
        s.height = typical_height(s.age, male) * (1.0 + 0.04 * normal());
        // A child's height within the bounds a child can have for the age
        // (the module refuses others): the tails of the spread drawn in.
        if (s.age < 18) s.height = std::clamp(s.height, 46.0 + 5.0 * s.age, 89.0 + 7.5 * s.age);

        // Measured values around the predicted ones: FVC with a coefficient of
        // variation of about 12%, the ratio with about 6% and never above 1,
        // FEV1 the product of the two.
        const evaluation e = evaluate_subject(s);
        const double fvc = e.results[1].predicted * std::exp(0.12 * normal());
        const double ratio = std::fmin(1.0, e.results[2].predicted * std::exp(0.06 * normal()));
        s.measured[1] = fvc;
        s.measured[0] = fvc * ratio;
        s.measured[2] = s.measured[0] / fvc;
        return s;
    }

private:
    std::uint64_t state_;

    // splitmix64: a full-period 64-bit sequence with well-mixed output.
    std::uint64_t next_bits() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // Uniform on [0, 1), 53 random bits.
    double uniform() { return static_cast<double>(next_bits() >> 11) * 0x1p-53; }

    // Standard normal by Box-Muller (the cosine branch only).
    double normal() {
        const double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

    // Mean standing height (cm) by age and sex: a coarse growth curve, linear
    // between the points below, with a slow loss of height in old age.
    static double typical_height(double age, bool male) {
        struct point {
            double age, male_cm, female_cm;
        };
        static constexpr point curve[] = {
            {3, 96, 95},     {6, 116, 115},   {10, 139, 138},  {13, 156, 157},  {16, 172, 162},
            {20, 177, 163},  {50, 176, 162},  {70, 173, 159},  {95, 168, 154},  {200, 168, 154},
        };
        std::size_t i = 1;
        while (curve[i].age < age) ++i;
        const point& a = curve[i - 1];
        const point& b = curve[i];
        const double t = (age - a.age) / (b.age - a.age);
        const double lo = male ? a.male_cm : a.female_cm;
        const double hi = male ? b.male_cm : b.female_cm;
        return lo + t * (hi - lo);
    }
};

// The benchmarks' population: count subjects from a fixed seed.
inline std::vector<subject_inputs> make_subjects(std::size_t count = default_subject_count,
                                                 std::uint64_t seed = default_seed) {
    std::vector<subject_inputs> out;
    out.reserve(count);
    subject_source source(seed);
    for (std::size_t i = 0; i < count; ++i) out.push_back(source.next());
    return out;
}

}  // namespace tarvik::bench
