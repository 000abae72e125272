#pragma once

// The sending jobs of the media-path STUN filters: connectivity probes,
// binding discovery and single keep-alive datagrams. Each is a timer on the
// filter's dispatcher; everything here runs there.

#include "zor/base/SafetyFlag.h"
#include "zor/base/Timer.h"
#include "zor/fwt/FWT_Addresses.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/medialib/transport/StunFilter.h"
#include "zor/net/ConnectionDesc.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace zor::fwt {
class IceConnectivityProbeHandler;
class STUN_Message;
struct MediaRelayInfo;
}  // namespace zor::fwt

namespace zor::medialib {

// One ICE connectivity check on one candidate pair, retransmitted on its
// schedule until answered, timed out or stopped.
class STUN_Probe : public zor::base::Timer {
public:
    STUN_Probe(boost::asio::io_context& loop, STUNFilterRx* filter,
               std::unique_ptr<zor::fwt::IceConnectivityProbeHandler> handler,
               const std::uint8_t* tid);
    ~STUN_Probe() override;

    // A response that matched and authenticated (routed by the filter).
    void gotReply(zor::fwt::STUN_Message& message, const zor::net::ConnectionDesc& connection);
    // Dropped by `disable`: no report.
    void terminate();
    // First expiry after creation, in ms.
    unsigned firstDelay() const;
    void arm(unsigned milliseconds);

    const std::uint8_t* tid() const { return m_tid.data(); }
    const std::string& tidText() const { return m_tidText; }
    const std::string& description() const { return *m_description; }
    zor::fwt::IceConnectivityProbeHandler* handler() const { return m_handler.get(); }

    std::uint16_t attempt = 0;
    bool deferred = false;
    // The role of the last request sent, to turn the other way on a 487.
    bool sentControlling = false;

protected:
    void OnExpired() override;

private:
    friend class STUNFilterRx;

    // Posts the result to ICE and removes the probe (destroys it).
    void finish(int result);
    void newTid(const std::uint8_t* tid);
    bool isUdp() const;
    bool nominated() const;

    STUNFilterRx* const m_filter;
    std::unique_ptr<zor::fwt::IceConnectivityProbeHandler> m_handler;
    std::array<std::uint8_t, 16> m_tid{};
    std::string m_tidText;
    std::shared_ptr<const std::string> m_description;
    zor::base::SequenceGuard m_sequence;
};

// Binding discovery against one STUN server over the transport of its slot:
// five requests per resolved address, then the next address.
class STUN_AllocProbe : public zor::base::Timer {
public:
    enum Phase { INITIAL_REQ = 0, ALLOCATED = 1 };
    static const char* phase2str(Phase phase);
    // Waits after the n-th request to the current address (n = 1..4; 0 unused).
    static constexpr std::array<unsigned, 5> timeouts_table{300, 500, 1500, 3500, 7500};

    STUN_AllocProbe(boost::asio::io_context& loop, STUNFilterRx* filter,
                    const zor::fwt::MediaRelayInfo* entry, bool tcp);
    ~STUN_AllocProbe() override;

    // A matching success or error response.
    void gotReply(zor::fwt::STUN_Message& message, const zor::net::ConnectionDesc& connection);

    const std::uint8_t* tid() const { return m_tid.data(); }
    const zor::net::inet_address& serverAddress() const { return m_server; }
    std::uint32_t attempts() const { return m_attempts; }
    bool tcp() const { return m_tcp; }

    zor::fwt::FWT_Addresses results;
    Phase phase = INITIAL_REQ;

protected:
    void OnExpired() override;

private:
    STUNFilterRx* const m_filter;
    const zor::fwt::MediaRelayInfo* const m_entry;
    const bool m_tcp;
    std::uint32_t m_index = 0;
    zor::net::inet_address m_server = zor::net::inet_address::default_any();
    std::array<std::uint8_t, 16> m_tid{};
    std::uint32_t m_attempts = 0;
    std::int32_t m_attemptsOnAddress = 0;
    zor::base::SequenceGuard m_sequence;
};

// One keep-alive datagram, sent once shortly after submission; the timer
// lives in its send filter's slot and frees itself after the send.
class KeepAliveTimer : public zor::base::Timer {
public:
    KeepAliveTimer(boost::asio::io_context& loop, STUNFilterTx* transmitter,
                   zor::base::SafetyFlag::Token sending, zor::net::InetTransportType transport,
                   const zor::net::inet_address& local, const zor::net::inet_address& remote);
    ~KeepAliveTimer() override;

protected:
    void OnExpired() override;
    virtual const std::uint8_t* datagram(std::size_t& length) const = 0;
    // Empties the slot if it still holds this timer.
    virtual bool releaseSlot() = 0;

    STUNFilterTx* const m_tx;

private:
    // The transmitter's keep-alive token: dead once they were stopped.
    const zor::base::SafetyFlag::Token m_sending;
    const zor::net::ConnectionDesc m_connection;
};

class MSKeepAlive_Probe : public KeepAliveTimer {
public:
    using KeepAliveTimer::KeepAliveTimer;
    ~MSKeepAlive_Probe() override;

protected:
    const std::uint8_t* datagram(std::size_t& length) const override;
    bool releaseSlot() override;
};

class H46019KeepAlive_Probe : public KeepAliveTimer {
public:
    using KeepAliveTimer::KeepAliveTimer;
    ~H46019KeepAlive_Probe() override;

protected:
    const std::uint8_t* datagram(std::size_t& length) const override;
    bool releaseSlot() override;
};

}  // namespace zor::medialib
