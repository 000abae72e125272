/*
 * Carries SIP over TLS, for connections that are dialled, accepted by a listener, or taken over
 * from a TCP channel that received a ClientHello. The nested connection object sets up certificate
 * checking for outgoing connections and forwards its events to the channel, which updates the hop,
 * feeds the SIP framing and informs the global channel owner. Failures raised while the
 * constructor runs are posted to the loop, so the owner hears of them only after it has the
 * channel. The file of trust anchors is one setting shared by the whole process.
 */
#include "zor/sip/SipTLSChannel.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <exception>

#include "zor/net/Certificate.h"
#include "zor/net/CertificateAcceptor.h"
#include "zor/sip/SipChannelOwner.h"
#include "zor/sip/SipTCPChannel.h"

using zor::net::inet_address;
using zor::net::ZBuffer;
using zor::sip::Hop;

namespace {

SipChannelOwner& Owner() {
    return *SipChannelOwner::g_pChannelOwner;
}

// A function-local static, created at first use. Its value is read when a connection configures
// its context, so a new path affects later outgoing connections and not those already configured.
std::string& TrustedCAFile() {
    static std::string path;
    return path;
}

// The address text of an address literal ("[::1]" included); empty for a
// host name.
std::string AddressLiteral(const std::string& name) {
    std::string text = name;
    // "[::1]" has size 5, so substr(1, 3) leaves "::1". "[]" fails the size test and stays as it
    // is.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    bool error = false;
    const auto address = inet_address::from_string(text, error);
    if (error || !address) {
        return std::string();
    }
    return text;
}

// For an address literal the chain verification itself checks the
// certificate's IP entries (X509_VERIFY_PARAM_set1_ip_asc); the name check
// after the handshake then has nothing left to match against DNS names.
class AddressVerifiedAcceptor : public zor::net::CertificateAcceptor {
public:
    AddressVerifiedAcceptor(std::shared_ptr<zor::net::CertificateAcceptor> inner,
                            std::string address)
        : m_inner(std::move(inner)), m_address(std::move(address)) {}

    ErrorCode is_host_allowed(const std::shared_ptr<zor::net::Certificate>& certificate,
                              const std::string& host) override {
        // An exact text comparison, not one of parsed addresses. It works because the channel's
        // constructor passes the same literal as peer name and as m_address. Other hosts go to the
        // inner acceptor, or to the default one if none was given.
        if (host == m_address) {
            return HostMatch;
        }
        if (m_inner) {
            return m_inner->is_host_allowed(certificate, host);
        }
        return zor::net::CertificateAcceptorDefault().is_host_allowed(certificate, host);
    }

private:
    std::shared_ptr<zor::net::CertificateAcceptor> m_inner;
    std::string m_address;
};

// Works on its own copy, so the hop of the TCP channel being replaced keeps its transport.
Hop AsTlsHop(Hop hop) {
    hop.setTransport(SipTransportType::TLS);
    return hop;
}

}  // namespace

// --- connection ---

SipTLSChannel::Channel::Channel(SipTLSChannel* owner, socket_type&& socket, ZBuffer initialData,
                                const std::string& peerName, zor::net::SecurityProtocol protocol,
                                std::shared_ptr<zor::net::CertificateAcceptor> acceptor,
                                std::shared_ptr<zor::net::Certificate> certificate)
    : TlsChannel(std::move(socket), "sip_tls", std::move(initialData), peerName, protocol,
                 std::move(acceptor), std::move(certificate)),
      m_pChannel(owner),
      m_sVerifyAddress(AddressLiteral(peerName)) {}

void SipTLSChannel::Channel::ConfigureSslContext(SSL_CTX* context) {
    // Trust anchors and the expected address concern the server's certificate, which only a client
    // has to judge.
    if (IsServer()) {
        return;
    }
    const std::string& file = TrustedCAFile();
    // A file that cannot be loaded is logged and does not stop the connection; verification then
    // runs with whatever anchors the context already holds.
    if (!file.empty() && SSL_CTX_load_verify_locations(context, file.c_str(), nullptr) != 1) {
        category().Warn("%s: cannot load trust anchors from %s", "ConfigureSslContext",
                        file.c_str());
        log_ssl_errors();
    }
    if (!m_sVerifyAddress.empty()) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(context), m_sVerifyAddress.c_str());
    }
}

