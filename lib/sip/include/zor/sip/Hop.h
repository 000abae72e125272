#pragma once

// One SIP hop: a transport and its two ends, each as SIP host and port and as
// socket address. Channels, transactions and keep-alive settings are keyed by
// hop equality; the hop also keeps the Via rules of the transport layer.

#include "zor/net/inet_address.h"
#include "zor/sip/SipValues.h"

class SipRequest;
class SipResponse;
class SipURL;

namespace zor::sip {

class Hop {
public:
    Hop();
    // Hosts from the addresses; a port equal to the transport's default port
    // (or zero) stays -1.
    Hop(const SipTransportType& transport, const zor::net::inet_address& remote,
        const zor::net::inet_address& local);
    Hop(const Hop&) = default;
    Hop& operator=(const Hop&) = default;
    ~Hop() = default;

    // Transport (tokens for extensions), then host, port (missing counts as
    // 5060) and address of each end.
    bool operator==(const Hop& other) const;
    bool operator!=(const Hop& other) const { return !(*this == other); }

    bool isReliable() const;
    bool isUndefined() const;
    bool isRemoteDefined() const;
    bool isLocalDefined() const;

    void setRemote(const SipHost& host, const SipPort& port, const zor::net::inet_address& address);
    void setRemote(const Hop& other);
    void setLocal(const SipHost& host, const SipPort& port, const zor::net::inet_address& address);
    void setLocal(const zor::net::inet_address& address);
    void setLocal(const Hop& other);
    void reset();

    // sip: URI of the local end; only TCP carries a transport parameter.
    SipURL getLocalUrl() const;
    // sip: URI of the remote address with the hop's transport.
    SipURL getRemoteUrl() const;

    // Puts this hop's Via (with a new branch) on top unless the topmost Via
    // already is this hop's; then only an empty branch is filled.
    void addOutgoingRequestVia(SipRequest& request) const;
    // The topmost Via is this hop's own (branch not compared).
    bool checkIncomingResponseVia(SipResponse& response) const;
    // RFC 3261 18.2.1: received= when the sent-by host is not where the
    // request came from; a Via of the remote end when there is none.
    void updateIncomingRequestVia(SipRequest& request) const;

    const SipTransportType& getTransport() const { return m_Transport; }
    void setTransport(const SipTransportType& transport) { m_Transport = transport; }
    const SipHost& getRemoteHost() const { return m_RemoteHost; }
    const SipPort& getRemotePort() const { return m_RemotePort; }
    const zor::net::inet_address& getRemoteAddress() const { return m_RemoteAddress; }
    const SipHost& getLocalHost() const { return m_LocalHost; }
    const SipPort& getLocalPort() const { return m_LocalPort; }
    const zor::net::inet_address& getLocalAddress() const { return m_LocalAddress; }

    // Debug text: transport remote -> local.
    std::string toString() const;

    SipTransportType m_Transport;
    SipHost m_RemoteHost;
    SipPort m_RemotePort;
    zor::net::inet_address m_RemoteAddress;
    SipHost m_LocalHost;
    SipPort m_LocalPort;
    zor::net::inet_address m_LocalAddress;
};

}  // namespace zor::sip
