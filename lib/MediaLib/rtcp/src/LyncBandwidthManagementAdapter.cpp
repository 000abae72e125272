/*
 * Measures the bandwidth of an RTCP session by probing and adapts video bitrates to it. The timer
 * sends plain reports or probes; a probe is a sender report followed at once by a padded compound
 * and, if the peer supports it, a train of padded packets. On reception the bare sender report
 * starts the clock, and the compound or the last train packet stops it, giving a sample for
 * m_estimator. That estimate is returned to the peer in report extensions and shapes the source
 * requests sent to it. start() must come first, as it binds the sequence that the handlers check
 * and resets the probe state.
 */
#include "zor/medialib/LyncBandwidthManagementAdapter.h"

#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/BandwidthEstimator.h"
#include "zor/medialib/CompoundPacket.h"
#include "zor/medialib/LyncRtcpExtension.h"
#include "zor/medialib/MSVideoSourceRequestHandler.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/ResolutionPolicy.h"
#include "zor/medialib/RtcpPacket.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/SettingKeys.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace zor::medialib {

using Adapter = RtcpController::LyncBandwidthManagementAdapter;

namespace {

std::string CategoryName(const std::string& name) {
    using zor::log::Category;
    return Category::concat(
        Category::concat(Category::concat("medialib.rtcpcontroller", ".bandwidthmanagement"),
                         ".lync"),
        name);
}

// Gives the first extension whose Type() equals Kind::kType, or null if there is none. The static
// cast relies on a type value belonging to one class only.
template <class Kind>
std::shared_ptr<Kind> FirstOf(LyncRtcpExtensionList& list) {
    for (const auto& e : list.extensions) {
        if (e && e->Type() == Kind::kType) {
            return std::static_pointer_cast<Kind>(e);
        }
    }
    return nullptr;
}

}  // namespace

Adapter::LyncBandwidthManagementAdapter(RtcpController& controller, const std::string& name)
    : BandwidthManagementAdapter(controller),
      m_lyncCategory(zor::log::Category::GetInstance(CategoryName(name))),
      m_manager(controller.category()),
      m_mediaQuality(std::make_unique<LyncMediaQualityAdapter>(*this)) {}

// A peer is recognised by a single PRIV item with the media quality prefix, in whichever chunk it
// appears.
bool Adapter::IsLync(const SDESPacket& packet) {
    for (const auto& chunk : packet.chunks) {
        for (const auto& item : chunk.items) {
            if (item.type == SDESPacket::PRIV && item.prefix == LyncPRIVMediaQuality::kPrivPrefix) {
                return true;
            }
        }
    }
    return false;
}

void Adapter::OnSDESPacketCreated(SDESPacket& packet) {
    if (m_adaptationAllowed) {
        m_mediaQuality->OnSDESPacketCreated(packet);
    }
}

Adapter::LyncMediaQualityAdapter::LyncMediaQualityAdapter(LyncBandwidthManagementAdapter& owner)
    : m_owner(owner), m_category(zor::log::Category::GetInstance("LyncMediaQualityAdapter")) {}

// Turns the current estimates into quality flags and adds them as a PRIV item to the last chunk.
// m_quality lives across calls and flags are only raised here, so one that was set is still
// reported after the bandwidth has dropped.
void Adapter::LyncMediaQualityAdapter::OnSDESPacketCreated(SDESPacket& packet) {
    constexpr std::int32_t kGoodNetwork = 64000;
    using Q = LyncPRIVMediaQuality;
    const bool peerGood = m_owner.m_peerEstimatedBandwidth > kGoodNetwork;
    if (peerGood) {
        m_quality.set(Q::QB_RECEIVE_NETWORK, true);
    }
    if (m_owner.m_estimator.getEstimate() > kGoodNetwork) {
        m_quality.set(Q::QB_SEND_NETWORK | Q::QB_NETWORK_BANDWIDTH, true);
        // The latency flag needs both directions above the threshold: the peer's estimate and our
        // own.
        if (peerGood) {
            m_quality.set(Q::QB_NETWORK_LATENCY, true);
        }
    }
    const RTPInputBase* input = m_owner.m_controller.rtp_input();
    if (input != nullptr && input->get_stream_type() == MEDIA_STREAM_AUDIO) {
        m_quality.set(0x100 | 0x200 | 0x400 | 0x1000 | 0x2000 | 0x4000 | 0x8000 | 0x10000 |
                          0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x1000000,
                      true);
    }
    // back() on an empty chunk list would be undefined behaviour. The flags gathered above are
    // kept for the next packet.
    if (packet.chunks.empty()) {
        return;
    }
    packet.chunks.back().items.emplace_back(SDESPacket::PRIV, m_quality.toString(),
                                            LyncPRIVMediaQuality::kPrivPrefix);
}

