/*
 * Carries RTP and RTCP over TCP through filter chains that are laid once, in the constructor.
 * Connecting the transmit side later attaches the sockets, the packetizers' dispatcher and the
 * flow controller to these chains, and disconnecting detaches them again. Each outgoing RTCP
 * packet is routed either to a connection of its own or onto the path shared with RTP. A single
 * flow controller is shared by the RTP connection, the TURN allocation and the flow-control
 * filters connected to it. Candidate gathering likewise makes one TCP allocation for both
 * components.
 */
#include "FilterGraphs/TcpRtpGraph.h"

#include <atomic>
#include <set>
#include <utility>

#include "FilterGraphs/TurnCandidateCollector.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/Stream.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/fwt/MSBandwidthConfiguration.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/NegoFilter.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/ReceiveWatchdogFilter.h"
#include "zor/medialib/RtcpTransceiver.h"
#include "zor/medialib/RtpMuxer.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/logging_source_filter.h"
#include "zor/medialib/packet_parser_filter.h"
#include "zor/medialib/packet_to_data_filter.h"
#include "zor/medialib/pin_overrider.h"
#include "zor/medialib/srtp/SRTPFilters.h"
#include "zor/medialib/transport/MediaFlowController.h"
#include "zor/medialib/transport/StunFilter.h"
#include "zor/medialib/transport/TurnFilter.h"
#include "zor/medialib/turn/Allocation.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/IOChannelDispatcher.h"

namespace FilterGraphs {

using namespace zor::medialib;
using zor::net::ConnectionDesc;
using zor::net::inet_address;

namespace {

// TURN over TCP only.
constexpr std::uint8_t kTcpOnly = 2;

// The base address is set equal to the local one, and sending is unthrottled. Only the RTCP
// transceiver's destination passes true for the last argument, which adds the RTCP send hint.
ConnectionDesc Descriptor(zor::net::InetTransportType transport, const inet_address& local,
                          const inet_address& remote, bool last) {
    ConnectionDesc desc;
    desc.transport = transport;
    desc.local = local;
    desc.remote = remote;
    desc.unthrottled = true;
    desc.base = local;
    desc.send_hint = last ? kSendHintRtcp : 0;
    return desc;
}

// Outgoing RTCP: onto the graph's RTCP connection while it has one, else
// to the RTCP TURN sender, which hands TCP to the RTP path (the shared
// connection, or the TCP relay that carries both components).
class RtcpRoute : public Filter, private IDataPinOwner {
public:
    // The route owns all three pins itself, so data arriving on the input comes to OnData. The
    // relay filter is held by reference and has to outlive the route.
    explicit RtcpRoute(const TURNFilterRx& relay)
        : in(this), shared(this), own(this), m_relay(relay) {
        AddPin(IN_PIN_NAME, &in);
        AddPin(OUT_PIN_NAME, &shared);
        AddPin(kOwnPinName, &own);
    }
    const char* GetFilterName() const override { return "RtcpRoute"; }

    static constexpr const char* kOwnPinName = "own";

    // Set on the dispatcher as the RTCP connection comes and goes.
    void UseOwnConnection(bool use) { m_own.store(use, std::memory_order_relaxed); }

    DataPin in;
    DataOutputPin shared;
    DataOutputPin own;

private:
    Error OnData(IDataPin*, void* data, std::size_t length,
                 const ConnectionDesc& connection) override {
        // Decided anew for each packet. With an own connection, a packet from the connection's
        // address goes out on it, but one whose local address is the TCP relay's takes the shared
        // way, because only the relay can send from that address. Without an own connection
        // everything is shared.
        if (m_own.load(std::memory_order_relaxed) && !Relayed(connection.local)) {
            return own.OnData(data, length, connection);
        }
        return shared.OnData(data, length, connection);
    }
    bool Relayed(const inet_address& local) const {
        // The local shared pointer keeps the allocation alive during the test, even if the filter
        // drops it meanwhile. Without a TCP allocation no address counts as relayed.
        const std::shared_ptr<turn::Allocation> tcp = m_relay.tcpAllocation();
        return tcp && tcp->isRelayedAddress(local);
    }

