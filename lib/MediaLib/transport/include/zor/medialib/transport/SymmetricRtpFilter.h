#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/srtp/SRTPFilters.h"
#include "zor/medialib/transport/AuthenticatedSourceListener.h"
#include "zor/net/inet_address.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace zor::base {
class SettingsIO;
}  // namespace zor::base

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// The peer address that symmetric RTP sends to, shared by the receive filter
// (which carries it as a base) and its transmit twin.
//
// Only sources that proved themselves are learned: a connectivity check the
// STUN filter authenticated or a packet the SRTP decrypter authenticated
// (AuthenticatedSourceListener). A plain datagram teaches nothing, so a
// stranger cannot redirect our media by sending to our port; without ICE and
// SRTP nothing is learned and media keeps the signalled destination.
class symmetric_RTP_addr_sync {
public:
    symmetric_RTP_addr_sync();

    // Learns the description's remote address (the source); the latest
    // differing source wins. `reporter` names the filter in the log line.
    void on_incoming_data(const Filter& reporter, const zor::net::ConnectionDesc& connection);
    // Puts the learned address, if any, into the description's remote address.
    void on_outgoing_data(const Filter& reporter, zor::net::ConnectionDesc& connection) const;

    bool is_learned() const;
    zor::net::inet_address learned_address() const;

private:
    mutable std::recursive_mutex m_lock;
    zor::net::inet_address m_address;
    bool m_learned = false;
    zor::log::Category* m_log;
};

// Receive side: learns authenticated sources while enabled. Datagrams pass on
// unchanged whatever the setting.
class SymmetricRTPFilterRx : public Filter,
                             public IReceivedDataPinOwner,
                             public symmetric_RTP_addr_sync,
                             public AuthenticatedSourceListener,
                             public SrtpSourceListener {
public:
    explicit SymmetricRTPFilterRx(const std::string& name);
    ~SymmetricRTPFilterRx() override;

    const char* GetFilterName() const override;
    // enabled = settingkeys::ENABLE_SYMMETRIC_RTP_FILTER (default false).
    virtual void LoadKnowledge(const zor::base::SettingsIO& settings);
    Error OnData(IReceivedDataPin* pin, void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& connection) override;

    // From the STUN filter (AuthenticatedSourceListener) and the SRTP/SRTCP
    // decrypter (SrtpSourceListener) of this path.
    void OnAuthenticatedSource(const zor::net::ConnectionDesc& connection) override;

    bool is_enabled() const { return m_enabled.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_enabled{false};
    ReceivedDataPin m_in;
    ReceivedDataOutputPin m_out;
};

// Transmit side: while enabled and an address has been learned, sends RTP and
// RTCP there. Only datagrams whose first byte is 128..191 (version 2) and that
// are not a relay's own control traffic are redirected: STUN, DTLS and TURN
// framing keep the destination their sender chose.
class SymmetricRTPFilterTx : public Filter, public IDataPinOwner {
public:
    SymmetricRTPFilterTx(const std::string& name, symmetric_RTP_addr_sync& sync);
    ~SymmetricRTPFilterTx() override;

    const char* GetFilterName() const override;
    virtual void LoadKnowledge(const zor::base::SettingsIO& settings);
    Error OnData(IDataPin* pin, void* data, std::size_t length,
                 const zor::net::ConnectionDesc& connection) override;

    bool is_enabled() const { return m_enabled.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_enabled{false};
    symmetric_RTP_addr_sync& m_sync;
    DataPin m_in;
    DataOutputPin m_out;
};

// Whether symmetric RTP may redirect this outgoing datagram.
bool IsSymmetricRtpRedirectable(const void* data, std::size_t length,
                                const zor::net::ConnectionDesc& connection);

}  // namespace zor::medialib
