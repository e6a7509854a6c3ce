// Shared by the fuzz targets: reading fixed-size values out of the fuzzer's
// bytes, and stopping with a message when a checked property fails (libFuzzer
// records the input that did it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvik::fuzz {

// Consumes the bytes front to back; once they run out every value reads as
// zero, so every input, however short, is a complete case.
class byte_reader {
public:
    byte_reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint64_t u64() {
        unsigned char buf[8] = {};
        const std::size_t n = size_ < sizeof buf ? size_ : sizeof buf;
        if (n > 0) std::memcpy(buf, data_, n);
        data_ += n;
        size_ -= n;
        std::uint64_t v;
        std::memcpy(&v, buf, sizeof v);
        return v;
    }
    std::uint8_t u8() {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }
    // Any of the 2^64 bit patterns: NaNs, infinities, subnormals, both zeros.
    double any_double() { return bits_to_double(u64()); }

    static double bits_to_double(std::uint64_t bits) {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

[[noreturn]] inline void violated(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

inline void require(bool ok, const char* what) {
    if (!ok) violated(what);
}

}  // namespace tarvik::fuzz
