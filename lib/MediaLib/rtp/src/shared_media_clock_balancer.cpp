/*
 * Hands out media clocks so that up to a set number of users share one. The current clock is kept
 * with a count of its users; the caller that fills it receives the balancer's own reference, so
 * from then on the users alone keep it alive.
 */
#include "zor/medialib/shared_media_clock_balancer.h"

#include <utility>

#include "zor/medialib/DispatcherClock.h"

namespace zor::medialib {

shared_media_clock_balancer::shared_media_clock_balancer(int maxUsersPerClock,
                                                         zor::base::Thread::Priority priority,
                                                         std::string name, bool autoEnable)
    : NamedObject(name),
      m_prefix(std::move(name)),
      m_priority(priority),
      m_maxUsersPerClock(maxUsersPerClock),
      m_autoEnable(autoEnable) {}

shared_media_clock_balancer::~shared_media_clock_balancer() = default;

std::shared_ptr<MediaClock> shared_media_clock_balancer::get_media_clock() {
    if (!m_current) {
        m_users = 1;
        new_media_clock();
        if (m_users >= m_maxUsersPerClock) {
            // One user per clock: the next caller gets a clock of its own.
            m_users = 0;
            return std::exchange(m_current, nullptr);
        }
        return m_current;
    }
    // Every earlier user has let the clock go: it starts over.
    if (m_current.use_count() == 1) {
        m_users = 0;
    }
    // Counts hand-outs, not releases: with a limit of 2, two callers share a clock and the third
    // gets a new one, even if just one of the first two has let go.
    if (++m_users >= m_maxUsersPerClock) {
        m_users = 0;
        return std::exchange(m_current, nullptr);
    }
    return m_current;
}

void shared_media_clock_balancer::new_media_clock() {
    std::string name = m_prefix + "-" + std::to_string(m_clocksMade++);
    if (m_autoEnable) {
        auto clock = std::make_shared<AutoDisableDispatcherClock>(m_priority, std::move(name));
        clock->DelayEnable();
        m_current = std::move(clock);
    } else {
        m_current = std::make_shared<DispatcherClock>(m_priority, std::move(name));
    }
}

}  // namespace zor::medialib
