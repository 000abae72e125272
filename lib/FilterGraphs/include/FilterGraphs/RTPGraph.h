#pragma once

// The transport half of one media stream of a call: every filter between
// the stream's network channels and its codec graph (RTP, RTCP, SRTP, ICE,
// TURN, DTLS, retransmission, watchdogs, loss simulation, statistics).
// Transport-neutral; RtpGraphBase adds the packet I/O of one transport and
// the concrete graphs lay the chains.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zor/base/NamedObject.h"
#include "zor/base/NonCopyable.h"
#include "zor/base/SequenceLock.h"
#include "zor/dtls/DtlsHandshakingHandlers.h"
#include "zor/fwt/IceRtpGraph.h"
#include "zor/log/Category.h"
#include "zor/medialib/Error.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/PayloadClass.h"
#include "zor/medialib/roundtrip_time_listener.h"
#include "zor/net/inet_address.h"

namespace zor::base {
class SettingsIO;
}  // namespace zor::base

namespace zor::net {
class IOChannelDispatcher;
class RTPacketIO;
struct ConnectionDesc;
}  // namespace zor::net

namespace zor::sip {
struct SRTPProfile;
}  // namespace zor::sip

namespace zor::encryption {
class SRTPContext;
}  // namespace zor::encryption

namespace zor::fwt {
struct IceCandidate;
}  // namespace zor::fwt

namespace zor::dtls {
class DTLSFilterRx;
class DTLSFilterTx;
}  // namespace zor::dtls

namespace zor::medialib {
class BandwidthFeedbackHandler;
class BandwidthStatistics;
struct Codec;
class CombinedStatistics;
class DTMFEventFilter;
class ErrorListener;
class Filter;
struct MSVideoSourceInfo;
class MSVideoSourceRequestHandler;
class MediaClock;
class RTPInputBase;
class ReceiveWatchdogFilter;
class RtcpController;
class RtcpTransceiver;
class RtpDemuxer;
class RtpMuxer;
class RtpOutput;
class SRTCPDecrypter;
class SRTCPEncrypter;
class SRTPDecrypter;
class SRTPEncrypter;
class STUNFilterRx;
class STUNFilterTx;
class SrtpAckListener;
class StatisticsFilter;
class TURNFilterRx;
class TURNFilterTx;
class WatchdogManager;
class bandwidth_estimator_holder;
class data_packet_dropper;
class history_storage;
class iframe_request_handler;
class logging_packet_filter;
class logging_source_filter;
class nack_feedback_filter;
class packet_parser_filter;
class packet_to_data_filter;
class rtp_packet_dropper;
class stun_packet_dropper;
class video_constraints_listener;
class video_quality_notification;
}  // namespace zor::medialib

