#pragma once
// What the SIP channels and listeners call on the SIP core. The core derives
// from this class, so the channel code depends only on these entry points;
// the one live owner is reachable through g_pChannelOwner while it exists.
#include <cstdint>
#include <memory>
#include <vector>

#include "zor/sip/SipParsingException.h"

namespace boost::asio {
class io_context;
}
namespace zor::net {
class Certificate;
class CertificateAcceptor;
}  // namespace zor::net
namespace zor::sip {
class Hop;
}
class SipChannel;
class SipRequest;
class SipResponse;
class SipTCPChannel;
class SipTLSChannel;

class SipChannelOwner {
public:
    // The owner that exists; set by the constructor, cleared by the destructor.
    static SipChannelOwner* g_pChannelOwner;

    SipChannelOwner();
    virtual ~SipChannelOwner();
    SipChannelOwner(const SipChannelOwner&) = delete;
    SipChannelOwner& operator=(const SipChannelOwner&) = delete;

    // The event loop of the core's dispatcher: sockets, timers and work queues
    // of every channel live on it.
    virtual boost::asio::io_context& GetChannelLoop() = 0;

    virtual void onRequest(const zor::sip::Hop& hop,
                           const std::shared_ptr<SipRequest>& request) = 0;
    virtual void onResponse(const zor::sip::Hop& hop,
                            const std::shared_ptr<SipResponse>& response) = 0;
    virtual void onExceptions(SipChannel* channel,
                              const std::vector<SipParsingException>& exceptions) = 0;

    virtual void onConnected(const zor::sip::Hop& hop) = 0;
    virtual void onConnectFailed(const zor::sip::Hop& hop) = 0;
    // A failed outgoing TLS connection whose peer spoke TLS (its certificate
    // refused, say): the hop's destination must not be tried in the clear.
    // Otherwise a failed connection like any other.
    virtual void onSecureConnectRefused(const zor::sip::Hop& hop) { onConnectFailed(hop); }
    virtual void onDisconnected(const zor::sip::Hop& hop) = 0;
    // The connection of the hop ended in order: the peer closed it, or it
    // was closed because the peer broke the framing. A request sent on it
    // gets no answer any more; its users are not told of an error, as they
    // may have had every answer they wait for.
    virtual void onConnectionEnded(const zor::sip::Hop& hop) = 0;
    virtual void onFatalNetworkError() = 0;

    // Shared ownership passes to the core.
    virtual void addTCPChannel(SipTCPChannel* channel) = 0;
    virtual void addTLSChannel(SipTLSChannel* channel) = 0;
    // Drops the core's share of that very channel (may destroy it).
    virtual void removeTCPChannel(SipTCPChannel* channel) = 0;
    virtual void removeTLSChannel(SipTLSChannel* channel) = 0;
    virtual bool recreate_sip_tcp_channel(SipTCPChannel* channel) = 0;
    virtual bool recreate_sip_tls_channel(SipTLSChannel* channel) = 0;

    virtual void update_transactions_local_port(unsigned oldPort, unsigned newPort) = 0;
    virtual void UpdateMatchingLocators(const zor::sip::Hop& hop, const zor::sip::Hop& newHop) = 0;
    virtual void DispatchCleanupChannelCommand(const zor::sip::Hop& hop) = 0;
    // A registered transaction, dialog or server uses the hop.
    virtual bool IsUsingChannel(const zor::sip::Hop& hop) = 0;

    virtual std::shared_ptr<zor::net::CertificateAcceptor> GetCertificateAcceptor() = 0;
    // The current certificate of the core's certificate provider (may be empty).
    virtual std::shared_ptr<zor::net::Certificate> GetLocalCertificate() = 0;

    // Settings the channels read (SipCore's m_nSecureTransport,
    // m_bBestEffortIncomingTLS, m_bBestEffortOutgoingTLS, m_nLyncServerMode).
    virtual int GetSecureTransportMode() const = 0;
    virtual bool IsBestEffortIncomingTLS() const = 0;
    virtual bool IsBestEffortOutgoingTLS() const = 0;
    virtual int GetLyncServerMode() const = 0;

    // Accepted connections a listener keeps open at most.
    std::uint32_t m_nMaxAcceptedConnections = 1024;
};
