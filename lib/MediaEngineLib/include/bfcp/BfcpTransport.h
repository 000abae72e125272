#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bfcp/BfcpStreamReassembler.h"
#include "bfcp/NetMessage.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/InetTransportType.h"
#include "zor/net/RTPacketIO.h"
#include "zor/net/TcpPacketIO.h"
#include "zor/net/ZBuffer.h"
#include "zor/net/inet_address.h"

namespace zor::log {
class Category;
}
namespace zor::net {
class IOChannelDispatcher;
class UdpPacketIO;
}  // namespace zor::net
namespace endpoint {
class BfcpApplicationStream;
}

namespace presentation {

// Carries the encoded BFCP messages of one call's BFCP stream between the
// floor control and the stream's packet I/O. Only data from the negotiated
// remote end is taken, and, once SetExpectedIds was called, only messages
// carrying those IDs; the rest is dropped with a debug line.
//
// Threads: Connect, Disconnect, SetListener and SetExpectedIds come from the
// owner's thread; received messages reach the listener on the packet I/O's
// dispatcher thread. Disconnect waits until that thread has let go of the
// transport, so no delivery runs into a transport being destroyed.
class BfcpTransport : public zor::net::InListener {
public:
    class ITrasnsportListener {
    public:
        virtual ~ITrasnsportListener() = default;
        // One complete message (or one datagram), copied.
        virtual void OnReceived(const bfcp::NetMessage& message) = 0;
    };

    BfcpTransport(std::shared_ptr<zor::net::RTPacketIO> io, const zor::net::inet_address& local,
                  const zor::net::inet_address& remote);
    ~BfcpTransport() override;

    BfcpTransport(const BfcpTransport&) = delete;
    BfcpTransport& operator=(const BfcpTransport&) = delete;

    void SetListener(ITrasnsportListener* listener) { m_listener.store(listener); }
    // Received messages must carry this conference ID and, when given, this
    // user ID (the client's own, in the client role).
    void SetExpectedIds(std::uint32_t conferenceId, std::optional<std::uint16_t> userId);

    bool IsRemoteAddressDefined() const { return m_remote.is_specified(); }
    const zor::net::inet_address& GetLocalAddress() const { return m_local; }
    const zor::net::inet_address& GetRemoteAddress() const { return m_remote; }
    bool IsConnected() const { return m_connected; }
    // True over UDP: delivery is not guaranteed.
    virtual bool IsDatagram() const { return false; }

    // Attaches to the packet I/O (on its dispatcher thread); false without one.
    bool Connect();
    // Detaches and drops the packet I/O on its dispatcher thread, waiting for
    // it; a later Connect fails.
    void Disconnect();

    // Hands the used octets of the buffer to the subclass; an empty or null
    // buffer is dropped.
    void Send(const std::shared_ptr<bfcp::NetMessage>& message);

    void OnReceived(const zor::net::RTPacketIO* io, const boost::asio::mutable_buffer& data,
                    const zor::net::ConnectionDesc& desc) override;

protected:
    BfcpTransport(std::shared_ptr<zor::net::RTPacketIO> io, const zor::net::inet_address& local,
                  const zor::net::inet_address& remote, const char* category);

    virtual void OnSend(zor::net::ZBuffer&& buffer) = 0;
    // Whether a chunk comes from the negotiated remote end.
    virtual bool IsFromRemote(const zor::net::ConnectionDesc& desc) const = 0;
    // One accepted chunk; the default hands it on as one message.
    virtual void OnChunk(const std::uint8_t* data, std::size_t length,
                         const zor::net::ConnectionDesc& desc);
    // Hooks run on the packet I/O's thread while attaching and detaching.
    virtual void OnAttach(zor::net::RTPacketIO&) {}
    virtual void OnDetach(zor::net::RTPacketIO&) {}

    // Checks the IDs and gives one message to the listener.
    void Deliver(bfcp::NetMessage&& message, const zor::net::ConnectionDesc& desc);
    // Warns and answers false when the remote address has no port.
    bool CheckRemote(const char* operation) const;

    const std::shared_ptr<zor::net::RTPacketIO>& GetIO() const { return m_io; }

