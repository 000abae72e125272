#pragma once

#include "zor/medialib/PayloadClass.h"

#include <cstdint>

namespace zor::medialib {

// The hooks of a stream's RTCP controller that the RTP inputs call; the
// controller itself lives with RTCP.
class RtcpController {
public:
    virtual ~RtcpController() = default;

    // The input's counters for bandwidth management. Receiving thread.
    virtual void on_updated_input_statistics(bool firstPacket, unsigned received, unsigned lost,
                                             unsigned capacityKbps, unsigned bitrate,
                                             double delayTrend) = 0;
    // Queues a loss report for the controller's thread without locking.
    virtual void report_packet_loss(unsigned ssrc, std::uint8_t payloadType,
                                    PayloadClass payloadClass, std::uint64_t requestMask) = 0;
    // Whether loss reports go through the controller (set when it starts
    // with a bandwidth-management adapter).
    virtual bool takes_loss_reports() const = 0;
};

}  // namespace zor::medialib
