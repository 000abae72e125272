#pragma once

#include "zor/base/SequenceGuard.h"
#include "zor/medialib/FilterTemplates.h"

#include <memory>

namespace zor::medialib {

class audio_level_analyzer;
class packet_audio_level_analyzer_impl;

// Feeds the audio-level extension of received packets into the analyzer's
// packet history of the packet's contributing source, then passes the
// packet on. Bound to the thread that delivers the packets.
class audio_level_analyzer_packet_filter
    : public filter_with_out_pin<filter_with_in_pin<packet_filter_pin, packet_pin_owner>,
                                 packet_output_pin> {
public:
    explicit audio_level_analyzer_packet_filter(const std::shared_ptr<audio_level_analyzer>& a);
    ~audio_level_analyzer_packet_filter() override;

    const char* GetFilterName() const override { return "audio_level_analyzer_packet_filter"; }

    // 1 without a connected output.
    Error on_packet(packet_pin* pin, const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc& connection,
                    const std::shared_ptr<const CompressedMedia>& media) override;

private:
    std::shared_ptr<audio_level_analyzer> m_analyzer;
    packet_audio_level_analyzer_impl* m_impl;  // m_analyzer's, when it is ours
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::medialib
