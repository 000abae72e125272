#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "zor/base/Clock.h"
#include "zor/base/Exception.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/non_blocking/queue.h"
#include "zor/log/Category.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/ZBuffer.h"
#include "zor/net/inet_address.h"

namespace zor::net {

// One queued outgoing datagram.
struct udp_datagram {
    ZBuffer data;
    inet_address remote;  // destination
    inet_address local;   // source to use, or an any address
};

// The socket machinery of a UDP channel, shared by the SIP and media
// channels: reads datagrams into the owner's buffer (or a second one of
// the same size, for a batched read) and hands each to the owner; sends
// queued datagrams, a preferential queue before the normal one, each with
// its own source address (packet information).
//
// Owner derives from UdpChannel<Owner> and may hide these hooks (public, or
// with UdpChannel<Owner> as friend); all run on the socket's dispatcher
// thread, and the owner may destroy the channel from inside any of them:
//   void read_completed(boost::asio::mutable_buffer data,
//                       const inet_address& sender, const inet_address& local);
//       one datagram of data.size() > 0 bytes; `local` is the address it
//       was sent to, with the socket's port. The bytes are valid only
//       during the call. A zor::base::Exception it throws is dropped.
//       read_waited() tells meanwhile how long it waited in the socket.
//   void read_failed(int error);
//       a receive failed (already logged on "net.udp"); reading goes on
//       unless the socket is unusable (EBADF, ENOTSOCK).
//   void on_packet_sent();
//       a datagram went out.
//   void on_packet_dropped(write_result result, int error);
//       a datagram was dropped: unreachable destination, or a send error
//       that concerns only that datagram (ENOBUFS, EPERM, EMSGSIZE, ...).
//       Sending goes on. After either this or on_packet_sent the queue
//       holds one datagram fewer: an owner that counts queued datagrams
//       (flow control) counts down in both. A full send buffer (EAGAIN)
//       first makes the datagram wait until the socket is writable; one
//       that meets a full buffer again then is dropped.
//   void on_send_hangup(int error);
//       the socket can send nothing more (closed or invalid); no further
//       sends are made and later datagrams are dropped at once.
// An owner that reports send failures itself (rate-limited, say) declares
//   static constexpr bool reports_send_errors = true;
// and write_buffer then leaves them unlogged.
//
// Threads: construction, start_read and destruction on the socket's
// dispatcher thread; send from any thread, but never concurrently with
// destruction. Handlers still queued when the channel goes find its
// safety flag dead and do nothing; the socket closes with its last
// holder. A send made from inside read_completed goes out as soon as
// read_completed returns, without a trip through the dispatcher's queue;
// any other send is posted to the dispatcher. An owner that declares
//   static constexpr bool sends_on_calling_thread = true;
// and whose on_packet_sent may run on any thread has a send made off the
// dispatcher while nothing is queued go out at once on the calling thread;
// a datagram that cannot go at once (full buffer, any error) is queued for
// the dispatcher's sender, which also runs every other hook.
template <class Owner>
class UdpChannel {
public:
    using socket_type = boost::asio::ip::udp::socket;
    enum class send_queue { normal, preferential };

    // `family` is the socket's address family (AF_INET or AF_INET6). The
    // socket is switched to non-blocking mode.
    UdpChannel(std::shared_ptr<socket_type> socket, std::uint16_t family);
    ~UdpChannel();

    UdpChannel(const UdpChannel&) = delete;
    UdpChannel& operator=(const UdpChannel&) = delete;

    // Starts the read cycle into `size` bytes at `buffer`, which must stay
    // valid while the channel lives.
    void start_read(void* buffer, std::size_t size);

    // Queues one datagram to `remote`, sent from `local` when that address
    // is specified. Any thread. False when the datagram was dropped at once
    // because sending has stopped (no hook is called for it).
    bool send(ZBuffer&& data, const inet_address& remote, const inet_address& local,
              send_queue queue = send_queue::normal);

