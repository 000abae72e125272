#include "zor/medialib/AVPFBandwidthManagementAdapter.h"

#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/RtpOutput.h"

#include <limits>

namespace zor::medialib {

using namespace std::chrono_literals;
using Adapter = RtcpController::AVPFBandwidthManagementAdapter;

namespace {

constexpr auto kRequestHoldOff = 5s;  // after creation or a new stream
constexpr auto kOnsetSpacing = 2s;    // between a request and a lowering one
constexpr auto kCalmPeriod = 5s;      // without congestion before raising
constexpr std::uint32_t kCapMargin = 20000;

std::string CategoryName(const RtcpController& controller) {
    using zor::log::Category;
    return Category::concat(
        Category::concat(Category::concat("medialib.rtcpcontroller", ".bandwidthmanagement"),
                         ".avpf"),
        controller.GetName());
}

}  // namespace

Adapter::AVPFBandwidthManagementAdapter(RtcpController& controller)
    : BandwidthManagementAdapter(controller),
      m_avpfCategory(zor::log::Category::GetInstance(CategoryName(controller))),
      m_lastRequestTime(clock::now() + kRequestHoldOff),
      m_lastCongestionSign(clock::now()) {
    m_keyFramePacket.fmt = 1;
    m_tmmbrPacket.fmt = 3;
    m_tmmbnPacket.fmt = 4;
}

Adapter::~AVPFBandwidthManagementAdapter() {
    m_safety.SetNotAlive();
    m_tmmbrTimer.reset();
    m_tmmbnTimer.reset();
}

void Adapter::start(boost::asio::io_context& loop) {
    m_sequence.Bind(&loop);
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const RTPInputBase* input = m_controller.rtp_input();
    if (input == nullptr || input->get_stream_type() == MEDIA_STREAM_AUDIO) {
        return;
    }
    auto tmmbr = m_safety.Guard([this] { OnTmmbrTimerExpired(); });
    auto tmmbn = m_safety.Guard([this] { OnTmmbnTimerExpired(); });
    m_tmmbrTimer =
        std::make_unique<zor::base::function_timer<decltype(tmmbr)>>(loop, std::move(tmmbr));
    m_tmmbnTimer =
        std::make_unique<zor::base::function_timer<decltype(tmmbn)>>(loop, std::move(tmmbn));
}

void Adapter::stop() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_tmmbrTimer.reset();
    m_tmmbnTimer.reset();
}

bool Adapter::supports_iframe_requests() const {
    return (m_controller.get_feedback_type() & (kNackPli | kCcmFir)) != 0;
}

bool Adapter::lowest_active_ssrc(std::uint32_t& ssrc) const {
    const RTPInputBase* input = m_controller.rtp_input();
    if (input == nullptr) {
        return false;
    }
    const RTPInputBase::ssrc_set active = input->get_active_ssrc_set(false);
    if (active.empty()) {
        return false;
    }
    ssrc = *active.begin();
    return true;
}

std::uint32_t Adapter::sender_ssrc(std::uint32_t previous) const {
    const auto& output = m_controller.rtp_output();
    return output ? output->get_active_ssrc() : previous;
}

// --- key-frame requests ---

void Adapter::report_packet_loss(std::uint32_t ssrc, std::uint64_t) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const RTPInputBase* input = m_controller.rtp_input();
    if (input == nullptr) {
        return;
    }
    m_avpfCategory.Trace("Have to report packet loss: ssrc: %u", ssrc);
    const std::uint32_t f = m_controller.get_feedback_type();
    const bool preferPli = (f & kNackPli) != 0 && (f & kPreferPli) != 0;
    bool fir = false;
    if ((f & kCcmFir) != 0 && !preferPli) {
        fir = true;
    } else if ((f & kNackPli) == 0) {
        return;
    }
    std::uint32_t fci = 0;
    if (fir) {
        fci = std::uint32_t{m_firSequence} << 24;
        ++m_firSequence;  // wraps at 256
    }
    if (input->get_active_ssrc_set(false).empty()) {
        m_avpfCategory.Debug("No active SSRC, AVPF will not be changed");
        return;
    }
    m_keyFramePacket.second_ssrc = ssrc;
    m_keyFramePacket.fci_word = fci;
    m_keyFramePacket.fmt = fir ? 4 : 1;
    m_keyFramePacket.sender_ssrc = sender_ssrc(m_keyFramePacket.sender_ssrc);
    if (fir) {
        m_avpfCategory.Debug("outgoing FIR: SSRCRec=%u SSRC=%u fci=%u", ssrc,
                             m_keyFramePacket.sender_ssrc, fci);
    } else {
        m_avpfCategory.Debug("outgoing PLI: SSRCRec=%u SSRC=%u", ssrc,
                             m_keyFramePacket.sender_ssrc);
    }
    m_controller.send_rtcp_packet(m_keyFramePacket);
    ++m_controller.counters().fir_out;
}

