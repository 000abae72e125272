#pragma once

// The core's one-shot timers (private to the core's sources).

#include <deque>

#include "zor/base/Timer.h"
#include "zor/sip/Hop.h"
#include "zor/sip/SipCore.h"

// Tells the core's owner about a fatal network error, once for a burst.
class SipCore::FatalNetworkErrorTimer : public zor::base::Timer {
public:
    static const std::uint32_t FATAL_NETWORK_ERROR_DELAY;  // ms

    FatalNetworkErrorTimer(boost::asio::io_context& loop, SipCore& core)
        : Timer(loop), m_core(core) {}
    ~FatalNetworkErrorTimer() override { Shutdown(); }

protected:
    void OnExpired() override;

private:
    SipCore& m_core;
};

// Closes unused TCP connections on the next loop turn.
class SipCore::CleanupTcpChannelTimer : public zor::base::Timer {
public:
    CleanupTcpChannelTimer(boost::asio::io_context& loop, SipCore& core)
        : Timer(loop), m_core(core) {}
    ~CleanupTcpChannelTimer() override { Shutdown(); }

    std::deque<zor::sip::Hop> m_hops;
    // Inside OnExpired: queued hops join the running pass.
    bool m_bRunning = false;

protected:
    void OnExpired() override;

private:
    SipCore& m_core;
};

// The TLS twin.
class SipCore::CleanupTlsChannelTimer : public zor::base::Timer {
public:
    CleanupTlsChannelTimer(boost::asio::io_context& loop, SipCore& core)
        : Timer(loop), m_core(core) {}
    ~CleanupTlsChannelTimer() override { Shutdown(); }

    std::deque<zor::sip::Hop> m_hops;
    // Inside OnExpired: queued hops join the running pass.
    bool m_bRunning = false;

protected:
    void OnExpired() override;

private:
    SipCore& m_core;
};

namespace zor::sip::detail {
// The loop a core timer is created on: the current dispatcher's, else the
// core's own; null when there is neither.
boost::asio::io_context* TimerLoop(SipCore& core);
}  // namespace zor::sip::detail
