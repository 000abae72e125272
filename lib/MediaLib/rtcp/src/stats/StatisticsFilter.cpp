/*
 * Collects the counting callbacks of a stream's pins into one receive and one send statistic.
 * Frames, packets, skipped frames and protected octets go by the pin they came from; losses, late
 * arrivals and drops go to the receive side, and receiver reports to the send side. Each side has
 * its own mutex, so counting on one path does not hold up the other. QueryStatistics takes both
 * locks, closes the running periods and copies the results out.
 */
#include "zor/medialib/StatisticsFilter.h"

#include "zor/base/Clock.h"
#include "zor/medialib/CombinedStatistics.h"

namespace zor::medialib {

using zor::base::NtpTime;

namespace {

NtpTime SteadyNtpNow() {
    NtpTime now;
    now.set_time(zor::base::MonotonicNow());
    return now;
}

}  // namespace

// Both periods start from the same clock reading, so the first query covers equal intervals for
// the two directions unless one was restarted in between.
StatisticsFilter::StatisticsFilter(MediaStreamType type, int index)
    : m_receive(true, type, index),
      m_send(false, type, index),
      m_receivePeriodStart(SteadyNtpNow()),
      m_sendPeriodStart(m_receivePeriodStart),
      m_in(this),
      m_out(this),
      m_srtpIn(this),
      m_rtcpIn(this) {
    AddPin(kReceivePinName, &m_in);
    AddPin(kSendPinName, &m_out);
    AddPin(kSrtpPinName, &m_srtpIn);
    AddPin(kRtcpPinName, &m_rtcpIn);
}

StatisticsFilter::~StatisticsFilter() {
    // The pins are members of this filter, so they are unregistered before they are destroyed.
    RemovePin(&m_in);
    RemovePin(&m_out);
    RemovePin(&m_srtpIn);
    RemovePin(&m_rtcpIn);
}

void StatisticsFilter::Reset() {
    // The locks are taken receive first, then send, as in QueryStatistics; the opposite order in
    // one of the two could deadlock.
    std::lock_guard receiveLock(m_receiveMutex);
    std::lock_guard sendLock(m_sendMutex);
    m_receive.Reset();
    m_send.Reset();
    m_receivePeriodStart = SteadyNtpNow();
    m_sendPeriodStart = m_receivePeriodStart;
}

void StatisticsFilter::ResetReceiving() {
    std::lock_guard lock(m_receiveMutex);
    m_receive.Reset();
    m_receivePeriodStart = SteadyNtpNow();
}

void StatisticsFilter::ResetSending() {
    std::lock_guard lock(m_sendMutex);
    m_send.Reset();
    m_sendPeriodStart = SteadyNtpNow();
}

void StatisticsFilter::RestartReceivingPeriod() {
    std::lock_guard lock(m_receiveMutex);
    // Only the open period is dropped; the totals, the last closed period and the bitrates stay as
    // they were, unlike in ResetReceiving.
    m_receive.period.Reset();
    m_receivePeriodStart = SteadyNtpNow();
}

void StatisticsFilter::RestartSendingPeriod() {
    std::lock_guard lock(m_sendMutex);
    m_send.period.Reset();
    m_sendPeriodStart = SteadyNtpNow();
}

void StatisticsFilter::QueryStatistics(CombinedStatistics* out) {
    if (out == nullptr) {
        return;
    }
    std::lock_guard receiveLock(m_receiveMutex);
    std::lock_guard sendLock(m_sendMutex);
    // Read after taking the locks, so a period start set by a concurrent restart cannot lie after
    // it. One reading closes both periods and opens the next ones, so no time is lost or counted
    // twice.
    const NtpTime now = SteadyNtpNow();
    // Each query ends a period: queries made after 1 s and then after another 4 s report bitrates
    // over 1 s and over 4 s.
    m_receive.RefreshCurrentStatistics(now - m_receivePeriodStart);
    m_send.RefreshCurrentStatistics(now - m_sendPeriodStart);
    // Copied out while the locks are held, so no counting call can change a statistic halfway
    // through the copy.
    out->apply(m_receive);
    out->apply(m_send);
    m_receivePeriodStart = now;
    m_sendPeriodStart = now;
}

// The pin's address picks the side and its mutex. Calls from m_srtpIn or m_rtcpIn match neither
// and count nothing.
template <class Count>
void StatisticsFilter::CountByDirection(IStatisticsPin* pin, Count&& count) {
    if (pin == &m_in) {
        std::lock_guard lock(m_receiveMutex);
        count(m_receive);
    } else if (pin == &m_out) {
        std::lock_guard lock(m_sendMutex);
        count(m_send);
    }
}

template <class Count>
void StatisticsFilter::CountReceived(Count&& count) {
    std::lock_guard lock(m_receiveMutex);
    count(m_receive);
}

void StatisticsFilter::OnFrame(IStatisticsPin* pin) {
    CountByDirection(pin, [](ChannelStat& stat) { stat.OnFrame(); });
}

void StatisticsFilter::OnPacket(IStatisticsPin* pin, std::uint32_t size, std::uint32_t networkSize,
                                bool retransmitted, std::chrono::nanoseconds delay,
                                std::chrono::nanoseconds jitter) {
    CountByDirection(pin, [&](ChannelStat& stat) {
        stat.OnPacket(size, networkSize, retransmitted, delay, jitter);
    });
}

void StatisticsFilter::OnSkippedFrames(IStatisticsPin* pin, std::uint32_t count) {
    CountByDirection(pin, [count](ChannelStat& stat) { stat.OnSkippedFrames(count); });
}

void StatisticsFilter::OnProtectedData(IStatisticsPin* pin, std::uint32_t octets) {
    CountByDirection(pin, [octets](ChannelStat& stat) { stat.OnProtectedData(octets); });
}

// Losses, late arrivals and drops happen only on the receive path, whichever
// filter reports them.
void StatisticsFilter::OnLostPackets(IStatisticsPin*, std::uint32_t count) {
    CountReceived([count](ChannelStat& stat) { stat.OnLostPackets(count); });
}

void StatisticsFilter::OnLatePacket(IStatisticsPin*) {
    CountReceived([](ChannelStat& stat) { stat.OnLatePacket(); });
}

void StatisticsFilter::OnDroppedPackets(IStatisticsPin*, std::uint32_t count) {
    CountReceived([count](ChannelStat& stat) { stat.OnDroppedPackets(count); });
}

void StatisticsFilter::OnDroppedEncryptedPackets(IStatisticsPin*, std::uint32_t count) {
    CountReceived([count](ChannelStat& stat) { stat.OnDroppedEncryptedPackets(count); });
}

void StatisticsFilter::OnDroppedFrame(IStatisticsPin*) {
    CountReceived([](ChannelStat& stat) { stat.OnDroppedFrame(); });
}

void StatisticsFilter::OnReceiverReport(IStatisticsPin* pin, double fractionLost,
                                        std::uint32_t cumulativeLost,
                                        std::chrono::nanoseconds jitter,
                                        std::uint32_t roundTripMs) {
    // The peer reports on the stream this side sends.
    if (pin != &m_rtcpIn) {
        return;
    }
    std::lock_guard lock(m_sendMutex);
    m_send.OnReceiverReport(fractionLost, cumulativeLost, jitter, roundTripMs);
}

}  // namespace zor::medialib