    const std::shared_ptr<socket_type>& get_socket() const { return m_socket; }
    std::uint16_t get_family() const { return m_family; }
    // The socket's local address; the any address of the family when the
    // socket cannot tell.
    inet_address local_address() const;
    // Datagrams queued and not yet sent or dropped.
    std::uint32_t pending_sends() const { return m_pending.load(); }
    // Datagrams dropped so far.
    std::uint64_t dropped_datagrams() const { return m_dropped.load(); }
    // True once the socket could send nothing more.
    bool sending_stopped() const { return m_sendingStopped.load(); }
    // Sends what is still queued at once, on the dispatcher thread, without
    // waiting for the socket: a datagram it does not take now is dropped. No
    // hook is called. For an owner about to go whose queue a posted sender
    // would only have emptied on a later turn; nothing may send meanwhile.
    void send_queued_now();
    // During read_completed: how long the datagram waited in the socket
    // before it was read, from the kernel's receive time; negative when
    // the socket gives none (enable_receive_timestamps).
    std::chrono::nanoseconds read_waited() const { return m_readWaited; }

    // Default hooks.
    void read_completed(boost::asio::mutable_buffer, const inet_address&, const inet_address&) {}
    void read_failed(int) {}
    void on_packet_sent() {}
    void on_packet_dropped(write_result, int) {}
    void on_send_hangup(int) {}

private:
    // Notices the destruction of the channel during a call made from one of
    // its handlers (dispatcher thread only; scopes nest).
    class handler_scope {
    public:
        explicit handler_scope(UdpChannel& channel) noexcept
            : m_channel(channel), m_outer(channel.m_scopes) {
            channel.m_scopes = this;
        }
        ~handler_scope() {
            if (!m_destroyed) {
                m_channel.m_scopes = m_outer;
            }
        }
        handler_scope(const handler_scope&) = delete;
        handler_scope& operator=(const handler_scope&) = delete;

        bool alive() const noexcept { return !m_destroyed; }

    private:
        friend class UdpChannel;
        UdpChannel& m_channel;
        handler_scope* const m_outer;
        bool m_destroyed = false;
    };

    // While read_completed runs: marks the thread as inside this channel's
    // read handler, so that send can leave the first datagram to the end of
    // the handler; sends it then (or, when unwinding, posts the sender).
    class reading_scope;
    // Any thread pushes; only the sender, entitled by m_pending, takes out.
    // Spent nodes are kept for reuse, at most 1024 per queue.
    using datagram_queue = base::non_blocking::queue<udp_datagram, 1024>;

    Owner& owner() { return static_cast<Owner&>(*this); }
    static log::Category& category() {
        static log::Category& c = log::Category::GetInstance("net.udp.channel");
        return c;
    }

    void wait_readable();
    void on_readable();
    void wait_writable();
    void post_sender();
    bool on_dispatcher_thread() const {
        // The channel's sockets are made on an io_context (a dispatcher).
        auto& loop = static_cast<boost::asio::io_context&>(m_socket->get_executor().context());
        return loop.get_executor().running_in_this_thread();
    }
    // What write_buffer takes to send `datagram` on this channel's socket.
    data_description describe_send(const udp_datagram& datagram) const;
    // The calling thread raised m_pending from 0 and queued nothing.
    void send_claimed(udp_datagram&& datagram, send_queue queue);
    void send_when_writable(bool afterWait = false);
    enum class send_step { more, done, blocked };
    send_step on_writable(bool dropWhenFull);
    void stop_sending(int error);
    void count_sent(const udp_datagram& datagram);

    std::shared_ptr<socket_type> m_socket;
    const std::uint16_t m_family;
    base::SafetyFlag m_safety;
    // Innermost handler_scope on the dispatcher thread, or null.
    handler_scope* m_scopes = nullptr;
    // The channel whose read_completed runs on this thread, or null.
    static inline thread_local const void* t_reading = nullptr;
    // A send inside read_completed left the sender to start when it returns;
    // dispatcher thread only.
    bool m_sendAfterRead = false;

    void* m_readBuffer = nullptr;
    std::size_t m_readSize = 0;
    // Room of m_readSize bytes for the second datagram of a batched read.
    std::unique_ptr<unsigned char[]> m_spareBuffer;
    std::chrono::nanoseconds m_readWaited{-1};
    std::uint16_t m_localPort = 0;

