/*
 * Runs the RTCP controller's life cycle and sends its reports. Start binds the dispatcher, arms
 * the report timer and the packet-loss timer and picks a bandwidth adapter. Each expiry of the
 * report timer builds a compound of an SR or RR, overflow RRs and an SDES, hands it to the
 * transceiver and then draws the next interval. An adapter, when present, sits between timer and
 * report and sees the intervals and packets on their way. Methods that check m_sequence belong on
 * the dispatcher; the packet-loss timer has a mutex, and the endpoint URL and loss queue cross
 * threads through atomics.
 */
#include "zor/medialib/RtcpController.h"

#include "zor/base/Random.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/medialib/CompoundPacket.h"
#include "zor/medialib/LyncRtcpExtension.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/RtcpPacket.h"
#include "zor/medialib/RtcpTransceiver.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/net/IOChannelDispatcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zor::medialib {

using namespace std::chrono_literals;
using zor::base::NtpTime;
using zor::net::EngineClock;

namespace {

constexpr std::uint32_t kFeedbackSrc = 0x40;
constexpr std::uint32_t kFeedbackXPli = 0x80;
constexpr std::uint32_t kFeedbackXArt = 0x100;
// Shortest span between two counter summaries. log_counters runs from the report timer, so the
// real span ends at the first expiry after these five seconds.
constexpr std::chrono::seconds kCounterPeriod{5};

// Packs the low 16 bits of the seconds and the high 16 bits of the fraction into units of 1/65536
// s, the form RTCP uses for LSR and DLSR. 2.5 s, with fraction 0x80000000, becomes 0x00028000. It
// serves both for points in time and for differences.
std::uint32_t Compact(const NtpTime& t) {
    return (t.seconds << 16) | (t.fraction >> 16);
}

// Drops the part below a millisecond. The duration must not be negative, as the count would turn
// into a huge unsigned number; expire_timer_asap, whose delay can be negative, formats its own
// value as int.
unsigned Ms(std::chrono::nanoseconds d) {
    return static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

// --- the regular-report timer ---

class RtcpController::RtcpTimer : public zor::base::Timer {
public:
    RtcpTimer(boost::asio::io_context& loop, RtcpController* owner)
        : Timer(loop), m_owner(owner), m_token(owner->m_safety.GetToken()) {}
    // Shuts down here, while the OnExpired override and the token still exist; once the base
    // destructor runs, both are gone.
    ~RtcpTimer() override { Shutdown(); }

    // Time of the latest expiry, or of Start before the first one. expire_timer_asap adds the
    // minimum interval to it to find the earliest moment for the next report.
    EngineClock::time_point last_report{};

protected:
    void OnExpired() override {
        // The token goes dead at the beginning of the controller's destructor, so a late expiry
        // does not touch m_owner.
        if (m_token.IsAlive()) {
            m_owner->on_rtcp_timer_expired();
        }
    }

private:
    RtcpController* m_owner;
    zor::base::SafetyFlag::Token m_token;
};

// --- the base adapter ---

RtcpController::BandwidthManagementAdapter::BandwidthManagementAdapter(RtcpController& controller)
    : m_controller(controller),
      m_category(zor::log::Category::GetInstance(zor::log::Category::concat(
          zor::log::Category::concat("medialib.rtcpcontroller", ".bandwidthmanagement"),
          controller.GetName()))) {}

RtcpController::BandwidthManagementAdapter::~BandwidthManagementAdapter() = default;

// Stores the capacity on each call, but traces only when m_receiveLoss reports a result for the
// new sample. The spot bitrate comes in bit/s and is logged in kbps.
void RtcpController::BandwidthManagementAdapter::on_updated_input_statistics(
    bool, unsigned received, unsigned lost, unsigned capacity, unsigned spot_bitrate, double) {
    m_capacity = capacity;
    if (m_receiveLoss.add_metric(lost, received)) {
        m_category.Trace(
            "rx: recieved packets = %u, lost packets = %u, level = %u, capacity = %u kbps, "
            "spot bitrate = %u kbps",
            received, lost, m_receiveLoss.get_level(), capacity, spot_bitrate / 1000);
    }
}

// Sends the same report the controller sends when it has no adapter, so the base adapter leaves
// the regular schedule as it is.
void RtcpController::BandwidthManagementAdapter::on_rtcp_timer_expired() {
    m_controller.create_and_send_report();
}

// --- construction ---

RtcpController::RtcpController(const std::string& name)
    : zor::base::NamedObject(name),
      m_statPin(this),
      m_category(zor::log::Category::GetInstance(
          zor::log::Category::concat("medialib.rtcpcontroller", name))),
      m_packetCategory(zor::log::Category::GetInstance("medialib.rtcp")),
      m_nackSlots(std::make_shared<const std::vector<nack_notification_slot>>()) {
    this->name = name;
    AddPin(STAT_PIN_NAME, &m_statPin);
    m_sendBuffer.reserve(900);
    // This base adapter lasts until a factory-made one replaces it or stop_internal drops it.
    // After a stop, m_adapter stays null unless the factory delivers, so its users test it first.
    m_adapter = std::make_unique<BandwidthManagementAdapter>(*this);
    m_counters.enabled = m_category.IsEnabledFor(zor::log::Priority::Debug);
}

RtcpController::~RtcpController() {
    // Comes first, so that guarded timer callbacks turn into no-ops before the members they use
    // are torn down.
    m_safety.SetNotAlive();
    // Destroyed on the dispatcher, or after Stop there.
    stop_internal();
    // stop_internal leaves queued loss reports alone, so the lists are freed here. Exchanging the
    // shared heads with null takes each list out of the atomics before its nodes are deleted.
    free_list(m_pending.exchange(nullptr));
    free_list(m_consumer);
    m_consumer = nullptr;
    free_list(m_free.exchange(nullptr));
    delete m_pendingUrl.exchange(nullptr);
}

void RtcpController::connect_rtcp_transceiver(RtcpTransceiver* transceiver) {
    m_transceiver = transceiver;
    if (m_transceiver != nullptr) {
        m_transceiver->set_packet_handler(this);
    }
}

void RtcpController::LoadKnowledge(const zor::base::SettingsIO& settings) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_testSettings =
        std::make_unique<zor::base::SettingsIO>(settings.CreateSubkeySettingsIO("BandwidthTest"));
    // The values below are read on the first call and stay fixed for later ones, while the
    // BandwidthTest settings above are replaced each time.
    if (m_settingsLoaded.exchange(true)) {
        return;
    }
    m_adaptationEnabled = settings.ReadBoolean(settingkeys::ENABLE_BANDWIDTH_ADAPTATION, true);
    m_delayUpper = settings.ReadDouble(settingkeys::DELAY_DIFF_UPPER_THRESHOLD, 0.4);
    m_delayLower = settings.ReadDouble(settingkeys::DELAY_DIFF_LOWER_THRESHOLD, 0.0225);
    m_lossUpper = settings.ReadDouble(settingkeys::PACKET_LOSS_UPPER_THRESHOLD, 0.03);
    m_lossLower = settings.ReadDouble(settingkeys::PACKET_LOSS_LOWER_THRESHOLD, 0.005);
    m_lossFec = settings.ReadDouble(settingkeys::PACKET_LOSS_FEC_THRESHOLD, 1.0);
    m_dump = settings.ReadBoolean(settingkeys::DUMP_RTCP_PACKETS, false);
}

// --- control ---

void RtcpController::BindDispatcher(zor::net::IOChannelDispatcher* dispatcher) {
    m_sequence.Bind(dispatcher);
}

void RtcpController::Start(zor::net::IOChannelDispatcher* dispatcher) {
    // Must precede the check on the next line, which tests against the bound dispatcher.
    m_sequence.Bind(dispatcher);
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Debug("Starting RTCP controller");
    // With these at zero, receiver reports carry LSR 0 and DLSR 0 until a sender report arrives in
    // this run.
    m_lastSrSent = NtpTime::ZERO_TIME;
    m_lastSrArrival = NtpTime::ZERO_TIME;
    m_lastSrReceived = NtpTime::ZERO_TIME;
    m_lastRequestedBitrate = 0;

    const auto now = EngineClock::now();
    m_rtcpTimer = std::make_unique<RtcpTimer>(*dispatcher, this);
    // Counts as a report, so expire_timer_asap cannot pull the first real one closer to Start than
    // the minimum interval.
    m_rtcpTimer->last_report = now;
    m_rtcpTimer->expires_from_now(next_send_interval(
        get_minimum_send_interval(), get_maximum_send_interval(), zor::base::Random::strong_32()));

    // Each tick handles the due work first and then decides whether to arm the timer again; the
    // other order would judge by work that is about to be done. The guard ties the callback to the
    // controller's lifetime.
    auto tick = m_safety.Guard([this] {
        on_packet_loss_timer_expired();
        rearm_packet_loss_timer();
    });
    auto timer =
        std::make_unique<zor::base::function_timer<decltype(tick)>>(*dispatcher, std::move(tick));
    timer->expires_from_now(kPacketLossPeriod);
    {
        // Timer, idle flag and grid origin change together under the mutex, since
        // report_packet_loss may look at them from another thread. The timer is already armed,
        // hence not idle.
        std::lock_guard lock(m_packetLossTimerMutex);
        m_packetLossTimer = std::move(timer);
        m_packetLossTimerIdle.store(false);
        m_packetLossGrid.store(now.time_since_epoch().count());
    }

    // Clears the counts and begins a new period, but keeps the enabled flag that the constructor
    // took from the log level.
    m_counters = packet_counters{m_counters.enabled, now};
    create_bandwidth_management_adapter();
    if (m_adapter) {
        m_adapter->start(*dispatcher);
        m_lossReportsThroughAdapter.store(m_adapter->supports_iframe_requests(),
                                          std::memory_order_relaxed);
    } else {
        m_lossReportsThroughAdapter.store(false, std::memory_order_relaxed);
    }
}

void RtcpController::Stop() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    stop_internal();
}

