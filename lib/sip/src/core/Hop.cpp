/*
 * Describes the path of a SIP message: a transport with a remote and a local end, each kept as
 * host, port and socket address. The setters replace all three parts of an end together, and the
 * Via methods add, check or correct a message's topmost Via according to this hop. SipCore
 * compares whole hops to find out which handlers use a channel.
 */
#include "zor/sip/Hop.h"

#include <memory>

#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipVia.h"

namespace zor::sip {

namespace {

// The port kept for an end: -1 when the address carries none or the
// transport's default.
SipPort PortFor(const SipTransportType& transport, const zor::net::inet_address& address) {
    // With UDP's default of 5060, an address with port 5060 gives SipPort() and one with port 5070
    // gives SipPort(5070).
    const int port = address.port();
    if (port != 0 && port != SipPort::GetDefaultPort(transport)) {
        return SipPort(port);
    }
    return SipPort();
}

}  // namespace

// The wildcard address with port 0 stands for an end that is not known yet; reset() returns to
// this state.
Hop::Hop()
    : m_RemoteAddress(zor::net::inet_address::v4_any(0)),
      m_LocalAddress(zor::net::inet_address::v4_any(0)) {}

Hop::Hop(const SipTransportType& transport, const zor::net::inet_address& remote,
         const zor::net::inet_address& local)
    : m_Transport(transport),
      m_RemoteHost(remote),
      m_RemotePort(PortFor(transport, remote)),
      m_RemoteAddress(remote),
      m_LocalHost(local),
      m_LocalPort(PortFor(transport, local)),
      m_LocalAddress(local) {}

// The local end counts as well, so two connections to the same peer from different local ports are
// different hops.
bool Hop::operator==(const Hop& other) const {
    return m_Transport == other.m_Transport && m_RemoteHost == other.m_RemoteHost &&
           SipPortEqual(m_RemotePort, other.m_RemotePort) &&
           m_RemoteAddress == other.m_RemoteAddress && m_LocalHost == other.m_LocalHost &&
           SipPortEqual(m_LocalPort, other.m_LocalPort) && m_LocalAddress == other.m_LocalAddress;
}

bool Hop::isReliable() const {
    return m_Transport.GetType() == SipTransportType::TCP ||
           m_Transport.GetType() == SipTransportType::TLS;
}

bool Hop::isUndefined() const {
    return m_Transport.GetType() == SipTransportType::NONE;
}

bool Hop::isRemoteDefined() const {
    return m_RemoteAddress.is_specified();
}

bool Hop::isLocalDefined() const {
    // Looks at the port alone: a wildcard local address with a port counts as defined.
    return m_LocalAddress.is_port_specified();
}

void Hop::setRemote(const SipHost& host, const SipPort& port,
                    const zor::net::inet_address& address) {
    m_RemoteHost = host;
    m_RemotePort = port;
    m_RemoteAddress = address;
}

void Hop::setRemote(const Hop& other) {
    setRemote(other.m_RemoteHost, other.m_RemotePort, other.m_RemoteAddress);
}

void Hop::setLocal(const SipHost& host, const SipPort& port,
                   const zor::net::inet_address& address) {
    m_LocalHost = host;
    m_LocalPort = port;
    m_LocalAddress = address;
}

void Hop::setLocal(const zor::net::inet_address& address) {
    // Keeps the port as given, unlike the constructor: 5060 stays SipPort(5060) here, where
    // PortFor() would give SipPort() for UDP.
    setLocal(SipHost(address), SipPort(address.port()), address);
}

void Hop::setLocal(const Hop& other) {
    setLocal(other.m_LocalHost, other.m_LocalPort, other.m_LocalAddress);
}

void Hop::reset() {
    *this = Hop();
}

SipURL Hop::getLocalUrl() const {
    SipURL url;
    url.m_Host = m_LocalHost;
    url.m_Port = m_LocalPort;
    // Other transports are not named in the local URL, whereas getRemoteUrl() copies the transport
    // in each case.
    if (m_Transport.GetType() == SipTransportType::TCP) {
        url.m_Transport = SipTransportType(SipTransportType::TCP);
    }
    return url;
}

SipURL Hop::getRemoteUrl() const {
    SipURL url;
    // Built from the socket address and not from m_RemoteHost, so the URL names the address that
    // is really used.
    url.m_Host = SipHost(m_RemoteAddress);
    url.m_Port = m_RemotePort;
    url.m_Transport = m_Transport;
    return url;
}

void Hop::addOutgoingRequestVia(SipRequest& request) const {
    SipVia own(m_Transport, m_LocalHost, m_LocalPort);
    // A topmost Via that already matches our end is reused, so passing the same request through
    // twice does not stack a second one. Its branch is kept, because responses are matched to
    // their transaction by it.
    if (SipVia* top = request.GetTopmostVia(); top != nullptr && top->Match(own, false)) {
        if (top->GetBranch().empty()) {
            top->SetNextBranch();
        }
        return;
    }
    own.SetNextBranch();
    auto header = std::make_shared<SipHdrVia>();
    header->m_Vias.push_back(std::make_shared<SipVia>(own));
    // The new Via goes in front, since responses travel back along the topmost one.
    request.m_Headers.insert(request.m_Headers.begin(), std::move(header));
}

bool Hop::checkIncomingResponseVia(SipResponse& response) const {
    const SipVia* top = response.GetTopmostVia();
    // The topmost Via of a response is the one this end put on the request, so it must name our
    // local address; a response without a Via fails.
    return top != nullptr && top->Match(SipVia(m_Transport, m_LocalHost, m_LocalPort), false);
}

void Hop::updateIncomingRequestVia(SipRequest& request) const {
    SipVia* top = request.GetTopmostVia();
    // A request without a Via gets one made from its source, which gives the response a way back.
    if (top == nullptr) {
        auto header = std::make_shared<SipHdrVia>();
        header->m_Vias.push_back(std::make_shared<SipVia>(m_Transport, m_RemoteHost, m_RemotePort));
        request.m_Headers.insert(request.m_Headers.begin(), std::move(header));
        return;
    }
    // The sender may name a host other than the one the request came from, for instance behind a
    // NAT. The real source then goes into the received parameter, where the response is sent (RFC
    // 3261 §18.2.1).
    if (top->m_Host != m_RemoteHost) {
        top->m_Received = m_RemoteHost;
    }
}

std::string Hop::toString() const {
    return m_Transport.get_token(true) + " " + m_RemoteAddress.to_string() + " -> " +
           m_LocalAddress.to_string();
}

}  // namespace zor::sip
