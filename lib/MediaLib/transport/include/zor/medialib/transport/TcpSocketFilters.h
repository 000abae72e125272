#pragma once

#include "zor/base/SequenceGuard.h"
#include "zor/medialib/Error.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/transport/Rfc4571Framing.h"
#include "zor/net/TcpPacketIO.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zor::base {
class SettingsIO;
class low_priority_queue;
}  // namespace zor::base

namespace zor::log {
class Category;
}

namespace zor::net {
class IOChannelDispatcher;
}

namespace zor::medialib {

class ErrorListener;

// The receiving TCP end of an RTP graph: reassembles the RFC 4571 frames of
// every connection of the attached packet I/O separately and pushes each
// packet out on OUT_PIN_NAME. A connection's partial frame is dropped when
// it disconnects and when a new connection under the same key is announced,
// so a new stream never continues an old one's frame.
//
// Everything runs on the packet I/O's dispatcher; SetTcpPacketIO while no
// data flow.
class TcpPacketReceiver : public Filter,
                          private zor::net::InListener,
                          private zor::net::ConnectionListener {
public:
    explicit TcpPacketReceiver(const std::string& filterName);
    ~TcpPacketReceiver() override;

    const char* GetFilterName() const override { return "TcpPacketReceiver"; }

    // Detaches, attaches to `io` unless null, and discards every partial
    // frame.
    void SetTcpPacketIO(zor::net::TcpPacketIO* io);

    ReceivedDataOutputPin& output() { return out_pin; }
    // Connections with a depacketizer now.
    std::size_t depacketizer_count() const { return m_depacketizers.size(); }

private:
    class RTP_TCP_Depacketization : public RFC4751_Depacketization {
    public:
        explicit RTP_TCP_Depacketization(TcpPacketReceiver& receiver) : m_receiver(receiver) {}

    protected:
        int onDataCompleted(std::uint8_t* payload, std::size_t length,
                            const void* context) override;

    private:
        TcpPacketReceiver& m_receiver;
    };

    void OnReceived(const zor::net::RTPacketIO* source, const boost::asio::mutable_buffer& chunk,
                    const zor::net::ConnectionDesc& desc) override;
    void OnIncomingConnection(const std::shared_ptr<zor::net::TcpPacketIO>& source,
                              const zor::net::ConnectionDesc& desc) override;
    void OnOutgoingConnectSuccessful(const std::shared_ptr<zor::net::TcpPacketIO>& source,
                                     const zor::net::ConnectionDesc& desc) override;
    void OnOutgoingConnectFailed(const std::shared_ptr<zor::net::TcpPacketIO>& source,
                                 const zor::net::ConnectionDesc& desc) override;
    void OnOutgoingConnectRefused(const std::shared_ptr<zor::net::TcpPacketIO>& source,
                                  const zor::net::ConnectionDesc& desc) override;
    void OnConnectionDisconnected(const std::shared_ptr<zor::net::TcpPacketIO>& source,
                                  const zor::net::ConnectionDesc& desc) override;
    void Forget(const zor::net::ConnectionDesc& desc);

    zor::net::TcpPacketIO* m_io = nullptr;
    zor::log::Category& m_category;
    ReceivedDataOutputPin out_pin;
    std::map<std::uint64_t, std::shared_ptr<RTP_TCP_Depacketization>> m_depacketizers;
    zor::base::SequenceGuard m_sequence;
};

// Frames each packet of its input (RFC 4571) and pushes the framed bytes out
// from a low-priority queue on the dispatcher SetupDispatcher gave it, one
// push at a time in input order. OnData may come from several threads.
//
// OnData results: Success (queued), NotCarriedOut (no dispatcher: dropped),
// InvalidDestination (longer than 65535 bytes: cannot be framed).
class RTPTCPPacketizer : public Filter, private IDataPinOwner, public RFC4751_Packetization {
public:
    RTPTCPPacketizer();
    ~RTPTCPPacketizer() override;

