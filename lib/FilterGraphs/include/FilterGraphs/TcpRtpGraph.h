#pragma once

// The RTP graph of a stream carried over TCP (the remote-desktop
// presentation): RtpGraphBase over TCP packet sockets, RFC 4571 framing of
// what it sends, a shared TCP flow controller and TURN over TCP only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FilterGraphs/RtpGraphBase.h"
#include "zor/medialib/TcpRtpInput.h"
#include "zor/medialib/transport/TcpSocketFilters.h"
#include "zor/net/TcpPacketIO.h"

namespace zor::medialib {
class FlowControlFilter;
class NegoFilter;
class RTPTCPPacketizer;
class TCPMediaFlowController;
}  // namespace zor::medialib

namespace FilterGraphs {

struct TcpRtpGraphTraits {
    using PacketIO = zor::net::TcpPacketIO;
    using Receiver = zor::medialib::TcpPacketReceiver;
    using Transmitter = zor::medialib::TcpPacketTransmitter;
    using Input = zor::medialib::TcpRtpInput;

    static void Attach(Receiver& receiver, PacketIO* io) { receiver.SetTcpPacketIO(io); }
    static void Attach(Transmitter& transmitter, PacketIO* io) { transmitter.SetTcpPacketIO(io); }
    // The TCP receiver reports nothing; the graph subscribes its RTP
    // transmitter instead (TcpRtpGraph::SetErrorListener).
    static void SetErrorListener(Receiver&, zor::medialib::ErrorListener*) {}
};

class TcpRtpGraph : public RtpGraphBase<TcpRtpGraphTraits> {
public:
    TcpRtpGraph(const std::string& name, MediaStreamType streamType, std::int32_t streamIndex);
    ~TcpRtpGraph() override;

    void UseSettingsIO(const zor::base::SettingsIO* settings) override;
    void SetErrorListener(zor::medialib::ErrorListener* listener) override;
    // Never sends over TCP: false.
    bool SubmitKeepAlive(const zor::net::inet_address& rtpRemote,
                         const zor::net::inet_address& rtcpRemote) override;
    // Passive TCP descriptors; false (only RTP changed) when an RTCP address
    // is unspecified.
    bool SetTransportAddresses(const zor::net::inet_address& rtpLocal,
                               const zor::net::inet_address& rtcpLocal,
                               const zor::net::inet_address& rtpRemote,
                               const zor::net::inet_address& rtcpRemote) override;
    // The base form, then the component's channel keeps only the pair's
    // connection (waiting for the dispatcher).
    void SetTransportAddresses(const zor::fwt::IceCandidatePair& pair) override;
    // One TCP-only TURN allocation on the RTP path (RTCP shares the
    // connection); no STUN-only path.
    void ObtainStunTurnCandidates(
        std::unique_ptr<zor::fwt::IceCandidateQueryHandler> query) override;
    // The addresses of every component as one set for the RTP path.
    void apply_ice_remote_candidates(
        const std::vector<std::shared_ptr<zor::fwt::IceCandidate>>& candidates) override;
    // NotConfigured without a TCP packet-I/O channel for RTP.
    Error ConnectTransmitSide() override;
    Error DisconnectTransmitSide() override;
    // RTCP then leaves on the RTP connection.
    void DisconnectRtcpChannel() override;

    // Codec negotiation messages: `f`'s negotiation output goes to the RTP
    // output, the negotiator's to `f`; then the negotiator diverts them.
    Error EnableNegotiation(zor::medialib::Filter& f);
    // The negotiator stops diverting; the connections stay.
    Error DisableNegotiation(zor::medialib::Filter& f);
    // Lets an encoder chain follow the TCP send capacity.
    void connect_to_flow_control(zor::medialib::FlowControlFilter& f) const;

    const std::shared_ptr<zor::medialib::TCPMediaFlowController>& flow_controller() const;
    zor::medialib::NegoFilter& negotiator();
    zor::medialib::TcpRtpInput& tcp_input() { return _rtp_input; }

private:
    struct Priv;
    void LayChains();

    std::unique_ptr<Priv> m_priv;
};

}  // namespace FilterGraphs
