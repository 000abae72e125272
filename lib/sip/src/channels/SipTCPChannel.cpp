/*
 * Carries SIP over TCP: one channel class for a single connection, dialled or accepted, and a
 * listener that turns accepted sockets into TCP or TLS channels. The nested connection object
 * forwards its socket events to the channel, which updates its hop, passes received bytes to the
 * SIP framing and reports the outcome to the global channel owner. Handlers that end a channel
 * first copy what they need, then have the owner remove it, then notify the owner. An accepted
 * channel may find a TLS ClientHello in its first bytes; it then gives its socket and those bytes
 * to a new TLS channel and is removed.
 */
#include "zor/sip/SipTCPChannel.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>
#include <exception>

#include "zor/net/Certificate.h"
#include "zor/net/CertificateAcceptor.h"
#include "zor/sip/SipChannelOwner.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipTLSChannel.h"

using zor::net::inet_address;
using zor::net::TcpChannel;
using zor::net::ZBuffer;
using zor::sip::Hop;

namespace {

// Dereferences the global without a check, so the channel owner must exist whenever a channel or
// listener calls this.
SipChannelOwner& Owner() {
    return *SipChannelOwner::g_pChannelOwner;
}

zor::log::Category& NetTcp() {
    static zor::log::Category& category = zor::log::Category::GetInstance("net.tcp");
    return category;
}

}  // namespace

// --- connection ---

SipTCPChannel::Channel::Channel(SipTCPChannel* owner, socket_type&& socket)
    : TcpChannel(std::move(socket), "sip"), m_pChannel(owner) {}

void SipTCPChannel::Channel::OnHangup() {
    m_pChannel->OnHangup();
}

void SipTCPChannel::Channel::OnException(const zor::base::Exception& exception) {
    m_pChannel->OnException(exception);
}

void SipTCPChannel::Channel::OnReadyToRead() {
    m_pChannel->OnReadyToRead();
}

void SipTCPChannel::Channel::OnConnectionCompletion(CCResult result, int) {
    m_pChannel->OnConnectionCompletion(result);
}

// --- channel ---

SipTCPChannel::SipTCPChannel(boost::asio::ip::tcp::socket&& socket, const Hop& hop, bool detect)
    : SipConnectionChannel(hop), m_bDetectTls(detect) {
    // The connection has to exist before the next lines, because the remote end of an accepted
    // channel is read from its socket. The hop passed in describes the listener and does not know
    // the peer.
    m_pConnection = std::make_unique<Channel>(this, std::move(socket));
    const inet_address peer = m_pConnection->m_peerAddress;
    m_hop.setRemote(SipHost(peer), SipPort(peer.port()), peer);
    m_sPeerName = m_hop.getRemoteHost().GetHost();
}

SipTCPChannel::SipTCPChannel(const Hop& hop) : SipConnectionChannel(hop) {
    m_sPeerName = m_hop.getRemoteHost().GetHost();
    m_pConnection =
        std::make_unique<Channel>(this, TcpChannel::socket_type(Owner().GetChannelLoop()));
    // Connect may report its result before it returns. While this flag is set,
    // OnConnectionCompletion posts the result to the loop instead of acting on a channel whose
    // constructor is still running.
    m_bConstructing = true;
    try {
        m_pConnection->Connect(m_hop.getRemoteAddress(), m_hop.getLocalAddress());
    } catch (const boost::system::system_error& e) {
        m_bConstructing = false;
        // Callers see a TcpException holding only the numeric error code, and no channel object
        // comes into being. The TLS constructor behaves differently: it completes and reports the
        // failure later.
        throw zor::net::TcpException(e.code().value());
    }
    m_bConstructing = false;
}

SipTCPChannel::~SipTCPChannel() {
    // The flag goes down before the connection is destroyed, so a completion still queued under
    // m_safety.Guard finds the channel marked as gone.
    m_safety.SetNotAlive();
    m_pConnection.reset();
}

bool SipTCPChannel::IsConnected() const {
    return m_pConnection && !m_pConnection->m_connecting;
}

// Not the opposite of IsConnected: with no connection object both return false.
bool SipTCPChannel::IsConnecting() const {
    return m_pConnection && m_pConnection->m_connecting;
}

