// Listening channels, sending, connection channels, locators, cleanup and
// keep-alive of the SIP core.

#include <boost/asio/ip/udp.hpp>
#include <boost/system/system_error.hpp>
#include <vector>

#include "SipCoreTimers.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/TcpException.h"
#include "zor/net/TlsException.h"
#include "zor/sip/CertificateProvider.h"
#include "zor/sip/Locator.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipPrivateHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipTCPChannel.h"
#include "zor/sip/SipTLSChannel.h"
#include "zor/sip/SipUDPChannel.h"

using zor::net::inet_address;
using zor::sip::Hop;

namespace {

// Room for what arrives while the dispatcher thread waits for a CPU: one
// socket takes every UDP request and answer, and a datagram the kernel drops
// costs its sender a retransmission 500 ms later. The kernel doubles it, up
// to net.core.rmem_max.
constexpr std::uint32_t kUdpReceiveBufferSize = 1U << 20;

// A socket with no specific address can serve a hop whatever its local address is, so Transmit and
// GetChannel accept one before they compare addresses.
bool IsWildcard(const inet_address& address) {
    return !address.is_address_specified();
}

// A connection still being set up counts as alive, so callers find it and wait instead of opening
// a second one. They must ask IsConnected again before they send on it.
bool TcpAlive(const SipTCPChannel& channel) {
    return channel.IsConnected() || channel.IsConnecting();
}

// A channel without a connection object reads as disconnected, which spares the callers a null
// test.
int TlsState(const SipTLSChannel& channel) {
    const auto* connection = channel.GetConnection();
    return connection != nullptr ? connection->GetState()
                                 : static_cast<int>(zor::net::TlsChannel::TCS_DISCONNECTED);
}

// Each state other than TCS_DISCONNECTED counts as alive, a handshake in progress included.
// Callers therefore still compare with TCS_CONNECTED before sending.
bool TlsAlive(const SipTLSChannel& channel) {
    return TlsState(channel) != zor::net::TlsChannel::TCS_DISCONNECTED;
}

// The first channel of the list whose connection is not over and whose
// remote address is the hop's.
template <class Channel, class Alive>
Channel* FindByRemote(const std::list<std::shared_ptr<Channel>>& channels, const Hop& hop,
                      Alive alive) {
    // List order decides: of two live channels to the same remote address, the one nearer the
    // front is used. The local end is not compared, so a hop whose local side is still unknown
    // finds its connection too.
    for (const auto& channel : channels) {
        if (channel->GetHop().getRemoteAddress() == hop.getRemoteAddress() && alive(*channel)) {
            return channel.get();
        }
    }
    return nullptr;
}

// Goes by Hop's own equality and ignores the connection state, unlike FindByRemote, so it can
// return a channel that is already closed. The pointer is borrowed: it is sure to stay valid only
// while the entry is in the list.
template <class Channel>
Channel* FindByHop(const std::list<std::shared_ptr<Channel>>& channels, const Hop& hop) {
    for (const auto& channel : channels) {
        if (channel->GetHop() == hop) {
            return channel.get();
        }
    }
    return nullptr;
}

// Matches by object identity, not by hop, and removes one entry at most. A pointer that is not in
// the list changes nothing.
template <class Channel>
void RemoveChannel(std::list<std::shared_ptr<Channel>>& channels, Channel* target) {
    for (auto it = channels.begin(); it != channels.end(); ++it) {
        if (it->get() == target) {
            // The share is dropped after the list is consistent again.
            std::shared_ptr<Channel> keep = std::move(*it);
            channels.erase(it);
            return;
        }
    }
}

// The first entry with an equal hop goes; further ones stay. The hop passed in may be the
// channel's own: it is not read after the match, and keep holds the channel until the list has
// been updated.
template <class Channel>
void RemoveChannelByHop(std::list<std::shared_ptr<Channel>>& channels, const Hop& hop) {
    for (auto it = channels.begin(); it != channels.end(); ++it) {
        if ((*it)->GetHop() == hop) {
            std::shared_ptr<Channel> keep = std::move(*it);
            channels.erase(it);
            return;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- channel owner

boost::asio::io_context& SipCore::GetChannelLoop() {
    // This is the same loop on which addChannels creates its UDP sockets. m_pDispatcher must be
    // set before a channel asks for it.
    return *m_pDispatcher;
}

// The result is an empty pointer when no provider is set, so callers have to test it.
std::shared_ptr<zor::net::Certificate> SipCore::GetLocalCertificate() {
    return m_certificateProvider ? m_certificateProvider->GetCertificate() : nullptr;
}

// ---------------------------------------------------------------- listening channels

bool SipCore::addChannels(const SipHost& host, SipPort port, SipPort securePort,
                          const inet_address& address, const inet_address& secureAddress,
                          bool listener) {
    // Opens the listening ends that the settings ask for: the bit of value 2 in m_nTransports
    // means UDP, the bit of value 1 means TCP, and a non-zero m_nSecureTransport adds TLS. With
    // m_nTransports 3 and m_nSecureTransport 0, one UDP channel and one TCP server are added. With
    // both settings 0 nothing is opened and the result is still true.
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The SIP form and the socket form of one listening end; a port equal to
    // the default stays unspecified so it prints as the default.
    auto localEnd = [&host](SipPort& sipPort, const inet_address& given, std::uint16_t fallback,
                            SipHost& localHost, inet_address& local) {
        // A host set by the caller wins; otherwise the host is made from the given address.
        localHost = host.IsSet() ? host : SipHost(given);
        local = given;
        if (!local.is_port_specified()) {
            local.port(fallback);
        }
        // With fallback 5060, an address without a port is bound to 5060 and sipPort stays unset.
        // An address with port 5070 turns an unset sipPort into 5070, while a sipPort that the
        // caller has set is kept as it is.
        if (!sipPort.IsSet() && local.port() != fallback) {
            sipPort = SipPort(local.port());
        }
    };
    auto makeHop = [](const SipTransportType& transport, const SipHost& localHost,
                      const SipPort& localPort, const inet_address& local) {
        // A listening end has no peer yet, so the hop starts from the any address of the local
        // family with port 0. setLocal then fills in the real local end, which getSipPort later
        // reads back.
        const inet_address any = inet_address::any_from(local.family(), 0);
        Hop hop(transport, any, any);
        hop.setLocal(localHost, localPort, local);
        return hop;
    };

    SipHost localHost;
    inet_address local;
    // localEnd may change port, so the caller's value is kept for the failure messages below.
    const SipPort givenPort = port;
    localEnd(port, address, 5060, localHost, local);

    bool udpCreated = false;
    if ((m_nTransports & 2) != 0) {
        const Hop hop = makeHop(SipTransportType::UDP, localHost, port, local);
        auto socket = std::make_shared<boost::asio::ip::udp::socket>(*m_pDispatcher);
        bool bound = false;
        // The socket setup can fail by returning false or by throwing system_error. Both ways end
        // with bound false, and bind is not tried when the configuration has already failed.
        try {
            bound = zor::net::configure_socket(*socket, local.is_v4() ? AF_INET : AF_INET6) &&
                    zor::net::bind(*socket, local, false);
        } catch (const boost::system::system_error&) {
            bound = false;
        }
        // UDP is opened first, so a failure here returns before this call has added anything to
        // the lists.
        if (!bound) {
            m_pLog->Info("addChannels: Failed to create UDP Sip listener on host: %s port %u",
                         host.GetHost().c_str(), static_cast<unsigned>(givenPort.GetPort()));
            return false;
        }
        zor::net::set_receive_buffer_size(*socket, kUdpReceiveBufferSize);
        m_udpChannels.push_back(std::make_shared<SipUDPChannel>(socket, hop, listener));
        udpCreated = true;
        m_pLog->Debug("UDPChannel hop:%s", hop.getLocalAddress().to_string().c_str());
    }
    // localEnd has run once for both transports, so TCP listens at the same local address and port
    // as UDP.
    if ((m_nTransports & 1) != 0) {
        const Hop hop = makeHop(SipTransportType::TCP, localHost, port, local);
        try {
            m_tcpServers.push_back(
                std::make_shared<SipTCPServer>(hop, SipTLSChannel::ProtocolForMode(1), false));
        } catch (const zor::net::TcpException&) {
            m_pLog->Info("addChannels: Failed to create SipTCPServer on host: %s port: %u",
                         host.GetHost().c_str(), static_cast<unsigned>(givenPort.GetPort()));
            // When the SipTCPServer constructor throws, push_back has not run, so m_tcpServers is
            // unchanged. What has to be taken back is the UDP channel of this call, which is still
            // the last one in its list.
            if (udpCreated) {
                m_udpChannels.pop_back();
            }
            return false;
        }
    }
    if (m_nSecureTransport != 0) {
        SipHost secureHost;
        inet_address secureLocal;
        const SipPort givenSecurePort = securePort;
        // The secure end is worked out separately, with 5061 as its default, so TLS can listen on
        // another address than UDP and TCP.
        localEnd(securePort, secureAddress, 5061, secureHost, secureLocal);
        const Hop hop = makeHop(SipTransportType::TLS, secureHost, securePort, secureLocal);
        try {
            m_tcpServers.push_back(std::make_shared<SipTCPServer>(
                hop, SipTLSChannel::ProtocolForMode(m_nSecureTransport), true));
        } catch (const zor::net::TcpException&) {
            m_pLog->Info("addChannels: Failed to create secure SipTCPServer on host: %s port: %u",
                         host.GetHost().c_str(), static_cast<unsigned>(givenSecurePort.GetPort()));
            return false;
        }
    }
    return true;
}

// UDP and TCP share one answer: the listener added last among the UDP channels is preferred, and
// the first TCP server is used when there is none. If nothing fits, port keeps the value the
// caller passed in, so callers should set a default first.
void SipCore::getSipPort(const SipTransportType& transport, SipPort& port) const {
    const auto kind = transport.GetType();
    if (kind == SipTransportType::UDP || kind == SipTransportType::TCP) {
        for (auto it = m_udpChannels.rbegin(); it != m_udpChannels.rend(); ++it) {
            if ((*it)->IsListener()) {
                port = (*it)->GetHop().getLocalPort();
                return;
            }
        }
        for (const auto& server : m_tcpServers) {
            if (server->GetHop().getTransport().GetType() == SipTransportType::TCP) {
                port = server->GetHop().getLocalPort();
                return;
            }
        }
    } else if (kind == SipTransportType::TLS) {
        for (const auto& server : m_tcpServers) {
            if (server->GetHop().getTransport().GetType() == SipTransportType::TLS) {
                port = server->GetHop().getLocalPort();
                return;
            }
        }
    }
}

// Only the core's shares are dropped. A channel that is also shared elsewhere lives on until that
// share is gone.
void SipCore::removeAllChannels() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_udpChannels.clear();
    m_tcpServers.clear();
    m_tcpChannels.clear();
    m_tlsChannels.clear();
}

// ---------------------------------------------------------------- sending

bool SipCore::Transmit(const Hop& hop, const std::shared_ptr<SipMessage>& message, bool isRequest) {
    // Sends on a channel that already exists and opens none, so for TCP and TLS a caller first
    // goes through GetChannel and waits until the connection is up.
    ZOR_DCHECK_SEQUENCE(m_sequence);
    switch (hop.getTransport().GetType()) {
        case SipTransportType::UDP:
            for (const auto& channel : m_udpChannels) {
                // By the socket's address: a wildcard socket's hop names the
                // interface of its last datagram, and it still sends from any.
                const inet_address& local = channel->GetBoundAddress();
                // The comparison covers a socket bound to one specific address; when several
                // sockets fit, the list order decides.
                if (IsWildcard(local) || local == hop.getLocalAddress()) {
                    TraceSent(hop, *message);
                    return channel->Transmit(hop, *message, isRequest);
                }
            }
            break;
        case SipTransportType::TCP:
            if (SipTCPChannel* channel = FindByRemote(m_tcpChannels, hop, TcpAlive)) {
                // FindByRemote also returns channels that are still connecting. The false result
                // for these leaves the method at once, so the steps after the switch, which end
                // transactions and arm the error timer, are kept for hops without a usable
                // channel.
                if (channel->IsConnected()) {
                    TraceSent(hop, *message);
                    return channel->Transmit(*message, isRequest);
                }
                m_pLog->Debug("%s. TCP channel is connecting, cannot transmit at this time.",
                              "Transmit");
                return false;
            }
            break;
        case SipTransportType::TLS:
            if (SipTLSChannel* channel = FindByRemote(m_tlsChannels, hop, TlsAlive)) {
                // As for TCP, a handshake in progress gives false without being treated as a
                // network error.
                if (TlsState(*channel) == zor::net::TlsChannel::TCS_CONNECTED) {
                    TraceSent(hop, *message);
                    return channel->Transmit(*message, isRequest);
                }
                m_pLog->Debug("%s. TLS channel is connecting, cannot transmit at this time.",
                              "Transmit");
                return false;
            }
            break;
        default:
            break;
    }
    const std::string transport = hop.getTransport().GetType() == SipTransportType::NONE
                                      ? std::string("???")
                                      : hop.getTransport().get_token(true);
    m_pLog->Error("%s. Cannot find the %s channel for hop %s", "Transmit", transport.c_str(),
                  hop.getRemoteAddress().to_string().c_str());
    // A request that cannot leave will get no answer, so the client transactions of the hop are
    // removed now. A response that cannot be sent leaves them alone.
    if (isRequest) {
        RemoveClientTransactions(hop);
    }
    // The event handler is told later from the timer and not from within this call, so it does not
    // run while the sender is still on the stack.
    ArmFatalNetworkError();
    return false;
}

// ---------------------------------------------------------------- connection channels

bool SipCore::GetChannel(zor::sip::Locator* locator, Hop& hop, bool& created, bool allowCreate) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The result and created together give three outcomes. True with created false means the
    // caller can send at once. True with created true means a connection is being set up and the
    // locator will hear how it ended. False means there is no channel to use.
    created = false;
    switch (hop.getTransport().GetType()) {
        case SipTransportType::UDP: {
            const inet_address& wanted = hop.getLocalAddress();
            for (const auto& channel : m_udpChannels) {
                const inet_address& local = channel->GetBoundAddress();
                // A port left open on either side fits whatever the other has, and two set ports
                // must be equal. A hop that wants local port 5070 is refused by a wildcard socket
                // on 5060, while a hop without a port is accepted by it.
                const bool candidate = !wanted.is_port_specified() || !local.is_port_specified() ||
                                       wanted.port() == local.port();
                if (candidate && (IsWildcard(local) || local == wanted)) {
                    return true;
                }
            }
            return false;
        }
        case SipTransportType::TCP:
            // A connection still being set up is waited for, never doubled; a
            // closed or failed one counts as absent.
            if (SipTCPChannel* channel = FindByRemote(m_tcpChannels, hop, TcpAlive)) {
                if (channel->IsConnected()) {
                    // The match was made on the remote address alone, so the hop now takes over
                    // the local end of the connection that will really carry the message.
                    hop.setLocal(channel->GetHop());
                    return true;
                }
                // The locator joins those waiting for a connection that is already under way.
                // created is set although no channel was made here, because it tells the caller to
                // wait.
                AddClientLocator(locator);
                created = true;
                return true;
            }
            if (allowCreate) {
                // In this branch created and the result agree: if the channel cannot be made, the
                // caller has nothing to wait for and gets false for both.
                created = create_sip_tcp_channel(hop, locator);
                return created;
            }
            m_pLog->Warn("%s: Couldn't find any existing TCP channel that we can use",
                         "GetChannel");
            return false;
        case SipTransportType::TLS:
            if (SipTLSChannel* channel = FindByRemote(m_tlsChannels, hop, TlsAlive)) {
                if (TlsState(*channel) == zor::net::TlsChannel::TCS_CONNECTED) {
                    // Same reason as for TCP: the caller's hop must show the local end of the
                    // connection in use.
                    hop.setLocal(channel->GetHop());
                    return true;
                }
                AddClientLocator(locator);
                created = true;
                return true;
            }
            if (allowCreate) {
                created = create_sip_tls_channel(hop, locator);
                return created;
            }
            m_pLog->Warn("%s: Couldn't find any existing TCP channel that we can use",
                         "GetChannel");
            return false;
        default:
            m_pLog->Error("%s: Wrong TransportType = %d", "GetChannel",
                          static_cast<int>(hop.getTransport().GetType()));
            return false;
    }
}

bool SipCore::create_sip_tcp_channel(const Hop& hop, zor::sip::Locator* locator) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    SipTCPChannel* channel = nullptr;
    // If the constructor throws, neither the channel list nor the locator set has been touched, so
    // there is nothing to undo. A true result means that the attempt has begun; its outcome
    // arrives through onConnected or onConnectFailed.
    try {
        channel = new SipTCPChannel(hop);
    } catch (const zor::net::TcpException&) {
        m_pLog->Warn("%s: Failed to create a TCP connection", "create_sip_tcp_channel");
        return false;
    }
    addTCPChannel(channel);
    AddClientLocator(locator);
    return true;
}

bool SipCore::create_sip_tls_channel(const Hop& hop, zor::sip::Locator* locator) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Outgoing TLS needs mode 1 or 2, and other values are turned down before a channel is made.
    // GetChannel then reports that there is no channel.
    if (m_nSecureTransport != 1 && m_nSecureTransport != 2) {
        return false;
    }
    std::string serverName;
    // The peer name comes from the hop when that holds a host name. A hop with a numeric address
    // says nothing about the name, so the locator's autodiscovery domain stands in for it,
    // provided a locator was passed.
    if (hop.getRemoteHost().GetType() == SipHost::HOSTNAME) {
        serverName = hop.getRemoteHost().GetHost();
    } else if (locator != nullptr) {
        serverName = locator->getAutodiscoveryDomain();
    }
    SipTLSChannel* channel = nullptr;
    try {
        channel = new SipTLSChannel(hop, m_certificateAcceptor,
                                    SipTLSChannel::ProtocolForMode(m_nSecureTransport), serverName);
    } catch (const zor::net::TlsException&) {
        m_pLog->Warn("%s: Failed to create a TLS connection", "create_sip_tls_channel");
        return false;
    }
    // The list takes ownership before the locator is registered, so a registered locator has a
    // channel to wait for.
    addTLSChannel(channel);
    AddClientLocator(locator);
    return true;
}

