#include "FilterGraphs/UdpRtpGraph.h"

#include <mutex>
#include <set>

#include "zor/dtls/DTLSFilter.h"
#include "zor/endpoint/Networking.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/MSVideoSourceRequestHandler.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/ReceiveWatchdogFilter.h"
#include "zor/medialib/RtcpController.h"
#include "zor/medialib/RtcpTransceiver.h"
#include "zor/medialib/RtpMuxer.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/data_packet_dropper.h"
#include "zor/medialib/dtmf_event_decoder_filter.h"
#include "zor/medialib/history_storage.h"
#include "zor/medialib/logging_source_filter.h"
#include "zor/medialib/media_stream_synchronizer.h"
#include "zor/medialib/nack_feedback_filter.h"
#include "zor/medialib/packet_parser_filter.h"
#include "zor/medialib/packet_to_data_filter.h"
#include "zor/medialib/pin_overrider.h"
#include "zor/medialib/rtp_packet_dropper.h"
#include "zor/medialib/srtp/SRTPFilters.h"
#include "zor/medialib/stun_packet_dropper.h"
#include "zor/medialib/transport/MediaFlowController.h"
#include "zor/medialib/transport/StunFilter.h"
#include "zor/medialib/transport/SymmetricRtpFilter.h"
#include "zor/medialib/transport/TurnFilter.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/sip/SdpMediaChannel.h"

