#include "FilterGraphs/RTPGraph.h"

#include "FilterGraphs/RTPGraphEvents.h"

#include <stdexcept>

#include "zor/base/SafetyFlag.h"
#include "zor/base/SettingsIO.h"
#include "zor/dtls/DTLSFilter.h"
#include "zor/encryption/SRTPContext.h"
#include "zor/encryption/SRTPSuites.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/IceConfiguration.h"
#include "zor/medialib/AVPFBandwidthManagementAdapter.h"
#include "zor/medialib/BandwidthStatistics.h"
#include "zor/medialib/ChannelStat.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/DTMFEventFilter.h"
#include "zor/medialib/DispatchErrorTask.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/LyncBandwidthManagementAdapter.h"
#include "zor/medialib/MSVideoSourceRequestHandler.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaClock.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/ReceiveWatchdogFilter.h"
#include "zor/medialib/RtcpController.h"
#include "zor/medialib/RtcpTransceiver.h"
#include "zor/medialib/RtpMuxer.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/StatisticsFilter.h"
#include "zor/medialib/WatchdogManager.h"
#include "zor/medialib/bandwidth_estimator_holder.h"
#include "zor/medialib/data_packet_dropper.h"
#include "zor/medialib/history_storage.h"
#include "zor/medialib/logging_source_filter.h"
#include "zor/medialib/nack_feedback_filter.h"
#include "zor/medialib/packet_parser_filter.h"
#include "zor/medialib/packet_to_data_filter.h"
#include "zor/medialib/rtp_packet_dropper.h"
#include "zor/medialib/srtp/SRTPFilters.h"
#include "zor/medialib/stun_packet_dropper.h"
#include "zor/medialib/transport/StunFilter.h"
#include "zor/medialib/transport/TurnFilter.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SRTPProfile.h"

namespace FilterGraphs {

using namespace zor::medialib;
using zor::encryption::SRTPContext;
using zor::net::ConnectionDesc;
using zor::net::inet_address;

namespace {

const std::string kCategoryPrefix = "rtp.graph";
const std::string kRtpPrefix = "rtp.";
const std::string kRtcpPrefix = "rtcp.";

// Every address unspecified, every flag off.
ConnectionDesc EmptyDescriptor() {
    ConnectionDesc desc;
    desc.transport = zor::net::ITT_UNKNOWN;
    desc.local = inet_address();
    desc.remote = inet_address();
    desc.unthrottled = false;
    desc.base = inet_address();
    desc.send_hint = 0;
    return desc;
}

ConnectionDesc Descriptor(zor::net::InetTransportType transport, const inet_address& local,
                          const inet_address& remote, bool first, bool last) {
    ConnectionDesc desc;
    desc.transport = transport;
    desc.local = local;
    desc.remote = remote;
    desc.unthrottled = first;
    desc.base = local;
    desc.send_hint = last ? 1 : 0;
    return desc;
}

bool HasKey(const zor::sip::SRTPProfile& profile) {
    return profile.key && !profile.key->getKeyInBase64().empty();
}

}  // namespace

struct RTPGraph::TurnFilters {
    TurnFilters(const std::string& rtpName, const std::string& rtcpName)
        : rtp_rx(rtpName, &rtp_tx, zor::fwt::ICE_RTP, &rtcp_rx),
          rtp_tx(rtpName, &rtp_rx, nullptr),
          rtcp_rx(rtcpName, &rtcp_tx, zor::fwt::ICE_RTCP, nullptr),
          rtcp_tx(rtcpName, &rtcp_rx, &rtp_tx) {}