void RtcpController::stop_internal() {
    // Makes a second stop harmless: the destructor also comes here after an explicit Stop.
    if (!m_rtcpTimer && !m_packetLossTimer && !m_adapter) {
        return;
    }
    m_category.Debug("Stopping RTCP controller");
    m_rtcpTimer.reset();
    {
        std::lock_guard lock(m_packetLossTimerMutex);
        // Under the mutex, so that a thread queuing a loss report sees either a live timer or
        // null. Its report then stays queued for a later Start or the destructor.
        m_packetLossTimer.reset();
    }
    // The next run begins with zero counters for each source, instead of computing loss across the
    // pause.
    m_previousReception.clear();
    if (m_adapter) {
        m_adapter->stop();
        m_adapter.reset();
    }
    m_transmitLoss.clear();
}

void RtcpController::allow_bandwidth_adaptation(bool allow) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Adaptation can be switched only on a Microsoft adapter; with another kind, or none, the call
    // has no effect.
    if (!m_adapter || m_adapter->kind() != adapter_kind::microsoft) {
        return;
    }
    if (allow) {
        m_category.Trace("Allowing bandwidth adaptation");
        // Permission is set before the adapter starts, and in the other branch withdrawn after it
        // has stopped. Without a report timer the controller is not running, so the permission is
        // stored and nothing starts.
        m_adapter->set_adaptation_allowed(true);
        if (m_rtcpTimer) {
            m_adapter->start(m_rtcpTimer->get_loop());
        }
    } else {
        m_category.Trace("Disallowing bandwidth adaptation");
        m_adapter->stop();
        m_adapter->set_adaptation_allowed(false);
    }
}

