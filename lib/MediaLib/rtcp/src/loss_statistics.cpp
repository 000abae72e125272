#include "zor/medialib/loss_statistics.h"

#include "zor/base/Clock.h"

namespace zor::medialib {

namespace {

constexpr std::int64_t kWindowNs = 30'000'000'000;
constexpr std::int64_t kSpacingNs = 1'000'000'000;

}  // namespace

bool loss_statistics::add_metric(std::uint32_t lost, std::uint32_t sequence) {
    const std::int64_t now = zor::base::MonotonicNow().count();
    while (!m_metrics.empty()) {
        if (now - m_metrics.front().time > kWindowNs) {
            m_metrics.pop_front();
            continue;
        }
        if (now - m_metrics.back().time <= kSpacingNs) {
            return false;
        }
        break;
    }
    m_metrics.push_back({now, lost, sequence});
    return true;
}

bool loss_statistics::percent(double& p) const {
    if (m_metrics.empty()) {
        return false;
    }
    const metric& o = m_metrics.front();
    const metric& n = m_metrics.back();
    const std::int64_t span = n.time - o.time;
    if (span <= 0 || n.lost < o.lost) {
        return false;
    }
    const std::uint16_t ahead = static_cast<std::uint16_t>(n.sequence - o.sequence);
    if (ahead == 0 || ahead > 32767) {
        return false;
    }
    const std::uint32_t dl = n.lost - o.lost;
    std::uint64_t e = ahead;
    if (span < kWindowNs) {
        e = e * static_cast<std::uint64_t>(kWindowNs) / static_cast<std::uint64_t>(span);
    }
    const std::uint32_t total = static_cast<std::uint32_t>(e) + dl;
    if (total == 0) {
        return false;
    }
    p = 100.0 * dl / total;
    return true;
}

unsigned loss_statistics::get_level() const {
    double p = 0;
    if (!percent(p)) {
        return 0;
    }
    const unsigned v = static_cast<unsigned>(p) + 2;
    return v > 20 ? 7 : v / 3;
}

double loss_statistics::get_loss_rate() const {
    double p = 0;
    return percent(p) ? p : 0.0;
}

}  // namespace zor::medialib