    TURNFilterRx rtp_rx;
    TURNFilterTx rtp_tx;
    TURNFilterRx rtcp_rx;
    TURNFilterTx rtcp_tx;
};

// Packets made off the dispatcher are posted there in order; on it (or
// without one) they pass at once. With a transmit lock every packet passes
// at once on its thread, the lock held, while the chain is open.
class RTPGraph::PacketHop
    : public filter_with_in_out_pins<packet_filter_pin, packet_pin_owner, packet_output_pin> {
public:
    const char* GetFilterName() const override { return "PacketHop"; }

    void UseTransmitLock(zor::base::SequenceLock* lock) { m_lock = lock; }
    // Lock held.
    void SetOpen(bool open) { m_open = open; }

    void SetDispatcher(std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher) {
        // The dispatcher first: a packet that still sees none is dropped,
        // never run on its pushing thread.
        m_dispatcher.store(std::move(dispatcher));
        m_released.store(false);
    }
    // The graph gave its dispatcher back: packets are dropped until it gets
    // one again, since the chain below is bound to the loop it gave back.
    void Release() {
        m_released.store(true);
        m_dispatcher.store(nullptr);
    }
    // Posted packets not yet passed on are dropped from now on.
    void Stop() {
        m_safety.SetNotAlive();
        if (m_lock != nullptr) {
            std::lock_guard<zor::base::SequenceLock> hold(*m_lock);
            m_open = false;
        }
    }

    Error on_packet(packet_pin*, const std::shared_ptr<Packet>& packet,
                    const ConnectionDesc& connection,
                    const std::shared_ptr<const CompressedMedia>& media) override {
        if (m_lock != nullptr) {
            // The RTP output may hold it already, from numbering the packet.
            std::unique_lock<zor::base::SequenceLock> hold;
            if (!m_lock->HeldByCurrentThread()) {
                hold = std::unique_lock<zor::base::SequenceLock>(*m_lock);
            }
            return m_open ? out_pin.on_packet(packet, connection, media) : Error::NotConnected;
        }
        const std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher = m_dispatcher.load();
        if (!dispatcher) {
            // Never given a dispatcher: the chain runs on the caller's thread.
            return m_released.load() ? Error::Success
                                     : out_pin.on_packet(packet, connection, media);
        }
        if (dispatcher->IsOwnThread()) {
            return out_pin.on_packet(packet, connection, media);
        }
        dispatcher->Post(m_safety.Guard(
            [this, packet, connection, media] { out_pin.on_packet(packet, connection, media); }));
        return Error::Success;
    }

private:
    std::atomic<std::shared_ptr<zor::net::IOChannelDispatcher>> m_dispatcher;
    std::atomic<bool> m_released{false};
    zor::base::SequenceLock* m_lock = nullptr;
    bool m_open = true;  // guarded by *m_lock
    zor::base::SafetyFlag m_safety;
};

RTPGraph::RTPGraph(const std::string& name, MediaStreamType streamType, std::int32_t streamIndex)
    : NamedObject(name),
      _category(zor::log::Category::concat(kCategoryPrefix, name)),
      _stream_type(streamType),
      _stream_index(streamIndex),
      _rtp_watchdog(std::make_shared<ReceiveWatchdogFilter>(kRtpPrefix + name)),
      m_RtcpWatchdog(std::make_shared<ReceiveWatchdogFilter>(kRtcpPrefix + name)),
      _stun_rtcp_tx(std::make_unique<STUNFilterTx>(kRtcpPrefix + name)),
      _stun_rtcp_rx(std::make_unique<STUNFilterRx>(kRtcpPrefix + name, _stun_rtcp_tx.get(),
                                                   zor::fwt::ICE_RTCP, nullptr)),
      _stun_rtp_tx(std::make_unique<STUNFilterTx>(kRtpPrefix + name)),
      _stun_rtp_rx(std::make_unique<STUNFilterRx>(kRtpPrefix + name, _stun_rtp_tx.get(),
                                                  zor::fwt::ICE_RTP, _stun_rtcp_rx.get())),
      _dtls_rtp_tx(std::make_unique<zor::dtls::DTLSFilterTx>(kRtpPrefix + name)),
      _dtls_rtcp_tx(std::make_unique<zor::dtls::DTLSFilterTx>(kRtcpPrefix + name)),
      _srtp_encrypter(std::make_unique<SRTPEncrypter>()),
      _srtp_decrypter(std::make_unique<SRTPDecrypter>(name)),
      _srtcp_encrypter(std::make_unique<SRTCPEncrypter>()),
      _srtcp_decrypter(std::make_unique<SRTCPDecrypter>(name)),
      _history_storage(std::make_unique<history_storage>(streamType, name)),
      _nack_feedback(std::make_unique<nack_feedback_filter>(name)),
      _rtp_muxer(std::make_unique<RtpMuxer>(name + " RTPMuxer")),
      _rtp_demuxer(std::make_unique<RtpDemuxer>(name + " RTPDemuxer")),
      _statistics_filter(std::make_unique<StatisticsFilter>(streamType, streamIndex)),
      _packet_parser_filter(std::make_unique<packet_parser_filter>()),
      _pre_rtp_input_logger(std::make_unique<logging_packet_filter>("pre.rtpinput." + name)),
      m_RtcpTransceiver(std::make_unique<RtcpTransceiver>(name)),
      _rtcp_controller(std::make_unique<RtcpController>(name)),
      _video_source_requests(std::make_unique<MSVideoSourceRequestHandler>(*_rtcp_controller)),
      _pre_rtp_output_logger(
          std::make_unique<logging_source_filter>("pre.rtpoutput." + name, true)),
      _rtp_output(std::make_shared<RtpOutput>(streamType, name)),
      _rtp_output_hop(std::make_unique<PacketHop>()),
      _packet_to_data_filter(std::make_unique<packet_to_data_filter>()),
      _bandwidth_statistics(std::make_unique<BandwidthStatistics>()),
      _stun_loss_simulator(std::make_unique<stun_packet_dropper>(streamType)),
      _rtp_loss_simulator(std::make_unique<rtp_packet_dropper>(streamType)),
      _rtp_outgoing_data_loss_simulator(std::make_unique<data_packet_dropper>(streamType)),
      _rtp_output_logger(std::make_unique<logging_packet_filter>("rtp.pre.transmit." + name)) {
    _turn = std::make_unique<TurnFilters>(kRtpPrefix + name, kRtcpPrefix + name);
    _turn_rtp_rx = &_turn->rtp_rx;
    _turn_rtp_tx = &_turn->rtp_tx;
    _turn_rtcp_rx = &_turn->rtcp_rx;
    _turn_rtcp_tx = &_turn->rtcp_tx;
    _dtls_rtp_rx = std::make_unique<zor::dtls::DTLSFilterRx>(kRtpPrefix + name, _dtls_rtp_tx.get(),
                                                             zor::dtls::DTLS_COMPONENT_RTP);
    _dtls_rtcp_rx = std::make_unique<zor::dtls::DTLSFilterRx>(
        kRtcpPrefix + name, _dtls_rtcp_tx.get(), zor::dtls::DTLS_COMPONENT_RTCP);

    // Until the channels are connected.
    StopKeepAlives();
    _rtcp_controller->set_bandwidth_feedback_handler(_bandwidth_statistics.get());
    // The controller picks the adapter the negotiated feedback asks for.
    _rtcp_controller->set_adapter_factory(
        [this](RtcpController& controller, RtcpController::adapter_kind kind)
            -> std::unique_ptr<RtcpController::BandwidthManagementAdapter> {
            switch (kind) {
                case RtcpController::adapter_kind::avpf:
                    return std::make_unique<RtcpController::AVPFBandwidthManagementAdapter>(
                        controller);
                case RtcpController::adapter_kind::microsoft: {
                    auto lync = std::make_unique<RtcpController::LyncBandwidthManagementAdapter>(
                        controller, GetName());
                    lync->set_source_request_handler(_video_source_requests.get());
                    return lync;
                }
                default:
                    return nullptr;
            }
        });
    ShouldAlwaysSucceed_Func(
        connect_out_to_in(*_pre_rtp_output_logger, OUT_PIN_NAME, IN_PIN_NAME, *_rtp_output),
        "connect_out_to_in(*_pre_rtp_output_logger, *_rtp_output)", __FILE__, __LINE__);
}

RTPGraph::~RTPGraph() = default;

// --- running on the dispatcher ---

void RTPGraph::RunOnDispatcher(const std::function<void()>& task) const {
    RunErrorTaskOnDispatcher([&task]() -> Error {
        task();
        return Error::Success;
    });
}

Error RTPGraph::RunErrorTaskOnDispatcher(const std::function<Error()>& task) const {
    return GetErrorFuture(DispatchErrorTask(_dispatcher.get(), task));
}

void RTPGraph::RunOnLastDispatcher(const std::function<void()>& task) const {
    const auto& dispatcher = _dispatcher ? _dispatcher : _retired_dispatcher;
    GetErrorFuture(DispatchErrorTask(dispatcher.get(), [&task]() {
        task();
        return Error::Success;
    }));
}

void RTPGraph::SetDispatcher(std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher) {
    if (dispatcher == _dispatcher) {
        return;
    }
    _dispatcher = std::move(dispatcher);
    _retired_dispatcher.reset();
    _rtp_output_hop->SetDispatcher(_dispatcher);
    _stun_rtp_rx->SetDispatcher(_dispatcher);
    _stun_rtcp_rx->SetDispatcher(_dispatcher);
    _turn_rtp_rx->SetDispatcher(_dispatcher);
    _turn_rtcp_rx->SetDispatcher(_dispatcher);
    _dtls_rtp_rx->SetDispatcher(_dispatcher);
    _dtls_rtcp_rx->SetDispatcher(_dispatcher);
    _nack_feedback->set_dispatcher(_dispatcher);
    _rtcp_controller->BindDispatcher(_dispatcher.get());
    if (_dispatcher && _settings != nullptr) {
        RunOnDispatcher([this]() { _rtcp_controller->LoadKnowledge(*_settings); });
    }
}

void RTPGraph::ReleaseDispatcher() {
    // Kept for the graph's own teardown: its dispatcher-bound filters are
    // still taken apart there.
    _retired_dispatcher = std::move(_dispatcher);
    _rtp_output_hop->Release();
}

zor::medialib::Filter& RTPGraph::rtp_output_hop() {
    return *_rtp_output_hop;
}

void RTPGraph::StopPacketHop() {
    _rtp_output_hop->Stop();
}

void RTPGraph::SendOnThePushingThread() {
    _rtp_output_hop->UseTransmitLock(&_transmit_lock);
    _rtp_output->set_transmit_lock(&_transmit_lock);
    _history_storage->bind_to(_transmit_lock);
}

void RTPGraph::OpenTransmitChain() {
    _rtp_output_hop->SetOpen(true);
}

void RTPGraph::CloseTransmitChain() {
    _rtp_output_hop->SetOpen(false);
}

void RTPGraph::ConnectRtcpControllerAndStatistics(RTPInputBase& input) {
    m_RtcpTransceiver->set_packet_handler(_rtcp_controller.get());
    _rtcp_controller->connect_rtp_input(&input);
    input.rtcp_controller = _rtcp_controller.get();
    _rtcp_controller->connect_rtp_output(_rtp_output);
    _rtcp_controller->connect_rtcp_transceiver(m_RtcpTransceiver.get());

    ShouldAlwaysSucceed(connect_out_to_in(input, STAT_PIN_NAME, StatisticsFilter::kReceivePinName,
                                          *_statistics_filter));
    ShouldAlwaysSucceed(connect_out_to_in(*_srtp_decrypter, STAT_PIN_NAME,
                                          StatisticsFilter::kSrtpPinName, *_statistics_filter));
    ShouldAlwaysSucceed(connect_out_to_in(*_rtp_output, STAT_PIN_NAME,
                                          StatisticsFilter::kSendPinName, *_statistics_filter));
    ShouldAlwaysSucceed(connect_out_to_in(*_rtcp_controller, STAT_PIN_NAME,
                                          StatisticsFilter::kRtcpPinName, *_statistics_filter));
}

void RTPGraph::SetLocalPorts(std::uint16_t v4Rtp, std::uint16_t v4Rtcp, std::uint16_t v6Rtp,
                             std::uint16_t v6Rtcp) {
    _local_v4_rtp_port = v4Rtp;
    _local_v4_rtcp_port = v4Rtcp;
    _local_v6_rtp_port = v6Rtp;
    _local_v6_rtcp_port = v6Rtcp;
}

void RTPGraph::EnableRtpMuxer(bool enable) {
    _muxer_enabled = enable;
    _rtp_muxer->Enable(enable);
}

bool RTPGraph::IsRtcpMuxed() const {
    return _muxer_enabled;
}

void RTPGraph::DisableReceiveFilters() {
    _stun_rtp_rx->disable(std::string());
    _stun_rtcp_rx->disable(std::string());
    _turn_rtp_rx->cleanup();
    _turn_rtcp_rx->cleanup();
    _dtls_rtp_rx->disable();
    _dtls_rtcp_rx->disable();
}

void RTPGraph::StartKeepAlives() {
    _stun_rtp_tx->startKeepAlives();
    _stun_rtcp_tx->startKeepAlives();
}

void RTPGraph::StopKeepAlives() {
    _stun_rtp_tx->stopKeepAlives();
    _stun_rtcp_tx->stopKeepAlives();
}

void RTPGraph::DetachRtcpFilters() {
    _turn_rtcp_rx->setAddresses(EmptyDescriptor(), false);
    _stun_rtcp_rx->disable(std::string());
    _stun_rtcp_tx->stopKeepAlives();
}

// --- wiring ---

Error RTPGraph::connect_rtp_input_to(Filter& decoderSide) {
    return connect_out_to_in(rtp_input(), OUT_PIN_NAME, IN_PIN_NAME, decoderSide);
}

Error RTPGraph::connect_to_output(Filter& encoderSide) {
    return connect_out_to_in(encoderSide, OUT_PIN_NAME, IN_PIN_NAME, *_pre_rtp_output_logger);
}

Error RTPGraph::ConnectDTMFToOutput(DTMFEventFilter& dtmf) {
    return connect_out_to_in(dtmf, DTMFEventFilter::RTPOUT_PIN_NAME, RtpOutput::DTMF_IN_PIN_NAME,
                             *_rtp_output);
}

void RTPGraph::UseSettingsIO(const zor::base::SettingsIO* settings) {
    _settings = settings;
    if (settings == nullptr) {
        return;
    }
    RunOnDispatcher([this, settings]() { LoadSettings(*settings); });
}

void RTPGraph::LoadSettings(const zor::base::SettingsIO& store) {
    const zor::base::SettingsIO* settings = &store;
    // The controller belongs to the dispatcher: before there is one it
    // reads its settings when the dispatcher is set.
    if (_dispatcher) {
        _rtcp_controller->LoadKnowledge(*settings);
    }
    _history_storage->load_knowledge(*settings);
    _nack_feedback->load_knowledge(*settings);
    _stun_loss_simulator->load_knowledge(*settings);
    _rtp_loss_simulator->load_knowledge(*settings);
    _rtp_outgoing_data_loss_simulator->load_knowledge(*settings);
    const zor::base::SettingsIO ice = settings->CreateSubkeySettingsIO(zor::fwt::ICE_SETTINGS_KEY);
    _stun_rtp_rx->loadKnowledge(ice);
    _stun_rtcp_rx->loadKnowledge(ice);
}

void RTPGraph::RegisterWatchdogs(WatchdogManager* manager) {
    if (manager != nullptr) {
        manager->Register(_rtp_watchdog);
        manager->Register(m_RtcpWatchdog);
    }
}

void RTPGraph::UnregisterWatchdogs(WatchdogManager* manager) {
    if (manager != nullptr) {
        manager->Unregister(_rtp_watchdog);
        manager->Unregister(m_RtcpWatchdog);
    }
}

// --- codecs and media ---

void RTPGraph::set_iframe_request_handler(iframe_request_handler*) {}

void RTPGraph::set_encoder_codec(const Codec& codec) {
    _rtp_output->OnMediaChange(nullptr, CompressedMedia(true, codec));
}

void RTPGraph::add_input_codec(const Codec& codec) {
    rtp_input().add_media_properties(CompressedMedia(true, codec));
}

void RTPGraph::add_input_codecs(const std::vector<Codec>& codecs) {
    for (const Codec& codec : codecs) {
        add_input_codec(codec);
    }
}

void RTPGraph::set_input_set_codecs(const std::vector<Codec>& codecs) {
    rtp_input().clear_media_properties();
    add_input_codecs(codecs);
}

void RTPGraph::set_input_media_clock(std::shared_ptr<MediaClock> clock) {
    rtp_input().media_clock = std::move(clock);
}

PayloadClass RTPGraph::get_incoming_codec() const {
    return static_cast<PayloadClass>(rtp_input().get_active_codec() >> 8);
}

void RTPGraph::nack_ptypes(const std::vector<Codec>&) {}

void RTPGraph::ssrc_range(const SSRCRange& range, bool transmit) {
    if (transmit) {
        _rtp_output->ssrc_range(range);
    } else {
        rtp_input().ssrc_range(range);
    }
}

void RTPGraph::SetRTPSSRCChangingPolicy(std::uint32_t policy) {
    _rtp_output->set_ssrc_changing_policy(policy);
}

void RTPGraph::set_video_source_info(const MSVideoSourceInfo&) {}

bool RTPGraph::is_intra_frame_missing() const {
    return false;
}

bool RTPGraph::input_stream_flag() const {
    return false;
}

void RTPGraph::on_roundtrip_time(std::chrono::nanoseconds rtt,
                                 std::chrono::nanoseconds averageRtt) {
    _history_storage->on_roundtrip_time(rtt, averageRtt);
    _nack_feedback->on_roundtrip_time(rtt, averageRtt);
    rtp_input().on_roundtrip_time(rtt, averageRtt);
}

void RTPGraph::RetransmitPacket(int, const std::vector<std::uint16_t>&) {}

bool RTPGraph::SubmitH46019KeepAlive(const inet_address&, const inet_address&) {
    return false;
}

void RTPGraph::set_rtp_header_extensions(std::unique_ptr<HeaderExtensionMap> extensions) {
    if (!extensions) {
        extensions = std::make_unique<HeaderExtensionMap>();
    }
    _packet_parser_filter->set_rtp_header_extension(
        std::make_unique<HeaderExtensionMap>(*extensions));
    _rtp_output->set_header_extensions(*extensions);
}

// --- RTCP, bitrates and feedback ---

void RTPGraph::SetReceiveBitrate(std::uint32_t kbps) {
    RunOnDispatcher([this, kbps]() { _rtcp_controller->SetReceiveBitrate(kbps); });
}

void RTPGraph::SetTransmitBitrate(std::uint32_t kbps) {
    RunOnDispatcher([this, kbps]() { _rtcp_controller->SetTransmitBitrate(kbps); });
}

void RTPGraph::SetMaximumReceiveBitratePerPolicy(std::uint32_t kbps) {
    RunOnDispatcher([this, kbps]() { _rtcp_controller->SetMaximumReceiveBitrate(kbps); });
}

void RTPGraph::SetEndpointURL(const std::string& url) {
    RunOnDispatcher([this, &url]() { _rtcp_controller->SetEndpointURL(url); });
}

void RTPGraph::rtcp_feedback_type(std::uint32_t feedback) {
    if (_category.IsEnabledFor(zor::log::Priority::Debug)) {
        _category.Debug("RTCP Feedback is %s", std::to_string(feedback).c_str());
    }
    _rtcp_controller->set_feedback_type(feedback);
}

std::uint32_t RTPGraph::rtcp_feedback_type() const {
    return _rtcp_controller->get_feedback_type();
}

bool RTPGraph::IsBandwidthAdaptationEnabled() const {
    return _rtcp_controller->is_bandwidth_adaptation_enabled();
}

void RTPGraph::allow_bandwidth_adaptation(bool allow) {
    if (_dispatcher) {
        RunOnDispatcher([this, allow]() { _rtcp_controller->allow_bandwidth_adaptation(allow); });
    }
}

void RTPGraph::set_video_quality_notification_handler(video_quality_notification* handler) {
    // The controller calls the handler on the dispatcher (receiver reports,
    // PLI): a channel going away must not be called after this returns.
    RunOnLastDispatcher(
        [this, handler]() { _rtcp_controller->set_video_quality_notification_handler(handler); });
}

void RTPGraph::set_video_constraints_listener(video_constraints_listener* listener) {
    RunOnDispatcher(
        [this, listener]() { _video_source_requests->set_video_constraints_listener(listener); });
}

void RTPGraph::set_bandwidth_feedback_handler(BandwidthFeedbackHandler* handler) {
    _bandwidth_statistics->set_bandwidth_feedback_handler(handler);
}

// The controller runs on the dispatcher from its start, so it is started
// and stopped there.
Error RTPGraph::StartRtcp() {
    if (!_rtcp_started) {
        RunOnDispatcher([this]() {
            _bandwidth_statistics->reset();
            _rtcp_controller->Start(_dispatcher.get());
        });
        _rtcp_started = true;
    }
    return Error::Success;
}

Error RTPGraph::StopRtcp() {
    if (_rtcp_started) {
        RunOnDispatcher([this]() { _rtcp_controller->Stop(); });
        _rtcp_started = false;
    }
    return Error::Success;
}

void RTPGraph::EnableRtcp() {
    if (_rtcp_started) {
        allow_bandwidth_adaptation(true);
        return;
    }
    RunErrorTaskOnDispatcher([this]() { return StartRtcp(); });
}

void RTPGraph::DisableRtcp() {
    if (_rtcp_started) {
        RunErrorTaskOnDispatcher([this]() { return StopRtcp(); });
    }
    _rtcp_started = false;
}

// --- media flow ---

Error RTPGraph::StartTransmitting() {
    if (!_transmitting) {
        _transmitting = true;
        _rtp_output->enable();
        // What the receive side counted so far stays; a restart (a resumed
        // hold) goes on from what this side counted before.
        if (_transmitted) {
            _statistics_filter->RestartSendingPeriod();
        } else {
            _statistics_filter->ResetSending();
        }
        _transmitted = true;
    }
    return Error::Success;
}

void RTPGraph::StopTransmitting() {
    if (_transmitting) {
        _transmitting = false;
        _rtp_output->disable();
    }
}

Error RTPGraph::StartReceiving() {
    if (!_receiving) {
        _receiving = true;
        RunOnDispatcher([this]() {
            if (_settings != nullptr) {
                rtp_input().loadKnowledge(*_settings);
                _rtcp_controller->LoadKnowledge(*_settings);
            }
            rtp_input().enable();
            _nack_feedback->on_start_receiving();
            // What the send side counted so far stays; a restart goes on
            // from what this side counted before.
            if (_received) {
                _statistics_filter->RestartReceivingPeriod();
            } else {
                _statistics_filter->ResetReceiving();
            }
            _received = true;
        });
    }
    return Error::Success;
}

void RTPGraph::StopReceiving() {
    if (_receiving) {
        _receiving = false;
        RunOnDispatcher([this]() {
            _nack_feedback->on_stop_receiving();
            rtp_input().disable();
        });
    }
}

// --- security ---

Error RTPGraph::SetTransmitSRTPProfile(const SRTPProfilePair& profiles) {
    const auto& [rtp, rtcp] = profiles;
    // Equivalent only when both profiles are: a changed RTCP profile alone
    // still re-keys.
    const bool sameRtcp = (!rtcp && !_tx_profiles.second) ||
                          (rtcp && _tx_profiles.second &&
                           zor::encryption::AreSRTPProfilesEquivalent(*rtcp, *_tx_profiles.second));
    if (rtp && _tx_rtp_context && _tx_profiles.first &&
        zor::encryption::AreSRTPProfilesEquivalent(*rtp, *_tx_profiles.first) && sameRtcp) {
        _category.Trace("No change to current transmit keys and ciphersuite");
        return Error::Success;
    }
    _tx_rtp_context.reset();
    _tx_rtcp_context.reset();
    _tx_profiles = profiles;
    if (rtp && HasKey(*rtp)) {
        _tx_rtp_context = SRTPContext::Create(rtp, SRTPContext::Outbound);
        if (rtcp && HasKey(*rtcp)) {
            _tx_rtcp_context = SRTPContext::Create(rtcp, SRTPContext::Outbound);
        }
        _category.Debug("Transmission now uses profile %s", rtp->suite.c_str());
        if (rtcp) {
            _category.Debug("RTCP transmission now uses profile %s", rtcp->suite.c_str());
        }
        _packet_to_data_filter->set_additional_buffer_padding(
            _tx_rtp_context ? _tx_rtp_context->rtp_padding() : 0);
    } else if (rtp) {
        // Negotiated but without a key yet (DTLS unfinished): nothing may
        // leave unprotected, so no context is made and both encrypters hold
        // back every packet until the keys arrive.
        _category.Debug("Transmit profile %s has no key yet: holding back media",
                        rtp->suite.c_str());
        _packet_to_data_filter->set_additional_buffer_padding(0);
    } else {
        _category.Debug("Clearing out srtp transmit context for this session");
        _packet_to_data_filter->set_additional_buffer_padding(0);
    }
    const bool protect = static_cast<bool>(rtp);
    _srtp_encrypter->set_protection_required(protect);
    _srtcp_encrypter->set_protection_required(protect);
    _srtp_encrypter->SetContext(_tx_rtp_context);
    _srtcp_encrypter->SetContext(_tx_rtcp_context ? _tx_rtcp_context : _tx_rtp_context);
    if (_transmit_profile_listener != nullptr) {
        _transmit_profile_listener->OnTransmitSRTPProfileChanged(this);
    }
    return Error::Success;
}

Error RTPGraph::SetReceiveSRTPProfile(const SRTPProfilePair& profiles) {
    const auto& [rtp, rtcp] = profiles;
    const bool sameRtcp = (!rtcp && !_rx_profiles.second) ||
                          (rtcp && _rx_profiles.second &&
                           zor::encryption::AreSRTPProfilesEquivalent(*rtcp, *_rx_profiles.second));
    if (rtp && _rx_rtp_context && _rx_profiles.first &&
        zor::encryption::AreSRTPProfilesEquivalent(*rtp, *_rx_profiles.first) && sameRtcp) {
        _category.Debug("No change to current reception keys and ciphersuite");
        return Error::Success;
    }
    _rx_rtp_context.reset();
    _rx_rtcp_context.reset();
    _rx_profiles = profiles;
    const bool protect = static_cast<bool>(rtp);
    _srtp_decrypter->set_protection_required(protect);
    _srtcp_decrypter->set_protection_required(protect);
    _nack_feedback->set_srtp_protected(protect);
    if (rtp && HasKey(*rtp)) {
        _rx_rtp_context = SRTPContext::Create(rtp, SRTPContext::Inbound);
        _category.Debug("Profile %s joined the reception key list", rtp->suite.c_str());
        if (rtcp && HasKey(*rtcp)) {
            _rx_rtcp_context = SRTPContext::Create(rtcp, SRTPContext::Inbound);
            _category.Debug("RTCP profile %s joined the reception key list", rtcp->suite.c_str());
        }
        _srtp_decrypter->PushContext(_rx_rtp_context);
        _srtcp_decrypter->PushContext(_rx_rtcp_context ? _rx_rtcp_context : _rx_rtp_context);
    } else if (rtp) {
        _category.Debug(
            "Skipping setup of encryption profile for this session because empty key (DTLS "
            "required?)");
        _srtp_decrypter->PushContext(nullptr);
        _srtcp_decrypter->PushContext(nullptr);
    } else {
        _category.Debug("Will not receive encrypted media for this session");
        _srtp_decrypter->PushContext(nullptr);
        _srtcp_decrypter->PushContext(nullptr);
    }
    return Error::Success;
}

void RTPGraph::SubscribeToSrtpAcknowledgement(SrtpAckListener* listener) {
    _srtp_decrypter->SubscribeToSrtpAcknowledgement(listener);
}

std::uint32_t RTPGraph::rtp_encryption_padding() const {
    return _tx_rtp_context ? _tx_rtp_context->rtp_padding() : 0;
}

std::uint32_t RTPGraph::rtcp_encryption_padding() const {
    return _tx_rtp_context ? _tx_rtp_context->rtcp_padding() : 0;
}

// --- transport addresses ---

bool RTPGraph::SetTransportAddresses(const inet_address& rtpLocal, const inet_address& rtcpLocal,
                                     const inet_address& rtpRemote,
                                     const inet_address& rtcpRemote) {
    bool result = false;
    RunOnDispatcher(
        [&]() { result = ApplyTransportAddresses(rtpLocal, rtcpLocal, rtpRemote, rtcpRemote); });
    return result;
}

// The RTCP transceiver and the TURN receivers belong to the dispatcher.
bool RTPGraph::ApplyTransportAddresses(const inet_address& rtpLocal, const inet_address& rtcpLocal,
                                       const inet_address& rtpRemote,
                                       const inet_address& rtcpRemote) {
    const ConnectionDesc rtp = Descriptor(zor::net::ITT_UDP, rtpLocal, rtpRemote, false, false);
    _turn_rtp_rx->setAddresses(rtp, false);
    _rtp_output->set_destination(rtp);
    if (!rtcpLocal.is_port_specified()) {
        return false;
    }
    const ConnectionDesc rtcp = Descriptor(zor::net::ITT_UDP, rtcpLocal, rtcpRemote, true, false);
    _turn_rtcp_rx->setAddresses(rtcp, false);
    m_RtcpTransceiver->set_destination(
        Descriptor(zor::net::ITT_UDP, rtcpLocal, rtcpRemote, true, true));
    return true;
}

void RTPGraph::SetTransportAddresses(const zor::fwt::IceCandidatePair& pair) {
    RunOnDispatcher([this, &pair]() { ApplyTransportAddresses(pair); });
}

void RTPGraph::ApplyTransportAddresses(const zor::fwt::IceCandidatePair& pair) {
    const zor::net::InetTransportType transport = pair.local.transportType;
    const inet_address local = pair.local.baseAddress;
    const inet_address remote = pair.remote.address;
    const ConnectionDesc rtcp = Descriptor(transport, local, remote, true, true);
    switch (pair.local.component) {
        case zor::fwt::ICE_RTCP:
            _turn_rtcp_rx->setAddresses(pair);
            m_RtcpTransceiver->set_destination(rtcp);
            break;
        case zor::fwt::ICE_RTP: {
            _turn_rtp_rx->setAddresses(pair);
            const bool tcp =
                transport == zor::net::ITT_TCP_PASSIVE || transport == zor::net::ITT_TCP_ACTIVE;
            _rtp_output->set_destination(Descriptor(transport, local, remote, tcp, false));
            if (pair.hasMSBandwidthManagementPolicy()) {
                _rtcp_controller->SetReceiveBitrate(pair.getBandwidthPolicy().receive);
            }
            if (_muxer_enabled) {
                m_RtcpTransceiver->set_destination(rtcp);
            }
            break;
        }
        default:
            _category.Error("bad ICE pair component ID");
            break;
    }
}

// Also after DisconnectChannels: the destinations belong to the dispatcher
// the graph last ran on.
void RTPGraph::ResetRemoteAddress() {
    RunOnLastDispatcher([this]() { ApplyEmptyRemote(); });
}

void RTPGraph::ApplyEmptyRemote() {
    _rtp_output->set_destination(EmptyDescriptor());
    _turn_rtp_rx->setAddresses(EmptyDescriptor(), false);
    _turn_rtcp_rx->setAddresses(EmptyDescriptor(), false);
    ConnectionDesc rtcp = EmptyDescriptor();
    rtcp.send_hint = 1;
    m_RtcpTransceiver->set_destination(rtcp);
}

void RTPGraph::TerminateTURNAllocations() {
    _turn_rtp_rx->setAddresses(EmptyDescriptor(), false);
    _turn_rtcp_rx->setAddresses(EmptyDescriptor(), false);
}

void RTPGraph::cleanup() {
    _turn_rtp_rx->cleanup();
    _turn_rtcp_rx->cleanup();
}

// --- statistics ---

void RTPGraph::FillStatistics(CombinedStatistics& statistics) {
    if (_dispatcher) {
        // Packets received and not yet taken by the clock count too.
        RunOnDispatcher([this]() { rtp_input().take_handed_over(); });
    }
    _statistics_filter->QueryStatistics(statistics);
    if (!_dispatcher) {
        return;
    }
    if (ChannelStat* in = statistics.getChannelStat(true, _stream_type, _stream_index)) {
        const std::uint16_t codec = rtp_input().get_active_codec();
        const auto cls = static_cast<PayloadClass>(codec >> 8);
        in->payload_type = static_cast<std::uint8_t>(codec & 0xFF);
        in->codec_display_name = get_encoding_friendly_name(cls);
        in->codec_encoding_name = get_encoding_name(cls);
    }
    if (ChannelStat* out = statistics.getChannelStat(false, _stream_type, _stream_index)) {
        const std::uint16_t codec = _rtp_output->get_current_codec();
        const auto cls = static_cast<PayloadClass>(codec >> 8);
        out->payload_type = static_cast<std::uint8_t>(codec & 0xFF);
        out->codec_display_name = get_encoding_friendly_name(cls);
        out->codec_encoding_name = get_encoding_name(cls);
    }
    RunOnDispatcher([this, &statistics]() {
        if (ChannelStat* out = statistics.getChannelStat(false, _stream_type, _stream_index)) {
            _bandwidth_statistics->get_statictics(out);
        }
    });
}

}  // namespace FilterGraphs