void RtcpController::SetTransmitBitrate(unsigned kbps) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Debug("Configuring tx bitrate to %u kbps", kbps);
    m_transmitBitrate = kbps * 1000;
}

void RtcpController::SetReceiveBitrate(unsigned kbps) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Debug("Configuring rx bitrate to %u kbps", kbps);
    std::uint32_t value = kbps * 1000;
    // A cap of 0 means no cap. With a cap of 2,000,000 bit/s, a request for 3000 kbps is stored as
    // 2,000,000.
    if (m_maxReceiveBitrate != 0 && m_maxReceiveBitrate < value) {
        m_category.Trace("Receive bitrate is constrained further due to bitrate policy cap");
        value = m_maxReceiveBitrate;
    }
    m_receiveBitrate = value;
}

void RtcpController::SetMaximumReceiveBitrate(unsigned kbps) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Debug("Constraining receive bitrate to %u kbps", kbps);
    m_maxReceiveBitrate = kbps * 1000;
    // Lowers a rate already in force. Raising or removing the cap later does not bring the old
    // rate back; that takes another SetReceiveBitrate.
    if (m_maxReceiveBitrate != 0 && m_maxReceiveBitrate < m_receiveBitrate) {
        m_receiveBitrate = m_maxReceiveBitrate;
    }
}