void Adapter::LyncMediaQualityAdapter::OnSDESPacketReceived(const SDESPacket& packet) {
    for (const auto& chunk : packet.chunks) {
        for (const auto& item : chunk.items) {
            if (item.type != SDESPacket::PRIV || item.prefix != LyncPRIVMediaQuality::kPrivPrefix) {
                continue;
            }
            try {
                const LyncPRIVMediaQuality q = LyncPRIVMediaQuality::parse(item.text);
                // Parsing comes before this check, so a malformed item is warned about even when
                // tracing is off.
                if (!m_category.IsEnabledFor(zor::log::Priority::Trace)) {
                    continue;
                }
                // Visits the 32 single-bit masks; shifting the top bit out gives 0, which ends the
                // loop.
                for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
                    const char* name = LyncPRIVMediaQuality::BitName(bit);
                    if (name != nullptr && q.isKnownQuality(bit)) {
                        m_category.Trace("RTCP MS-EVT PRIV: %s = %s", name,
                                         q.quality(bit) ? "good" : "bad");
                    }
                }
            } catch (const std::invalid_argument& e) {
                // The catch sits inside the item loop, so one malformed item does not keep the
                // following ones from being read.
                m_category.Warn("Parsing of PRIV for Media Quality is failed: %s", e.what());
            }
        }
    }
}

Adapter::~LyncBandwidthManagementAdapter() {
    // The destructor body runs before members are destroyed, so the flag changes while they all
    // still exist.
    m_safety.SetNotAlive();
}

const char* Adapter::GetOperationModeStr(OperationMode mode) {
    switch (mode) {
        case NORMAL:
            return "NORMAL";
        case PACKET_PAIR_FAST:
            return "PACKET_PAIR_FAST";
        case PACKET_TRAIN_FAST:
            return "PACKET_TRAIN_FAST";
    }
    return "UNKNOWN";
}

// A real change asks the controller to expire its timer soon, so the new mode's probing pace
// applies without waiting out the old interval. Setting the current mode again does nothing, which
// keeps repeated calls from hastening the timer.
void Adapter::SetOperationMode(OperationMode mode) {
    if (mode == m_mode) {
        return;
    }
    m_mode = mode;
    m_lyncCategory.Trace("Bandwidth probing mode set: %s", GetOperationModeStr(mode));
    m_controller.expire_timer_asap();
}

bool Adapter::is_video() const {
    const RTPInputBase* input = m_controller.rtp_input();
    return input != nullptr && (input->get_stream_type() == MEDIA_STREAM_VIDEO ||
                                input->get_stream_type() == MEDIA_STREAM_SECONDARY_VIDEO);
}

void Adapter::start(boost::asio::io_context& loop) {
    // The binding has to precede the check below; the timer and packet handlers later check
    // against the same sequence.
    m_sequence.Bind(&loop);
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // A default time_point means "not yet" throughout this class: no probe running, no measurement
    // pending, no probe sent, no train measured.
    m_probeStart = m_measurementTime = m_lastProbeSent = m_lastTrainMeasurement = {};
    m_probeOctets = m_pairsSent = m_trainsSent = m_expectedTrainIndex = 0;
    m_pairMeasured = m_newMeasurement = false;
    m_estimator.reset();
    m_appliedRequestBitrate = 0;
    // Source requests are used only for video, and only when at least one of the two feedback
    // types is enabled.
    if (is_video() && (m_controller.get_feedback_type() & (kFeedbackSrc | kFeedbackXArt)) != 0) {
        m_manager.enable();
        if (m_handler != nullptr) {
            m_handler->set_source_requests_enabled(true);
        }
        if (const std::uint32_t receive = m_controller.get_receive_bitrate(); receive != 0) {
            // Rates in this class are in bits per second while the manager is given thousands:
            // 1500000 is passed as 1500.
            m_manager.set_max_bitrate(receive / 1000);
        }
    }
    m_receiverSideLimit = 0;
    m_policyServerBandwidth = 0;
    m_turnServerBandwidth = 0;
    m_peerInboundBandwidth = 0;
    m_peerEstimatedBandwidth = 0;
    // Set before the mode change below, since that can hasten the timer, and the timer handler
    // sends plain reports while this flag is false.
    m_adaptationAllowed = true;
    SetOperationMode(PACKET_PAIR_FAST);
}

// Only switches the source requests off. The estimator, the probe counters and the limits received
// from the peer stay as they are until the next start().
void Adapter::stop() {
    if (m_handler != nullptr) {
        m_handler->set_source_requests_enabled(false);
    }
}

// In NORMAL mode the interval handed in by the caller is left unchanged.
void Adapter::on_minimum_send_interval(duration& interval) {
    if (m_mode == PACKET_PAIR_FAST) {
        interval = kPairFastInterval;
    } else if (m_mode == PACKET_TRAIN_FAST) {
        interval = kTrainFastInterval;
    }
}