namespace FilterGraphs {

using namespace zor::medialib;
using zor::net::inet_address;

namespace {

constexpr std::uint32_t kFeedbackNack = zor::sip::SdpMediaChannel::SDP_FB_NACK;

}  // namespace

void UdpRtpGraphTraits::SetErrorListener(Receiver& receiver, ErrorListener* listener) {
    (void)receiver;
    (void)listener;
    // The UDP receiver reports nothing of its own; socket hang-ups reach the
    // transmitters' listeners.
}

UdpRtpGraph::UdpRtpGraph(const std::string& name, MediaStreamType streamType,
                         std::int32_t streamIndex)
    : RtpGraphBase(name, streamType, streamIndex),
      m_SymmetricRtpRx(std::make_unique<SymmetricRTPFilterRx>(name + " SymmetricRtp")),
      m_SymmetricRtpTx(
          std::make_unique<SymmetricRTPFilterTx>(name + " SymmetricRtp", *m_SymmetricRtpRx)),
      m_SymmetricRtcpRx(std::make_unique<SymmetricRTPFilterRx>(name + " SymmetricRtcp")),
      m_SymmetricRtcpTx(
          std::make_unique<SymmetricRTPFilterTx>(name + " SymmetricRtcp", *m_SymmetricRtcpRx)),
      _flow_controller(std::make_shared<UDPMediaFlowController>()) {
    LayChains();
    // Every filter below the hop but the sent-packet store takes any sending
    // thread; the store takes the transmit lock as its sequence.
    SendOnThePushingThread();
    // Symmetric RTP learns only sources whose packets authenticated; other
    // sources' datagrams reach the decrypters only while those require
    // protection, so nothing unauthenticated from them gets through.
    _srtp_decrypter->SubscribeToAuthenticatedSources(m_SymmetricRtpRx.get());
    _srtcp_decrypter->SubscribeToAuthenticatedSources(m_SymmetricRtcpRx.get());
    _turn_rtp_rx->setForeignSourcesPass([this] {
        return m_SymmetricRtpRx->is_enabled() && _srtp_decrypter->protection_required() &&
               _srtcp_decrypter->protection_required();
    });
    _turn_rtcp_rx->setForeignSourcesPass([this] {
        return m_SymmetricRtcpRx->is_enabled() && _srtcp_decrypter->protection_required();
    });
    // Signalled addresses: protected media is heard from whichever source
    // authenticates; nothing is latched.
    _turn_rtp_rx->setAuthenticatedBehind([this] {
        return _srtp_decrypter->protection_required() && _srtcp_decrypter->protection_required();
    });
    _turn_rtcp_rx->setAuthenticatedBehind(
        [this] { return _srtcp_decrypter->protection_required(); });
}

void UdpRtpGraph::LayChains() {
    pin_overrider rtp_demuxer_rtp_path(_rtp_demuxer.get(), RtpMuxerConfig::RTP_PIN_IN,
                                       RtpMuxerConfig::RTP_PIN_OUT);
    pin_overrider rtp_demuxer_rtcp_path(_rtp_demuxer.get(), RtpMuxerConfig::RTCP_PIN_IN,
                                        RtpMuxerConfig::RTCP_PIN_OUT);
    pin_overrider rtp_muxer_rtp_path(_rtp_muxer.get(), RtpMuxerConfig::RTP_PIN_IN,
                                     RtpMuxerConfig::RTP_PIN_OUT);
    pin_overrider rtp_muxer_rtcp_path(_rtp_muxer.get(), RtpMuxerConfig::RTCP_PIN_IN,
                                      RtpMuxerConfig::RTCP_PIN_OUT);

    ShouldAlwaysSucceed_Func(
        connect_out_to_in_sequentially(m_RtpReceiver, *m_SymmetricRtpRx, *_turn_rtp_rx,
                                       *_stun_loss_simulator, *_stun_rtp_rx, *_dtls_rtp_rx,
                                       rtp_demuxer_rtp_path, *_rtp_loss_simulator, *_rtp_watchdog,
                                       *_nack_feedback, *_srtp_decrypter, *_packet_parser_filter,
                                       *_pre_rtp_input_logger, _rtp_input),
        "connect_out_to_in_sequentially( m_RtpReceiver , m_SymmetricRtpRx , _turn_rtp_rx , "
        "_stun_loss_simulator , _stun_rtp_rx , _dtls_rtp_rx , rtp_demuxer_rtp_path , "
        "_rtp_loss_simulator , *_rtp_watchdog , _nack_feedback , _srtp_decrypter , "
        "_packet_parser_filter , *_pre_rtp_input_logger , _rtp_input )",
        __FILE__, __LINE__);
    ShouldAlwaysSucceed(connect_out_to_in(
        _rtp_input, "queue", nack_feedback_filter::RTP_QUEUE_PIN_NAME, *_nack_feedback));

    ShouldAlwaysSucceed_Func(
        connect_out_to_in_sequentially(
            *_pre_rtp_output_logger, *_rtp_output, rtp_output_hop(), *_history_storage,
            *_rtp_output_logger, *_packet_to_data_filter, *_srtp_encrypter, rtp_muxer_rtp_path,
            *_dtls_rtp_tx, *_stun_rtp_tx, *_turn_rtp_tx, *m_SymmetricRtpTx,
            *_rtp_outgoing_data_loss_simulator, m_RtpTransmitter),
        "connect_out_to_in_sequentially( *_pre_rtp_output_logger , *_rtp_output , "
        "*_rtp_output_hop , _history_storage , *_rtp_output_logger , _packet_to_data_filter , "
        "_srtp_encrypter , "
        "rtp_muxer_rtp_path , _dtls_rtp_tx , _stun_rtp_tx , _turn_rtp_tx , m_SymmetricRtpTx , "
        "_rtp_outgoing_data_loss_simulator , m_RtpTransmitter )",
        __FILE__, __LINE__);

    Error rtcp = connect_out_to_in_sequentially(m_RtcpReceiver, *m_SymmetricRtcpRx);
    const auto keep = [&rtcp](Error e) {
        if (rtcp == Error::Success) {
            rtcp = e;
        }
    };
    keep(connect_out_to_in_sequentially(*m_SymmetricRtcpRx, *_turn_rtcp_rx));
    keep(connect_out_to_in_sequentially(*_turn_rtcp_rx, *_stun_rtcp_rx));
    keep(connect_out_to_in_sequentially(
        *_stun_rtcp_rx, *_dtls_rtcp_rx, rtp_demuxer_rtcp_path, *m_RtcpWatchdog, *_srtcp_decrypter,
        *m_RtcpTransceiver, *_srtcp_encrypter, rtp_muxer_rtcp_path, *_dtls_rtcp_tx, *_stun_rtcp_tx,
        *_turn_rtcp_tx, *m_SymmetricRtcpTx, m_RtcpTransmitter));
    ShouldAlwaysSucceed_Func(
        rtcp,
        "connect_out_to_in_sequentially( m_RtcpReceiver , m_SymmetricRtcpRx , _turn_rtcp_rx , "
        "_stun_rtcp_rx , _dtls_rtcp_rx , rtp_demuxer_rtcp_path , *m_RtcpWatchdog , "
        "_srtcp_decrypter , m_RtcpTransceiver , _srtcp_encrypter , rtp_muxer_rtcp_path , "
        "_dtls_rtcp_tx , _stun_rtcp_tx , _turn_rtcp_tx , m_SymmetricRtcpTx , m_RtcpTransmitter )",
        __FILE__, __LINE__);

    ConnectRtcpControllerAndStatistics(_rtp_input);

    _rtcp_controller->connect_to_incoming_nack_notification(
        [this](std::uint32_t ssrc, const std::vector<std::uint16_t>& lost) {
            RetransmitPacket(static_cast<int>(ssrc), lost);
        },
        true);
    _nack_feedback->signal_connect(
        [controller = _rtcp_controller.get()](std::uint32_t ssrc,
                                              const std::vector<std::uint16_t>& lost) {
            controller->on_nack_feedback(ssrc, lost);
        },
        true);
}

UdpRtpGraph::~UdpRtpGraph() {
    StopPacketHop();
    if (_connected) {
        DisconnectChannels();
    }
    // After this no NACK from the peer reaches the graph.
    RunOnLastDispatcher([this]() {
        _rtcp_controller->connect_to_incoming_nack_notification(nullptr, false);
        _nack_feedback->signal_connect(nullptr, false);
    });
    // The symmetric filters go before the base's filters.
    _srtp_decrypter->SubscribeToAuthenticatedSources(nullptr);
    _srtcp_decrypter->SubscribeToAuthenticatedSources(nullptr);
    _turn_rtp_rx->setForeignSourcesPass({});
    _turn_rtp_rx->setAuthenticatedBehind({});
    _turn_rtcp_rx->setAuthenticatedBehind({});
    _turn_rtcp_rx->setForeignSourcesPass({});
}

void UdpRtpGraph::SetErrorListener(ErrorListener* listener) {
    RtpGraphBase::SetErrorListener(listener);
    m_RtpTransmitter.SubscribeToErrors(listener);
    m_RtcpTransmitter.SubscribeToErrors(listener);
    _turn_rtp_rx->SubscribeToErrors(listener);
}

void UdpRtpGraph::set_iframe_request_handler(iframe_request_handler* handler) {
    _rtp_input.iframe_handler = handler;
}

void UdpRtpGraph::request_iframe(std::uint32_t ssrc) {
    _rtp_input.request_iframe(ssrc, 0);
}

bool UdpRtpGraph::is_intra_frame_missing() const {
    return _rtp_input.is_intra_frame_missing();
}

void UdpRtpGraph::nack_ptypes(const std::vector<Codec>& codecs) {
    if ((rtcp_feedback_type() & kFeedbackNack) == 0) {
        return;
    }
    std::set<std::uint8_t> types;
    for (const Codec& codec : codecs) {
        if ((codec.flags & kFeedbackNack) != 0) {
            types.insert(codec.payload_type);
        }
    }
    if (types.empty()) {
        return;
    }
    RunOnDispatcher([this, &types]() {
        _nack_feedback->enable(types);
        {
            std::lock_guard<zor::base::SequenceLock> hold(transmit_lock());
            _history_storage->enable(types);
        }
        _rtp_input.nack_ptypes(types);
    });
}

void UdpRtpGraph::set_video_source_info(const MSVideoSourceInfo& info) {
    _video_source_requests->set_video_source_info(info);
}

void UdpRtpGraph::RetransmitPacket(int ssrc, const std::vector<std::uint16_t>& sequenceNumbers) {
    std::lock_guard<zor::base::SequenceLock> hold(transmit_lock());
    _history_storage->retransmit_packet(static_cast<std::uint32_t>(ssrc), sequenceNumbers);
}

void UdpRtpGraph::add_input_codecs(const std::vector<Codec>& codecs) {
    for (const Codec& codec : codecs) {
        const std::uint8_t pt = codec.payload_type & 0x7F;
        switch (codec.payload_class) {
            case PayloadClass::CN:
                _rtp_input.cn_ptypes.set(pt);
                break;
            case PayloadClass::TELEPHONE_EVENT:
                _rtp_input.dtmf_ptypes.set(pt);
                break;
            case PayloadClass::ULPFEC:
                _rtp_input.fec_ptypes.set(pt);
                break;
            default:
                break;
        }
        add_input_codec(codec);
    }
}

void UdpRtpGraph::UseSettingsIO(const zor::base::SettingsIO* settings) {
    RTPGraph::UseSettingsIO(settings);
    if (settings == nullptr) {
        return;
    }
    m_SymmetricRtpRx->LoadKnowledge(*settings);
    m_SymmetricRtpTx->LoadKnowledge(*settings);
    m_SymmetricRtcpRx->LoadKnowledge(*settings);
    m_SymmetricRtcpTx->LoadKnowledge(*settings);
    _flow_controller->use_settings_io(settings);
}

// The codec's thread may be sending meanwhile: the transmit side changes
// with the transmit lock held, and the chain opens once the channels are
// attached, so that no packet is numbered and then lost on the way.
Error UdpRtpGraph::ConnectTransmitSide() {
    std::lock_guard<zor::base::SequenceLock> hold(transmit_lock());
    _flow_controller->clear();
    if (_rtp_io) {
        if (zor::net::UdpIOChannel* v4 = _rtp_io->GetIPv4Channel()) {
            v4->set_flow_controller(_flow_controller);
        } else if (zor::net::UdpIOChannel* v6 = _rtp_io->GetIPv6Channel()) {
            v6->set_flow_controller(_flow_controller);
        }
    }
    const Error result = RtpGraphBase::ConnectTransmitSide();
    if (result == Error::Success) {
        OpenTransmitChain();
    }
    return result;
}

Error UdpRtpGraph::DisconnectTransmitSide() {
    std::lock_guard<zor::base::SequenceLock> hold(transmit_lock());
    CloseTransmitChain();
    const Error result = RtpGraphBase::DisconnectTransmitSide();
    if (_rtp_io) {
        if (zor::net::UdpIOChannel* v4 = _rtp_io->GetIPv4Channel()) {
            v4->set_flow_controller(nullptr);
        }
        if (zor::net::UdpIOChannel* v6 = _rtp_io->GetIPv6Channel()) {
            v6->set_flow_controller(nullptr);
        }
    }
    return result;
}

bool UdpRtpGraph::SubmitKeepAlive(const inet_address& rtpRemote, const inet_address& rtcpRemote) {
    const std::shared_ptr<endpoint::Networking> networking = endpoint::Networking::getInstancePtr();
    if (!networking) {
        if (_category.IsEnabledFor(zor::log::Priority::Error)) {
            _category.Error("%s. endpoint::Networking is NULL", "SubmitKeepAlive");
        }
        return false;
    }
    inet_address local =
        rtpRemote.is_v4() ? networking->get_IPv4_address() : networking->get_IPv6_address();
    local.port(rtpRemote.is_v4() ? _local_v4_rtp_port : _local_v6_rtp_port);
    if (!local.is_address_specified() || local.family() != rtpRemote.family()) {
        if (_category.IsEnabledFor(zor::log::Priority::Error)) {
            _category.Error("%s. local address undefined or address family mismatch",
                            "SubmitKeepAlive");
        }
        return false;
    }
    const bool rtp = _stun_rtp_rx->submitKeepAlive(zor::net::ITT_UDP, local, rtpRemote);
    bool rtcp = false;
    if (rtcpRemote.is_address_specified() && _rtcp_io) {
        rtcp = _stun_rtcp_rx->submitKeepAlive(zor::net::ITT_UDP, local, rtcpRemote);
    }
    if (rtp && rtcp) {
        _category.Debug("Keep-alive sent to %s, %s", rtpRemote.to_string().c_str(),
                        rtcpRemote.to_string().c_str());
    } else if (rtp) {
        _category.Debug("Keep-alive sent to %s", rtpRemote.to_string().c_str());
    } else if (rtcp) {
        _category.Debug("Keep-alive sent %s", rtcpRemote.to_string().c_str());
    }
    return rtp || rtcp;
}

bool UdpRtpGraph::SubmitH46019KeepAlive(const inet_address& rtpRemote, const inet_address&) {
    const std::shared_ptr<endpoint::Networking> networking = endpoint::Networking::getInstancePtr();
    if (!networking) {
        if (_category.IsEnabledFor(zor::log::Priority::Error)) {
            _category.Error("%s. endpoint::Networking is NULL", "SubmitH46019KeepAlive");
        }
        return false;
    }
    inet_address local =
        rtpRemote.is_v4() ? networking->get_IPv4_address() : networking->get_IPv6_address();
    local.port(rtpRemote.is_v4() ? _local_v4_rtp_port : _local_v6_rtp_port);
    if (!local.is_address_specified() || local.family() != rtpRemote.family()) {
        if (_category.IsEnabledFor(zor::log::Priority::Error)) {
            _category.Error("%s. local address undefined or address family mismatch",
                            "SubmitH46019KeepAlive");
        }
        return false;
    }
    if (_stun_rtp_rx->submitH46019KeepAlive(zor::net::ITT_UDP, local, rtpRemote)) {
        _category.Debug("Keep-alive H46019 sent to %s", rtpRemote.to_string().c_str());
        return true;
    }
    return false;
}

Error UdpRtpGraph::connect_input_to_dtmf(dtmf_event_decoder_filter& decoder) {
    return connect_out_to_in(_rtp_input, get_encoding_name(PayloadClass::TELEPHONE_EVENT),
                             IN_PIN_NAME, decoder);
}

Error UdpRtpGraph::connect_input_to_skipper(Filter& skipper) {
    if (dynamic_cast<ISkipControlPinOwner*>(&skipper) == nullptr) {
        return Error::CannotConnect;
    }
    return connect_out_to_in(_rtp_input, "skip", "skip", skipper);
}

void UdpRtpGraph::set_contributed_source_id(std::uint32_t id) {
    _packet_parser_filter->set_contributed_source_id(id);
}

void UdpRtpGraph::connect_to_flow_control(FlowControlFilter& filter) const {
    filter.set_flow_controller(_flow_controller);
}

void UdpRtpGraph::set_stream_synchronizer(std::shared_ptr<media_stream_synchronizer> sync) {
    _rtp_input.synchronizer = std::move(sync);
}

}  // namespace FilterGraphs