// --- TMMBR and TMMBN ---

std::uint32_t Adapter::TmmbrBitrate(std::uint32_t fci_word) {
    const std::uint64_t mantissa = (fci_word >> 9) & 0x1FFFF;
    const unsigned exponent = fci_word >> 26;
    if (mantissa == 0) {
        return 0;
    }
    // A 17-bit mantissa shifted by 15 or more may pass 32 bits: saturate
    // rather than wrap, so a huge cap never reads as a tiny one.
    if (exponent >= 32 || (mantissa << exponent) > std::numeric_limits<std::uint32_t>::max()) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(mantissa << exponent);
}

std::uint32_t Adapter::TmmbrFciWord(std::uint32_t bitrate) {
    std::uint32_t exponent = kTmmbrExponent;
    while ((bitrate >> exponent) > 0x1FFFF) {
        ++exponent;
    }
    return (exponent << 26) | ((bitrate >> exponent) << 9) | kTmmbrOverhead;
}

void Adapter::OnRtcpPacket(const ControlPacket* packet) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (packet == nullptr || packet->packet_type != ControlPacket::RTPFB) {
        return;
    }
    const auto* fb = dynamic_cast<const AvpfPacket*>(packet);
    if (fb == nullptr) {
        return;
    }
    if (fb->fmt == 3) {
        m_avpfCategory.Trace("TMMBR message received. Process TMMBR message.");
        // The request names the media sender it caps (FCI octet 12): only
        // one of our own streams.
        const auto& output = m_controller.rtp_output();
        if (!output || !output->is_active_ssrc(fb->second_ssrc)) {
            m_avpfCategory.Trace("TMMBR for SSRC %u, not one of ours, ignored", fb->second_ssrc);
            return;
        }
        ProcessTmmbrRequest(fb->fci_word);
    } else if (fb->fmt == 4) {
        m_avpfCategory.Trace("TMMBN message received. Process TMMBN message.");
        ProcessTmmbnNotification();
    }
}

void Adapter::ProcessTmmbrRequest(unsigned fci_word) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::uint32_t bitrate = TmmbrBitrate(fci_word);
    m_avpfCategory.Trace("TMMBR message received: %d kbps.", static_cast<int>(bitrate / 1000));
    std::uint32_t lowest = 0;
    if (!lowest_active_ssrc(lowest)) {
        m_avpfCategory.Debug("No active SSRC, ignore TMMBR message");
        return;
    }
    m_tmmbnPacket.second_ssrc = lowest;
    m_tmmbnPacket.fci_word = fci_word;
    m_tmmbnPacket.fmt = 4;
    m_tmmbnPacket.sender_ssrc = sender_ssrc(m_tmmbnPacket.sender_ssrc);
    m_avpfCategory.Trace("Tmmbn object is ready");
    // One TMMBN answers every request that arrives before it leaves.
    if (m_tmmbnTimer && !m_tmmbnTimer->is_started()) {
        m_tmmbnTimer->expires_now();
    }
    m_controller.OnTmmbrRequest(bitrate);
}

void Adapter::ProcessTmmbnNotification() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_avpfCategory.Trace("TMMBN message received:");
    if (m_tmmbrTimer) {
        m_tmmbrTimer->stop();
    }
}