bool SipCore::recreate_sip_tcp_channel(SipTCPChannel* channel) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (channel == nullptr) {
        return false;
    }
    // The hop is copied and not referenced, because removing the channel can destroy the object
    // that holds it.
    const Hop hop = channel->GetHop();
    // The old channel leaves the list before the new one is tried. If the new one cannot be made,
    // the core has no channel for this hop any more, and in both cases the caller's pointer must
    // not be used again.
    removeTCPChannel(channel);
    SipTCPChannel* replacement = nullptr;
    try {
        replacement = new SipTCPChannel(hop);
    } catch (const zor::net::TcpException&) {
        m_pLog->Warn("%s: Failed to create a TCP connection", "recreate_sip_tcp_channel");
        return false;
    }
    addTCPChannel(replacement);
    return true;
}

bool SipCore::recreate_sip_tls_channel(SipTLSChannel* channel) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const bool secure = m_nSecureTransport == 1 || m_nSecureTransport == 2;
    bool result = secure && channel != nullptr;
    if (channel == nullptr) {
        m_pLog->Debug("%s 9", "recreate_sip_tls_channel");
        return false;
    }
    // Peer name, hop and last message are all read before removeTLSChannel, after which the
    // channel may no longer exist.
    const std::string serverName = channel->GetPeerName();
    Hop hop = channel->GetHop();
    const unsigned oldLocalPort = hop.getLocalAddress().port();
    inet_address local = hop.getLocalAddress();
    // Port 0 lets the system choose a free local port for the new connection instead of asking for
    // the one the old connection held. The old number is saved first for the retransmission, and
    // the SIP-level local host and port are passed on unchanged.
    local.port(0);
    hop.setLocal(hop.getLocalHost(), hop.getLocalPort(), local);
    zor::net::ZBuffer last = channel->GetRetransmitData().get_last_sent_message();
    removeTLSChannel(channel);
    // With secure transport off, the old channel has been removed all the same, nothing takes its
    // place and the result is false.
    if (secure) {
        SipTLSChannel* replacement = nullptr;
        try {
            replacement =
                new SipTLSChannel(hop, m_certificateAcceptor,
                                  SipTLSChannel::ProtocolForMode(m_nSecureTransport), serverName);
        } catch (const zor::net::TlsException&) {
            m_pLog->Warn("%s: Failed to create a TLS connection", "recreate_sip_tls_channel");
            return false;
        }
        addTLSChannel(replacement);
        // An empty buffer means that there is nothing to send again. Otherwise the message moves
        // to the new channel together with the old local port, which the hop no longer holds.
        if (last.size() != 0) {
            replacement->retransmit_message(std::move(last), oldLocalPort);
        }
    }
    m_pLog->Debug("%s 9", "recreate_sip_tls_channel");
    return result;
}