    const TURNFilterRx& m_relay;
    std::atomic<bool> m_own{false};
};

}  // namespace

struct TcpRtpGraph::Priv {
    explicit Priv(const TURNFilterRx& relay) : m_rtcp_route(relay) {}

    // Before the receive input; passes everything on while disabled.
    NegoFilter m_negotiator;
    // Frames RTP, and RTCP that shares the RTP connection.
    RTPTCPPacketizer m_tcp_packetizer;
    // Frames RTCP on a connection of its own.
    RTPTCPPacketizer m_rtcp_packetizer;
    RtcpRoute m_rtcp_route;
    // Shared with the RTP connection's writer, the TURN allocation and any
    // flow-control filter of a codec graph.
    std::shared_ptr<TCPMediaFlowController> m_flow = std::make_shared<TCPMediaFlowController>();
};

// The base class is built first, so its RTP TURN receiver exists when the route takes a reference
// to it. On destruction m_priv goes before the base, which keeps that reference valid.
TcpRtpGraph::TcpRtpGraph(const std::string& name, MediaStreamType streamType,
                         std::int32_t streamIndex)
    : RtpGraphBase(name, streamType, streamIndex), m_priv(std::make_unique<Priv>(*_turn_rtp_rx)) {
    LayChains();
}

void TcpRtpGraph::LayChains() {
    // The muxer and the demuxer each have separate RTP and RTCP pins. The overriders name the pair
    // to use, so that one filter can stand in both the RTP and the RTCP chain.
    pin_overrider rtp_demuxer_rtp_path(_rtp_demuxer.get(), RtpMuxerConfig::RTP_PIN_IN,
                                       RtpMuxerConfig::RTP_PIN_OUT);
    pin_overrider rtp_demuxer_rtcp_path(_rtp_demuxer.get(), RtpMuxerConfig::RTCP_PIN_IN,
                                        RtpMuxerConfig::RTCP_PIN_OUT);
    pin_overrider rtp_muxer_rtp_path(_rtp_muxer.get(), RtpMuxerConfig::RTP_PIN_IN,
                                     RtpMuxerConfig::RTP_PIN_OUT);
    pin_overrider rtp_muxer_rtcp_path(_rtp_muxer.get(), RtpMuxerConfig::RTCP_PIN_IN,
                                      RtpMuxerConfig::RTCP_PIN_OUT);

    // Incoming RTP passes TURN and STUN before the demuxer, and is decrypted before the parser
    // reads it. The negotiator sits right before the input, so it sees packets already decrypted
    // and parsed.
    ShouldAlwaysSucceed_Func(
        connect_out_to_in_sequentially(m_RtpReceiver, *_turn_rtp_rx, *_stun_rtp_rx,
                                       rtp_demuxer_rtp_path, *_rtp_watchdog, *_srtp_decrypter,
                                       *_packet_parser_filter, *_pre_rtp_input_logger,
                                       m_priv->m_negotiator, _rtp_input),
        "connect_out_to_in_sequentially( m_RtpReceiver , _turn_rtp_rx , _stun_rtp_rx , "
        "rtp_demuxer_rtp_path , *_rtp_watchdog , _srtp_decrypter , _packet_parser_filter , "
        "*_pre_rtp_input_logger , m_priv->m_negotiator , _rtp_input )",
        __FILE__, __LINE__);

    // Packets are encrypted before they reach the STUN and TURN senders. TCP framing comes last,
    // just before the transmitter, so the frame encloses whatever those filters pass on.
    ShouldAlwaysSucceed_Func(
        connect_out_to_in_sequentially(*_pre_rtp_output_logger, *_rtp_output, rtp_output_hop(),
                                       *_packet_to_data_filter, *_srtp_encrypter,
                                       rtp_muxer_rtp_path, *_stun_rtp_tx, *_turn_rtp_tx,
                                       m_priv->m_tcp_packetizer, m_RtpTransmitter),
        "connect_out_to_in_sequentially( *_pre_rtp_output_logger , *_rtp_output , "
        "*_rtp_output_hop , _packet_to_data_filter , _srtp_encrypter , rtp_muxer_rtp_path , "
        "_stun_rtp_tx , _turn_rtp_tx , m_priv->m_tcp_packetizer , m_RtpTransmitter )",
        __FILE__, __LINE__);

    // One chain runs RTCP in and out, with the transceiver in the middle: decrypted reports enter
    // it, and its own leave through the encrypter. The chain ends at the TURN sender without a
    // packetizer, because shared RTCP is framed on the RTP path.
    ShouldAlwaysSucceed_Func(
        connect_out_to_in_sequentially(m_RtcpReceiver, *_turn_rtcp_rx, *_stun_rtcp_rx,
                                       rtp_demuxer_rtcp_path, *m_RtcpWatchdog, *_srtcp_decrypter,
                                       *m_RtcpTransceiver, *_srtcp_encrypter, rtp_muxer_rtcp_path,
                                       *_stun_rtcp_tx, m_priv->m_rtcp_route, *_turn_rtcp_tx),
        "connect_out_to_in_sequentially( m_RtcpReceiver , _turn_rtcp_rx , _stun_rtcp_rx , "
        "rtp_demuxer_rtcp_path , *m_RtcpWatchdog , _srtcp_decrypter , m_RtcpTransceiver , "
        "_srtcp_encrypter , rtp_muxer_rtcp_path , _stun_rtcp_tx , m_priv->m_rtcp_route , "
        "_turn_rtcp_tx )",
        __FILE__, __LINE__);
    // The route's second output bypasses the TURN sender and has its own framing, so RTCP on its
    // own connection is framed once and never mixed into the RTP packetizer's stream.
    ShouldAlwaysSucceed(connect_out_to_in(m_priv->m_rtcp_route, RtcpRoute::kOwnPinName, IN_PIN_NAME,
                                          m_priv->m_rtcp_packetizer));
    ShouldAlwaysSucceed(
        connect_out_to_in_sequentially(m_priv->m_rtcp_packetizer, m_RtcpTransmitter));

    ConnectRtcpControllerAndStatistics(_rtp_input);
}

TcpRtpGraph::~TcpRtpGraph() {
    // The hop stops first, while the filters it feeds still exist. The members, m_priv among them,
    // are destroyed as soon as this body ends.
    StopPacketHop();
    // The sockets must not keep pointers to the filters that go now.
    if (_connected) {
        DisconnectChannels();
    }
}

void TcpRtpGraph::UseSettingsIO(const zor::base::SettingsIO* settings) {
    m_priv->m_flow->use_settings_io(settings);
    RtpGraphBase::UseSettingsIO(settings);
    // Null is passed on to the flow controller and the base class, but the transmitters are left
    // with the settings they have.
    if (settings != nullptr) {
        m_RtpTransmitter.UseSettingsIO(settings);
        m_RtcpTransmitter.UseSettingsIO(settings);
    }
}

void TcpRtpGraph::SetErrorListener(ErrorListener* listener) {
    // Only errors of the RTP transmitter are subscribed to; the RTCP transmitter is not connected
    // to this listener.
    m_RtpTransmitter.SubscribeToErrors(listener);
}

// Ignores both addresses and submits nothing; false tells the caller so.
bool TcpRtpGraph::SubmitKeepAlive(const inet_address&, const inet_address&) {
    return false;
}

// Needs an RTP channel and fails before changing anything if there is none. The RTCP channel is
// optional.
Error TcpRtpGraph::ConnectTransmitSide() {
    if (!_rtp_io) {
        _category.Error("-- connect transmit side -- without a TCP channel for RTP");
        return Error::NotConfigured;
    }
    // The controller outlives single connections, so what it holds from an earlier one is cleared
    // before the new connection gets it.
    m_priv->m_flow->clear();
    _rtp_io->m_flowControl = m_priv->m_flow;
    m_priv->m_tcp_packetizer.SetupDispatcher(_dispatcher.get());
    m_priv->m_rtcp_packetizer.SetupDispatcher(_dispatcher.get());
    _category.Debug("-- connect transmit side --");
    m_RtpTransmitter.SetTcpPacketIO(_rtp_io.get());
    // May pass null when RTCP has no channel. The route then stays on the shared way and sends
    // nothing to this transmitter.
    m_RtcpTransmitter.SetTcpPacketIO(_rtcp_io.get());
    // Comes last, so that the RTCP packetizer and transmitter are ready before the first packet is
    // sent their way.
    m_priv->m_rtcp_route.UseOwnConnection(static_cast<bool>(_rtcp_io));
    return Error::Success;
}

Error TcpRtpGraph::DisconnectTransmitSide() {
    _category.Debug("-- disconnect transmit side --");
    // The reverse of connecting: RTCP is turned away from its own connection before the
    // transmitter loses the socket.
    m_priv->m_rtcp_route.UseOwnConnection(false);
    m_RtpTransmitter.SetTcpPacketIO(nullptr);
    m_RtcpTransmitter.SetTcpPacketIO(nullptr);
    if (_rtp_io) {
        // Drops the connection's reference only; m_priv keeps the controller for the next connect.
        _rtp_io->m_flowControl.reset();
    }
    m_priv->m_tcp_packetizer.SetupDispatcher(nullptr);
    m_priv->m_rtcp_packetizer.SetupDispatcher(nullptr);
    return Error::Success;
}

void TcpRtpGraph::DisconnectRtcpChannel() {
    if (_connected && _dispatcher) {
        // Has to happen before the base class takes the channel away. RTCP sent afterwards goes
        // over the shared path.
        RunOnDispatcher([this]() { m_priv->m_rtcp_route.UseOwnConnection(false); });
    }
    RtpGraphBase::DisconnectRtcpChannel();
}

// The result tells whether RTCP was set as well. If either RTCP address is unspecified it returns
// false, but the RTP addresses have been applied by then.
bool TcpRtpGraph::SetTransportAddresses(const inet_address& rtpLocal, const inet_address& rtcpLocal,
                                        const inet_address& rtpRemote,
                                        const inet_address& rtcpRemote) {
    const ConnectionDesc rtp = Descriptor(zor::net::ITT_TCP_PASSIVE, rtpLocal, rtpRemote, false);
    _turn_rtp_rx->setAddresses(rtp, false);
    _rtp_output->set_destination(rtp);
    if (!rtcpLocal.is_specified() || !rtcpRemote.is_specified()) {
        return false;
    }
    const ConnectionDesc rtcp = Descriptor(zor::net::ITT_TCP_PASSIVE, rtcpLocal, rtcpRemote, false);
    _turn_rtcp_rx->setAddresses(rtcp, false);
    // The transceiver belongs to the dispatcher thread.
    const ConnectionDesc transceiver =
        Descriptor(zor::net::ITT_TCP_PASSIVE, rtcpLocal, rtcpRemote, true);
    // The descriptor is a local captured by reference, so the call must finish before this method
    // returns. It differs from the one given to the TURN filter only in the RTCP send hint.
    RunOnDispatcher(std::function<void()>(
        [this, &transceiver] { m_RtcpTransceiver->set_destination(transceiver); }));
    return true;
}

void TcpRtpGraph::SetTransportAddresses(const zor::fwt::IceCandidatePair& pair) {
    RtpGraphBase::SetTransportAddresses(pair);
    // Uses the base address rather than the candidate's own: a reflexive or relayed candidate has
    // an address that no local socket is bound to, whereas the connection is known by its base.
    const ConnectionDesc keep =
        Descriptor(pair.local.transportType, pair.local.baseAddress, pair.remote.address, false);
    zor::net::TcpPacketIO* io = nullptr;
    if (pair.local.component == zor::fwt::ICE_RTP) {
        io = _rtp_io.get();
    } else if (pair.local.component == zor::fwt::ICE_RTCP) {
        io = _rtcp_io.get();
    }
    // The pointer stays null for another component or when the component has no channel, as with
    // RTCP that shares the RTP connection. There is nothing to clean up then.
    if (io != nullptr) {
        RunOnDispatcher(std::function<void()>([io, &keep] { io->cleanConnections(keep); }));
    }
}

void TcpRtpGraph::ObtainStunTurnCandidates(
    std::unique_ptr<zor::fwt::IceCandidateQueryHandler> query) {
    if (!query) {
        return;
    }
    // This is a reference into the query, so it must not be used once the query has been moved
    // into the collector.
    const auto& owner = query->owner;
    const bool muxed = owner && owner->GetStream() && owner->GetStream()->IsRtcpMuxInUse();
    const std::shared_ptr<const zor::fwt::MediaRelayInfoList> relays = query->relays;
    std::uint32_t bandwidth = 0;
    zor::fwt::MsStreamType streamType = zor::fwt::MS_STREAM_AUDIO;
    std::shared_ptr<zor::fwt::MSBandwidthConfiguration> configuration;
    if (owner) {
        bandwidth = owner->GetBandwidth();
        streamType = static_cast<zor::fwt::MsStreamType>(owner->GetMsStreamType());
        configuration = owner->GetBandwidthConfiguration();
    }
    query->result = zor::fwt::ICE_SUCCEEDED;
    // RTP and RTCP share the connection: one allocation reports for both.
    auto* collector = new TurnCandidateCollector(std::move(query), 1, muxed);
    // The empty callback means no separate RTCP request follows, muxed or not. The allocation gets
    // the same flow controller as the direct connection. The collector may already be deleted when
    // this call returns.
    _turn_rtp_rx->allocateChannel(collector, {}, bandwidth, streamType, std::move(configuration),
                                  kTcpOnly, relays, _settings, m_priv->m_flow);
}

// Components are not told apart: RTP and RTCP addresses go into one set for the RTP TURN receiver,
// whose allocation serves both. Null entries and duplicates drop out, and if nothing is left the
// filter isn't called.
void TcpRtpGraph::apply_ice_remote_candidates(
    const std::vector<std::shared_ptr<zor::fwt::IceCandidate>>& candidates) {
    std::set<inet_address> addresses;
    for (const auto& candidate : candidates) {
        if (candidate) {
            addresses.insert(candidate->address);
        }
    }
    if (addresses.empty()) {
        return;
    }
    if (_category.IsEnabledFor(zor::log::Priority::Debug)) {
        std::string text;
        for (const inet_address& a : addresses) {
            if (!text.empty()) {
                text += ", ";
            }
            text += a.to_string();
        }
        _category.Debug("Apply ICE remote addresses for TCP RTP: %s", text.c_str());
    }
    _turn_rtp_rx->apply_ice_remote_addresses(addresses);
}

// Puts the filter on a side path from the negotiator to the RTP output. The output side is
// connected first and the negotiator is enabled last, so no packet is diverted before the whole
// path exists. If a connection fails, its error is returned and the negotiator isn't enabled.
Error TcpRtpGraph::EnableNegotiation(Filter& f) {
    if (Error e = connect_out_to_in(f, NEGO_OUT_PIN_NAME, NEGO_IN_PIN_NAME, *_rtp_output);
        e != Error::Success) {
        return e;
    }
    if (Error e = connect_out_to_in(m_priv->m_negotiator, NEGO_OUT_PIN_NAME, NEGO_IN_PIN_NAME, f);
        e != Error::Success) {
        return e;
    }
    m_priv->m_negotiator.Enable(true);
    return Error::Success;
}

// Only switches the negotiator back to passing everything on. The pins made by EnableNegotiation
// are not disconnected here, and the argument is not used.
Error TcpRtpGraph::DisableNegotiation(Filter&) {
    m_priv->m_negotiator.Enable(false);
    return Error::Success;
}

void TcpRtpGraph::connect_to_flow_control(FlowControlFilter& f) const {
    f.set_flow_controller(m_priv->m_flow);
}

// Returns a reference to the graph's own pointer; a caller that needs the controller beyond the
// graph's life has to copy it.
const std::shared_ptr<TCPMediaFlowController>& TcpRtpGraph::flow_controller() const {
    return m_priv->m_flow;
}

// The filter is part of m_priv, so the reference is valid only as long as the graph is.
NegoFilter& TcpRtpGraph::negotiator() {
    return m_priv->m_negotiator;
}

}  // namespace FilterGraphs
