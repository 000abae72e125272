#pragma once

#include "zor/base/NtpTime.h"
#include "zor/medialib/ChannelStat.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/Pins.h"

#include <mutex>

namespace zor::medialib {

class CombinedStatistics;

// Counts what the filters of one RTP graph report on its statistics pins,
// per direction, in the sets of a ChannelStat. The pins are called on the
// threads of the reporting filters; each call locks only the side it
// changes, and Reset and QueryStatistics lock receive before send. Each
// direction's running period starts at its own reset.
class StatisticsFilter : public Filter, public IStatisticsPinOwner {
public:
    // Input pins: the RTP input, the RTP output, the SRTP decrypter and the
    // RTCP controller (receiver reports about what this side sends).
    static constexpr const char* kReceivePinName = "in";
    static constexpr const char* kSendPinName = "out";
    static constexpr const char* kSrtpPinName = "srtp_in";
    static constexpr const char* kRtcpPinName = "rtcp_in";

    StatisticsFilter(MediaStreamType type, int index);
    ~StatisticsFilter() override;

    const char* GetFilterName() const override { return "StatisticsFilter"; }

    // Resets both directions and starts the next period now.
    void Reset();
    // Resets one direction and starts its next period now; the other's
    // counts and period go on.
    void ResetReceiving();
    void ResetSending();
    // Starts one direction's next period now, for a direction started again
    // after a stop; its totals and the other direction go on.
    void RestartReceivingPeriod();
    void RestartSendingPeriod();
    // Closes the running period of both directions and copies them into
    // `out`; nothing at all when `out` is null.
    void QueryStatistics(CombinedStatistics* out);
    void QueryStatistics(CombinedStatistics& out) { QueryStatistics(&out); }

    void OnFrame(IStatisticsPin* pin) override;
    void OnPacket(IStatisticsPin* pin, std::uint32_t size, std::uint32_t networkSize,
                  bool retransmitted, std::chrono::nanoseconds delay,
                  std::chrono::nanoseconds jitter) override;
    void OnLostPackets(IStatisticsPin* pin, std::uint32_t count) override;
    void OnLatePacket(IStatisticsPin* pin) override;
    void OnDroppedPackets(IStatisticsPin* pin, std::uint32_t count) override;
    void OnDroppedEncryptedPackets(IStatisticsPin* pin, std::uint32_t count) override;
    void OnDroppedFrame(IStatisticsPin* pin) override;
    void OnSkippedFrames(IStatisticsPin* pin, std::uint32_t count) override;
    void OnReceiverReport(IStatisticsPin* pin, double fractionLost, std::uint32_t cumulativeLost,
                          std::chrono::nanoseconds jitter, std::uint32_t roundTripMs) override;
    void OnProtectedData(IStatisticsPin* pin, std::uint32_t octets) override;

private:
    // Runs `count` on the receive or send side the pin reports for, under
    // that side's lock; nothing for the other pins.
    template <class Count>
    void CountByDirection(IStatisticsPin* pin, Count&& count);
    template <class Count>
    void CountReceived(Count&& count);

    std::mutex m_receiveMutex;
    std::mutex m_sendMutex;
    ChannelStat m_receive;                    // under m_receiveMutex
    ChannelStat m_send;                       // under m_sendMutex
    zor::base::NtpTime m_receivePeriodStart;  // under m_receiveMutex
    zor::base::NtpTime m_sendPeriodStart;     // under m_sendMutex
    StatisticsPin m_in;
    StatisticsPin m_out;
    StatisticsPin m_srtpIn;
    StatisticsPin m_rtcpIn;
};

}  // namespace zor::medialib
