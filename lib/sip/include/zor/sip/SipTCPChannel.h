#pragma once
// SIP over one TCP connection, and the listener that accepts them.
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>

#include "zor/base/SafetyFlag.h"
#include "zor/net/TcpChannel.h"
#include "zor/net/TcpServer.h"
#include "zor/net/TlsException.h"
#include "zor/sip/SipChannel.h"

class SipTLSChannel;

class SipTCPChannel : public SipConnectionChannel {
public:
    class Channel : public zor::net::TcpChannel {
    public:
        Channel(SipTCPChannel* owner, socket_type&& socket);
        void OnHangup() override;
        void OnException(const zor::base::Exception& exception) override;
        void OnReadyToRead() override;
        void OnConnectionCompletion(CCResult result, int error) override;
        SipTCPChannel* m_pChannel;
    };

    // Accepted: the hop's remote side becomes the peer.
    SipTCPChannel(boost::asio::ip::tcp::socket&& socket, const zor::sip::Hop& hop, bool detect);
    // Outgoing: connects from the hop's local address to its remote address.
    explicit SipTCPChannel(const zor::sip::Hop& hop);
    ~SipTCPChannel() override;

    bool Transmit(zor::net::ZBuffer&& data) override;
    bool Transmit(SipMessage& message, bool isRequest) override;
    bool IsConnected() const;
    bool IsConnecting() const;

    void OnConnected();
    void OnFatalError();
    void OnConnectFailed();
    void OnDisconnected();

    // TLS handshake record (type 22, version 3.1 to 3.3) whose first message
    // is a ClientHello of client version 3.1 to 3.3.
    static bool IsTlsClientHello(const unsigned char* data, std::size_t size);

    Channel* GetConnection() const { return m_pConnection.get(); }
    bool IsDetectingTls() const { return m_bDetectTls; }

protected:
    void OnKeepAliveTimeout() override;
    void CloseChannel() override;

private:
    friend class SipTLSChannel;
    void OnReadyToRead();
    // Leaves the owner and tells it the connection ended in order.
    void OnEnded();
    void OnHangup();
    void OnException(const zor::base::Exception& exception);
    void OnConnectionCompletion(zor::net::TcpChannel::CCResult result);
    void SwitchToTls(zor::net::ZBuffer&& bytes);

    bool m_bDetectTls = false;
    std::unique_ptr<Channel> m_pConnection;
    // A bind failure is reported inside Connect; while the constructor runs
    // the report is deferred to a later turn, once the core holds the channel.
    bool m_bConstructing = false;
    zor::base::SafetyFlag m_safety;
};

class SipTCPServer : public zor::net::TcpServer<SipTCPServer> {
public:
    SipTCPServer(const zor::sip::Hop& hop, const zor::net::SecurityProtocol& protocol, bool tls);
    virtual ~SipTCPServer();

    void on_incoming_connection(socket_type&& socket);

    const zor::sip::Hop& GetHop() const { return m_hop; }
    // Accepted connections of this listener still open.
    std::uint32_t AcceptedConnections() const;

    zor::sip::Hop m_hop;
    zor::net::SecurityProtocol m_protocol;
    bool m_bTls;

private:
    // Each accepted channel holds a share; the count is the connections open.
    std::shared_ptr<char> m_pAcceptedToken = std::make_shared<char>();
};