void SipCore::addTCPChannel(SipTCPChannel* channel) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The list entry becomes the owner of the bare pointer. Hand each channel over once and do not
    // delete it afterwards: a second call would start a second, independent share count for the
    // same object.
    m_tcpChannels.emplace_back(channel);
}

void SipCore::addTLSChannel(SipTLSChannel* channel) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Ownership passes to the list on the same terms as in addTCPChannel.
    m_tlsChannels.emplace_back(channel);
}

void SipCore::removeTCPChannel(SipTCPChannel* channel) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The log text reads the channel's hop, so a non-null pointer must still refer to a live
    // object here. RemoveChannel itself merely compares pointers.
    if (channel != nullptr) {
        m_pLog->Debug("%s. TCPChannel removed. Hop remote address = %s", "removeTCPChannel",
                      channel->GetHop().getRemoteAddress().to_address_string().c_str());
    }
    RemoveChannel(m_tcpChannels, channel);
}

void SipCore::removeTLSChannel(SipTLSChannel* channel) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RemoveChannel(m_tlsChannels, channel);
}

void SipCore::removeTCPChannel(const Hop& hop) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RemoveChannelByHop(m_tcpChannels, hop);
}

void SipCore::removeTLSChannel(const Hop& hop) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RemoveChannelByHop(m_tlsChannels, hop);
}

