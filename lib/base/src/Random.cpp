/*
 * Produces quick pseudo-random values from one generator shared by the process, and strong ones
 * read from the kernel with getrandom. Both paths first make sure the generator has been seeded
 * from the clock, which happens once behind an atomic flag and a semaphore. Quick calls then step
 * the three shared words under a mutex, while strong calls loop over reads until the buffer is
 * full and throw on a real error. Test hooks set the generator state and inject failed or short
 * reads.
 */
#include "zor/base/Random.h"

#include <errno.h>
#include <sys/random.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "zor/base/Clock.h"
#include "zor/base/NtpTime.h"
#include "zor/base/Semaphore.h"

namespace zor::base {

namespace {

// The generator's words, shared by all threads.
struct Generator {
    std::mutex mutex;
    std::uint32_t s1 = 0;  // guarded by mutex
    std::uint32_t s2 = 0;  // guarded by mutex
    std::uint32_t s3 = 0;  // guarded by mutex
};

Generator g_generator;
std::atomic<bool> g_initialized{false};

// The errno value reported by injected failures; the count below says how many reads still fail.
std::atomic<int> g_injectedError{0};
std::atomic<unsigned> g_injectedFailures{0};
// Largest number of bytes one read may return; 0 means no limit.
std::atomic<std::uint32_t> g_readLimit{0};

BinarySemaphore& InitLock() {
    // A function-local static is built on first call, so static initializers in other translation
    // units can already seed.
    static BinarySemaphore lock(false);
    return lock;
}

// Made when the library is loaded.
[[maybe_unused]] BinarySemaphore& g_initLockAtLoad = InitLock();

// Keeps every component at or above its minimum; the constants are far above
// the minima, so one addition is enough.
void RepairLocked(Generator& g) {
    // Below its minimum a word would step to 0 and stay there: for s1 = 1 the mask clears the only
    // bit, and 8193 >> 19 is 0.
    if (g.s1 < 2) {
        g.s1 += Random::kRepair1;
    }
    if (g.s2 < 8) {
        g.s2 += Random::kRepair2;
    }
    if (g.s3 < 16) {
        g.s3 += Random::kRepair3;
    }
}

// One taus88 step (L'Ecuyer, "Maximally equidistributed combined Tausworthe
// generators", 1996).
std::uint32_t StepLocked(Generator& g) {
    g.s1 = ((g.s1 & 0xFFFFFFFEu) << 12) ^ (((g.s1 << 13) ^ g.s1) >> 19);
    g.s2 = ((g.s2 & 0xFFFFFFF8u) << 4) ^ (((g.s2 << 2) ^ g.s2) >> 25);
    g.s3 = ((g.s3 & 0xFFFFFFF0u) << 17) ^ (((g.s3 << 3) ^ g.s3) >> 11);
    // Taken before the repair, so a repair shows only in later outputs.
    const std::uint32_t output = g.s1 ^ g.s2 ^ g.s3;
    RepairLocked(g);
    return output;
}

void EnsureInitialized() {
    if (!g_initialized.load(std::memory_order_acquire)) {
        Random::initialize();
    }
}

// Clock reading of the seed: microseconds on the NTP epoch, modulo 2^32.
std::uint32_t ClockSeed(std::uint32_t& seconds) {
    NtpTime now;
    now.set_time(MonotonicNow());
    seconds = now.seconds;
    // Unsigned wraparound gives the modulo: 5000 seconds make 5000000000, kept as 705032704.
    return now.seconds * 1000000u + now.Microseconds();
}

ssize_t ReadSource(unsigned char* buffer, std::size_t length) {
    unsigned failures = g_injectedFailures.load();
    while (failures > 0) {
        // Claims one failure atomically, so concurrent readers fail exactly the requested number
        // of times. A lost exchange reloads the count, and the loop ends at 0.
        if (g_injectedFailures.compare_exchange_weak(failures, failures - 1)) {
            errno = g_injectedError.load();
            return -1;
        }
    }
    const std::uint32_t limit = g_readLimit.load();
    if (limit != 0 && length > limit) {
        length = limit;
    }
    return ::getrandom(buffer, length, 0);
}

// Fills all of `buffer`; reads may be cut short or interrupted by signals.
void ReadStrong(void* buffer, std::size_t length) {
    auto* next = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const ssize_t read = ReadSource(next, length);
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw RandomDeviceException(errno);
        }
        // Continues behind the bytes already read: 10 bytes under a limit of 4 arrive as 4, 4 and
        // 2.
        next += read;
        length -= static_cast<std::size_t>(read);
    }
}

