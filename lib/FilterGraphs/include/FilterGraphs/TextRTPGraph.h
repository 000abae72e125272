#pragma once

// The RTP graph of a real-time text stream over UDP. Beside the UDP graph it
// has a text RTP input and no symmetric RTP, DTLS, watchdogs, NACK,
// retransmission history, outgoing loss simulation or flow control: no
// latching, keep-alives or retransmissions for text.

#include <cstdint>
#include <string>
#include <vector>

#include "FilterGraphs/RtpGraphBase.h"
#include "zor/medialib/TextRTPInput.h"
#include "zor/medialib/transport/UdpSocketFilters.h"
#include "zor/net/UdpPacketIO.h"

namespace FilterGraphs {

struct TextRTPGraphTraits {
    using PacketIO = zor::net::UdpPacketIO;
    using Receiver = zor::medialib::UdpPacketReceiver;
    using Transmitter = zor::medialib::UdpPacketTransmitter;
    using Input = zor::medialib::TextRTPInput;

    static void Attach(Receiver& receiver, PacketIO* io) { receiver.SetUDPPacketIO(io); }
    static void Attach(Transmitter& transmitter, PacketIO* io) { transmitter.SetUDPPacketIO(io); }
    static void SetErrorListener(Receiver& receiver, zor::medialib::ErrorListener* listener);
};

class TextRTPGraph : public RtpGraphBase<TextRTPGraphTraits> {
public:
    // Stream index 0.
    TextRTPGraph(const std::string& name, MediaStreamType streamType);
    ~TextRTPGraph() override;

    void set_iframe_request_handler(zor::medialib::iframe_request_handler* handler) override;
    void nack_ptypes(const std::vector<zor::medialib::Codec>& codecs) override;
    void set_video_source_info(const zor::medialib::MSVideoSourceInfo& info) override;
    bool is_intra_frame_missing() const override;
    // Text keeps no keep-alives: false, nothing sent.
    bool SubmitKeepAlive(const zor::net::inet_address& rtpRemote,
                         const zor::net::inet_address& rtcpRemote) override;
    bool SubmitH46019KeepAlive(const zor::net::inet_address& rtpRemote,
                               const zor::net::inet_address& rtcpRemote) override;
    // No retransmission history: ignored.
    void RetransmitPacket(int ssrc, const std::vector<std::uint16_t>& sequenceNumbers) override;
    // Each codec, in order, as an input codec; no redundancy or repair sets.
    void add_input_codecs(const std::vector<zor::medialib::Codec>& codecs) override;

    zor::medialib::TextRTPInput& text_input() { return _rtp_input; }
    zor::medialib::UdpPacketReceiver& rtp_receiver() { return m_RtpReceiver; }
    zor::medialib::UdpPacketTransmitter& rtp_transmitter() { return m_RtpTransmitter; }
    zor::medialib::UdpPacketReceiver& rtcp_receiver() { return m_RtcpReceiver; }
    zor::medialib::UdpPacketTransmitter& rtcp_transmitter() { return m_RtcpTransmitter; }

private:
    void LayChains();
};

}  // namespace FilterGraphs