bool SipCore::GetRemoteCertificateForSecuredChannel(
    const Hop& hop, std::shared_ptr<zor::net::Certificate>& certificate) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    SipTLSChannel* channel = FindByHop(m_tlsChannels, hop);
    // The last test makes sure that true comes with a certificate that is really there, so the
    // caller can use it without a null test. After false, the output must not be relied on.
    return channel != nullptr && channel->GetRemoteCertificate(certificate) && certificate;
}

// ---------------------------------------------------------------- connection events and locators

void SipCore::onConnected(const Hop& hop) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // This runs before the matches are gathered, so the first fitting locator already holds the
    // connected hop when its onConnected is called.
    UpdateClientLocator(hop);
    std::set<zor::sip::Locator*> matching;
    GetMatchingLocators(hop, matching);
    if (matching.empty()) {
        m_pLog->Debug("SipCore::onConnected : matchingLocators is empty.");
    }
    // The walk goes over a copy, since a callback may add or remove locators and so change
    // m_clientLocators. The count below looks at the pointer value alone, so a locator that has
    // been removed and destroyed in the meantime is not dereferenced.
    for (zor::sip::Locator* locator : matching) {
        // A locator ended by an earlier one's owner is not told.
        if (m_clientLocators.count(locator) != 0) {
            locator->onConnected(hop);
        }
    }
}

