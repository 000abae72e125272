#pragma once

#include "zor/medialib/PayloadClass.h"

#include <cstdint>

namespace zor::medialib {

// Where an RTP input reports its reception: the input statistics and the
// key-frame needs of lost packets go to the RTCP end of the session
// (RtcpController). All three may be called from any thread.
class ReceptionReportSink {
public:
    virtual void on_updated_input_statistics(bool new_stream, unsigned received, unsigned lost,
                                             unsigned capacity, unsigned spot_bitrate,
                                             double delay_diff) = 0;
    virtual void report_packet_loss(unsigned ssrc, std::uint8_t payload_type, PayloadClass cls,
                                    std::uint64_t mask) = 0;
    // Whether key-frame needs go through report_packet_loss.
    virtual bool takes_loss_reports() const = 0;

protected:
    ~ReceptionReportSink() = default;
};

}  // namespace zor::medialib