    zor::log::Category& m_log;
    const zor::net::inet_address m_local;
    const zor::net::inet_address m_remote;

private:
    std::shared_ptr<zor::net::RTPacketIO> m_io;
    std::atomic<ITrasnsportListener*> m_listener{nullptr};
    std::atomic<bool> m_checkIds{false};
    std::atomic<std::uint32_t> m_conferenceId{0};
    std::atomic<int> m_userId{-1};
    bool m_connected = false;
};

// BFCP over TCP (RFC 4582, no framing): the stream is cut into messages by
// their headers' lengths. Transport type 3 connects to the remote end on
// the first send; type 2 waits for it and sends on the connection it
// accepted from the remote's address. Sends are posted to the dispatcher in
// order; they are not waited for.
class TcpBfcpTransport : public BfcpTransport, private zor::net::ConnectionListener {
public:
    TcpBfcpTransport(zor::net::InetTransportType type, std::shared_ptr<zor::net::RTPacketIO> io,
                     const zor::net::inet_address& local, const zor::net::inet_address& remote,
                     std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher);
    ~TcpBfcpTransport() override;

    std::shared_ptr<zor::net::TcpPacketIO> GetTcpPacketIO() const {
        return std::dynamic_pointer_cast<zor::net::TcpPacketIO>(GetIO());
    }
    zor::net::InetTransportType GetTransportType() const { return m_type; }
    // Octets of incomplete messages held now (read on the I/O's thread).
    std::size_t BufferedOctets() const;

protected:
    void OnSend(zor::net::ZBuffer&& buffer) override;
    bool IsFromRemote(const zor::net::ConnectionDesc& desc) const override;
    void OnChunk(const std::uint8_t* data, std::size_t length,
                 const zor::net::ConnectionDesc& desc) override;
    void OnAttach(zor::net::RTPacketIO& io) override;
    void OnDetach(zor::net::RTPacketIO& io) override;

private:
    void OnIncomingConnection(const std::shared_ptr<zor::net::TcpPacketIO>& source,
                              const zor::net::ConnectionDesc& desc) override;
    void OnOutgoingConnectSuccessful(const std::shared_ptr<zor::net::TcpPacketIO>&,
                                     const zor::net::ConnectionDesc&) override {}
    void OnOutgoingConnectFailed(const std::shared_ptr<zor::net::TcpPacketIO>&,
                                 const zor::net::ConnectionDesc&) override {}
    void OnOutgoingConnectRefused(const std::shared_ptr<zor::net::TcpPacketIO>&,
                                  const zor::net::ConnectionDesc&) override {}
    void OnConnectionDisconnected(const std::shared_ptr<zor::net::TcpPacketIO>& source,
                                  const zor::net::ConnectionDesc& desc) override;

    const zor::net::InetTransportType m_type;
    std::shared_ptr<zor::net::IOChannelDispatcher> m_dispatcher;
    mutable std::mutex m_mutex;
    // The passive side's connection from the remote end, once accepted.
    std::optional<zor::net::ConnectionDesc> m_accepted;
    // One per connection from the remote end, keyed by its remote address.
    std::map<std::string, bfcp::BfcpStreamReassembler> m_reassemblers;
    // A passive side's messages sent before the remote end connected; they
    // go out, in order, once it has.
    std::deque<zor::net::ZBuffer> m_unsent;
};

// BFCP over UDP: one datagram, one message.
class UdpBfcpTransport : public BfcpTransport {
public:
    UdpBfcpTransport(std::shared_ptr<zor::net::RTPacketIO> io, const zor::net::inet_address& local,
                     const zor::net::inet_address& remote);
    ~UdpBfcpTransport() override;

    std::shared_ptr<zor::net::UdpPacketIO> GetUdpPacketIO() const;
    bool IsDatagram() const override { return true; }

protected:
    void OnSend(zor::net::ZBuffer&& buffer) override;
    bool IsFromRemote(const zor::net::ConnectionDesc& desc) const override;
};

// The transport for a negotiated BFCP stream: TCP or UDP by its channels'
// transport type, from the local address of its packet I/O (of the remote's
// family) to its remote address; null when the stream has no packet I/O.
std::shared_ptr<BfcpTransport> CreateBfcpTransport(const endpoint::BfcpApplicationStream& stream);

}  // namespace presentation