    datagram_queue m_preferential;
    datagram_queue m_normal;
    // Datagrams in both queues; the send that raises it from 0 starts the
    // sender, which runs until it brings it back to 0.
    std::atomic<std::uint32_t> m_pending{0};
    std::atomic<std::uint64_t> m_dropped{0};
    std::atomic<bool> m_sendingStopped{false};

    // Send statistics, when "net.udp.channel" logged at debug at creation.
    const bool m_statistics;
    std::uint32_t m_packets = 0;
    std::uint64_t m_bytes = 0;
    base::Clock::duration m_periodStart{};
};

template <class Owner>
UdpChannel<Owner>::UdpChannel(std::shared_ptr<socket_type> socket, std::uint16_t family)
    : m_socket(std::move(socket)),
      m_family(family),
      m_statistics(category().IsEnabledFor(log::Priority::Debug)) {
    boost::system::error_code ignored;
    m_socket->non_blocking(true, ignored);
    m_periodStart = base::MonotonicNow();
    if (m_statistics) {
        category().Debug("created: %s", local_address().to_string().c_str());
    }
}

template <class Owner>
class UdpChannel<Owner>::reading_scope {
public:
    reading_scope(UdpChannel& channel, const handler_scope& scope) noexcept
        : m_channel(channel), m_scope(scope), m_outer(t_reading) {
        t_reading = &channel;
    }
    ~reading_scope() {
        if (m_finished) {
            return;
        }
        t_reading = m_outer;
        if (m_scope.alive() && m_channel.m_sendAfterRead) {
            m_channel.m_sendAfterRead = false;
            m_channel.post_sender();
        }
    }
    reading_scope(const reading_scope&) = delete;
    reading_scope& operator=(const reading_scope&) = delete;

