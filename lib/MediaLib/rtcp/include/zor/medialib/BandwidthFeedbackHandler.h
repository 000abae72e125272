#pragma once

#include "zor/medialib/roundtrip_time_listener.h"

#include <cstdint>

namespace zor::medialib {

// A bitrate handed across the RTCP feedback interfaces, in bit/s.
struct BitrateInfo {
    std::uint32_t bitrate = 0;
};

// What the RTCP controller learns from its peer about our send path:
// round-trip time (on_roundtrip_time: latest, smoothed average), fraction
// lost, NACK counts, TMMBR and estimated bandwidth. Called on the
// controller's dispatcher.
class BandwidthFeedbackHandler : public roundtrip_time_listener {
public:
    ~BandwidthFeedbackHandler() override = default;
    // 0.0 .. 1.0 (the report block's fraction / 256).
    virtual void OnFractionLost(double fraction) = 0;
    // Sequence numbers the peer asked for in one NACK.
    virtual void OnNackRequest(unsigned count) = 0;
    virtual void OnTmmbrRequest(const BitrateInfo& info) = 0;
    virtual void OnEstimatedBandwidth(const BitrateInfo& info) = 0;
    virtual void OnNewMaximumTransmitBandwidth(unsigned bitrate) = 0;
};

}  // namespace zor::medialib
