#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zor/base/SafetyFlag.h"
#include "zor/net/RTP_TCPChannel.h"

namespace zor::base {
class Timer;
}
namespace zor::fwt {
struct MediaRelayInfo;
}
namespace zor::log {
class Category;
}

namespace zor::medialib::turn {

class Allocation;
class TCP;

// Splits a TURN TCP byte stream into messages: the connection reads exactly
// the chunk size asked for and hands each complete chunk over.
class TCP_Depacketization {
public:
    TCP_Depacketization(TCP* connection, zor::log::Category* category)
        : m_connection(connection), m_category(category) {}
    virtual ~TCP_Depacketization() = default;

    // Resets; the size of the first chunk.
    virtual std::uint32_t OnStart() = 0;
    // One complete chunk of the size asked for; `next` receives the size of
    // the following one. False: the stream is broken.
    virtual bool OnData(char* chunk, std::size_t length, unsigned& next) = 0;

protected:
    TCP* const m_connection;
    zor::log::Category* const m_category;
};

// One TCP connection of a TURN allocation to its relay (straight or through
// a proxy, see the subclasses): connects with a time limit, moving on to
// further addresses, optionally opens with the pseudo-TLS exchange (a fixed
// byte exchange, no encryption), then reads chunks for its depacketizer.
//
// Lives on the allocation's dispatcher (created there); every call into the
// allocation is made there, holding a strong reference to it. An allocation
// that is no longer operative makes the connection stop reading and close.
class TCP : public zor::net::RTP_TCPChannel {
public:
    enum Phase : std::uint32_t {
        IDLE = 0,
        CONNECTING = 1,
        TLS_HELLO_SENT = 2,
        OPEN = 3,
        CLOSED = 4,
    };

    static constexpr std::size_t kReadBufferSize = 65536;
    static constexpr unsigned kConnectTimeoutMs = 3200;
    static constexpr std::size_t kPseudoTlsHelloSize = 50;
    static constexpr std::size_t kPseudoTlsAnswerSize = 83;

    // Throws std::bad_weak_ptr when the allocation is already gone. Must be
    // made on a dispatcher thread.
    TCP(const std::weak_ptr<Allocation>& allocation, const zor::fwt::MediaRelayInfo* relay,
        const std::shared_ptr<zor::net::flow_control_interface>& flowControl,
        const std::string& categoryPrefix);
    ~TCP() override;

    void set_depacketizer(std::shared_ptr<TCP_Depacketization> depacketizer);
    // Connects to `address` from the any address of its family.
    void start_tcp(const zor::net::inet_address& address);
    void start_pseudo_tls();
    virtual void on_tls_connected();
    void StartReading(unsigned count);
    static std::string error_to_string(CCResult result);
    // The 50-byte opening; time and random fields filled.
    static void make_pseudo_tls_hello(std::uint8_t* hello50);

    virtual bool canUseNextAddress() const = 0;
    virtual bool tryNextAddress() = 0;

    const zor::fwt::MediaRelayInfo* relay() const { return m_relay; }
    const zor::net::inet_address& remoteAddress() const { return m_peerAddress; }
    const zor::net::inet_address& localAddress() const { return m_localAddress; }
    Phase phase() const { return m_phase; }
    zor::log::Category& log() const { return m_log; }
    // "host [address]" for log lines.
    std::string describe() const;

    // TcpChannel
    void OnHangup() override;
    void OnException(const zor::base::Exception& exception) override;
    void OnReadyToRead() override;
    void OnConnectionCompletion(CCResult result, int error) override;

protected:
    virtual void on_tcp_connected() = 0;
    // Gives the connection up after a failure of the subclass's own
    // exchange: stops reading, closes, tells the allocation (posted, so that
    // the allocation may delete this connection).
    void fail_posted();
    // Closes for good: no further reading.
    void close_connection();
    std::shared_ptr<Allocation> allocation() const { return m_allocation; }
    // Bytes already read from the socket that belong to the TURN stream
    // (what a proxy sent behind its answer); read before the socket.
    void feed(const std::string& bytes) { m_pending += bytes; }

private:
    struct ConnectTimer;
    void on_connect_timeout();
    void read_chunks();
    // The connection is gone: the next address while nothing is allocated,
    // else the allocation hears of the hangup.
    void on_lost();

    std::shared_ptr<TCP_Depacketization> m_depacketizer;
    std::shared_ptr<Allocation> m_allocation;
    zor::log::Category* const m_packetCategory;
    const zor::fwt::MediaRelayInfo* const m_relay;
    std::unique_ptr<ConnectTimer> m_connectTimer;
    Phase m_phase = IDLE;
    std::uint32_t m_received = 0;
    std::uint32_t m_wanted = 0;
    std::unique_ptr<char[]> m_buffer;
    std::string m_pending;
    zor::log::Category& m_log;
    zor::base::SafetyFlag m_safety;
};

}  // namespace zor::medialib::turn
