#pragma once

#include "zor/base/NamedObject.h"
#include "zor/base/NtpTime.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/medialib/BandwidthFeedbackHandler.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/PayloadClass.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/ReceptionReportSink.h"
#include "zor/medialib/RtcpPacketHandler.h"
#include "zor/medialib/TransmissionStats.h"
#include "zor/medialib/loss_statistics.h"
#include "zor/medialib/reception_stats.h"
#include "zor/net/EngineClock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::base {
class SettingsIO;
class Timer;
}  // namespace zor::base

namespace zor::net {
class IOChannelDispatcher;
}  // namespace zor::net

namespace zor::medialib {

class ControlPacket;
class GenericNACKPacket;
class MSVSRPacket;
struct ReceiverInfo;
class ReceiversPacket;
class RRPacket;
class RTPInputBase;
class RtcpPacket;
class RtcpTransceiver;
class RtpOutput;
class SDESPacket;
class video_quality_notification;

// The RTCP end of one RTP session: sends the regular compound report
// ([SR or RR][more RRs past 31 sources][SDES CNAME]) on a randomised
// interval, handles the peer's feedback, sends generic NACKs and carries the
// receive side's key-frame needs to its bandwidth-management adapter.
//
// Threads: everything runs on the dispatcher given to Start (checked at the
// public entries); report_packet_loss, on_updated_input_statistics,
// SetEndpointURL and takes_loss_reports may be called from any thread.
class RtcpController : public Filter,
                       public RtcpPacketHandler,
                       public zor::base::NamedObject,
                       public ReceptionReportSink {
public:
    using duration = std::chrono::nanoseconds;
    // Incoming NACKs for the retransmission side: (media SSRC, sequence numbers).
    using nack_notification_slot =
        std::function<void(std::uint32_t ssrc, const std::vector<std::uint16_t>& lost)>;

    enum class adapter_kind { base, avpf, microsoft };

    // What depends on the negotiated feedback profile. The base adapter is
    // this class itself: it only keeps the receive-side loss level and sends
    // the regular report on each tick.
    class BandwidthManagementAdapter {
    public:
        explicit BandwidthManagementAdapter(RtcpController& controller);
        virtual ~BandwidthManagementAdapter();

        virtual adapter_kind kind() const { return adapter_kind::base; }
        virtual void start(boost::asio::io_context& loop) { (void)loop; }
        virtual void stop() {}
        virtual bool supports_iframe_requests() const { return false; }
        virtual void report_packet_loss(std::uint32_t ssrc, std::uint64_t mask) {
            (void)ssrc;
            (void)mask;
        }
        virtual void on_updated_input_statistics(bool new_stream, unsigned received, unsigned lost,
                                                 unsigned capacity, unsigned spot_bitrate,
                                                 double delay_diff);
        virtual std::uint32_t get_last_request_bitrate() const { return 0; }
        virtual void OnRtcpPacket(const CompoundPacket* packet) { (void)packet; }
        virtual void OnRtcpPacket(const ControlPacket* packet) { (void)packet; }
        virtual void OnReportCreated(ReceiversPacket& report) { (void)report; }
        virtual void OnSDESPacketCreated(SDESPacket& packet) { (void)packet; }
        virtual void on_minimum_send_interval(duration& interval) { (void)interval; }
        virtual void on_maximum_send_interval(duration& interval) { (void)interval; }
        virtual void on_rtcp_timer_expired();
        // The Microsoft adapter's adaptation-allowed flag.
        virtual void set_adaptation_allowed(bool allowed) { (void)allowed; }

        BitrateInfo& bitrate_info() { return m_bitrate; }
        RtcpController& controller() const { return m_controller; }
        zor::log::Category& category() const { return m_category; }
        loss_statistics& receive_loss() { return m_receiveLoss; }
        std::uint32_t capacity() const { return m_capacity; }
        std::uint8_t& fir_sequence() { return m_firSequence; }

    protected:
        BitrateInfo m_bitrate;
        RtcpController& m_controller;
        zor::log::Category& m_category;
        loss_statistics m_receiveLoss;
        std::uint32_t m_capacity = 100'000'000;
        std::uint8_t m_firSequence = 0;
    };

    // RFC 4585/5104 feedback: PLI/FIR, TMMBR/TMMBN (AVPFBandwidthManagementAdapter.h).
    class AVPFBandwidthManagementAdapter;
    // The MS-RTP profile: bandwidth probes and extensions, X-PLI
    // (LyncBandwidthManagementAdapter.h).
    class LyncBandwidthManagementAdapter;

    // Makes the AVPF or Microsoft adapter when the controller chooses one;
    // null keeps the current adapter. Installed by the graph.
    using adapter_factory = std::function<std::unique_ptr<BandwidthManagementAdapter>(
        RtcpController& controller, adapter_kind kind)>;

    // Counters of the packets in and out, logged every 5 s at debug.
    struct packet_counters {
        bool enabled = false;
        zor::net::EngineClock::time_point period_start{};
        std::uint32_t rtcp_in = 0, rtcp_out = 0, nack_in = 0, nack_out = 0, fir_in = 0, fir_out = 0;
    };

    explicit RtcpController(const std::string& name);
    ~RtcpController() override;

    const char* GetFilterName() const override { return "RtcpController"; }
    virtual void LoadKnowledge(const zor::base::SettingsIO& settings);

    // --- wiring, before Start ---
    void connect_rtp_input(RTPInputBase* input) { m_input = input; }
    void connect_rtp_output(const std::shared_ptr<RtpOutput>& output) { m_output = output; }
    // Also makes this controller the transceiver's packet handler.
    void connect_rtcp_transceiver(RtcpTransceiver* transceiver);
    void set_bandwidth_feedback_handler(BandwidthFeedbackHandler* handler) { m_feedback = handler; }
    void set_video_quality_notification_handler(video_quality_notification* handler) {
        m_keyFrameHandler = handler;
    }
    // Any thread; takes effect at the next Start (adapter choice) and at once
    // in the feedback checks.
    void set_feedback_type(std::uint32_t feedback) {
        m_feedbackType.store(feedback, std::memory_order_relaxed);
    }
    std::uint32_t get_feedback_type() const {
        return m_feedbackType.load(std::memory_order_relaxed);
    }
    void set_adapter_factory(adapter_factory factory) { m_adapterFactory = std::move(factory); }
    // Receives the peer's video source requests (MS-RTP AFB); until set they
    // are ignored.
    using video_source_request_slot = std::function<void(const MSVSRPacket& request)>;
    void set_video_source_request_handler(video_source_request_slot slot) {
        m_videoSourceRequest = std::move(slot);
    }
    // true adds the slot at the back; false removes every slot. Any thread.
    void connect_to_incoming_nack_notification(nack_notification_slot slot, bool connect);
    // The slot for nack_feedback_filter::signal_connect.
    void on_nack_feedback(std::uint32_t ssrc, const std::vector<std::uint16_t>& lost);

    // --- control, on the dispatcher ---
    void Start(zor::net::IOChannelDispatcher* dispatcher);
    // Hands the controller to the dispatcher it runs on from now on; what it
    // was told before, on the caller's thread, must be ordered before this.
    void BindDispatcher(zor::net::IOChannelDispatcher* dispatcher);
    void Stop();
    void allow_bandwidth_adaptation(bool allow);
    void SetTransmitBitrate(unsigned kbps);
    void SetReceiveBitrate(unsigned kbps);
    void SetMaximumReceiveBitrate(unsigned kbps);
    // Any thread; the next SDES or NACK takes it.
    void SetEndpointURL(const std::string& url);

    // --- packet flow ---
    void OnRtcpPacket(const CompoundPacket* packet) override;
    void OnRtcpPacket(const ControlPacket* packet);
    void OnIncomingSenderReport(const zor::base::NtpTime& arrival, const TransmissionStats& stats);
    void OnIncomingReceiverReport(const zor::base::NtpTime& arrival, const ReceiverInfo& block);
    void OnIncomingSourceDescription(const SDESPacket* packet);
    void on_incoming_nack_notification(const GenericNACKPacket* packet);
    void on_incoming_packet_loss_notification(std::uint32_t ssrc);
    void on_packet_loss_timer_expired();

    // --- the RTP inputs' hooks (any thread) ---
    void on_updated_input_statistics(bool new_stream, unsigned received, unsigned lost,
                                     unsigned capacity, unsigned spot_bitrate,
                                     double delay_diff) override;
    // Queues a key-frame need for the packet-loss tick: sent at once when
    // the last ones went a period (kPacketLossPeriod) ago or more, else a
    // period after them, merged with what else is queued by then.
    void report_packet_loss(unsigned ssrc, std::uint8_t payload_type, PayloadClass cls,
                            std::uint64_t mask) override;
    // Whether key-frame needs go through report_packet_loss (set at Start
    // from the adapter).
    bool takes_loss_reports() const override {
        return m_lossReportsThroughAdapter.load(std::memory_order_relaxed);
    }

    // --- services for the adapters ---
    void create_and_send_report();
    void send_rtcp_packet(const RtcpPacket& packet);
    void create_and_send_generic_nack(std::uint32_t ssrc, const std::vector<std::uint16_t>& lost);
    void expire_timer_asap();
    duration get_minimum_send_interval() const;
    duration get_maximum_send_interval() const;
    // min when the two are less than 1 ms apart, else min + (r mod |max - min|) ms.
    static duration next_send_interval(duration minimum, duration maximum, std::uint32_t r);
    std::uint32_t get_immediate_transmit_bitrate() const;
    std::uint32_t GetLastRequestBitrate() const;
    void OnTmmbrRequest(unsigned bitrate);
    void OnEstimatedBandwidth(unsigned bitrate);
    // Replaces the adapter with the factory's Microsoft one.
    void switch_to_microsoft_adapter();

    BandwidthManagementAdapter* adapter() const { return m_adapter.get(); }
    zor::log::Category& category() const { return m_category; }
    zor::log::Category& packet_category() const { return m_packetCategory; }
    RTPInputBase* rtp_input() const { return m_input; }
    const std::shared_ptr<RtpOutput>& rtp_output() const { return m_output; }
    RtcpTransceiver* transceiver() const { return m_transceiver; }
    BandwidthFeedbackHandler* feedback_handler() const { return m_feedback; }
    video_quality_notification* key_frame_handler() const { return m_keyFrameHandler; }
    const zor::base::SettingsIO* bandwidth_test_settings() const { return m_testSettings.get(); }
    packet_counters& counters() { return m_counters; }
    bool is_bandwidth_adaptation_enabled() const { return m_adaptationEnabled; }
    double delay_diff_upper_threshold() const { return m_delayUpper; }
    double delay_diff_lower_threshold() const { return m_delayLower; }
    double packet_loss_upper_threshold() const { return m_lossUpper; }
    double packet_loss_lower_threshold() const { return m_lossLower; }
    double packet_loss_fec_threshold() const { return m_lossFec; }
    std::uint32_t get_receive_bitrate() const { return m_receiveBitrate; }
    std::uint32_t get_transmit_bitrate() const { return m_transmitBitrate; }
    std::uint32_t get_maximum_receive_bitrate() const { return m_maxReceiveBitrate; }
    int average_roundtrip_ms() const { return static_cast<int>(std::lround(m_averageRtt)); }
    // Sender reports received since construction, and the SSRC of the last
    // one (0 before the first). Any thread.
    std::uint32_t sender_reports_received() const {
        return m_senderReports.load(std::memory_order_relaxed);
    }
    std::uint32_t last_sender_report_ssrc() const {
        return m_lastSenderReportSsrc.load(std::memory_order_relaxed);
    }
    bool is_started() const { return m_rtcpTimer != nullptr; }

    // Longest reports: the 5-bit count field.
    static constexpr unsigned kMaxReportBlocks = 31;
    static constexpr std::size_t kSrHistory = 30;
    static constexpr std::size_t kMaxFreeNodes = 100;
    static constexpr duration kPacketLossPeriod = std::chrono::milliseconds(60);
    // The least time between two key frames asked of the local sender; a
    // request sooner waits for a loss-report tick past it.
    static constexpr duration kPliSpacing = std::chrono::milliseconds(60);

private:
    class RtcpTimer;
    struct loss_node {
        std::uint32_t ssrc = 0;
        std::uint8_t payload_class = 0;
        std::uint64_t mask = 0;
        loss_node* next = nullptr;
    };
    struct throttle_entry {
        zor::net::EngineClock::time_point last{};
        zor::net::EngineClock::time_point due{};  // epoch: none
    };
    struct sr_record {
        std::uint32_t compact_ntp = 0;
        zor::base::NtpTime sent;
    };

    void on_rtcp_timer_expired();
    void stop_internal();
    void create_bandwidth_management_adapter();
    void setup_rtcp_profile_extension_parser();
    std::unique_ptr<ReceiversPacket> create_report(bool regular,
                                                   std::vector<std::unique_ptr<RRPacket>>& extra);
    std::unique_ptr<ReceiversPacket> create_sender_report(bool force);
    void create_receiver_report(ReceiversPacket& report,
                                std::vector<std::unique_ptr<RRPacket>>& extra);
    std::unique_ptr<SDESPacket> create_source_descriptor();
    void log_counters(zor::net::EngineClock::time_point now);
    void take_pending_url();
    bool is_our_ssrc(std::uint32_t ssrc) const;
    // The packet-loss timer idles while it has nothing to do: no delayed PLI
    // and no queued loss report. Re-armed after a tick, or left idle.
    void rearm_packet_loss_timer();
    // From any thread: an idle timer is armed for its next 60 ms grid point.
    void wake_packet_loss_timer();
    // From any thread, for a queued loss report: the timer fires at once, or
    // one period after the last tick that sent reports if that is later.
    void wake_packet_loss_timer_for_report();
    // When queued loss reports may go: one period after the last sent.
    zor::net::EngineClock::time_point loss_report_due(zor::net::EngineClock::time_point now) const;
    // Loss-report queue.
    loss_node* take_free_node();
    void release_node(loss_node* node);
    static void free_list(loss_node* node);

    std::atomic<std::uint32_t> m_feedbackType{0};
    bool m_adaptationEnabled = true;
    double m_delayUpper = 0.4;
    double m_delayLower = 0.0225;
    double m_lossUpper = 0.03;
    double m_lossLower = 0.005;
    double m_lossFec = 1.0;
    bool m_dump = false;
    std::atomic<bool> m_settingsLoaded{false};

    RTPInputBase* m_input = nullptr;
    std::shared_ptr<RtpOutput> m_output;
    RtcpTransceiver* m_transceiver = nullptr;
    StatisticsOutputPin m_statPin;

    std::map<std::uint32_t, reception_stats> m_previousReception;
    TransmissionStats m_lastSender;
    loss_statistics m_transmitLoss;
    std::vector<std::uint8_t> m_sendBuffer;
    zor::base::NtpTime m_lastSrSent;
    zor::base::NtpTime m_lastSrArrival;
    zor::base::NtpTime m_lastSrReceived;

    zor::log::Category& m_category;
    zor::log::Category& m_packetCategory;
    BandwidthFeedbackHandler* m_feedback = nullptr;
    video_quality_notification* m_keyFrameHandler = nullptr;
    std::uint32_t m_receiveBitrate = 0;
    std::uint32_t m_transmitBitrate = 100'000'000;
    std::uint32_t m_maxReceiveBitrate = 0;
    std::uint32_t m_lastRequestedBitrate = 0;
    std::unique_ptr<BandwidthManagementAdapter> m_adapter;
    adapter_factory m_adapterFactory;
    video_source_request_slot m_videoSourceRequest;

    std::map<std::uint32_t, throttle_entry> m_throttle;
    std::array<std::uint64_t, 200> m_xpli{};
    std::string m_endpointUrl;
    std::atomic<std::string*> m_pendingUrl{nullptr};
    // Replaced whole, so the graph may connect and disconnect on its own
    // thread while the dispatcher signals.
    std::atomic<std::shared_ptr<const std::vector<nack_notification_slot>>> m_nackSlots;
    std::array<sr_record, kSrHistory> m_srHistory{};
    std::uint32_t m_srCount = 0;

    // Loss reports from other threads: producers push on m_pending; the tick
    // takes the whole stack into m_consumer.
    std::atomic<loss_node*> m_pending{nullptr};
    std::atomic<int> m_pendingCount{0};
    loss_node* m_consumer = nullptr;
    std::atomic<loss_node*> m_free{nullptr};
    std::atomic<int> m_freeCount{0};

    // ms; negative before the first round trip. Kept unrounded: rounding each
    // step would hold it short of a steady round trip a few ms above it.
    double m_averageRtt = -1;
    zor::net::EngineClock::time_point m_lastRttLog{};
    bool m_rttLogged = false;
    packet_counters m_counters;
    std::atomic<bool> m_lossReportsThroughAdapter{false};
    std::unique_ptr<zor::base::SettingsIO> m_testSettings;

    std::atomic<std::uint32_t> m_senderReports{0};
    std::atomic<std::uint32_t> m_lastSenderReportSsrc{0};

    std::unique_ptr<RtcpTimer> m_rtcpTimer;
    // Replaced and destroyed on the dispatcher; the mutex lets a reporting
    // thread arm it.
    std::unique_ptr<zor::base::Timer> m_packetLossTimer;
    std::mutex m_packetLossTimerMutex;
    std::atomic<bool> m_packetLossTimerIdle{false};
    // The grid of the ticks: the time of Start.
    std::atomic<zor::net::EngineClock::duration::rep> m_packetLossGrid{0};
    // When the last loss reports went to the adapter; none yet: the minimum.
    std::atomic<zor::net::EngineClock::duration::rep> m_lastLossReport{
        std::numeric_limits<zor::net::EngineClock::duration::rep>::min()};
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;
};

}  // namespace zor::medialib