// Carries the events that differ just in the Locator method to call, passed as a member pointer.
// It works on a copy for the same reason as onConnected.
void SipCore::TellMatchingLocators(const Hop& hop, void (zor::sip::Locator::*event)(const Hop&)) {
    std::set<zor::sip::Locator*> matching;
    GetMatchingLocators(hop, matching);
    for (zor::sip::Locator* locator : matching) {
        // A locator ended by an earlier one's owner is not told.
        if (m_clientLocators.count(locator) != 0) {
            (locator->*event)(hop);
        }
    }
}

void SipCore::onConnectFailed(const Hop& hop) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    TellMatchingLocators(hop, &zor::sip::Locator::onConnectFailed);
}

void SipCore::onSecureConnectRefused(const Hop& hop) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    TellMatchingLocators(hop, &zor::sip::Locator::onSecureConnectRefused);
}

void SipCore::onDisconnected(const Hop& hop) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Locators are told first. If one of their owners ends transactions in response, these have
    // left m_clientTransactions before onConnectionEnded gathers the ones on the hop.
    TellMatchingLocators(hop, &zor::sip::Locator::onDisconnected);
    // A client that sent on a connection it found open waits with no
    // locator.
    onConnectionEnded(hop);
}

void SipCore::onConnectionEnded(const Hop& hop) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The transactions on the hop end now instead of when their timer runs
    // out.
    std::vector<SipResponseHandler*> onHop;
    // The matches are collected before one is told, because OnDisconnected can end transactions
    // and so change the set being walked.
    for (SipResponseHandler* transaction : m_clientTransactions) {
        if (transaction->IsOnHop(hop)) {
            onHop.push_back(transaction);
        }
    }
    // Membership is tested before the pointer is dereferenced. The hop is then asked for again,
    // because an earlier callback may have moved a transaction that is still registered to another
    // hop.
    for (SipResponseHandler* transaction : onHop) {
        // One ended by an earlier one's owner is gone.
        if (m_clientTransactions.count(transaction) != 0 && transaction->IsOnHop(hop)) {
            transaction->OnDisconnected(hop);
        }
    }
}

