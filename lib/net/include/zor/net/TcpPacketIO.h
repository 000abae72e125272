#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "zor/net/RTPacketIO.h"
#include "zor/net/ZBuffer.h"
#include "zor/net/flow_control_interface.h"

namespace zor::base {
class Exception;
class SettingsIO;
}  // namespace zor::base

namespace zor::net {

class TcpPacketIO;
class TcpRtpChannel;
class TcpRtpServer;
struct tcp_accepted_socket;

// Hears of the connections of a TCP packet socket, on its dispatcher thread.
class ConnectionListener {
public:
    virtual ~ConnectionListener() = default;
    virtual void OnIncomingConnection(const std::shared_ptr<TcpPacketIO>& source,
                                      const ConnectionDesc& desc) = 0;
    virtual void OnOutgoingConnectSuccessful(const std::shared_ptr<TcpPacketIO>& source,
                                             const ConnectionDesc& desc) = 0;
    virtual void OnOutgoingConnectFailed(const std::shared_ptr<TcpPacketIO>& source,
                                         const ConnectionDesc& desc) = 0;
    virtual void OnOutgoingConnectRefused(const std::shared_ptr<TcpPacketIO>& source,
                                          const ConnectionDesc& desc) = 0;
    virtual void OnConnectionDisconnected(const std::shared_ptr<TcpPacketIO>& source,
                                          const ConnectionDesc& desc) = 0;
};

// The TCP packet socket of a media stream (ICE-TCP, RFC 6544): listens on one
// address, accepts connections there, opens outgoing connections on demand
// when a packet goes to a remote it has no connection to, and keeps every
// connection in a table keyed by its description (conn_desc_hash, connection
// identity). It moves bytes: the RFC 4571 framing is the caller's.
//
// Always owned by a shared pointer, which it hands to connection listeners
// (std::bad_weak_ptr otherwise). Everything but the flow controller's own
// calls runs on the dispatcher thread: Send, cleanConnections, listen_v4,
// attaching and releasing the last reference included.
//
// Keys: an accepted connection is keyed { ITT_TCP_PASSIVE, the address it
// arrived on, the peer }; an outgoing one { ITT_TCP_ACTIVE, the local IP
// address with port 0, the peer }, also once connected. Send looks active
// descriptions up with the local port set to 0.
class TcpPacketIO : public RTPacketIO, public std::enable_shared_from_this<TcpPacketIO> {
public:
    enum connection_status {
        incoming_connection = 0,
        outgoing_connect_successful = 1,
        outgoing_connect_refused = 2,
        outgoing_connect_failed = 3,
        connection_disconnected = 4,
    };

    // Accepted connections kept at once unless the setting or
    // set_max_accepted_connections says otherwise; further ones are closed as
    // they arrive (a peer must not exhaust our descriptors).
    static constexpr std::size_t kDefaultMaxAcceptedConnections = 16;
    // The setting: an integer from 1 to kMaxAcceptedLimit.
    static constexpr const char* kMaxAcceptedSetting = "TcpMaxAcceptedConnections";
    static constexpr int kMaxAcceptedLimit = 4096;

    TcpPacketIO(const std::string& name, IOChannelDispatcher* dispatcher);
    ~TcpPacketIO() override;

    // Listens on `address` (port 0: the system's choice, recorded), replacing
    // an earlier listener. Throws TcpException with the system error when the
    // socket cannot be set up; the earlier listener then stays.
    void listen_v4(const inet_address& address);
    bool isListening() const { return m_server != nullptr; }

    // Writes the bytes to the connection of `desc`, opening an ITT_TCP_ACTIVE
    // one first when there is none; other unknown connections drop them.
    void Send(ZBuffer&& data, const ConnectionDesc& desc);
    // Drops every connection whose local or remote address differs from the
    // kept one's; returns how many left the table.
    std::size_t cleanConnections(const ConnectionDesc& keep);

    using RTPacketIO::Attach;
    using RTPacketIO::Detach;
    void Attach(ConnectionListener* listener) { m_listeners.insert(listener); }
    void Detach(ConnectionListener* listener) { m_listeners.erase(listener); }

    RTTransportType GetTransportType() const override { return RTT_TCP; }
    // The listener's address (with the bound port); the none address without
    // a listener of that family.
    inet_address getLocalIPv4Address() const override;
    inet_address getLocalIPv6Address() const override;
    inet_address getRemoteIPv4Address() const override;
    inet_address getRemoteIPv6Address() const override;

    // Packets waiting in all connections: not yet written to a connection
    // (connecting) or queued in its write queue.
    std::uint64_t GetOutputPendingPackets() const;

    // Reads the cap from `settings` (the default when absent or out of range).
    void use_settings_io(const base::SettingsIO& settings);
    void set_max_accepted_connections(std::size_t count) { m_maxAccepted = count; }
    std::size_t max_accepted_connections() const { return m_maxAccepted; }
    // Connections in the table now.
    std::size_t connection_count() const { return m_connections.size(); }
    // The channel of a connection, or null.
    std::shared_ptr<TcpRtpChannel> find_channel(const ConnectionDesc& desc) const;

    void raiseConnectionStatus(connection_status status, const ConnectionDesc& desc);

    // Convenience forms with the channel's description.
    void OnReceived(TcpRtpChannel* channel, const boost::asio::mutable_buffer& data);
    void OnConnectionDisconnected(TcpRtpServer* server, TcpRtpChannel* channel);

    // The media flow controller; every channel created afterwards shares it.
    std::shared_ptr<flow_control_interface> m_flowControl;

private:
    friend class TcpRtpChannel;
    friend class TcpRtpServer;

    using table = std::unordered_map<ConnectionDesc, std::shared_ptr<TcpRtpChannel>,
                                     conn_desc_hasher, conn_desc_equal>;

    // Channel hooks.
    void OnConnectSuccess(TcpRtpChannel* channel);
    void OnConnectFailed(TcpRtpChannel* channel, bool refused);
    void on_channel_hangup(TcpRtpChannel* channel);
    void on_channel_exception(TcpRtpChannel* channel, const base::Exception& exception);
    // Listener hooks.
    void OnIncomingConnection(TcpRtpServer* server, tcp_accepted_socket& accepted);
    void on_server_exception(TcpRtpServer* server, const base::Exception& exception);

    // Takes the channel's entry out of the table when it is that channel's;
    // the caller releases what it returns after the table is consistent.
    std::shared_ptr<TcpRtpChannel> remove(TcpRtpChannel* channel);
    std::size_t accepted_count() const;

    std::set<ConnectionListener*> m_listeners;
    std::unique_ptr<TcpRtpServer> m_server;
    table m_connections;
    std::size_t m_maxAccepted = kDefaultMaxAcceptedConnections;
};

}  // namespace zor::net