// Decides at each tick between a plain report and a probe. Source requests are handled first and
// do not depend on m_adaptationAllowed.
void Adapter::on_rtcp_timer_expired() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    using namespace std::chrono_literals;
    if (m_manager.is_enabled()) {
        send_source_requests();
    }
    if (!m_adaptationAllowed) {
        m_controller.create_and_send_report();
        return;
    }
    const bool never = m_lastProbeSent == clock::time_point{};
    const auto since = clock::now() - m_lastProbeSent;
    bool probe = false;
    bool train = false;
    // Trains need a peer that has announced support and the end of the pair phase. The thresholds
    // lie 50 ms below 0.5, 1 and 6 seconds, so a tick that comes slightly early on such a period
    // still triggers the probe.
    if (m_peerSupportsTrains && m_mode != PACKET_PAIR_FAST) {
        train = probe = never || (m_mode == PACKET_TRAIN_FAST && since > 950ms) ||
                        (m_mode == NORMAL && since > 5950ms);
    } else {
        probe = never || (m_mode == PACKET_PAIR_FAST && since > 450ms) || since > 5950ms;
    }
    if (!probe) {
        m_controller.create_and_send_report();
        return;
    }
    create_and_send_bandwidth_probe(train);
    // A train probe also sends a pair and so counts twice: four pairs followed by three train
    // probes make 7 + 3 = 10, and fast probing ends.
    if (m_mode != NORMAL && m_pairsSent + m_trainsSent >= 10) {
        SetOperationMode(NORMAL);
    }
}

// Recomputes the allowed bitrate range, moves the requested bitrate if it is due, hands the
// settings to the handler and then sends the request if that is permitted.
void Adapter::send_source_requests() {
    using namespace std::chrono_literals;
    const bool filled = m_estimator.isFilledQueue();
    const double age =
        m_appliedRequestBitrate != 0
            ? std::chrono::duration<double>(clock::now() - m_appliedRequestTime).count()
            : 0.0;
    std::uint32_t low = 0;
    std::uint32_t mid = 0;
    std::uint32_t high = 0;
    calc_bitrate_limits(filled, low, mid, high);
    const std::uint32_t applied = m_appliedRequestBitrate;
    // Lowering is immediate and raising is slow. With low 600000 and high 750000, an applied
    // 800000 changes at once, 300000 (under 2/3 of low) changes after 5.95 s if the estimator is
    // filled, and 500000 changes only after 17.85 s.
    const bool due = applied == 0 || applied > high ||
                     (age > 5.95 && applied < 2 * low / 3 && filled) ||
                     (age > 17.85 && applied < low);
    m_manager.set_bitrate(due ? mid / 1000 : m_manager.bitrate());
    m_manager.set_losses_level(m_receiveLoss.get_level());
    const RTPInputBase* input = m_controller.rtp_input();
    // The active media itself belongs to the clock thread; its codec word is
    // read whole here.
    if (const std::uint16_t codec = input != nullptr ? input->get_active_codec() : 0x00FF;
        (codec & 0x80) == 0) {
        // The high byte of the word is the payload class and the low byte the codec: 0x017A gives
        // class 1 and codec 122. The 0x00FF used when there is no input has bit 0x80 set, so the
        // manager then keeps its previous codec.
        m_manager.set_active_codec(static_cast<std::uint8_t>(codec & 0xFF),
                                   static_cast<PayloadClass>(codec >> 8));
    }
    if (m_handler == nullptr) {
        return;
    }
    std::optional<zor::mediadescription::VideoResolution> renderer;
    if (const zor::base::SettingsIO* test = m_controller.bandwidth_test_settings()) {
        const int w = test->ReadInt(settingkeys::BANDWIDTH_TEST_RENDERER_WIDTH, 0, 3840, 0);
        const int h = test->ReadInt(settingkeys::BANDWIDTH_TEST_RENDERER_HEIGHT, 0, 2160, 0);
        // The test renderer size takes effect only when both dimensions are set; otherwise
        // renderer stays empty.
        if (w != 0 && h != 0) {
            renderer = zor::mediadescription::VideoResolution(static_cast<std::uint32_t>(w),
                                                              static_cast<std::uint32_t>(h));
        }
    }
    // Comes before the permission check, so the handler receives the current settings even when no
    // request may be sent now.
    m_handler->transfer_to(m_manager, renderer);
    if (!m_handler->source_requests_may_be_sent() || input == nullptr ||
        !m_controller.rtp_output()) {
        return;
    }
    const std::uint32_t counter = m_manager.request_counter();
    const bool sent = m_manager.send_updates(
        m_controller.rtp_output()->get_active_ssrc(), input->get_media_ptypes(),
        [this](const RtcpPacket& packet) { m_controller.send_rtcp_packet(packet); });
    // The rate and its time are recorded only when a request went out and the counter moved.
    // Otherwise the age used for the next decision would restart without a new request.
    if (sent && m_manager.request_counter() != counter) {
        m_appliedRequestBitrate = m_manager.bitrate() * 1000;
        m_appliedRequestTime = clock::now();
    }
}