void SipTLSChannel::Channel::OnConnected() {
    m_pChannel->OnConnected();
}

// Goes through Report because Connect can fail while the channel's constructor is still running.
// Removing the channel at that moment would pull it away from under its own constructor.
void SipTLSChannel::Channel::OnConnectionFailed() {
    SipTLSChannel* channel = m_pChannel;
    channel->Report([channel] { channel->OnConnectFailed(); });
}

void SipTLSChannel::Channel::OnFatalError() {
    SipTLSChannel* channel = m_pChannel;
    channel->Report([channel] { channel->OnFatalError(); });
}

void SipTLSChannel::Channel::OnReadyToRead() {
    m_pChannel->OnReadyToRead();
}

void SipTLSChannel::Channel::OnException(const zor::base::Exception& exception) {
    m_pChannel->OnException(exception);
}

void SipTLSChannel::Channel::OnHangup() {
    // An outgoing connection that ends before its handshake completed (chain
    // or name refused, peer gone) failed to connect.
    if (!IsServer() && !m_pChannel->m_bEstablished) {
        m_pChannel->OnConnectFailed();
        return;
    }
    m_pChannel->OnDisconnected();
}

// --- creation failure ---

SipTLSChannel::TlsCreationFailure::TlsCreationFailure(const Hop& hop)
    : Timer(Owner().GetChannelLoop()), m_hop(hop) {}

// Tells the owner about a channel that never got a connection. The object belongs to nobody and
// deletes itself as its last step; the null test covers an owner that went away before the timer
// fired.
void SipTLSChannel::TlsCreationFailure::OnExpired() {
    if (SipChannelOwner::g_pChannelOwner != nullptr) {
        Owner().onConnectFailed(m_hop);
    }
    delete this;
}

// Runs the report at once in normal operation and posts it during construction. The posted form is
// wrapped by m_safety, which the destructor marks as no longer alive.
template <class F>
void SipTLSChannel::Report(F report) {
    if (!m_bConstructing) {
        report();
        return;
    }
    boost::asio::post(Owner().GetChannelLoop(), m_safety.Guard(std::move(report)));
}

// --- channel ---

zor::net::SecurityProtocol SipTLSChannel::ProtocolForMode(int mode) {
    return mode == 1 ? zor::net::TLSv1_2 : zor::net::TLSvAny;
}

void SipTLSChannel::SetTrustedCAFile(const std::string& path) {
    TrustedCAFile() = path;
}

const std::string& SipTLSChannel::GetTrustedCAFile() {
    return TrustedCAFile();
}

SipTLSChannel::SipTLSChannel(const Hop& hop,
                             const std::shared_ptr<zor::net::CertificateAcceptor>& acceptor,
                             const zor::net::SecurityProtocol& protocol, const std::string& name)
    : SipConnectionChannel(hop) {
    // Stores the name as given, even when it is empty. The fallback to the dialled address below
    // serves the certificate check only.
    m_sPeerName = name;
    // Without a name the certificate must stand for the address dialled.
    const std::string checkName =
        name.empty() ? m_hop.getRemoteAddress().to_address_string() : name;
    std::shared_ptr<zor::net::CertificateAcceptor> checker = acceptor;
    const std::string literal = AddressLiteral(checkName);
    if (!literal.empty()) {
        checker = std::make_shared<AddressVerifiedAcceptor>(acceptor, literal);
    }
    m_bConstructing = true;
    try {
        m_pConnection = std::make_unique<Channel>(
            this, zor::net::TlsChannel::socket_type(Owner().GetChannelLoop()), ZBuffer(),
            literal.empty() ? checkName : literal, protocol, checker, nullptr);
        if (Owner().IsBestEffortOutgoingTLS()) {
            // A plain transport may follow: a peer that takes the connection
            // and never answers in TLS is left about as soon as a TLS server
            // would have answered.
            m_pConnection->BoundFirstAnswerByConnect();
        }
        m_pConnection->GetChannel()->Connect(m_hop.getRemoteAddress(), m_hop.getLocalAddress());
    } catch (const std::exception&) {
        // Two handlers are needed to cover both exception families. The object survives without a
        // connection: IsConnected and Transmit then return false.
        m_pConnection.reset();
    } catch (const zor::base::Exception&) {
        m_pConnection.reset();
    }
    m_bConstructing = false;
    // The constructor does not throw, so the caller receives a channel that looks normal. The
    // timer with zero delay delivers onConnectFailed from the loop, after the caller has regained
    // control.
    if (!m_pConnection) {
        m_log.Debug("Failed to create TlsChannel");
        (new TlsCreationFailure(m_hop))->expires_from_now(0ULL);
    }
}

