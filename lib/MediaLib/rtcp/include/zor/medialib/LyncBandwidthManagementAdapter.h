#pragma once

#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/medialib/KernelDensityEstimator.h"
#include "zor/medialib/LyncPRIVMediaQuality.h"
#include "zor/medialib/MSVideoSourceSendManager.h"
#include "zor/medialib/RtcpController.h"
#include "zor/net/EngineClock.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zor::medialib {

class LyncRtcpExtensionEstimatedBandwidth;
class LyncRtcpExtensionBandwidth;
class LyncRtcpExtensionPeerInfoExchange;
class MSVideoSourceRequestHandler;

// The adapter for peers of the Microsoft RTCP profile: it probes the path
// in fast modes after start, reports the incoming estimate to the peer in
// every report and passes the peer's estimate and bandwidth limits to the
// feedback handler. Called by the controller on its dispatcher.
class RtcpController::LyncBandwidthManagementAdapter
    : public RtcpController::BandwidthManagementAdapter {
public:
    enum OperationMode : std::uint32_t {
        NORMAL = 0,
        PACKET_PAIR_FAST = 1,
        PACKET_TRAIN_FAST = 2,
    };

    // Feedback type bits this adapter reads.
    static constexpr std::uint32_t kFeedbackSrc = 0x40;
    static constexpr std::uint32_t kFeedbackXPli = 0x80;
    static constexpr std::uint32_t kFeedbackXArt = 0x100;

    // Estimated Bandwidth values with a meaning of their own.
    static constexpr std::int32_t kSupportsTrains = -5;
    static constexpr std::int32_t kRequestsTrains = -6;

    static constexpr auto kPairFastInterval = std::chrono::milliseconds(250);
    static constexpr auto kTrainFastInterval = std::chrono::seconds(1);
    static constexpr std::uint32_t kMinimumVideoBitrate = 320000;

    // Adds our media-quality PRIV item ("MS-EVT") to outgoing source
    // descriptions and logs the peer's.
    class LyncMediaQualityAdapter {
    public:
        explicit LyncMediaQualityAdapter(LyncBandwidthManagementAdapter& owner);
        virtual ~LyncMediaQualityAdapter() = default;
        virtual void OnSDESPacketCreated(SDESPacket& packet);
        virtual void OnSDESPacketReceived(const SDESPacket& packet);
        const LyncPRIVMediaQuality& quality() const { return m_quality; }

    private:
        LyncBandwidthManagementAdapter& m_owner;
        LyncPRIVMediaQuality m_quality{1};
        zor::log::Category& m_category;
    };

    LyncBandwidthManagementAdapter(RtcpController& controller, const std::string& name);

    // Whether a source description carries a PRIV item with prefix "MS-EVT".
    static bool IsLync(const SDESPacket& packet);
    void OnSDESPacketCreated(SDESPacket& packet) override;
    LyncMediaQualityAdapter& media_quality_adapter() { return *m_mediaQuality; }
    ~LyncBandwidthManagementAdapter() override;

    // Set by whoever makes the adapter, before start; not owned. Without
    // one no video source requests are sent.
    void set_source_request_handler(MSVideoSourceRequestHandler* handler) { m_handler = handler; }
    MSVideoSourceSendManager& source_send_manager() { return m_manager; }

    adapter_kind kind() const override { return adapter_kind::microsoft; }
    void start(boost::asio::io_context& loop) override;
    void stop() override;
    bool supports_iframe_requests() const override { return true; }
    void report_packet_loss(std::uint32_t ssrc, std::uint64_t mask) override;
    void OnRtcpPacket(const ControlPacket* packet) override;
    void OnReportCreated(ReceiversPacket& report) override;
    void on_minimum_send_interval(duration& interval) override;
    void on_rtcp_timer_expired() override;
    void set_adaptation_allowed(bool allowed) override { m_adaptationAllowed = allowed; }

    void SetOperationMode(OperationMode mode);
    OperationMode operation_mode() const { return m_mode; }
    static const char* GetOperationModeStr(OperationMode mode);

    void OnIncomingEstimatedBandwidth(const LyncRtcpExtensionEstimatedBandwidth* ext);
    void OnIncomingPolicyServerBandwidth(const LyncRtcpExtensionBandwidth* ext);
    void OnIncomingTURNServerBandwidth(const LyncRtcpExtensionBandwidth* ext);
    void OnIncomingReceiverSideBandwidthLimit(const LyncRtcpExtensionBandwidth* ext);
    void OnIncomingPeerInfoExchange(const LyncRtcpExtensionPeerInfoExchange* ext);

    // The video bitrate for `percent` of `bandwidth` after audio, RTCP and
    // the receive loss; never below 320000.
    std::uint32_t calc_input_bitrate(std::uint32_t bandwidth, std::uint32_t percent) const;
    static std::uint32_t calc_input_bitrate(std::uint32_t bandwidth, std::uint32_t percent,
                                            double loss_percent);
    // The low, mid and high video bitrate for source requests, from the
    // incoming estimate (`use_estimate`) or the receive bitrate.
    void calc_bitrate_limits(bool use_estimate, std::uint32_t& low, std::uint32_t& mid,
                             std::uint32_t& high);
    // Transmit headroom: the transmit bitrate lowered to the peer's limits,
    // minus what RTP and RTCP send now; 0 when that reaches the limit.
    std::uint32_t GetAvailableRtcpBandwidth() const;
    std::uint32_t applied_request_bitrate() const { return m_appliedRequestBitrate; }

    // Sends the SR alone, then the report padded to 900 octets; with
    // `train`, five padded RRs of a packet train follow.
    void create_and_send_bandwidth_probe(bool train);
    void OnRtcpPacket(const CompoundPacket* packet) override;
    void UpdateBandwidthEstimation();

    static constexpr std::uint32_t kProbeOctets = 900;
    static constexpr std::uint32_t kTrainLength = 5;
    static constexpr std::uint32_t kTrainOctets = kProbeOctets * kTrainLength;
    static constexpr std::uint32_t kHeaderOctets = 42;  // link, IP and UDP per packet

    KernelDensityEstimator& estimator() { return m_estimator; }
    std::uint32_t pairs_sent() const { return m_pairsSent; }
    std::uint32_t trains_sent() const { return m_trainsSent; }
    bool peer_supports_trains() const { return m_peerSupportsTrains; }
    std::int32_t peer_estimated_bandwidth() const { return m_peerEstimatedBandwidth; }
    std::uint32_t policy_server_bandwidth() const { return m_policyServerBandwidth; }
    std::uint32_t turn_server_bandwidth() const { return m_turnServerBandwidth; }
    std::uint32_t receiver_side_limit() const { return m_receiverSideLimit; }
    std::uint32_t peer_inbound_bandwidth() const { return m_peerInboundBandwidth; }
    std::uint16_t xpli_request_id() const { return m_xpliRequestId; }

private:
    bool is_video() const;
    // Passes `bandwidth` capped by `other` (when set) as the new maximum.
    void pass_maximum(std::uint32_t bandwidth, std::uint32_t other);

    using clock = zor::net::EngineClock;
    // Forgets the measurement in progress.
    void abandon_probe() { m_probeStart = {}; }
    void measure(bool train, std::uint32_t octets);
    void send_source_requests();

    zor::log::Category& m_lyncCategory;
    OperationMode m_mode = NORMAL;
    MSVideoSourceSendManager m_manager;
    MSVideoSourceRequestHandler* m_handler = nullptr;
    KernelDensityEstimator m_estimator;
    std::uint32_t m_appliedRequestBitrate = 0;
    clock::time_point m_appliedRequestTime{};
    bool m_newMeasurement = false;
    std::int32_t m_lastReportedEstimate = 0;
    // Epoch: none.
    clock::time_point m_probeStart{};
    clock::time_point m_measurementTime{};
    clock::time_point m_lastProbeSent{};
    clock::time_point m_lastTrainMeasurement{};
    std::uint32_t m_probeOctets = 0;
    bool m_pairMeasured = false;
    std::uint32_t m_pairsSent = 0;
    std::uint32_t m_trainsSent = 0;
    std::uint32_t m_expectedTrainIndex = 0;
    std::uint32_t m_receiverSideLimit = 0;
    std::uint32_t m_policyServerBandwidth = 0;
    std::uint32_t m_turnServerBandwidth = 0;
    std::uint32_t m_peerInboundBandwidth = 0;
    std::int32_t m_peerEstimatedBandwidth = 0;
    bool m_peerSupportsTrains = false;
    std::unique_ptr<LyncMediaQualityAdapter> m_mediaQuality;
    bool m_adaptationAllowed = true;
    std::uint16_t m_xpliRequestId = 1;
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;
};

}  // namespace zor::medialib