void RtcpController::SetEndpointURL(const std::string& url) {
    // A one-place mailbox, free of the sequence check: the new string replaces one not yet
    // collected, and whoever exchanges a pointer out owns and deletes it. take_pending_url
    // collects it when the next SDES is built.
    delete m_pendingUrl.exchange(new std::string(url), std::memory_order_acq_rel);
}

void RtcpController::take_pending_url() {
    if (std::string* url = m_pendingUrl.exchange(nullptr, std::memory_order_acq_rel)) {
        m_endpointUrl = std::move(*url);
        delete url;
    }
}

// --- adapters ---

void RtcpController::create_bandwidth_management_adapter() {
    const std::uint32_t f = get_feedback_type();
    std::unique_ptr<BandwidthManagementAdapter> made;
    // The source and X-ART bits lead to the Microsoft adapter for any stream. X-PLI alone does
    // not: 0x80 goes to the branch below and gives an AVPF adapter if the input is video, while
    // 0x180 contains 0x100 and ends here.
    if ((f & (kFeedbackSrc | kFeedbackXArt)) != 0 ||
        (f & (kFeedbackSrc | kFeedbackXPli)) == (kFeedbackSrc | kFeedbackXPli)) {
        if (m_adapterFactory) {
            made = m_adapterFactory(*this, adapter_kind::microsoft);
        }
    } else if (f != 0 && m_input != nullptr &&
               (m_input->get_stream_type() == MEDIA_STREAM_VIDEO ||
                m_input->get_stream_type() == MEDIA_STREAM_SECONDARY_VIDEO) &&
               !(m_adapter && m_adapter->kind() == adapter_kind::avpf)) {
        if (m_adapterFactory) {
            made = m_adapterFactory(*this, adapter_kind::avpf);
        }
    }
    // With no factory, no match or a null result, the present adapter stays. The parser is set up
    // in each case, because it depends on the adapter's kind.
    if (made) {
        m_adapter = std::move(made);
    }
    setup_rtcp_profile_extension_parser();
}

void RtcpController::setup_rtcp_profile_extension_parser() {
    if (m_transceiver == nullptr) {
        return;
    }
    // Has to run after each change of adapter, or the transceiver would parse profile extensions
    // for the previous kind.
    const bool microsoft = m_adapter && m_adapter->kind() == adapter_kind::microsoft;
    m_transceiver->parser().SetProfileExtensionParser(
        microsoft ? &LyncRtcpExtensionParser::GetInstance() : nullptr);
}

// Replaces the adapter without looking at its kind; the callers check that it is not a Microsoft
// one already. The old adapter is destroyed here, so no reference to it may be held across the
// call.
void RtcpController::switch_to_microsoft_adapter() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_adapterFactory) {
        return;
    }
    std::unique_ptr<BandwidthManagementAdapter> made =
        m_adapterFactory(*this, adapter_kind::microsoft);
    if (!made) {
        return;
    }
    m_adapter = std::move(made);
    setup_rtcp_profile_extension_parser();
    // A controller that is not running gets the adapter unstarted.
    if (m_rtcpTimer && m_rtcpTimer->is_started()) {
        m_adapter->start(m_rtcpTimer->get_loop());
    }
}

// --- report timing ---

RtcpController::duration RtcpController::get_minimum_send_interval() const {
    const std::uint32_t k = m_transmitBitrate / 1000;
    duration m = 500ms;
    if (k != 0) {
        // The 360 / kbps rule of RFC 3550, kept between 0.5 and 5 s: 100 kbps gives 3.6 s, 50 kbps
        // would give 7.2 s and is cut to 5 s, and 720 kbps or more gives 500 ms. A rate below 1000
        // bit/s leaves k at 0 and skips the division.
        const double seconds = 360.0 / k;
        m = duration(static_cast<std::int64_t>(seconds * 1e9));
        m = std::clamp<duration>(m, 500ms, 5s);
    }
    if (m_adapter) {
        m_adapter->on_minimum_send_interval(m);
    }
    m_category.Trace("Minimum RTCP interval: %u ms", Ms(m));
    return m;
}

RtcpController::duration RtcpController::get_maximum_send_interval() const {
    // Without an adapter this stays at 500 ms and can lie below the minimum; next_send_interval
    // copes with that.
    duration m = 500ms;
    if (m_adapter) {
        m_adapter->on_maximum_send_interval(m);
    }
    m_category.Trace("Maximum RTCP interval: %u ms", Ms(m));
    return m;
}

