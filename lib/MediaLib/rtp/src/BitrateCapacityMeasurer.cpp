/*
 * Estimates link capacity from how far packets sent almost together are spread out on arrival.
 * Each suitable frame yields one sample, octets over arrival spread, stored both in a ring of
 * recent samples and in a table keyed by burst size. The result is the lower of the two medians,
 * and stays unknown until three samples exist.
 */
#include "zor/medialib/BitrateCapacityMeasurer.h"

#include "zor/medialib/Frame.h"
#include "zor/medialib/Packet.h"
#include "zor/net/EngineClock.h"

#include <algorithm>
#include <chrono>

namespace zor::medialib {

namespace {

double Seconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

void BitrateCapacityMeasurer::register_frame(const Frame* frame, std::uint32_t clockRate) {
    if (frame == nullptr) {
        return;
    }
    bool first = true;
    std::uint32_t limit = 0;
    std::uint32_t octets = 0;
    std::chrono::steady_clock::time_point firstArrival;
    std::chrono::steady_clock::time_point lastArrival;
    for (const Packet* p = frame->first_packet.get(); p != nullptr; p = p->next.get()) {
        if (p->retransmitted() || !p->has_transmission_offset()) {
            continue;
        }
        // Timestamp plus offset gives the send time in clock ticks, which separates packets of one
        // frame that left at different moments.
        const std::uint32_t sent =
            p->timestamp + static_cast<std::uint32_t>(p->transmission_offset());
        if (first) {
            // The first packet marks the burst's start; its octets arrived
            // before the dispersion began.
            first = false;
            // The burst spans 3 ms of send time: at 90000 Hz, 3 * 90 = 270 ticks after the first
            // packet.
            limit = sent + 3 * (clockRate / 1000);
            firstArrival = lastArrival = p->arrival_time;
            continue;
        }
        if (sent < limit) {
            octets += p->UdpLength();
            firstArrival = std::min(firstArrival, p->arrival_time);
            lastArrival = std::max(lastArrival, p->arrival_time);
        }
    }
    const std::chrono::nanoseconds dispersion = lastArrival - firstArrival;
    // Also keeps a zero spread out of the division below. For instance, 2500 octets over 2 ms pass
    // and give 10 Mbit/s.
    if (octets <= 2000 || dispersion <= std::chrono::microseconds(1)) {
        return;
    }
    // In whole nanoseconds, so that round figures stay exact.
    const double sample =
        static_cast<double>(octets) * 8.0 * 1e9 / static_cast<double>(dispersion.count());
    m_ring[m_ringNext] = sample;
    m_ringNext = (m_ringNext + 1) % kSamples;
    m_ringCount = std::min(m_ringCount + 1, kSamples);
    // A later burst with the same octet total replaces the earlier one, so a frequent size counts
    // once in this median.
    m_bursts[octets] = {Seconds(firstArrival), sample};
    const double oldest = Seconds(zor::net::SteadyNow()) - 10.0;
    std::erase_if(m_bursts, [oldest](const auto& entry) { return entry.second.time < oldest; });
    if (m_bursts.size() > kSizes) {
        m_bursts.erase(m_bursts.begin());
    }
}

double BitrateCapacityMeasurer::Median(std::vector<double>& values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::uint32_t BitrateCapacityMeasurer::get_capacity() const {
    if (m_ringCount < 3) {
        return kUnknownCapacity;
    }
    // Until the ring wraps, the filled entries are its first m_ringCount. Median sorts its
    // argument, so it gets a copy.
    m_scratch.assign(m_ring.begin(), m_ring.begin() + static_cast<std::ptrdiff_t>(m_ringCount));
    const double recent = Median(m_scratch);
    m_scratch.clear();
    for (const auto& [size, entry] : m_bursts) {
        m_scratch.push_back(entry.sample);
    }
    const double bySize = Median(m_scratch);
    const double capacity = std::min(recent, bySize);
    return capacity >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(capacity);
}

void BitrateCapacityMeasurer::clear() {
    m_ringCount = 0;
    m_ringNext = 0;
    m_bursts.clear();
    m_scratch.clear();
}

}  // namespace zor::medialib