template <class T>
T StrongValue() {
    EnsureInitialized();
    T value;
    ReadStrong(&value, sizeof value);
    return value;
}

}  // namespace

void Random::initialize() {
    if (g_initialized.load(std::memory_order_acquire)) {
        return;
    }
    BinarySemaphore& lock = InitLock();
    const bool locked = lock.Wait();
    // Checked again because another thread may have seeded during the wait; seeding twice would
    // restart the sequence.
    if (!g_initialized.load(std::memory_order_acquire)) {
        std::uint32_t seconds = 0;
        const std::uint32_t seed = ClockSeed(seconds);
        {
            std::lock_guard guard(g_generator.mutex);
            g_generator.s1 = seed;
            g_generator.s2 = seconds;
            g_generator.s3 = seed;
            RepairLocked(g_generator);
            // The first and third words start out equal, so five outputs are discarded to mix the
            // state.
            for (int i = 0; i < 5; ++i) {
                StepLocked(g_generator);
            }
        }
        ::srandom(ClockSeed(seconds));
        // Set last, so a thread that sees the flag also sees the finished seeding.
        g_initialized.store(true, std::memory_order_release);
    }
    if (locked) {
        lock.Unlock();
    }
}

// Steps without checking for a seed; fast_32 does that before calling here.
std::uint32_t Random::fast_rand() {
    std::lock_guard guard(g_generator.mutex);
    return StepLocked(g_generator);
}

void Random::fast(void* buffer, std::uint32_t length) {
    EnsureInitialized();
    auto* next = static_cast<unsigned char*>(buffer);
    // Held for the whole fill, so the buffer gets consecutive outputs.
    std::lock_guard guard(g_generator.mutex);
    while (length > 0) {
        const std::uint32_t output = StepLocked(g_generator);
        const std::uint32_t count = length < 4 ? length : 4;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Low byte first. A length of 6 takes two steps, and the upper two bytes of the second
            // are dropped.
            next[i] = static_cast<unsigned char>(output >> (8 * i));
        }
        next += count;
        length -= count;
    }
}

std::uint8_t Random::fast_8() {
    return static_cast<std::uint8_t>(fast_32());
}

std::uint16_t Random::fast_16() {
    return static_cast<std::uint16_t>(fast_32());
}

std::uint32_t Random::fast_32() {
    EnsureInitialized();
    return fast_rand();
}

std::uint64_t Random::fast_64() {
    EnsureInitialized();
    std::lock_guard guard(g_generator.mutex);
    // Separate statements fix the order: the first output is the low half.
    const std::uint64_t low = StepLocked(g_generator);
    const std::uint64_t high = StepLocked(g_generator);
    return (high << 32) | low;
}

// If a read throws midway, the front of the buffer may already be overwritten.
void Random::strong(void* buffer, std::uint32_t length) {
    EnsureInitialized();
    ReadStrong(buffer, length);
}

std::uint8_t Random::strong_8() {
    return StrongValue<std::uint8_t>();
}

std::uint16_t Random::strong_16() {
    return StrongValue<std::uint16_t>();
}

std::uint32_t Random::strong_32() {
    return StrongValue<std::uint32_t>();
}

std::uint64_t Random::strong_64() {
    return StrongValue<std::uint64_t>();
}

Random::State Random::GetStateForTest() {
    std::lock_guard guard(g_generator.mutex);
    return State{g_generator.s1, g_generator.s2, g_generator.s3};
}

// Stores the words unrepaired; minimums are applied only after the next step.
void Random::SetStateForTest(State state) {
    std::lock_guard guard(g_generator.mutex);
    g_generator.s1 = state.s1;
    g_generator.s2 = state.s2;
    g_generator.s3 = state.s3;
}

void Random::ResetForTest() {
    // With the flag cleared, the next call that checks it seeds again and replaces the zeros.
    g_initialized.store(false);
    SetStateForTest(State{0, 0, 0});
}

void Random::FailStrongReadsForTest(int error, unsigned count) {
    // The error goes in before the count, so a read that claims a new failure finds its error.
    g_injectedError.store(error);
    g_injectedFailures.store(count);
}

void Random::LimitStrongReadsForTest(std::uint32_t bytes) {
    g_readLimit.store(bytes);
}

}  // namespace zor::base