    const char* GetFilterName() const override { return "RTPTCPPacketizer"; }

    // Drops the old queue with the tasks it still holds (waiting for its
    // dispatcher when called from another thread), then makes a new one on
    // `dispatcher` unless null.
    void SetupDispatcher(zor::net::IOChannelDispatcher* dispatcher);

    DataPin& input() { return in_pin; }
    DataOutputPin& output() { return out_pin; }

private:
    Error OnData(IDataPin* pin, void* packet, std::size_t length,
                 const zor::net::ConnectionDesc& desc) override;
    int onDataCompleted(const std::uint8_t* bytes, std::size_t length,
                        const void* context) override;

    DataPin in_pin;
    DataOutputPin out_pin;
    // Guards the queue pointer against SetupDispatcher; OnData takes it
    // before the framing lock.
    std::mutex m_queueMutex;
    std::unique_ptr<zor::base::low_priority_queue> m_queue;
    bool m_queued = false;  // the last onDataCompleted found a queue
};

// The sending TCP end of an RTP graph: keeps the state of every connection
// and hands framed bytes to the attached packet I/O, refusing data for
// connections that failed, disconnected or were refused three times.
//
// OnData and the connection events run on the packet I/O's dispatcher;
// SetTcpPacketIO while no data flow.
class TcpPacketTransmitter : public Filter,
                             public IDataPinOwner,
                             private zor::net::ConnectionListener {
public:
    enum conn_state : int {
        pending = 0,
        established = 1,
        disconnected = 2,
        refused = 3,
        failed = 4,
    };
    struct connection {
        conn_state state = pending;
        std::uint32_t retries = 0;
    };
    // Refusals after which sending gives up.
    static constexpr std::uint32_t kMaxRetries = 2;

    explicit TcpPacketTransmitter(const std::string& filterName);
    ~TcpPacketTransmitter() override;

    const char* GetFilterName() const override { return "TcpPacketTransmitter"; }

    // Detaches, attaches to `io` unless null, and forgets every connection.
    void SetTcpPacketIO(zor::net::TcpPacketIO* io);
    void SubscribeToErrors(ErrorListener* listener);
    // Reads nothing.
    void UseSettingsIO(const zor::base::SettingsIO* settings);

    static const char* toString(conn_state state);

    // Success, InvalidDestination (not TCP, or no remote), NotCarriedOut (no
    // packet I/O) or TcpNotEstablished.
    Error OnData(IDataPin* pin, void* data, std::size_t length,
                 const zor::net::ConnectionDesc& desc) override;

    DataPin& input() { return in_pin; }
    // The record of a connection, if any (for tests and diagnostics).
    const connection* find(const zor::net::ConnectionDesc& desc) const;

private:
    void OnIncomingConnection(const std::shared_ptr<zor::net::TcpPacketIO>& source,
                              const zor::net::ConnectionDesc& desc) override;
    void OnOutgoingConnectSuccessful(const std::shared_ptr<zor::net::TcpPacketIO>& source,
                                     const zor::net::ConnectionDesc& desc) override;
    void OnOutgoingConnectFailed(const std::shared_ptr<zor::net::TcpPacketIO>& source,
                                 const zor::net::ConnectionDesc& desc) override;
    void OnOutgoingConnectRefused(const std::shared_ptr<zor::net::TcpPacketIO>& source,
                                  const zor::net::ConnectionDesc& desc) override;
    void OnConnectionDisconnected(const std::shared_ptr<zor::net::TcpPacketIO>& source,
                                  const zor::net::ConnectionDesc& desc) override;
    // Sets the state of an existing record, or logs the failed lookup.
    void Transition(const char* event, const zor::net::ConnectionDesc& desc, conn_state state);

    zor::net::TcpPacketIO* m_io = nullptr;
    zor::log::Category& m_category;
    DataPin in_pin;
    std::atomic<ErrorListener*> m_listener{nullptr};
    std::map<std::uint64_t, connection> m_connections;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::medialib