RtcpController::duration RtcpController::next_send_interval(duration minimum, duration maximum,
                                                            std::uint32_t r) {
    const duration span = maximum - minimum;
    // Equal bounds, to within a millisecond, would make the width 0 and the modulo below
    // undefined.
    if (span < 1ms && span > -1ms) {
        return minimum;
    }
    const std::int64_t s = std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
    // The spread is the distance between the bounds, added on top of the minimum even if the
    // maximum is smaller. With 3600 ms, 500 ms and r = 7000, the width is 3100, the remainder 800
    // and the result 4400 ms.
    const std::uint64_t width = static_cast<std::uint64_t>(s < 0 ? -s : s);
    return minimum + std::chrono::milliseconds(r % width);
}

void RtcpController::on_rtcp_timer_expired() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto now = EngineClock::now();
    // Set before the report goes out, so that an expire_timer_asap call made during it measures
    // from this expiry.
    m_rtcpTimer->last_report = now;
    m_category.Trace("on_rtcp_timer_expired");
    if (m_adapter) {
        m_adapter->on_rtcp_timer_expired();
    } else {
        create_and_send_report();
    }
    if (!m_rtcpTimer) {
        return;  // stopped by what the report reached
    }
    log_counters(now);
    // The bounds are computed after the report, so a bitrate or adapter changed on the way already
    // counts.
    const duration next = next_send_interval(
        get_minimum_send_interval(), get_maximum_send_interval(), zor::base::Random::strong_32());
    m_category.Trace("expire asap in %d ms", static_cast<int>(Ms(next)));
    m_rtcpTimer->expires_from_now(next);
}

void RtcpController::expire_timer_asap() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Moves the next report forward, never back, and keeps the minimum distance from the last one.
    // With a report at 10 s, a minimum of 500 ms and expiry at 12 s, a call at 10.2 s moves it to
    // 10.5 s; a call at 11 s yields a time already past.
    if (!m_rtcpTimer || !m_rtcpTimer->is_started()) {
        return;
    }
    const auto when = m_rtcpTimer->last_report + get_minimum_send_interval();
    if (when < m_rtcpTimer->get_expiration_time()) {
        m_category.Trace("expire asap in %d ms",
                         static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              when - EngineClock::now())
                                              .count()));
        m_rtcpTimer->expires_at(when);
    }
}

void RtcpController::log_counters(EngineClock::time_point now) {
    if (!m_counters.enabled || now - m_counters.period_start < kCounterPeriod) {
        return;
    }
    // At least 5 after the check above, so the divisions are sound. 50 packets in 5.9 s are logged
    // as 10 pps.
    const auto seconds = static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::seconds>(now - m_counters.period_start).count());
    m_category.Debug("incoming packets: %u (%u pps), outgoing packets: %u (%u pps)",
                     m_counters.rtcp_in, m_counters.rtcp_in / seconds, m_counters.rtcp_out,
                     m_counters.rtcp_out / seconds);
    m_category.Debug("incoming nack packets: %u, outgoing nack packets: %u", m_counters.nack_in,
                     m_counters.nack_out);
    m_category.Debug("incoming fir packets: %u, outgoing fir packets: %u", m_counters.fir_in,
                     m_counters.fir_out);
    m_counters = packet_counters{true, now};
}

// --- building reports ---

void RtcpController::create_and_send_report() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::vector<std::unique_ptr<RRPacket>> extra;
    std::unique_ptr<ReceiversPacket> report = create_report(true, extra);
    // Null means there is no output, and then nothing is sent. Otherwise the report has to lead
    // the compound, with the overflow RRs behind it.
    if (!report) {
        return;
    }
    CompoundPacket compound(m_packetCategory, 0);
    compound.Append(std::move(report));
    for (auto& rr : extra) {
        compound.Append(std::move(rr));
    }
    if (std::unique_ptr<SDESPacket> sdes = create_source_descriptor()) {
        compound.Append(std::move(sdes));
    }
    send_rtcp_packet(compound);
}

