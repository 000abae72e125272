#pragma once

// The RTP graph of a stream whose RTP and RTCP travel over UDP (audio, main
// and presentation video): the RtpGraphBase over UDP sockets plus symmetric
// RTP, a flow controller on the sending socket and keep-alives on the media
// ports. Its constructor lays the RTP receive, RTP transmit and RTCP chains.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FilterGraphs/RtpGraphBase.h"
#include "zor/medialib/UdpRtpInput.h"
#include "zor/medialib/transport/UdpSocketFilters.h"
#include "zor/net/UdpPacketIO.h"

namespace zor::medialib {
class FlowControlFilter;
class SymmetricRTPFilterRx;
class SymmetricRTPFilterTx;
class UDPMediaFlowController;
class dtmf_event_decoder_filter;
class media_stream_synchronizer;
}  // namespace zor::medialib

namespace FilterGraphs {

struct UdpRtpGraphTraits {
    using PacketIO = zor::net::UdpPacketIO;
    using Receiver = zor::medialib::UdpPacketReceiver;
    using Transmitter = zor::medialib::UdpPacketTransmitter;
    using Input = zor::medialib::UdpRtpInput;

    static void Attach(Receiver& receiver, PacketIO* io) { receiver.SetUDPPacketIO(io); }
    static void Attach(Transmitter& transmitter, PacketIO* io) { transmitter.SetUDPPacketIO(io); }
    static void SetErrorListener(Receiver& receiver, zor::medialib::ErrorListener* listener);
};

class UdpRtpGraph : public RtpGraphBase<UdpRtpGraphTraits> {
public:
    UdpRtpGraph(const std::string& name, MediaStreamType streamType, std::int32_t streamIndex);
    ~UdpRtpGraph() override;

    // Socket hang-ups of either transmitter reach the listener.
    void SetErrorListener(zor::medialib::ErrorListener* listener) override;
    void set_iframe_request_handler(zor::medialib::iframe_request_handler* handler) override;
    // Only with NACK in the negotiated feedback: the payload types of the
    // codecs that take NACK, applied on the dispatcher.
    void nack_ptypes(const std::vector<zor::medialib::Codec>& codecs) override;
    void set_video_source_info(const zor::medialib::MSVideoSourceInfo& info) override;
    void UseSettingsIO(const zor::base::SettingsIO* settings) override;
    bool is_intra_frame_missing() const override;
    bool SubmitKeepAlive(const zor::net::inet_address& rtpRemote,
                         const zor::net::inet_address& rtcpRemote) override;
    bool SubmitH46019KeepAlive(const zor::net::inet_address& rtpRemote,
                               const zor::net::inet_address& rtcpRemote) override;
    void RetransmitPacket(int ssrc, const std::vector<std::uint16_t>& sequenceNumbers) override;
    // Marks comfort-noise, telephone-event and FEC payload types, then adds
    // every codec as an input codec.
    void add_input_codecs(const std::vector<zor::medialib::Codec>& codecs) override;
    Error ConnectTransmitSide() override;
    Error DisconnectTransmitSide() override;

    void request_iframe(std::uint32_t ssrc);
    Error connect_input_to_dtmf(zor::medialib::dtmf_event_decoder_filter& decoder);
    // Error 20 unless the filter owns a skip-control pin.
    Error connect_input_to_skipper(zor::medialib::Filter& skipper);
    void set_contributed_source_id(std::uint32_t id);
    void connect_to_flow_control(zor::medialib::FlowControlFilter& filter) const;
    void set_stream_synchronizer(std::shared_ptr<zor::medialib::media_stream_synchronizer> sync);

    const std::shared_ptr<zor::medialib::UDPMediaFlowController>& flow_controller() const {
        return _flow_controller;
    }
    zor::medialib::UdpRtpInput& udp_input() { return _rtp_input; }

private:
    void LayChains();

    std::unique_ptr<zor::medialib::SymmetricRTPFilterRx> m_SymmetricRtpRx;
    std::unique_ptr<zor::medialib::SymmetricRTPFilterTx> m_SymmetricRtpTx;
    std::unique_ptr<zor::medialib::SymmetricRTPFilterRx> m_SymmetricRtcpRx;
    std::unique_ptr<zor::medialib::SymmetricRTPFilterTx> m_SymmetricRtcpTx;
    std::shared_ptr<zor::medialib::UDPMediaFlowController> _flow_controller;
};

}  // namespace FilterGraphs