bool SipTCPChannel::IsTlsClientHello(const unsigned char* data, std::size_t size) {
    // Record: type 22 (handshake), version 3.1 to 3.3, length; handshake:
    // type 1 (ClientHello), 24-bit length, client version 3.1 to 3.3.
    return size >= 11 && data[0] == 22 && data[1] == 3 && data[2] >= 1 && data[2] <= 3 &&
           data[5] == 1 && data[9] == 3 && data[10] >= 1 && data[10] <= 3;
}

// Logging and storing the message must come before the move into Write, which gives the buffer
// away. The message is also stored when there is no connection and the result is false.
bool SipTCPChannel::Transmit(ZBuffer&& data) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    LogOutgoing(data);
    m_retransmitData.set_last_sent_message(data);
    NoteTraffic();
    if (!m_pConnection) {
        return false;
    }
    m_pConnection->Write(std::move(data));
    return true;
}

bool SipTCPChannel::Transmit(SipMessage& message, bool isRequest) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Tested before PrepareTransmission, so a message refused here is left unprepared. A missing
    // connection is not caught at this point; the raw Transmit returns false for it.
    if (IsConnecting()) {
        m_log.Debug(
            "SipTCPChannel::Transmit: Channel is connecting, cannot transmit at this time.");
        return false;
    }
    return Transmit(PrepareTransmission(message, isRequest, m_hop));
}

// Sorts the result by how far the trouble reaches: LocalError is reported as a fatal network
// error, while a result that is neither Success nor LocalError counts as a failure of this hop
// alone.
void SipTCPChannel::OnConnectionCompletion(TcpChannel::CCResult result) {
    if (m_bConstructing) {
        // Reported from inside Connect: wait until the core holds the channel.
        boost::asio::post(Owner().GetChannelLoop(),
                          m_safety.Guard([this, result] { OnConnectionCompletion(result); }));
        return;
    }
    if (result == TcpChannel::Success) {
        OnConnected();
    } else if (result == TcpChannel::LocalError) {
        OnFatalError();
    } else {
        OnConnectFailed();
    }
}

void SipTCPChannel::OnConnected() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
        m_log.Debug("%s(%p): outgoing TCP connection established from %s to %s", "OnConnected",
                    static_cast<const void*>(this),
                    m_pConnection->m_localAddress.to_string().c_str(),
                    m_pConnection->m_peerAddress.to_string().c_str());
    }
    // Keeps the hop as it was before setLocal, since UpdateMatchingLocators needs both the old and
    // the new one.
    const Hop oldHop = m_hop;
    if (m_pConnection->m_localAddressKnown || !m_hop.getLocalAddress().is_specified()) {
        const inet_address local = m_pConnection->m_localAddress;
        const SipHost host = m_hop.getLocalHost().IsSet() ? m_hop.getLocalHost() : SipHost(local);
        m_hop.setLocal(host, SipPort(local.port()), local);
        // Transactions and locators move to the real local port before the stored message is sent
        // again, so that all of them agree on the port when the retransmission leaves.
        Owner().update_transactions_local_port(m_retransmitData.get_previous_port(), local.port());
        Owner().UpdateMatchingLocators(oldHop, m_hop);
        RetransmitAfterConnect(local.port());
    }
    // The owner gets a copy, so the hop it works with does not depend on this channel living on
    // during the callback.
    const Hop hop = m_hop;
    Owner().onConnected(hop);
}

void SipTCPChannel::OnFatalError() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("Something went unexpectedly wrong while connecting using TCP.");
    SipChannelOwner& owner = Owner();
    owner.removeTCPChannel(this);
    owner.onFatalNetworkError();
}

void SipTCPChannel::OnConnectFailed() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("Failed to connect using TCP.");
    // Hop and owner are held in locals because removeTCPChannel may destroy this channel. No
    // member may be used after that call; the other ending handlers follow the same order.
    const Hop hop = m_hop;
    SipChannelOwner& owner = Owner();
    owner.removeTCPChannel(this);
    owner.onConnectFailed(hop);
}