// Builds the leading report. A regular one is an SR if media was sent since the last SR, otherwise
// an RR; NACK compounds pass false and leave the SR history untouched. The adapter is shown this
// packet, not the RRs in extra.
std::unique_ptr<ReceiversPacket> RtcpController::create_report(
    bool regular, std::vector<std::unique_ptr<RRPacket>>& extra) {
    if (!m_output) {
        return nullptr;
    }
    std::unique_ptr<ReceiversPacket> report;
    if (regular) {
        report = create_sender_report(false);
    }
    if (!report) {
        report = std::make_unique<RRPacket>(m_output->get_active_ssrc());
    }
    create_receiver_report(*report, extra);
    if (m_adapter) {
        m_adapter->OnReportCreated(*report);
    }
    return report;
}

std::unique_ptr<ReceiversPacket> RtcpController::create_sender_report(bool force) {
    if (!m_output) {
        return nullptr;
    }
    TransmissionStats stats;
    m_output->QueryTransmissionStatistics(&stats);
    if (stats.empty) {
        return nullptr;
    }
    // An unchanged packet count for the same SSRC means nothing new to tell, and the caller falls
    // back to an RR. force skips this comparison, though not the test for empty statistics.
    if (!force && !m_lastSender.empty && stats.ssrc == m_lastSender.ssrc &&
        stats.packet_count == m_lastSender.packet_count) {
        return nullptr;
    }
    auto sr = std::make_unique<SRPacket>();
    sr->SetSender(stats);
    m_lastSrSent = stats.ntp_timestamp;
    m_lastSender = stats;
    // The history is a ring. The peer echoes the compact timestamp as last_sr, and
    // OnIncomingReceiverReport looks it up here to get the local send time for the round trip.
    const std::uint32_t index = m_srCount % kSrHistory;
    ++m_srCount;
    m_srHistory[index].compact_ntp = Compact(stats.ntp_timestamp);
    m_srHistory[index].sent = NtpTime::HighResolutionNow();
    m_category.Trace("saved SR timestamp [%u]: %u", index, m_srHistory[index].compact_ntp);
    return sr;
}

void RtcpController::create_receiver_report(ReceiversPacket& report,
                                            std::vector<std::unique_ptr<RRPacket>>& extra) {
    if (m_input == nullptr) {
        return;
    }
    std::map<std::uint32_t, reception_stats> fresh;
    m_input->query_reception_statistics(fresh);
    const std::uint32_t lsr = Compact(m_lastSrReceived);
    std::uint32_t dlsr = 0;
    if (!(m_lastSrArrival == NtpTime::ZERO_TIME)) {
        // Time since the last SR arrived, in 1/65536 s: 2.5 s gives 163840. The trace below turns
        // it back: 0x8000 * 1000 >> 16 is 500, plus 2 * 1000 makes 2500 ms.
        dlsr = Compact(NtpTime::HighResolutionNow() - m_lastSrArrival);
    }
    ReceiversPacket* target = &report;
    for (const auto& [ssrc, current] : fresh) {
        // Zero counters for a new source or a restarted stream.
        reception_stats previous;
        if (!current.new_stream) {
            const auto it = m_previousReception.find(ssrc);
            if (it != m_previousReception.end()) {
                previous = it->second;
            }
        }
        // Signed: a peer's counters may go back (a restarted stream).
        const std::int64_t dl = static_cast<std::int64_t>(current.cumulative_lost) -
                                static_cast<std::int64_t>(previous.cumulative_lost);
        const std::int64_t de = static_cast<std::int64_t>(current.received_packets) -
                                static_cast<std::int64_t>(previous.received_packets) + dl;
        std::uint32_t fraction = 0;
        // Lost over expected packets since the last report, in 1/256. From 100 lost and 1000
        // received to 110 and 1190, dl is 10, de is 200 and the fraction 12. A total loss would
        // give 256, so it is capped to fit 8 bits; duplicates can make dl negative, which counts
        // as no loss.
        if (de > 0 && dl > 0) {
            fraction = static_cast<std::uint32_t>(std::min<std::int64_t>(dl * 256 / de, 255));
        }
        // The mask keeps the total within the positive range of the signed 24-bit field on the
        // wire.
        auto block = std::make_unique<ReceiverInfo>(
            ssrc, fraction, current.cumulative_lost & 0x7FFFFF, current.extended_highest_sequence,
            current.jitter, lsr, dlsr);
        m_category.Trace(
            "created RR for ssrc: %u, last SR time: %u, delay SR time: %u (%u ms)", ssrc, lsr, dlsr,
            static_cast<unsigned>(((dlsr & 0xFFFF) * 1000 >> 16) + (dlsr >> 16) * 1000));
        // A full packet sends further blocks to a new RR. target points at the packet itself, so
        // growth of the vector does not disturb it.
        if (target->report_count >= kMaxReportBlocks) {
            extra.push_back(std::make_unique<RRPacket>(m_output ? m_output->get_active_ssrc() : 0));
            target = extra.back().get();
        }
        target->AddReceiver(std::move(block));
    }
    // The next report, regular or for a NACK, measures from here. A source missing from this query
    // is forgotten and begins again from zero counters.
    m_previousReception = std::move(fresh);
}