void SipCore::AddClientLocator(zor::sip::Locator* locator) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // A caller without a locator may pass null and then simply gets no connection events. The set
    // holds bare pointers that it does not own, so a locator has to be removed before it is
    // destroyed.
    if (locator == nullptr) {
        return;
    }
    m_clientLocators.insert(locator);
    m_pLog->Trace("Client locator added: %d client locators",
                  static_cast<int>(m_clientLocators.size()));
}

void SipCore::RemoveClientLocator(zor::sip::Locator* locator) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Erasing goes by pointer value, so a locator that is not registered is no error and one that
    // has ended is not touched.
    m_clientLocators.erase(locator);
    m_pLog->Trace("Client locator removed: %d client locators",
                  static_cast<int>(m_clientLocators.size()));
}

// Stops after the first match; UpdateMatchingLocators is the one that changes each locator on a
// hop.
void SipCore::UpdateClientLocator(const Hop& hop) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (zor::sip::Locator* locator : m_clientLocators) {
        if (locator->matchHop(hop)) {
            locator->UpdateCurrentHop(hop);
            m_pLog->Trace("Updated client locator");
            return;
        }
    }
}

// The old hop selects the locators and newHop is what they get.
void SipCore::UpdateMatchingLocators(const Hop& hop, const Hop& newHop) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (zor::sip::Locator* locator : m_clientLocators) {
        if (locator->matchHop(hop)) {
            locator->UpdateCurrentHop(newHop);
        }
    }
}

