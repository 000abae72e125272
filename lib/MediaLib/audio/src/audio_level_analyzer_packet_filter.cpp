/*
 * Hands packets on unchanged to the output pin and reports the audio level of those that carry one
 * to an analyzer, keyed by the packet's short CSRC.
 */
#include "zor/medialib/audio_level_analyzer_packet_filter.h"

#include "zor/base/Clock.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/packet_audio_level_analyzer_impl.h"

namespace zor::medialib {

audio_level_analyzer_packet_filter::audio_level_analyzer_packet_filter(
    const std::shared_ptr<audio_level_analyzer>& a)
    : m_analyzer(a), m_impl(dynamic_cast<packet_audio_level_analyzer_impl*>(a.get())) {}

audio_level_analyzer_packet_filter::~audio_level_analyzer_packet_filter() = default;

Error audio_level_analyzer_packet_filter::on_packet(
    packet_pin*, const std::shared_ptr<Packet>& packet, const zor::net::ConnectionDesc& connection,
    const std::shared_ptr<const CompressedMedia>& media) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // m_impl is null when the analyzer is of another class; packets then still go on, without a
    // report. The mask keeps the low seven bits: 0x85 is reported as 5.
    if (packet && packet->has_audio_level() && m_impl != nullptr) {
        m_impl->add_packet_level(packet->get_short_csrc(), packet->get_audio_level() & 0x7F,
                                 packet->timestamp, zor::base::MonotonicNow().count());
    }
    // Checked after the report, so levels are reported even with no output connected.
    if (!out_pin.is_connected()) {
        return Error::NotPassedOn;
    }
    return out_pin.on_packet(packet, connection, media);
}

}  // namespace zor::medialib
