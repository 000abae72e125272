/*
 * Serves as the process clock while it lives; Advance adds before it notifies, so woken observers
 * read the new time.
 */
#include "SimulatedClock.h"

namespace zor::base::test {

SimulatedClock::SimulatedClock(duration start) : m_now(start.count()) {
    SetClockForTest(this);
}

SimulatedClock::~SimulatedClock() {
    SetClockForTest(nullptr);
}

void SimulatedClock::Advance(duration by) {
    m_now.fetch_add(by.count());
    NotifyAdvanced();
}

}  // namespace zor::base::test
