// exp, log, expm1 and log1p of a vector of doubles for the batch kernel
// (batch_kernel.h),
// faster than the vector library's own on the arguments the equations give
// and as accurate (under one unit in the last place away from the edges).
//
// The vector library's exp and log convert between doubles and 64-bit
// integers lane by lane where the instruction set has no such conversion
// (SSE2, AVX2), and its exp divides; here the conversions are bit
// operations on the doubles (an integer k held in the low bits of
// 1.5 x 2^52 + k, read back by subtracting that constant), and exp is a
// polynomial with no division.
//
//   exp(x): x = k ln 2 + r, |r| <= ln 2 / 2, with k = round(x / ln 2) and
//     ln 2 in two parts (the high part with trailing zero bits, so that
//     k x high is exact); e^r by its Taylor polynomial of degree 13
//     (truncation below 5e-18 relative), 2^k formed in the exponent bits.
//   log(x): x = 2^k z with z in [sqrt(1/2), sqrt(2)), f = z - 1 (exact);
//     log(1 + f) = f - f^2/2 + s (f^2/2 + R(s^2)), s = f / (2 + f), with
//     the minimax polynomial R of the fdlibm log (its seven coefficients),
//     and k ln 2 added in two parts.
//
// The lanes outside the ranges these forms cover (exp: |x| > 708, log:
// anything but a positive normal finite double) are formed as the C library
// forms them (+inf, 0, subnormal results, -inf, NaN), lane by lane: a
// lane's value depends on that lane alone, never on its neighbours, and a
// vector with none of them costs one comparison more.
#pragma once

#include <cstdint>
#include <limits>
#include <xsimd/xsimd.hpp>

namespace tarvik::detail {

template <class Arch>
struct batch_math {
    using vec = xsimd::batch<double, Arch>;
    using bits = xsimd::batch<std::uint64_t, Arch>;

    static vec as_double(const bits& b) noexcept { return xsimd::bitwise_cast<vec>(b); }
    static bits as_bits(const vec& v) noexcept { return xsimd::bitwise_cast<bits>(v); }
    static vec c(std::uint64_t b) noexcept { return as_double(bits(b)); }

    // 2^k for an integer k in [-1022, 1023] held as a double: its low bits
    // in k + 1.5 x 2^52, moved into the exponent field with the bias 1023.
    static vec pow2(const vec& k) noexcept {
        return as_double((as_bits(k + vec(0x1.8p52)) + bits(1023)) << 52);
    }

    // x = k ln 2 + r: k (a whole double) into k, r returned.
    static vec reduce(const vec& x, vec& k) noexcept {
        const vec shifter(0x1.8p52);
        k = xsimd::fma(x, vec(0x1.71547652b82fep0), shifter) - shifter;  // round(x / ln 2)
        const vec r = xsimd::fnma(k, c(0x3fe62e42fee00000ull), x);      // ln 2, high part
        return xsimd::fnma(k, c(0x3dea39ef35793c76ull), r);             // ln 2, low part
    }

    // e^r - 1 for |r| <= ln 2 / 2: r + r^2 x the sum of r^(n-2) / n!,
    // n = 2..13, by Estrin's scheme.
    static vec expm1_reduced(const vec& r) noexcept {
        const vec r2 = r * r, r4 = r2 * r2;
        const vec p01 = xsimd::fma(vec(1.0 / 6), r, vec(0.5));
        const vec p23 = xsimd::fma(vec(1.0 / 120), r, vec(1.0 / 24));
        const vec p45 = xsimd::fma(vec(1.0 / 5040), r, vec(1.0 / 720));
        const vec p67 = xsimd::fma(vec(1.0 / 362880), r, vec(1.0 / 40320));
        const vec p89 = xsimd::fma(vec(1.0 / 39916800), r, vec(1.0 / 3628800));
        const vec p1011 = xsimd::fma(vec(1.0 / 6227020800), r, vec(1.0 / 479001600));
        const vec q03 = xsimd::fma(p23, r2, p01);
        const vec q47 = xsimd::fma(p67, r2, p45);
        const vec q811 = xsimd::fma(p1011, r2, p89);
        const vec q = xsimd::fma(xsimd::fma(q811, r4, q47), r4, q03);
        return xsimd::fma(q, r2, r);
    }

    static vec exp(const vec& x) noexcept {
        vec kd;
        const vec e_r = vec(1.0) + expm1_reduced(reduce(x, kd));
        const auto inside = xsimd::abs(x) <= vec(708.0);
        if (xsimd::all(inside)) return e_r * pow2(kd);
        // Near and past the limits 2^k is applied in two halves, so that
        // results near the largest double and the subnormal ones are formed
        // as the product rounds them; beyond, +inf and 0; NaN stays NaN
        // (it flows through r).
        const vec k_half = xsimd::floor(kd * vec(0.5));
        const vec wide = e_r * pow2(k_half) * pow2(kd - k_half);
        const vec y = xsimd::select(inside, e_r * pow2(kd), wide);
        const vec inf(std::numeric_limits<double>::infinity());
        return xsimd::select(x > vec(0x1.62e42fefa39efp9), inf, xsimd::select(x < vec(-746.0), vec(0.0), y));
    }

