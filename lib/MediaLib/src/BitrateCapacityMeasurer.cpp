/*
 * Estimates link capacity in kbit/s from how quickly the packets of one frame arrive, smoothed
 * over frames.
 */
#include "zor/medialib/BitrateCapacityMeasurer.h"

#include "zor/medialib/Frame.h"
#include "zor/medialib/Packet.h"

#include <chrono>

namespace zor::medialib {

void BitrateCapacityMeasurer::register_frame(const Frame* frame, unsigned) {
    if (frame == nullptr || frame->packet_count < 2) {
        return;
    }
    const auto spread = frame->latest_arrival - frame->earliest_arrival;
    if (spread <= std::chrono::nanoseconds::zero()) {
        return;
    }
    std::uint64_t bytes = 0;
    for (const Packet* p = frame->first_packet.get(); p != nullptr; p = p->next.get()) {
        bytes += p->UdpLength();
    }
    // The first packet's bytes arrived before the spread began.
    bytes -= frame->first_packet ? frame->first_packet->UdpLength() : 0;
    // Three packets of 1200 bytes spread over 2 ms count as 2400 bytes: 19200 bits / 0.002 s /
    // 1000 = 9600 kbit/s.
    const double kbps =
        static_cast<double>(bytes) * 8.0 / std::chrono::duration<double>(spread).count() / 1000.0;
    // Zero marks "no sample yet", so the first is taken whole.
    m_average = m_average == 0 ? kbps : m_average + (kbps - m_average) / 8.0;
    m_kbps = static_cast<unsigned>(m_average);
}

}  // namespace zor::medialib