// Matches are added to what the set already holds; it is not cleared first.
void SipCore::GetMatchingLocators(const Hop& hop, std::set<zor::sip::Locator*>& locators) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (zor::sip::Locator* locator : m_clientLocators) {
        if (locator->matchHop(hop)) {
            locators.insert(locator);
        }
    }
}

void SipCore::CleanupLocators() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // begin is read afresh on each turn, because stop may itself remove this locator or others
    // from the set. The erase that follows makes sure the loop advances even when stop does not,
    // and does nothing if the entry is already gone.
    while (!m_clientLocators.empty()) {
        zor::sip::Locator* locator = *m_clientLocators.begin();
        locator->stop();
        m_clientLocators.erase(locator);
    }
}

// ---------------------------------------------------------------- cleanup

void SipCore::DispatchCleanupChannelCommand(const Hop& hop) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Cleanup concerns connections, which belong to one peer. A UDP socket serves many peers, so a
    // UDP hop is ignored here.
    switch (hop.getTransport().GetType()) {
        case SipTransportType::TLS:
            DispatchCleanupTlsChannelCommand(hop);
            break;
        case SipTransportType::TCP:
            DispatchCleanupTcpChannelCommand(hop);
            break;
        default:
            break;
    }
}

namespace {

// Queues the hop on the core's timer, creating and arming it for the next
// loop turn when none is pending.
template <class TimerType>
void QueueCleanup(SipCore& core, std::unique_ptr<TimerType>& timer, const Hop& hop) {
    // The timer is made at first need and reused afterwards. Without a loop the cleanup could not
    // run, so the hop is dropped.
    if (!timer) {
        boost::asio::io_context* loop = zor::sip::detail::TimerLoop(core);
        if (loop == nullptr) {
            return;
        }
        timer = std::make_unique<TimerType>(*loop, core);
    }
    timer->m_hops.push_back(hop);
    // An idle timer is started with no delay. One that is already armed will find the hop when it
    // expires, and one whose OnExpired is running takes it up in its own loop, so neither is
    // started again. The channel is thus removed on a later loop turn, not beneath a caller that
    // may still be using it.
    if (!timer->m_bRunning && !timer->is_started()) {
        timer->Start(0U);
    }
}

}  // namespace

void SipCore::DispatchCleanupTcpChannelCommand(const Hop& hop) {
    if (hop.getTransport().GetType() == SipTransportType::TCP) {
        QueueCleanup(*this, m_pCleanupTcpChannelTimer, hop);
    }
}

void SipCore::DispatchCleanupTlsChannelCommand(const Hop& hop) {
    if (hop.getTransport().GetType() == SipTransportType::TLS) {
        QueueCleanup(*this, m_pCleanupTlsChannelTimer, hop);
    }
}

void SipCore::CleanupTcpChannelTimer::OnExpired() {
    // Hops queued while this pass runs are handled in it too.
    m_bRunning = true;
    while (!m_hops.empty()) {
        // Copied, because pop_front destroys the entry before the cleanup needs the hop.
        const Hop hop = m_hops.front();
        m_hops.pop_front();
        m_core.CleanupTcpChannel(hop);
    }
    m_bRunning = false;
}