void Adapter::MaximumMediaBitrateRequest(unsigned bitrate) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::uint32_t lowest = 0;
    if (!lowest_active_ssrc(lowest)) {
        m_avpfCategory.Trace("No active SSRC, TMMBR message with bitrate will not be sent");
        return;
    }
    m_tmmbrPacket.second_ssrc = lowest;
    m_tmmbrPacket.fci_word = TmmbrFciWord(bitrate);
    m_tmmbrPacket.fmt = 3;
    m_tmmbrPacket.sender_ssrc = sender_ssrc(m_tmmbrPacket.sender_ssrc);
    m_avpfCategory.Info("Request TMMBR: %d kbps", static_cast<int>(bitrate / 1000));
    m_avpfCategory.Trace("Tmmbr object is ready");
    if (m_tmmbrTimer) {
        m_tmmbrTimer->expires_now();
    }
}

void Adapter::OnTmmbrTimerExpired() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_controller.send_rtcp_packet(m_tmmbrPacket);
    m_avpfCategory.Trace("TMMBR message sent");
    // Repeated until the peer's TMMBN stops the timer.
    if (m_tmmbrTimer) {
        m_tmmbrTimer->expires_from_now(kTmmbrRepeat);
    }
}

void Adapter::OnTmmbnTimerExpired() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_controller.send_rtcp_packet(m_tmmbnPacket);
    m_avpfCategory.Trace("TMMBN message sent");
}

// --- receive-rate control ---

void Adapter::on_updated_input_statistics(bool new_stream, unsigned received, unsigned lost,
                                          unsigned capacity, unsigned spot_bitrate,
                                          double delay_diff) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    BandwidthManagementAdapter::on_updated_input_statistics(new_stream, received, lost, capacity,
                                                            spot_bitrate, delay_diff);
    const clock::time_point now = clock::now();
    if (new_stream) {
        m_avpfCategory.Trace("Resetting TMMBR timestamps on receiving new stream");
        m_lastRequestTime = now + kRequestHoldOff;
        m_previousLost = 0;
    }
    if (!m_controller.is_bandwidth_adaptation_enabled() ||
        (m_controller.get_feedback_type() & kCcmTmmbr) == 0) {
        return;
    }
    if (delay_diff > kCongestionSign || lost != m_previousLost) {
        m_lastCongestionSign = now;
    }
    // Negative during the hold-off after a reset.
    const auto sinceSign = now - m_lastCongestionSign;
    const auto sinceRequest = now - m_lastRequestTime;
    const std::uint64_t rx = m_controller.get_receive_bitrate();
    const double upper = m_controller.delay_diff_upper_threshold();
    const std::uint64_t last = m_lastRequestedBitrate;
    const std::uint64_t spot = spot_bitrate;

    bool request = false;
    std::uint32_t target = 0;
    if (delay_diff > upper && m_previousDelayDiff > upper && delay_diff > m_previousDelayDiff) {
        if (spot != 0 && sinceRequest > kOnsetSpacing) {
            m_avpfCategory.Debug("Onset of congestion, reduce receive bitrate, Delay diff: %5.3f",
                                 delay_diff);
            target = spot_bitrate;
            // An earlier cap not more than 20 kbit/s above the measured rate
            // is already in force.
            const bool capInForce =
                last != 0 && last != rx && last >= kCapMargin && last <= spot + kCapMargin;
            request = !capInForce;
        }
    } else if (last > 0 && last <= rx && sinceSign > kCalmPeriod && last <= spot &&
               sinceRequest > kCalmPeriod) {
        m_avpfCategory.Trace("steady state..lack of congestion..increase bandwidth");
        target = static_cast<std::uint32_t>(rx);
        request = true;
    }
    if (request) {
        m_avpfCategory.Debug("VQI: Received rate: %d kbps.", static_cast<int>(spot_bitrate / 1000));
        MaximumMediaBitrateRequest(target);
        m_lastRequestTime = now;
        m_lastRequestedBitrate = target;
    }
    m_previousDelayDiff = delay_diff;
    m_previousLost = lost;
}

}  // namespace zor::medialib