namespace FilterGraphs {

class RTPGraphEvents;

using zor::medialib::Error;
using zor::medialib::MediaStreamType;

class RTPGraph : private zor::base::NonCopyable,
                 public zor::base::NamedObject,
                 public zor::medialib::roundtrip_time_listener,
                 public zor::fwt::IceRtpGraph,
                 public zor::dtls::DtlsGraph {
public:
    using SRTPProfilePtr = std::shared_ptr<const zor::sip::SRTPProfile>;
    using SRTPProfilePair = std::pair<SRTPProfilePtr, SRTPProfilePtr>;
    using SSRCRange = std::pair<std::uint32_t, std::uint32_t>;
    using HeaderExtensionMap = std::map<std::uint8_t, std::uint8_t>;

    RTPGraph(const std::string& name, MediaStreamType streamType, std::int32_t streamIndex);
    ~RTPGraph() override;

    // --- transport-specific (the derived graph supplies them) ---
    virtual Error ConnectChannels(std::shared_ptr<zor::net::RTPacketIO> rtp,
                                  std::shared_ptr<zor::net::RTPacketIO> rtcp,
                                  std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher) = 0;
    virtual void DisconnectChannels() = 0;
    virtual void DisconnectRtcpChannel() = 0;
    virtual void SetErrorListener(zor::medialib::ErrorListener* listener) = 0;
    virtual void get_statistics(zor::medialib::CombinedStatistics& statistics) = 0;

    // --- codecs and media ---
    virtual void set_iframe_request_handler(zor::medialib::iframe_request_handler* handler);
    virtual void set_encoder_codec(const zor::medialib::Codec& codec);
    virtual void nack_ptypes(const std::vector<zor::medialib::Codec>& codecs);
    virtual void ssrc_range(const SSRCRange& range, bool transmit);
    virtual void set_video_source_info(const zor::medialib::MSVideoSourceInfo& info);
    virtual void StopReceiving();
    virtual void UseSettingsIO(const zor::base::SettingsIO* settings);
    virtual bool is_intra_frame_missing() const;
    virtual bool input_stream_flag() const;
    virtual bool SubmitKeepAlive(const zor::net::inet_address& rtpRemote,
                                 const zor::net::inet_address& rtcpRemote) = 0;
    virtual bool SubmitH46019KeepAlive(const zor::net::inet_address& rtpRemote,
                                       const zor::net::inet_address& rtcpRemote);
    // False when the RTCP local address has no port (only RTP changed).
    virtual bool SetTransportAddresses(const zor::net::inet_address& rtpLocal,
                                       const zor::net::inet_address& rtcpLocal,
                                       const zor::net::inet_address& rtpRemote,
                                       const zor::net::inet_address& rtcpRemote);
    void SetTransportAddresses(const zor::fwt::IceCandidatePair& pair) override;
    void ObtainStunTurnCandidates(
        std::unique_ptr<zor::fwt::IceCandidateQueryHandler> query) override;
    void apply_ice_remote_candidates(
        const std::vector<std::shared_ptr<zor::fwt::IceCandidate>>& candidates) override;
    virtual void RetransmitPacket(int ssrc, const std::vector<std::uint16_t>& sequenceNumbers);
    void on_roundtrip_time(std::chrono::nanoseconds rtt,
                           std::chrono::nanoseconds averageRtt) override;
    virtual void add_input_codecs(const std::vector<zor::medialib::Codec>& codecs);
    virtual zor::medialib::RTPInputBase& rtp_input() = 0;
    virtual const zor::medialib::RTPInputBase& rtp_input() const = 0;
    virtual void set_rtp_header_extensions(std::unique_ptr<HeaderExtensionMap> extensions);

    // --- construction and wiring ---
    // Hands the dispatcher to the filters that run timers on it; the same
    // dispatcher again changes nothing.
    void SetDispatcher(std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher);
    const std::shared_ptr<zor::net::IOChannelDispatcher>& GetDispatcher() const {
        return _dispatcher;
    }
    // Receive input "out" to the decoder side's "in".
    Error connect_rtp_input_to(zor::medialib::Filter& decoderSide);
    // The encoder side's "out" to the entry of the transmit path.
    Error connect_to_output(zor::medialib::Filter& encoderSide);
    Error ConnectDTMFToOutput(zor::medialib::DTMFEventFilter& dtmf);
    void RegisterWatchdogs(zor::medialib::WatchdogManager* manager);
    void UnregisterWatchdogs(zor::medialib::WatchdogManager* manager);

    void add_input_codec(const zor::medialib::Codec& codec);
    void set_input_set_codecs(const std::vector<zor::medialib::Codec>& codecs);
    void set_input_media_clock(std::shared_ptr<zor::medialib::MediaClock> clock);
    zor::medialib::PayloadClass get_incoming_codec() const;
    void SetRTPSSRCChangingPolicy(std::uint32_t policy);

    // --- RTCP, bitrates and feedback ---
    void SetReceiveBitrate(std::uint32_t kbps);
    void SetTransmitBitrate(std::uint32_t kbps);
    void SetMaximumReceiveBitratePerPolicy(std::uint32_t kbps);
    void SetEndpointURL(const std::string& url);
    // Bits of zor::sip::SdpMediaChannel::SdpFeedbackType.
    void rtcp_feedback_type(std::uint32_t feedback);
    std::uint32_t rtcp_feedback_type() const;
    bool IsBandwidthAdaptationEnabled() const;
    void allow_bandwidth_adaptation(bool allow);
    void set_video_quality_notification_handler(zor::medialib::video_quality_notification* handler);
    void set_video_constraints_listener(zor::medialib::video_constraints_listener* listener);
    void set_bandwidth_feedback_handler(zor::medialib::BandwidthFeedbackHandler* handler);
    Error StartRtcp();
    Error StopRtcp();
    void EnableRtcp();
    void DisableRtcp();

    // --- media flow ---
    Error StartTransmitting();
    void StopTransmitting();
    Error StartReceiving();
    bool IsReceiving() const { return _receiving; }
    bool IsTransmitting() const { return _transmitting; }
    bool IsRtcpStarted() const { return _rtcp_started; }

    // --- security ---
    // first: RTP profile, second: RTCP profile (may be null).
    Error SetTransmitSRTPProfile(const SRTPProfilePair& profiles);
    Error SetReceiveSRTPProfile(const SRTPProfilePair& profiles);
    void SubscribeToSrtpAcknowledgement(zor::medialib::SrtpAckListener* listener);
    std::uint32_t rtp_encryption_padding() const;
    std::uint32_t rtcp_encryption_padding() const;
    // The owner (the media channel) is told after every change of the
    // transmit SRTP profile.
    void SetTransmitProfileListener(RTPGraphEvents* listener) {
        _transmit_profile_listener = listener;
    }

    // --- transport addresses ---
    void ResetRemoteAddress() override;
    void TerminateTURNAllocations() override;
    void cleanup();

    // --- ICE and DTLS on the media ports ---
    MediaStreamType GetIceGraphKind() const override { return _stream_type; }
    void EnableIceConnChecks(std::shared_ptr<zor::fwt::IceCandidateHandlers> handlers) override;
    void EnableIceLegacyMode(bool legacy) override;
    void updateICERemoteUsers(const std::unordered_set<std::string>& users) override;
    bool is_ice_user_exists(const std::string& user) const override;
    void StopIceProbes(const std::string& user) override;
    void start_ice_probe(std::unique_ptr<zor::fwt::IceConnectivityProbeHandler> probe) override;
    void SubmitIceKeepAlive(std::shared_ptr<zor::fwt::IceKeepAlive> keepAlive) override;
    void EnableDtlsHandshakes(
        const std::shared_ptr<zor::dtls::DtlsHandshakingHandlers>& handlers) override;
    void StartDtlsHandshaking(std::unique_ptr<zor::dtls::DtlsHandshakingHandler> handler) override;
    void StopDtlsHandshaking() override;

    // --- identity and state ---
    MediaStreamType stream_type() const { return _stream_type; }
    std::int32_t stream_index() const { return _stream_index; }
    zor::log::Category& category() { return _category; }
    bool IsConnected() const { return _connected; }
    bool IsRtcpMuxed() const;
    std::uint16_t local_ipv4_rtp_port() const { return _local_v4_rtp_port; }
    std::uint16_t local_ipv4_rtcp_port() const { return _local_v4_rtcp_port; }
    std::uint16_t local_ipv6_rtp_port() const { return _local_v6_rtp_port; }
    std::uint16_t local_ipv6_rtcp_port() const { return _local_v6_rtcp_port; }
    const zor::base::SettingsIO* settings() const { return _settings; }

    // The call's shared send-bitrate estimator, set by whoever builds the
    // call's channels.
    void set_bandwidth_estimator_holder(
        std::shared_ptr<zor::medialib::bandwidth_estimator_holder> holder) {
        _bandwidth_estimator_holder = std::move(holder);
    }
    const std::shared_ptr<zor::medialib::bandwidth_estimator_holder>&
    get_bandwidth_estimator_holder() const {
        return _bandwidth_estimator_holder;
    }

    // The current SRTP contexts (null when none).
    const std::shared_ptr<zor::encryption::SRTPContext>& transmit_rtp_context() const {
        return _tx_rtp_context;
    }
    const std::shared_ptr<zor::encryption::SRTPContext>& transmit_rtcp_context() const {
        return _tx_rtcp_context;
    }
    const std::shared_ptr<zor::encryption::SRTPContext>& receive_rtp_context() const {
        return _rx_rtp_context;
    }
    const std::shared_ptr<zor::encryption::SRTPContext>& receive_rtcp_context() const {
        return _rx_rtcp_context;
    }

    // Members reached by the channels and the tests.
    zor::medialib::RtpOutput& rtp_output() { return *_rtp_output; }
    zor::medialib::RtcpController& rtcp_controller() { return *_rtcp_controller; }
    zor::medialib::RtcpTransceiver& rtcp_transceiver() { return *m_RtcpTransceiver; }
    zor::medialib::StatisticsFilter& statistics_filter() { return *_statistics_filter; }
    zor::medialib::history_storage& history() { return *_history_storage; }
    zor::medialib::nack_feedback_filter& nack_feedback() { return *_nack_feedback; }
    zor::medialib::STUNFilterRx& stun_rtp_rx() { return *_stun_rtp_rx; }
    zor::medialib::STUNFilterRx& stun_rtcp_rx() { return *_stun_rtcp_rx; }
    zor::medialib::TURNFilterRx& turn_rtp_rx() { return *_turn_rtp_rx; }
    zor::medialib::TURNFilterRx& turn_rtcp_rx() { return *_turn_rtcp_rx; }
    zor::dtls::DTLSFilterRx& dtls_rtp_rx() { return *_dtls_rtp_rx; }
    zor::dtls::DTLSFilterRx& dtls_rtcp_rx() { return *_dtls_rtcp_rx; }
    zor::medialib::SRTPEncrypter& srtp_encrypter() { return *_srtp_encrypter; }
    zor::medialib::SRTCPEncrypter& srtcp_encrypter() { return *_srtcp_encrypter; }
    zor::medialib::SRTPDecrypter& srtp_decrypter() { return *_srtp_decrypter; }
    zor::medialib::SRTCPDecrypter& srtcp_decrypter() { return *_srtcp_decrypter; }
    zor::medialib::packet_to_data_filter& packet_to_data() { return *_packet_to_data_filter; }
    zor::medialib::packet_parser_filter& packet_parser() { return *_packet_parser_filter; }
    zor::medialib::RtpMuxer& rtp_muxer() { return *_rtp_muxer; }

    // Runs `task` on the graph's dispatcher and waits for it (at once when
    // the caller already runs there, or when there is no dispatcher). The
    // channels write what RTCP feedback reads there this way.
    void RunOnDispatcher(const std::function<void()>& task) const;

protected:
    Error RunErrorTaskOnDispatcher(const std::function<Error()>& task) const;

    // For RtpGraphBase: the filter work of disconnecting the receive side.
    void DisableReceiveFilters();
    // Keep-alives of both paths are taken only while the channels are
    // connected. Stopping, on the dispatcher, drops the pending ones, so
    // none runs into the transmit chain once the graph may be taken apart.
    void StartKeepAlives();
    void StopKeepAlives();
    // The RTCP path's share of DisconnectRtcpChannel (TURN, STUN).
    void DetachRtcpFilters();
    void SetLocalPorts(std::uint16_t v4Rtp, std::uint16_t v4Rtcp, std::uint16_t v6Rtp,
                       std::uint16_t v6Rtcp);
    void SetConnected(bool connected) { _connected = connected; }
    void EnableRtpMuxer(bool enable);
    void ReleaseDispatcher();
    // For the derived graph's destructor: packets still on their way to the
    // dispatcher are dropped.
    void StopPacketHop();
    // For a graph whose transmit chain below the hop takes any sending
    // thread: packets run through it on the thread that made them, with the
    // transmit lock held, which is the sequence of the sent-packet store;
    // the dispatcher takes the lock for the store's work. Before packets
    // flow.
    void SendOnThePushingThread();
    // Lock held: packets pass the hop, or are refused (NotConnected, so that
    // the RTP output takes their numbers back) while the channels change.
    void OpenTransmitChain();
    void CloseTransmitChain();
    zor::base::SequenceLock& transmit_lock() { return _transmit_lock; }
    // The hop as a filter of the transmit chain (after _rtp_output).
    zor::medialib::Filter& rtp_output_hop();
    // For the derived graph's chains, once laid: the RTCP controller between
    // the receive input, the sender and the RTCP transceiver, and the
    // statistics filter on their statistics pins.
    void ConnectRtcpControllerAndStatistics(zor::medialib::RTPInputBase& input);
    // Runs on the last dispatcher the graph had (at once without one): for
    // teardown after the channels were disconnected.
    void RunOnLastDispatcher(const std::function<void()>& task) const;
    // Fills the channel statistics as every transport does.
    void FillStatistics(zor::medialib::CombinedStatistics& statistics);

private:
    void LoadSettings(const zor::base::SettingsIO& settings);
    bool ApplyTransportAddresses(const zor::net::inet_address& rtpLocal,
                                 const zor::net::inet_address& rtcpLocal,
                                 const zor::net::inet_address& rtpRemote,
                                 const zor::net::inet_address& rtcpRemote);
    void ApplyTransportAddresses(const zor::fwt::IceCandidatePair& pair);
    void ApplyEmptyRemote();

protected:
    zor::log::Category _category;
    const MediaStreamType _stream_type;
    const std::int32_t _stream_index;
    RTPGraphEvents* _transmit_profile_listener = nullptr;
    std::shared_ptr<zor::net::IOChannelDispatcher> _dispatcher;
    std::shared_ptr<zor::net::IOChannelDispatcher> _retired_dispatcher;
    const zor::base::SettingsIO* _settings = nullptr;
    // Read on the dispatcher by RTCP feedback while the owner starts and stops.
    std::atomic<bool> _receiving{false};
    std::atomic<bool> _transmitting{false};
    // Each direction started once: a later start keeps its statistics
    // (the receive one on the dispatcher).
    bool _transmitted = false;
    bool _received = false;
    bool _rtcp_started = false;
    bool _connected = false;
    bool _muxer_enabled = false;
    std::uint16_t _local_v4_rtp_port = 0;
    std::uint16_t _local_v4_rtcp_port = 0;
    std::uint16_t _local_v6_rtp_port = 0;
    std::uint16_t _local_v6_rtcp_port = 0;

    std::shared_ptr<zor::medialib::ReceiveWatchdogFilter> _rtp_watchdog;
    std::shared_ptr<zor::medialib::ReceiveWatchdogFilter> m_RtcpWatchdog;
    std::unique_ptr<zor::medialib::STUNFilterTx> _stun_rtcp_tx;
    std::unique_ptr<zor::medialib::STUNFilterRx> _stun_rtcp_rx;
    std::unique_ptr<zor::medialib::STUNFilterTx> _stun_rtp_tx;
    std::unique_ptr<zor::medialib::STUNFilterRx> _stun_rtp_rx;
    // The four TURN filters name each other, so they are built together.
    struct TurnFilters;
    std::unique_ptr<TurnFilters> _turn;
    zor::medialib::TURNFilterRx* _turn_rtp_rx = nullptr;
    zor::medialib::TURNFilterTx* _turn_rtp_tx = nullptr;
    zor::medialib::TURNFilterRx* _turn_rtcp_rx = nullptr;
    zor::medialib::TURNFilterTx* _turn_rtcp_tx = nullptr;
    std::unique_ptr<zor::dtls::DTLSFilterTx> _dtls_rtp_tx;
    std::unique_ptr<zor::dtls::DTLSFilterRx> _dtls_rtp_rx;
    std::unique_ptr<zor::dtls::DTLSFilterTx> _dtls_rtcp_tx;
    std::unique_ptr<zor::dtls::DTLSFilterRx> _dtls_rtcp_rx;
    std::unique_ptr<zor::medialib::SRTPEncrypter> _srtp_encrypter;
    std::unique_ptr<zor::medialib::SRTPDecrypter> _srtp_decrypter;
    // One sender at a time in the chain below the hop (SendOnThePushingThread).
    zor::base::SequenceLock _transmit_lock;
    std::unique_ptr<zor::medialib::SRTCPEncrypter> _srtcp_encrypter;
    std::unique_ptr<zor::medialib::SRTCPDecrypter> _srtcp_decrypter;
    std::unique_ptr<zor::medialib::history_storage> _history_storage;
    std::unique_ptr<zor::medialib::nack_feedback_filter> _nack_feedback;
    std::unique_ptr<zor::medialib::RtpMuxer> _rtp_muxer;
    std::unique_ptr<zor::medialib::RtpDemuxer> _rtp_demuxer;
    std::unique_ptr<zor::medialib::StatisticsFilter> _statistics_filter;
    std::unique_ptr<zor::medialib::packet_parser_filter> _packet_parser_filter;
    std::unique_ptr<zor::medialib::logging_packet_filter> _pre_rtp_input_logger;
    std::shared_ptr<zor::encryption::SRTPContext> _tx_rtp_context;
    std::shared_ptr<zor::encryption::SRTPContext> _rx_rtp_context;
    std::shared_ptr<zor::encryption::SRTPContext> _tx_rtcp_context;
    std::shared_ptr<zor::encryption::SRTPContext> _rx_rtcp_context;
    // The pairs last applied, so that a change of either profile is seen.
    SRTPProfilePair _tx_profiles;
    SRTPProfilePair _rx_profiles;
    std::unique_ptr<zor::medialib::RtcpTransceiver> m_RtcpTransceiver;
    std::unique_ptr<zor::medialib::RtcpController> _rtcp_controller;
    // The peer's video source requests and our source information (MS-RTP);
    // destroyed before the controller it installs itself in.
    std::unique_ptr<zor::medialib::MSVideoSourceRequestHandler> _video_source_requests;
    std::unique_ptr<zor::medialib::logging_source_filter> _pre_rtp_output_logger;
    std::shared_ptr<zor::medialib::RtpOutput> _rtp_output;
    // Takes the packets the codec side's thread makes over to the
    // dispatcher, where the sent-packet store and everything after it run,
    // or, with the transmit lock, runs them on that thread under the lock.
    class PacketHop;
    std::unique_ptr<PacketHop> _rtp_output_hop;
    std::unique_ptr<zor::medialib::packet_to_data_filter> _packet_to_data_filter;
    std::unique_ptr<zor::medialib::BandwidthStatistics> _bandwidth_statistics;
    std::unique_ptr<zor::medialib::stun_packet_dropper> _stun_loss_simulator;
    std::unique_ptr<zor::medialib::rtp_packet_dropper> _rtp_loss_simulator;
    std::unique_ptr<zor::medialib::data_packet_dropper> _rtp_outgoing_data_loss_simulator;
    std::shared_ptr<zor::medialib::bandwidth_estimator_holder> _bandwidth_estimator_holder;
    std::unique_ptr<zor::medialib::logging_packet_filter> _rtp_output_logger;
};

}  // namespace FilterGraphs