// Takes the lowest known limit and subtracts what is being sent now. A zero cap means not
// announced and is skipped. With a transmit rate of 2000000, a receiver limit of 800000 and 500000
// being sent, 300000 is left; at or over the limit the result is 0 rather than an unsigned
// wraparound.
std::uint32_t Adapter::GetAvailableRtcpBandwidth() const {
    std::uint32_t limit = m_controller.get_transmit_bitrate();
    if (m_peerEstimatedBandwidth > 0) {
        limit = std::min(limit, static_cast<std::uint32_t>(m_peerEstimatedBandwidth));
    }
    for (const std::uint32_t cap :
         {m_turnServerBandwidth, m_receiverSideLimit, m_peerInboundBandwidth}) {
        if (cap != 0 && cap <= limit) {
            limit = cap;
        }
    }
    const std::uint32_t sending = m_controller.get_immediate_transmit_bitrate();
    return sending >= limit ? 0 : limit - sending;
}

// Derives the video bitrates that fit into 65, 72 and 80 percent of a base bandwidth. The base is
// the measured estimate if use_estimate is set, otherwise the configured receive bitrate or a
// value derived from the codec's initial resolution.
void Adapter::calc_bitrate_limits(bool use_estimate, std::uint32_t& low, std::uint32_t& mid,
                                  std::uint32_t& high) {
    std::uint32_t base = 0;
    if (use_estimate) {
        // A negative estimate would turn into a huge unsigned value.
        base = static_cast<std::uint32_t>(std::max(0, m_estimator.getEstimate()));
    } else {
        base = m_controller.get_receive_bitrate();
        if (base == 0 || m_appliedRequestBitrate == 0) {
            PayloadClass cls = PayloadClass::H264;
            const RTPInputBase* input = m_controller.rtp_input();
            if (const std::uint16_t codec = input != nullptr ? input->get_active_codec() : 0x00FF;
                (codec & 0x80) == 0) {
                cls = static_cast<PayloadClass>(codec >> 8);
            }
            std::uint32_t v = 0;
            if (auto policy = codec_resolution_policy(cls, nullptr, AspectRatio::R16_9)) {
                const auto r = policy->initial_resolution();
                v = codec_resolution_bitrate(cls, r.width, r.height, 15);
            }
            const std::uint32_t hi =
                BandwidthEstimator::get_bandwidth_from_video_dual_bitrate(v, 80);
            const std::uint32_t lo =
                BandwidthEstimator::get_bandwidth_from_video_dual_bitrate(v, 65);
            const std::uint32_t receive = m_controller.get_receive_bitrate();
            // Before the first request the base is the midpoint of the two bandwidths, capped by
            // the receive bitrate. With no receive bitrate it is 0, and all three results then
            // fall to kMinimumVideoBitrate.
            base = receive != 0 ? std::min<std::uint32_t>((hi + lo) / 2, receive) : 0;
        }
    }
    low = calc_input_bitrate(base, 65);
    high = calc_input_bitrate(base, 80);
    mid = calc_input_bitrate(base, 72);
    // Traced only when the applied rate lies outside the range, so a settled session does not log
    // this at every tick.
    if (m_appliedRequestBitrate < low || m_appliedRequestBitrate > high) {
        m_lyncCategory.Trace(
            "current incoming bandwidth %u, loss_rate %u%%, calculated video bitrate %u <= %u <= "
            "%u",
            base, static_cast<unsigned>(m_receiveLoss.get_loss_rate()), low, mid, high);
    }
}