SipTLSChannel::SipTLSChannel(boost::asio::ip::tcp::socket&& socket, const Hop& hop,
                             zor::net::SecurityProtocol protocol,
                             const std::shared_ptr<zor::net::CertificateAcceptor>& acceptor,
                             const std::shared_ptr<zor::net::Certificate>& certificate)
    : SipConnectionChannel(hop) {
    m_pConnection = std::make_unique<Channel>(this, std::move(socket), ZBuffer(), std::string(),
                                              protocol, acceptor, certificate);
    // Needs the connection made just above, since the peer address comes from it.
    SetRemoteFromPeer();
}

SipTLSChannel::SipTLSChannel(ZBuffer bytes, SipTCPChannel& tcpChannel,
                             zor::net::SecurityProtocol protocol,
                             const std::shared_ptr<zor::net::CertificateAcceptor>& acceptor,
                             const std::shared_ptr<zor::net::Certificate>& certificate)
    : SipConnectionChannel(AsTlsHop(tcpChannel.GetHop())) {
    m_pConnection =
        std::make_unique<Channel>(this, std::move(tcpChannel.GetConnection()->get_socket()),
                                  std::move(bytes), std::string(), protocol, acceptor, certificate);
    SetRemoteFromPeer();
    // Passing on the accept token keeps the connection counted against the listener's limit after
    // the TCP channel is gone.
    if (tcpChannel.IsIdleWatched()) {
        WatchIdle(tcpChannel.GetAcceptToken());
    }
}

SipTLSChannel::~SipTLSChannel() {
    // Same order as in the TCP channel: queued reports are disarmed before the connection goes
    // away.
    m_safety.SetNotAlive();
    m_pConnection.reset();
}

void SipTLSChannel::SetRemoteFromPeer() {
    const inet_address peer = m_pConnection->GetPeerName();
    m_hop.setRemote(SipHost(peer), SipPort(peer.port()), peer);
    m_sPeerName = m_hop.getRemoteHost().GetHost();
}

bool SipTLSChannel::IsConnected() const {
    return m_pConnection && m_pConnection->GetState() == zor::net::TlsChannel::TCS_CONNECTED;
}

// True only means there was a connection to ask, so callers should still test the pointer. On
// false the argument is left untouched.
bool SipTLSChannel::GetLocalCertificate(std::shared_ptr<zor::net::Certificate>& certificate) const {
    if (!m_pConnection) {
        return false;
    }
    certificate = m_pConnection->GetLocalCertificate();
    return true;
}

bool SipTLSChannel::GetRemoteCertificate(
    std::shared_ptr<zor::net::Certificate>& certificate) const {
    if (!m_pConnection) {
        return false;
    }
    certificate = m_pConnection->GetRemoteCertificate();
    return true;
}

bool SipTLSChannel::Transmit(ZBuffer&& data) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    LogOutgoing(data);
    // The stored copy is what OnConnected can send again, so it has to be taken before the buffer
    // is moved into Write.
    m_retransmitData.set_last_sent_message(data);
    NoteTraffic();
    if (!m_pConnection) {
        return false;
    }
    m_pConnection->Write(std::move(data));
    return true;
}

