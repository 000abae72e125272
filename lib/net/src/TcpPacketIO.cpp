#include "zor/net/TcpPacketIO.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>
#include <utility>
#include <vector>

#include "zor/base/Exception.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/TcpRtpChannel.h"
#include "zor/net/TcpRtpServer.h"

namespace zor::net {

namespace {

log::Category& Category() {
    static log::Category& category = log::Category::GetInstance("net.tcp/rtp");
    return category;
}

// The key of a description: outgoing connections are kept with local port 0.
ConnectionDesc KeyOf(const ConnectionDesc& desc) {
    ConnectionDesc key = desc;
    if (key.transport == ITT_TCP_ACTIVE) {
        key.local.port(0);
    }
    return key;
}

}  // namespace

TcpPacketIO::TcpPacketIO(const std::string& name, IOChannelDispatcher* dispatcher)
    : RTPacketIO(name, dispatcher) {
    m_connections.max_load_factor(1.0F);
}

// No status goes out from here: the channels can no longer reach their owner.
TcpPacketIO::~TcpPacketIO() {
    m_server.reset();
    table connections;
    connections.swap(m_connections);
    connections.clear();
}

void TcpPacketIO::use_settings_io(const base::SettingsIO& settings) {
    m_maxAccepted = static_cast<std::size_t>(
        settings.ReadInt(kMaxAcceptedSetting, 1, kMaxAcceptedLimit,
                         static_cast<int>(kDefaultMaxAcceptedConnections)));
}

void TcpPacketIO::listen_v4(const inet_address& address) {
    // Built before the old one goes: a failure keeps the listener we had.
    auto server = std::make_unique<TcpRtpServer>(address, this, *GetDispatcher());
    m_server = std::move(server);
}

void TcpPacketIO::Send(ZBuffer&& data, const ConnectionDesc& desc) {
    const ConnectionDesc key = KeyOf(desc);
    if (const auto found = m_connections.find(key); found != m_connections.end()) {
        const std::shared_ptr<TcpRtpChannel> channel = found->second;
        channel->Write(std::move(data));
        return;
    }
    if (desc.transport != ITT_TCP_ACTIVE) {
        if (Category().IsEnabledFor(log::Priority::Debug)) {
            Category().LogFormat(
                log::Priority::Debug,
                "no tcp channel, unable to send packet (transport %s: local=%s, remote=%s)",
                ToString(desc.transport), desc.local.to_string().c_str(),
                desc.remote.to_string().c_str());
        }
        return;
    }
    auto channel = std::make_shared<TcpRtpChannel>(boost::asio::ip::tcp::socket(*GetDispatcher()),
                                                   key, weak_from_this(), m_flowControl);
    if (Category().IsEnabledFor(log::Priority::Debug)) {
        Category().LogFormat(log::Priority::Debug, "%s trying to connect [%s%s%s]",
                             channel->name().c_str(), key.local.to_string().c_str(),
                             get_tcp_direction(ITT_TCP_ACTIVE), key.remote.to_string().c_str());
    }
    // Stored before the connect starts: a bind failure reports at once, and
    // its handling removes the entry again.
    m_connections[key] = channel;
    channel->Write(std::move(data));
    try {
        channel->connect();
    } catch (const boost::system::system_error& error) {
        // No socket to connect with: a failed attempt like any other.
        Category().Error("%s: cannot open a socket towards %s: %s", channel->name().c_str(),
                         key.remote.to_string().c_str(), error.what());
        OnConnectFailed(channel.get(), false);
    }
}

std::size_t TcpPacketIO::cleanConnections(const ConnectionDesc& keep) {
    const ConnectionDesc kept = KeyOf(keep);
    if (Category().IsEnabledFor(log::Priority::Debug)) {
        Category().LogFormat(log::Priority::Debug, "cleanup connection except [%s%s%s]",
                             kept.local.to_string().c_str(), get_tcp_direction(kept.transport),
                             kept.remote.to_string().c_str());
    }
    const auto dropped = [&](const TcpRtpChannel& channel) {
        return channel.description().local != kept.local ||
               channel.description().remote != kept.remote;
    };
    // The copy keeps every channel alive until the table is consistent again;
    // only then do the removed ones go (and report connection_disconnected).
    const table copy = m_connections;
    for (const auto& [key, channel] : copy) {
        if (dropped(*channel) && channel->m_connecting) {
            channel->CancelConnect();
        }
    }
    std::size_t removed = 0;
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (dropped(*it->second)) {
            it = m_connections.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

inet_address TcpPacketIO::getLocalIPv4Address() const {
    return m_server ? m_server->address() : inet_address::v4_none;
}

inet_address TcpPacketIO::getLocalIPv6Address() const {
    return inet_address::v6_none;
}

inet_address TcpPacketIO::getRemoteIPv4Address() const {
    return inet_address::v4_none;
}

inet_address TcpPacketIO::getRemoteIPv6Address() const {
    return inet_address::v6_none;
}

std::uint64_t TcpPacketIO::GetOutputPendingPackets() const {
    std::uint64_t pending = 0;
    for (const auto& entry : m_connections) {
        pending += entry.second->GetOutputPendingPackets();
    }
    return pending;
}

std::shared_ptr<TcpRtpChannel> TcpPacketIO::find_channel(const ConnectionDesc& desc) const {
    const auto found = m_connections.find(KeyOf(desc));
    return found == m_connections.end() ? nullptr : found->second;
}

void TcpPacketIO::raiseConnectionStatus(connection_status status, const ConnectionDesc& desc) {
    using Operation =
        void (ConnectionListener::*)(const std::shared_ptr<TcpPacketIO>&, const ConnectionDesc&);
    static constexpr Operation kOperations[] = {
        &ConnectionListener::OnIncomingConnection,
        &ConnectionListener::OnOutgoingConnectSuccessful,
        &ConnectionListener::OnOutgoingConnectRefused,
        &ConnectionListener::OnOutgoingConnectFailed,
        &ConnectionListener::OnConnectionDisconnected,
    };
    if (status < incoming_connection || status > connection_disconnected) {
        return;
    }
    const std::shared_ptr<TcpPacketIO> self = shared_from_this();
    const Operation operation = kOperations[status];
    // A copy: a listener may attach or detach another one from its call.
    const std::set<ConnectionListener*> listeners = m_listeners;
    for (ConnectionListener* listener : listeners) {
        (listener->*operation)(self, desc);
    }
}

void TcpPacketIO::OnReceived(TcpRtpChannel* channel, const boost::asio::mutable_buffer& data) {
    raiseOnReceived(data, channel->description());
}

void TcpPacketIO::OnConnectionDisconnected(TcpRtpServer*, TcpRtpChannel* channel) {
    raiseConnectionStatus(connection_disconnected, channel->description());
}

void TcpPacketIO::OnConnectSuccess(TcpRtpChannel* channel) {
    channel->setNoDelay(true);
    const ConnectionDesc& desc = channel->description();
    if (Category().IsEnabledFor(log::Priority::Debug)) {
        Category().LogFormat(log::Priority::Debug,
                             "%s: outgoing connection [%s%s%s] was established",
                             channel->name().c_str(), desc.local.to_string().c_str(),
                             get_tcp_direction(desc.transport), desc.remote.to_string().c_str());
    }
    raiseConnectionStatus(outgoing_connect_successful, desc);
}

void TcpPacketIO::OnConnectFailed(TcpRtpChannel* channel, bool refused) {
    const ConnectionDesc desc = channel->description();
    if (Category().IsEnabledFor(log::Priority::Warn)) {
        Category().LogFormat(log::Priority::Warn, "%s connection [%s%s%s] was %s",
                             channel->name().c_str(), desc.local.to_string().c_str(),
                             get_tcp_direction(desc.transport), desc.remote.to_string().c_str(),
                             refused ? "refused" : "failed");
    }
    // Held until the listeners have heard of it; the channel may go with it.
    const std::shared_ptr<TcpRtpChannel> removed = remove(channel);
    raiseConnectionStatus(refused ? outgoing_connect_refused : outgoing_connect_failed, desc);
}

void TcpPacketIO::on_channel_hangup(TcpRtpChannel* channel) {
    const ConnectionDesc desc = channel->description();
    if (Category().IsEnabledFor(log::Priority::Warn)) {
        Category().LogFormat(log::Priority::Warn, "%s [%s%s%s] got hangup, closing connection",
                             channel->name().c_str(), desc.local.to_string().c_str(),
                             get_tcp_direction(desc.transport), desc.remote.to_string().c_str());
    }
    const std::shared_ptr<TcpRtpChannel> removed = remove(channel);
    if (!removed) {
        Category().Error("%s channel [%s%s%s] not found, why?", ToString(desc.transport),
                         desc.local.to_string().c_str(), get_tcp_direction(desc.transport),
                         desc.remote.to_string().c_str());
    }
}

void TcpPacketIO::on_channel_exception(TcpRtpChannel* channel, const base::Exception& exception) {
    const ConnectionDesc desc = channel->description();
    if (Category().IsEnabledFor(log::Priority::Error)) {
        Category().LogFormat(log::Priority::Error,
                             "%s [%s%s%s] got exception: %s, closing connection",
                             channel->name().c_str(), desc.local.to_string().c_str(),
                             get_tcp_direction(desc.transport), desc.remote.to_string().c_str(),
                             exception.GetDescription());
    }
    const std::shared_ptr<TcpRtpChannel> removed = remove(channel);
    if (!removed) {
        Category().Error("%s channel [%s%s%s] not found, why?", ToString(desc.transport),
                         desc.local.to_string().c_str(), get_tcp_direction(desc.transport),
                         desc.remote.to_string().c_str());
    }
}

void TcpPacketIO::OnIncomingConnection(TcpRtpServer* server, tcp_accepted_socket& accepted) {
    if (accepted_count() >= m_maxAccepted) {
        boost::system::error_code ignored;
        const auto peer = accepted.socket.remote_endpoint(ignored);
        Category().Notice("%s: [%s] already holds %u accepted connections, closing the one from %s",
                          GetName().c_str(), server->address().to_string().c_str(),
                          static_cast<unsigned>(m_maxAccepted),
                          ignored ? "?" : inet_address(peer).to_string().c_str());
        accepted.socket.close(ignored);
        return;
    }
    auto channel = std::make_shared<TcpRtpChannel>(std::move(accepted.socket), weak_from_this(),
                                                   m_flowControl);
    channel->setNoDelay(true);
    const ConnectionDesc desc = channel->description();
    if (Category().IsEnabledFor(log::Priority::Debug)) {
        Category().LogFormat(log::Priority::Debug, "%s: incoming connection [%s%s%s] was accepted",
                             channel->name().c_str(), desc.local.to_string().c_str(),
                             get_tcp_direction(desc.transport), desc.remote.to_string().c_str());
    }
    if (!m_connections.emplace(desc, channel).second) {
        // The table keeps the live channel of this key; the newcomer goes
        // without reporting a disconnection of that key.
        channel->mark_unusable();
        channel.reset();
    }
    raiseConnectionStatus(incoming_connection, desc);
}

void TcpPacketIO::on_server_exception(TcpRtpServer* server, const base::Exception& exception) {
    if (server != m_server.get()) {
        return;
    }
    if (Category().IsEnabledFor(log::Priority::Error)) {
        Category().LogFormat(
            log::Priority::Error, "%s: RTP TCP Listener server [%s] got exception: %s",
            GetName().c_str(), server->address().to_string().c_str(), exception.GetDescription());
    }
}

std::shared_ptr<TcpRtpChannel> TcpPacketIO::remove(TcpRtpChannel* channel) {
    const auto found = m_connections.find(channel->description());
    if (found == m_connections.end() || found->second.get() != channel) {
        return nullptr;
    }
    std::shared_ptr<TcpRtpChannel> removed = std::move(found->second);
    m_connections.erase(found);
    return removed;
}

std::size_t TcpPacketIO::accepted_count() const {
    std::size_t count = 0;
    for (const auto& entry : m_connections) {
        if (entry.second->transport() == ITT_TCP_PASSIVE) {
            ++count;
        }
    }
    return count;
}

}  // namespace zor::net