// Sends a bare sender report and directly after it the report compound padded towards
// kProbeOctets, so that the peer can time the distance between them. With train set, kTrainLength
// padded receiver reports follow.
void Adapter::create_and_send_bandwidth_probe(bool train) {
    std::vector<std::unique_ptr<RRPacket>> extra;
    std::unique_ptr<ReceiversPacket> report = m_controller.create_report(true, extra);
    if (!report) {
        return;
    }
    // Taken before the move below: ownership goes to the compound, but the report object stays
    // where it is and still gets its padding through this reference.
    ReceiversPacket& pairReport = *report;
    CompoundPacket compound(zor::log::Category::GetInstance("medialib.rtcp"), 0);
    compound.Append(std::move(report));
    if (std::unique_ptr<SDESPacket> sdes = m_controller.create_source_descriptor()) {
        compound.Append(std::move(sdes));
    }
    std::unique_ptr<ReceiversPacket> sr = m_controller.create_sender_report(true);
    if (!sr) {
        // Without a sender report there is nothing to start the peer's clock, so the compound goes
        // out as an ordinary report. m_lastProbeSent is not touched, and the next tick tries
        // again.
        m_controller.send_rtcp_packet(compound);
        return;
    }
    const auto t0 = clock::now();
    const std::uint32_t ssrc = m_controller.rtp_output()->get_active_ssrc();
    auto list = std::dynamic_pointer_cast<LyncRtcpExtensionList>(pairReport.extension);
    if (!list) {
        list = std::make_shared<LyncRtcpExtensionList>(
            zor::log::Category::GetInstance("medialib.rtcp"));
        pairReport.extension = list;
    }
    auto padding = std::make_shared<LyncRtcpExtensionPadding>();
    list->extensions.push_back(padding);
    // Measured with the padding item already in the list, so whatever the item itself takes up is
    // counted. The remainder is filled in 32-bit words: 1000 missing octets become 250 words. If
    // the compound is already long enough, no padding is added.
    const std::uint32_t length = compound.Length();
    padding->word_count =
        static_cast<std::uint16_t>(length < kProbeOctets ? (kProbeOctets - length) / 4 : 0);
    // The order matters: the receiver starts its clock on the lone sender report and stops it on
    // the compound.
    m_controller.send_rtcp_packet(*sr);
    m_controller.send_rtcp_packet(compound);
    ++m_pairsSent;
    m_lastProbeSent = clock::now();
    m_lyncCategory.Trace("Sent packet pair %u (SSRC %u)", m_pairsSent, ssrc);
    if (!train) {
        return;
    }
    RRPacket rr(ssrc);
    auto trainList =
        std::make_shared<LyncRtcpExtensionList>(zor::log::Category::GetInstance("medialib.rtcp"));
    auto item = std::make_shared<LyncRtcpExtensionPacketTrainPacket>();
    item->ssrc = ssrc;
    item->train_length = kTrainLength;
    auto trainPadding = std::make_shared<LyncRtcpExtensionPadding>();
    trainList->extensions.push_back(item);
    trainList->extensions.push_back(trainPadding);
    rr.extension = trainList;
    const std::uint32_t rrLength = rr.Length();
    trainPadding->word_count =
        static_cast<std::uint16_t>(rrLength < kProbeOctets ? (kProbeOctets - rrLength) / 4 : 0);
    for (std::uint32_t i = 0; i < kTrainLength; ++i) {
        // One packet is reused for the whole train. rr shares item through its extension list, so
        // these assignments change what the next send carries.
        item->packet_index = static_cast<std::uint8_t>(i);
        item->last_packet = i + 1 == kTrainLength;
        // Octets of the train up to and including this packet, without lower-layer headers, which
        // the receiver adds itself. The field has 16 bits, so kTrainLength * kProbeOctets must
        // stay below 65536.
        item->cumulative_octets = static_cast<std::uint16_t>((i + 1) * kProbeOctets);
        m_controller.send_rtcp_packet(rr);
    }
    ++m_trainsSent;
    // Moves the probe time back to before the pair, so the wait for the next probe counts from the
    // start of this one and not from the end of the train.
    m_lastProbeSent = t0;
    m_lyncCategory.Trace("Sent packet train %u (SSRC %u)", m_trainsSent, ssrc);
}

// Follows a probe across datagrams: a bare sender report starts it, the next report closes the
// pair, and train packets with consecutive indices close the train. An empty datagram, or one that
// does not begin with a report, abandons it.
void Adapter::OnRtcpPacket(const CompoundPacket* packet) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (packet == nullptr) {
        return;
    }
    auto it = packet->begin();
    const bool empty = it == packet->end();
    if (!empty) {
        const ControlPacket& first = *it;
        const bool alone = std::next(it) == packet->end();
        if (alone && first.packet_type == ControlPacket::SR) {
            const auto& sr = static_cast<const ReceiversPacket&>(first);
            // With no report blocks and no extension, a lone sender report is the first packet of
            // a probe. It restarts the measurement even if an earlier one was still running.
            if (sr.report_count == 0 && !sr.extension) {
                m_lyncCategory.Trace("%s: Bandwidth probing: got probe packet", "OnRtcpPacket");
                m_probeStart = clock::now();
                m_measurementTime = {};
                m_expectedTrainIndex = 0;
                m_probeOctets = 0;
                m_pairMeasured = false;
                return;
            }
        }
    }
    if (m_probeStart == clock::time_point{} || empty) {
        abandon_probe();
        return;
    }
    const ControlPacket& first = *it;
    if (first.packet_type != ControlPacket::SR && first.packet_type != ControlPacket::RR) {
        abandon_probe();
        return;
    }
    const auto& report = static_cast<const ReceiversPacket&>(first);
    std::shared_ptr<LyncRtcpExtensionPacketTrainPacket> trainItem;
    if (auto* list = dynamic_cast<LyncRtcpExtensionList*>(report.extension.get())) {
        trainItem = FirstOf<LyncRtcpExtensionPacketTrainPacket>(*list);
    }
    if (trainItem) {
        // A gap would falsify the octet count and the timing: if index 3 is lost, index 4 meets an
        // expected 3 and the whole probe is dropped.
        if (trainItem->packet_index != m_expectedTrainIndex) {
            abandon_probe();
            return;
        }
        ++m_expectedTrainIndex;
        m_lyncCategory.Trace("%s: Bandwidth probing: got train packet %u", "OnRtcpPacket",
                             m_expectedTrainIndex);
        if (m_expectedTrainIndex < kTrainLength) {
            return;
        }
        // Only the last train packet is timed. Its cumulative count covers the whole train, and
        // one header per train packet is added.
        measure(true, std::uint32_t{trainItem->cumulative_octets} + kTrainLength * kHeaderOctets);
        return;
    }
    // Once the pair is measured, ordinary reports arriving between the train packets neither count
    // nor disturb the train.
    if (m_pairMeasured) {
        return;
    }
    // A datagram below probe size is accepted only while the estimator is empty, where a rough
    // first value is better than none.
    if (packet->DatagramLength() < kProbeOctets && m_estimator.getSize() != 0) {
        abandon_probe();
        return;
    }
    measure(false, packet->DatagramLength() + kHeaderOctets);
}