    // e^x - 1, to the last bits near 0: 2^k (e^r - 1) + (2^k - 1), both
    // terms exact but for e^r - 1 itself (k = 0: e^r - 1 alone).
    static vec expm1(const vec& x) noexcept {
        vec kd;
        const vec p = expm1_reduced(reduce(x, kd));
        const auto inside = xsimd::abs(x) <= vec(708.0);
        const vec scale = pow2(xsimd::select(inside, kd, vec(0.0)));
        // (x itself for +-0, whose sign the sums would lose)
        const vec y = xsimd::select(x == vec(0.0), x, xsimd::fma(scale, p, scale - vec(1.0)));
        if (xsimd::all(inside)) return y;
        // Beyond: e^x itself above (+inf past the largest double), -1 below;
        // NaN stays NaN.
        return xsimd::select(inside, y, xsimd::select(x < vec(0.0), vec(-1.0), exp(x)));
    }

    // log(2^k_add x) for a positive normal finite x.
    static vec log_normal(const vec& x, const vec& k_add) noexcept {
        const bits ix = as_bits(x);
        // ix - bits(sqrt(1/2)): its top 12 bits are k (two's complement),
        // x = 2^k z.
        const bits tmp = ix - bits(0x3fe6a09e667f3bcdull);
        const vec z = as_double(ix - (tmp & bits(0xfffull << 52)));
        // k + 2048 as a double: the integer in the low bits of 2^52 + k + 2048.
        const bits k_biased = (tmp + bits(0x8000000000000000ull)) >> 52;
        const vec dk = (as_double(k_biased | bits(0x4330000000000000ull)) - vec(0x1p52 + 2048.0)) + k_add;
        const vec f = z - vec(1.0);
        const vec s = f / (vec(2.0) + f);
        const vec z2 = s * s, w = z2 * z2;
        const vec t1 = w * xsimd::fma(xsimd::fma(c(0x3fc39a09d078c69full), w, c(0x3fcc71c51d8e78afull)), w,
                                      c(0x3fd999999997fa04ull));
        const vec t2 = z2 * xsimd::fma(xsimd::fma(xsimd::fma(c(0x3fc2f112df3e5244ull), w, c(0x3fc7466496cb03deull)), w,
                                                  c(0x3fd2492494229359ull)),
                                       w, c(0x3fe5555555555593ull));
        const vec R = t2 + t1;
        const vec hfsq = vec(0.5) * f * f;
        return dk * c(0x3fe62e42fee00000ull) - ((hfsq - (s * (hfsq + R) + dk * c(0x3dea39ef35793c76ull))) - f);
    }

    static vec log(const vec& x) noexcept {
        const vec smallest_normal(0x1p-1022);
        const auto inside = (x >= smallest_normal) & (x <= vec(std::numeric_limits<double>::max()));
        if (xsimd::all(inside)) return log_normal(x, vec(0.0));
        // A subnormal x scaled by 2^54 first; 0 gives -inf, +inf itself,
        // a negative x and NaN NaN.
        const auto subnormal = (x > vec(0.0)) & (x < smallest_normal);
        const vec y = log_normal(xsimd::select(subnormal, x * vec(0x1p54), xsimd::select(inside, x, vec(1.0))),
                                 xsimd::select(subnormal, vec(-54.0), vec(0.0)));
        const vec inf(std::numeric_limits<double>::infinity());
        vec out = xsimd::select(inside | subnormal, y, vec(std::numeric_limits<double>::quiet_NaN()));
        out = xsimd::select(x == vec(0.0), -inf, out);
        return xsimd::select(x == inf, inf, out);
    }

    // ln(1 + x), to the last bits near 0: ln(u) for u = 1 + x rounded, plus
    // the part of x the rounding lost, (x - (u - 1)) / u, with 1 / u taken
    // as 2 - u (|x| < 1: the loss is below an ulp of u, so the error of
    // 2 - u is below an ulp of the result).
    static vec log1p(const vec& x) noexcept {
        const vec u = vec(1.0) + x;
        const vec lost = xsimd::select(xsimd::abs(x) < vec(1.0), (x - (u - vec(1.0))) * (vec(2.0) - u), vec(0.0));
        return xsimd::select(x == vec(0.0), x, log(u) + lost);  // +-0 keeps its sign
    }
};

}  // namespace tarvik::detail
