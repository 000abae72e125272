// Received RTCP datagrams through the transceiver into the controller's
// feedback handling: report blocks, key-frame requests and their throttle,
// the X-PLI table, NACKs, video source requests and the Microsoft peer check. The first input byte
// chooses the negotiated feedback and whether the Microsoft profile-extension
// parser is installed; the rest is a sequence of datagrams, each preceded by
// a 16-bit big-endian length.
#include "zor/medialib/BandwidthFeedbackHandler.h"
#include "zor/medialib/LyncRtcpExtension.h"
#include "zor/medialib/MSVideoSourceRequestHandler.h"
#include "zor/medialib/RtcpController.h"
#include "zor/medialib/RtcpTransceiver.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/video_constraints_listener.h"
#include "zor/medialib/video_quality_notification.h"
#include "zor/net/ConnectionDesc.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace zor::medialib;

namespace {

class Sink : public BandwidthFeedbackHandler, public video_quality_notification {
public:
    void on_roundtrip_time(std::chrono::nanoseconds, std::chrono::nanoseconds) override {}
    void OnFractionLost(double f) override {
        if (!(f >= 0.0 && f < 1.0)) {
            std::abort();
        }
    }
    void OnNackRequest(unsigned) override {}
    void OnTmmbrRequest(const BitrateInfo&) override {}
    void OnEstimatedBandwidth(const BitrateInfo&) override {}
    void OnNewMaximumTransmitBandwidth(unsigned) override {}
    void on_iframe_requested(unsigned) override {}
    void set_fec_level(unsigned level) override {
        if (level > 7) {
            std::abort();
        }
    }
};

// A request reaches the video channel with its entries smallest minimum
// bitrate first, and with none when it names no source.
class Constraints : public video_constraints_listener {
public:
    void on_video_source_request(const MSVideoSourceRequest& r) override {
        if (!r.msi_present && (!r.entries.empty() || r.key_frame)) {
            std::abort();
        }
        for (std::size_t i = 1; i < r.entries.size(); ++i) {
            if (r.entries[i - 1].min_bitrate > r.entries[i].min_bitrate) {
                std::abort();
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536 + 1) {
        return 0;
    }
    RtcpTransceiver transceiver("fuzz");
    RtcpController controller("fuzz");
    Sink sink;
    zor::net::ConnectionDesc from;
    from.transport = zor::net::ITT_UDP;
    transceiver.set_destination(from);
    controller.connect_rtcp_transceiver(&transceiver);
    controller.set_bandwidth_feedback_handler(&sink);
    controller.set_video_quality_notification_handler(&sink);
    controller.set_feedback_type((data[0] & 1) != 0 ? 0 : 0x1);
    MSVideoSourceRequestHandler videoSources(controller);
    Constraints constraints;
    videoSources.set_video_constraints_listener(&constraints);
    if ((data[0] & 2) != 0) {
        transceiver.parser().SetProfileExtensionParser(&LyncRtcpExtensionParser::GetInstance());
    }
    std::size_t at = 1;
    std::vector<std::uint8_t> datagram;
    while (at + 2 <= size) {
        const std::size_t n = std::size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        const std::size_t take = n < size - at ? n : size - at;
        datagram.assign(data + at, data + at + take);
        at += take;
        packet_ext_info info;
        info.authenticated = true;
        transceiver.OnData(nullptr, datagram.data(), datagram.size(), info, from);
        controller.on_packet_loss_timer_expired();
    }
    return 0;
}