void Adapter::measure(bool train, std::uint32_t octets) {
    using namespace std::chrono_literals;
    // A time still set means the previous measurement was not consumed; UpdateBandwidthEstimation
    // clears it when it succeeds.
    if (m_measurementTime != clock::time_point{}) {
        abandon_probe();
        return;
    }
    m_measurementTime = clock::now();
    if (m_measurementTime - m_probeStart >= 500ms) {
        abandon_probe();
        return;
    }
    if (!train) {
        m_lyncCategory.Trace("%s: Bandwidth probing: got pair packet", "OnRtcpPacket");
        m_pairMeasured = true;
    }
    // The pair's octets remain in the sum when the train ends, because both are timed from the
    // same m_probeStart.
    m_probeOctets += octets;
    UpdateBandwidthEstimation();
}

void Adapter::UpdateBandwidthEstimation() {
    const bool octets = m_probeOctets != 0;
    const bool measured = m_measurementTime != clock::time_point{};
    const bool started = m_probeStart != clock::time_point{};
    // Equal times would make the divisor below zero.
    const bool ordered = m_measurementTime > m_probeStart;
    if (!octets || !measured || !started || !ordered) {
        m_lyncCategory.Warn("%s error: %d %d %d %d", "UpdateBandwidthEstimation", int{octets},
                            int{measured}, int{started}, int{ordered});
        return;
    }
    const double seconds = std::chrono::duration<double>(m_measurementTime - m_probeStart).count();
    // Octets times 8 over seconds gives bits per second: 2500 octets in 0.0625 s are 320000.
    int bandwidth = static_cast<int>(std::trunc(m_probeOctets * 8.0 / seconds));
    if (const zor::base::SettingsIO* test = m_controller.bandwidth_test_settings()) {
        if (const int forced = test->ReadInt(settingkeys::BANDWIDTH_TEST_VALUE, 0, 100000000, 0);
            forced != 0) {
            bandwidth = forced;
        }
    }
    m_newMeasurement = true;
    if (m_probeOctets < kTrainOctets) {
        m_lyncCategory.Trace("%s: add bandwidth value %d", "UpdateBandwidthEstimation", bandwidth);
        m_estimator.add_value(bandwidth);
    } else {
        if (m_pairMeasured) {
            m_lyncCategory.Trace("%s: update last bandwidth value %d", "UpdateBandwidthEstimation",
                                 bandwidth);
            // The pair of this probe has already added a sample. The train's value covers more
            // data and replaces it, so a probe leaves one sample in the window.
            m_estimator.update_last_value(bandwidth);
        } else {
            m_lyncCategory.Trace("%s: add bandwidth value %d", "UpdateBandwidthEstimation",
                                 bandwidth);
            m_estimator.add_value(bandwidth);
        }
        m_lastTrainMeasurement = m_measurementTime;
    }
    // Lets a train follow the pair within the same probe, since measure() abandons the probe while
    // this is set.
    m_measurementTime = {};
}

void Adapter::report_packet_loss(std::uint32_t ssrc, std::uint64_t mask) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::uint32_t f = m_controller.get_feedback_type();
    const auto& output = m_controller.rtp_output();
    // Without video, a suitable feedback type or an output, the loss is answered with an immediate
    // ordinary report.
    if (!is_video() || (f & (kFeedbackXPli | kFeedbackXArt)) == 0 || !output) {
        m_controller.create_and_send_report();
        return;
    }
    const std::uint32_t sender = output->get_active_ssrc();
    // The id is 16 bits wide and wraps from 65535 to 0.
    const std::uint16_t id = m_xpliRequestId++;
    MSPLIPacket xpli(sender, ssrc, id, mask);
    m_lyncCategory.Debug("outgoing X-PLI[%u]: SSRC=%u SSRCRec=%u Request=0x%llX", unsigned{id},
                         sender, ssrc, static_cast<unsigned long long>(mask));
    m_controller.send_rtcp_packet(xpli);
    ++m_controller.counters().fir_out;
}