bool SipTLSChannel::Transmit(SipMessage& message, bool isRequest) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Stricter than the TCP channel: it also refuses when there is no connection at all, and
    // throughout the handshake.
    if (!IsConnected()) {
        m_log.Debug(
            "SipTLSChannel::Transmit: Channel is connecting, cannot transmit at this time.");
        return false;
    }
    return Transmit(PrepareTransmission(message, isRequest, m_hop));
}

void SipTLSChannel::OnConnected() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("OnConnected");
    // Channel::OnHangup reads this flag to tell a failed connect from a lost connection, so it is
    // set before any call to the owner.
    m_bEstablished = true;
    // Only a hop without a local address is completed; one that already has it skips the port
    // update and the retransmission as well.
    if (!m_hop.getLocalAddress().is_specified()) {
        const inet_address local = m_pConnection->GetLocalName();
        m_log.Debug("TLS connection is established from a local address '%s'",
                    local.to_string().c_str());
        const SipHost host = m_hop.getLocalHost().IsSet() ? m_hop.getLocalHost() : SipHost(local);
        m_hop.setLocal(host, SipPort(local.port()), local);
        Owner().update_transactions_local_port(m_retransmitData.get_previous_port(), local.port());
        RetransmitAfterConnect(local.port());
    }
    const Hop hop = m_hop;
    Owner().onConnected(hop);
}

void SipTLSChannel::OnConnectFailed() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("Failed to connect using TLS.");
    const Hop hop = m_hop;
    // A peer that answered in TLS and was refused (its certificate, most
    // often) is no peer without TLS: whoever tries it must not retry in the
    // clear, where an impostor would read everything.
    const bool refused = m_pConnection && m_pConnection->PeerSpokeTls();
    if (refused) {
        m_log.Debug("%s: the peer %s spoke TLS", "OnConnectFailed",
                    hop.getRemoteAddress().to_string().c_str());
    }
    SipChannelOwner& owner = Owner();
    owner.removeTLSChannel(this);
    if (refused) {
        owner.onSecureConnectRefused(hop);
    } else {
        owner.onConnectFailed(hop);
    }
}

void SipTLSChannel::OnFatalError() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("Something went unexpectedly wrong while connecting using TLS.");
    SipChannelOwner& owner = Owner();
    owner.removeTLSChannel(this);
    owner.onFatalNetworkError();
}

void SipTLSChannel::OnDisconnected() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The copy outlives the channel, which may be gone once the owner has removed it.
    const Hop hop = m_hop;
    SipChannelOwner& owner = Owner();
    owner.removeTLSChannel(this);
    owner.onDisconnected(hop);
}

void SipTLSChannel::OnReadyToRead() {
    ZBuffer bytes = m_pConnection->read_data();
    // Unlike on plain TCP, an empty read does not mean that the peer has closed, and the channel
    // stays. The end of a connection arrives through OnHangup.
    if (bytes.empty()) {
        return;
    }
    NoteTraffic();
    Receive(boost::asio::const_buffer(bytes.data(), static_cast<std::size_t>(bytes.size())));
    // Once framing has stopped, later bytes can no longer be split into messages, so the
    // connection is given up and reported as ended.
    if (m_messageHandler.IsStopped()) {
        m_log.Warn("%s: framing stopped, closing the connection from %s", "OnReadyToRead",
                   m_hop.getRemoteAddress().to_string().c_str());
        const Hop hop = m_hop;
        SipChannelOwner& owner = Owner();
        owner.removeTLSChannel(this);
        owner.onConnectionEnded(hop);
    }
}

void SipTLSChannel::OnException(const zor::base::Exception& exception) {
    m_pConnection->category().Error("Exception caught: %s (%ld), ignored",
                                    exception.GetDescription(),
                                    static_cast<long>(exception.GetCode()));
    // Nothing may follow this call, because the owner replaces the channel.
    Owner().recreate_sip_tls_channel(this);
}

void SipTLSChannel::OnKeepAliveTimeout() {
    m_log.Debug("%s: no keep-alive answer from %s, closing", "OnKeepAliveTimeout",
                m_hop.getRemoteAddress().to_string().c_str());
    OnDisconnected();
}

void SipTLSChannel::CloseChannel() {
    Owner().removeTLSChannel(this);
}