void SipTCPChannel::OnDisconnected() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const Hop hop = m_hop;
    SipChannelOwner& owner = Owner();
    owner.removeTCPChannel(this);
    owner.onDisconnected(hop);
}

// Differs from OnDisconnected only in the callback: a close by the peer and stopped framing arrive
// as onConnectionEnded, a hangup or keep-alive timeout as onDisconnected.
void SipTCPChannel::OnEnded() {
    const Hop hop = m_hop;
    SipChannelOwner& owner = Owner();
    owner.removeTCPChannel(this);
    owner.onConnectionEnded(hop);
}

void SipTCPChannel::OnHangup() {
    m_pConnection->category().Debug("OnHangup");
    OnDisconnected();
}

void SipTCPChannel::OnException(const zor::base::Exception& exception) {
    m_pConnection->category().Error("Exception caught: %s (%ld), ignored",
                                    exception.GetDescription(),
                                    static_cast<long>(exception.GetCode()));
    // Must stay the last statement, as the owner is asked to replace this very channel.
    Owner().recreate_sip_tcp_channel(this);
}

void SipTCPChannel::OnKeepAliveTimeout() {
    m_log.Debug("%s: no keep-alive answer from %s, closing", "OnKeepAliveTimeout",
                m_hop.getRemoteAddress().to_string().c_str());
    OnDisconnected();
}

// Removes the channel without any callback, so the caller must not expect onDisconnected or
// onConnectionEnded.
void SipTCPChannel::CloseChannel() {
    Owner().removeTCPChannel(this);
}

void SipTCPChannel::OnReadyToRead() {
    ZBuffer bytes = m_pConnection->read_data();
    if (bytes.empty()) {
        m_pConnection->category().Error(
            "%s: Read returns an empty buffer. The other side has closed the connection, delete "
            "self",
            "OnReadyToRead");
        OnEnded();
        return;
    }
    NoteTraffic();
    if (m_bDetectTls) {
        if (IsTlsClientHello(bytes.data(), static_cast<std::size_t>(bytes.size()))) {
            SwitchToTls(std::move(bytes));
            // The bytes have been moved and the channel handed to the owner for removal, so
            // nothing below may run.
            return;
        }
        // The first non-empty read settles the question. From here on bytes go straight to the
        // framing, even if later ones look like a ClientHello.
        m_bDetectTls = false;
    }
    Receive(boost::asio::const_buffer(bytes.data(), static_cast<std::size_t>(bytes.size())));
    if (m_messageHandler.IsStopped()) {
        // Framing cannot go on after a refused oversize message.
        m_log.Warn("%s: framing stopped, closing the connection from %s", "OnReadyToRead",
                   m_hop.getRemoteAddress().to_string().c_str());
        OnEnded();
    }
}

void SipTCPChannel::SwitchToTls(ZBuffer&& bytes) {
    m_pConnection->category().Debug("%s: TLS 1.0 ClientHello detected, switching to TLS",
                                    "OnReadyToRead");
    SipChannelOwner& owner = Owner();
    try {
        // The new channel takes hop, socket and accept token from this one, so it must be built
        // before the removal below. The bytes travel along because they have already left the
        // socket, and the handshake cannot start without them.
        auto* tls = new SipTLSChannel(std::move(bytes), *this, SipTLSChannel::ProtocolForMode(2),
                                      owner.GetCertificateAcceptor(), owner.GetLocalCertificate());
        owner.addTLSChannel(tls);
    } catch (const zor::net::TlsException&) {
        m_pConnection->category().Warn("Switching to TLS failed");
    }
    // Reached after success and after a TlsException alike: this channel has no further use once
    // the switch has been tried.
    owner.removeTCPChannel(this);
}

// --- listener ---

SipTCPServer::SipTCPServer(const Hop& hop, const zor::net::SecurityProtocol& protocol, bool tls)
    : TcpServer(hop.getLocalAddress(), "SipTCPServer", Owner().GetChannelLoop()),
      m_hop(hop),
      m_protocol(protocol),
      m_bTls(tls) {
    // Without a port in the hop the system picks one during the bind in the base class. If it
    // picked 50321, m_hop then names port 50321, and channels accepted later start from that hop.
    if (!m_hop.getLocalAddress().is_port_specified()) {
        const inet_address bound = address();
        const SipHost host = m_hop.getLocalHost().IsSet() ? m_hop.getLocalHost() : SipHost(bound);
        m_hop.setLocal(host, SipPort(bound.port()), bound);
    }
}

