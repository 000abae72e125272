#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "SimulatedClock.h"

namespace zor::base::test {

// A simulated clock, installed for the object's lifetime, that a thread of
// its own moves by `step` each time the rest of the machine's work for this
// process is done: every other thread of the process sleeps, none of them
// ran between two looks, and no CPU's softirq thread (which delivers
// deferred loopback datagrams) is runnable. Work takes no time on this
// clock however late the machine runs the threads, so what a test measures
// on it is the time of the timers and delays alone. Threads that wait on
// the real clock (sockets, condition variables) take part as sleepers.
class IdleClock {
public:
    explicit IdleClock(std::chrono::nanoseconds step = std::chrono::milliseconds(1));
    ~IdleClock();
    IdleClock(const IdleClock&) = delete;
    IdleClock& operator=(const IdleClock&) = delete;

    std::chrono::nanoseconds Now() const { return m_clock.Now(); }
    // Whether the rest of the process is idle now (the test the clock's
    // thread runs before each step).
    static bool ProcessIsIdle();
    // How often the looks found the process busy, by what: "softirq N,
    // thread N, new thread N" (for a failure's message).
    static std::string Refusals();

private:
    void Run();

    SimulatedClock m_clock;
    const std::chrono::nanoseconds m_step;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace zor::base::test