std::unique_ptr<SDESPacket> RtcpController::create_source_descriptor() {
    // Collects a URL set since the last SDES. While there is none, regular reports go out without
    // an SDES and NACKs are not sent at all.
    take_pending_url();
    if (m_endpointUrl.empty()) {
        return nullptr;
    }
    auto sdes = std::make_unique<SDESPacket>();
    SDESPacket::Chunk chunk(m_output ? m_output->get_active_ssrc() : 0);
    chunk.items.emplace_back(SDESPacket::CNAME, m_endpointUrl);
    sdes->chunks.push_back(std::move(chunk));
    if (m_adapter) {
        m_adapter->OnSDESPacketCreated(*sdes);
    }
    return sdes;
}

void RtcpController::send_rtcp_packet(const RtcpPacket& packet) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::uint32_t n = packet.Length();
    // The buffer grows but does not shrink, and keeps 32 bytes beyond the packet. The 900 bytes
    // reserved in the constructor cover packets up to 868 bytes without a reallocation.
    if (m_sendBuffer.size() < n + 32) {
        m_sendBuffer.resize(n + 32, 0);
    }
    packet.Fill(m_sendBuffer.data());
    if (m_transceiver == nullptr) {
        m_category.Warn("RTCP packet is skipped, because RTCPTransceiver isn't set");
        return;
    }
    const auto* control = dynamic_cast<const ControlPacket*>(&packet);
    const auto* compound = dynamic_cast<const CompoundPacket*>(&packet);
    const char* type = control != nullptr ? control->TypeStr()
                       : compound != nullptr && compound->First() != nullptr
                           ? compound->First()->TypeStr()
                           : "compound";
    m_category.Trace("sending rtcp packet: %s, length: %u", type, n);
    const Error result = m_transceiver->sendRTCPData(m_sendBuffer.data(), n);
    // A dropped datagram is counted and logged by the transceiver; the next
    // report goes out as planned.
    if (result != Error::Success && result != Error::DatagramDropped) {
        m_category.Error("Unable to send RTCP packet, error code %u",
                         static_cast<unsigned>(result));
    }
    // Counts attempts, including those that ended in an error or a dropped datagram; packets
    // skipped for want of a transceiver returned earlier.
    ++m_counters.rtcp_out;
}

// --- bitrates ---

std::uint32_t RtcpController::get_immediate_transmit_bitrate() const {
    return (m_output ? m_output->get_immediate_bitrate() : 0) +
           (m_transceiver != nullptr ? m_transceiver->get_send_bitrate() : 0);
}

std::uint32_t RtcpController::GetLastRequestBitrate() const {
    return m_adapter ? m_adapter->get_last_request_bitrate() : 0;
}

void RtcpController::OnTmmbrRequest(unsigned bitrate) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Needs both a listener and an adapter, whose bitrate_info carries the value.
    // m_lastRequestedBitrate changes after the callback, so the listener still finds the previous
    // one there.
    if (m_feedback != nullptr && m_adapter) {
        m_adapter->bitrate_info().bitrate = bitrate;
        m_feedback->OnTmmbrRequest(m_adapter->bitrate_info());
        m_lastRequestedBitrate = bitrate;
    }
}

void RtcpController::OnEstimatedBandwidth(unsigned bitrate) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_feedback != nullptr && m_adapter) {
        m_adapter->bitrate_info().bitrate = bitrate;
        m_feedback->OnEstimatedBandwidth(m_adapter->bitrate_info());
        m_lastRequestedBitrate = bitrate;
    }
}

bool RtcpController::is_our_ssrc(std::uint32_t ssrc) const {
    // False without an output, which lets a caller use m_output once this has returned true.
    return m_output && m_output->is_active_ssrc(ssrc);
}

}  // namespace zor::medialib