// Adds our view of the incoming bandwidth to an outgoing report: the estimate if it is new or
// still fresh, otherwise a code that asks for packet trains or announces support for them.
void Adapter::OnReportCreated(ReceiversPacket& report) {
    auto list = std::dynamic_pointer_cast<LyncRtcpExtensionList>(report.extension);
    if (!list) {
        list = std::make_shared<LyncRtcpExtensionList>(
            zor::log::Category::GetInstance("medialib.rtcp"));
        report.extension = list;
    }
    auto estimate = FirstOf<LyncRtcpExtensionEstimatedBandwidth>(*list);
    if (!estimate) {
        estimate = std::make_shared<LyncRtcpExtensionEstimatedBandwidth>();
        list->extensions.push_back(estimate);
    }
    const RTPInputBase* input = m_controller.rtp_input();
    estimate->ssrc = input != nullptr ? input->get_ssrc_range().first : 0;
    using namespace std::chrono_literals;
    const auto since = clock::now() - m_lastTrainMeasurement;
    // Fresh means a train was measured within 5950 ms, or within 950 ms while the estimator holds
    // fewer than 10 samples.
    const bool stale = m_lastTrainMeasurement == clock::time_point{} ||
                       (since > 950ms && m_estimator.getSize() < 10) || since > 5950ms;
    if (m_newMeasurement || !stale) {
        const bool filled = m_estimator.isFilledQueue();
        const int value = m_estimator.getEstimate();
        estimate->bandwidth = value;
        estimate->confidence_level = filled ? 15 : 0;
        if (m_newMeasurement) {
            const double change =
                value > 0 ? std::abs(double(value) - m_lastReportedEstimate) / value : 0;
            // Logs changes of 25 percent, or of 5 percent below 6 Mbit/s. Small steps add up,
            // because the reference moves only when logged: from 1000000, a value of 1040000 (3.8
            // percent) is silent and 1060000 (5.7 percent) is logged.
            if (value > 0 && (change >= 0.25 || (change >= 0.05 && value <= 5999999))) {
                m_lyncCategory.Info(
                    "Sending Estimated Bandwidth (incoming channel): %d Kbps, confidence level: "
                    "%u, SSRC %u",
                    value / 1000, unsigned{estimate->confidence_level}, estimate->ssrc);
                m_lastReportedEstimate = value;
            }
            m_newMeasurement = false;
        }
    } else if (estimate->ssrc != 0) {
        // No fresh measurement: announce or ask for packet trains.
        if (m_peerSupportsTrains) {
            // The bandwidth field carries a reserved code here instead of a rate. Trains are
            // requested only after the peer has shown that it knows them.
            estimate->bandwidth = kRequestsTrains;
            m_lyncCategory.Trace("Requesting more packet trains (SSRC %u)", estimate->ssrc);
        } else {
            estimate->bandwidth = kSupportsTrains;
        }
    }
    if (const std::uint32_t cap = m_controller.get_maximum_receive_bitrate(); cap != 0) {
        auto policy = std::make_shared<LyncRtcpExtensionPolicyServerBandwidth>();
        policy->bandwidth = cap;
        list->extensions.push_back(policy);
    }
}

void Adapter::OnRtcpPacket(const ControlPacket* packet) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (packet == nullptr) {
        return;
    }
    if (packet->packet_type == ControlPacket::SDES) {
        m_mediaQuality->OnSDESPacketReceived(static_cast<const SDESPacket&>(*packet));
        return;
    }
    if (packet->packet_type != ControlPacket::SR && packet->packet_type != ControlPacket::RR) {
        return;
    }
    const auto& report = static_cast<const ReceiversPacket&>(*packet);
    // A report without an extension and one with a different kind of extension both give null
    // here.
    const auto* list = dynamic_cast<const LyncRtcpExtensionList*>(report.extension.get());
    if (list == nullptr) {
        return;
    }
    for (const auto& e : list->extensions) {
        if (!e) {
            continue;
        }
        switch (e->Type()) {
            case LyncRtcpExtensionEstimatedBandwidth::kType:
                OnIncomingEstimatedBandwidth(
                    static_cast<const LyncRtcpExtensionEstimatedBandwidth*>(e.get()));
                break;
            case LyncRtcpExtensionPacketLossNotification::kType:
                m_controller.on_incoming_packet_loss_notification(0);
                break;
            case LyncRtcpExtensionPolicyServerBandwidth::kType:
                OnIncomingPolicyServerBandwidth(
                    static_cast<const LyncRtcpExtensionBandwidth*>(e.get()));
                break;
            case LyncRtcpExtensionTURNServerBandwidth::kType:
                OnIncomingTURNServerBandwidth(
                    static_cast<const LyncRtcpExtensionBandwidth*>(e.get()));
                break;
            case LyncRtcpExtensionReceiverSideBandwidthLimit::kType:
                OnIncomingReceiverSideBandwidthLimit(
                    static_cast<const LyncRtcpExtensionBandwidth*>(e.get()));
                break;
            case LyncRtcpExtensionPeerInfoExchange::kType:
                OnIncomingPeerInfoExchange(
                    static_cast<const LyncRtcpExtensionPeerInfoExchange*>(e.get()));
                break;
            default:
                break;
        }
    }
}

