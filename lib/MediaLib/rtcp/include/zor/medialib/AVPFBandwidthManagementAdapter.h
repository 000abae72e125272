#pragma once

#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/medialib/RtcpController.h"
#include "zor/medialib/RtcpPacket.h"
#include "zor/net/EngineClock.h"

#include <cstdint>
#include <memory>

namespace zor::base {
class Timer;
}  // namespace zor::base

namespace zor::medialib {

// The adapter for video streams that negotiated RFC 4585/5104 feedback:
// key-frame needs leave as PLI or FIR, a received TMMBR is answered with a
// TMMBN and passed to the feedback handler, and receive-side congestion asks
// the peer to cap its rate with TMMBR (repeated every 500 ms until a TMMBN).
// Feedback packets leave alone, outside the compound. Called by the
// controller on its dispatcher; the timers run there too.
class RtcpController::AVPFBandwidthManagementAdapter
    : public RtcpController::BandwidthManagementAdapter {
public:
    // Feedback type bits (rtcp-fb kinds) this adapter reads.
    static constexpr std::uint32_t kNackPli = 0x1;
    static constexpr std::uint32_t kCcmFir = 0x2;
    static constexpr std::uint32_t kCcmTmmbr = 0x4;
    // Set by the session layer for one peer implementation: prefer PLI.
    static constexpr std::uint32_t kPreferPli = 0x1000;

    static constexpr std::uint32_t kTmmbrExponent = 10;
    static constexpr std::uint32_t kTmmbrOverhead = 20;
    static constexpr auto kTmmbrRepeat = std::chrono::milliseconds(500);
    // Delay difference (s) that counts as a congestion sign.
    static constexpr double kCongestionSign = 0.0225;

    explicit AVPFBandwidthManagementAdapter(RtcpController& controller);
    ~AVPFBandwidthManagementAdapter() override;

    adapter_kind kind() const override { return adapter_kind::avpf; }
    void start(boost::asio::io_context& loop) override;
    void stop() override;
    bool supports_iframe_requests() const override;
    void report_packet_loss(std::uint32_t ssrc, std::uint64_t mask) override;
    void on_updated_input_statistics(bool new_stream, unsigned received, unsigned lost,
                                     unsigned capacity, unsigned spot_bitrate,
                                     double delay_diff) override;
    std::uint32_t get_last_request_bitrate() const override { return m_lastRequestedBitrate; }
    using BandwidthManagementAdapter::OnRtcpPacket;
    void OnRtcpPacket(const ControlPacket* packet) override;

    void ProcessTmmbrRequest(unsigned fci_word);
    void ProcessTmmbnNotification();
    void MaximumMediaBitrateRequest(unsigned bitrate);
    void OnTmmbrTimerExpired();
    void OnTmmbnTimerExpired();

    // mantissa x 2^exponent of a TMMBR/TMMBN FCI word, saturated at 2^32 - 1.
    static std::uint32_t TmmbrBitrate(std::uint32_t fci_word);
    // The FCI word asking for `bitrate`: exponent 10 while the mantissa fits
    // its 17 bits, else the smallest exponent that makes it fit.
    static std::uint32_t TmmbrFciWord(std::uint32_t bitrate);

    const AvpfPacket& key_frame_packet() const { return m_keyFramePacket; }
    const AvpfPacket& tmmbr_packet() const { return m_tmmbrPacket; }
    const AvpfPacket& tmmbn_packet() const { return m_tmmbnPacket; }

private:
    using clock = zor::net::EngineClock;

    // The lowest SSRC received now; false when none is.
    bool lowest_active_ssrc(std::uint32_t& ssrc) const;
    // Our sender SSRC, or `previous` without an RTP output.
    std::uint32_t sender_ssrc(std::uint32_t previous) const;

    zor::log::Category& m_avpfCategory;
    std::unique_ptr<zor::base::Timer> m_tmmbrTimer;
    std::unique_ptr<zor::base::Timer> m_tmmbnTimer;
    AvpfPacket m_keyFramePacket{ControlPacket::PSFB, 0, 0, 0};
    AvpfPacket m_tmmbrPacket{ControlPacket::RTPFB, 0, 0, 0};
    AvpfPacket m_tmmbnPacket{ControlPacket::RTPFB, 0, 0, 0};
    clock::time_point m_lastRequestTime;
    clock::time_point m_lastCongestionSign;
    std::uint32_t m_lastRequestedBitrate = 0;
    std::uint32_t m_previousLost = 0;
    double m_previousDelayDiff = 0;
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;
};

}  // namespace zor::medialib