void SipCore::CleanupTlsChannelTimer::OnExpired() {
    zor::log::Category::GetInstance("CleanupTlsChannelTimer")
        .Trace("hopsSize = %d", static_cast<int>(m_hops.size()));
    // While the flag is set, QueueCleanup adds hops without starting the timer; the loop below
    // runs until these are handled too.
    m_bRunning = true;
    while (!m_hops.empty()) {
        const Hop hop = m_hops.front();
        m_hops.pop_front();
        m_core.CleanupTlsChannel(hop);
    }
    m_bRunning = false;
}

void SipCore::CleanupTcpChannel(const Hop& hop) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The conditions are checked now and not when the hop was queued, since a new transaction may
    // have taken up the connection in between.
    if (hop.getTransport().GetType() != SipTransportType::TCP || IsUsingChannel(hop)) {
        return;
    }
    // Keep-alive holds an otherwise unused connection open. FindByHop and removeTCPChannel both
    // take the first entry with an equal hop, so the channel tested here is the one removed below;
    // with no such entry the removal does nothing.
    if (SipTCPChannel* channel = FindByHop(m_tcpChannels, hop);
        channel != nullptr && channel->IsKeepAliveEnabled()) {
        return;
    }
    m_pLog->Debug("Cleaning TCP channel, no one is using it");
    removeTCPChannel(hop);
}

// Keeps the rules of CleanupTcpChannel for the TLS list: a connection stays while it is in use or
// has keep-alive enabled.
void SipCore::CleanupTlsChannel(const Hop& hop) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (hop.getTransport().GetType() != SipTransportType::TLS || IsUsingChannel(hop)) {
        return;
    }
    if (SipTLSChannel* channel = FindByHop(m_tlsChannels, hop);
        channel != nullptr && channel->IsKeepAliveEnabled()) {
        return;
    }
    m_pLog->Debug("Cleaning TLS channel, no one is using it");
    removeTLSChannel(hop);
}

// ---------------------------------------------------------------- keep-alive

void SipCore::enableKeepAlive(const std::shared_ptr<SipResponse>& response, bool enable) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    ValidateClientTransactions();
    // The response does not say which connection it concerns, so the client transaction it answers
    // is looked up and its hop is used. Without such a transaction nothing changes.
    SipResponseHandler* owner = nullptr;
    for (SipResponseHandler* handler : m_clientTransactions) {
        if (handler->MatchResponse(response)) {
            owner = handler;
            break;
        }
    }
    if (owner == nullptr) {
        return;
    }
    unsigned interval = 0;
    if (enable && m_nLyncServerMode == 1) {
        const auto* header = static_cast<const SipHdrMsKeepAlive*>(
            SipHeader::Find(SipHeader::HDR_MS_KEEP_ALIVE, response->m_Headers));
        // The interval is two thirds of the header's timeout, in milliseconds: a timeout of 30
        // gives 30 * 2000 / 3 = 20000, so a keep-alive goes out before the timeout is over. The
        // product is formed in 64 bits before the division. In the other cases the interval stays
        // 0.
        if (header != nullptr && header->m_bUAS && header->m_nTimeout != 0) {
            interval = static_cast<unsigned>(header->m_nTimeout * 2000ULL / 3);
        }
    }
    enableKeepAlive(owner->getHop(), enable, interval);
}

void SipCore::enableKeepAlive(const Hop& hop, bool enable, unsigned intervalMs) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The TCP list is asked first and TLS only when that has no match. A hop without a connection,
    // such as a UDP one, is ignored.
    if (SipTCPChannel* channel = FindByHop(m_tcpChannels, hop)) {
        channel->EnableKeepAlive(enable, intervalMs);
    } else if (SipTLSChannel* channel = FindByHop(m_tlsChannels, hop)) {
        channel->EnableKeepAlive(enable, intervalMs);
    }
}

bool SipCore::IsEnabledKeepAlive(const Hop& hop) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (const SipTCPChannel* channel = FindByHop(m_tcpChannels, hop)) {
        return channel->IsKeepAliveEnabled();
    }
    if (const SipTLSChannel* channel = FindByHop(m_tlsChannels, hop)) {
        return channel->IsKeepAliveEnabled();
    }
    return false;
}