// A positive value is the peer's estimate of what we send and ends fast probing. The two train
// codes instead record that the peer supports trains and move the pair phase on to the train
// phase.
void Adapter::OnIncomingEstimatedBandwidth(const LyncRtcpExtensionEstimatedBandwidth* ext) {
    if (ext == nullptr) {
        return;
    }
    const std::int32_t v = ext->bandwidth;
    if (v > 0) {
        if (v != m_peerEstimatedBandwidth) {
            m_lyncCategory.Info(
                "Received Estimated Bandwidth: %dKbps, confidence level %u, SSRC %u", v / 1000,
                unsigned{ext->confidence_level}, ext->ssrc);
        }
        SetOperationMode(NORMAL);
        m_peerEstimatedBandwidth = v;
        m_controller.OnEstimatedBandwidth(static_cast<unsigned>(v));
        return;
    }
    if (v == kRequestsTrains || v == kSupportsTrains) {
        if (v == kRequestsTrains) {
            m_lyncCategory.Trace("Remote endpoint requests packet trains (SSRC %u)", ext->ssrc);
        } else {
            m_lyncCategory.Trace("Remote endpoint supports packet trains (SSRC %u)", ext->ssrc);
        }
        m_peerSupportsTrains = true;
        if (m_mode == PACKET_PAIR_FAST) {
            SetOperationMode(PACKET_TRAIN_FAST);
        }
    }
    if (m_mode == PACKET_PAIR_FAST || m_mode == PACKET_TRAIN_FAST) {
        // While fast probing lasts, a report without an estimate brings the next probe forward.
        m_controller.expire_timer_asap();
    }
}

// Passes on the lower of the two server limits, where 0 means that the other one was not
// announced: 2000000 against 500000 passes 500000. A new limit of 0 is not passed on at all.
void Adapter::pass_maximum(std::uint32_t bandwidth, std::uint32_t other) {
    BandwidthFeedbackHandler* handler = m_controller.feedback_handler();
    if (bandwidth != 0 && handler != nullptr) {
        handler->OnNewMaximumTransmitBandwidth(other != 0 ? std::min(bandwidth, other) : bandwidth);
    }
}

void Adapter::OnIncomingPolicyServerBandwidth(const LyncRtcpExtensionBandwidth* ext) {
    if (ext == nullptr) {
        return;
    }
    m_lyncCategory.Trace("Received Policy Server Bandwidth: %uKbps", ext->bandwidth / 1000);
    pass_maximum(ext->bandwidth, m_turnServerBandwidth);
    m_policyServerBandwidth = ext->bandwidth;
}

void Adapter::OnIncomingTURNServerBandwidth(const LyncRtcpExtensionBandwidth* ext) {
    if (ext == nullptr) {
        return;
    }
    m_lyncCategory.Trace("Received TURN Server Bandwidth: %uKbps", ext->bandwidth / 1000);
    pass_maximum(ext->bandwidth, m_policyServerBandwidth);
    m_turnServerBandwidth = ext->bandwidth;
}

void Adapter::OnIncomingReceiverSideBandwidthLimit(const LyncRtcpExtensionBandwidth* ext) {
    if (ext == nullptr) {
        return;
    }
    // Only stored here; it takes effect when GetAvailableRtcpBandwidth is next called.
    m_receiverSideLimit = ext->bandwidth;
    m_lyncCategory.Trace("Received Receiver Side Bandwidth Limit: %uKbps", ext->bandwidth / 1000);
}

void Adapter::OnIncomingPeerInfoExchange(const LyncRtcpExtensionPeerInfoExchange* ext) {
    if (ext == nullptr) {
        return;
    }
    // What the peer can take in limits what we may send, so this value is kept; its outbound
    // figure is only logged.
    m_peerInboundBandwidth = ext->inbound_bandwidth;
    m_lyncCategory.Trace(
        "Received Peer Info Exchange, Inbound bandwidth: %uKbps, Outbound bandwidth: %uKbps",
        ext->inbound_bandwidth / 1000, ext->outbound_bandwidth / 1000);
}

std::uint32_t Adapter::calc_input_bitrate(std::uint32_t bandwidth, std::uint32_t percent) const {
    return calc_input_bitrate(bandwidth, percent, m_receiveLoss.get_loss_rate());
}

// Converts a share of the bandwidth into a video bitrate by taking off audio, RTCP, loss and a
// further 6 or 10 percent. If audio and RTCP together took 50000, 65 percent of 1000000 would
// leave 600000; 10 percent loss makes that 540000, and the factor 0.94 about 507600.
std::uint32_t Adapter::calc_input_bitrate(std::uint32_t bandwidth, std::uint32_t percent,
                                          double loss_percent) {
    const std::uint32_t audio = BandwidthEstimator::get_audio_bitrate();
    const std::uint32_t rtcp = BandwidthEstimator::get_rtcp_bitrate();
    // The product needs 64 bits: at 80 percent it exceeds 32 bits from about 53.7 Mbit/s.
    const std::uint64_t share = std::uint64_t{bandwidth} * percent / 100;
    // Checked before the subtraction, which would otherwise wrap around for small shares.
    if (share <= std::uint64_t{audio} + rtcp + kMinimumVideoBitrate) {
        return kMinimumVideoBitrate;
    }
    const double available = static_cast<double>(share - audio - rtcp);
    // Loss is counted up to 30 percent, so it takes away at most that part of the available rate.
    double v = std::trunc((1.0 - std::min(loss_percent / 100.0, 0.3)) * available);
    v = std::trunc(v > 400000.0 ? v * 0.94 : v * 0.9);
    // The deductions can push a rate that passed the first check below the minimum again.
    return std::max(static_cast<std::uint32_t>(v), kMinimumVideoBitrate);
}

}  // namespace zor::medialib