SipTCPServer::~SipTCPServer() = default;

std::uint32_t SipTCPServer::AcceptedConnections() const {
    // Counts the owners of the shared token and takes off the listener's own reference: four
    // owners mean 3 open connections. The token must not be null, or the subtraction wraps to a
    // huge number.
    return static_cast<std::uint32_t>(m_pAcceptedToken.use_count() - 1);
}

void SipTCPServer::on_incoming_connection(socket_type&& socket) {
    SipChannelOwner& owner = Owner();
    NetTcp().Debug("%s(%p): incoming connection to %s", "on_incoming_connection",
                   static_cast<const void*>(this), m_hop.getLocalAddress().to_string().c_str());
    // Compared before a channel is built, so a refused connection costs no handshake. With a limit
    // of 2, the third connection is refused while two are open.
    if (AcceptedConnections() >= owner.m_nMaxAcceptedConnections) {
        NetTcp().Warn("%s: %u accepted connections open, connection refused",
                      "on_incoming_connection", AcceptedConnections());
        return;  // the socket closes here
    }
    std::unique_ptr<SipConnectionChannel> channel;
    if (m_bTls) {
        try {
            channel = std::make_unique<SipTLSChannel>(std::move(socket), m_hop, m_protocol,
                                                      owner.GetCertificateAcceptor(),
                                                      owner.GetLocalCertificate());
        } catch (const zor::net::TlsException&) {
            NetTcp().Warn(
                "SipTLSServer::on_incoming_connection: Failed to accept a TLS connection");
            return;
        } catch (const std::exception&) {
            NetTcp().Warn(
                "SipTLSServer::on_incoming_connection: Failed to accept a TLS connection");
            return;
        }
    } else {
        // Looking for a ClientHello on a plain port needs both a secure transport mode other than
        // 0 and best-effort incoming TLS; otherwise the bytes are always taken as SIP.
        const bool detect = owner.GetSecureTransportMode() != 0 && owner.IsBestEffortIncomingTLS();
        try {
            channel = std::make_unique<SipTCPChannel>(std::move(socket), m_hop, detect);
        } catch (const std::exception&) {
            NetTcp().Warn(
                "SipTCPServer::on_incoming_connection: Failed to accept a TCP connection");
            return;
        }
    }
    const int family = m_hop.getLocalAddress().family();
    // On failure the unique_ptr destroys the channel; the owner has not heard of it yet, so there
    // is nothing to remove.
    if (!channel->UpdateHopLocalInetAddress(inet_address::any_from(family, 0),
                                            inet_address::any_from(family, 0))) {
        NetTcp().Warn("SipTCPServer::on_incoming_connection: Failed to accept a TCP connection");
        return;
    }
    // Hands the channel the token that AcceptedConnections counts, before the owner takes the
    // channel over.
    channel->WatchIdle(m_pAcceptedToken);
    // Both texts are made now because release() below empties the pointer, and the log lines after
    // it still need them.
    const std::string remote = channel->GetHop().getRemoteAddress().to_string();
    const std::string local = channel->GetHop().getLocalAddress().to_string();
    if (m_bTls) {
        // The cast relies on m_bTls having chosen the concrete type above. Both branches must keep
        // testing the same flag.
        owner.addTLSChannel(static_cast<SipTLSChannel*>(channel.release()));
    } else {
        owner.addTCPChannel(static_cast<SipTCPChannel*>(channel.release()));
    }
    if (m_bTls) {
        NetTcp().Debug("%s(%p): established TLS connection from %s to %s", "on_incoming_connection",
                       static_cast<const void*>(this), remote.c_str(), local.c_str());
    } else {
        NetTcp().Debug("%s(%p): established TCP connection from %s to %s", "on_incoming_connection",
                       static_cast<const void*>(this), remote.c_str(), local.c_str());
    }
}
