#pragma once

#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zor/base/SafetyFlag.h"
#include "zor/base/data_pool.h"
#include "zor/base/non_blocking/queue.h"
#include "zor/log/Category.h"
#include "zor/net/EngineClock.h"
#include "zor/net/TcpException.h"
#include "zor/net/ZBuffer.h"
#include "zor/net/inet_address.h"

namespace zor::base {
class Exception;
}

namespace zor::net {

// An asynchronous TCP connection on one dispatcher.
//
// The owner derives from it and gets events through the virtual hooks, all on
// the dispatcher that owns the socket (a bind failure inside Connect reports on
// the caller's thread). The socket is either accepted by a listener (open) or
// connected out with Connect. Readability is reported with OnReadyToRead; the
// owner then reads what is ready (read_data), where an empty result means that
// the peer closed the connection.
//
// Write may be called from any thread: blocks go through a lock-free queue and
// leave in the order written, one send in flight at a time. The first block of
// a burst is started on the writing thread; later ones on the dispatcher.
// A failed send reports OnException once, drops every queued block and marks
// the channel failed; writes to a failed channel or to a closed socket are
// dropped until a later Connect succeeds.
//
// Completions hold the channel only weakly: once it is destroyed no hook runs,
// whatever completes. Connect, CancelConnect, reading and destruction belong
// on the dispatcher thread. The owner may destroy the channel from inside any
// hook.
class TcpChannel {
public:
    // Result of a connection attempt.
    enum CCResult {
        Success = 0,
        HostNotFound = 1,  // name resolution failed (not produced here)
        Timeout = 2,       // ETIMEDOUT
        SystemError = 3,   // any other failure
        LocalError = 4,    // EACCES or EADDRINUSE on the local side
        SocketError = 5,   // socket failure (not produced here)
    };

    using socket_type = boost::asio::ip::tcp::socket;
    using executor_type = socket_type::executor_type;

    static constexpr std::size_t kReceiveBlockSize = 6144;
    static constexpr std::size_t kReceiveBlocksKept = 10;
    static constexpr std::size_t kQueueNodesKept = 1024;

    // `socket` is bound to the owner's dispatcher; closed for an outgoing
    // connection, open for an accepted one (its remote endpoint must then be
    // readable, else the system error "remote_endpoint" leaves).
    TcpChannel(socket_type&& socket, const std::string& name);
    virtual ~TcpChannel();

    TcpChannel(const TcpChannel&) = delete;
    TcpChannel& operator=(const TcpChannel&) = delete;

    // The connection failed while waiting for data (not after cancellation).
    virtual void OnHangup() = 0;
    // A send failed: a TcpException with the system error number.
    virtual void OnException(const base::Exception& exception) = 0;
    // One receive of up to `size` bytes on the non-blocking socket. Throws the
    // system error "receive" when it fails, would block or meets the end of
    // the stream. A size of 0 returns 0.
    virtual std::size_t Read(char* buffer, std::size_t size);
    // Queues a block for sending; any thread.
    virtual void Write(ZBuffer&& block);
    // One queued block has been sent completely.
    virtual void OnPacketSent() {}
    // Data, or the end of the stream, is ready.
    virtual void OnReadyToRead() = 0;
    // The last queued block has been sent.
    virtual void on_output_queue_empty() {}
    // A connection attempt ended (not called for a cancelled one).
    virtual void OnConnectionCompletion(CCResult result, int error) {}
    // A queued block was dropped unsent (send failure, failed channel or
    // closed socket); neither OnPacketSent nor on_output_queue_empty follows
    // for it.
    virtual void on_packet_dropped() {}

    // Records both addresses and starts a connection attempt, binding `local`
    // first (also the any address with port 0). Throws the system errors
    // "close" and "open", or a system error for a malformed address.
    void Connect(const inet_address& peer, const inet_address& local);
    // Ends a connection attempt and cancels every pending operation of the
    // socket (a running send then reports OnException).
    void CancelConnect();
    void set_peer_names(const inet_address& peer, const inet_address& local);
    // Reads the socket's local endpoint into the local address.
    boost::system::error_code update_local_address();
    // Throws TcpException on failure.
    void SetNonBlocking();
    // Logs a failure.
    void setNoDelay(bool on);
    // Bytes ready for reading; throws TcpException on failure.
    std::size_t GetReadyToReadSize();
    // What is ready, in a pooled block when it fits one; empty when nothing
    // is ready.
    ZBuffer read_data();
    std::size_t read_data(const boost::asio::mutable_buffer& buffer);
    // Starts sending the front block when blocks are queued and no send is
    // running (resumes a queue that a closed socket held up).
    void do_write();

    executor_type get_executor();
    socket_type& get_socket();

    const std::string& name() const { return m_name; }
    log::Category& category() { return m_category; }
    std::uint64_t queued_bytes() const { return m_queuedBytes.load(std::memory_order_acquire); }
    // Blocks queued and not completed, the one in flight included.
    std::uint32_t queued_blocks() const { return m_queue.size(); }
    // How long the last successful Connect took to complete, on the engine
    // clock (zero before one has).
    EngineClock::duration connect_time() const { return m_connectTime; }
    // A send failed and the queue was dropped; cleared by a successful Connect.
    bool failed() const { return m_failed.load(std::memory_order_acquire); }

    // Read directly by owners; changed only on the dispatcher thread.
    inet_address m_peerAddress;   // the any address until known
    inet_address m_localAddress;  // the any address until known
    bool m_connecting = false;
    bool m_localAddressKnown = false;

private:
    struct priv;
    using block_queue = base::non_blocking::queue<ZBuffer, kQueueNodesKept>;

    void start_read_wait();
    void read_handler(const boost::system::error_code& error);
    void write_handler(const boost::system::error_code& error, std::size_t bytes);
    void start_connect(std::uint64_t attempt, const boost::asio::ip::tcp::endpoint& peer,
                       bool retry);
    void connected(const boost::system::error_code& error, std::uint64_t attempt,
                   const boost::asio::ip::tcp::endpoint& peer, bool retry);
    void connect_completion(const boost::system::error_code& error);
    // Consumer side of the queue: the caller holds the consumer role (it
    // raised the block count from 0, or is the completion of the send in
    // flight).
    void send_front();
    // Drops blocks from the front until the count reaches 0; the front one
    // has `frontBytes` (it may be the block in flight, already moved out).
    void drop_queued(std::uint64_t frontBytes);

    base::SafetyFlag m_safety;
    std::shared_ptr<priv> m_priv;
    log::Category m_category;
    block_queue m_queue;
    std::atomic<std::uint64_t> m_queuedBytes{0};
    std::uint64_t m_sendingBytes = 0;  // size of the block in flight; consumer's
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_dropLogged{false};
    base::data_pool m_receivePool;
    std::string m_name;
    EngineClock::time_point m_connectStarted;
    EngineClock::duration m_connectTime{0};
};

}  // namespace zor::net