    // Starts the sender a send inside the handler left; false when the
    // channel is gone.
    bool finish() {
        m_finished = true;
        t_reading = m_outer;
        if (!m_scope.alive()) {
            return false;
        }
        if (m_channel.m_sendAfterRead) {
            m_channel.m_sendAfterRead = false;
            m_channel.send_when_writable();
        }
        return m_scope.alive();
    }

private:
    UdpChannel& m_channel;
    const handler_scope& m_scope;
    const void* const m_outer;
    bool m_finished = false;
};

template <class Owner>
UdpChannel<Owner>::~UdpChannel() {
    for (handler_scope* scope = m_scopes; scope != nullptr; scope = scope->m_outer) {
        scope->m_destroyed = true;
    }
    m_safety.SetNotAlive();
    if (category().IsEnabledFor(log::Priority::Debug)) {
        category().Debug("destroyed: %s", local_address().to_string().c_str());
    }
}

template <class Owner>
inet_address UdpChannel<Owner>::local_address() const {
    boost::system::error_code ec;
    const auto endpoint = m_socket->local_endpoint(ec);
    if (ec) {
        return inet_address::any_from(m_family == AF_INET6 ? AF_INET6 : AF_INET, 0);
    }
    return inet_address(endpoint);
}

template <class Owner>
void UdpChannel<Owner>::start_read(void* buffer, std::size_t size) {
    m_readBuffer = buffer;
    m_readSize = size;
    m_spareBuffer.reset(new unsigned char[size]);
    m_localPort = local_address().port();
    wait_readable();
}

template <class Owner>
void UdpChannel<Owner>::wait_readable() {
    m_socket->async_wait(socket_type::wait_read,
                         m_safety.Guard([this](const boost::system::error_code& ec) {
                             // An error is also the close of the socket.
                             if (!ec) {
                                 on_readable();
                             }
                         }));
}

// Reads the datagrams that are there, a bounded number before the
// dispatcher's other handlers get their turn again, then waits for more.
// Each system call asks for two datagrams: one returned alone means the
// socket held no more, so the usual single datagram costs one receive call
// rather than a second one that finds nothing (EAGAIN).
template <class Owner>
void UdpChannel<Owner>::on_readable() {
    constexpr int kReadsPerTurn = 16;
    constexpr std::size_t kBatch = 2;
    handler_scope scope(*this);
    void* const buffers[kBatch] = {m_readBuffer, m_spareBuffer.get()};
    for (int i = 0; i < kReadsPerTurn && m_socket->is_open(); i += int{kBatch}) {
        data_description d[kBatch];
        for (std::size_t j = 0; j < kBatch; ++j) {
            d[j].buffer = buffers[j];
            d[j].length = m_readSize;
            d[j].socket = m_socket->native_handle();
            d[j].family = m_family;
            d[j].local =
                inet_address::any_from(m_family == AF_INET6 ? AF_INET6 : AF_INET, m_localPort);
        }
        const int got = read_buffers(d, kBatch);
        if (got < 0) {
            if (d[0].error != EAGAIN && d[0].error != EWOULDBLOCK) {
                owner().read_failed(d[0].error);
                if (!scope.alive() || is_socket_unusable(d[0].error)) {
                    return;
                }
            }
            break;
        }
        for (int j = 0; j < got; ++j) {
            if (d[j].received <= 0 || !m_socket->is_open()) {
                continue;
            }
            m_readWaited = d[j].waited;
            reading_scope reading(*this, scope);
            try {
                owner().read_completed(boost::asio::mutable_buffer(
                                           d[j].buffer, static_cast<std::size_t>(d[j].received)),
                                       d[j].remote, d[j].local);
            } catch (const base::Exception&) {
            }
            if (!reading.finish()) {
                return;
            }
        }
        if (got < int{kBatch}) {
            break;
        }
    }
    wait_readable();
}

template <class Owner>
bool UdpChannel<Owner>::send(ZBuffer&& data, const inet_address& remote, const inet_address& local,
                             send_queue queue) {
    if (m_sendingStopped.load()) {
        ++m_dropped;
        return false;
    }
    if constexpr (requires { Owner::sends_on_calling_thread; }) {
        if (t_reading != this && !on_dispatcher_thread()) {
            std::uint32_t idle = 0;
            if (m_pending.compare_exchange_strong(idle, 1)) {
                send_claimed(udp_datagram{std::move(data), remote, local}, queue);
                return true;
            }
        }
    }
    datagram_queue& q = queue == send_queue::preferential ? m_preferential : m_normal;
    q.push(udp_datagram{std::move(data), remote, local});
    // Pushed before counted: a sender that sees a count above zero finds the
    // datagram. Only the send that finds nothing pending starts the sender:
    // inside this channel's read handler when it returns (its hooks may
    // destroy the channel, which the caller of send does not expect), else
    // through the dispatcher.
    if (m_pending.fetch_add(1) == 0) {
        if (t_reading == this) {
            m_sendAfterRead = true;
        } else {
            post_sender();
        }
    }
    return true;
}

template <class Owner>
data_description UdpChannel<Owner>::describe_send(const udp_datagram& datagram) const {
    data_description d;
    d.buffer = datagram.data.data();
    d.length = datagram.data.size();
    d.socket = m_socket->native_handle();
    d.remote = datagram.remote;
    d.local = datagram.local;
    d.family = m_family;
    if constexpr (requires { Owner::reports_send_errors; }) {
        d.log_send_errors = !Owner::reports_send_errors;
    }
    return d;
}

template <class Owner>
void UdpChannel<Owner>::send_claimed(udp_datagram&& datagram, send_queue queue) {
    data_description d = describe_send(datagram);
    if (write_buffer(d) != write_result::sent) {
        // Waiting for writability, drops and hang-ups belong to the
        // dispatcher: the datagram is its sender's now (m_pending counts it).
        datagram_queue& q = queue == send_queue::preferential ? m_preferential : m_normal;
        q.push(std::move(datagram));
        post_sender();
        return;
    }
    if (m_statistics) {
        count_sent(datagram);
    }
    owner().on_packet_sent();
    if (m_pending.fetch_sub(1) > 1) {
        post_sender();  // queued by others while this thread sent
    }
}

template <class Owner>
void UdpChannel<Owner>::post_sender() {
    boost::asio::post(m_socket->get_executor(), m_safety.Guard([this] { send_when_writable(); }));
}

template <class Owner>
void UdpChannel<Owner>::wait_writable() {
    m_socket->async_wait(
        socket_type::wait_write, m_safety.Guard([this](const boost::system::error_code& ec) {
            if (!ec) {
                send_when_writable(true);
            } else if (ec == boost::asio::error::operation_aborted && m_socket->is_open()) {
                wait_writable();  // cancelled, not closed
            } else {
                stop_sending(ec == boost::asio::error::operation_aborted ? EBADF : ec.value());
            }
        }));
}

// Sends until the queue is empty or the socket's send buffer is full, a
// bounded number of datagrams before the dispatcher's other handlers get
// their turn again; a full buffer (EAGAIN) or a closed socket goes to the
// reactor's wait for writability. A datagram that still meets a full buffer
// right after that wait is dropped like any other per-datagram error.
template <class Owner>
void UdpChannel<Owner>::send_when_writable(bool afterWait) {
    constexpr int kSendsPerTurn = 32;
    for (int i = 0; i < kSendsPerTurn; ++i) {
        if (!m_socket->is_open()) {
            wait_writable();
            return;
        }
        switch (on_writable(afterWait && i == 0)) {
            case send_step::more:
                break;
            case send_step::done:
                return;
            case send_step::blocked:
                wait_writable();
                return;
        }
    }
    post_sender();
}

// Sends the first queued datagram: `more` when more are pending and the
// channel still lives, `blocked` when the datagram stays queued because
// the send buffer is full (unless `dropWhenFull`).
template <class Owner>
typename UdpChannel<Owner>::send_step UdpChannel<Owner>::on_writable(bool dropWhenFull) {
    datagram_queue* queue = &m_preferential;
    udp_datagram* datagram = queue->front();
    if (datagram == nullptr) {
        queue = &m_normal;
        datagram = queue->front();
    }
    if (datagram == nullptr) {
        category().Error("data queue is empty");
        return send_step::done;
    }
    data_description d = describe_send(*datagram);
    const write_result result = write_buffer(d);
    if (result == write_result::failed) {
        if ((d.error == EAGAIN || d.error == EWOULDBLOCK) && !dropWhenFull) {
            return send_step::blocked;
        }
        if (is_socket_unusable(d.error)) {
            stop_sending(d.error);
            return send_step::done;
        }
    }
    if (result == write_result::sent && m_statistics) {
        count_sent(*datagram);
    }
    queue->pop();

    handler_scope scope(*this);
    if (result == write_result::sent) {
        owner().on_packet_sent();
    } else {
        ++m_dropped;
        owner().on_packet_dropped(result, d.error);
    }
    return scope.alive() && m_pending.fetch_sub(1) > 1 ? send_step::more : send_step::done;
}

template <class Owner>
void UdpChannel<Owner>::send_queued_now() {
    for (datagram_queue* queue : {&m_preferential, &m_normal}) {
        while (udp_datagram* datagram = queue->front()) {
            if (!m_sendingStopped.load() && m_socket->is_open()) {
                data_description d = describe_send(*datagram);
                if (write_buffer(d) != write_result::sent) {
                    ++m_dropped;
                }
            } else {
                ++m_dropped;
            }
            queue->pop();
            m_pending.fetch_sub(1);
        }
    }
}

template <class Owner>
void UdpChannel<Owner>::stop_sending(int error) {
    if (m_sendingStopped.exchange(true)) {
        return;
    }
    owner().on_send_hangup(error);
}

template <class Owner>
void UdpChannel<Owner>::count_sent(const udp_datagram& datagram) {
    ++m_packets;
    m_bytes += datagram.data.size();
    const base::Clock::duration now = base::MonotonicNow();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - m_periodStart);
    if (seconds < std::chrono::seconds(5)) {
        return;
    }
    const auto s = static_cast<std::uint64_t>(seconds.count());
    category().Debug("[%s -> %s] packets: %u (%u pps), send bytes: %u (%u kbps)",
                     datagram.local.to_string().c_str(), datagram.remote.to_string().c_str(),
                     m_packets, static_cast<unsigned>(m_packets / s),
                     static_cast<unsigned>(m_bytes), static_cast<unsigned>(m_bytes / (1000 * s)));
    m_packets = 0;
    m_bytes = 0;
    m_periodStart = now;
}

}  // namespace zor::net
