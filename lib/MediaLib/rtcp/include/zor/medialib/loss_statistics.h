#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace zor::medialib {

// A 30-second window of cumulative (lost, sequence) counters, at most one
// metric a second, from which a loss level 0..7 and a loss rate in percent
// follow. Only the low 16 bits of the sequence count. One thread only.
class loss_statistics {
public:
    // False when the newest metric is at most 1 s old (nothing stored).
    bool add_metric(std::uint32_t lost, std::uint32_t sequence);
    unsigned get_level() const;
    double get_loss_rate() const;  // percent
    void clear() { m_metrics.clear(); }
    std::size_t size() const { return m_metrics.size(); }

private:
    struct metric {
        std::int64_t time;  // steady clock, ns
        std::uint32_t lost;
        std::uint32_t sequence;
    };
    // Loss in percent over the window scaled to 30 s; false when there is
    // nothing to judge.
    bool percent(double& p) const;

    std::deque<metric> m_metrics;
};

}  // namespace zor::medialib
