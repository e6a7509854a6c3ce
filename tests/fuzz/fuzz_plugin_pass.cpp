// stata_call through the in-process test host, on datasets of one to four
// observations built from the fuzzer's bytes.
//
// Input: one byte for the observation count, then for each of the seven
// inputs of each observation a selector byte and eight value bytes (missing
// bytes read as zero). The selector picks what the cell holds:
//   0  the eight bytes as a double, bit for bit (NaN, infinities, subnormals);
//   1  the host's system missing value;
//   2  one of the host's extended missing values (doubles above it);
//   3  a value in that variable's everyday range, so that many observations
//      get results and their stores are exercised.
// The twelve result variables start out holding arbitrary doubles too.
//
// On every input: stata_call returns 0 (the host never fails here), every
// store is to a result variable (8 to 19) of an existing observation, and
// every stored value is a finite number or exactly the system missing value:
// the host has no NaN, and an extended missing value is never produced.
#include <array>
#include <cmath>
#include <cstdint>

#include "fuzz_support.h"
#include "stplugin.h"
#include "test_host.h"
#include "variable_layout.h"

extern "C" ST_retcode stata_call(int argc, char* argv[]);

namespace {

namespace layout = tarvik::layout;
using tarvik::fuzz::byte_reader;
using tarvik::fuzz::require;
using tarvik::testing::test_host;

constexpr int max_observations = 4;

// [lo, hi] for each input variable, in variable order: age, sex, height,
// ethnic, FEV1, FVC, FEV1/FVC; codes include neighbours of the valid ones.
constexpr int input_count = 7;  // the default layout's
constexpr int first_output = 8;
constexpr int output_count = 12;
constexpr std::array<std::array<double, 2>, input_count> everyday = {{
    {0.0, 130.0}, {0.0, 3.5}, {40.0, 260.0}, {0.0, 6.5}, {0.0, 8.0}, {0.0, 9.0}, {0.0, 1.2},
}};

double cell(byte_reader& in, int var) {
    const std::uint8_t selector = in.u8() % 4;
    const std::uint64_t bits = in.u64();
    switch (selector) {
        case 0:
            return byte_reader::bits_to_double(bits);
        case 1:
            return SV_missval;
        case 2:  // 2^1023 times (1 + k 2^-52), k = 1 .. 2^20: above the system missing value
            return SV_missval * (1.0 + static_cast<double>(1 + (bits & 0xFFFFF)) * 0x1p-52);
        default: {
            const auto& r = everyday[static_cast<std::size_t>(var)];
            return r[0] + (r[1] - r[0]) * static_cast<double>(bits >> 11) * 0x1p-53;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    byte_reader in(data, size);
    test_host host;
    const int n = 1 + in.u8() % max_observations;
    for (int obs = 0; obs < n; ++obs) {
        std::array<double, input_count> inputs{};
        for (int j = 0; j < input_count; ++j) inputs[static_cast<std::size_t>(j)] = cell(in, j);
        host.add(inputs, in.any_double());
    }

    tarvik::testing::current_host = &host;
    require(pginit(&tarvik::testing::test_services) == TARVIK_PLUGIN_INTERFACE_VERSION,
            "pginit returns the interface version");
    const ST_retcode rc = stata_call(0, nullptr);
    tarvik::testing::current_host = nullptr;

    require(rc == 0, "stata_call returns 0 when every service succeeds");
    for (const auto& s : host.stores) {
        require(s.var >= first_output && s.var < first_output + output_count,
                "stores only to variables 8 to 19");
        require(s.obs >= 1 && s.obs <= n, "stores only to existing observations");
        require(std::isfinite(s.value) || s.value == SV_missval,
                "every stored value is finite or the system missing value");
    }
    return 0;
}
