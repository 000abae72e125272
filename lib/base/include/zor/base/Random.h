#pragma once

#include <cstdint>

#include "zor/base/Exception.h"

namespace zor::base {

// The system's random source failed; the code is the error number.
class RandomDeviceException : public ExceptionTemplate<RandomDeviceException> {
public:
    RandomDeviceException(const char* description, std::int64_t error)
        : ExceptionTemplate(description, error) {}
    explicit RandomDeviceException(std::int64_t error)
        : ExceptionTemplate("Random device failed", error) {}
};

// Two grades of random numbers.
//
// strong: the kernel's random source (getrandom), for keying material and
// unguessable identifiers. It never falls back to anything weaker: when the
// source fails the strong operations throw RandomDeviceException.
//
// fast: L'Ecuyer's three-component Tausworthe generator (taus88), seeded from
// the clock, for values where only spread matters (sequence numbers, SSRCs,
// jitter). Steps are serialised, so every caller gets consecutive outputs.
//
// Every operation but fast_rand seeds the generator first if that has not
// happened yet.
class Random {
public:
    Random() = delete;

    // Seeds the fast generator once per process; later calls do nothing.
    static void initialize();

    // One generator step; does not seed.
    static std::uint32_t fast_rand();
    // Fills the buffer with generator output, least significant byte first.
    static void fast(void* buffer, std::uint32_t length);
    static std::uint8_t fast_8();
    static std::uint16_t fast_16();
    static std::uint32_t fast_32();
    // First output in bits 0-31, second in bits 32-63.
    static std::uint64_t fast_64();

    // Bytes from the kernel's random source; throw RandomDeviceException.
    static void strong(void* buffer, std::uint32_t length);
    static std::uint8_t strong_8();
    static std::uint16_t strong_16();
    static std::uint32_t strong_32();
    static std::uint64_t strong_64();

    // Added to a component that fell below its minimum (2, 8 and 16).
    static constexpr std::uint32_t kRepair1 = 0x9E3779B9u;
    static constexpr std::uint32_t kRepair2 = 0x7F4A7C15u;
    static constexpr std::uint32_t kRepair3 = 0xD1B54A33u;

    struct State {
        std::uint32_t s1;
        std::uint32_t s2;
        std::uint32_t s3;
        friend bool operator==(const State&, const State&) = default;
    };
    static State GetStateForTest();
    static void SetStateForTest(State state);
    // Back to unseeded, with the all-zero state.
    static void ResetForTest();
    // The next `count` reads of the random source fail with `error`.
    static void FailStrongReadsForTest(int error, unsigned count);
    // Each read of the random source delivers at most `bytes` (0: no limit).
    static void LimitStrongReadsForTest(std::uint32_t bytes);
};

}  // namespace zor::base
